#include "CliCommands.h"

#include "CliExit.h"
#include "CliOptions.h"
#include "CliOutput.h"
#include "PasswordCommand.h"
#include "ReadCommand.h"
#include "StatusCommand.h"
#include "StatusWatch.h"
#include "Terminal.h"
#include "WriteCommand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace {

// Starts the command from the event loop, where its end can quit it. The command belongs to the
// application, which endProcess never destroys: nothing waits for the device's reader thread.
template <typename Command, typename... Arguments>
void startFromEventLoop(Arguments&&... arguments) {
    auto* command = new Command(std::forward<Arguments>(arguments)...);
    command->setParent(QCoreApplication::instance());
    QTimer::singleShot(0, command, &Command::start);
}

} // namespace

int runCli(const QStringList& arguments) {
    prepareStandardStreams();
    CliOutput out(programName(arguments.value(0)));
    QString error;
    const std::optional<CliOptions> options = parseCliOptions(arguments, error);
    if (!options) {
        out.message(
            error +
            QCoreApplication::translate("CliCommands", "\nTry '%1 --help'.").arg(out.program()));
        return ExitUsage;
    }
    const auto written = [&out](bool done) {
        if (done)
            return static_cast<int>(ExitDone);
        out.message(out.failure());
        return static_cast<int>(ExitFileRefused);
    };
    if (options->help)
        return written(out.data(commandHelp(out.program(), options->command).toLocal8Bit()));
    if (options->version)
        return written(
            out.line(QStringLiteral("%1 %2").arg(out.program(), QLatin1String(TALVORA_VERSION))));
    switch (options->command) {
    case CliCommand::Status:
        startFromEventLoop<StatusCommand>(*options, out);
        break;
    case CliCommand::Read:
        startFromEventLoop<ReadCommand>(*options, out);
        break;
    case CliCommand::Write:
        startFromEventLoop<WriteCommand>(*options, out);
        break;
    case CliCommand::Password:
        startFromEventLoop<PasswordCommand>(*options, out);
        break;
    case CliCommand::Watch:
        startFromEventLoop<StatusWatch>(out, options->json);
        break;
    case CliCommand::None:
        return ExitUsage;
    }
    return QCoreApplication::exec();
}
