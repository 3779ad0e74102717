#include "DemoCommunicator.h"
#include "IniFile.h"
#include "MainWindowFixture.h"
#include "SettingsFile.h"

#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <utility>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Generous: a run takes a tenth of a second, more on a loaded machine or under a sanitizer.
constexpr int RunTimeoutMs = 60000;

// How one run of the program ended.
struct Run {
    bool Finished = false;
    int ExitCode = -1;
    QByteArray Out;
    QString Err;
};

using Environment = QMap<QString, QString>;

// What a sanitizer reported in a program's standard error: the program ends without the
// sanitizers' checks at exit, so a report shows only there.
QStringList& SanitizerReports() {
    static QStringList reports;
    return reports;
}

void KeepSanitizerReport(const QByteArray& standardError) {
    const QString text = QString::fromLocal8Bit(standardError);
    if (text.contains(QLatin1String("Sanitizer")) || text.contains(QLatin1String("runtime error")))
        SanitizerReports() << text;
}

// The program's environment: this one without the passwords, with the given variables.
QProcessEnvironment EnvironmentWith(const Environment& variables) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TALVORA_PASSWORD"));
    environment.remove(QStringLiteral("TALVORA_NEW_PASSWORD"));
    for (auto it = variables.begin(); it != variables.end(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

// Starts the command-line demo without a controlling terminal, so that it can never ask for a
// password, as under cron or CI.
void Start(QProcess& process, const QStringList& arguments, const Environment& variables) {
    process.setProcessEnvironment(EnvironmentWith(variables));
    process.setChildProcessModifier([] { setsid(); });
    process.start(QStringLiteral(TALVORA_CLI_DEMO), arguments);
}

Run RunCli(const QStringList& arguments, const Environment& variables = {},
           const QByteArray& input = {}) {
    QProcess process;
    Start(process, arguments, variables);
    Run run;
    if (!process.waitForStarted(RunTimeoutMs))
        return run;
    process.write(input);
    process.closeWriteChannel();
    run.Finished =
        process.waitForFinished(RunTimeoutMs) && process.exitStatus() == QProcess::NormalExit;
    run.ExitCode = process.exitCode();
    run.Out = process.readAllStandardOutput();
    const QByteArray standardError = process.readAllStandardError();
    KeepSanitizerReport(standardError);
    run.Err = QString::fromLocal8Bit(standardError);
    return run;
}

// Every request the simulated communicator received, as "get KEY" or "set KEY=VALUE".
QStringList Recorded(const QString& record) {
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no record>")};
    return QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The set requests among them, as KEY=VALUE.
QStringList Sets(const QString& record) {
    QStringList sets;
    for (const QString& request : Recorded(record)) {
        if (request.startsWith(QLatin1String("set ")))
            sets << request.mid(4);
    }
    return sets;
}

// The 28 values of the demo's sample device, by key.
SettingValues SampleValues() {
    SettingValues values;
    for (const auto& [key, value] : DemoCommunicator::SampleSettings())
        values.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    values.remove(QStringLiteral("PW"));
    values.remove(QStringLiteral("VSTR"));
    return values;
}

// A settings file of the sample values with some changed.
QByteArray SettingsFileWith(const SettingValues& changes) {
    SettingValues values = SampleValues();
    values.insert(changes);
    TIniFile file{QString(), QByteArray()};
    WriteSettings(file, values);
    return file.Contents();
}

QString Described(const Run& run) {
    return QStringLiteral("exit %1, stderr: %2").arg(run.ExitCode).arg(run.Err);
}

// Waits until the process has printed a line that matches; every line printed so far is kept
// in lines.
bool WaitForLine(QProcess& process, QStringList& lines,
                 const std::function<bool(const QString&)>& match) {
    QByteArray pending;
    return QTest::qWaitFor(
        [&] {
            pending += process.readAllStandardOutput();
            qsizetype end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                lines << QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
            }
            return std::any_of(lines.begin(), lines.end(), match);
        },
        RunTimeoutMs);
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void readGivesTheFileOfTheWindowsSave_data();
    void readGivesTheFileOfTheWindowsSave();
    void writeSendsWhatDiffersInTheWindowsOrder_data();
    void writeSendsWhatDiffersInTheWindowsOrder();
    void writeTakesStandardInput();
    void logIn_data();
    void logIn();
    void noCommunicator_data();
    void noCommunicator();
    void noAccess_data();
    void noAccess();
    void refusedFiles_data();
    void refusedFiles();
    void unacknowledgedSettingsAreNamed_data();
    void unacknowledgedSettingsAreNamed();
    void status_data();
    void status();
    void watchPrintsChangesAndEndsOnInterrupt_data();
    void watchPrintsChangesAndEndsOnInterrupt();
    void watchEndsQuietlyWhenItsOutputCloses_data();
    void watchEndsQuietlyWhenItsOutputCloses();
    void password_data();
    void password();
    void usage_data();
    void usage();
    void helpAndManualGiveTheSameExitCodes();

private:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
};

void TestCli::cleanup() {
    const QStringList reports = std::exchange(SanitizerReports(), {});
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join(u'\n')));
}

