/*
 * Runs the command-line demo as a child process and checks its exit code, standard output,
 * standard error and the record of requests its simulated communicator received, for the read,
 * write, status, watch and password commands and for usage errors. The helpers in the anonymous
 * namespace start it through QProcess with the two password variables removed from the
 * environment. By default it gets no controlling terminal; a PseudoTerminal serves as one where a
 * prompt is under test, and runCli collects one run into a Run. A few tests first drive MainWindow
 * against the in-process simulator, so the command's output can be compared with the window's
 * save. Every standard error read passes through keepSanitizerReport, and cleanup fails the test
 * row that left a report, then empties the list for the next row.
 */
#include "Catalogue.h"
#include "CommandTexts.h"
#include "DemoCommunicator.h"
#include "IniFile.h"
#include "MainWindow.h"
#include "SettingsFile.h"
#include "SimCommunicator.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Generous: a run takes a tenth of a second, more on a loaded machine or under a sanitizer.
constexpr int RunTimeoutMs = 60000;

// The 28 settings in the window's order of storing: table by table, each by caption.
const QStringList KeyOrder{"APN",     "SIMPIN",    "APNPW",  "APNUN",     "PHNR1",   "IP1",
                           "TESTP1",  "SIAOBJID1", "PORT1",  "PROTO1",    "SIAREP1", "SIAPRE1",
                           "PHNR2",   "IP2",       "TESTP2", "SIAOBJID2", "PORT2",   "PROTO2",
                           "SIAREP2", "SIAPRE2",   "IN1T",   "IN1EVC",    "IN1REP",  "IN1S",
                           "IN2T",    "IN2EVC",    "IN2REP", "IN2S"};

// Gives the marker "<unreadable>" rather than empty bytes when the file cannot be opened. A
// missing file then never passes a comparison with empty expected contents, and a failure message
// shows what went wrong.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// True only when the file could be opened for writing, which truncates it, and every byte went
// out. A short write counts as failure, so a QVERIFY around this stops the test before it runs the
// program on a partial file.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// How one run of the program ended.
struct Run {
    // True only when the process ended by itself within RunTimeoutMs. A timeout or a death by
    // signal leaves it false, and tests check it before they trust exitCode.
    bool finished = false;
    // Stays -1 when the process never started, because runCli then returns before reading
    // anything.
    int exitCode = -1;
    // Kept as raw bytes because tests compare it byte for byte with saved files and with the
    // contents the window wrote.
    QByteArray out;
    QString err;
};

using Environment = QMap<QString, QString>;

// What a sanitizer reported in a program's standard error: the program ends without the
// sanitizers' checks at exit, so a report shows only there.
QStringList& sanitizerReports() {
    // A function-local static, built on first use and shared by every test of the run; cleanup
    // takes its contents after each row, so a report is blamed on the row that produced it.
    static QStringList reports;
    return reports;
}

// The text is decoded with the local 8-bit codec and kept whole. The first word matches the
// sanitizers' own reports, the second matches undefined-behaviour diagnostics, so one check
// catches both kinds.
void keepSanitizerReport(const QByteArray& standardError) {
    const QString text = QString::fromLocal8Bit(standardError);
    if (text.contains(QLatin1String("Sanitizer")) || text.contains(QLatin1String("runtime error")))
        sanitizerReports() << text;
}

// The program's environment: this one without the passwords, with the given variables.
QProcessEnvironment environmentWith(const Environment& variables) {
    // Starts from the test's own environment so PATH and any sanitizer options reach the program.
    // The passwords are removed so that a variable set outside the test can never log it in, and
    // rows that need one put it back through the given variables.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TALVORA_PASSWORD"));
    environment.remove(QStringLiteral("TALVORA_NEW_PASSWORD"));
    // insert replaces a value that is already there, so a given variable always wins over the
    // inherited one.
    for (auto it = variables.begin(); it != variables.end(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

// Where the program's standard output goes.
enum class Output { Pipe, FullDisk, Closed };

// Starts the command-line demo without a controlling terminal, so that it can never ask for a
// password, as under cron or CI.
void start(QProcess& process, const QStringList& arguments, const Environment& variables,
           Output output = Output::Pipe) {
    // Output::FullDisk sends standard output to /dev/full, where every write fails with "No space
    // left on device", the text standardOutputThatFails looks for.
    process.setProcessEnvironment(environmentWith(variables));
    if (output == Output::FullDisk)
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    // Copied into the lambda by value, because the modifier runs in the child after fork, where
    // the caller's stack frame is not its own.
    const bool closed = output == Output::Closed;
    process.setChildProcessModifier([closed] {
        // setsid puts the child into a new session that has no controlling terminal, so any
        // attempt to prompt on the terminal fails and the password must come from a file or the
        // environment.
        setsid();
        // Closing descriptor 1 before exec makes the program start with standard output already
        // closed, the case that standardOutputThatFails expects to be refused.
        if (closed)
            close(STDOUT_FILENO);
    });
    // TALVORA_CLI_DEMO is the path of the program under test, given to this test as a macro.
    process.start(QStringLiteral(TALVORA_CLI_DEMO), arguments);
}

// Starts the program, hands it `input` on standard input, then closes that channel, so a command
// that reads standard input sees end of file and does not wait forever. If the process never
// starts, the returned Run keeps finished false and exitCode -1.
Run runCli(const QStringList& arguments, const Environment& variables = {},
           const QByteArray& input = {}, Output output = Output::Pipe) {
    QProcess process;
    start(process, arguments, variables, output);
    Run run;
    if (!process.waitForStarted(RunTimeoutMs))
        return run;
    // Writing an empty input does nothing; what matters for "write -" is the close on the next
    // line, which ends the program's read.
    process.write(input);
    process.closeWriteChannel();
    // A crash counts as not finished even though waitForFinished returned true, so a test that
    // only expects an exit code never passes on a death by signal.
    run.finished =
        process.waitForFinished(RunTimeoutMs) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    const QByteArray standardError = process.readAllStandardError();
    // Standard error is checked for sanitizer reports before decoding, so every run through runCli
    // feeds cleanup's check.
    keepSanitizerReport(standardError);
    run.err = QString::fromLocal8Bit(standardError);
    return run;
}

// Every request the simulated communicator received, as "get KEY" or "set KEY=VALUE".
QStringList recorded(const QString& record) {
    // A record that was never created gives the single entry "<no record>". A comparison with an
    // empty list therefore holds only where the program created the record and wrote no request
    // into it.
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no record>")};
    // Latin-1 maps each byte to one character, so no value is lost to decoding. Empty parts are
    // skipped, and a final newline leaves no empty request behind.
    return QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The set requests among them, as KEY=VALUE.
QStringList sets(const QString& record) {
    // Keeps the order of the record, which write tests compare with KeyOrder. "set " is four
    // characters, so mid(4) leaves KEY=VALUE, for example "set APN=x" gives "APN=x".
    QStringList sets;
    for (const QString& request : recorded(record)) {
        if (request.startsWith(QLatin1String("set ")))
            sets << request.mid(4);
    }
    return sets;
}

// The 28 values of the demo's sample device, by key.
SettingValues sampleValues() {
    // Starts from the demo device's sample settings converted from Latin-1. The two keys removed
    // are not among KeyOrder's 28, so what remains is what a settings file holds.
    SettingValues values;
    for (const auto& [key, value] : DemoCommunicator::sampleSettings())
        values.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    values.remove(QStringLiteral("PW"));
    values.remove(QStringLiteral("VSTR"));
    return values;
}

// A settings file of the sample values with some changed.
QByteArray settingsFileWith(const SettingValues& changes) {
    // Tests build their input files here, so a file differs from the sample only in the keys a row
    // names, and a write with --changed-only sends exactly those.
    SettingValues values = sampleValues();
    values.insert(changes);
    // An IniFile with neither path nor bytes, filled by writeSettings; contents() is taken from it
    // in memory, so no file is written here.
    IniFile file{QString(), QByteArray()};
    writeSettings(file, values);
    return file.contents();
}

// One string for failure messages, with the exit code and all of standard error.
QString described(const Run& run) {
    return QStringLiteral("exit %1, stderr: %2").arg(run.exitCode).arg(run.err);
}

// A terminal of the test's own, given to a program as its controlling terminal, so that the
// program asks for passwords there.
class PseudoTerminal {
public:
    // O_NOCTTY keeps the test process from taking the new terminal as its own controlling
    // terminal. grantpt and unlockpt must succeed before the slave side can be opened; if any step
    // fails, slave stays -1 and isOpen() reports it.
    PseudoTerminal() : master(posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        slaveName = ptsname(master);
        // The test keeps its own descriptor on the slave, through which echoes() reads the
        // terminal's settings while a child uses the same terminal.
        slave = open(slaveName.constData(), O_RDWR | O_NOCTTY);
    }
    // Closes only descriptors that were opened. Copying is deleted because two copies would close
    // the same descriptors twice.
    ~PseudoTerminal() {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isOpen() const { return slave >= 0; }
    // Reads the slave's local modes; a failed tcgetattr counts as no echo. Tests poll this until
    // it turns false, which shows the program's prompt has switched echo off.
    bool echoes() const {
        termios settings{};
        return tcgetattr(slave, &settings) == 0 && (settings.c_lflag & ECHO);
    }
    // Starts the command-line demo (or another program) with this terminal as its controlling
    // one; with `standardStreams`, also as its standard input, output and error, as a shell
    // started in a terminal has them. No core file, which Ctrl+\ would leave where allowed.
    void start(QProcess& process, const QStringList& arguments,
               const QString& program = QStringLiteral(TALVORA_CLI_DEMO),
               bool standardStreams = false) const {
        process.setProcessEnvironment(environmentWith({}));
        // The name is captured by copy because the lambda runs in the forked child.
        process.setChildProcessModifier([name = slaveName, standardStreams] {
            // setsid first, since only a session leader without a terminal can take one. TIOCSCTTY
            // then makes the opened slave that session's controlling terminal, where the program's
            // prompt goes.
            setsid();
            const int terminal = open(name.constData(), O_RDWR);
            ioctl(terminal, TIOCSCTTY, 0);
            // Only the shell test wants this: an interactive bash reads commands from standard
            // input and writes its prompts to standard error, both of which must be the terminal.
            if (standardStreams) {
                for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                    dup2(terminal, stream);
            }
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
        });
        process.start(program, arguments);
    }
    // Waits until the program has written `text` to the terminal `times` times in all.
    bool waitFor(const QByteArray& text, int times = 1) {
        // Drains whatever the master side has ready into `shown`, then counts `text` in everything
        // seen since the terminal was made. `times` is therefore a running total: a prompt shown
        // for the second time is awaited with 2, as aStoppedPromptHidesTheEchoAgain does with
        // "shell> ".
        return QTest::qWaitFor(
            [&] {
                char buffer[256];
                pollfd ready{master, POLLIN, 0};
                // poll with a zero timeout returns at once, so read is reached only when data is
                // waiting and never blocks the event loop that qWaitFor spins.
                while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
                    const ssize_t got = ::read(master, buffer, sizeof buffer);
                    // An error or end of file ends this look only; qWaitFor tries again until the
                    // timeout.
                    if (got <= 0)
                        break;
                    shown.append(buffer, got);
                }
                return shown.count(text) >= times;
            },
            RunTimeoutMs);
    }
    // Bytes written to the master arrive as if typed, so the terminal's line discipline acts on
    // them: with default settings "\x03" raises SIGINT, "\x1c" SIGQUIT and "\x1a" stops the job.
    // The count written is not checked.
    void type(const QByteArray& line) const {
        [[maybe_unused]] const ssize_t written = ::write(master, line.constData(), line.size());
    }
    // What the program has written to the terminal so far, as far as waitFor has read it.
    const QByteArray& output() const { return shown; }

private:
    int master = -1;
    int slave = -1;
    QByteArray slaveName;
    // Only grows, and it is never cleared, which is what lets waitFor count a text across several
    // prompts.
    QByteArray shown; // what the program has written to the terminal so far
};

// Waits until the process has printed a line that matches; every line printed so far is kept
// in lines.
bool waitForLine(QProcess& process, QStringList& lines,
                 const std::function<bool(const QString&)>& match) {
    // `pending` lives across looks, so a line split over two reads is joined before it is counted.
    // Only complete lines reach `lines`, which belongs to the caller and keeps every line printed,
    // even after a match.
    QByteArray pending;
    return QTest::qWaitFor(
        [&] {
            pending += process.readAllStandardOutput();
            qsizetype end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                lines << QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
            }
            // `match` is applied to every line so far, not just the new ones, so a lambda that
            // looks at `lines` itself, as the watch tests pass, is asked again on each look.
            return std::any_of(lines.begin(), lines.end(), match);
        },
        RunTimeoutMs);
}

} // namespace

// Each private slot is a QtTest case; a slot with a _data partner runs once per row of the table
// that partner builds, and cleanup runs after each row.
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
    void deviceInUseByAnotherProgram_data();
    void deviceInUseByAnotherProgram();
    void noAccessSaysWhyAsTheSystemHasIt_data();
    void noAccessSaysWhyAsTheSystemHasIt();
    void messagesNameTheProgramWithoutExe_data();
    void messagesNameTheProgramWithoutExe();
    void severalCommunicators_data();
    void severalCommunicators();
    void refusedFiles_data();
    void refusedFiles();
    void writeReadsStandardInputUpTo1MiB_data();
    void writeReadsStandardInputUpTo1MiB();
    void fileNamesKeepTheirBytes();
    void readWritesOnlyARegularFile_data();
    void readWritesOnlyARegularFile();
    void standardOutputThatFails_data();
    void standardOutputThatFails();
    void writeLeavesWhatTheFileLacks_data();
    void writeLeavesWhatTheFileLacks();
    void writeReadsTheFileAsItWasSaved_data();
    void writeReadsTheFileAsItWasSaved();
    void writeStopsAfterTheRequestUnderWay_data();
    void writeStopsAfterTheRequestUnderWay();
    void anInterruptedPromptGivesTheEchoBack_data();
    void anInterruptedPromptGivesTheEchoBack();
    void aStoppedPromptHidesTheEchoAgain();
    void anInterruptEndsTheWaitForInput_data();
    void anInterruptEndsTheWaitForInput();
    void typedPasswordsHaveThreeTries_data();
    void typedPasswordsHaveThreeTries();
    void unacknowledgedSettingsAreNamed_data();
    void unacknowledgedSettingsAreNamed();
    void aPasswordANewFileCannotHold_data();
    void aPasswordANewFileCannotHold();
    void passwordSourcesSayWhatIsWrong_data();
    void passwordSourcesSayWhatIsWrong();
    void status_data();
    void status();
    void statusSaysWhatKeepsItFromTheState_data();
    void statusSaysWhatKeepsItFromTheState();
    void watchPrintsChangesAndEndsOnInterrupt_data();
    void watchPrintsChangesAndEndsOnInterrupt();
    void watchPrintsEachRecordAsItCame_data();
    void watchPrintsEachRecordAsItCame();
    void watchEndsQuietlyWhenItsOutputCloses_data();
    void watchEndsQuietlyWhenItsOutputCloses();
    void password_data();
    void password();
    void usage_data();
    void usage();
    void helpAndManualGiveTheSameExitCodes();
    void eachCommandsHelpListsItsExitCodes_data();
    void eachCommandsHelpListsItsExitCodes();

private:
    // One temporary folder for the whole test object, removed with it. Tests reuse file names in
    // it across rows, so each row writes or removes its files before the program sees them.
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

void TestCli::cleanup() {
    // The list is emptied before the check, so a failure here does not carry its reports into the
    // next row.
    const QStringList reports = std::exchange(sanitizerReports(), {});
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join(u'\n')));
}

