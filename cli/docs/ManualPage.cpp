/*
 * Builds the roff manual page from a template and the command tables. roff escapes plain text, and
 * shortName, longName and quoted build option names and macro arguments. codeList shortens lists
 * of exit codes. synopsis, commands, options and exitStatus each build one section's text.
 * manualPage puts each of them in place of its placeholder line, then puts the version wherever
 * @VERSION@ stands, and fails when a placeholder line is absent.
 */
#include "ManualPage.h"

#include "CommandTable.h"

#include <cstddef>
#include <vector>

#include <QStringList>

namespace {

const QString Program = QStringLiteral("talvora-gprs-cli");

// Plain text as roff shows it: the hyphens of a word that begins with one ("--wait") as minus
// signs, to be typed as they are shown, others ("hang-up") as hyphens; a backslash as itself;
// and no line taken for a request.
QString roff(const QString& text) {
    // Traced: "--wait or hang-up" becomes "\-\-wait or hang-up", since only a word whose first
    // character is '-' gets its hyphens as minus signs; '(' also starts a word, so "(-v)" is
    // marked too.
    QString escaped;
    bool option = false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        const bool wordStart = at == 0 || text.at(at - 1).isSpace() || text.at(at - 1) == u'(';
        if (wordStart)
            option = c == u'-';
        if (c == u'\\')
            escaped += QStringLiteral("\\e");
        else if (c == u'-' && option)
            escaped += QStringLiteral("\\-");
        else
            escaped += c;
    }
    // A line beginning with '.' or '\'' would be read as a request; the zero-width "\&" keeps it
    // text.
    if (escaped.startsWith(u'.') || escaped.startsWith(u'\''))
        escaped.prepend(QStringLiteral("\\&"));
    return escaped;
}

// Double quotes make a macro take text with spaces as a single argument.
QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

QString shortName(const OptionInfo& option) {
    return option.shortName != 0 ? u'-' + QString(QChar::fromLatin1(option.shortName)) : QString();
}

QString longName(const OptionInfo& option) {
    return QStringLiteral("--") + QLatin1String(option.longName);
}

// "0, 1, 2 and 5", "0 to 5, 129, 130 and 143": a run of four or more as its ends.
QString codeList(const std::vector<ExitCodeInfo>& codes) {
    // Codes are read in table order and a run is a step of exactly one: 0,1,2,3,4,5,129,130,143
    // gives "0 to 5, 129, 130 and 143", but 0,1,2,5 gives "0, 1, 2 and 5", a run of three being
    // listed out.
    constexpr qsizetype ShortestRange = 4;
    QStringList parts;
    for (size_t first = 0; first < codes.size();) {
        size_t last = first;
        while (last + 1 < codes.size() && codes[last + 1].code == codes[last].code + 1)
            ++last;
        if (static_cast<qsizetype>(last - first + 1) >= ShortestRange) {
            parts << QStringLiteral("%1 to %2").arg(codes[first].code).arg(codes[last].code);
        } else {
            for (size_t at = first; at <= last; ++at)
                parts << QString::number(codes[at].code);
        }
        first = last + 1;
    }
    // takeLast needs at least one part, so the list must hold at least one code; a single part is
    // returned alone.
    const QString lastPart = parts.takeLast();
    return parts.isEmpty() ? lastPart : parts.join(QStringLiteral(", ")) + " and " + lastPart;
}

QString synopsis() {
    QString text;
    for (const CommandInfo& command : commandTable()) {
        text += QStringLiteral(".B %1 %2\n").arg(Program, QLatin1String(command.name));
        for (const ArgumentInfo& argument : command.arguments)
            text += QStringLiteral(".I %1\n").arg(QLatin1String(argument.name));
        for (const CommandOption& entry : command.options) {
            const OptionInfo& option = *entry.option;
            // The short name is shown when there is one, else the long name; a value name follows
            // in italics inside the brackets.
            const QString name = roff(option.shortName != 0 ? shortName(option) : longName(option));
            if (option.valueName == nullptr)
                text += QStringLiteral(".RB [ %1 ]\n").arg(name);
            else
                text += QStringLiteral(".RB [ %1\n.IR %2 ]\n")
                            .arg(name, QLatin1String(option.valueName));
        }
        // Each command's synopsis ends with a line break, so every command starts its own line.
        text += QStringLiteral(".br\n");
    }
    return text;
}

