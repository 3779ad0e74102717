#include "CliOptions.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QCommandLineParser>

namespace {

struct CommandInfo {
    CliCommand command;
    const char* name;
    const char* summary;
};

constexpr std::array<CommandInfo, 5> commandList = {{
    {CliCommand::Status, "status",
     "whether a communicator is attached, its firmware and its state"},
    {CliCommand::Read, "read", "read the 28 settings and write them as a settings file"},
    {CliCommand::Write, "write", "check a settings file and send its values to the communicator"},
    {CliCommand::Watch, "watch", "print state changes and events as they come, until interrupted"},
    {CliCommand::Password, "password", "set a new four-digit password"},
}};

// A day: long enough for any plug-in, short enough that the milliseconds fit an int.
constexpr double LongestWaitSeconds = 86400;

// One line of the exit codes' help, for the program (CliCommand::None) and the commands that
// can end with it; a code may read differently for one command.
struct ExitCodeHelp {
    int code;
    unsigned commands; // a bit for each, as bit() gives it
    const char* text;
};

constexpr unsigned bit(CliCommand command) {
    return 1U << static_cast<unsigned>(command);
}

constexpr unsigned Program = bit(CliCommand::None);
constexpr unsigned Status = bit(CliCommand::Status);
constexpr unsigned Read = bit(CliCommand::Read);
constexpr unsigned Write = bit(CliCommand::Write);
constexpr unsigned Watch = bit(CliCommand::Watch);
constexpr unsigned Password = bit(CliCommand::Password);

const ExitCodeHelp ExitCodes[] = {
    {0, Program | Status | Read | Write | Watch | Password, "done"},
    {1, Program | Status | Read | Write | Watch | Password, "wrong usage"},
    {2, Program | Read | Write | Password,
     "no communicator found (within --wait), none this user may open, more than one attached, "
     "or it was unplugged or stopped answering while in use"},
    {2, Status,
     "no communicator attached (within --wait), none this user may open, more than one "
     "attached, it was unplugged, or it does not answer"},
    {3, Program | Read | Write | Password,
     "wrong password, or none to be had: no --password-file, no TALVORA_PASSWORD and no terminal "
     "to ask on"},
    {4, Program | Read | Write,
     "some settings not acknowledged by the communicator (read: not "
     "answered)"},
    {4, Password, "the new password not acknowledged by the communicator"},
    {5, Program,
     "a settings file that cannot be read or written, is no regular file or is larger than 1 MiB, "
     "has no [KT5] section or none of the settings, or holds values that fail their checks or "
     "that it cannot hold; or standard output that cannot be written"},
    {5, Read,
     "FILE is no regular file or cannot be written, or cannot hold a value as it is; or standard "
     "output cannot be written"},
    {5, Write,
     "FILE cannot be read, is no regular file or is larger than 1 MiB, has no [KT5] section or "
     "none of the settings, or holds values that fail their checks"},
    {5, Status, "standard output cannot be written"},
    {5, Password, "standard output is closed (nothing was done)"},
    {5, Watch, "standard output cannot be written (one whose reader has gone ends with 0)"},
    {129, Program | Write,
     "write ended by a hang-up of its terminal (SIGHUP), as when an SSH connection drops: the "
     "request under way ended, the rest was not sent"},
    {130, Program | Write,
     "write interrupted by Ctrl+C (SIGINT): the request under way ended, the rest was not sent"},
    {143, Program | Write, "write ended by SIGTERM in the same way"},
};

// The exit codes the command can end with, each with its meaning, wrapped to 80 columns.
QString exitCodesHelp(CliCommand command) {
    constexpr int Indent = 7;
    constexpr int Width = 80;
    QString text = QStringLiteral("Exit codes:\n");
    for (const ExitCodeHelp& help : ExitCodes) {
        if ((help.commands & bit(command)) == 0)
            continue;
        QString line = QStringLiteral("  %1").arg(help.code, -(Indent - 2));
        int column = Indent;
        bool first = true;
        for (const QString& word : QString::fromLatin1(help.text).split(u' ')) {
            if (!first && column + 1 + word.size() > Width) {
                line += u'\n' + QString(Indent, u' ');
                column = Indent;
                first = true;
            }
            if (!first) {
                line += u' ';
                ++column;
            }
            line += word;
            column += static_cast<int>(word.size());
            first = false;
        }
        text += line + u'\n';
    }
    return text;
}

const char* const WaitHelp =
    "  --wait SECONDS         wait this long for a communicator to be plugged in\n"
    "                         (default 1; 0 takes only one plugged in already)\n";

const char* const PasswordFileHelp =
    "  --password-file FILE   the communicator's password: the first line of FILE\n";

std::optional<double> readSeconds(const QString& text) {
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > LongestWaitSeconds)
        return std::nullopt;
    return seconds;
}

} // namespace