void TestCli::readGivesTheFileOfTheWindowsSave_data() {
    // The empty name string on the next rows means no file existed before the save, so both sides
    // create one.
    QTest::addColumn<QByteArray>("existing"); // the file before the save; empty: none
    QTest::addColumn<bool>("toOutput");       // read to standard output rather than -o
    QTest::addColumn<QStringList>("simValues");

    QTest::newRow("new file, standard output") << QByteArray() << true << QStringList();
    QTest::newRow("new file, -o") << QByteArray() << false << QStringList();
    QTest::newRow("values written in quotes")
        << QByteArray() << true << QStringList{"APNUN= alarm ", "APNPW=\"kt5demo\"", "PHNR1="};
    // The window's save and the command's -o both start from this same hand-written file, so
    // whatever each one keeps or replaces of it must come out byte for byte the same.
    QTest::newRow("into a hand-written file")
        << QByteArray("; site 12\n[Site]\nAPN=keep\n\n[kt5]\n; station 1\nPORT1 = 1\nip1=x\n"
                      "Other=not ours\n\n[Last]\nA=1")
        << false << QStringList();
}

// Saves a file from MainWindow against the in-process simulator, then runs the command with the
// same device values and requires identical bytes, on standard output or in the -o file.
void TestCli::readGivesTheFileOfTheWindowsSave() {
    QFETCH(QByteArray, existing);
    QFETCH(bool, toOutput);
    QFETCH(QStringList, simValues);

    // The block ends the window's life before the simulator is reset, so the window's session is
    // gone before its device is.
    QByteArray saved;
    {
        // The simulator starts empty with one device holding the sample settings. Each row's
        // simValues are applied after the sample, so they override it.
        simulator().reset();
        simulator().addDevice();
        for (const auto& [key, value] : DemoCommunicator::sampleSettings())
            simulator().setValue(key, value);
        // section splits at the first '=', keeping everything after it, even an empty value:
        // "PHNR1=" gives an empty number, and "APNPW=\"kt5demo\"" keeps its quotes.
        for (const QString& setting : simValues)
            simulator().setValue(setting.section(u'=', 0, 0).toLatin1(),
                                 setting.section(u'=', 1).toLatin1());
        MainWindow window;
        const QString saveName = path(QStringLiteral("window.kt5"));
        // The chooser returns the fixed name at once, so saveFile opens no dialog.
        window.setFileChooser(MainWindow::FileQuestion::Save, [saveName] { return saveName; });
        window.show();
        simulator().plug();
        // Saving before the session is ready and done logging in would write values not yet read
        // from the device.
        QVERIFY(QTest::qWaitFor(
            [&window] { return window.session().ready() && !window.session().loggingIn(); },
            RunTimeoutMs));
        // Removed after the window is ready, so the save starts either from no file or from the
        // row's file written next.
        QFile::remove(saveName);
        if (!existing.isEmpty())
            QVERIFY(writeAll(saveName, existing));
        // A message box would say why nothing was saved; it is closed, and the test fails.
        QStringList messages;
        // Checks every 10 ms for a modal message box, records its text and accepts it, so saveFile
        // returns instead of blocking the test on a dialog nobody answers.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&messages] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                messages << box->text();
                box->accept();
            }
        });
        closer.start(10);
        window.saveFile();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
        saved = readAll(saveName);
    }
    // Leaves the in-process simulator empty for the tests after this one; the command below has a
    // simulator of its own.
    simulator().reset();

    QStringList arguments;
    // Only the row's values are passed to the command; the comparison below holds because the
    // demo's simulated device starts from the same sample settings the window's simulator was
    // given.
    for (const QString& setting : simValues)
        arguments << QStringLiteral("--sim-value") << setting;
    arguments << QStringLiteral("read");
    const QString output = path(QStringLiteral("cli.kt5"));
    QFile::remove(output);
    if (!toOutput) {
        if (!existing.isEmpty())
            QVERIFY(writeAll(output, existing));
        arguments << QStringLiteral("-o") << output;
    }
    // For the hand-written row, the command with -o merges into the same starting file that the
    // window saved into.
    const Run run = runCli(arguments);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(described(run)));
    QCOMPARE(toOutput ? run.out : readAll(output), saved);
    // With -o, nothing goes to standard output.
    if (!toOutput)
        QVERIFY(run.out.isEmpty());
}

void TestCli::writeSendsWhatDiffersInTheWindowsOrder_data() {
    // The values a row edits in the file read from the device; an empty map leaves the file as it
    // was read.
    QTest::addColumn<SettingValues>("changes");
    QTest::addColumn<bool>("changedOnly");
    QTest::addColumn<QStringList>("sent");

    // Given in key order of the map, but the row expects the window's order from KeyOrder: APN
    // comes first, PORT2 at position 17, IN1S at position 24.
    const SettingValues three{{"IN1S", "2 sec"}, {"APN", "m2m.other"}, {"PORT2", "10003"}};
    QTest::newRow("the file read, changed only: nothing")
        << SettingValues() << true << QStringList();
    QTest::newRow("three changed, changed only: those three")
        << three << true << QStringList{"APN=m2m.other", "PORT2=10003", "IN1S=2 sec"};

    // The full list for the row without --changed-only: all 28 settings in KeyOrder, each with the
    // sample value or, for the three keys, the changed one.
    SettingValues values = sampleValues();
    values.insert(three);
    QStringList all;
    for (const QString& key : KeyOrder)
        all << key + u'=' + values.value(key);
    QTest::newRow("three changed: every setting") << three << false << all;
}

// Reads the device into a file, edits it through writeSettingEntry as a user would, writes it
// back, and compares the set requests in order with the row's list.
void TestCli::writeSendsWhatDiffersInTheWindowsOrder() {
    QFETCH(SettingValues, changes);
    QFETCH(bool, changedOnly);
    QFETCH(QStringList, sent);

    // The file as read from the device, then edited.
    const QString file = path(QStringLiteral("site.kt5"));
    // Removed so that read creates a new file rather than merging into one left by an earlier row.
    QFile::remove(file);
    const Run read = runCli({"read", "-o", file});
    QVERIFY2(read.finished && read.exitCode == 0, qPrintable(described(read)));
    IniFile edited(file);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        writeSettingEntry(edited, it.key(), it.value());
    // updateFile writes the edits back to the file on disk, so the command reads the changed
    // values.
    QVERIFY(edited.updateFile());

    const QString record = path(QStringLiteral("write.record"));
    QStringList arguments{"--sim-record", record, "write", file};
    if (changedOnly)
        arguments << QStringLiteral("--changed-only");
    const Run run = runCli(arguments);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(described(run)));
    QCOMPARE(sets(record), sent);
}

// "-" names standard input; the file's bytes come through runCli's input, and only PHNR2 differs
// from the device's sample values, so it alone is sent.
void TestCli::writeTakesStandardInput() {
    const QString record = path(QStringLiteral("input.record"));
    const Run run = runCli({"--sim-record", record, "write", "-", "--changed-only"}, {},
                           settingsFileWith({{"PHNR2", "+31611113333"}}));
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(described(run)));
    QCOMPARE(sets(record), QStringList{"PHNR2=+31611113333"});
}

void TestCli::logIn_data() {
    // An empty device password means the simulator is started without --sim-password, so the
    // device asks for none.
    QTest::addColumn<QString>("devicePassword"); // empty: none
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QByteArray>("passwordFile"); // its contents; empty: no --password-file
    QTest::addColumn<int>("exitCode");
    // Refused: how often the device's password was read. As before every entry, it is read
    // again after a wrong one, before the command gives up.
    QTest::addColumn<int>("passwordReads");

    // passwordReads counts "get PW": a wrong four-digit entry gives 2, one before the entry and
    // one after it, while an entry judged wrong without trying, or no entry at all, leaves only
    // the first.
    const Environment none;
    const Environment right{{"TALVORA_PASSWORD", "1234"}};
    const Environment wrong{{"TALVORA_PASSWORD", "4321"}};
    QTest::newRow("no password on the device asks for none")
        << "" << none << QByteArray() << 0 << 0;
    QTest::newRow("right password from the environment")
        << "1234" << right << QByteArray() << 0 << 0;
    QTest::newRow("right password from a file") << "1234" << none << QByteArray("1234\n") << 0 << 0;
    // The file's right password wins over a wrong variable, and the CRLF after it is not part of
    // the password.
    QTest::newRow("the file before the environment")
        << "1234" << wrong << QByteArray("1234\r\n") << 0 << 0;
    // Compared as text, not as a number: "0042" logs in where 42 would not.
    QTest::newRow("leading zeros")
        << "0042" << Environment{{"TALVORA_PASSWORD", "0042"}} << QByteArray() << 0 << 0;
    QTest::newRow("wrong password from the environment")
        << "1234" << wrong << QByteArray() << 3 << 2;
    QTest::newRow("wrong password from a file") << "1234" << right << QByteArray("4321") << 3 << 2;
    QTest::newRow("five digits are wrong")
        << "1234" << Environment{{"TALVORA_PASSWORD", "12340"}} << QByteArray() << 3 << 1;
    // The variable holds the password in the form the device stores it, as password_data's
    // requests show ("0042" sent as 10042), and that form is still refused.
    QTest::newRow("the stored value itself is wrong")
        << "1234" << Environment{{"TALVORA_PASSWORD", "11234"}} << QByteArray() << 3 << 1;
    // No terminal because start() calls setsid, so with neither source there is nothing to ask.
    QTest::newRow("no password, no terminal") << "1234" << none << QByteArray() << 3 << 1;
    QTest::newRow("an empty variable is none")
        << "1234" << Environment{{"TALVORA_PASSWORD", ""}} << QByteArray() << 3 << 1;
}

void TestCli::logIn() {
    QFETCH(QString, devicePassword);
    QFETCH(Environment, environment);
    QFETCH(QByteArray, passwordFile);
    QFETCH(int, exitCode);
    QFETCH(int, passwordReads);

    const QString file = path(QStringLiteral("one-changed.kt5"));
    // Only APN differs from the sample device, so on success --changed-only sends exactly that one
    // request.
    QVERIFY(writeAll(file, settingsFileWith({{"APN", "m2m.changed"}})));
    const QString record = path(QStringLiteral("login.record"));
    QStringList arguments{"--sim-record", record};
    if (!devicePassword.isEmpty())
        arguments << QStringLiteral("--sim-password") << devicePassword;
    arguments << QStringLiteral("write") << file << QStringLiteral("--changed-only");
    if (!passwordFile.isEmpty()) {
        const QString secret = path(QStringLiteral("password"));
        QVERIFY(writeAll(secret, passwordFile));
        arguments << QStringLiteral("--password-file") << secret;
    }
    const Run run = runCli(arguments, environment);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(sets(record), QStringList{"APN=m2m.changed"});
    } else {
        // Refused at the door: nothing asked beyond the password, nothing sent.
        QCOMPARE(recorded(record), QStringList(passwordReads, QStringLiteral("get PW")));
        QVERIFY2(run.err.contains(QLatin1String("password")), qPrintable(run.err));
    }
}

