#include "CliOptions.h"
#include "CommandTable.h"

#include <set>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Generous: a run takes a tenth of a second, more on a loaded machine or under a sanitizer.
constexpr int RunTimeoutMs = 60000;

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The program's standard output for these arguments; empty when it failed.
QString output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(RunTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString roff(const QString& text) {
    return QString(text).replace(u'-', QStringLiteral("\\-"));
}

// The text from the line that begins with start to the next line that begins with end.
QString between(const QString& text, const QString& start, const QString& end) {
    const qsizetype from = text.indexOf(u'\n' + start);
    if (from < 0)
        return QString();
    const qsizetype to = text.indexOf(u'\n' + end, from + 1 + start.size());
    return text.mid(from + 1, to < 0 ? -1 : to - from - 1);
}

QStringList capturedLines(const QString& text, const QString& pattern) {
    QStringList list;
    QRegularExpressionMatchIterator it =
        QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
    while (it.hasNext())
        list << it.next().captured(1);
    return list;
}

// The numbers of "0 to 5, 129, 130 and 143".
QList<int> expandedCodes(const QString& list) {
    QList<int> codes;
    for (const QString& part :
         QString(list).replace(QStringLiteral(" and "), QStringLiteral(", ")).split(u',')) {
        const QStringList ends = part.trimmed().split(QStringLiteral(" to "));
        for (int code = ends.first().toInt(); code <= ends.last().toInt(); ++code)
            codes << code;
    }
    return codes;
}

QList<int> codesOf(const std::vector<ExitCodeInfo>& infos) {
    QList<int> codes;
    for (const ExitCodeInfo& info : infos)
        codes << static_cast<int>(info.code);
    return codes;
}

QString longName(const OptionInfo& option) {
    return QStringLiteral("--") + QLatin1String(option.longName);
}

} // namespace

// The command table against everything made from it: the parser and dispatcher, the help the
// program prints, the manual page and the bash completion the build makes. A command or option
// missing from any of them, or one they list that the table lacks, fails here.
class TestCommandTable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eachCommandIsEverywhere_data();
    void eachCommandIsEverywhere();
    void everythingListedHasARow();

private:
    // What the completion offers for the words of a command line, the last one being completed.
    QStringList completed(const QStringList& words) const;

    QString programHelp;
    QString manual;
    QString completion;
};

void TestCommandTable::initTestCase() {
    programHelp = output(QStringLiteral(TALVORA_CLI_DEMO), {QStringLiteral("--help")});
    manual = readText(QStringLiteral(TALVORA_CLI_MANUAL));
    completion = readText(QStringLiteral(TALVORA_CLI_COMPLETION));
    QVERIFY(programHelp.startsWith(QLatin1String("Usage: ")));
    QVERIFY(manual.startsWith(QLatin1String(".\\\"")));
    QVERIFY(!manual.contains(QRegularExpression(QStringLiteral("@[A-Z_]+@"))));
    QVERIFY(completion.contains(QLatin1String("complete -F")));
}

QStringList TestCommandTable::completed(const QStringList& words) const {
    // The function is the one the script registers for the program.
    const QString script = QStringLiteral(
        "source \"$1\"; shift; registered=$(complete -p talvora-gprs-cli) || exit 1; "
        "function=${registered#*-F }; function=${function%% *}; COMP_WORDS=(\"$@\"); "
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=\"${COMP_WORDS[*]}\"; "
        "COMP_POINT=${#COMP_LINE}; \"$function\"; printf '%s\\n' \"${COMPREPLY[@]}\"");
    const QString listed = output(QStringLiteral("bash"),
                                  QStringList{QStringLiteral("-c"), script, QStringLiteral("bash"),
                                              QStringLiteral(TALVORA_CLI_COMPLETION),
                                              QStringLiteral("talvora-gprs-cli")} +
                                      words);
    return listed.split(u'\n', Qt::SkipEmptyParts);
}

void TestCommandTable::eachCommandIsEverywhere_data() {
    QTest::addColumn<QString>("name");
    for (const CommandInfo& command : commandTable())
        QTest::newRow(command.name) << QString::fromLatin1(command.name);
}