QString commandName(CliCommand command) {
    for (const CommandInfo& info : commandList) {
        if (info.command == command)
            return QString::fromLatin1(info.name);
    }
    return QString();
}

std::optional<CliOptions> parseCliOptions(const QStringList& arguments, QString& error) {
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), QString(),
                                          QStringLiteral("file"));
    const QCommandLineOption wait(QStringLiteral("wait"), QString(), QStringLiteral("seconds"));
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QString(),
                                    QStringLiteral("file"));
    const QCommandLineOption changedOnly(QStringLiteral("changed-only"), QString());
    const QCommandLineOption force(QStringLiteral("force"), QString());
    const QCommandLineOption emptyMissing(QStringLiteral("empty-missing"), QString());
    const QCommandLineOption newPasswordFile(QStringLiteral("new-password-file"), QString(),
                                             QStringLiteral("file"));
    parser.addOptions({help, version, passwordFile, wait, json, output, changedOnly, force,
                       emptyMissing, newPasswordFile});
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        // "write -x.kt5" reads as the options -x, -., -k...: the way to name such a file.
        for (const QString& argument : arguments.mid(1)) {
            if (argument.size() > 2 && argument.startsWith(u'-') && argument.at(1) != u'-' &&
                argument.at(1) != u'o' && argument.at(1) != u'h') {
                error += QStringLiteral("\nA file whose name begins with '-' is named as ./%1, "
                                        "or after --.")
                             .arg(argument);
                break;
            }
        }
        return std::nullopt;
    }

    CliOptions options;
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);
    QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        const QString name = positional.takeFirst();
        for (const CommandInfo& info : commandList) {
            if (name == QLatin1String(info.name))
                options.command = info.command;
        }
        if (options.command == CliCommand::None) {
            error = QStringLiteral("Unknown command '%1'.").arg(name);
            return std::nullopt;
        }
    }
    if (options.help || options.version)
        return options;
    if (options.command == CliCommand::None) {
        error = QStringLiteral("No command given.");
        return std::nullopt;
    }

    // Each option belongs to the commands that use it; --password-file is taken by every
    // command, so that a script can give it alike to all.
    const auto takes = [&options](std::initializer_list<CliCommand> commands) {
        return std::find(commands.begin(), commands.end(), options.command) != commands.end();
    };
    const struct {
        const QCommandLineOption& option;
        bool taken;
    } belonging[] = {
        {wait,
         takes({CliCommand::Status, CliCommand::Read, CliCommand::Write, CliCommand::Password})},
        {json, takes({CliCommand::Status, CliCommand::Watch})},
        {output, takes({CliCommand::Read})},
        {changedOnly, takes({CliCommand::Write})},
        {force, takes({CliCommand::Write})},
        {emptyMissing, takes({CliCommand::Write})},
        {newPasswordFile, takes({CliCommand::Password})},
    };
    for (const auto& [option, taken] : belonging) {
        if (parser.isSet(option) && !taken) {
            error = QStringLiteral("The command %1 takes no option --%2.")
                        .arg(commandName(options.command), option.names().constLast());
            return std::nullopt;
        }
    }

    if (options.command == CliCommand::Write) {
        if (positional.isEmpty()) {
            error = QStringLiteral("The command write needs the settings file to send.");
            return std::nullopt;
        }
        options.file = positional.takeFirst();
    }
    if (!positional.isEmpty()) {
        error = QStringLiteral("Unexpected argument '%1'.").arg(positional.first());
        return std::nullopt;
    }

    if (parser.isSet(wait)) {
        const std::optional<double> seconds = readSeconds(parser.value(wait));
        if (!seconds) {
            error = QStringLiteral("--wait takes a number of seconds from 0 (only a communicator "
                                   "plugged in already) to %1, not '%2'.")
                        .arg(LongestWaitSeconds)
                        .arg(parser.value(wait));
            return std::nullopt;
        }
        options.waitSeconds = *seconds;
    }
    options.json = parser.isSet(json);
    options.output = parser.value(output);
    if (options.output == QLatin1String("-"))
        options.output.clear();
    options.changedOnly = parser.isSet(changedOnly);
    options.force = parser.isSet(force);
    options.emptyMissing = parser.isSet(emptyMissing);
    options.passwordFile = parser.value(passwordFile);
    options.newPasswordFile = parser.value(newPasswordFile);
    return options;
}