QString commands() {
    QString text;
    for (const CommandInfo& command : commandTable()) {
        QString heading = QLatin1String(command.name);
        for (size_t at = 0; at < command.arguments.size(); ++at) {
            const QString name = QLatin1String(command.arguments[at].name);
            // Alternating macros join their arguments with no space between, so the spaces travel
            // inside the quotes: name bold, " FILE" italic, then " " bold and the next argument
            // italic.
            heading +=
                u' ' + (at == 0 ? quoted(u' ' + name) : quoted(QStringLiteral(" ")) + u' ' + name);
        }
        text += QStringLiteral(".TP\n%1 %2\n%3\n")
                    .arg(command.arguments.empty() ? QStringLiteral(".B") : QStringLiteral(".BI"),
                         heading, QLatin1String(command.manual));
    }
    return text;
}

QString optionHeading(const OptionInfo& option) {
    const QString value = option.valueName != nullptr ? QLatin1String(option.valueName) : QString();
    if (option.shortName == 0)
        return value.isEmpty()
                   ? QStringLiteral(".B %1").arg(roff(longName(option)))
                   : QStringLiteral(".BI %1 %2").arg(roff(longName(option)), quoted(u' ' + value));
    if (value.isEmpty())
        return QStringLiteral(".BR %1 \", \" %2")
            .arg(roff(shortName(option)), roff(longName(option)));
    // Renders "-f FILE, --file FILE": bold short name, italic value, bold long name with its comma
    // switched to roman by \fR and back by \fP, then the value in italics again.
    return QStringLiteral(".BI %1 %2 %3 %4")
        .arg(roff(shortName(option)), quoted(u' ' + value),
             quoted(QStringLiteral("\\fR, \\fP") + roff(longName(option)) + u' '), value);
}

QString options() {
    QString text;
    for (const OptionInfo* option : optionTable()) {
        text += QStringLiteral(".TP\n%1\n%2\n")
                    .arg(optionHeading(*option), QLatin1String(option->manual));
        // The option is compared by address with helpOption, and only that entry is followed by
        // each command's exit codes.
        if (option != &helpOption())
            continue;
        // Which exit codes each command's help lists.
        const std::vector<CommandInfo>& table = commandTable();
        // Each command's line ends with ';', the last with '.', so the entries read as one
        // sentence.
        for (size_t at = 0; at < table.size(); ++at)
            text += QStringLiteral(".B %1\n%2%3\n")
                        .arg(QLatin1String(table[at].name), codeList(table[at].exitCodes),
                             at + 1 < table.size() ? QStringLiteral(";") : QStringLiteral("."));
    }
    return text;
}

QString exitStatus() {
    QString text;
    for (const ExitCodeInfo& code : programExitCodes())
        text += QStringLiteral(".TP\n.B %1\n%2\n")
                    .arg(static_cast<int>(code.code))
                    .arg(roff(tableText(code.text)));
    return text;
}

} // namespace

std::optional<QString> manualPage(const QString& manualTemplate, const QString& version,
                                  QString& error) {
    // A placeholder must fill a whole line: it is matched with its newline, so text after it on
    // the same line or a missing final newline makes it not found.
    const struct {
        const char* line;
        QString text;
    } parts[] = {
        {"@SYNOPSIS@", synopsis()},
        {"@COMMANDS@", commands()},
        {"@OPTIONS@", options()},
        {"@EXIT_STATUS@", exitStatus()},
    };
    QString page = manualTemplate;
    for (const auto& [line, text] : parts) {
        const QString placeholder = QLatin1String(line) + u'\n';
        if (!page.contains(placeholder)) {
            error = QStringLiteral("the manual's template has no line %1").arg(QLatin1String(line));
            return std::nullopt;
        }
        // Every occurrence of the line is replaced; each section's text ends with a newline, so
        // the lines around it stay apart.
        page.replace(placeholder, text);
    }
    // @VERSION@ is replaced only after the sections are in, so one inside the tables' text is
    // replaced too; a template without it is not an error.
    return page.replace(QStringLiteral("@VERSION@"), version);
}