void TestCli::readGivesTheFileOfTheWindowsSave_data() {
    QTest::addColumn<QByteArray>("existing"); // the file before the save; empty: none
    QTest::addColumn<bool>("toOutput");       // read to standard output rather than -o
    QTest::addColumn<QStringList>("simValues");

    QTest::newRow("new file, standard output") << QByteArray() << true << QStringList();
    QTest::newRow("new file, -o") << QByteArray() << false << QStringList();
    QTest::newRow("values written in quotes")
        << QByteArray() << true << QStringList{"APNUN= alarm ", "APNPW=\"kt5demo\"", "PHNR1="};
    QTest::newRow("into a hand-written file")
        << QByteArray("; site 12\n[Site]\nAPN=keep\n\n[kt5]\n; station 1\nPORT1 = 1\nip1=x\n"
                      "Other=not ours\n\n[Last]\nA=1")
        << false << QStringList();
}

void TestCli::readGivesTheFileOfTheWindowsSave() {
    QFETCH(QByteArray, existing);
    QFETCH(bool, toOutput);
    QFETCH(QStringList, simValues);

    QByteArray saved;
    {
        MainWindowFixture window;
        for (const auto& [key, value] : DemoCommunicator::SampleSettings())
            Sim().SetValue(key, value);
        for (const QString& setting : simValues)
            Sim().SetValue(setting.section(u'=', 0, 0).toLatin1(),
                           setting.section(u'=', 1).toLatin1());
        QVERIFY(window.Attach());
        window.saveName = Path(QStringLiteral("window.kt5"));
        QFile::remove(window.saveName);
        if (!existing.isEmpty())
            QVERIFY(WriteAll(window.saveName, existing));
        MessageWatch messages;
        window.Form().tbtnSaveClick();
        QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(u'\n')));
        saved = ReadAll(window.saveName);
    }

    QStringList arguments;
    for (const QString& setting : simValues)
        arguments << QStringLiteral("--sim-value") << setting;
    arguments << QStringLiteral("read");
    const QString output = Path(QStringLiteral("cli.kt5"));
    QFile::remove(output);
    if (!toOutput) {
        if (!existing.isEmpty())
            QVERIFY(WriteAll(output, existing));
        arguments << QStringLiteral("-o") << output;
    }
    const Run run = RunCli(arguments);
    QVERIFY2(run.Finished && run.ExitCode == 0, qPrintable(Described(run)));
    QCOMPARE(toOutput ? run.Out : ReadAll(output), saved);
    if (!toOutput)
        QVERIFY(run.Out.isEmpty());
}

void TestCli::writeSendsWhatDiffersInTheWindowsOrder_data() {
    QTest::addColumn<SettingValues>("changes");
    QTest::addColumn<bool>("changedOnly");
    QTest::addColumn<QStringList>("sent");

    const SettingValues three{{"IN1S", "2 sec"}, {"APN", "m2m.other"}, {"PORT2", "10003"}};
    QTest::newRow("the file read, changed only: nothing")
        << SettingValues() << true << QStringList();
    QTest::newRow("three changed, changed only: those three")
        << three << true << QStringList{"APN=m2m.other", "PORT2=10003", "IN1S=2 sec"};

    SettingValues values = SampleValues();
    values.insert(three);
    QStringList all;
    for (const QString& key : KeyOrder)
        all << key + u'=' + values.value(key);
    QTest::newRow("three changed: every setting") << three << false << all;
}

