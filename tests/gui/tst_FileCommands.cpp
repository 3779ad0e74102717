/*
 * Drives the main window through its file commands (Open, Compare with file, Save, Store, the file
 * given at start and the save dialogs) against a simulated communicator, and checks the grids, the
 * requests sent, the files written and the texts of the messages shown. Most tests build a
 * MainWindowFixture rig, fill or attach it, arm a MessageWatch with the answers to give, run one
 * command and wait with commandDone before comparing. Tests of the real file dialogs use a bare
 * SimFixture and MainWindow instead, and meet each dialog through answerModal, which polls for the
 * next modal widget of a given type. main points the XDG configuration and documents folder at a
 * temporary home before the QApplication exists, and documentsFolder carries that path to the
 * tests.
 */
#include "CompareDialog.h"
#include "EventLogWindow.h"
#include "IniFile.h"
#include "MainWindowFixture.h"
#include "SettingsFileDialog.h"
#include "SettingsGrid.h"
#include "SettingsModel.h"
#include "StatusBar.h"

#include <chrono>
#include <functional>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// Runs answer on the next modal widget of type T; the widget is closed afterwards whatever
// the answer did, so that exec() returns.
template <typename T> void answerModal(const std::function<void(T*)>& answer) {
    // Parentless and on the heap, so it lives on after answerModal returns; it removes itself with
    // deleteLater once its widget is found.
    auto* poll = new QTimer;
    // The timer is the context object, so the connection goes with it; poll and answer are
    // captured by value because the lambda runs long after this call has returned.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        // qobject_cast gives null both when no modal is up and when the modal is of another type;
        // either way the next tick tries again.
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal)
            return;
        // Stopped before answer runs: answer may spin an event loop of its own, by accepting or
        // opening further modals, and a running timer would then call answer a second time.
        poll->stop();
        poll->deleteLater();
        answer(modal);
        // Rejected only if answer left it open, so exec() returns and the command under test goes
        // on; an answer that accepted or rejected is left as it is.
        if (modal->isVisible())
            modal->reject();
    });
    // Every 10 ms; the caller starts the command after this call, and the first tick comes once
    // that command's exec() runs the event loop.
    poll->start(10);
}

using Window = MainWindowFixture;

// A function-local static, so main can set it before any test runs and every test reads the same
// string.
QString& documentsFolder() {
    static QString folder;
    return folder;
}

// A value for every setting, telling them apart, with a choice text and an empty value.
QMap<QString, QString> distinctValues() {
    // Every key in KeyOrder gets its lower-cased name plus "-v", e.g. PORT1 gets port1-v, so each
    // value shows which setting it belongs to.
    QMap<QString, QString> values;
    for (const QString& key : KeyOrder)
        values[key] = key.toLower() + QStringLiteral("-v");
    // APNUN stays empty to check that an empty value is still written and sent as "APNUN=", and
    // APNPW gets a plain value to check it is saved unmasked.
    values[QStringLiteral("APNUN")] = QString();
    values[QStringLiteral("APNPW")] = QStringLiteral("secret");
    // IN1REP takes a value with spaces, the text of a choice.
    values[QStringLiteral("IN1REP")] = QStringLiteral("MS1 and MS2");
    return values;
}

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data supplies the rows of the one
// without it, which QFETCH reads column by column.
class TestFileCommands : public QObject {
    Q_OBJECT
private slots:
    void openFillsTheGridsAndSendsEverySetting();
    void openRefusesWhatIsNoSettingsFile_data();
    void openRefusesWhatIsNoSettingsFile();
    void openWithoutDeviceStillFillsTheGrids();
    void fileGivenAtStartIsOpenedOnceReady_data();
    void fileGivenAtStartIsOpenedOnceReady();
    void fileGivenAtStartThatCannotBeReadIsSaidAtOnce_data();
    void fileGivenAtStartThatCannotBeReadIsSaidAtOnce();
    void storeSendsEveryShownValueInOrder();
    void openShowsEachValueBeforeSendingIt();
    void storeAfterReadingSendsTheValuesBack();
    void failureMessage_data();
    void failureMessage();
    void storeNamesWhatDidNotReachTheDevice();
    void progressWhileSending();
    void noCommandRunsInsideAnother();
    void saveToANewFile();
    void saveIntoAHandWrittenFile();
    void openAndSaveAWindowsFile_data();
    void openAndSaveAWindowsFile();
    void failedSaveLeavesTheFile();
    void saveWritesOnlyARegularFile_data();
    void saveWritesOnlyARegularFile();
    void saveWritesNothingTheFileCannotHold_data();
    void saveWritesNothingTheFileCannotHold();
    void whatReadingPassesOverIsNamed_data();
    void whatReadingPassesOverIsNamed();
    void manyLinesPassedOverAreCounted();
    void cancelledSaveWritesNothing();
    void fileDialogs_data();
    void fileDialogs();
    void typedTextIsInTheCellFirst_data();
    void typedTextIsInTheCellFirst();
    void valuesThatCannotTravelAreNotSent_data();
    void valuesThatCannotTravelAreNotSent();
    void noPopUpOutlivesItsDialog();
    void dialogsStartInTheFolderLastUsed();
    void saveDialogsNameTheFileTheyAskAbout_data();
    void saveDialogsNameTheFileTheyAskAbout();
};

// Open with unstored values in the grid: the file gives one setting, every other is sent empty,
// and the file itself is not touched.
void TestFileCommands::openFillsTheGridsAndSendsEverySetting() {
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    rig.fill(distinctValues());
    rig.openName = dir.filePath(QStringLiteral("port.kt5"));
    QVERIFY(writeAll(rig.openName, "[KT5]\r\nPORT1=5000\r\n"));
    // The answers, in the order asked: go on despite unstored changes, then empty on the device
    // the settings the file lacks.
    MessageWatch messages({"Continue", "Empty them on the device"});
    window.openFile();
    QVERIFY(rig.commandDone());

    QStringList sent;
    QStringList values;
    // Expected requests follow KeyOrder: PORT1=5000 from the file and every other key with an
    // empty value, since emptying was chosen.
    for (const QString& key : KeyOrder) {
        const QString value = key == "PORT1" ? QStringLiteral("5000") : QString();
        sent << key + u'=' + value;
        values << value;
    }
    QCOMPARE(setRequests(), sent);
    QCOMPARE(rig.values(), values);
    // The device holds the value as bytes once stored.
    QCOMPARE(simulator().value("PORT1"), QByteArray("5000"));
    // Asked before the changes were replaced and before the missing settings were emptied;
    // no failure to report afterwards.
    QCOMPARE(messages.texts.size(), 2);
    QVERIFY2(messages.texts[0].contains(" changes not stored on the device. Opening "),
             qPrintable(messages.texts[0]));
    // 27 of the 28: the file gives only PORT1.
    QVERIFY(messages.texts[1].contains(" lacks 27 of the 28 settings."));
    // Open only reads: the file's bytes are the same after the command.
    QCOMPARE(readAll(rig.openName), QByteArray("[KT5]\r\nPORT1=5000\r\n"));
}

// Each row gives what sits at the chosen name: the placeholders in angle brackets make the test
// build a folder, FIFO or oversized file there, and a value starting with '/' is taken as the path
// itself.
void TestFileCommands::openRefusesWhatIsNoSettingsFile_data() {
    QTest::addColumn<QByteArray>("contents"); // or what stands in the file's place
    QTest::addColumn<bool>("compare");        // Compare with file rather than Open
    QTest::addColumn<QString>("message");
    QTest::newRow("no settings section")
        << QByteArray("[Other]\r\nPORT1=5000\r\n") << false
        << "%1 is not a settings file: it has no [KT5] section. Nothing was changed.";
    QTest::newRow("empty file")
        << QByteArray() << false
        << "%1 is not a settings file: it has no [KT5] section. Nothing was changed.";
    QTest::newRow("folder, not a file")
        << QByteArray("<folder>") << false << "Unable to read %1: it is a folder.";
    // Refused before it is opened, at once: opening a FIFO would hold the window until something
    // wrote into it, and /dev/zero would be read until the memory ran out.
    QTest::newRow("a FIFO") << QByteArray("<fifo>") << false
                            << "Unable to read %1: it is a pipe (FIFO), not a file.";
    // The same FIFO refusal holds for Compare with file, whose chooser the test points at the same
    // name.
    QTest::newRow("a FIFO, compared")
        << QByteArray("<fifo>") << true << "Unable to read %1: it is a pipe (FIFO), not a file.";
    QTest::newRow("a device without end")
        << QByteArray("/dev/zero") << false << "Unable to read %1: it is a device, not a file.";
    // The cap is IniFile::LargestFile, which the message gives as 1 MiB.
    QTest::newRow("a file larger than any settings file")
        << QByteArray("<big>") << true
        << "Unable to read %1: it is larger than 1 MiB, which no settings file is.";
}