void TestCli::noCommunicator_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // A lower bound on the run's duration in milliseconds, proving the program waited: with --wait
    // 1 it must take at least 1000.
    QTest::addColumn<int>("shortestMs");

    QTest::newRow("status") << QStringList{"--sim-unplugged", "status", "--wait", "1"} << 2 << 1000;
    QTest::newRow("read") << QStringList{"--sim-unplugged", "read", "--wait", "1"} << 2 << 1000;
    QTest::newRow("write") << QStringList{"--sim-unplugged", "write", "FILE", "--wait", "1"} << 2
                           << 1000;
    QTest::newRow("password") << QStringList{"--sim-unplugged", "password", "--wait", "1"} << 2
                              << 1000;
    // Plugged in, with no wait at all, the device is still found.
    QTest::newRow("no wait still looks") << QStringList{"read", "--wait", "0"} << 0 << 0;
    QTest::newRow("plugged in within the wait")
        << QStringList{"--sim-unplugged", "--sim-plug-after-ms", "300", "read", "--wait", "10"} << 0
        << 300;
    QTest::newRow("unplugged while reading")
        << QStringList{"--sim-latency-ms", "20", "--sim-unplug-after-ms", "300", "read"} << 2
        << 300;
    QTest::newRow("unplugged while writing")
        << QStringList{"--sim-latency-ms", "20", "--sim-unplug-after-ms", "300", "write", "FILE"}
        << 2 << 300;
    // Not a wrong password: the device says nothing at all.
    QTest::newRow("read, the password request never answered")
        << QStringList{"--sim-ignore-key", "PW", "read"} << 2 << 1000;
    // The device never answers the password request, so the row expects exit 2 only after at least
    // a second without an answer.
    QTest::newRow("write, the password request never answered")
        << QStringList{"--sim-ignore-key", "PW", "write", "FILE"} << 2 << 1000;
    QTest::newRow("password, the password request never answered")
        << QStringList{"--sim-ignore-key", "PW", "password"} << 2 << 1000;
    // A password setting that is no number fails at once, so no time bound.
    QTest::newRow("read, a password setting that is no number")
        << QStringList{"--sim-value", "PW=none", "read"} << 2 << 0;
}

// Every row's program gets a new password, so the password rows fail for the missing or silent
// communicator and not for lacking a new password.
void TestCli::noCommunicator() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(int, shortestMs);

    const QString file = path(QStringLiteral("sample.kt5"));
    QVERIFY(writeAll(file, settingsFileWith({})));
    // replaceInStrings replaces the substring in every argument, so "FILE" becomes the sample
    // file's path.
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    QElapsedTimer timer;
    timer.start();
    const Run run = runCli(arguments, {{"TALVORA_NEW_PASSWORD", "1234"}});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(timer.elapsed() >= shortestMs);
    // status is left out because it prints the communicator's state on standard output even when
    // it fails, as severalCommunicators checks.
    if (exitCode == 2 && !arguments.contains(QLatin1String("status")))
        QVERIFY2(run.out.isEmpty() && !run.err.isEmpty(), qPrintable(described(run)));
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
    // The error must be exactly one line, ending with a pointer to the manual page, and the page
    // itself is checked for the section that pointer names.
    QFETCH(QStringList, arguments);
    const QString file = path(QStringLiteral("sample.kt5"));
    QVERIFY(writeAll(file, settingsFileWith({})));
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    const Run run = runCli(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    const QStringList lines = run.err.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("no access to the communicator at ") &&
                 lines.first().contains("udev rule"),
             qPrintable(described(run)));
    // The manual page it points at tells how to give the node to a group.
    QVERIFY2(lines.first().endsWith("(see ACCESS in man talvora-gprs-cli)"),
             qPrintable(lines.first()));
    // TALVORA_CLI_MANUAL is the manual page's source path; an unreadable page yields the marker
    // text, and the index check below then fails.
    const QString manual = QString::fromUtf8(readAll(QStringLiteral(TALVORA_CLI_MANUAL)));
    const qsizetype access = manual.indexOf(QLatin1String("\n.SH ACCESS\n"));
    QVERIFY(access >= 0);
    // The group setting only has to appear somewhere after the heading, so it passes in any later
    // part of the page too.
    QVERIFY(manual.indexOf(QLatin1String("GROUP=\"plugdev\""), access) > access);
}

void TestCli::deviceInUseByAnotherProgram_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("status") << QStringList{"status"};
    QTest::newRow("read") << QStringList{"read"};
    QTest::newRow("write") << QStringList{"write", "FILE"};
    QTest::newRow("password") << QStringList{"password"};
}

// Two programs on one device would take each other's answers: while one holds the device's node
// (here `watch`, which sends nothing), a second is refused, names the first, and sends nothing.
void TestCli::deviceInUseByAnotherProgram() {
    // Both processes use the same node folder through --sim-node-dir, which lets the second see
    // the node the first holds.
    QFETCH(QStringList, arguments);
    const QString nodes = path(QStringLiteral("dev"));
    QVERIFY(QDir().mkpath(nodes));
    const QString file = path(QStringLiteral("sample.kt5"));
    QVERIFY(writeAll(file, settingsFileWith({{"PORT1", "6001"}})));
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    QProcess first;
    start(first, {"--sim-node-dir", nodes, "watch"}, {});
    QVERIFY(first.waitForStarted(RunTimeoutMs));
    // Waits until `watch` says it is attached, so it holds the node before the second program
    // starts.
    QVERIFY(QTest::qWaitFor([&] { return first.readAllStandardOutput().contains("attached"); },
                            RunTimeoutMs));

    const qint64 holder = first.processId();
    const QString record = path(QStringLiteral("second.txt"));
    // Both passwords are given, so the second program would get past the log-in if it were not
    // refused first.
    const Run run = runCli(QStringList{"--sim-node-dir", nodes, "--sim-record", record} + arguments,
                           {{"TALVORA_PASSWORD", "1234"}, {"TALVORA_NEW_PASSWORD", "4321"}});
    ::kill(static_cast<pid_t>(holder), SIGINT);
    // The holder is stopped only after runCli returned; its exit shows Ctrl+C ends watch, and it
    // must do so before the test ends.
    QVERIFY(first.waitForFinished(RunTimeoutMs));
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(
        run.err.contains(QStringLiteral("is in use by another program (process %1)").arg(holder)),
        qPrintable(described(run)));
    // An existing but empty record: the second program asked nothing, not even the password.
    QCOMPARE(recorded(record), QStringList());
}

void TestCli::noAccessSaysWhyAsTheSystemHasIt_data() {
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("remedy");
    QTest::newRow("Linux: this user may not open the node")
        << int(AccessRefusal::NoPermission) << "no access to the communicator at /dev/hidraw3"
        << "install the package's udev rule";
    QTest::newRow("Windows: another program holds the device")
        << int(AccessRefusal::HeldByAnotherProgram)
        << "the communicator at /dev/hidraw3 cannot be opened: another program holds it"
        << "close that program and try again";
}

// The command's one line names the node; Windows' wording sends nobody to udev rules.
void TestCli::noAccessSaysWhyAsTheSystemHasIt() {
    // Calls noAccessMessage in the test process; the refusal travels through the table as an int
    // and is cast back.
    QFETCH(int, refusal);
    QFETCH(QString, why);
    QFETCH(QString, remedy);
    const QString message =
        noAccessMessage(QStringLiteral("/dev/hidraw3"), static_cast<AccessRefusal>(refusal));
    QVERIFY2(message.startsWith(why), qPrintable(message));
    QVERIFY2(message.contains(remedy), qPrintable(message));
    // "udev" must appear exactly when the refusal is NoPermission, never in the wording for a
    // program that holds the device.
    QCOMPARE(message.contains(QLatin1String("udev")),
             static_cast<AccessRefusal>(refusal) == AccessRefusal::NoPermission);
    QVERIFY(!message.contains(u'\n'));
}

void TestCli::messagesNameTheProgramWithoutExe_data() {
    QTest::addColumn<QString>("fileName");
    QTest::newRow("as built") << "talvora-gprs-cli-demo";
    QTest::newRow("as Windows names it") << "talvora-gprs-cli-demo.exe";
    QTest::newRow("upper-case suffix") << "talvora-gprs-cli-demo.EXE";
}

// Messages and the help name the command as it is typed, also where the file is NAME.exe.
void TestCli::messagesNameTheProgramWithoutExe() {
    // The program is copied under each name and started directly; neither run reaches a prompt, so
    // start() is not needed.
    QFETCH(QString, fileName);
    const QString program = path(fileName);
    QFile::remove(program);
    QVERIFY(QFile::copy(QStringLiteral(TALVORA_CLI_DEMO), program));
    QProcess refused;
    refused.setProcessEnvironment(environmentWith({}));
    refused.start(program, {"backup"});
    QVERIFY(refused.waitForFinished(RunTimeoutMs));
    const QString err = QString::fromLocal8Bit(refused.readAllStandardError());
    // "backup" is no command, so exit 1, with the usage error naming the program without its
    // suffix.
    QCOMPARE(refused.exitCode(), 1);
    QVERIFY2(err.startsWith(QLatin1String("talvora-gprs-cli-demo: ")), qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("Try 'talvora-gprs-cli-demo --help'")), qPrintable(err));

    QProcess help;
    help.setProcessEnvironment(environmentWith({}));
    help.start(program, {"--help"});
    QVERIFY(help.waitForFinished(RunTimeoutMs));
    const QString out = QString::fromLocal8Bit(help.readAllStandardOutput());
    QVERIFY2(out.startsWith(QLatin1String("Usage: talvora-gprs-cli-demo COMMAND")),
             qPrintable(out));
    // Case-insensitive, so the upper-case row is covered as well.
    QVERIFY2(!out.contains(QLatin1String(".exe"), Qt::CaseInsensitive), qPrintable(out));
}

void TestCli::severalCommunicators_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("status") << QStringList{"status"};
    QTest::newRow("read") << QStringList{"read"};
    QTest::newRow("write") << QStringList{"write", "FILE"};
    QTest::newRow("password") << QStringList{"password"};
}

// The tool never picks one of two silently: it lists both, and asks neither anything, not even
// its password.
void TestCli::severalCommunicators() {
    // With a second simulated communicator, every command exits 2, prints the header and one line
    // per communicator, and leaves the record empty.
    QFETCH(QStringList, arguments);
    const QString file = path(QStringLiteral("sample.kt5"));
    QVERIFY(writeAll(file, settingsFileWith({})));
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    const QString record = path(QStringLiteral("several.record"));
    const Run run =
        runCli(QStringList{"--sim-record", record, "--sim-second-communicator"} + arguments,
               {{"TALVORA_NEW_PASSWORD", "1234"}});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    // status tells it as the communicator's state too; the others print no data.
    QCOMPARE(run.out, arguments.first() == QLatin1String("status")
                          ? QByteArray("Communicator:         2 attached\n")
                          : QByteArray());
    const QStringList lines = run.err.trimmed().split(u'\n');
    // Three lines: the header and one line per communicator. The last one ends with the second
    // communicator's product and "-" for its empty serial.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].endsWith("2 communicators are attached, and this tool does not choose "
                               "between them; unplug all but one:"),
             qPrintable(run.err));
    QVERIFY2(lines[2].endsWith("(product 0061, serial -)"), qPrintable(run.err));
    QCOMPARE(recorded(record), QStringList());
}