void TestCli::writeSendsWhatDiffersInTheWindowsOrder() {
    QFETCH(SettingValues, changes);
    QFETCH(bool, changedOnly);
    QFETCH(QStringList, sent);

    // The file as read from the device, then edited.
    const QString file = Path(QStringLiteral("site.kt5"));
    QFile::remove(file);
    const Run read = RunCli({"read", "-o", file});
    QVERIFY2(read.Finished && read.ExitCode == 0, qPrintable(Described(read)));
    TIniFile edited(file);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        WriteSettingEntry(edited, it.key(), it.value());
    QVERIFY(edited.UpdateFile());

    const QString record = Path(QStringLiteral("write.record"));
    QStringList arguments{"--sim-record", record, "write", file};
    if (changedOnly)
        arguments << QStringLiteral("--changed-only");
    const Run run = RunCli(arguments);
    QVERIFY2(run.Finished && run.ExitCode == 0, qPrintable(Described(run)));
    QCOMPARE(Sets(record), sent);
}

void TestCli::writeTakesStandardInput() {
    const QString record = Path(QStringLiteral("input.record"));
    const Run run = RunCli({"--sim-record", record, "write", "-", "--changed-only"}, {},
                           SettingsFileWith({{"PHNR2", "+31611113333"}}));
    QVERIFY2(run.Finished && run.ExitCode == 0, qPrintable(Described(run)));
    QCOMPARE(Sets(record), QStringList{"PHNR2=+31611113333"});
}

void TestCli::logIn_data() {
    QTest::addColumn<QString>("devicePassword"); // empty: none
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QByteArray>("passwordFile"); // its contents; empty: no --password-file
    QTest::addColumn<int>("exitCode");

    const Environment none;
    const Environment right{{"TALVORA_PASSWORD", "1234"}};
    const Environment wrong{{"TALVORA_PASSWORD", "4321"}};
    QTest::newRow("no password on the device asks for none") << "" << none << QByteArray() << 0;
    QTest::newRow("right password from the environment") << "1234" << right << QByteArray() << 0;
    QTest::newRow("right password from a file") << "1234" << none << QByteArray("1234\n") << 0;
    QTest::newRow("the file before the environment")
        << "1234" << wrong << QByteArray("1234\r\n") << 0;
    QTest::newRow("leading zeros")
        << "0042" << Environment{{"TALVORA_PASSWORD", "0042"}} << QByteArray() << 0;
    QTest::newRow("wrong password from the environment") << "1234" << wrong << QByteArray() << 3;
    QTest::newRow("wrong password from a file") << "1234" << right << QByteArray("4321") << 3;
    QTest::newRow("five digits are wrong")
        << "1234" << Environment{{"TALVORA_PASSWORD", "12340"}} << QByteArray() << 3;
    QTest::newRow("the stored value itself is wrong")
        << "1234" << Environment{{"TALVORA_PASSWORD", "11234"}} << QByteArray() << 3;
    QTest::newRow("no password, no terminal") << "1234" << none << QByteArray() << 3;
    QTest::newRow("an empty variable is none")
        << "1234" << Environment{{"TALVORA_PASSWORD", ""}} << QByteArray() << 3;
}

void TestCli::logIn() {
    QFETCH(QString, devicePassword);
    QFETCH(Environment, environment);
    QFETCH(QByteArray, passwordFile);
    QFETCH(int, exitCode);

    const QString file = Path(QStringLiteral("one-changed.kt5"));
    QVERIFY(WriteAll(file, SettingsFileWith({{"APN", "m2m.changed"}})));
    const QString record = Path(QStringLiteral("login.record"));
    QStringList arguments{"--sim-record", record};
    if (!devicePassword.isEmpty())
        arguments << QStringLiteral("--sim-password") << devicePassword;
    arguments << QStringLiteral("write") << file << QStringLiteral("--changed-only");
    if (!passwordFile.isEmpty()) {
        const QString secret = Path(QStringLiteral("password"));
        QVERIFY(WriteAll(secret, passwordFile));
        arguments << QStringLiteral("--password-file") << secret;
    }
    const Run run = RunCli(arguments, environment);
    QVERIFY(run.Finished);
    QCOMPARE(run.ExitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(Sets(record), QStringList{"APN=m2m.changed"});
    } else {
        // Refused at the door: nothing asked beyond the password, nothing sent.
        QCOMPARE(Recorded(record), QStringList{"get PW"});
        QVERIFY2(run.Err.contains(QLatin1String("password")), qPrintable(run.Err));
    }
}