// Whatever the refusal, exactly one message names the file, the grid keeps the values filled in
// before, and no request is sent.
void TestFileCommands::openRefusesWhatIsNoSettingsFile() {
    QFETCH(QByteArray, contents);
    QFETCH(bool, compare);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    // The lambda reads rig.openName when Compare asks, so it sees the name set below.
    window.setFileChooser(MainWindow::FileQuestion::Compare, [&rig] { return rig.openName; });
    rig.fill(distinctValues());
    const QStringList before = rig.values();
    rig.openName = dir.filePath(QStringLiteral("wrong.kt5"));
    // What the row names is built at the chosen path before the command runs.
    if (contents == "<folder>") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("wrong.kt5")));
    } else if (contents == "<fifo>") {
        // mkfifo returns 0 on success; 0644 is the pipe's mode.
        QVERIFY(mkfifo(QFile::encodeName(rig.openName).constData(), 0644) == 0);
    } else if (contents.startsWith('/')) {
        // A device path replaces the name, so the message names the device.
        rig.openName = QString::fromLatin1(contents);
    } else if (contents == "<big>") {
        // A settings file padded with comments to one byte over the cap.
        QByteArray big("[KT5]\r\nPORT1=5000\r\n");
        // Each comment line adds 2 + 76 + 2 = 80 bytes, so the loop stops at the first size above
        // LargestFile, at most 80 bytes past it.
        while (big.size() <= IniFile::LargestFile)
            big += "; " + QByteArray(76, 'x') + "\r\n";
        QVERIFY(writeAll(rig.openName, big));
    } else {
        QVERIFY(writeAll(rig.openName, contents));
    }
    MessageWatch messages;
    if (compare)
        window.compareWithFile();
    else
        window.openFile();
    // arg fills %1 with the name as given, not in native separators as in the start-up cases.
    QCOMPARE(messages.texts, QStringList{message.arg(rig.openName)});
    QCOMPARE(rig.values(), before);
    QCOMPARE(setRequests(), QStringList{});
}

// No attach: with no device, Open still fills the grid from the file and then says that nothing
// was sent.
void TestFileCommands::openWithoutDeviceStillFillsTheGrids() {
    QTemporaryDir dir;
    Window rig;
    MainWindow& window = rig.window;
    rig.fill(distinctValues());
    rig.openName = dir.filePath(QStringLiteral("site.kt5"));
    QVERIFY(writeAll(rig.openName, "[KT5]\r\nIN1REP=MS1 and MS2\r\nPROTO1=tcp\r\n"));
    // Only the question about the missing settings is answered; PORT1, which the file lacks, ends
    // empty in the grid.
    MessageWatch messages({"Empty them on the device"});
    window.openFile();
    QVERIFY(rig.commandDone());
    QCOMPARE(rig.model().value(QStringLiteral("IN1REP")), QString("MS1 and MS2"));
    QCOMPARE(rig.model().value(QStringLiteral("PROTO1")), QString("tcp"));
    QCOMPARE(rig.model().value(QStringLiteral("PORT1")), QString());
    // One message names every setting in its details, none is left out.
    QTRY_COMPARE(messages.texts.size(), 2);
    QVERIFY(messages.texts.constLast().startsWith(
        "Not every setting was stored on the device: 28 not sent."));
    const QStringList lines = messages.details.constLast().split(u'\n');
    // The summary, a blank line and the "Not sent:" heading, then one line per setting: 3 + the
    // count of KeyOrder.
    QCOMPARE(lines.size(), 3 + KeyOrder.size());
    QCOMPARE(lines.at(2), QString("Not sent:"));
    // The last line is for IN2S, last in sending order, with the no-device reason.
    QVERIFY(lines.last().endsWith(QStringLiteral("(IN2S): not sent, no device attached")));
    QCOMPARE(setRequests(), QStringList{});
}

// Answering Open lets Open's questions follow, and leaving the missing settings alone sends only
// PORT1; Cancel sends nothing.
void TestFileCommands::fileGivenAtStartIsOpenedOnceReady_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("Open: sent with Open's questions") << "Open" << QStringList{"PORT1=5000"};
    QTest::newRow("Cancel: nothing sent") << "Cancel" << QStringList();
}

// A file named on the command line waits, named in the status bar, until a communicator is
// logged in and its settings read; then the tool asks, and Open's usual questions follow.
void TestFileCommands::fileGivenAtStartIsOpenedOnceReady() {
    QFETCH(QString, answer);
    QFETCH(QStringList, sent);
    QTemporaryDir dir;
    Window rig;
    const QString file = dir.filePath(QStringLiteral("site.kt5"));
    QVERIFY(writeAll(file, "[KT5]\r\nPORT1=5000\r\n"));
    MessageWatch messages({answer, "Leave them as they are"});
    // While no communicator is attached the file only waits; the status bar's second panel names
    // it by file name alone.
    rig.window.openWhenReady(file);
    QCOMPARE(rig.window.waitingFile(), file);
    QCOMPARE(rig.window.statusBar()->panelText(1), QString("Waiting to open site.kt5"));
    // Long enough for a question that came too early to show; none may.
    QTest::qWait(100);
    QCOMPARE(messages.texts, QStringList());

    // Plugging the simulator in starts the log-in and read after which the question comes.
    simulator().plug();
    // Window::Patience bounds the wait for log-in and read.
    QTRY_VERIFY_WITH_TIMEOUT(!messages.texts.isEmpty(), Window::Patience);
    // The question names the file in native separators.
    QVERIFY2(messages.texts.first().startsWith("Open " + QDir::toNativeSeparators(file) +
                                               ", given when the tool started?"),
             qPrintable(messages.texts.first()));
    QCOMPARE(messages.buttons.first(), (QStringList{"Open", "Cancel"}));
    QVERIFY(rig.commandDone());
    QTest::qWait(100);
    // Open: the file lacks 27 settings, and Open asks about them as usual.
    QCOMPARE(messages.texts.size(), answer == "Open" ? 2 : 1);
    QCOMPARE(setRequests(), sent);
    // Either answer clears the waiting file and its status text.
    QCOMPARE(rig.window.waitingFile(), QString());
    QVERIFY(rig.window.statusBar()->panelText(1) != QString("Waiting to open site.kt5"));

    // Asked once: a later log-in does not ask again.
    simulator().unplug();
    QVERIFY(rig.attach());
    QTest::qWait(100);
    QCOMPARE(messages.texts.size(), answer == "Open" ? 2 : 1);
}

void TestFileCommands::fileGivenAtStartThatCannotBeReadIsSaidAtOnce_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message");
    QTest::newRow("no settings section")
        << QByteArray("[Other]\r\nPORT1=5000\r\n")
        << "%1 is not a settings file: it has no [KT5] section. Nothing was changed.";
    QTest::newRow("folder, not a file")
        << QByteArray("<folder>") << "Unable to read %1: it is a folder.";
    QTest::newRow("no such file") << QByteArray("<none>") << "Unable to read %1: no such file.";
}

// A file given at start that cannot be read is reported as soon as openWhenReady is called,
// without waiting for a device, and does not stay waiting.
void TestFileCommands::fileGivenAtStartThatCannotBeReadIsSaidAtOnce() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Window rig;
    const QString file = dir.filePath(QStringLiteral("wrong.kt5"));
    if (contents == "<folder>")
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("wrong.kt5")));
    else if (contents != "<none>")
        QVERIFY(writeAll(file, contents));
    MessageWatch messages;
    rig.window.openWhenReady(file);
    // Here the name is in native separators, as in the start-up question.
    QCOMPARE(messages.texts, QStringList{message.arg(QDir::toNativeSeparators(file))});
    QCOMPARE(rig.window.waitingFile(), QString());
    QCOMPARE(rig.window.statusBar()->panelText(1), QString());
    // A later log-in brings no second message and sends nothing.
    QVERIFY(rig.attach());
    QTest::qWait(100);
    QCOMPARE(messages.texts.size(), 1);
    QCOMPARE(setRequests(), QStringList());
}