void TestCli::refusedFiles_data() {
    QTest::addColumn<QByteArray>("contents"); // written to the file named in arguments
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("named"); // in the message
    QTest::addColumn<QStringList>("sent");

    // 70000 is beyond the largest port number, 65535, so the check fails on PORT1.
    const QByteArray port = settingsFileWith({{"PORT1", "70000"}});
    QTest::newRow("a port of 70000")
        << port << QStringList{"write", "FILE"} << 5 << QStringList{"PORT1"} << QStringList();
    // --force sends despite the failed check; with --changed-only only PORT1 differs from the
    // device, so it alone is sent.
    QTest::newRow("a port of 70000, forced")
        << port << QStringList{"write", "FILE", "--force", "--changed-only"} << 0
        << QStringList{"PORT1"} << QStringList{"PORT1=70000"};
    QTest::newRow("each failing value named")
        << settingsFileWith({{"PORT1", "70000"}, {"IP2", "300.1.1.1"}, {"PROTO1", "tcp"}})
        << QStringList{"write", "FILE"} << 5 << QStringList{"PORT1", "IP2", "PROTO1"}
        << QStringList();
    // The file holds only APN; --empty-missing would send the other 27 empty, and each one whose
    // check cannot take an empty value is named, for example PROTO1, which expects TCP or UDP.
    QTest::newRow("missing entries emptied on request fail their checks as missing")
        << QByteArray("[KT5]\r\nAPN=x\r\n") << QStringList{"write", "FILE", "--empty-missing"} << 5
        << QStringList{"Monitoring station 1: Protocol (PROTO1): not in the file, so it would be "
                       "sent empty: expected TCP or UDP",
                       "Z2: Sensitivity (IN2S): not in the file"}
        << QStringList();
    QTest::newRow("a file with none of the settings")
        << QByteArray("[KT5]\r\nOwner=site 12\r\n") << QStringList{"write", "FILE"} << 5
        << QStringList{"holds none of the 28 settings"} << QStringList();
    QTest::newRow("no [KT5] section")
        << QByteArray("[Other]\r\nAPN=x\r\n") << QStringList{"write", "FILE"} << 5
        << QStringList{"[KT5]"} << QStringList();
    // replaceInStrings replaces only the "FILE" part, so the name becomes the written file's path
    // plus ".missing", which does not exist.
    QTest::newRow("no such file") << QByteArray() << QStringList{"write", "FILE.missing"} << 5
                                  << QStringList{"no such file"} << QStringList();
    QTest::newRow("a folder") << QByteArray() << QStringList{"write", "DIR"} << 5
                              << QStringList{"folder"} << QStringList();
    QTest::newRow("read into a folder") << QByteArray() << QStringList{"read", "-o", "DIR"} << 5
                                        << QStringList{"unable to write"} << QStringList();
    // Refused before it is opened: a FIFO would wait for a writer, a device such as /dev/zero
    // would be read until the memory ran out.
    QTest::newRow("a FIFO")
        << QByteArray() << QStringList{"write", "FIFO"} << 5
        << QStringList{"FIFO: it is a pipe (FIFO), not a file; nothing was sent"} << QStringList();
    // Refused by what the name is, before anything is read from it.
    QTest::newRow("a device without end")
        << QByteArray() << QStringList{"write", "/dev/zero"} << 5
        << QStringList{"cannot read /dev/zero: it is a device, not a file"} << QStringList();
    // The file is built in refusedFiles from "BIG", padded past IniFile::LargestFile.
    QTest::newRow("a file larger than any settings file")
        << QByteArray() << QStringList{"write", "BIG"} << 5
        << QStringList{": it is larger than 1 MiB, which no settings file is"} << QStringList();
    // Named, but not a character of it told.
    QTest::newRow("an APN password that cannot be sent")
        << QByteArray("[KT5]\r\nAPNPW=pass\xC5\x81\r\nPORT1=6000\r\n")
        << QStringList{"write", "FILE"} << 5
        << QStringList{"Modem and GPRS: Password (APNPW): a character cannot be sent to the device"}
        << QStringList();
    // "FILE" becomes a regular file's path, so "site.kt5" is looked up inside a file; the message
    // ends with the file's own name, "refused.kt5", followed by "is not a folder".
    QTest::newRow("a path through a file")
        << QByteArray("[KT5]\r\n") << QStringList{"write", "FILE/site.kt5"} << 5
        << QStringList{"kt5 is not a folder"} << QStringList();
}

// Every row writes `contents`, even when its arguments do not name that file, so each row starts
// from a fresh file.
void TestCli::refusedFiles() {
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, named);
    QFETCH(QStringList, sent);

    const QString file = path(QStringLiteral("refused.kt5"));
    QVERIFY(writeAll(file, contents));
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    arguments.replaceInStrings(QStringLiteral("DIR"), dir.path());
    // The argument "FIFO" becomes a path ending in "refused.FIFO", so the expected message "FIFO:
    // it is a pipe" matches the end of the path followed by the refusal.
    if (arguments.contains(QLatin1String("FIFO"))) {
        const QString fifo = path(QStringLiteral("refused.FIFO"));
        QFile::remove(fifo);
        QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
        arguments.replaceInStrings(QStringLiteral("FIFO"), fifo);
    }
    if (arguments.contains(QLatin1String("BIG"))) {
        // The sample file, padded with comments to a byte over the cap.
        QByteArray big = settingsFileWith({});
        // Adds 80-byte comment lines, two marker characters, 76 x's and CRLF, until the size first
        // exceeds the cap, so the file is between one and 80 bytes over it.
        while (big.size() <= IniFile::LargestFile)
            big += "; " + QByteArray(76, 'x') + "\r\n";
        const QString name = path(QStringLiteral("big.kt5"));
        QVERIFY(writeAll(name, big));
        arguments.replaceInStrings(QStringLiteral("BIG"), name);
    }
    const QString record = path(QStringLiteral("refused.record"));
    const Run run = runCli(QStringList{"--sim-record", record} + arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    for (const QString& name : named)
        QVERIFY2(run.err.contains(name), qPrintable(run.err));
    // No row's message may contain U+0141; the APN password row holds exactly that character's
    // UTF-8 bytes and expects the setting named without the character itself.
    QVERIFY2(!run.err.contains(u'\u0141'), qPrintable(run.err));
    QCOMPARE(sets(record), sent);
    // Exit 5 means refused before the device was asked, so the record must be empty, without even
    // a password read.
    if (exitCode == 5)
        QCOMPARE(recorded(record), QStringList()); // refused before the device was asked
}

void TestCli::writeReadsStandardInputUpTo1MiB_data() {
    // The command is run by bash -c with the program as $0, so `"$0"` in the command starts it;
    // the exit status of a pipeline is that of its last command, the program.
    QTest::addColumn<QString>("command"); // for bash, the program as "$0"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    QTest::newRow("a settings file")
        << "\"$0\" write - < SAMPLE" << 0 << "28 settings sent and acknowledged";
    // Before the cap each of these grew by some hundred MB a second until it ran out of memory.
    QTest::newRow("yes | write -") << "yes | \"$0\" write -" << 5
                                   << "cannot read standard input: it is larger than 1 MiB, "
                                      "which no settings file is; nothing was sent";
    QTest::newRow("write - < /dev/urandom")
        << "\"$0\" write - < /dev/urandom" << 5
        << "cannot read standard input: it is larger than 1 MiB";
}

void TestCli::writeReadsStandardInputUpTo1MiB() {
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const QString sample = path(QStringLiteral("sample.kt5"));
    QVERIFY(writeAll(sample, settingsFileWith({})));
    // "SAMPLE" becomes the path of a file of the sample settings, for the row expected to succeed.
    command.replace(QStringLiteral("SAMPLE"), sample);
    QProcess shell;
    shell.setProcessEnvironment(environmentWith({}));
    shell.start(QStringLiteral("bash"), {"-c", command, QStringLiteral(TALVORA_CLI_DEMO)});
    QVERIFY(shell.waitForFinished(RunTimeoutMs));
    const QString err = QString::fromLocal8Bit(shell.readAllStandardError());
    // Standard error was decoded for the comparison, so it is encoded again for the sanitizer
    // check.
    keepSanitizerReport(err.toLocal8Bit());
    QCOMPARE(shell.exitCode(), exitCode);
    QVERIFY2(err.contains(said), qPrintable(err));
}

// A name whose bytes are no UTF-8 names that very file, and is said as it was given: two
// backups that differ in one such byte are two files.
void TestCli::fileNamesKeepTheirBytes() {
    // bash's $'\xe9' quoting gives a raw byte that is not valid UTF-8. The two reads must create
    // two distinct files whose names differ only in that byte. The final write names a missing
    // file, so the script's exit code is that write's, 5. Exit codes 9 to 11 show which earlier
    // step failed.
    const QString script =
        QStringLiteral("cd \"$1\" || exit 9\n"
                       "\"$0\" read -o $'site\\xe9.kt5' || exit 10\n"
                       "\"$0\" --sim-value APN=other read -o $'site\\xe8.kt5' || exit 11\n"
                       "\"$0\" write $'none\\xe9.kt5'\n"
                       "exit $?\n");
    QTemporaryDir here;
    QProcess shell;
    shell.setProcessEnvironment(environmentWith({}));
    shell.start(QStringLiteral("bash"),
                {"-c", script, QStringLiteral(TALVORA_CLI_DEMO), here.path()});
    QVERIFY(shell.waitForFinished(RunTimeoutMs));
    const QByteArray err = shell.readAllStandardError();
    keepSanitizerReport(err);
    QCOMPARE(shell.exitCode(), 5);
    const QByteArray folder = QFile::encodeName(here.path());
    // Opens through POSIX open with the raw bytes, so the name is not re-encoded through QString;
    // AutoCloseHandle makes QFile close the descriptor.
    const auto contents = [&folder](const char* name) {
        QFile file;
        const int descriptor = open((folder + '/' + name).constData(), O_RDONLY);
        if (descriptor < 0 || !file.open(descriptor, QIODevice::ReadOnly, QFile::AutoCloseHandle))
            return QByteArray("<none>");
        return file.readAll();
    };
    // The first file holds the sample APN, the second the one given by --sim-value, which shows
    // the names did not collapse into one file.
    QVERIFY(contents("site\xe9.kt5").contains("\r\nAPN=m2m.alarm\r\n"));
    QVERIFY(contents("site\xe8.kt5").contains("\r\nAPN=other\r\n"));
    // The name in the message carries the same raw byte as given.
    QVERIFY2(err.contains(": cannot read none\xe9.kt5: no such file; nothing was sent"),
             err.constData());
}

void TestCli::readWritesOnlyARegularFile_data() {
    QTest::addColumn<QString>("target"); // what the name given to -o stands for
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("refusal"); // in the message
    QTest::addColumn<int>("mode");        // of the file written

    // mode is the permission bits expected on the result: 0600 for a new file, 0640 kept from the
    // file replaced; 0 where nothing is written.
    QTest::newRow("a new file holds the PIN: its owner's alone") << "none" << 0 << "" << 0600;
    QTest::newRow("a replaced file keeps its mode and owner") << "file" << 0 << "" << 0640;
    QTest::newRow("a symbolic link: the file it points at") << "link" << 0 << "" << 0640;
    QTest::newRow("a FIFO, which would hang the reading")
        << "fifo" << 5 << "it is a pipe (FIFO), not a file" << 0;
    // Only made where the run may create device nodes; the test skips otherwise.
    QTest::newRow("a device node, as /dev/null")
        << "device" << 5 << "it is a device, not a file" << 0;
    // Before, the password was asked and every setting read, and then nothing could be written.
    QTest::newRow("a folder that does not exist") << "no folder" << 5 << "the folder " << 0;
}

// Prepares `name` as the row's kind of target, runs read -o into it, and either checks the refusal
// left it untouched or checks what was written and its mode and owner.
void TestCli::readWritesOnlyARegularFile() {
    QFETCH(QString, target);
    QFETCH(int, exitCode);
    QFETCH(QString, refusal);
    QFETCH(int, mode);
    QTemporaryDir here;
    const QString name =
        here.filePath(target == QLatin1String("no folder") ? QStringLiteral("none/site.kt5")
                                                           : QStringLiteral("site.kt5"));
    const QString real = here.filePath(QStringLiteral("real.kt5"));
    const QByteArray realPath = QFile::encodeName(real);
    // chown to other ids succeeds only with privileges; `owned` records whether it did, and the
    // owner is checked only then.
    bool owned = false; // given to another user first
    if (target == "file" || target == "link") {
        QVERIFY(writeAll(real, "[KT5]\r\n") && chmod(realPath.constData(), 0640) == 0);
        owned = chown(realPath.constData(), 4321, 8765) == 0;
        // For "link", name becomes a symbolic link to real.kt5; for "file", real.kt5 is renamed to
        // name, so name is a regular file with mode 0640.
        QVERIFY(target == "link" ? QFile::link(real, name) : QFile::rename(real, name));
    } else if (target == "fifo") {
        QVERIFY(mkfifo(QFile::encodeName(name).constData(), 0644) == 0);
    } else if (target == "device" &&
               mknod(QFile::encodeName(name).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        // The device node is made in the condition above only for the "device" row; if mknod fails
        // there, the row is skipped.
        QSKIP("making a device node needs privileges this run lacks");
    }
    // lstat describes the name itself, not what a link points at. For the missing folder it fails
    // and leaves the struct zeroed, and the same happens after the run, so the two still compare
    // equal.
    struct stat before {};
    lstat(QFile::encodeName(name).constData(), &before);
    const QString record = path(QStringLiteral("regular.record"));
    const Run run = runCli({"--sim-record", record, "read", "-o", name});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode != 0) {
        // The refusal must follow the name and ": ", for example "…/site.kt5: it is a pipe (FIFO),
        // not a file".
        QVERIFY2(run.err.contains(name + ": " + refusal), qPrintable(run.err));
        QCOMPARE(recorded(record), QStringList()); // the device was not asked
        struct stat after {};
        lstat(QFile::encodeName(name).constData(), &after);
        // Same mode and inode: the refused name was neither replaced nor changed.
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        return;
    }
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QVERIFY(readAll(name).startsWith("[KT5]\r\nAPN="));
    // Still a link after the run: the file was written through the link, not replaced by a new
    // file.
    QCOMPARE(QFileInfo(name).isSymLink(), target == "link");
    struct stat written {};
    // stat follows the link, so the mode and owner checked are the target's.
    QCOMPARE(stat(QFile::encodeName(name).constData(), &written), 0);
    // Masked to the permission, setuid, setgid and sticky bits, dropping the file-type bits.
    QCOMPARE(static_cast<int>(written.st_mode & 07777), mode);
    if (owned) {
        QCOMPARE(written.st_uid, uid_t(4321));
        QCOMPARE(written.st_gid, gid_t(8765));
    }
}

