/*
 * Turns a command line into an exit code: a usage error is reported with a hint to try --help and
 * ends with ExitUsage, help and version are written at once, and any other command is started and
 * runs in the event loop until that loop is ended.
 */
#include "CliCommands.h"

#include "CliExit.h"
#include "CliOptions.h"
#include "CliOutput.h"
#include "CommandHelp.h"
#include "CommandTable.h"
#include "Terminal.h"

#include <optional>

#include <QCoreApplication>
#include <QString>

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
    // Help and version end as soon as their text is written; a refused write to standard output is
    // reported with its reason and becomes ExitFileRefused.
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
    options->command->start(*options, out);
    return QCoreApplication::exec();
}