// Store sends every grid value in KeyOrder order; afterwards no key counts as changed and, all
// acknowledged, no message shows.
void TestFileCommands::storeSendsEveryShownValueInOrder() {
    Window rig;
    QVERIFY(rig.attach());
    QMap<QString, QString> values;
    for (const QString& key : KeyOrder)
        values[key] = "v-" + key;
    rig.fill(values);
    MessageWatch messages;
    rig.window.storeAll();
    QVERIFY(rig.commandDone());
    QStringList sent;
    for (const QString& key : KeyOrder)
        sent << key + "=v-" + key;
    QCOMPARE(setRequests(), sent);
    QCOMPARE(rig.model().changedKeys(), QStringList());
    // A short wait, so a late message would still be caught.
    QTest::qWait(50);
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(u'\n')));
}

// Open shows each value of the file before it sends it; values are neither checked against the
// choices nor limited on the way: tcp stays tcp.
void TestFileCommands::openShowsEachValueBeforeSendingIt() {
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    QMap<QString, QString> old;
    for (const QString& key : KeyOrder)
        old[key] = "old-" + key;
    rig.fill(old);
    rig.openName = dir.filePath(QStringLiteral("site.kt5"));
    // The file writes port1 in lower case with spaces round "=", which Open must still read as
    // PORT1=5000.
    QVERIFY(
        writeAll(rig.openName, "[KT5]\r\nport1 = 5000\r\nIN1REP=MS1 and MS2\r\nPROTO1=tcp\r\n"));
    // The value each setting shows as its request goes on the wire, in sending order.
    QStringList shownAtSending;
    // settingChanging(true) marks a request going out; the i-th such signal reads the grid value
    // of the i-th key in KeyOrder, which holds only if requests go out in that order, and the size
    // check stops recording after one pass.
    connect(&rig.window.session().requests(), &DeviceRequests::settingChanging, this,
            [&](bool changing) {
                if (changing && shownAtSending.size() < KeyOrder.size())
                    shownAtSending << rig.model().value(KeyOrder.at(shownAtSending.size()));
            });
    MessageWatch messages({"Continue", "Empty them on the device"});
    rig.window.openFile();
    QVERIFY(rig.commandDone());

    QStringList sent;
    QStringList values;
    for (const QString& key : KeyOrder) {
        // Expected: the three values from the file and empty for the rest, since emptying was
        // chosen; none of the old values may remain.
        const QString value = key == "PORT1"    ? QStringLiteral("5000")
                              : key == "IN1REP" ? QStringLiteral("MS1 and MS2")
                              : key == "PROTO1" ? QStringLiteral("tcp")
                                                : QString();
        sent << key + u'=' + value;
        values << value;
    }
    QCOMPARE(setRequests(), sent);
    // Each value was in the grid when its request went out, not only after the command.
    QCOMPARE(shownAtSending, values);
    QCOMPARE(rig.values(), values);
}

// Values set on the simulator before attach are read at log-in; Store then sends back exactly what
// the device holds, key by key.
void TestFileCommands::storeAfterReadingSendsTheValuesBack() {
    Window rig;
    simulator().setValue("APN", "internet.example");
    simulator().setValue("IN1REP", "MS1 and MS2");
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    QStringList stored;
    for (const QString& key : KeyOrder)
        stored << key + u'=' + QString::fromLatin1(simulator().value(key.toLatin1()));
    MessageWatch messages;
    window.storeAll();
    QVERIFY(rig.commandDone());
    QCOMPARE(setRequests(), stored);
    QVERIFY(stored.contains("IN1REP=MS1 and MS2"));
    // Each pair is split at its first '=' and the device's value compared with the part after it.
    for (const QString& text : stored) {
        const qsizetype equals = text.indexOf(u'=');
        QCOMPARE(simulator().value(text.left(equals).toLatin1()), text.mid(equals + 1).toLatin1());
    }
    QTest::qWait(50);
    QVERIFY(messages.texts.isEmpty());
    const EventLog& log = window.session().log();
    // The last log entry sums up the store: 28 of 28 acknowledged.
    QCOMPARE(log.at(log.count() - 1).text, QString("Settings stored: 28 of 28 acknowledged"));
}

// With 60-character values for 27 settings and a device that never answers, Store reports both
// kinds of failure in one message.
void TestFileCommands::storeNamesWhatDidNotReachTheDevice() {
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    // Every value but one too long to send; the one that goes out is never acknowledged.
    const QString tooLong(60, u'7');
    QMap<QString, QString> values;
    for (const QString& key : KeyOrder)
        values[key] = key == "PORT1" ? QStringLiteral("5000") : tooLong;
    rig.fill(values);
    const QByteArray apn = simulator().value("APN");
    // With Answer::Never the messages expect PORT1 as sent and not acknowledged.
    simulator().setAnswer(SimCommunicator::Answer::Never);
    MessageWatch messages;
    window.storeAll();
    QVERIFY(rig.commandDone());

    // Only PORT1 reaches the wire; the 27 long values are held back before sending.
    QCOMPARE(setRequests(), QStringList{"PORT1=5000"});
    QCOMPARE(simulator().value("APN"), apn); // nothing cut and sent
    QTRY_COMPARE(messages.texts.size(), 1);
    // Too many to list in a message that fits the screen: it counts them, and its details name
    // them.
    QCOMPARE(messages.texts.constFirst(),
             QString("Not every setting was stored on the device: 27 not sent and 1 sent and not "
                     "acknowledged (the device may have taken them or not; store them again to "
                     "be sure). The details name each setting, and why."));
    // Those not sent, with why; then the one sent and not acknowledged, which may have reached
    // the device.
    const QStringList lines = messages.details.constFirst().split(u'\n');
    // Summary, blank, "Not sent:", 27 lines, blank, the "Sent, not acknowledged" heading and
    // PORT1's line: 6 + 27, written as 6 + KeyOrder.size() - 1.
    QCOMPARE(lines.size(), 6 + KeyOrder.size() - 1);
    QCOMPARE(lines.at(2), QString("Not sent:"));
    // APN comes first in sending order, so it heads the not-sent list.
    QCOMPARE(lines.at(3), QString("Modem and GPRS: GPRS APN (APN): too long for one "
                                  "request, not sent"));
    // PORT1 must not appear among the 27 not sent.
    QVERIFY(!lines.mid(3, KeyOrder.size() - 1).join(u'\n').contains("PORT1"));
    QVERIFY(lines.at(lines.size() - 2).startsWith("Sent, not acknowledged"));
    QCOMPARE(lines.last(), QString("Monitoring station 1: Port (PORT1)"));
    // Nothing is cut: the value stays in the grid as it was.
    QCOMPARE(rig.model().value(QStringLiteral("APN")), tooLong);
    const EventLog& log = window.session().log();
    QCOMPARE(log.at(log.count() - 1).text,
             QString("Settings stored: 0 of 28 acknowledged, 1 sent and not acknowledged, 27 not "
                     "sent"));
}

// Keys and results are parallel lists; results are held as ints and cast back to SetResult in the
// test.
void TestFileCommands::failureMessage_data() {
    QTest::addColumn<QStringList>("keys"); // the settings that failed, in sending order
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QString>("message");
    // No failures give an empty message: nothing to report.
    QTest::newRow("all acknowledged: no message") << QStringList{} << QList<int>{} << QString();
    QTest::newRow("one not acknowledged")
        << QStringList{"PORT2"} << QList<int>{int(SetResult::NoAcknowledgement)}
        << "Not every setting was stored on the device.\n\n"
           "Sent, not acknowledged (the device may have taken them or not; store them again "
           "to be sure):\n"
           "Monitoring station 2: Port (PORT2)";
    // One of each result: each not-sent reason is listed under "Not sent:" in the given order, and
    // the one not acknowledged, APNUN, under its own heading after them.
    QTest::newRow("each reason, in sending order")
        << QStringList{"APN", "APNUN", "PHNR1", "SIAPRE1", "IP2", "IN2S"}
        << QList<int>{int(SetResult::TooLong),       int(SetResult::NoAcknowledgement),
                      int(SetResult::CannotTravel),  int(SetResult::WriteFailed),
                      int(SetResult::DeviceChanged), int(SetResult::NotAttached)}
        << "Not every setting was stored on the device.\n\n"
           "Not sent:\n"
           "Modem and GPRS: GPRS APN (APN): too long for one request, not sent\n"
           "Monitoring station 1: Dialed number by alarm system (PHNR1): \u201C\u0141\u201D "
           "cannot be sent to the device, which takes only Latin-1 characters and no control "
           "characters, not sent\n"
           "Monitoring station 1: SIA prefix (SIAPRE1): could not be written to the device\n"
           "Monitoring station 2: IP address (IP2): not sent: the device was unplugged\n"
           "Z2: Sensitivity (IN2S): not sent, no device attached\n\n"
           "Sent, not acknowledged (the device may have taken them or not; store them again "
           "to be sure):\n"
           "Modem and GPRS: User (APNUN)";
    // The message may be read over a shoulder: not a character of the password.
    QTest::newRow("a password that cannot travel: none of its characters named")
        << QStringList{"APNPW"} << QList<int>{int(SetResult::CannotTravel)}
        << "Not every setting was stored on the device.\n\n"
           "Not sent:\n"
           "Modem and GPRS: Password (APNPW): it holds a character that cannot be sent to the "
           "device, which takes only Latin-1 characters and no control characters, not sent";
}

