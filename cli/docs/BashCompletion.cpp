/*
 * Writes a bash completion script from the command and option tables. names gives an option's dash
 * forms, and words gives the long names a command accepts. bashCompletion sorts the value-taking
 * options into those that take a FILE and the rest, writes one case line per command, and fills
 * six placeholders of a fixed script. The generated function finds the first command word on the
 * line, completes file names after a FILE option and nothing after other value options, and
 * otherwise offers commands, options or file names.
 */
#include "BashCompletion.h"

#include "CommandTable.h"

#include <vector>

#include <QStringList>

namespace {

// Only a value named exactly "FILE" counts; an option without a value name does not.
bool namesFile(const char* valueName) {
    return valueName != nullptr && QLatin1String(valueName) == QLatin1String("FILE");
}

// The short form, if any, comes first and the long form always last, which words relies on through
// constLast.
QStringList names(const OptionInfo& option) {
    QStringList list;
    if (option.shortName != 0)
        list << u'-' + QString(QChar::fromLatin1(option.shortName));
    list << QStringLiteral("--") + QLatin1String(option.longName);
    return list;
}

// The long names a command takes: its own, then the program's.
QStringList words(const std::vector<CommandOption>& options) {
    // Only long names are offered: the command's own first, then the program's that it does not
    // already list, so none appears twice.
    QStringList list;
    for (const CommandOption& entry : options)
        list << names(*entry.option).constLast();
    for (const CommandOption& entry : programOptions()) {
        if (!list.contains(names(*entry.option).constLast()))
            list << names(*entry.option).constLast();
    }
    return list;
}

} // namespace

QString bashCompletion() {
    QStringList commandNames;
    QStringList fileOptions;
    QStringList valueOptions;
    // An option without a value is in neither list; each one with a value adds both its forms, so
    // the case pattern reads like "-f|--file".
    for (const OptionInfo* option : optionTable()) {
        if (option->valueName != nullptr)
            (namesFile(option->valueName) ? fileOptions : valueOptions) << names(*option);
    }
    QString cases;
    for (const CommandInfo& command : commandTable()) {
        commandNames << QLatin1String(command.name);
        // Only a FILE as the first argument makes the script complete file names for words that do
        // not begin with '-'.
        const bool takesFile =
            !command.arguments.empty() && namesFile(command.arguments.front().name);
        cases += QStringLiteral("    %1) options=\"%2\" files=%3 ;;\n")
                     .arg(QLatin1String(command.name), words(command.options).join(u' '),
                          takesFile ? QStringLiteral("1") : QStringLiteral("0"));
    }
    const QString commandPattern = commandNames.join(u'|');
    // Multi-argument arg fills %1 to %6 in one pass, so text taken from the tables is not searched
    // again for placeholders; words({}) gives the program's options alone, for when no command has
    // been typed yet.
    return QStringLiteral(
               "# bash completion for talvora-gprs-cli, made from its command table\n"
               "_talvora_gprs_cli() {\n"
               "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
               "    local command='' options files i\n"
               "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
               "        case ${COMP_WORDS[i]} in\n"
               "        %1)\n"
               "            command=${COMP_WORDS[i]}\n"
               "            break\n"
               "            ;;\n"
               "        esac\n"
               "    done\n"
               "    case $prev in\n"
               "    %2)\n"
               "        compopt -o filenames 2>/dev/null\n"
               "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
               "        return\n"
               "        ;;\n"
               "    %3) return ;;\n"
               "    esac\n"
               "    case $command in\n"
               "    '') options=\"%4\" files=0 ;;\n"
               "%5"
               "    esac\n"
               "    if [[ -z $command && $cur != -* ]]; then\n"
               "        mapfile -t COMPREPLY < <(compgen -W \"%6\" -- \"$cur\")\n"
               "    elif [[ $cur == -* || $files == 0 ]]; then\n"
               "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
               "    else\n"
               "        compopt -o filenames 2>/dev/null\n"
               "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
               "    fi\n"
               "}\n"
               "complete -F _talvora_gprs_cli talvora-gprs-cli\n")
        .arg(commandPattern, fileOptions.join(u'|'), valueOptions.join(u'|'), words({}).join(u' '),
             cases, commandNames.join(u' '));
}