void TestCommandTable::eachCommandIsEverywhere() {
    QFETCH(QString, name);
    const CommandInfo* command = findCommand(name);
    QVERIFY(command != nullptr && command->start != nullptr);

    // Dispatched, with its arguments and with each option it lists.
    QStringList line{QStringLiteral("talvora-gprs-cli"), name};
    for (const ArgumentInfo& argument : command->arguments)
        line << QLatin1String(argument.name).toString().toLower();
    QString error;
    const std::optional<CliOptions> parsed = parseCliOptions(line, error);
    QVERIFY2(parsed && parsed->command == command, qPrintable(error));
    for (const CommandOption& entry : command->options) {
        const OptionInfo& option = *entry.option;
        const QString given =
            longName(option) + (option.valueName != nullptr ? QStringLiteral("=1") : QString());
        QVERIFY2(parseCliOptions(line + QStringList{given}, error), qPrintable(error));
    }

    // In the program's help, and in its own with each option and exit code.
    QVERIFY2(programHelp.contains(QStringLiteral("\n  %1 ").arg(name)), qPrintable(programHelp));
    const QString help = output(QStringLiteral(TALVORA_CLI_DEMO), {name, QStringLiteral("--help")});
    QVERIFY2(help.startsWith(QStringLiteral("Usage: talvora-gprs-cli-demo %1").arg(name)),
             qPrintable(help));
    for (const CommandOption& entry : command->options) {
        QVERIFY2(help.contains(QStringLiteral("\n  ") + optionNames(*entry.option) + u' '),
                 qPrintable(longName(*entry.option)));
    }
    // The table's texts are wrapped by hand; the usage line is wrapped for the installed name.
    for (const QString& helpLine : help.split(u'\n')) {
        if (!helpLine.contains(QLatin1String("talvora-gprs-cli-demo")))
            QVERIFY2(helpLine.size() <= 80, qPrintable(helpLine));
    }
    const QString helpCodes = help.mid(help.indexOf(QLatin1String("\nExit codes:\n")));
    QList<int> listed;
    for (const QString& code : capturedLines(helpCodes, QStringLiteral("^  (\\d+) ")))
        listed << code.toInt();
    QCOMPARE(listed, codesOf(command->exitCodes));

    // In the manual page: its synopsis with each option, its paragraph, each option's paragraph
    // and its exit codes, each of which the exit status tells.
    const QString synopsis = between(manual, QStringLiteral(".B talvora-gprs-cli %1\n").arg(name),
                                     QStringLiteral(".br"));
    QVERIFY2(!synopsis.isEmpty(), qPrintable(name));
    const QString options =
        between(manual, QStringLiteral(".SH OPTIONS\n"), QStringLiteral(".SH "));
    for (const CommandOption& entry : command->options) {
        const OptionInfo& option = *entry.option;
        QVERIFY2(synopsis.contains(roff(optionNames(option, true).section(u' ', 0, 0))),
                 qPrintable(longName(option)));
        QVERIFY2(options.contains(QRegularExpression(
                     QStringLiteral("\\.TP\n\\.B[IR]? [^\n]*%1( |\n)")
                         .arg(QRegularExpression::escape(roff(longName(option)))))),
                 qPrintable(longName(option)));
    }
    const QString commands =
        between(manual, QStringLiteral(".SH COMMANDS\n"), QStringLiteral(".SH "));
    QVERIFY2(commands.contains(QRegularExpression(
                 QStringLiteral("\\.TP\n\\.BI? %1( |\n)").arg(QRegularExpression::escape(name)))),
             qPrintable(commands));
    const QStringList manualCodes = capturedLines(
        between(options, roff(QStringLiteral(".BR -h")), QStringLiteral(".TP")),
        QStringLiteral("^\\.B %1\n([^\n]*)[;.]$").arg(QRegularExpression::escape(name)));
    QCOMPARE(manualCodes.size(), 1);
    QCOMPARE(expandedCodes(manualCodes.first()), codesOf(command->exitCodes));
    const QString exitStatus =
        between(manual, QStringLiteral(".SH EXIT STATUS\n"), QStringLiteral(".SH "));
    for (const ExitCodeInfo& code : command->exitCodes)
        QVERIFY2(exitStatus.contains(QStringLiteral(".TP\n.B %1\n").arg(code.code)),
                 qPrintable(QString::number(code.code)));

    // In the completion, with each option.
    QVERIFY(completed({QString()}).contains(name));
    const QStringList optionWords = completed({name, QStringLiteral("--")});
    for (const CommandOption& entry : command->options)
        QVERIFY2(optionWords.contains(longName(*entry.option)), qPrintable(optionWords.join(u' ')));
}

void TestCommandTable::everythingListedHasARow() {
    const auto rows = [](const QStringList& names) {
        std::set<QString> unknown;
        for (const QString& name : names) {
            if (findCommand(name) == nullptr)
                unknown.insert(name);
        }
        return QStringList(unknown.begin(), unknown.end());
    };
    const qsizetype count = static_cast<qsizetype>(commandTable().size());

    const QStringList helped =
        capturedLines(between(programHelp, QStringLiteral("Commands:\n"), QStringLiteral("\n")),
                      QStringLiteral("^  (\\S+) "));
    QCOMPARE(rows(helped), QStringList());
    QCOMPARE(helped.size(), count);

    const QStringList synopsis =
        capturedLines(between(manual, QStringLiteral(".SH SYNOPSIS\n"), QStringLiteral(".SH ")),
                      QStringLiteral("^\\.B talvora-gprs-cli (\\S+)$"));
    QCOMPARE(rows(synopsis), QStringList());
    QCOMPARE(synopsis.size(), count);

    const QStringList described =
        capturedLines(between(manual, QStringLiteral(".SH COMMANDS\n"), QStringLiteral(".SH ")),
                      QStringLiteral("^\\.TP\n\\.BI? (\\S+)"));
    QCOMPARE(rows(described), QStringList());
    QCOMPARE(described.size(), count);

    QCOMPARE(rows(completed({QString()})), QStringList());

    // Every option of the table is taken by a command, and the manual page tells it.
    const QString options =
        between(manual, QStringLiteral(".SH OPTIONS\n"), QStringLiteral(".SH "));
    for (const OptionInfo* option : optionTable()) {
        const bool taken =
            std::any_of(commandTable().begin(), commandTable().end(),
                        [option](const CommandInfo& command) { return command.takes(*option); });
        QVERIFY2(taken, option->longName);
        QVERIFY2(options.contains(roff(longName(*option))), option->longName);
    }
}

QTEST_MAIN(TestCommandTable)
#include "tst_CommandTable.moc"