// The one message after Open or Store names each setting that did not reach the device.
void TestFileCommands::failureMessage() {
    QFETCH(QStringList, keys);
    QFETCH(QList<int>, results);
    QFETCH(QString, message);
    // One SendFailure per row; a CannotTravel failure gets a value ending in Ł so the message has
    // a character to name, every other gets "1".
    std::vector<SendFailure> failures;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const auto result = static_cast<SetResult>(results.at(i));
        failures.push_back(
            {keys.at(i),
             result == SetResult::CannotTravel ? QStringLiteral("12\u0141") : QStringLiteral("1"),
             result});
    }
    // failureMessage is called on the class alone, so no window is needed.
    QCOMPARE(SettingsCommands::failureMessage(failures), message);
}

// Store shows "N of 28" in the progress label while it sends, with Open, Save and Store disabled,
// and restores them when done.
void TestFileCommands::progressWhileSending() {
    Window rig;
    QVERIFY(rig.attach());
    // Sampled from a timer: a loaded machine may miss a step, never the order or the end.
    simulator().setLatency(std::chrono::milliseconds(40));
    MainWindow& window = rig.window;
    QStringList seen;
    // Starts true and is and-ed with every sample, so one sample with any button enabled makes it
    // false.
    bool buttonsOff = true;
    auto* progress = control<QLabel>(window, "progressLabel");
    const QList<QToolButton*> buttons{control<QToolButton>(window, "openButton"),
                                      control<QToolButton>(window, "saveButton"),
                                      control<QToolButton>(window, "storeButton")};
    QTimer sample;
    connect(&sample, &QTimer::timeout, [&] {
        // Samples only while the progress label is shown.
        if (!progress->isVisible())
            return;
        // Each new text is kept once; repeats of the same step are skipped.
        if (seen.isEmpty() || seen.last() != progress->text())
            seen << progress->text();
        for (QToolButton* button : buttons)
            buttonsOff = buttonsOff && !button->isEnabled();
    });
    sample.start(5);
    window.storeAll();
    QVERIFY(rig.commandDone());
    sample.stop();

    // More than two texts show that the label went through steps rather than jumping to the end.
    QVERIFY2(seen.size() > 2, qPrintable(seen.join(", ")));
    QVERIFY(seen.first().endsWith(QStringLiteral(" of 28")));
    QCOMPARE(seen.last(), QString("28 of 28"));
    int previous = 0;
    for (const QString& text : seen) {
        // The first word of "N of 28" is the count; each must exceed the one before, so no step
        // goes back or repeats.
        const int count = text.section(u' ', 0, 0).toInt();
        QVERIFY2(count > previous, qPrintable(seen.join(", ")));
        previous = count;
    }
    // Disabled at every sample; afterwards the label is hidden and the buttons enabled again.
    QVERIFY(buttonsOff);
    QVERIFY(!progress->isVisible());
    for (QToolButton* button : buttons)
        QVERIFY(button->isEnabled());
}

// A timer fires 50 ms into Store and calls Store, Open and Save from inside it; none of them may
// run while Store does.
void TestFileCommands::noCommandRunsInsideAnother() {
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    simulator().setLatency(std::chrono::milliseconds(10));
    MainWindow& window = rig.window;
    int asked = 0;
    // The choosers count their calls and return an empty name; a count of 0 shows Open and Save
    // never got as far as asking for a file.
    const auto ask = [&] {
        ++asked;
        return QString();
    };
    window.setFileChooser(MainWindow::FileQuestion::Open, ask);
    window.setFileChooser(MainWindow::FileQuestion::Save, ask);
    bool fired = false;
    QTimer inner;
    inner.setSingleShot(true);
    // Runs inside the event loop of the outer Store, while its requests are under way.
    connect(&inner, &QTimer::timeout, [&] {
        fired = true;
        window.storeAll();
        window.openFile();
        window.saveFile();
    });
    inner.start(50);
    window.storeAll();
    QVERIFY(rig.commandDone());
    QVERIFY(fired);
    // One pass of requests only: the inner Store sent nothing.
    QCOMPARE(setRequests().size(), KeyOrder.size());
    QCOMPARE(asked, 0);
}

// Save needs no device; a new file holds only the [KT5] section with every key in KeyOrder, CRLF
// line ends and 8-bit text.
void TestFileCommands::saveToANewFile() {
    QTemporaryDir dir;
    Window rig;
    MainWindow& window = rig.window;
    rig.fill(distinctValues());
    rig.saveName = dir.filePath(QStringLiteral("new.kt5"));
    MessageWatch messages;
    window.saveFile();

    QByteArray expected("[KT5]\r\n");
    const QMap<QString, QString> values = distinctValues();
    // Each line is made 8-bit with toLatin1, as the file is.
    for (const QString& key : KeyOrder)
        expected += (key + u'=' + values.value(key)).toLatin1() + "\r\n";
    QCOMPARE(readAll(rig.saveName), expected);
    QVERIFY(expected.contains("\r\nAPNUN=\r\n"));
    QVERIFY(expected.contains("\r\nAPNPW=secret\r\n")); // masked on screen only
    QVERIFY(messages.texts.isEmpty());
}

// Saving into a file with comments, other sections and entries of its own keeps the file line by
// line and changes only the values of known keys in the settings section.
void TestFileCommands::saveIntoAHandWrittenFile() {
    QTemporaryDir dir;
    Window rig;
    MainWindow& window = rig.window;
    rig.fill(distinctValues());
    rig.saveName = dir.filePath(QStringLiteral("hand.kt5"));
    // The settings section is written "[kt5]" in lower case, PORT1 has spaces round "=", ip1 is
    // lower case and PORT1 appears twice.
    const QByteArray handWritten = "; Written by hand for site 12\r\n"
                                   "[Site]\r\n"
                                   "PORT1=keep\r\n"
                                   "\r\n"
                                   "[kt5]\r\n"
                                   "; station 1 first\r\n"
                                   "PORT1 = 1\r\n"
                                   "ip1=10.0.0.1\r\n"
                                   "Comment=not ours\r\n"
                                   "PORT1=second\r\n"
                                   "\r\n"
                                   "[Other]\r\n"
                                   "APN=keep\r\n";
    QVERIFY(writeAll(rig.saveName, handWritten));
    window.saveFile();

    // Only the first PORT1 and ip1 take new values, keeping their spelling and spacing; the
    // unknown Comment and the second PORT1 stay as they were.
    QByteArray expected = "; Written by hand for site 12\r\n"
                          "[Site]\r\n"
                          "PORT1=keep\r\n"
                          "\r\n"
                          "[kt5]\r\n"
                          "; station 1 first\r\n"
                          "PORT1 = port1-v\r\n"
                          "ip1=ip1-v\r\n"
                          "Comment=not ours\r\n"
                          "PORT1=second\r\n";
    const QMap<QString, QString> values = distinctValues();
    // Keys the section lacked are added at its end in KeyOrder order, before the blank line that
    // leads to [Other]; PORT1 and IP1 are left out since the section had them.
    for (const QString& key : KeyOrder) {
        if (key != "PORT1" && key != "IP1")
            expected += (key + u'=' + values.value(key)).toLatin1() + "\r\n";
    }
    // [Site] and [Other] keep their own PORT1 and APN.
    expected += "\r\n"
                "[Other]\r\n"
                "APN=keep\r\n";
    QCOMPARE(readAll(rig.saveName), expected);
}

// Each row gives the file's text encoding and its line end.
void TestFileCommands::openAndSaveAWindowsFile_data() {
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("lineEnd");
    QTest::newRow("UTF-16 little-endian with its mark") << "UTF-16 LE"
                                                        << "\r\n";
    QTest::newRow("UTF-16 big-endian with its mark") << "UTF-16 BE"
                                                     << "\r\n";
    QTest::newRow("CR line ends") << "Latin-1"
                                  << "\r";
    QTest::newRow("UTF-16 with CR line ends") << "UTF-16 LE"
                                              << "\r";
}