void TestCli::standardOutputThatFails_data() {
    QTest::addColumn<QStringList>("arguments");
    // The Output enum travels through the table as an int and is cast back in the test.
    QTest::addColumn<int>("output"); // Output
    QTest::addColumn<QString>("message");

    const QString full = "cannot write to standard output: No space left on device";
    const QString closed = "standard output is closed; nothing was done";
    QTest::newRow("read to a full disk") << QStringList{"read"} << int(Output::FullDisk) << full;
    QTest::newRow("read with standard output closed")
        << QStringList{"read"} << int(Output::Closed) << closed;
    QTest::newRow("status to a full disk")
        << QStringList{"status"} << int(Output::FullDisk) << full;
    QTest::newRow("status as JSON to a full disk")
        << QStringList{"status", "--json"} << int(Output::FullDisk) << full;
    QTest::newRow("watch to a full disk") << QStringList{"watch"} << int(Output::FullDisk) << full;
    QTest::newRow("watch with standard output closed")
        << QStringList{"watch"} << int(Output::Closed) << closed;
    QTest::newRow("password with standard output closed")
        << QStringList{"password"} << int(Output::Closed) << closed;
    QTest::newRow("help to a full disk") << QStringList{"--help"} << int(Output::FullDisk) << full;
    QTest::newRow("version to a full disk")
        << QStringList{"--version"} << int(Output::FullDisk) << full;
}

// Every row exits 5 with the row's message, whether standard output is a full disk or closed from
// the start.
void TestCli::standardOutputThatFails() {
    QFETCH(QStringList, arguments);
    QFETCH(int, output);
    QFETCH(QString, message);
    const QString record = path(QStringLiteral("output.record"));
    // Removed first so its absence afterwards shows the program opened nothing. With descriptor 1
    // closed, the next file opened would get descriptor 1, which is the lowest free one, and
    // writes meant for standard output would land in the record.
    QFile::remove(record);
    const Run run = runCli(QStringList{"--sim-record", record} + arguments, {}, {}, Output(output));
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 5);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // A closed output is found before anything is asked, and before a record could take its
    // place.
    if (Output(output) == Output::Closed)
        QVERIFY(!QFile::exists(record));
}

void TestCli::writeLeavesWhatTheFileLacks_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    // The number of set requests in the record, checked against the sets actually sent.
    QTest::addColumn<int>("setCount");     // set requests received
    QTest::addColumn<QStringList>("said"); // in the messages
    QTest::addColumn<QString>("notSaid");

    const QByteArray port("[KT5]\r\nPORT1=6000\r\n");
    // 27 because the file holds PORT1 alone of the 28 settings.
    const QString left = "lacks 27 of the 28 settings; they are left as they are on the "
                         "communicator (--empty-missing sends them empty):";
    // With nothing emptied, no check fails, so no message says "expected"; the missing settings
    // are listed one per line under their tables.
    QTest::newRow("PORT1 only: the rest left alone, and named")
        << port << QStringList() << 0 << 1
        << QStringList{left, "\n  Modem and GPRS: GPRS APN (APN)\n",
                       "\n  Monitoring station 1: Protocol (PROTO1)\n",
                       "\n  Z2: Sensitivity (IN2S)"}
        << "expected";
    QTest::newRow("PORT1 only, changed only")
        << port << QStringList{"--changed-only"} << 0 << 1 << QStringList{left} << "expected";
    // --force is needed because the emptied settings fail their checks, as the refused-files row
    // with --empty-missing shows; then all 28 are sent, 27 of them empty.
    QTest::newRow("PORT1 only, emptied on request and forced")
        << port << QStringList{"--empty-missing", "--force"} << 0 << 28
        << QStringList{"lacks 27 of the 28 settings; they are sent empty (--empty-missing):"}
        << "left as they are";
    // A station's address left on the device is not reported as missing, so the message has no "no
    // IP address" even though the inputs report to a station whose address the file lacks.
    QTest::newRow("an input reporting to a station whose address the file lacks")
        << QByteArray("[KT5]\r\nIN1REP=MS1\r\nIN2REP=MS1 and MS2\r\n") << QStringList() << 0 << 2
        << QStringList{"lacks 26 of the 28 settings"} << "no IP address";
}

void TestCli::writeLeavesWhatTheFileLacks() {
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(int, setCount);
    QFETCH(QStringList, said);
    QFETCH(QString, notSaid);
    const QString file = path(QStringLiteral("lacking.kt5"));
    QVERIFY(writeAll(file, contents));
    const QString record = path(QStringLiteral("lacking.record"));
    const Run run = runCli(QStringList{"--sim-record", record, "write", file} + options);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    for (const QString& text : said)
        QVERIFY2(run.err.contains(text), qPrintable(text + " not in: " + run.err));
    QVERIFY2(!run.err.contains(notSaid), qPrintable(run.err));
    const QStringList sent = sets(record);
    QCOMPARE(sent.size(), setCount);
    if (setCount == 1)
        QCOMPARE(sent, QStringList{"PORT1=6000"});
    // The pattern "=$" matches a request whose value is empty, so exactly 27 must end with '='.
    if (setCount == 28)
        QCOMPARE(sent.filter(QRegularExpression("=$")).size(), 27);
}

void TestCli::writeReadsTheFileAsItWasSaved_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("said");

    const QByteArray rest("PORT1=6000\r\nIN2S=10 min\r\n");
    // The same ó, as two UTF-8 bytes or as one Latin-1 byte, must be sent as U+00F3 either way.
    QTest::newRow("UTF-8 without a mark, as editors on Linux save it")
        << "[KT5]\r\nAPN=Krak\xC3\xB3w\r\n" + rest << 0
        << QStringList{"APN=Krak\u00F3w", "PORT1=6000", "IN2S=10 min"} << QStringList();
    QTest::newRow("8-bit, as Windows saves it")
        << "[KT5]\r\nAPN=Krak\xF3w\r\n" + rest << 0
        << QStringList{"APN=Krak\u00F3w", "PORT1=6000", "IN2S=10 min"} << QStringList();
    // The characters the device cannot take are named once each, in typographic quotes, and the
    // file is refused with exit 5.
    QTest::newRow("UTF-8 beyond what the device takes: the letters typed are named")
        << "[KT5]\r\nAPN=\xC5\x81\xC3\xB3"
           "d\xC5\xBA\r\n" +
               rest
        << 5 << QStringList()
        << QStringList{"Modem and GPRS: GPRS APN (APN): \u201C\u0141\u201D and \u201C\u017A\u201D "
                       "cannot be sent"};
    // PORT1 and Port1 are taken as the same key, and the first one's 6000 is sent. The entry after
    // the second section header is not sent. The sets come in KeyOrder, APN before PORT1.
    QTest::newRow("entries passed over are named; the first of two counts")
        << QByteArray("[KT5]\r\nPORT1=6000\r\nPort1=7000\r\nAPN=x\r\nNote=site 12\r\n[KT5]\r\n"
                      "IN2S=10 min\r\n")
        << 0 << QStringList{"APN=x", "PORT1=6000"}
        << QStringList{"warning: FILE: PORT1 is given 2 times (lines 2 and 3); the first counts",
                       "warning: FILE: Note (line 5) is none of the communicator's settings; it is "
                       "not read",
                       "warning: FILE: a further [KT5] section (line 6) is not read"};
    // Before, the escape sequence reached the terminal, and the NUL cut the message short.
    QTest::newRow("a name with control characters is shown, not obeyed")
        << QByteArray("[KT5]\r\nN\x1b[2J") + '\0' + QByteArray("te=x\r\nPORT1=6000\r\n") << 0
        << QStringList{"PORT1=6000"}
        << QStringList{"warning: FILE: N\\x1b[2J\\x00te (line 2) is none of the communicator's "
                       "settings; it is not read\n"};
}

void TestCli::writeReadsTheFileAsItWasSaved() {
    QFETCH(QByteArray, contents);
    QFETCH(int, exitCode);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, said);
    // contents is a QByteArray with its own size, so the NUL in the control-character row is
    // written along with the rest.
    const QString file = path(QStringLiteral("saved.kt5"));
    QVERIFY(writeAll(file, contents));
    const QString record = path(QStringLiteral("saved.record"));
    const Run run = runCli({"--sim-record", record, "write", file});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(sets(record), sent);
    for (QString text : said) {
        // "FILE" in each expected warning stands for the file's path in the real message.
        text.replace(QStringLiteral("FILE"), file);
        QVERIFY2(run.err.contains(text), qPrintable(text + " not in: " + run.err));
    }
    // Holds for every row: no raw escape character in the messages.
    QVERIFY2(!run.err.contains("U+0081") && !run.err.contains(u'\x1b'), qPrintable(run.err));
}

void TestCli::writeStopsAfterTheRequestUnderWay_data() {
    QTest::addColumn<int>("signal");
    // With --changed-only the program reads the device's values before sending, so the signal
    // arrives during that reading.
    QTest::addColumn<bool>("changedOnly"); // stopped while reading the device's values
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    // The exit codes are 128 plus the signal number, as a shell reports a signal; the process
    // itself exits normally.
    QTest::newRow("Ctrl+C while sending") << int(SIGINT) << false << 130 << "interrupted (Ctrl+C)";
    QTest::newRow("SIGTERM while sending")
        << int(SIGTERM) << false << 143 << "terminated (SIGTERM)";
    // An SSH connection dropped: before, the device was left half-written with no list.
    QTest::newRow("a hang-up while sending") << int(SIGHUP) << false << 129 << "hung up (SIGHUP)";
    QTest::newRow("Ctrl+C while reading the device's values first")
        << int(SIGINT) << true << 130 << "interrupted (Ctrl+C)";
}

// Starts a slow write, waits until a warning shows the file was read, lets a few 100 ms requests
// go by, then signals it and checks that it stopped after a whole request and listed both what was
// sent and what was not.
void TestCli::writeStopsAfterTheRequestUnderWay() {
    QFETCH(int, signal);
    QFETCH(bool, changedOnly);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    // An unknown entry, so that a warning says when the file has been read.
    const QString file = path(QStringLiteral("slow.kt5"));
    // The appended "Note=x" is not a setting, so the program warns about it on standard error once
    // it has read the file.
    QVERIFY(writeAll(file, settingsFileWith({{"APN", "m2m.other"}}) + "Note=x\r\n"));
    const QString record = path(QStringLiteral("slow.record"));
    QStringList arguments{"--sim-latency-ms", "100", "--sim-record", record, "write", file};
    if (changedOnly)
        arguments << QStringLiteral("--changed-only");
    QProcess write;
    start(write, arguments, {});
    QVERIFY(write.waitForStarted(RunTimeoutMs));
    // canReadLine then looks at standard error, where the warning comes.
    write.setReadChannel(QProcess::StandardError);
    QVERIFY(QTest::qWaitFor([&] { return write.canReadLine(); }, RunTimeoutMs));
    // The log-in and a few of the 28 requests of 100 ms each.
    QTest::qWait(650);
    ::kill(static_cast<pid_t>(write.processId()), signal);
    // The program must exit by itself with the row's code, not be killed by the signal.
    QVERIFY(write.waitForFinished(RunTimeoutMs));
    QCOMPARE(write.exitStatus(), QProcess::NormalExit);
    QCOMPARE(write.exitCode(), exitCode);
    const QString err = QString::fromLocal8Bit(write.readAllStandardError());
    keepSanitizerReport(err.toLocal8Bit());

    const QStringList sent = sets(record);
    if (changedOnly) {
        // Stopped while the device's values were read, before anything was sent.
        QVERIFY2(err.endsWith(said + "; nothing was sent\n"), qPrintable(err));
        // Exactly the row's said text plus "; nothing was sent" ends standard error.
        QCOMPARE(sent, QStringList());
        const qsizetype gets = recorded(record).size();
        // More than one request means it got past the log-in into the reading, and fewer than 29
        // means the reading of the 28 values was not finished.
        QVERIFY2(gets > 1 && gets < 1 + 28, qPrintable(recorded(record).join(u' ')));
        return;
    }
    QVERIFY2(!sent.isEmpty() && sent.size() < 28, qPrintable(err));
    // The count in the message is the number of sets in the record; for example "interrupted
    // (Ctrl+C) after 3 of 28 settings".
    QVERIFY2(err.contains(QStringLiteral("%1 after %2 of 28 settings").arg(said).arg(sent.size())),
             qPrintable(err));
    // The request on the wire ended with its answer: every one sent was acknowledged, and the
    // rest are named as not sent.
    const qsizetype acknowledged = err.indexOf("  sent and acknowledged:\n");
    // The "not sent" list follows the acknowledged list, and no "not acknowledged" part may
    // appear.
    const qsizetype notSent = err.indexOf("  not sent:\n");
    QVERIFY2(acknowledged > 0 && notSent > acknowledged, qPrintable(err));
    QVERIFY(!err.contains("not acknowledged:"));
    // Each setting is one line indented by four spaces, so the counts split the 28 between the two
    // lists exactly as the record shows.
    QCOMPARE(err.mid(acknowledged, notSent - acknowledged).count("\n    "), sent.size());
    QCOMPARE(err.mid(notSent).count("\n    "), 28 - sent.size());
    // Settings go in KeyOrder, so the first one not sent is KeyOrder[sent.size()]: with 3 sent,
    // that is APNUN, named by its display name.
    QVERIFY2(err.contains("\n    " + settingName(KeyOrder.at(sent.size())) + "\n"),
             qPrintable(err));
}