void TestCli::noCommunicator_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("shortestMs");

    QTest::newRow("status") << QStringList{"--sim-unplugged", "status", "--wait", "1"} << 2 << 1000;
    QTest::newRow("read") << QStringList{"--sim-unplugged", "read", "--wait", "1"} << 2 << 1000;
    QTest::newRow("write") << QStringList{"--sim-unplugged", "write", "FILE", "--wait", "1"} << 2
                           << 1000;
    QTest::newRow("password") << QStringList{"--sim-unplugged", "password", "--wait", "1"} << 2
                              << 1000;
    QTest::newRow("no wait still looks") << QStringList{"read", "--wait", "0"} << 0 << 0;
    QTest::newRow("plugged in within the wait")
        << QStringList{"--sim-unplugged", "--sim-plug-after-ms", "300", "read", "--wait", "10"} << 0
        << 300;
    QTest::newRow("unplugged while reading")
        << QStringList{"--sim-latency-ms", "20", "--sim-unplug-after-ms", "300", "read"} << 2
        << 300;
}

void TestCli::noCommunicator() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(int, shortestMs);

    const QString file = Path(QStringLiteral("sample.kt5"));
    QVERIFY(WriteAll(file, SettingsFileWith({})));
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    QElapsedTimer timer;
    timer.start();
    const Run run = RunCli(arguments, {{"TALVORA_NEW_PASSWORD", "1234"}});
    QVERIFY(run.Finished);
    QCOMPARE(run.ExitCode, exitCode);
    QVERIFY(timer.elapsed() >= shortestMs);
    if (exitCode == 2 && !arguments.contains(QLatin1String("status")))
        QVERIFY2(run.Out.isEmpty() && !run.Err.isEmpty(), qPrintable(Described(run)));
}

void TestCli::noAccess_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("status") << QStringList{"--sim-no-access", "status"};
    QTest::newRow("read") << QStringList{"--sim-no-access", "read"};
    QTest::newRow("write") << QStringList{"--sim-no-access", "write", "FILE"};
}

// Listed but closed to this user: not "no communicator found", but one line naming its node
// and what gives access to it.
void TestCli::noAccess() {
    QFETCH(QStringList, arguments);
    const QString file = Path(QStringLiteral("sample.kt5"));
    QVERIFY(WriteAll(file, SettingsFileWith({})));
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    const Run run = RunCli(arguments);
    QVERIFY(run.Finished);
    QCOMPARE(run.ExitCode, 2);
    const QStringList lines = run.Err.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("no access to the communicator at ") &&
                 lines.first().contains("udev rule"),
             qPrintable(Described(run)));
}

void TestCli::refusedFiles_data() {
    QTest::addColumn<QByteArray>("contents"); // written to the file named in arguments
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("named"); // in the message
    QTest::addColumn<QStringList>("sent");

    const QByteArray port = SettingsFileWith({{"PORT1", "70000"}});
    QTest::newRow("a port of 70000")
        << port << QStringList{"write", "FILE"} << 5 << QStringList{"PORT1"} << QStringList();
    QTest::newRow("a port of 70000, forced")
        << port << QStringList{"write", "FILE", "--force", "--changed-only"} << 0
        << QStringList{"PORT1"} << QStringList{"PORT1=70000"};
    QTest::newRow("each failing value named")
        << SettingsFileWith({{"PORT1", "70000"}, {"IP2", "300.1.1.1"}, {"PROTO1", "tcp"}})
        << QStringList{"write", "FILE"} << 5 << QStringList{"PORT1", "IP2", "PROTO1"}
        << QStringList();
    QTest::newRow("a missing entry is an empty value")
        << QByteArray("[KT5]\r\nAPN=x\r\n") << QStringList{"write", "FILE"} << 5
        << QStringList{"PROTO1", "IN2S"} << QStringList();
    QTest::newRow("no [KT5] section")
        << QByteArray("[Other]\r\nAPN=x\r\n") << QStringList{"write", "FILE"} << 5
        << QStringList{"[KT5]"} << QStringList();
    QTest::newRow("no such file") << QByteArray() << QStringList{"write", "FILE.missing"} << 5
                                  << QStringList{"no such file"} << QStringList();
    QTest::newRow("a folder") << QByteArray() << QStringList{"write", "DIR"} << 5
                              << QStringList{"folder"} << QStringList();
    QTest::newRow("read into a folder") << QByteArray() << QStringList{"read", "-o", "DIR"} << 5
                                        << QStringList{"unable to write"} << QStringList();
}