void TestFileCommands::openAndSaveAWindowsFile() {
    QFETCH(QString, encoding);
    QFETCH(QString, lineEnd);
    // As an editor on Windows saves it: "ANSI" or "Unicode" with a byte-order mark.
    const auto saved = [&](const QString& text) {
        if (encoding == "Latin-1")
            return text.toLatin1();
        QStringEncoder encoder(encoding == "UTF-16 BE" ? QStringConverter::Utf16BE
                                                       : QStringConverter::Utf16LE,
                               QStringConverter::Flag::WriteBom);
        return QByteArray(encoder.encode(text));
    };
    const auto fileWith = [&](const QMap<QString, QString>& values) {
        // The UTF-16 files carry a comment with letters outside Latin-1, which Save must keep.
        QString text = (encoding == "Latin-1" ? QStringLiteral("; site 12")
                                              : QStringLiteral("; \u0141\u00F3d\u017A, site 12")) +
                       lineEnd + "[KT5]" + lineEnd;
        for (const QString& key : KeyOrder)
            text += key + u'=' + values.value(key) + lineEnd;
        // Each file ends with a blank line and an [Other] section that Save must leave in place.
        return text + lineEnd + "[Other]" + lineEnd + "PORT1=keep" + lineEnd;
    };
    QMap<QString, QString> fromFile;
    for (const QString& key : KeyOrder)
        fromFile[key] = key.toLower() + QStringLiteral("-f");

    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    // Open and Save use the same name, so the save writes back into the file just read.
    rig.openName = rig.saveName = dir.filePath(QStringLiteral("windows.kt5"));
    QVERIFY(writeAll(rig.openName, saved(fileWith(fromFile))));
    MessageWatch messages;
    window.openFile();
    QVERIFY(rig.commandDone());
    QStringList sent;
    QStringList shown;
    for (const QString& key : KeyOrder) {
        sent << key + u'=' + fromFile.value(key);
        shown << fromFile.value(key);
    }
    // Every value from the file is sent and shown as read, whatever the encoding and line end.
    QCOMPARE(setRequests(), sent);
    QCOMPARE(rig.values(), shown);

    rig.fill(distinctValues());
    window.saveFile();
    // After new values are filled in, the saved bytes must match the same layout, encoding, mark
    // and line ends with those values: Save keeps the file's form.
    QCOMPARE(readAll(rig.saveName), saved(fileWith(distinctValues())));
    QVERIFY(messages.texts.isEmpty());
}

// A read-only file: Save fails with one message naming it, and the old bytes stay.
void TestFileCommands::failedSaveLeavesTheFile() {
    QTemporaryDir dir;
    Window rig;
    MainWindow& window = rig.window;
    rig.fill(distinctValues());
    rig.saveName = dir.filePath(QStringLiteral("locked.kt5"));
    const QByteArray old("[KT5]\r\nAPN=old\r\n");
    QVERIFY(writeAll(rig.saveName, old));
    // Read permission only, for owner, group and others.
    QVERIFY(QFile::setPermissions(rig.saveName,
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    MessageWatch messages;
    window.saveFile();
    QCOMPARE(messages.texts, QStringList{"Unable to write to " + rig.saveName});
    QCOMPARE(readAll(rig.saveName), old);
}

// Each row names what stands at the save name, the tail that ends the refusal message, and the
// permission bits expected of the saved file.
void TestFileCommands::saveWritesOnlyARegularFile_data() {
    QTest::addColumn<QString>("target");  // what the chosen name stands for
    QTest::addColumn<QString>("refusal"); // after the name in the message; empty: saved
    QTest::addColumn<int>("mode");        // of the file saved
    // 0600: a new file gets read and write for its owner only.
    QTest::newRow("a new file holds the PIN: its owner's alone") << "none"
                                                                 << "" << 0600;
    // 0664 is the mode makeFile sets, which a replaced file keeps.
    QTest::newRow("a replaced file keeps its mode") << "file"
                                                    << "" << 0664;
    QTest::newRow("a symbolic link: the file it points at") << "link"
                                                            << "" << 0664;
    QTest::newRow("a FIFO") << "fifo"
                            << ": it is a pipe (FIFO), not a file." << 0;
    QTest::newRow("a folder") << "folder"
                              << ": it is a folder." << 0;
}

void TestFileCommands::saveWritesOnlyARegularFile() {
    QFETCH(QString, target);
    QFETCH(QString, refusal);
    QFETCH(int, mode);
    QTemporaryDir dir;
    Window rig;
    MainWindow& window = rig.window;
    rig.fill(distinctValues());
    rig.saveName = dir.filePath(QStringLiteral("site.kt5"));
    const QString real = dir.filePath(QStringLiteral("real.kt5"));
    const QByteArray old("[KT5]\r\nAPN=old\r\n");
    // makeFile writes the old contents and sets 0664: read and write for owner and group, read for
    // others.
    const auto makeFile = [&old](const QString& path) {
        return writeAll(path, old) &&
               QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                               QFile::WriteGroup | QFile::ReadOther);
    };
    // For "none" nothing is made, so Save creates a new file; for "link" the name is a symbolic
    // link to real.kt5, which holds the old contents.
    if (target == "file")
        QVERIFY(makeFile(rig.saveName));
    else if (target == "link")
        QVERIFY(makeFile(real) && QFile::link(real, rig.saveName));
    else if (target == "fifo")
        QVERIFY(mkfifo(QFile::encodeName(rig.saveName).constData(), 0644) == 0);
    else if (target == "folder")
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("site.kt5")));
    MessageWatch messages;
    window.saveFile();

    // Refused: one message naming the path with the row's reason, and still no regular file there.
    if (!refusal.isEmpty()) {
        QCOMPARE(messages.texts, QStringList{"Unable to write to " + rig.saveName + refusal});
        QCOMPARE(QFileInfo(rig.saveName).isFile(), false);
        return;
    }
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(u'\n')));
    QVERIFY(readAll(rig.saveName).startsWith("[KT5]\r\nAPN=apn-v\r\n"));
    // For a link the mode is checked on the file it points at, and the name must still be a link:
    // the file was written through it, not replaced.
    const QString file = target == "link" ? real : rig.saveName;
    QCOMPARE(QFileInfo(rig.saveName).isSymLink(), target == "link");
    struct stat info {};
    QCOMPARE(stat(QFile::encodeName(file).constData(), &info), 0);
    // 07777 keeps the permission, set-id and sticky bits and drops the file type.
    QCOMPARE(static_cast<int>(info.st_mode & 07777), mode);
}

void TestFileCommands::saveWritesNothingTheFileCannotHold_data() {
    QTest::addColumn<QByteArray>("opened"); // the file Open reads the values from
    QTest::addColumn<bool>("intoTheSame");  // Save into that file, or a new one
    QTest::addColumn<QString>("message");   // empty: saved
    // Without a mark, as editors on Linux save it.
    const QByteArray utf8("[KT5]\r\nAPN=Krak\xC3\xB3w\r\nAPNUN=\xC5\x81\xC3\xB3"
                          "d\xC5\xBA\r\n");
    // A new file's text is 8-bit Latin-1, and the APNUN value holds letters outside it, so nothing
    // is saved and the message names them.
    QTest::newRow("from a UTF-8 file into a new one")
        << utf8 << false
        << "Nothing was saved: %1 cannot hold these values as they are:\nModem and GPRS: User "
           "(APNUN): \u201C\u0141\u201D and \u201C\u017A\u201D cannot be written into this file, "
           "whose text is 8-bit (Latin-1)";
    // Back into the UTF-8 file it came from, the values can be written as they are.
    QTest::newRow("from a UTF-8 file back into it") << utf8 << true << "";
}

