#include "CommandLine.h"

#include "ToolVersion.h"

namespace {

const QString HelpText =
    QStringLiteral("Usage: talvora-gprs [--help | --version]\n"
                   "\n"
                   "Configures and watches a Talvora GSM/GPRS alarm communicator over USB.\n"
                   "Started without an option, it opens its window and waits for the\n"
                   "communicator to be plugged in.\n"
                   "\n"
                   "  --help     print this help and exit\n"
                   "  --version  print the version and exit\n");

// An argument as the refusal quotes it: control characters would break the one line.
QString quoted(QString argument) {
    for (QChar& c : argument) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    }
    return u'\'' + argument + u'\'';
}

bool isOwnOption(const QString& argument) {
    return argument == u"--help" || argument == u"--version";
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    const QStringList options = arguments.mid(1);
    if (options.isEmpty())
        return {CommandLine::Run, {}};
    const QString& first = options.first();
    const bool known = isOwnOption(first);
    if (known && options.size() == 1) {
        if (first == u"--help")
            return {CommandLine::ShowHelp, HelpText};
        return {CommandLine::ShowVersion,
                QStringLiteral("talvora-gprs %1\n").arg(QLatin1StringView(ToolVersion))};
    }
    // The first argument that is not the program's to take.
    const QString& refused = known ? options.at(1) : first;
    const bool unknownOption = refused.startsWith(u'-') && refused != u"-" && !isOwnOption(refused);
    return {CommandLine::Refuse, QStringLiteral("talvora-gprs: %1 %2 (try --help)\n")
                                     .arg(unknownOption ? QStringLiteral("unknown option")
                                                        : QStringLiteral("unexpected argument"),
                                          quoted(refused))};
}
