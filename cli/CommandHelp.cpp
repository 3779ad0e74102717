#include "CommandHelp.h"

#include "CommandTable.h"

#include <vector>

#include <QCoreApplication>
#include <QStringList>

namespace {

constexpr int Width = 80;
// The help's lines are wrapped as for the name the program is installed as.
constexpr int ProgramNameWidth = 16;
// Where a usage line goes on after a break.
constexpr int UsageIndent = 21;
// Where an option's help begins, and its lines after the first.
constexpr int OptionHelpColumn = 25;
// Where an exit code's text begins, and its lines after the first.
constexpr int ExitTextColumn = 7;

// "Usage: program write FILE [--changed-only] ...", broken before a part that would pass the
// width.
QString usage(const QString& program, const CommandInfo& command) {
    QStringList parts{QLatin1String(command.name)};
    for (const ArgumentInfo& argument : command.arguments)
        parts << QLatin1String(argument.name);
    for (const CommandOption& entry : command.options)
        parts << u'[' + optionNames(*entry.option, true) + u']';
    QString text = QStringLiteral("Usage: %1").arg(program);
    qsizetype column = QStringLiteral("Usage: ").size() + ProgramNameWidth;
    for (const QString& part : parts) {
        if (column + 1 + part.size() > Width) {
            text += u'\n' + QString(UsageIndent - 1, u' ');
            column = UsageIndent - 1;
        }
        text += u' ' + part;
        column += 1 + part.size();
    }
    return text + u'\n';
}

// "  --wait SECONDS         wait this long ...", each line of the help after the first indented
// under it.
QString optionLines(const std::vector<CommandOption>& options) {
    QString text;
    for (const CommandOption& entry : options) {
        const QString names = QStringLiteral("  ") + optionNames(*entry.option);
        QString help = tableText(entry.shownHelp());
        help.replace(u'\n', u'\n' + QString(OptionHelpColumn, u' '));
        text += names.leftJustified(OptionHelpColumn - 2) + QStringLiteral("  ") + help + u'\n';
    }
    return text;
}

// The exit codes, each with its meaning, wrapped to the width.
QString exitCodeLines(const std::vector<ExitCodeInfo>& codes) {
    QString text = QCoreApplication::translate("CommandHelp", "Exit codes:\n");
    for (const ExitCodeInfo& code : codes) {
        QString line =
            QStringLiteral("  %1").arg(static_cast<int>(code.code), -(ExitTextColumn - 2));
        qsizetype column = ExitTextColumn;
        bool first = true;
        for (const QString& word : tableText(code.text).split(u' ')) {
            if (!first && column + 1 + word.size() > Width) {
                line += u'\n' + QString(ExitTextColumn, u' ');
                column = ExitTextColumn;
                first = true;
            }
            if (!first) {
                line += u' ';
                ++column;
            }
            line += word;
            column += word.size();
            first = false;
        }
        text += line + u'\n';
    }
    return text;
}

} // namespace

QString programHelp(const QString& program) {
    QString commands;
    for (const CommandInfo& command : commandTable())
        commands += QStringLiteral("  %1%2\n")
                        .arg(QLatin1String(command.name), -11)
                        .arg(tableText(command.summary));
    return QCoreApplication::translate(
               "CommandHelp",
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
               .arg(program, commands, optionLines(programOptions())) +
           exitCodeLines(programExitCodes());
}

QString commandHelp(const QString& program, const CommandInfo* command) {
    if (command == nullptr)
        return programHelp(program);
    QString text = usage(program, *command) + u'\n' + tableText(command->description) + u'\n';
    if (!command->options.empty())
        text += QCoreApplication::translate("CommandHelp", "\nOptions:\n") +
                optionLines(command->options);
    return text + u'\n' + exitCodeLines(command->exitCodes);
}
