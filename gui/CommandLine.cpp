/*
 * Turns the program's arguments into a single action: run, print help, print the version, or
 * refuse with one line for standard error. --help and --version must stand alone. Otherwise at
 * most one file name is taken, and a name that starts with a dash must follow "--". A refusal
 * quotes the first argument that does not fit.
 */
#include "CommandLine.h"

#include "ToolVersion.h"

namespace {

const QString HelpText =
    QStringLiteral("Usage: talvora-gprs [FILE.kt5]\n"
                   "       talvora-gprs --help | --version\n"
                   "\n"
                   "Configures and watches a Talvora GSM/GPRS alarm communicator over USB.\n"
                   "Started without an option, it opens its window and waits for the\n"
                   "communicator to be plugged in.\n"
                   "\n"
                   "Given a settings file, it opens the file as File > Open does once a\n"
                   "communicator is logged in and its settings are read: it asks first, and\n"
                   "sends nothing without the answers Open asks for. Until then the status\n"
                   "bar names the file; a file that cannot be read is said at once. A name\n"
                   "that begins with a dash follows \"--\".\n"
                   "\n"
                   "  --help     print this help and exit\n"
                   "  --version  print the version and exit\n");

// An argument as the refusal quotes it: control characters would break the one line.
QString quoted(QString argument) {
    // Each control character, such as a tab or a line feed, becomes a question mark; other
    // characters stay as they are.
    for (QChar& c : argument) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    }
    return u'\'' + argument + u'\'';
}

bool isOwnOption(const QString& argument) {
    return argument == u"--help" || argument == u"--version";
}

CommandLine refuse(const QString& argument) {
    // A lone dash, a lone "--" and the tool's own options in a wrong place are called unexpected
    // arguments, not unknown options: "--help --version" refuses "--version" as unexpected.
    const bool unknownOption = argument.startsWith(u'-') && argument != u"-" && argument != u"--" &&
                               !isOwnOption(argument);
    return {CommandLine::Refuse,
            QStringLiteral("talvora-gprs: %1 %2 (try --help)\n")
                .arg(unknownOption ? QStringLiteral("unknown option")
                                   : QStringLiteral("unexpected argument"),
                     quoted(argument)),
            {}};
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    QStringList options = arguments.mid(1);
    if (options.isEmpty())
        return {CommandLine::Run, {}, {}};
    if (isOwnOption(options.first())) {
        // Anything after the option is refused, even a file name.
        if (options.size() > 1)
            return refuse(options.at(1));
        if (options.first() == u"--help")
            return {CommandLine::ShowHelp, HelpText, {}};
        return {CommandLine::ShowVersion,
                QStringLiteral("talvora-gprs %1\n").arg(QLatin1StringView(ToolVersion)),
                {}};
    }
    // One file name, after "--" when it could pass for an option.
    const bool afterDashes = options.first() == u"--";
    if (afterDashes)
        options.removeFirst();
    // A "--" with nothing after it is refused as itself.
    if (options.isEmpty())
        return refuse(QStringLiteral("--"));
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString& argument = options.at(i);
        // Only the first argument may be a file name, and it must not be empty: "a b" refuses "b",
        // and "-x" is refused unless it follows "--".
        const bool fileName =
            i == 0 && !argument.isEmpty() && (afterDashes || !argument.startsWith(u'-'));
        if (!fileName)
            return refuse(argument);
    }
    // The name is passed on as given, without being resolved to a path.
    return {CommandLine::Run, {}, options.first()};
}