void TestFileCommands::saveWritesNothingTheFileCannotHold() {
    QFETCH(QByteArray, opened);
    QFETCH(bool, intoTheSame);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    rig.openName = dir.filePath(QStringLiteral("utf8.kt5"));
    QVERIFY(writeAll(rig.openName, opened));
    {
        // Scoped, so its answers and texts end before the save.
        MessageWatch opening({"Leave them as they are"});
        window.openFile();
        QVERIFY(rig.commandDone());
        QTRY_COMPARE(opening.texts.size(), 2); // the missing entries, and Łódź not sent
    }
    // Read as the UTF-8 it is: the letters as typed, and on the wire as the device's 8-bit text.
    QCOMPARE(rig.model().value(QStringLiteral("APN")), QString("Krak\u00F3w"));
    QCOMPARE(rig.model().value(QStringLiteral("APNUN")), QString("\u0141\u00F3d\u017A"));
    QCOMPARE(simulator().value("APN"), QByteArray("Krak\xF3w"));

    // Save goes either into the opened file or into a new name in the same folder.
    rig.saveName = intoTheSame ? rig.openName : dir.filePath(QStringLiteral("new.kt5"));
    MessageWatch saving;
    // Ctrl+S goes through the window's shortcut, which needs the window active.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    if (message.isEmpty()) {
        QTest::qWait(50);
        QVERIFY2(saving.texts.isEmpty(), qPrintable(saving.texts.join(u'\n')));
        const QByteArray saved = readAll(rig.saveName);
        // The saved file holds the two values in the same UTF-8 bytes as the file opened.
        QVERIFY2(saved.contains("\r\nAPN=Krak\xC3\xB3w\r\nAPNUN=\xC5\x81\xC3\xB3"
                                "d\xC5\xBA\r\n"),
                 saved.constData());
        // No UTF-8 byte-order mark is added to a file that had none.
        QVERIFY(!saved.startsWith("\xEF\xBB\xBF"));
        return;
    }
    QTRY_COMPARE(saving.texts, QStringList{message.arg(rig.saveName)});
    // The refused save leaves no file at the new name.
    QVERIFY(!QFile::exists(rig.saveName));
}

void TestFileCommands::whatReadingPassesOverIsNamed_data() {
    QTest::addColumn<bool>("compare");
    QTest::newRow("open") << false;
    QTest::newRow("compare") << true;
}

// Open and Compare both report, in one message, each line the reader passes over: a key given
// again, an unknown key and a second [KT5] section.
void TestFileCommands::whatReadingPassesOverIsNamed() {
    QFETCH(bool, compare);
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    rig.openName = dir.filePath(QStringLiteral("twice.kt5"));
    window.setFileChooser(MainWindow::FileQuestion::Compare, [&rig] { return rig.openName; });
    // Lines: 1 [KT5], 2 PORT1=6000, 3 Owner, 4 PORT1 again, 5 a second [KT5], 6 PORT2=8000.
    QVERIFY(writeAll(rig.openName, "[KT5]\r\nPORT1=6000\r\nOwner=site 12\r\nPORT1=7000\r\n"
                                   "[KT5]\r\nPORT2=8000\r\n"));
    MessageWatch messages({"Leave them as they are"});
    // Compare shows a CompareDialog, rejected as soon as it is up; Open runs as a command and is
    // waited for.
    if (compare) {
        answerModal<CompareDialog>([](CompareDialog* dialog) { dialog->reject(); });
        window.compareWithFile();
    } else {
        window.openFile();
        QVERIFY(rig.commandDone());
    }
    QVERIFY(!messages.texts.isEmpty());
    QCOMPARE(messages.texts.first(),
             "Some lines of " + rig.openName +
                 " are not read:\n"
                 "PORT1 is given 2 times (lines 2 and 4); the first counts\n"
                 "Owner (line 3) is none of the communicator's settings; it is not read\n"
                 "a further [KT5] section (line 5) is not read");
    // Read as before: the first entry counts, the second section not at all.
    if (!compare)
        QCOMPARE(setRequests(), QStringList{"PORT1=6000"});
}

// A file of thousands of unknown entries gives a message that still fits on the screen.
void TestFileCommands::manyLinesPassedOverAreCounted() {
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    rig.openName = dir.filePath(QStringLiteral("notes.kt5"));
    window.setFileChooser(MainWindow::FileQuestion::Compare, [&rig] { return rig.openName; });
    QByteArray contents("[KT5]\r\nPORT1=6000\r\n");
    for (int i = 1; i <= 25; ++i)
        contents += "Note" + QByteArray::number(i) + "=x\r\n";
    QVERIFY(writeAll(rig.openName, contents));
    MessageWatch messages;
    answerModal<CompareDialog>([](CompareDialog* dialog) { dialog->reject(); });
    window.compareWithFile();
    QCOMPARE(messages.texts.size(), 1);
    const QStringList lines = messages.texts.first().split(u'\n');
    // The heading, 20 listed lines and the closing count: 1 + 20 + 1.
    QCOMPARE(lines.size(), 1 + 20 + 1);
    QCOMPARE(lines.at(20),
             "Note20 (line 22) is none of the communicator's settings; it is not read");
    // 25 notes less the 20 listed leaves 5.
    QCOMPARE(lines.last(), "and 5 more");
}

// With saveName cleared the chooser gives no name, and Save must neither write nor say anything.
void TestFileCommands::cancelledSaveWritesNothing() {
    QTemporaryDir dir;
    Window rig;
    MainWindow& window = rig.window;
    rig.fill(distinctValues());
    MessageWatch messages;
    rig.saveName.clear();
    window.saveFile();
    QTest::qWait(50);
    QVERIFY(messages.texts.isEmpty());
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestFileCommands::fileDialogs_data() {
    QTest::addColumn<bool>("forOpen");
    QTest::newRow("open") << true;
    QTest::newRow("save") << false;
}

// Uses the window's own QFileDialog rather than the fixture's choosers, and checks its filter,
// default suffix, file mode and overwrite option for Open and for Save.
void TestFileCommands::fileDialogs() {
#if defined(__SANITIZE_THREAD__)
    // QFileDialog reads the folder on a thread of Qt's own, whose hand-offs happen inside the
    // uninstrumented library and would be reported as races.
    QSKIP("QFileDialog's own thread is invisible to ThreadSanitizer");
#endif
    QFETCH(bool, forOpen);
    QTemporaryDir dir;
    const QString site = dir.filePath(QStringLiteral("site.kt5"));
    QVERIFY(writeAll(site, "[KT5]\r\n"));
    // The window's own dialogs: no answer of the test's in their place.
    SimFixture sim;
    MainWindow window;
    window.show();
    // Open goes on to ask about the 28 settings the file lacks: cancelled there.
    MessageWatch messages({"Cancel"});
    const auto command = [&] { forOpen ? window.openFile() : window.saveFile(); };

    QStringList filters;
    QString suffix;
    bool existingOnly = false;
    bool confirmsOverwrite = true;
    // Records the dialog's settings, points it at the temporary folder and accepts the bare name
    // "site", which the default suffix makes site.kt5.
    answerModal<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        existingOnly = dialog->fileMode() == QFileDialog::ExistingFile;
        confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        dialog->setDirectory(dir.path());
        // The dialog leaves a focused name box as the user typed it: take the focus away
        // first. A name without an extension gets ".kt5".
        if (QWidget* focused = dialog->focusWidget())
            focused->clearFocus();
        dialog->selectFile(QStringLiteral("site"));
        static_cast<QDialog*>(dialog)->accept(); // as the dialog's own button does
    });
    // Open's first message starts with the path, up to " lacks ", so that part names the file
    // read; Save must have written every setting, ending with IN2S, last in KeyOrder.
    command();
    // The file chosen is the one read, or written.
    if (forOpen)
        QCOMPARE(messages.texts.value(0).section(QStringLiteral(" lacks "), 0, 0), site);
    else
        QVERIFY(readAll(site).endsWith("\r\nIN2S=\r\n"));
    QCOMPARE(filters, QStringList{"Settings(*.kt5)"});
    QCOMPARE(suffix, QString("kt5"));
    QCOMPARE(existingOnly, forOpen);
    // Save turns off the dialog's own question about replacing a file.
    if (!forOpen)
        QVERIFY(!confirmsOverwrite);

    // The next showing starts with the file last chosen; cancelled, nothing is read or written.
    QVERIFY(writeAll(site, "[KT5]\r\n"));
    QStringList startsWith;
    // The second dialog is only read: selectedFiles gives the file it starts with, then it is
    // rejected.
    answerModal<QFileDialog>([&](QFileDialog* dialog) {
        startsWith = dialog->selectedFiles();
        dialog->reject();
    });
    command();
    QCOMPARE(startsWith, QStringList{site});
    QTest::qWait(50);
    // Open keeps only its first message and Save has none: the cancelled showing adds nothing.
    QCOMPARE(messages.texts.size(), forOpen ? 1 : 0);
    QCOMPARE(readAll(site), QByteArray("[KT5]\r\n"));
}