void TestCli::refusedFiles() {
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, named);
    QFETCH(QStringList, sent);

    const QString file = Path(QStringLiteral("refused.kt5"));
    QVERIFY(WriteAll(file, contents));
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    arguments.replaceInStrings(QStringLiteral("DIR"), dir.path());
    const QString record = Path(QStringLiteral("refused.record"));
    const Run run = RunCli(QStringList{"--sim-record", record} + arguments);
    QVERIFY(run.Finished);
    QCOMPARE(run.ExitCode, exitCode);
    for (const QString& name : named)
        QVERIFY2(run.Err.contains(name), qPrintable(run.Err));
    QCOMPARE(Sets(record), sent);
    if (exitCode == 5 && arguments.first() == QLatin1String("write"))
        QCOMPARE(Recorded(record), QStringList()); // refused before the device was asked
}

void TestCli::unacknowledgedSettingsAreNamed_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("sets");

    QTest::newRow("write") << "write" << 28;
    QTest::newRow("read") << "read" << 0;
}

void TestCli::unacknowledgedSettingsAreNamed() {
    QFETCH(QString, command);
    QFETCH(int, sets);

    const QString file = Path(QStringLiteral("sample.kt5"));
    QVERIFY(WriteAll(file, SettingsFileWith({})));
    const QString record = Path(QStringLiteral("ignored.record"));
    QStringList arguments{"--sim-record", record, "--sim-ignore-key", "PORT2", command};
    if (command == QLatin1String("write"))
        arguments << file;
    const Run run = RunCli(arguments);
    QVERIFY(run.Finished);
    QCOMPARE(run.ExitCode, 4);
    QVERIFY(run.Out.isEmpty()); // read writes no file with a value missing
    QVERIFY2(run.Err.contains(QLatin1String("(PORT2)")), qPrintable(run.Err));
    QCOMPARE(run.Err.count(QRegularExpression(QStringLiteral("\\n  "))), 1);
    QCOMPARE(Sets(record).size(), sets);
}

void TestCli::status_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("JSON") << true;
}

void TestCli::status() {
    QFETCH(bool, json);

    const QString record = Path(QStringLiteral("status.record"));
    QStringList arguments{"--sim-password", "1234",         "--sim-status-after-ms",
                          "0:209:FAIL",     "--sim-record", record,
                          "status"};
    if (json)
        arguments << QStringLiteral("--json");
    const Run run = RunCli(arguments);
    QVERIFY2(run.Finished && run.ExitCode == 0, qPrintable(Described(run)));
    QCOMPARE(Recorded(record), QStringList{"get VSTR"}); // no log-in
    if (json) {
        QJsonParseError error{};
        const QJsonObject status = QJsonDocument::fromJson(run.Out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(status.value("attached").toBool(), true);
        QCOMPARE(status.value("firmware").toString(), QString("KT5 2.14"));
        const QJsonObject state = status.value("state").toObject();
        QCOMPARE(state.value("gsm_signal").toString(), QString("23"));
        QCOMPARE(state.value("station2").toString(), QString("FAIL"));
        QCOMPARE(state.value("z1").toString(), QString("IDLE"));
        QCOMPARE(state.size(), 9);
    } else {
        const QStringList lines = QString::fromLocal8Bit(run.Out).split(u'\n');
        QVERIFY(lines.contains("Firmware version:     KT5 2.14"));
        QVERIFY(lines.contains("GSM signal (0-31):    23"));
        QVERIFY(lines.contains("Monitoring station 2: FAIL"));
        QVERIFY(lines.contains("Z2:                   IDLE"));
    }
}

void TestCli::watchPrintsChangesAndEndsOnInterrupt_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("JSON Lines") << true;
    QTest::newRow("text") << false;
}