QString programHelp(const QString& program) {
    QString commands;
    for (const CommandInfo& info : commandList)
        commands += QStringLiteral("  %1%2\n")
                        .arg(QLatin1String(info.name), -11)
                        .arg(QLatin1String(info.summary));
    return QStringLiteral(
               "Usage: %1 COMMAND [OPTIONS]\n"
               "\n"
               "Backs up, provisions and watches a Talvora GSM/GPRS alarm communicator on USB,\n"
               "with the device code and the settings checks of the Talvora GPRS window.\n"
               "\n"
               "Commands:\n"
               "%2"
               "\n"
               "Options:\n"
               "%3"
               "  -h, --help             this help; after a command, that command's help\n"
               "  --version              the version\n"
               "\n"
               "'%1 COMMAND --help' tells what a command does and which\n"
               "options it takes.\n"
               "\n"
               "The password of a communicator that has one comes from --password-file, else\n"
               "from the environment variable TALVORA_PASSWORD, else it is asked on the\n"
               "terminal without echo; it is never taken from the command line, where other\n"
               "users can see it. A communicator without a password asks for none, and\n"
               "status and watch need none.\n"
               "\n"
               "Messages go to standard error, data to standard output.\n"
               "\n")
               .arg(program, commands, QLatin1String(PasswordFileHelp)) +
           exitCodesHelp(CliCommand::None);
}