// Opens the grid's own editor on the "GPRS APN" value and types into it; the editor stays open.
QLineEdit* typeIntoApn(MainWindow& window, const QString& text) {
    // Two single clicks on column 1 of the APN row, the cell holding its value.
    SettingsGrid* sg = window.grid(GPRSConnectionTable);
    const int row = sg->rowOf(QStringLiteral("APN"));
    const QPoint centre = sg->visualRect(sg->model()->index(row, 1)).center();
    QTest::mouseClick(sg->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseClick(sg->viewport(), Qt::LeftButton, {}, centre);
    // The view opens its editor once a double click is no longer possible.
    if (!QTest::qWaitFor([sg] { return sg->openEditor() != nullptr; }))
        return nullptr;
    auto* editor = qobject_cast<QLineEdit*>(sg->openEditor());
    // All selected, so the typed text replaces the cell's text instead of joining it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    return editor;
}

void TestFileCommands::typedTextIsInTheCellFirst_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("store sends it") << "store";
    QTest::newRow("save writes it") << "save";
    QTest::newRow("open replaces it for good") << "open";
    QTest::newRow("the log-in's read replaces it for good") << "read";
    QTest::newRow("closing the window keeps it") << "close";
}

// Text typed into an open editor and not yet committed is what each command works from: Store
// sends it, Save writes it, closing keeps it, and Open or a new read replaces it.
void TestFileCommands::typedTextIsInTheCellFirst() {
    QFETCH(QString, command);
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    rig.saveName = dir.filePath(QStringLiteral("saved.kt5"));
    rig.openName = dir.filePath(QStringLiteral("site.kt5"));
    QVERIFY(writeAll(rig.openName, "[KT5]\r\nAPN=from.file\r\n"));
    simulator().setValue("APN", "from.device");
    // Replacing the typed value, and leaving what the file lacks alone.
    MessageWatch messages({"Continue", "Leave them as they are", "Discard them"});
    QLineEdit* editor = typeIntoApn(window, QStringLiteral("typed.apn"));
    QVERIFY(editor);
    // No focus change: the editor is still open when the command runs.
    SettingsGrid* grid = window.grid(GPRSConnectionTable);
    // The editor must still be open here, so the command itself has to take its text.
    QVERIFY(grid->openEditor());

    QString expected = QStringLiteral("typed.apn");
    if (command == "store") {
        window.storeAll();
        QVERIFY(rig.commandDone());
        QCOMPARE(setRequests().value(0), QString("APN=typed.apn"));
    } else if (command == "save") {
        window.saveFile();
        QVERIFY(readAll(rig.saveName).startsWith("[KT5]\r\nAPN=typed.apn\r\n"));
    } else if (command == "open") {
        window.openFile();
        QVERIFY(rig.commandDone());
        expected = QStringLiteral("from.file");
    } else if (command == "read") {
        // Unplugged, then plugged in again once the toolbar is hidden; after the read, the
        // device's value replaces the typed one.
        simulator().unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!window.toolBar()->isVisible(), 15000);
        simulator().plug();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ready(), 15000);
        expected = QStringLiteral("from.device");
    } else {
        window.close();
    }
    // Every command closes the editor.
    QVERIFY(!grid->openEditor());
    // Whatever takes the focus later, no editor is left to write over the cell.
    window.grid(MSTable)->setFocus();
    QTest::qWait(50);
    // The model holds the value expected for the command, after focus has moved elsewhere.
    QCOMPARE(rig.model().value(QStringLiteral("APN")), expected);
}

// Each row gives the APN line of a file, the value the grid should show and the reason in the
// failure message; an empty reason means the value is sent.
void TestFileCommands::valuesThatCannotTravelAreNotSent_data() {
    QTest::addColumn<QByteArray>("apnInFile");
    QTest::addColumn<QString>("apnShown");
    QTest::addColumn<QString>("reason"); // empty: sent
    // This file starts with a UTF-8 byte-order mark, so it is read as UTF-8.
    QTest::newRow("outside Latin-1, in a UTF-8 file")
        << QByteArray("\xEF\xBB\xBF[KT5]\r\nAPN=\xC5\x81\xC3\xB3"
                      "d\xC5\xBA\r\n")
        << "Łódź"
        << "“Ł” and “ź” cannot be sent to the device, which takes only Latin-1 characters and no "
           "control characters, not sent";
    // \x01 is a control character: within Latin-1, yet refused.
    QTest::newRow("a control character, in a Latin-1 file")
        << QByteArray("[KT5]\r\nAPN=inter\x01net\r\n") << QString("inter\x01net")
        << "U+0001 cannot be sent to the device, which takes only Latin-1 characters and no "
           "control characters, not sent";
    // A Latin-1 letter beyond ASCII, read from the 8-bit file, is sent.
    QTest::newRow("Latin-1 beyond ASCII travels")
        << QByteArray("[KT5]\r\nAPN=Krak\xF3w\r\n") << "Kraków"
        << "";
}

void TestFileCommands::valuesThatCannotTravelAreNotSent() {
    QFETCH(QByteArray, apnInFile);
    QFETCH(QString, apnShown);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    rig.openName = dir.filePath(QStringLiteral("site.kt5"));
    // PORT1 follows, so something from the file is sent in every row.
    QVERIFY(writeAll(rig.openName, apnInFile + "PORT1=5000\r\n"));
    const QByteArray apnBefore = simulator().value("APN");
    MessageWatch messages({"Empty them on the device"});
    window.openFile();
    QVERIFY(rig.commandDone());
    QCOMPARE(rig.model().value(QStringLiteral("APN")), apnShown);
    QStringList sent = setRequests();
    // Every key is sent, except APN when it is refused.
    QCOMPARE(sent.size(), KeyOrder.size() - (reason.isEmpty() ? 0 : 1));
    QVERIFY(sent.contains("PORT1=5000"));
    if (reason.isEmpty()) {
        // APN is first in sending order.
        QCOMPARE(sent.first(), "APN=" + apnShown);
        QCOMPARE(simulator().value("APN"), apnShown.toLatin1());
        QTest::qWait(50);
        QCOMPARE(messages.texts.size(), 1); // the question about the missing settings
        return;
    }
    // Nothing of it reached the device, not even with a "?" in place.
    QVERIFY(!sent.first().startsWith("APN="));
    QCOMPARE(simulator().value("APN"), apnBefore);
    // The question about the missing settings, then the failure message.
    QTRY_COMPARE(messages.texts.size(), 2);
    QCOMPARE(rig.checks.listed.size(), 1);
    // The failure message: summary, a blank line, the heading and APN's line with the row's
    // reason.
    QCOMPARE(messages.texts.constLast().split(u'\n'),
             (QStringList{"Not every setting was stored on the device.", "",
                          "Not sent:", "Modem and GPRS: GPRS APN (APN): " + reason}));
}

// The name box's completion pop-up is still up when the dialog is accepted; afterwards no visible
// Qt::Popup window may remain.
void TestFileCommands::noPopUpOutlivesItsDialog() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("QFileDialog's own thread is invisible to ThreadSanitizer");
#endif
    QTemporaryDir dir;
    // Three names that share "si", so typing it offers several completions.
    for (const char* name : {"site.kt5", "side.kt5", "sister.kt5"})
        QVERIFY(writeAll(dir.filePath(QString::fromLatin1(name)), "[KT5]\r\n"));
    SimFixture sim;
    MainWindow window;
    window.show();
    // rememberFolder makes the dialog start in the temporary folder.
    SettingsFileDialog::rememberFolder(dir.path());
    MessageWatch messages({"Cancel"});
    bool poppedUp = false;
    answerModal<QFileDialog>([&](QFileDialog* dialog) {
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameBox);
        nameBox->setFocus();
        // Typed as a user types a path: the box offers to complete it in a pop-up, which then
        // takes the keys, as it does on a desktop.
        const auto typeKeys = [nameBox](const QString& keys) {
            // Each key goes to the active pop-up if one is up, else to the name box.
            for (const QChar key : keys) {
                QWidget* popUp = QApplication::activePopupWidget();
                QTest::keyClicks(popUp ? popUp : nameBox, QString(key));
            }
        };
        typeKeys(dir.path() + QStringLiteral("/si"));
        poppedUp = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; });
        // Confirmed while the pop-up is still up, as Enter in the name box does.
        dialog->selectFile(dir.filePath(QStringLiteral("site.kt5")));
        static_cast<QDialog*>(dialog)->accept();
    });
    window.openFile();
    // Read, and cancelled at the question about what it lacks.
    QCOMPARE(messages.texts.value(0).section(QStringLiteral(" lacks "), 0, 0),
             dir.filePath(QStringLiteral("site.kt5")));
    QVERIFY(poppedUp);
    // 300 ms for a lingering pop-up to show before the check.
    QTest::qWait(300);
    // Every top-level widget is checked; a visible one of type Popup fails with its class name.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        QVERIFY2(!(widget->isVisible() && widget->windowType() == Qt::Popup),
                 widget->metaObject()->className());
    }
}