void TestCli::watchPrintsChangesAndEndsOnInterrupt() {
    QFETCH(bool, json);

    QProcess watch;
    QStringList arguments{"--sim-event-after-ms", "300:R401 opened by user 3",
                          "--sim-status-after-ms", "400:208:FAIL", "watch"};
    if (json)
        arguments << QStringLiteral("--json");
    Start(watch, arguments, {});
    QVERIFY(watch.waitForStarted(RunTimeoutMs));

    QStringList lines;
    QJsonObject event;
    QJsonObject status;
    const auto seen = [&](const QString& line) {
        if (!json) {
            return line.endsWith(QLatin1String(" event: R401 opened by user 3")) ||
                   line.endsWith(QLatin1String(" Monitoring station 1: FAIL"));
        }
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        if (object.value("type") == QLatin1String("event"))
            event = object;
        if (object.value("type") == QLatin1String("status") && object.value("text") == "FAIL")
            status = object;
        return false;
    };
    if (json)
        QVERIFY(WaitForLine(watch, lines, [&](const QString& line) {
            seen(line);
            return !event.isEmpty() && !status.isEmpty();
        }));
    else
        QVERIFY(WaitForLine(watch, lines, [&](const QString&) {
            return std::count_if(lines.begin(), lines.end(), seen) == 2;
        }));

    const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"
                       "(Z|[+-]\\d\\d:\\d\\d)$"));
    if (json) {
        for (const QString& line : lines) {
            QJsonParseError error{};
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(line));
            QVERIFY2(time.match(object.value("time").toString()).hasMatch(), qPrintable(line));
        }
        QVERIFY(QJsonDocument::fromJson(lines.first().toUtf8()).object().value("type") ==
                QLatin1String("attached"));
        QCOMPARE(event.value("text").toString(), QString("R401 opened by user 3"));
        QCOMPARE(status.value("name").toString(), QString("station1"));
    } else {
        for (const QString& line : lines)
            QVERIFY2(time.match(line.section(u' ', 0, 0)).hasMatch(), qPrintable(line));
    }

    ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
    QVERIFY(watch.waitForFinished(RunTimeoutMs));
    QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch.exitCode(), 0);
    QCOMPARE(watch.readAllStandardError(), QByteArray());
}

void TestCli::watchEndsQuietlyWhenItsOutputCloses_data() {
    QTest::addColumn<bool>("moreToPrint");
    QTest::newRow("events keep coming") << true;
    // The state printed at the start fits in the pipe, and nothing changes afterwards.
    QTest::newRow("nothing more to print") << false;
}

void TestCli::watchEndsQuietlyWhenItsOutputCloses() {
    QFETCH(bool, moreToPrint);
    // "watch | head -n 1" in a shell, which gives watch's own exit code.
    QStringList arguments{"-c", "\"$0\" \"$@\" | head -n 1; exit \"${PIPESTATUS[0]}\"",
                          QStringLiteral(TALVORA_CLI_DEMO)};
    for (int ms = 100; moreToPrint && ms <= 3000; ms += 100)
        arguments << QStringLiteral("--sim-event-after-ms") << QStringLiteral("%1:E%1").arg(ms);
    arguments << QStringLiteral("watch");
    QProcess shell;
    shell.setProcessEnvironment(EnvironmentWith({}));
    shell.start(QStringLiteral("bash"), arguments);
    QVERIFY(shell.waitForFinished(RunTimeoutMs));
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(shell.readAllStandardOutput().count('\n'), 1);
    QCOMPARE(shell.readAllStandardError(), QByteArray());
}

void TestCli::password_data() {
    QTest::addColumn<QString>("devicePassword");
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QByteArray>("newPasswordFile"); // empty: no --new-password-file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("recorded");

    QTest::newRow("new one from the environment")
        << "" << Environment{{"TALVORA_NEW_PASSWORD", "0042"}} << QByteArray() << 0
        << QStringList{"get PW", "set PW=10042"};
    QTest::newRow("new one from a file, old one from the environment")
        << "1234" << Environment{{"TALVORA_PASSWORD", "1234"}} << QByteArray("9876\n") << 0
        << QStringList{"get PW", "set PW=19876"};
    QTest::newRow("old one wrong")
        << "1234" << Environment{{"TALVORA_PASSWORD", "1111"}, {"TALVORA_NEW_PASSWORD", "9876"}}
        << QByteArray() << 3 << QStringList{"get PW"};
    QTest::newRow("new one not four digits: the device is not asked")
        << "" << Environment{{"TALVORA_NEW_PASSWORD", "12a4"}} << QByteArray() << 1
        << QStringList();
    QTest::newRow("no new one, no terminal")
        << "" << Environment() << QByteArray() << 1 << QStringList{"get PW"};
}