QString commandHelp(const QString& program, CliCommand command) {
    QString text;
    switch (command) {
    case CliCommand::None:
        return programHelp(program);
    case CliCommand::Status:
        text =
            QStringLiteral(
                "Usage: %1 status [--wait SECONDS] [--json]\n"
                "\n"
                "Tells whether a communicator is attached and, if it is, its firmware version\n"
                "and the state it reports: SIM status, GSM signal, GPRS connection, monitoring\n"
                "stations 1 and 2, line state, last station, inputs Z1 and Z2. It waits up to\n"
                "two seconds for the communicator's status reports. No password is needed.\n"
                "Without a communicator, with one this user may not open, with more than one,\n"
                "when it is unplugged meanwhile or does not answer, it says so and exits with\n"
                "2.\n"
                "\n"
                "Options:\n"
                "%2"
                "  --json                 one JSON object instead of text: \"attached\", "
                "\"time\",\n"
                "                         \"node\", \"serial\", \"firmware\", \"gsm\" (a number)\n"
                "                         and \"state\" with the texts\n")
                .arg(program, QLatin1String(WaitHelp));
        break;
    case CliCommand::Read:
        text = QStringLiteral(
                   "Usage: %1 read [-o FILE] [--wait SECONDS] [--password-file FILE]\n"
                   "\n"
                   "Logs in, reads the 28 settings and writes them as a settings file, the same\n"
                   "bytes as the window's Save writes into a new file: a [KT5] section with one\n"
                   "KEY=value line per setting, lines ending in CR LF. Into an existing FILE it\n"
                   "writes as Save does: only the values change, comments, other sections and\n"
                   "line ends stay, and the file is replaced whole or not at all. FILE must be a\n"
                   "regular file (a symbolic link to one is followed) or a new one; a new file\n"
                   "is readable by its owner only, a replaced one keeps its mode and owner. When\n"
                   "the communicator leaves a setting unanswered, or FILE cannot hold a value as\n"
                   "it is, nothing is written (exit 4, exit 5).\n"
                   "\n"
                   "Options:\n"
                   "  -o, --output FILE      write FILE instead of standard output\n"
                   "%2"
                   "%3")
                   .arg(program, QLatin1String(WaitHelp), QLatin1String(PasswordFileHelp));
        break;
    case CliCommand::Write:
        text = QStringLiteral(
                   "Usage: %1 write FILE [--changed-only] [--empty-missing] [--force]\n"
                   "                     [--wait SECONDS] [--password-file FILE]\n"
                   "\n"
                   "Checks the values of the settings file FILE ('-' for standard input) with the\n"
                   "window's checks, logs in and sends them in the window's order: table by\n"
                   "table, each table by caption. A setting the file lacks is left as it is on\n"
                   "the communicator, and named. Entries given twice (the first counts), a\n"
                   "second [KT5] section and unknown entries are not read, and named. Values\n"
                   "that fail their checks are named, and then nothing is sent (exit 5).\n"
                   "Afterwards each setting the communicator did not acknowledge (it may have\n"
                   "taken it) is named (exit 4). Ctrl+C, SIGTERM or a hang-up (SIGHUP) while\n"
                   "sending lets the request under way end, then stops and names the settings\n"
                   "sent and those not sent. FILE must be a regular file (not a folder, device\n"
                   "or pipe) of at most 1 MiB; standard input is read up to 1 MiB (exit 5\n"
                   "beyond).\n"
                   "\n"
                   "Options:\n"
                   "  --changed-only         read the communicator's values first and send only\n"
                   "                         those that differ from the file's\n"
                   "  --empty-missing        send the settings the file lacks as empty values, as\n"
                   "                         the window's Open does when told to empty them\n"
                   "  --force                send values that fail their checks all the same\n"
                   "%2"
                   "%3")
                   .arg(program, QLatin1String(WaitHelp), QLatin1String(PasswordFileHelp));
        break;
    case CliCommand::Watch:
        text = QStringLiteral(
                   "Usage: %1 watch [--json]\n"
                   "\n"
                   "Prints each change of the communicator's state and each of its events as it\n"
                   "comes, one line each, beginning with the time; also when the communicator is\n"
                   "plugged in or out. Runs until interrupted (Ctrl+C), then exits with 0, as it\n"
                   "does when standard output is closed. No password is needed.\n"
                   "\n"
                   "Options:\n"
                   "  --json                 JSON Lines: one object per line, with \"time\", "
                   "\"type\"\n"
                   "                         (attached, detached, status or event) and, as the\n"
                   "                         type needs, \"name\" and \"text\"\n")
                   .arg(program);
        break;
    case CliCommand::Password:
        text = QStringLiteral(
                   "Usage: %1 password [--new-password-file FILE] [--wait SECONDS]\n"
                   "                     [--password-file FILE]\n"
                   "\n"
                   "Logs in and sets a new password of four digits. The new password comes from\n"
                   "--new-password-file, else from the environment variable\n"
                   "TALVORA_NEW_PASSWORD, else it is asked twice on the terminal without echo;\n"
                   "a new password that is not four digits is wrong usage (exit 1). Once a\n"
                   "communicator has a password it can be changed but not removed.\n"
                   "\n"
                   "Options:\n"
                   "  --new-password-file FILE  the new password: the first line of FILE\n"
                   "%2"
                   "%3")
                   .arg(program, QLatin1String(WaitHelp), QLatin1String(PasswordFileHelp));
        break;
    }
    return text + QLatin1Char('\n') + exitCodesHelp(command);
}