void TestFileCommands::dialogsStartInTheFolderLastUsed() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("QFileDialog's own thread is invisible to ThreadSanitizer");
#endif
    // The tool's stored settings are cleared first, so no folder from an earlier test or run is
    // remembered.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Talvora"),
              QStringLiteral("Talvora GPRS"))
        .clear();
    QTemporaryDir site;
    QVERIFY(writeAll(site.filePath(QStringLiteral("site.kt5")), "[KT5]\r\n"));
    // startFolder opens a dialog through choose and records the folder it starts in; given pick,
    // it accepts that file, else answerModal rejects the dialog.
    const auto startFolder = [](const std::function<void()>& choose, const QString& pick) {
        QString folder;
        answerModal<QFileDialog>([&](QFileDialog* dialog) {
            folder = dialog->directory().absolutePath();
            if (pick.isEmpty())
                return;
            if (QWidget* focused = dialog->focusWidget())
                focused->clearFocus();
            dialog->selectFile(pick);
            static_cast<QDialog*>(dialog)->accept();
        });
        choose();
        return folder;
    };
    SimFixture sim;
    {
        // The first time: the user's documents folder, not the folder the program started in.
        MainWindow window;
        window.show();
        const auto open = [&window] { window.openFile(); };
        const auto save = [&window] { window.saveFile(); };
        QCOMPARE(startFolder(open, QString()), documentsFolder());
        // Saved into new.kt5 in the site folder; the dialog still started in the documents folder.
        QCOMPARE(startFolder(save, site.filePath(QStringLiteral("new.kt5"))), documentsFolder());
        QVERIFY(QFile::exists(site.filePath(QStringLiteral("new.kt5"))));
        // Either dialog goes on from the folder of the last settings file.
        QCOMPARE(startFolder(open, QString()), site.path());
    }
    // The next run starts there too.
    MainWindow window;
    window.show();
    // A new window takes the remembered folder from the stored settings, for Open and for Save.
    QCOMPARE(startFolder([&window] { window.openFile(); }, QString()), site.path());
    QCOMPARE(startFolder([&window] { window.saveFile(); }, QString()), site.path());
}

// Rows cover each save dialog: the typed name, how it is confirmed, a file already there, the
// answer to the replace question and the file written.
void TestFileCommands::saveDialogsNameTheFileTheyAskAbout_data() {
    QTest::addColumn<QString>("command");  // "save", "report" or "event log"
    QTest::addColumn<QString>("typed");    // into the dialog's name box
    QTest::addColumn<bool>("enter");       // Enter in the name box, else the dialog's Save button
    QTest::addColumn<QString>("existing"); // a file in the folder before; empty: none
    QTest::addColumn<QString>("answer");   // to the question whether to replace it; empty: none
    QTest::addColumn<QString>("written");  // the file written; empty: none
    // A dot in the name is not taken as a suffix: ".kt5" is still added.
    QTest::newRow("settings: a name with a dot gets .kt5") << "save"
                                                           << "Krakow site 1.2" << true << ""
                                                           << ""
                                                           << "Krakow site 1.2.kt5";
    // An upper-case .KT5 already counts as the suffix, so none is added.
    QTest::newRow("settings: .KT5 in capitals stays") << "save"
                                                      << "x.KT5" << false << ""
                                                      << ""
                                                      << "x.KT5";
    QTest::newRow("report: a name with dots gets .pdf") << "report"
                                                        << "Smith 14.12.2026" << true << ""
                                                        << ""
                                                        << "Smith 14.12.2026.pdf";
    // keep.pdf is the file asked about, since the suffix is added before the check; "&No" keeps it
    // and the dialog stays.
    QTest::newRow("report: the file that .pdf names is asked about, and kept")
        << "report"
        << "keep" << true << "keep.pdf"
        << "&No"
        << "";
    QTest::newRow("report: a name with dots, its .pdf file asked about, and kept")
        << "report"
        << "Smith 14.12.2026" << true << "Smith 14.12.2026.pdf"
        << "&No"
        << "";
    // "&Yes", confirmed with the Save button: keep.pdf is replaced.
    QTest::newRow("report: the file that .pdf names is asked about, and replaced")
        << "report"
        << "keep" << false << "keep.pdf"
        << "&Yes"
        << "keep.pdf";
    QTest::newRow("event log: the file that .csv names is asked about, and kept")
        << "event log"
        << "keep" << true << "keep.csv"
        << "&No"
        << "";
    QTest::newRow("event log: a name with dots gets .csv") << "event log"
                                                           << "Smith 14.12.2026" << false << ""
                                                           << ""
                                                           << "Smith 14.12.2026.csv";
}

// Each save dialog gives the name its suffix before it takes it, so that the file it asks about
// replacing is the one written.
void TestFileCommands::saveDialogsNameTheFileTheyAskAbout() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("QFileDialog's own thread is invisible to ThreadSanitizer");
#endif
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(QString, existing);
    QFETCH(QString, answer);
    QFETCH(QString, written);
    QTemporaryDir dir;
    // An existing file's contents, to tell whether it was kept or replaced.
    const QByteArray before("written before");
    if (!existing.isEmpty())
        QVERIFY(writeAll(dir.filePath(existing), before));
    SettingsFileDialog::rememberFolder(dir.path());
    SimFixture sim;
    MainWindow window;
    window.show();
    // Only rows with an existing file expect a replace question, answered with the row's text;
    // others give no answers.
    MessageWatch questions(answer.isEmpty() ? QStringList() : QStringList{answer});
    bool stillAsking = false;
    answerModal<QFileDialog>([&](QFileDialog* dialog) {
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameBox);
        nameBox->setFocus();
        // Cleared, so only the typed name counts.
        nameBox->clear();
        QTest::keyClicks(nameBox, typed);
        // The pop-up that offers to complete the name goes before the name is confirmed.
        for (QCompleter* completer : dialog->findChildren<QCompleter*>())
            completer->popup()->hide();
        // Focus back on the name box, so Enter goes to it.
        nameBox->setFocus();
        if (enter) {
            QTest::keyClick(nameBox, Qt::Key_Return);
        } else {
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QVERIFY(buttons);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        }
        // Answered "No", the dialog stays for another name.
        stillAsking = dialog->isVisible();
    });
    // After "&No" the dialog is still up when the answer returns, and answerModal rejects it so
    // the command ends.
    if (command == "save") {
        window.saveFile();
    } else if (command == "report") {
        window.saveReport();
    } else {
        window.showEventLog();
        // The event log's CSV save is reached through its window's button.
        window.eventLogWindow()->saveCsvButton()->click();
    }

    // The dialog stays up exactly when nothing is written.
    QCOMPARE(stillAsking, written.isEmpty());
    if (answer.isEmpty()) {
        QCOMPARE(questions.texts, QStringList());
    } else {
        QCOMPARE(questions.texts.size(), 1);
        // The question names the file with its suffix, as the existing file is named.
        QCOMPARE(questions.texts.constFirst(),
                 existing + QStringLiteral(" already exists.\nDo you want to replace it?"));
    }
    // The folder holds one file: the one written, or the existing one kept.
    QStringList files{written.isEmpty() ? existing : written};
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), files);
    if (written.isEmpty()) {
        QCOMPARE(readAll(dir.filePath(existing)), before);
    } else {
        const QByteArray contents = readAll(dir.filePath(written));
        // A written file holds new, non-empty contents.
        QVERIFY(!contents.isEmpty() && contents != before);
    }
}

int main(int argc, char** argv) {
    // Settings of the tool's own and the documents folder in a folder of the test's own.
    QTemporaryDir home;
    // Set before QApplication, so Qt takes its paths from here.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QDir(home.path()).mkpath(QStringLiteral("Documents here"));
    writeAll(home.filePath(QStringLiteral("config/user-dirs.dirs")),
             "XDG_DOCUMENTS_DIR=\"" +
                 home.filePath(QStringLiteral("Documents here")).toLocal8Bit() + "\"\n");
    // Kept for dialogsStartInTheFolderLastUsed, which expects the first dialog to start here.
    documentsFolder() = home.filePath(QStringLiteral("Documents here"));
    QApplication app(argc, argv);
    TestFileCommands test;
    // Runs every private slot of test, with the command-line options.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FileCommands.moc"