void TestCli::password() {
    QFETCH(QString, devicePassword);
    QFETCH(Environment, environment);
    QFETCH(QByteArray, newPasswordFile);
    QFETCH(int, exitCode);
    QFETCH(QStringList, recorded);

    const QString record = Path(QStringLiteral("password.record"));
    QStringList arguments{"--sim-record", record};
    if (!devicePassword.isEmpty())
        arguments << QStringLiteral("--sim-password") << devicePassword;
    arguments << QStringLiteral("password");
    if (!newPasswordFile.isEmpty()) {
        const QString file = Path(QStringLiteral("new-password"));
        QVERIFY(WriteAll(file, newPasswordFile));
        arguments << QStringLiteral("--new-password-file") << file;
    }
    const Run run = RunCli(arguments, environment);
    QVERIFY(run.Finished);
    QCOMPARE(run.ExitCode, exitCode);
    QCOMPARE(Recorded(record), recorded);
}

void TestCli::usage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // a line the output holds

    QTest::newRow("no command") << QStringList() << 1 << "";
    QTest::newRow("unknown command") << QStringList{"backup"} << 1 << "";
    QTest::newRow("unknown option") << QStringList{"read", "--fast"} << 1 << "";
    QTest::newRow("no password on the command line")
        << QStringList{"read", "--password", "1234"} << 1 << "";
    QTest::newRow("an option of another command") << QStringList{"read", "--force"} << 1 << "";
    QTest::newRow("write without a file") << QStringList{"write"} << 1 << "";
    QTest::newRow("an extra argument") << QStringList{"status", "now"} << 1 << "";
    QTest::newRow("a wait that is no number") << QStringList{"status", "--wait", "soon"} << 1 << "";
    QTest::newRow("a negative wait") << QStringList{"status", "--wait=-1"} << 1 << "";
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << "  write      check a settings file and send its values to the "
                             "communicator";
    QTest::newRow("a command's help")
        << QStringList{"write", "--help"} << 0
        << "  --changed-only         read the communicator's values first and send only";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "talvora-gprs-cli-demo 1.0.0";
}

void TestCli::usage() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    const QString record = Path(QStringLiteral("usage.record"));
    const Run run = RunCli(QStringList{"--sim-record", record} + arguments);
    QVERIFY(run.Finished);
    QCOMPARE(run.ExitCode, exitCode);
    QCOMPARE(Recorded(record), QStringList());
    if (exitCode == 0) {
        QVERIFY2(QString::fromLocal8Bit(run.Out).split(u'\n').contains(output),
                 run.Out.constData());
        QCOMPARE(run.Err, QString());
    } else {
        QVERIFY(run.Out.isEmpty());
        QVERIFY2(run.Err.contains(QLatin1String("--help")), qPrintable(run.Err));
    }
}

void TestCli::helpAndManualGiveTheSameExitCodes() {
    const Run help = RunCli({"--help"});
    QVERIFY(help.Finished);
    const QString helpText = QString::fromLocal8Bit(help.Out);
    const QString helpCodes = helpText.mid(helpText.indexOf(QLatin1String("Exit codes:")));

    const QString manual = QString::fromUtf8(ReadAll(QStringLiteral(TALVORA_CLI_MANUAL)));
    const qsizetype from = manual.indexOf(QLatin1String(".SH EXIT STATUS"));
    QVERIFY(from >= 0);
    QString manualCodes = manual.mid(from, manual.indexOf(QLatin1String(".SH"), from + 1) - from);
    manualCodes.remove(QStringLiteral(".SH EXIT STATUS"))
        .remove(QStringLiteral(".TP"))
        .remove(QStringLiteral(".B "))
        .replace(QStringLiteral("\\-"), QStringLiteral("-"));

    const auto words = [](const QString& text) {
        return text.simplified().split(u' ', Qt::SkipEmptyParts);
    };
    QCOMPARE(words(manualCodes), words(helpCodes.mid(QStringLiteral("Exit codes:").size())));
    QVERIFY(words(manualCodes).size() > 40);
}

QTEST_MAIN(TestCli)
#include "tst_Cli.moc"