void TestCli::anInterruptedPromptGivesTheEchoBack_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("typed"); // the key that sends it; empty: sent by kill
    // "\x03" and "\x1c" are the terminal's default interrupt and quit characters; the other two
    // rows send their signal with kill.
    QTest::newRow("Ctrl+C") << int(SIGINT) << QByteArray("\x03");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray();
    // Before, these two left the terminal without echo.
    QTest::newRow("Ctrl+\\") << int(SIGQUIT) << QByteArray("\x1c");
    QTest::newRow("a hang-up") << int(SIGHUP) << QByteArray();
}

// Waits until the prompt has turned echo off, sends the signal, and requires the program to die by
// that signal with echo turned on again.
void TestCli::anInterruptedPromptGivesTheEchoBack() {
    QFETCH(int, signal);
    QFETCH(QByteArray, typed);
    PseudoTerminal terminal;
    // Echo must be on at the start, so the final check proves it was restored, not that it was
    // never off.
    QVERIFY(terminal.isOpen() && terminal.echoes());
    const QString file = path(QStringLiteral("prompt.kt5"));
    QVERIFY(writeAll(file, settingsFileWith({})));
    QProcess write;
    terminal.start(write, {"--sim-password", "1234", "write", file});
    QVERIFY(write.waitForStarted(RunTimeoutMs));
    QVERIFY(terminal.waitFor("Password of the communicator: "));
    QVERIFY(QTest::qWaitFor([&terminal] { return !terminal.echoes(); }, RunTimeoutMs));

    // The kill rows signal the process directly; the typed rows go through the terminal, which
    // signals the foreground job.
    if (typed.isEmpty())
        ::kill(static_cast<pid_t>(write.processId()), signal);
    else
        terminal.type(typed);
    QVERIFY(write.waitForFinished(RunTimeoutMs));
    // Ended by the signal, as a shell expects, with the echo given back.
    QCOMPARE(write.exitStatus(), QProcess::CrashExit);
    // On a death by signal, the test reads the signal number from exitCode.
    QCOMPARE(write.exitCode(), signal);
    QVERIFY(terminal.echoes());
}

// Ctrl+Z at the prompt, in a shell with job control, then fg: the shell gets its terminal back
// with the echo on, and the prompt hides it again when it goes on. Before, the password typed
// after fg showed in clear.
void TestCli::aStoppedPromptHidesTheEchoAgain() {
    // Runs an interactive bash on the terminal, starts a read at its prompt, stops it with Ctrl+Z,
    // resumes it with fg, types the password, and checks it was not echoed and that the read
    // succeeded.
    PseudoTerminal terminal;
    QVERIFY(terminal.isOpen());
    const QString file = path(QStringLiteral("stopped.kt5"));
    QFile::remove(file);
    QProcess shell;
    // No startup files and no line editing, so the shell's prompt and echo are only what the test
    // sets.
    terminal.start(shell, {"--norc", "--noprofile", "--noediting", "-i"}, QStringLiteral("bash"),
                   true);
    QVERIFY(shell.waitForStarted(RunTimeoutMs));
    // Split in the line typed, so that its echo is not taken for the prompt.
    terminal.type("PS1='sh''ell> '\n");
    // The typed line echoes as sh''ell, which does not match; only the shell's printed prompt
    // "shell> " does, once.
    QVERIFY(terminal.waitFor("shell> "));
    // The program path and the file are single-quoted for the shell.
    terminal.type(QByteArray("'") + TALVORA_CLI_DEMO + "' --sim-password 1234 read -o '" +
                  QFile::encodeName(file) + "'\n");
    QVERIFY(terminal.waitFor("Password of the communicator: "));
    QVERIFY(QTest::qWaitFor([&terminal] { return !terminal.echoes(); }, RunTimeoutMs));

    terminal.type("\x1a"); // Ctrl+Z
    QVERIFY(terminal.waitFor("Stopped"));
    // The second "shell> " is the shell's prompt after the job stopped; echo must be on again for
    // it.
    QVERIFY(terminal.waitFor("shell> ", 2));
    QVERIFY(terminal.echoes());
    terminal.type("fg\n");
    // The second prompt in all, printed when the job goes on in the foreground.
    QVERIFY(terminal.waitFor("Password of the communicator: ", 2));
    QVERIFY(QTest::qWaitFor([&terminal] { return !terminal.echoes(); }, RunTimeoutMs));
    // Only output after this point is checked for the password; the command line typed earlier
    // contains "1234" too.
    const qsizetype typedAt = terminal.output().size();
    terminal.type("1234\n");
    // The third shell prompt comes once read has ended, and `$?` then gives its exit status.
    QVERIFY(terminal.waitFor("shell> ", 3));
    terminal.type("echo \"exit $?\"\n");
    QVERIFY(terminal.waitFor("exit 0"));
    QVERIFY2(!terminal.output().mid(typedAt).contains("1234"), terminal.output().constData());
    QVERIFY(readAll(file).startsWith("[KT5]\r\n"));
    terminal.type("exit\n");
    QVERIFY(shell.waitForFinished(RunTimeoutMs));
}

void TestCli::anInterruptEndsTheWaitForInput_data() {
    QTest::addColumn<bool>("passwordPipe"); // else standard input
    QTest::newRow("standard input that has given nothing yet") << false;
    QTest::newRow("a password pipe that has given nothing yet") << true;
}

// The first Ctrl+C ends a write that waits for what it reads; before, the read went on, and the
// signal was lost until something came.
void TestCli::anInterruptEndsTheWaitForInput() {
    // Starts a write that waits on input that never comes, sends one SIGINT, and requires exit 130
    // with nothing sent.
    QFETCH(bool, passwordPipe);
    const QString file = path(QStringLiteral("waiting.kt5"));
    QVERIFY(writeAll(file, settingsFileWith({})));
    const QString fifo = path(QStringLiteral("password.fifo"));
    QFile::remove(fifo);
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString record = path(QStringLiteral("waiting.record"));
    QProcess write;
    start(write,
          passwordPipe ? QStringList{"--sim-password", "1234", "--sim-record", record, "write",
                                     file, "--password-file", fifo}
                       : QStringList{"--sim-record", record, "write", "-"},
          {});
    QVERIFY(write.waitForStarted(RunTimeoutMs));
    const auto pid = static_cast<pid_t>(write.processId());
    int writer = -1;
    if (passwordPipe) {
        // Opens once the program waits on the pipe; nothing is written into it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Opening a FIFO for writing without blocking fails until a reader has it open, so
                // success shows the program is waiting on the pipe. The writer is kept open and
                // sends nothing, so the program's read waits rather than seeing end of file.
                writer = open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                return writer >= 0;
            },
            RunTimeoutMs));
    } else {
        // Its handler is in place: it reads standard input next, which the test never closes.
        const QString status = QStringLiteral("/proc/%1/status").arg(pid);
        // SigCgt is the hex mask of caught signals in /proc; 8 skips "SigCgt:\t" and 16 hex digits
        // hold the mask, in which bit SIGINT-1 is set once the handler is in place.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QByteArray text = readAll(status);
                const qsizetype at = text.indexOf("SigCgt:\t");
                return at >= 0 && (text.mid(at + 8, 16).toULongLong(nullptr, 16) &
                                   (1ULL << (SIGINT - 1))) != 0;
            },
            RunTimeoutMs));
    }
    // Time to be in its read.
    QTest::qWait(300);
    ::kill(pid, SIGINT);
    // The 300 ms before the kill only gives the program time to reach its read; nothing checks
    // that it did.
    const bool finished = write.waitForFinished(RunTimeoutMs);
    // The writer is closed only after the wait, so the program's read could not end by end of file
    // before the signal.
    if (writer >= 0)
        close(writer);
    // A program still running is killed and reaped, so it does not outlive the test; the verify
    // that follows then fails the row.
    if (!finished) {
        write.kill();
        write.waitForFinished(RunTimeoutMs);
    }
    QVERIFY(finished);
    QCOMPARE(write.exitStatus(), QProcess::NormalExit);
    QCOMPARE(write.exitCode(), 130);
    const QString err = QString::fromLocal8Bit(write.readAllStandardError());
    keepSanitizerReport(err.toLocal8Bit());
    QVERIFY2(err.endsWith("interrupted (Ctrl+C); nothing was sent\n"), qPrintable(err));
    QCOMPARE(sets(record), QStringList());
}

void TestCli::typedPasswordsHaveThreeTries_data() {
    QTest::addColumn<QStringList>("entries"); // typed one after the other, at each prompt
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("passwordReads"); // of the device's password
    QTest::addColumn<QStringList>("said");  // the messages, in their order

    // passwordReads is one read before the first entry plus one after each four-digit entry the
    // device refused: three wrong gives 4, "12a4" then right gives 1, and two wrong then "123"
    // gives 3.
    const QString again = "wrong password, try again";
    QTest::newRow("right at the third try")
        << QStringList{"1111", "2222", "1234"} << 0 << 3 << QStringList{again, again};
    QTest::newRow("wrong three times") << QStringList{"1111", "2222", "3333"} << 3 << 4
                                       << QStringList{again, again, "wrong password"};
    // An entry that is not four digits can match no device: it is refused without asking.
    QTest::newRow("not four digits, then right")
        << QStringList{"12a4", "1234"} << 0 << 1 << QStringList{again};
    QTest::newRow("not four digits at the last try")
        << QStringList{"1111", "2222", "123"} << 3 << 3
        << QStringList{again, again, "wrong password: it is four digits"};
}

// Each prompt is awaited by its running count, so entry i is typed only after prompt i+1 has
// appeared and echo is off.
void TestCli::typedPasswordsHaveThreeTries() {
    QFETCH(QStringList, entries);
    QFETCH(int, exitCode);
    QFETCH(int, passwordReads);
    QFETCH(QStringList, said);
    PseudoTerminal terminal;
    QVERIFY(terminal.isOpen());
    const QString record = path(QStringLiteral("typed.record"));
    QProcess read;
    terminal.start(read, {"--sim-password", "1234", "--sim-record", record, "read"});
    QVERIFY(read.waitForStarted(RunTimeoutMs));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QVERIFY(terminal.waitFor("Password of the communicator: ", static_cast<int>(i + 1)));
        // Typed once the prompt has hidden the echo: setting it up discards what came before.
        QVERIFY(QTest::qWaitFor([&terminal] { return !terminal.echoes(); }, RunTimeoutMs));
        terminal.type(entries[i].toLatin1() + '\n');
    }
    QVERIFY(read.waitForFinished(RunTimeoutMs));
    QCOMPARE(read.exitStatus(), QProcess::NormalExit);
    QCOMPARE(read.exitCode(), exitCode);
    const QString err = QString::fromLocal8Bit(read.readAllStandardError());
    keepSanitizerReport(err.toLocal8Bit());
    QStringList messages = err.split(u'\n', Qt::SkipEmptyParts);
    // The pattern removes everything up to the first ": ", the program's name, so "NAME: wrong
    // password: it is four digits" becomes "wrong password: it is four digits".
    messages.replaceInStrings(QRegularExpression(QStringLiteral("^[^:]*: ")), QString());
    QCOMPARE(messages, said);
    QCOMPARE(recorded(record).count(QStringLiteral("get PW")), passwordReads);
    // Standard output starts with the settings section only when the log-in succeeded.
    QCOMPARE(read.readAllStandardOutput().startsWith("[KT5]\r\n"), exitCode == 0);
}

void TestCli::unacknowledgedSettingsAreNamed_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("setCount");
    QTest::addColumn<QString>("said");

    // Sent, so the device may hold it: not "did not reach the communicator".
    QTest::newRow("write") << "write" << 28
                           << "1 of 28 settings not acknowledged (the device may have taken "
                              "them):\n  Monitoring station 2: Port (PORT2)\n";
    QTest::newRow("read") << "read" << 0
                          << "the communicator did not answer for these settings, so nothing "
                             "was written:\n  Monitoring station 2: Port (PORT2)\n";
}

