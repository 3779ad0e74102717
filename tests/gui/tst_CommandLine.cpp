/*
 * Tests parseCommandLine, which takes the whole argument list with the program name first. It
 * returns a CommandLine holding an action, a file to open, and text to print. Each parse row gives
 * the arguments, the expected action, and one expected string. That string is read differently per
 * action: the exact version line, the start of the help, a fragment of the refusal, or the file
 * for Run. helpNamesBothOptions checks the help text on its own. No QApplication is created, so
 * parsing must work without one.
 */
#include "CommandLine.h"
#include "ToolVersion.h"

#include <QtTest>

// The window's program takes --help or --version alone, a settings file to open, or nothing;
// every other command line is refused with one line naming what was refused.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void helpNamesBothOptions();
};

void TestCommandLine::parse_data() {
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    // The action is stored as an int so the enum can travel in a test column.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("text"); // the whole output, what the refusal must contain, or
                                       // for Run the file to open

    const auto row = [](const char* name, const QStringList& arguments, CommandLine::Action action,
                        const QString& text) {
        QTest::newRow(name) << arguments << int(action) << text;
    };
    row("nothing starts the window", {}, CommandLine::Run, "");
    row("a settings file to open", {"site.kt5"}, CommandLine::Run, "site.kt5");
    row("a Windows path with spaces, as Explorer passes it",
        {"C:\\Users\\Tech\\My sites\\site.kt5"}, CommandLine::Run,
        "C:\\Users\\Tech\\My sites\\site.kt5");
    // After "--", the next argument is taken as the file even though it begins with a dash. "--"
    // on its own is refused.
    row("a file that begins with a dash, after --", {"--", "-site.kt5"}, CommandLine::Run,
        "-site.kt5");
    row("-- alone", {"--"}, CommandLine::Refuse, "unexpected argument '--'");
    row("a file that begins with a dash, alone", {"-site.kt5"}, CommandLine::Refuse,
        "unknown option '-site.kt5'");
    row("two files", {"a.kt5", "b.kt5"}, CommandLine::Refuse, "unexpected argument 'b.kt5'");
    // After a file, an unknown option is refused as unknown. A known option like --help in that
    // place is refused instead as an unexpected argument.
    row("a file, then an option", {"site.kt5", "--verbose"}, CommandLine::Refuse,
        "unknown option '--verbose'");
    row("a file, then --help", {"site.kt5", "--help"}, CommandLine::Refuse,
        "unexpected argument '--help'");
    row("--version prints name and version", {"--version"}, CommandLine::ShowVersion,
        QStringLiteral("talvora-gprs %1\n").arg(ToolVersion));
    row("--help prints the help", {"--help"}, CommandLine::ShowHelp, "Usage: talvora-gprs");
    row("unknown long option", {"--demo"}, CommandLine::Refuse, "unknown option '--demo'");
    row("short -h is not --help", {"-h"}, CommandLine::Refuse, "unknown option '-h'");
    // Qt's own -platform option gets no special treatment and is refused like any unknown option.
    row("Qt's own -platform option", {"-platform", "offscreen"}, CommandLine::Refuse,
        "unknown option '-platform'");
    row("--version with a value", {"--version=2"}, CommandLine::Refuse,
        "unknown option '--version=2'");
    row("a lone dash", {"-"}, CommandLine::Refuse, "unexpected argument '-'");
    row("an empty argument", {""}, CommandLine::Refuse, "unexpected argument ''");
    row("--help followed by a file", {"--help", "site.kt5"}, CommandLine::Refuse,
        "unexpected argument 'site.kt5'");
    row("--help and --version together", {"--help", "--version"}, CommandLine::Refuse,
        "unexpected argument '--version'");
    row("--version followed by an unknown option", {"--version", "--verbose"}, CommandLine::Refuse,
        "unknown option '--verbose'");
    // The line feed is replaced by '?', so the refusal stays a single line.
    row("a line feed in the argument stays on one line", {"--a\nb"}, CommandLine::Refuse,
        "unknown option '--a?b'");
}

// A program path is prepended because the parser treats the first element as the program's name.
// The file must be empty for every action except Run, and the text is checked in the way that
// action needs.
void TestCommandLine::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, text);

    const CommandLine command =
        parseCommandLine(QStringList{QStringLiteral("/usr/bin/talvora-gprs")} + arguments);
    QCOMPARE(int(command.action), action);
    if (command.action != CommandLine::Run)
        QCOMPARE(command.file, QString());
    switch (command.action) {
    case CommandLine::Run:
        QCOMPARE(command.text, QString());
        QCOMPARE(command.file, text);
        break;
    case CommandLine::ShowVersion:
        QCOMPARE(command.text, text);
        break;
    case CommandLine::ShowHelp:
        // Help is checked only for its opening words and its final newline. helpNamesBothOptions
        // checks its content.
        QVERIFY(command.text.startsWith(text));
        QVERIFY(command.text.endsWith(u'\n'));
        break;
    case CommandLine::Refuse:
        // A refusal starts with the program name and a colon, contains the expected fragment, and
        // has exactly one newline, at the end.
        QVERIFY2(command.text.startsWith(QStringLiteral("talvora-gprs: ")),
                 qPrintable(command.text));
        QVERIFY2(command.text.contains(text), qPrintable(command.text));
        QVERIFY2(command.text.endsWith(u'\n') && command.text.count(u'\n') == 1,
                 qPrintable(command.text));
        break;
    }
}

// The help must name --help, --version and the [FILE.kt5] argument, and no line of it may be
// longer than 79 characters.
void TestCommandLine::helpNamesBothOptions() {
    const QString help = parseCommandLine({QStringLiteral("talvora-gprs"), "--help"}).text;
    QVERIFY(help.contains(QStringLiteral("--help")));
    QVERIFY(help.contains(QStringLiteral("--version")));
    QVERIFY(help.contains(QStringLiteral("[FILE.kt5]")));
    for (const QString& line : help.split(u'\n'))
        QVERIFY2(line.size() <= 79, qPrintable(line));
}

// QTEST_APPLESS_MAIN runs the tests without creating any application object.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