// The simulator never answers PORT2, so write sends all 28 and names one unacknowledged, while
// read writes no file; both exit 4.
void TestCli::unacknowledgedSettingsAreNamed() {
    QFETCH(QString, command);
    QFETCH(int, setCount);
    QFETCH(QString, said);

    const QString file = path(QStringLiteral("sample.kt5"));
    QVERIFY(writeAll(file, settingsFileWith({})));
    const QString record = path(QStringLiteral("ignored.record"));
    QStringList arguments{"--sim-record", record, "--sim-ignore-key", "PORT2", command};
    if (command == QLatin1String("write"))
        arguments << file;
    const Run run = runCli(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 4);
    QVERIFY(run.out.isEmpty()); // read writes no file with a value missing
    QVERIFY2(run.err.endsWith(said), qPrintable(run.err));
    // Exactly one indented line in standard error: PORT2, named by its display name.
    QCOMPARE(run.err.count(QRegularExpression(QStringLiteral("\\n  "))), 1);
    QCOMPARE(sets(record).size(), setCount);
}

void TestCli::aPasswordANewFileCannotHold_data() {
    QTest::addColumn<QByteArray>("existing"); // the file read into; "-": standard output
    QTest::addColumn<int>("exitCode");

    // The "-" row reads to standard output. The empty row reads into a new file. The last row
    // reads into a file holding only the UTF-8 byte-order mark, which the message's printf line
    // writes.
    QTest::newRow("to standard output") << QByteArray("-") << 5;
    QTest::newRow("into a new file") << QByteArray() << 5;
    // What the message tells, and what backs such a device up.
    QTest::newRow("into a UTF-8 file") << QByteArray("\xEF\xBB\xBF") << 0;
}

// A device whose APN password an 8-bit file would hold as other text (its bytes form UTF-8):
// before, the message quoted the password as it would read back, and said no way to back the
// device up.
void TestCli::aPasswordANewFileCannotHold() {
    // The APN password given to the simulator consists of characters whose Latin-1 bytes also form
    // valid UTF-8. The two refused rows must name the setting, show how to make a UTF-8 file,
    // never quote the password, and leave no file. The UTF-8 row must hold the value's UTF-8
    // bytes.
    QFETCH(QByteArray, existing);
    QFETCH(int, exitCode);
    const QString file = path(QStringLiteral("backup.kt5"));
    QFile::remove(file);
    QStringList arguments{"--sim-value", QStringLiteral("APNPW=\u00C3\u00A9secret"), "read"};
    // "-" adds no -o, so the settings go to standard output; an empty `existing` names a file that
    // does not exist.
    if (existing != "-") {
        arguments << QStringLiteral("-o") << file;
        if (!existing.isEmpty())
            QVERIFY(writeAll(file, existing));
    }
    const Run run = runCli(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0) {
        QVERIFY(run.err.isEmpty());
        // The two characters written as their four UTF-8 bytes, followed by "secret".
        QVERIFY(readAll(file).contains("\r\nAPNPW=\xC3\x83\xC2\xA9secret\r\n"));
        return;
    }
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains("Modem and GPRS: Password (APNPW): in this file, whose text is "
                              "8-bit (Latin-1), it would read back as something else, as UTF-8"),
             qPrintable(run.err));
    QVERIFY2(run.err.contains("printf '\\357\\273\\277' > site.kt5"), qPrintable(run.err));
    // Neither the password's text nor the character it would read back as may appear.
    QVERIFY2(!run.err.contains("secret") && !run.err.contains(u'\u00E9'), qPrintable(run.err));
    // A refused read leaves no file behind.
    QVERIFY(!QFile::exists(file));
}

void TestCli::passwordSourcesSayWhatIsWrong_data() {
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QByteArray>("passwordFile"); // its contents; "<none>": no such file
    QTest::addColumn<QString>("said");

    // Before, "wrong password: it is four digits" and "no password to be had".
    QTest::newRow("an empty password file")
        << Environment() << QByteArray("\n") << "cannot log in: the password file FILE is empty";
    QTest::newRow("an empty variable")
        << Environment{{"TALVORA_PASSWORD", ""}} << QByteArray()
        << "cannot log in: TALVORA_PASSWORD is empty, and there is no terminal to ask on";
    QTest::newRow("no password file") << Environment() << QByteArray("<none>")
                                      << "cannot log in: cannot read the password file FILE: No "
                                         "such file or directory";
}

void TestCli::passwordSourcesSayWhatIsWrong() {
    QFETCH(Environment, environment);
    QFETCH(QByteArray, passwordFile);
    QFETCH(QString, said);
    const QString secret = path(QStringLiteral("empty-password"));
    QFile::remove(secret);
    QStringList arguments{"--sim-password", "1234", "read"};
    if (!passwordFile.isEmpty()) {
        if (passwordFile != "<none>")
            QVERIFY(writeAll(secret, passwordFile));
        arguments << QStringLiteral("--password-file") << secret;
    }
    const Run run = runCli(arguments, environment);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 3);
    // replace changes `said` in place, putting the password file's path where "FILE" stood.
    QVERIFY2(run.err.contains(said.replace(QStringLiteral("FILE"), secret)), qPrintable(run.err));
}

void TestCli::status_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("JSON") << true;
}

void TestCli::status() {
    QFETCH(bool, json);

    const QString record = path(QStringLiteral("status.record"));
    // The simulator reports a status change at the start; the checks below find it as station 2
    // FAIL.
    QStringList arguments{"--sim-password", "1234",         "--sim-status-after-ms",
                          "0:209:FAIL",     "--sim-record", record,
                          "status"};
    if (json)
        arguments << QStringLiteral("--json");
    const Run run = runCli(arguments);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(described(run)));
    // Only the firmware request: status reads no settings, so there is no log-in and no "get PW".
    QCOMPARE(recorded(record), QStringList{"get VSTR"}); // no log-in
    if (json) {
        QJsonParseError error{};
        const QJsonObject status = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(status.value("attached").toBool(), true);
        QCOMPARE(status.value("firmware").toString(), QString("KT5 2.14"));
        // Which device, when, and the level as a number a script can compare.
        QCOMPARE(status.value("node").toString(), QString("/dev/hidraw-sim1"));
        QVERIFY(status.value("serial").isString());
        // The time is ISO 8601 with milliseconds and a numeric offset from UTC.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"
                                              "[+-]\\d\\d:\\d\\d$"))
                .match(status.value("time").toString())
                .hasMatch(),
            run.out.constData());
        QVERIFY(status.value("gsm").isDouble());
        // gsm is a JSON number a script can compare, while the same value in the state object is
        // the text "23".
        QCOMPARE(status.value("gsm").toInt(), 23);
        const QJsonObject state = status.value("state").toObject();
        QCOMPARE(state.value("gsm_signal").toString(), QString("23"));
        QCOMPARE(state.value("station2").toString(), QString("FAIL"));
        QCOMPARE(state.value("z1").toString(), QString("IDLE"));
        // Exactly nine entries in the state object.
        QCOMPARE(state.size(), 9);
    } else {
        const QStringList lines = QString::fromLocal8Bit(run.out).split(u'\n');
        QVERIFY(lines.contains("Firmware version:     KT5 2.14"));
        QVERIFY(lines.contains("GSM signal (0-31):    23"));
        QVERIFY(lines.contains("Monitoring station 2: FAIL"));
        QVERIFY(lines.contains("Z2:                   IDLE"));
    }
}

void TestCli::statusSaysWhatKeepsItFromTheState_data() {
    // The simulator options go first; the test appends "status" and, for JSON rows, "--json".
    QTest::addColumn<QStringList>("arguments"); // before "status"
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("printed"); // the output holds it
    QTest::addColumn<QString>("said");    // standard error holds it

    const QString noAccess = "no access to the communicator at /dev/hidraw-sim1";
    // Before, "not attached", and {"attached":false}.
    QTest::newRow("no access") << QStringList{"--sim-no-access"} << false
                               << "Communicator:         no access (/dev/hidraw-sim1)\n"
                               << noAccess;
    QTest::newRow("no access, JSON")
        << QStringList{"--sim-no-access"} << true
        << "{\"access\":false,\"attached\":false,\"node\":\"/dev/hidraw-sim1\",\"time\":"
        << noAccess;
    // Before, nothing at all on standard output.
    QTest::newRow("two attached, JSON")
        << QStringList{"--sim-second-communicator"} << true
        << "{\"attached\":true,\"communicators\":[{\"node\":\"/dev/hidraw-sim1\",\"product\":"
           "\"003f\",\"serial\":\"\"},{\"node\":\"/dev/hidraw-sim2\",\"product\":\"0061\","
           "\"serial\":\"\"}],\"time\":"
        << "2 communicators are attached";
    // With the firmware request unanswered, the unplug at 300 ms arrives while status is still
    // waiting for it.
    QTest::newRow("unplugged meanwhile")
        << QStringList{"--sim-ignore-key", "VSTR", "--sim-unplug-after-ms", "300"} << false
        << "Communicator:         unplugged\n"
        << "the communicator was unplugged";
    QTest::newRow("unplugged meanwhile, JSON")
        << QStringList{"--sim-ignore-key", "VSTR", "--sim-unplug-after-ms", "300"} << true
        << "\"unplugged\":true}"
        << "the communicator was unplugged";
    // Before, an empty firmware version and exit code 0.
    QTest::newRow("not answering") << QStringList{"--sim-ignore-key", "VSTR"} << false
                                   << "Firmware version:     (no answer)\nSIM status:           "
                                      "READY\n"
                                   << "the communicator does not answer";
    QTest::newRow("not answering, JSON")
        << QStringList{"--sim-ignore-key", "VSTR"} << true
        << "{\"answering\":false,\"attached\":true,\"firmware\":null,\"gsm\":23,"
        << "the communicator does not answer";
}

// Every row exits 2, yet standard output still tells what was found, and in JSON it is still one
// object.
void TestCli::statusSaysWhatKeepsItFromTheState() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, json);
    QFETCH(QString, printed);
    QFETCH(QString, said);
    arguments << QStringLiteral("status");
    if (json)
        arguments << QStringLiteral("--json");
    const Run run = runCli(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(QString::fromUtf8(run.out).contains(printed), run.out.constData());
    if (json)
        QVERIFY(QJsonDocument::fromJson(run.out).isObject());
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
}

void TestCli::watchPrintsChangesAndEndsOnInterrupt_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("JSON Lines") << true;
    QTest::newRow("text") << false;
}

// An event at 300 ms and a status change at 400 ms must both be printed with a time, and a Ctrl+C
// must end watch with exit 0 and nothing on standard error.
void TestCli::watchPrintsChangesAndEndsOnInterrupt() {
    QFETCH(bool, json);

    QProcess watch;
    QStringList arguments{"--sim-event-after-ms", "300:R401 opened by user 3",
                          "--sim-status-after-ms", "400:208:FAIL", "watch"};
    if (json)
        arguments << QStringLiteral("--json");
    start(watch, arguments, {});
    QVERIFY(watch.waitForStarted(RunTimeoutMs));

    QStringList lines;
    QJsonObject event;
    QJsonObject status;
    // In text mode it tells whether a line is one of the two expected. In JSON it only records the
    // event and the status line it sees and always returns false, so the JSON wait decides by
    // those objects instead.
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
    // In JSON the wait ends once both objects were seen; in text it ends once two lines of all
    // those so far match.
    if (json)
        QVERIFY(waitForLine(watch, lines, [&](const QString& line) {
            seen(line);
            return !event.isEmpty() && !status.isEmpty();
        }));
    else
        QVERIFY(waitForLine(watch, lines, [&](const QString&) {
            return std::count_if(lines.begin(), lines.end(), seen) == 2;
        }));

    // Accepts either Z or a numeric offset after the milliseconds.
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
        // The first line of a JSON watch has the type "attached".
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

void TestCli::watchPrintsEachRecordAsItCame_data() {
    QTest::addColumn<QStringList>("arguments"); // before "watch"
    QTest::addColumn<bool>("json");
    // Each text is matched by a later line than the one before, so order is checked, not just
    // presence.
    QTest::addColumn<QStringList>("inOrder"); // lines holding these, in this order
    QTest::addColumn<QString>("absent");      // no line holds it
    QTest::addColumn<QString>("said");        // on standard error; empty: nothing

    // Before, a look every 50 ms at the texts saw neither change, most of the time.
    QTest::newRow("a status changed and changed back 10 ms later")
        << QStringList{"--sim-status-after-ms", "400:209:FAIL", "--sim-status-after-ms",
                       "410:209:OK"}
        << false << QStringList{" Monitoring station 2: FAIL", " Monitoring station 2: OK"} << ""
        << "";
    // The same changes 10 ms apart; both lines must come, in order.
    QTest::newRow("the same in JSON") << QStringList{"--sim-status-after-ms", "400:209:FAIL",
                                                     "--sim-status-after-ms", "410:209:OK"}
                                      << true
                                      << QStringList{"\"name\":\"station2\",\"text\":\"FAIL\"",
                                                     "\"name\":\"station2\",\"text\":\"OK\""}
                                      << ""
                                      << "";
    // Before, nine status lines with empty texts followed.
    QTest::newRow("an unplug is one line")
        << QStringList{"--sim-unplug-after-ms", "400"} << false
        << QStringList{" attached", " Z2: IDLE", " detached"} << ": \n"
        << "";
    // Before, the escape sequence reached the terminal and cleared it.
    QTest::newRow("control characters shown, not obeyed")
        << QStringList{"--sim-event-after-ms", "300:E1\x1b[2J\x07"} << false
        << QStringList{" event: E1\\x1b[2J\\x07"} << "\x1b"
        << "";
    QTest::newRow("control characters in JSON")
        << QStringList{"--sim-event-after-ms", "300:E1\x1b[2J\x07"} << true
        << QStringList{"\"text\":\"E1\\u001b[2J\\u0007\""} << "\x1b"
        << "";
    // Before, "no communicator attached", which it was.
    QTest::newRow("a communicator this user may not open")
        << QStringList{"--sim-no-access"} << false << QStringList() << "attached"
        << "no access to the communicator at /dev/hidraw-sim1";
}

// Watches with the row's options, waits for the expected lines or message, lets 1200 ms more pass,
// stops it with SIGINT, and checks order, absent text, detach count, time order and standard
// error.
void TestCli::watchPrintsEachRecordAsItCame() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, json);
    QFETCH(QStringList, inOrder);
    QFETCH(QString, absent);
    QFETCH(QString, said);
    arguments << QStringLiteral("watch");
    if (json)
        arguments << QStringLiteral("--json");
    QProcess watch;
    start(watch, arguments, {});
    QVERIFY(watch.waitForStarted(RunTimeoutMs));
    QStringList lines;
    // A greedy pass through the lines: `next` advances each time a line holds the next expected
    // text. For " attached", " Z2: IDLE", " detached", the three must appear in that order, with
    // other lines between allowed.
    const auto allInOrder = [&inOrder](const QStringList& printed) {
        qsizetype next = 0;
        for (const QString& line : printed) {
            if (next < inOrder.size() && line.contains(inOrder.at(next)))
                ++next;
        }
        return next == inOrder.size();
    };
    QByteArray err;
    // A row with no expected lines, such as the no-access one, waits for its message on standard
    // error instead.
    if (!inOrder.isEmpty()) {
        QVERIFY(waitForLine(watch, lines, [&](const QString&) { return allInOrder(lines); }));
    } else {
        QVERIFY(QTest::qWaitFor(
            [&] {
                err += watch.readAllStandardError();
                return err.contains(said.toLocal8Bit());
            },
            RunTimeoutMs));
    }
    // Time for what should not come: a few looks, and a status report of the device.
    QTest::qWait(1200);
    ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
    // Exit 0 even for the no-access row: Ctrl+C is how watch ends.
    QVERIFY(watch.waitForFinished(RunTimeoutMs));
    QCOMPARE(watch.exitCode(), 0);
    // Output left in the pipe after the exit is added line by line; the empty piece after the last
    // newline is skipped.
    const QByteArray rest = watch.readAllStandardOutput();
    for (const QByteArray& line : rest.split('\n')) {
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    }
    err += watch.readAllStandardError();
    keepSanitizerReport(err);
    QVERIFY2(allInOrder(lines), qPrintable(lines.join(u'\n')));
    for (const QString& line : lines) {
        // A newline is appended so that ": \n" matches a line that ends in ": ", a status printed
        // with an empty text.
        QVERIFY2(absent.isEmpty() || !(line + u'\n').contains(absent), qPrintable(line));
        QVERIFY2(!line.contains(u'\x1b'), qPrintable(line));
    }
    // Exactly one "detached" line where the row unplugs the communicator, none otherwise.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("detached"))).size(),
             arguments.contains(QLatin1String("--sim-unplug-after-ms")) ? 1 : 0);
    // In their order, and so in the order of their times.
    QStringList times;
    // The times all have the same fixed-width format, so sorting them as text sorts them in time,
    // and the printed order must already be sorted.
    for (const QString& line : lines)
        times << (json ? QJsonDocument::fromJson(line.toUtf8()).object().value("time").toString()
                       : line.section(u' ', 0, 0));
    QStringList sorted = times;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(times, sorted);
    if (said.isEmpty())
        QCOMPARE(err, QByteArray());
    else
        QVERIFY2(err.contains(said.toLocal8Bit()) && !err.contains("no communicator attached"),
                 err.constData());
}

void TestCli::watchEndsQuietlyWhenItsOutputCloses_data() {
    QTest::addColumn<bool>("moreToPrint");
    // Events every 100 ms up to 3000 ms keep watch printing after head has gone.
    QTest::newRow("events keep coming") << true;
    // The state printed at the start fits in the pipe, and nothing changes afterwards.
    QTest::newRow("nothing more to print") << false;
}

void TestCli::watchEndsQuietlyWhenItsOutputCloses() {
    QFETCH(bool, moreToPrint);
    // "watch | head -n 1" in a shell, which gives watch's own exit code.
    QStringList arguments{"-c", "\"$0\" \"$@\" | head -n 1; exit \"${PIPESTATUS[0]}\"",
                          QStringLiteral(TALVORA_CLI_DEMO)};
    // Each step adds "--sim-event-after-ms" and, for example, "100:E100", thirty events in all.
    for (int ms = 100; moreToPrint && ms <= 3000; ms += 100)
        arguments << QStringLiteral("--sim-event-after-ms") << QStringLiteral("%1:E%1").arg(ms);
    // In the shell, `"$0" "$@"` is the program with these arguments, and PIPESTATUS[0] gives
    // watch's exit code, not head's.
    arguments << QStringLiteral("watch");
    QProcess shell;
    shell.setProcessEnvironment(environmentWith({}));
    shell.start(QStringLiteral("bash"), arguments);
    QVERIFY(shell.waitForFinished(RunTimeoutMs));
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.exitCode(), 0);
    // One line, the one head printed; watch must then end by itself with 0 and nothing on standard
    // error, also in the row where it has nothing further to print.
    QCOMPARE(shell.readAllStandardOutput().count('\n'), 1);
    QCOMPARE(shell.readAllStandardError(), QByteArray());
}

void TestCli::password_data() {
    QTest::addColumn<QString>("devicePassword");
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QByteArray>("newPasswordFile"); // empty: no --new-password-file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("requests"); // the device received

    // A new password "0042" goes to the device as PW=10042, after one read of the device's
    // password.
    QTest::newRow("new one from the environment")
        << "" << Environment{{"TALVORA_NEW_PASSWORD", "0042"}} << QByteArray() << 0
        << QStringList{"get PW", "set PW=10042"};
    QTest::newRow("new one from a file, old one from the environment")
        << "1234" << Environment{{"TALVORA_PASSWORD", "1234"}} << QByteArray("9876\n") << 0
        << QStringList{"get PW", "set PW=19876"};
    // The device's password is read again after the wrong entry, as before every entry.
    QTest::newRow("old one wrong")
        << "1234" << Environment{{"TALVORA_PASSWORD", "1111"}, {"TALVORA_NEW_PASSWORD", "9876"}}
        << QByteArray() << 3 << QStringList{"get PW", "get PW"};
    // A new password that is not four digits fails with exit 1 before the device is asked, so the
    // record is empty.
    QTest::newRow("new one not four digits: the device is not asked")
        << "" << Environment{{"TALVORA_NEW_PASSWORD", "12a4"}} << QByteArray() << 1
        << QStringList();
    // No new password from any source and no terminal to ask on: exit 1 after the device's
    // password was read.
    QTest::newRow("no new one, no terminal")
        << "" << Environment() << QByteArray() << 1 << QStringList{"get PW"};
}

// Builds the command from the row, runs it with the row's variables, and compares the whole record
// with the row's requests, gets and sets alike.
void TestCli::password() {
    QFETCH(QString, devicePassword);
    QFETCH(Environment, environment);
    QFETCH(QByteArray, newPasswordFile);
    QFETCH(int, exitCode);
    QFETCH(QStringList, requests);

    const QString record = path(QStringLiteral("password.record"));
    QStringList arguments{"--sim-record", record};
    if (!devicePassword.isEmpty())
        arguments << QStringLiteral("--sim-password") << devicePassword;
    arguments << QStringLiteral("password");
    if (!newPasswordFile.isEmpty()) {
        const QString file = path(QStringLiteral("new-password"));
        QVERIFY(writeAll(file, newPasswordFile));
        arguments << QStringLiteral("--new-password-file") << file;
    }
    const Run run = runCli(arguments, environment);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(recorded(record), requests);
}

void TestCli::usage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // a line the output holds; for an error, its message

    // An empty expected line is contained in any message, so error rows check only the exit code
    // and the pointer to --help.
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
    // "-x.kt5" would be read as an option; the message tells how to name such a file.
    QTest::newRow("a file whose name begins with -")
        << QStringList{"write", "-x.kt5"} << 1
        << "A file whose name begins with '-' is named as ./-x.kt5, or after --.";
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << "  write      check a settings file and send its values to the "
                             "communicator";
    QTest::newRow("a command's help")
        << QStringList{"write", "--help"} << 0
        << "  --changed-only         read the communicator's values first and send only";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "talvora-gprs-cli-demo 1.0.0";
}

// The record must exist and stay empty in every row: help, version and usage errors never reach
// the device.
void TestCli::usage() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    const QString record = path(QStringLiteral("usage.record"));
    const Run run = runCli(QStringList{"--sim-record", record} + arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(recorded(record), QStringList());
    if (exitCode == 0) {
        // The expected line must be a whole line of the output.
        QVERIFY2(QString::fromLocal8Bit(run.out).split(u'\n').contains(output),
                 run.out.constData());
        QCOMPARE(run.err, QString());
    } else {
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(QLatin1String("--help")), qPrintable(run.err));
        QVERIFY2(run.err.contains(output), qPrintable(run.err));
    }
}

// Takes the help's text from "Exit codes:" to its end and the manual's EXIT STATUS section, strips
// the roff markup, and requires the same words in the same order.
void TestCli::helpAndManualGiveTheSameExitCodes() {
    const Run help = runCli({"--help"});
    QVERIFY(help.finished);
    const QString helpText = QString::fromLocal8Bit(help.out);
    const QString helpCodes = helpText.mid(helpText.indexOf(QLatin1String("Exit codes:")));

    const QString manual = QString::fromUtf8(readAll(QStringLiteral(TALVORA_CLI_MANUAL)));
    const qsizetype from = manual.indexOf(QLatin1String(".SH EXIT STATUS"));
    QVERIFY(from >= 0);
    // When no further section follows, indexOf gives -1, the length turns negative, and mid then
    // takes the rest of the page.
    QString manualCodes = manual.mid(from, manual.indexOf(QLatin1String(".SH"), from + 1) - from);
    // Removes the heading, the .TP and ".B " macros and turns "\-" back into "-", leaving the
    // words the help prints.
    manualCodes.remove(QStringLiteral(".SH EXIT STATUS"))
        .remove(QStringLiteral(".TP"))
        .remove(QStringLiteral(".B "))
        .replace(QStringLiteral("\\-"), QStringLiteral("-"));

    const auto words = [](const QString& text) {
        return text.simplified().split(u' ', Qt::SkipEmptyParts);
    };
    // The help's words after the heading itself; whitespace differences are lost in simplified.
    QCOMPARE(words(manualCodes), words(helpCodes.mid(QStringLiteral("Exit codes:").size())));
    // More than 40 words, so two empty or cut-short lists cannot pass as equal.
    QVERIFY(words(manualCodes).size() > 40);
}

void TestCli::eachCommandsHelpListsItsExitCodes_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("status") << "status" << QStringList{"0", "1", "2", "5"};
    QTest::newRow("read") << "read" << QStringList{"0", "1", "2", "3", "4", "5"};
    QTest::newRow("write") << "write"
                           << QStringList{"0", "1", "2", "3", "4", "5", "129", "130", "143"};
    // watch lists no device or password codes, only 0, 1 and 5.
    QTest::newRow("watch") << "watch" << QStringList{"0", "1", "5"};
    // 5: started with standard output closed, as every command refuses to be.
    QTest::newRow("password") << "password" << QStringList{"0", "1", "2", "3", "4", "5"};
}

// Collects, in order, the codes listed after "Exit codes:" in the command's own help and compares
// them with the row's list.
void TestCli::eachCommandsHelpListsItsExitCodes() {
    QFETCH(QString, command);
    QFETCH(QStringList, codes);
    const Run help = runCli({command, "--help"});
    QVERIFY(help.finished && help.exitCode == 0);
    const QString text = QString::fromLocal8Bit(help.out);
    QStringList listed;
    // A code line starts with two spaces, the number and a space.
    const QRegularExpression code(QStringLiteral("^  (\\d+) "));
    for (const QString& line : text.mid(text.indexOf("Exit codes:")).split(u'\n')) {
        if (const QRegularExpressionMatch match = code.match(line); match.hasMatch())
            listed << match.captured(1);
    }
    QCOMPARE(listed, codes);
}

// QTEST_MAIN creates the application object that MainWindow's widgets need and runs the private
// slots in the order they are declared.
QTEST_MAIN(TestCli)
#include "tst_Cli.moc"
