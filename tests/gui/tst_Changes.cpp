/*
 * Drives the main window through a test fixture that is attached to a simulated device. It checks
 * how edits in the settings grids are tracked against the values read from the device: the mark
 * and tool tip on each cell, the count in the changes label, and what Store all and Store changes
 * send and in which order. It also checks the questions asked before sending failing values, and
 * before closing, opening a file, reading again or comparing with a file. Each test builds its own
 * fixture, attaches it, changes values through the model or the simulator, and triggers actions by
 * object name. It then waits for the running command to end and inspects the simulator's set
 * requests, the model's changed keys and the recorded message boxes.
 */
#include "CompareDialog.h"
#include "MainWindowFixture.h"
#include "ModalAnswer.h"
#include "PasswordDialog.h"
#include "SettingsGrid.h"
#include "StatusBar.h"
#include "ToolVersion.h"
#include "ValueEditorDialog.h"

#include <chrono>

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

using Window = MainWindowFixture;
using QStringMap = QMap<QString, QString>;

// The simulated device's own values in file order, as "KEY=value" lines of a settings file.
QByteArray deviceFile(const QMap<QString, QString>& changes = {}, const QStringList& left = {}) {
    // Starts with the section header a settings file must have; compareRefusesWhatIsNoSettingsFile
    // shows that a file whose section has another name is refused.
    QByteArray file = "[KT5]\r\n";
    // Walks KeyOrder, so the lines follow the tool's key order. A key in left is skipped entirely,
    // giving a file that lacks it. A key in changes takes the given value instead of the
    // simulator's current one, so {PORT1: 70000} gives a PORT1=70000 line among the simulated
    // values.
    for (const QString& key : KeyOrder) {
        if (left.contains(key))
            continue;
        const QString value = changes.contains(key)
                                  ? changes.value(key)
                                  : QString::fromLatin1(simulator().value(key.toLatin1()));
        // Each entry ends in CR LF, the same ending the tests look for in saved files, as in
        // "\r\nPORT1=6000\r\n".
        file += (key + u'=' + value).toLatin1() + "\r\n";
    }
    return file;
}

// The value cell of a setting, found by its key.
struct CellOf {
    // The table is found from the key first, then the row within that grid. Both are fixed at
    // construction, so a CellOf kept across edits, as in editIsMarkedAgainstTheDevice, keeps
    // pointing at the same row.
    CellOf(MainWindow& window, const QString& key)
        : grid(window.grid(findSetting(key)->table)), row(grid->rowOf(key)) {}
    // Asks the grid on every call, so it reports the mark as it is now rather than as it was when
    // the CellOf was built.
    ValueMark mark() const { return grid->mark(row); }
    SettingsGrid* grid;
    int row;
};

// Returns the label's text only while the label would be visible in the window. An empty result
// therefore means no change is being reported, whatever text the hidden label still holds.
QString changesShown(MainWindow& window) {
    auto* changes = control<QLabel>(window, "changesLabel");
    return changes->isVisibleTo(&window) ? changes->text() : QString();
}

} // namespace

// Each slot that has a _data companion runs once per row added there, and fetches that row's
// columns by name.
class TestChanges : public QObject {
    Q_OBJECT
private slots:
    void editIsMarkedAgainstTheDevice();
    void failingValueIsMarkedWithWhy();
    void storeChangesSendsOnlyTheChanged_data();
    void storeChangesSendsOnlyTheChanged();
    void storeAllClearsEveryMark();
    void questionBeforeSending_data();
    void questionBeforeSending();
    void closingAsksAboutChanges_data();
    void closingAsksAboutChanges();
    void closingDuringAStoreClosesAfterIt_data();
    void closingDuringAStoreClosesAfterIt();
    void saveStaysAvailableWithoutTheDevice();
    void logInAgainAfterCancel();
    void openAsksAboutChanges_data();
    void openAsksAboutChanges();
    void readAfterLogInOffersToKeep_data();
    void readAfterLogInOffersToKeep();
    void openOfAFileWithOnlyOneEntry_data();
    void openOfAFileWithOnlyOneEntry();
    void compareWithAFile_data();
    void compareWithAFile();
    void compareRefusesWhatIsNoSettingsFile();
    void compareShowsTheGridsOrderAndWhatFails();
    void readSettingsAgain_data();
    void readSettingsAgain();
    void menuFollowsWhatCanRun();
    void aboutNamesTheVersions();
    void settingNotReadIsNoValue();
};

void TestChanges::editIsMarkedAgainstTheDevice() {
    Window rig;
    // Sets a known APN password before attaching, so the first reading takes it as the device's
    // value and the later APNPW edit is compared against it.
    simulator().setValue("APNPW", "secret");
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    QCOMPARE(rig.model().changedKeys(), QStringList());
    QCOMPARE(changesShown(window), QString());

    // The device holds 5000 for PORT1, as the tool tip below shows. So 6000 is one change: the
    // cell is not stored but not failing, and the label uses the singular.
    rig.model().setValue(QStringLiteral("PORT1"), "6000");
    const CellOf port(window, "PORT1");
    QVERIFY(port.mark().notStored);
    QVERIFY(!port.mark().failing);
    QCOMPARE(port.mark().toolTip, QString("Not stored yet. On the device: 5000"));
    QCOMPARE(rig.model().changedKeys(), QStringList{"PORT1"});
    QCOMPARE(changesShown(window), QString("1 change not stored"));
    // The same caption in the other station is another setting.
    QVERIFY(!CellOf(window, "PORT2").mark().notStored);

    // The APN password is masked in the tool tip as in the grid.
    rig.model().setValue(QStringLiteral("APNPW"), "other");
    // Masked with as many characters whatever its length, so that nothing of it shows.
    QCOMPARE(CellOf(window, "APNPW").mark().toolTip,
             QString("Not stored yet. On the device: ********"));
    // PORT1 and APNPW now both differ from the device, so the count is two and the label switches
    // to the plural.
    QCOMPARE(changesShown(window), QString("2 changes not stored"));

    // Back to the device's value: nothing to store.
    rig.model().setValue(QStringLiteral("PORT1"), "5000");
    // Setting each value back to what the device holds removes it from the changes entirely. The
    // mark returns to a default ValueMark and the label hides again.
    rig.model().setValue(QStringLiteral("APNPW"), "secret");
    QCOMPARE(port.mark(), ValueMark());
    QCOMPARE(changesShown(window), QString());
}

void TestChanges::failingValueIsMarkedWithWhy() {
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    // 70000 lies outside 1 to 65535, so the cell is both not stored and failing. Its tool tip has
    // the device line first and the reason on a second line.
    rig.model().setValue(QStringLiteral("PORT1"), "70000");
    const ValueMark mark = CellOf(window, "PORT1").mark();
    QVERIFY(mark.notStored);
    QVERIFY(mark.failing);
    QCOMPARE(mark.toolTip, QString("Not stored yet. On the device: 5000\n"
                                   "Looks wrong: expected a port number from 1 to 65535."));
    // A check across settings marks the input that reports to a station with no address.
    rig.model().setValue(QStringLiteral("IP1"), "");
    // IN1REP itself was never edited, so it is failing without being not stored. Its failure comes
    // from a check that relates it to IP1 being emptied.
    QVERIFY(CellOf(window, "IN1REP").mark().failing);
    QVERIFY(!CellOf(window, "IN1REP").mark().notStored);
    QVERIFY(CellOf(window, "IN1REP")
                .mark()
                .toolTip.contains("reports to monitoring station 1, which has no IP address"));
}

// One row per outcome of the set requests: answered, or never answered.
void TestChanges::storeChangesSendsOnlyTheChanged_data() {
    QTest::addColumn<bool>("acknowledged");
    QTest::newRow("acknowledged: the marks go") << true;
    QTest::newRow("not acknowledged: the marks stay") << false;
}

void TestChanges::storeChangesSendsOnlyTheChanged() {
    QFETCH(bool, acknowledged);
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    // Changed in another order than they are sent.
    rig.model().setValue(QStringLiteral("IN2S"), "2 min");
    rig.model().setValue(QStringLiteral("PORT1"), "6000");
    rig.model().setValue(QStringLiteral("APN"), "m2m");
    // With Answer::Never the simulator gives no acknowledgement, so the command ends without
    // confirmation and every change must stay marked.
    if (!acknowledged)
        simulator().setAnswer(SimCommunicator::Answer::Never);
    MessageWatch messages;
    QVERIFY(rig.action("storeChangesAction")->isEnabled());
    rig.action("storeChangesAction")->trigger();
    QVERIFY(rig.commandDone());

    // Only the three edited keys are sent, in the order APN, PORT1, IN2S, which is not the order
    // they were edited in (IN2S, PORT1, APN).
    QCOMPARE(setRequests(), (QStringList{"APN=m2m", "PORT1=6000", "IN2S=2 min"}));
    if (acknowledged) {
        QCOMPARE(rig.model().changedKeys(), QStringList());
        QCOMPARE(changesShown(window), QString());
        QVERIFY(!rig.action("storeChangesAction")->isEnabled());
        // Waits a moment so that a message shown late would still be recorded; a successful store
        // shows none.
        QTest::qWait(50);
        QCOMPARE(messages.texts, QStringList());
    } else {
        // The unacknowledged keys are still listed as changed, in the order they were sent.
        QCOMPARE(rig.model().changedKeys(), (QStringList{"APN", "PORT1", "IN2S"}));
        QVERIFY(CellOf(window, "PORT1").mark().notStored);
        // A single message reports what was not acknowledged. It has six lines: the third starts
        // with the status and the fifth names PORT1 by group, caption and key.
        QTRY_COMPARE(messages.texts.size(), 1);
        const QStringList lines = messages.texts[0].split(u'\n');
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines.at(2).startsWith("Sent, not acknowledged"));
        QCOMPARE(lines.at(4), QString("Monitoring station 1: Port (PORT1)"));
    }
}

void TestChanges::storeAllClearsEveryMark() {
    Window rig;
    QVERIFY(rig.attach());
    rig.model().setValue(QStringLiteral("PORT1"), "6000");
    rig.model().setValue(QStringLiteral("IN1T"), "NO");
    // Store all sends one request per key in KeyOrder, not just the two edited. Afterwards no key
    // counts as changed and the device holds the new port.
    rig.action("storeAllAction")->trigger();
    QVERIFY(rig.commandDone());
    QCOMPARE(setRequests().size(), KeyOrder.size());
    QCOMPARE(rig.model().changedKeys(), QStringList());
    QCOMPARE(simulator().value("PORT1"), QByteArray("6000"));
}

void TestChanges::questionBeforeSending_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("sendAnyway");
    // Six rows in all: each of the three commands, with the question about failing values answered
    // no and then yes.
    for (const char* command : {"store all", "store changes", "open"}) {
        QTest::addRow("%s, don't send", command) << QString(command) << false;
        QTest::addRow("%s, send anyway", command) << QString(command) << true;
    }
}

void TestChanges::questionBeforeSending() {
    QFETCH(QString, command);
    QFETCH(bool, sendAnyway);
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    // checks.sendAnyway is the answer given to the question about failing values, and
    // checks.listed records what each such question listed.
    rig.checks.sendAnyway = sendAnyway;
    rig.openName = dir.filePath("site.kt5");
    // The file carries the same two failing values, so Open meets the same question as the stores.
    // For the stores the values are typed into the model instead.
    QVERIFY(writeAll(rig.openName, deviceFile({{"PORT1", "70000"}, {"PROTO2", "tcp"}})));
    if (command != "open") {
        rig.model().setValue(QStringLiteral("PORT1"), "70000");
        rig.model().setValue(QStringLiteral("PROTO2"), "tcp");
    }
    MessageWatch messages;
    if (command == "store all")
        rig.action("storeAllAction")->trigger();
    else if (command == "store changes")
        rig.action("storeChangesAction")->trigger();
    else
        rig.action("openAction")->trigger();
    QVERIFY(rig.commandDone());

    // Exactly one question is asked, and it lists both failing settings with their value and
    // reason.
    QCOMPARE(rig.checks.listed,
             (QList<QStringList>{{"Monitoring station 1: Port = 70000 (expected a port number "
                                  "from 1 to 65535)",
                                  "Monitoring station 2: Protocol = tcp (expected TCP or UDP)"}}));
    // Expected counts: a no sends nothing; a yes to Store changes sends the 2 edited keys; a yes
    // to Store all or Open sends every key in KeyOrder.
    const int expected = sendAnyway ? (command == "store changes" ? 2 : KeyOrder.size()) : 0;
    QCOMPARE(setRequests().size(), expected);
    if (sendAnyway)
        QCOMPARE(simulator().value("PORT1"), QByteArray("70000"));
    else
        QCOMPARE(simulator().value("PORT1"), QByteArray("5000"));
    // Nothing that was not sent changed on the grids' side either, for an Open.
    if (command == "open" && !sendAnyway)
        QCOMPARE(rig.model().value(QStringLiteral("PORT1")), QString("5000"));
}

// The unplugged column decides whether the device is gone before the close. The answer column is
// the button pressed, and sent lists the expected set requests. The offered buttons are compared
// without regard to order. The question text switches between singular and plural and, with the
// device gone, offers saving to a file instead of storing.
void TestChanges::closingAsksAboutChanges_data() {
    QTest::addColumn<bool>("unplugged");
    QTest::addColumn<int>("changes");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("question");
    const QStringList attached{"Store changes", "Discard", "Cancel"};
    const QStringList gone{"Save to file...", "Discard", "Cancel"};
    const QString storeIt("1 change not stored on the device. Store it before closing?");
    const QString saveIt("1 change not stored on the device. It cannot be stored on the device "
                         "now. Save it to a file before closing?");
    // Only the Store changes answer sends anything, and then only the edited ports.
    QTest::newRow("store changes, then close") << false << 1 << "Store changes" << true
                                               << QStringList{"PORT1=6000"} << attached << storeIt;
    QTest::newRow("two changes: store changes, then close")
        << false << 2 << "Store changes" << true << QStringList{"PORT1=6000", "PORT2=6001"}
        << attached << "2 changes not stored on the device. Store them before closing?";
    QTest::newRow("discard") << false << 1 << "Discard" << true << QStringList{} << attached
                             << storeIt;
    // Cancel is the only answer that leaves the window open.
    QTest::newRow("cancel") << false << 1 << "Cancel" << false << QStringList{} << attached
                            << storeIt;
    QTest::newRow("device gone: saved to a file, then closed")
        << true << 1 << "Save to file..." << true << QStringList{} << gone << saveIt;
    QTest::newRow("device gone: discard")
        << true << 1 << "Discard" << true << QStringList{} << gone << saveIt;
    QTest::newRow("device gone, two changes: saved to a file, then closed")
        << true << 2 << "Save to file..." << true << QStringList{} << gone
        << "2 changes not stored on the device. They cannot be stored on the device now. Save "
           "them to a file before closing?";
}

void TestChanges::closingAsksAboutChanges() {
    QFETCH(bool, unplugged);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, buttons);
    QFETCH(int, changes);
    QFETCH(QString, question);
    QTemporaryDir dir;
    Window rig;
    // A Save to file answer writes to this path, so the test can tell from the file's existence
    // whether saving happened.
    rig.saveName = dir.filePath("kept.kt5");
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    rig.model().setValue(QStringLiteral("PORT1"), "6000");
    if (changes > 1)
        rig.model().setValue(QStringLiteral("PORT2"), "6001");
    if (unplugged) {
        simulator().unplug();
        // The toolbar hiding is used as the sign that the window has noticed the unplug.
        QTRY_VERIFY(!window.toolBar()->isVisible());
    }
    // Records each message box's text and buttons; the list given supplies the answer to press.
    MessageWatch messages({answer});
    window.close();
    // Stored first, when asked to: the window closes once the command has ended.
    QVERIFY(rig.commandDone());
    QTRY_COMPARE(window.isVisible(), !closed);
    QCOMPARE(messages.texts.value(0), question);
    QStringList shownButtons = messages.buttons.value(0);
    // Both lists are sorted so that only which buttons appear counts, not their order.
    shownButtons.sort();
    buttons.sort();
    QCOMPARE(shownButtons, buttons);
    QCOMPARE(window.isVisible(), !closed);
    QCOMPARE(setRequests(), sent);
    // The file exists only for the Save to file answer; no other answer writes anything.
    QCOMPARE(QFile::exists(rig.saveName), answer == "Save to file...");
    if (QFile::exists(rig.saveName))
        QVERIFY(readAll(rig.saveName).contains("\r\nPORT1=6000\r\n"));

    // Nothing to ask about: the window closes at once.
    if (!closed) {
        // Resetting both ports to the device's 5000 and 5001 leaves no change. The second close
        // therefore asks nothing and the message count stays at one.
        rig.model().setValues({{"PORT1", "5000"}, {"PORT2", "5001"}});
        window.close();
        QVERIFY(!window.isVisible());
        QCOMPARE(messages.texts.size(), 1);
    }
}

// Close, or Ctrl+Q, while a Store runs: nothing closes under the running command, and the tool
// closes once it has ended.
void TestChanges::closingDuringAStoreClosesAfterIt_data() {
    // Both rows are driven through the action or the window, so neither depends on a key binding.
    QTest::addColumn<bool>("quit");
    // Ctrl+Q where the platform binds it (not the headless one these tests run on).
    QTest::newRow("File > Quit") << true;
    QTest::newRow("the window closed") << false;
}

void TestChanges::closingDuringAStoreClosesAfterIt() {
    QFETCH(bool, quit);
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    // A 20 ms latency per request stretches Store all long enough for the 1 ms timer to act in the
    // middle of it.
    simulator().setLatency(20ms);
    bool asked = false;
    bool openDuring = true;
    // What panel 2 shows from the close to the end of the command: "Closing..." all along, not
    // the "Settings changing..." of the requests still sent.
    QStringList panelDuring;
    QTimer during;
    // Once three set requests have gone out, the timer asks to close, exactly once. While not all
    // keys have been sent yet, it checks that the window stays shown. While a command runs, it
    // collects each distinct text of status panel 2.
    connect(&during, &QTimer::timeout, this, [&] {
        if (setRequests().size() == 3 && !asked) {
            asked = true;
            if (quit)
                rig.action("quitAction")->trigger();
            else
                window.close();
        }
        if (asked && setRequests().size() < KeyOrder.size())
            openDuring = openDuring && window.isVisible();
        if (asked && window.commands().running() &&
            !panelDuring.contains(window.statusBar()->panelText(2)))
            panelDuring << window.statusBar()->panelText(2);
    });
    during.start(1);
    rig.action("storeAllAction")->trigger();
    QVERIFY(rig.commandDone());
    during.stop();
    QVERIFY(asked);
    QVERIFY(openDuring);
    // Only "Closing..." was seen from the close to the end, so the request progress never replaced
    // it.
    QCOMPARE(panelDuring, QStringList{"Closing..."});
    // Every key was still sent: the close did not cut the store short.
    QCOMPARE(setRequests().size(), KeyOrder.size());
    // The window hides only after the command has ended, hence the retrying check.
    QTRY_VERIFY(!window.isVisible());
}

// With the device gone, values not stored can still be saved to a file from the menu.
void TestChanges::saveStaysAvailableWithoutTheDevice() {
    QTemporaryDir dir;
    Window rig;
    rig.saveName = dir.filePath("kept.kt5");
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    simulator().unplug();
    QTRY_VERIFY(!window.toolBar()->isVisible());
    // Refreshes the actions' enabled states before they are read.
    window.updateCommands();
    QVERIFY(!rig.action("saveAction")->isEnabled()); // nothing unstored: nothing to keep
    simulator().plug();
    // The reconnection goes through attaching again, so the wait allows up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(window.toolBar()->isVisible(), 20000);
    rig.model().setValue(QStringLiteral("PORT1"), "6000");
    simulator().unplug();
    QTRY_VERIFY(!window.toolBar()->isVisible());
    window.updateCommands();
    // With an unstored change and no device, Save is enabled while Store changes is not.
    QVERIFY(rig.action("saveAction")->isEnabled());
    QVERIFY(!rig.action("storeChangesAction")->isEnabled());
    rig.action("saveAction")->trigger();
    // The saved file carries the unstored 6000, not the device's value.
    QVERIFY(readAll(rig.saveName).contains("\r\nPORT1=6000\r\n"));
}

// Cancel in the password dialog leaves the device locked, says so in the status bar, and
// Device > Log in asks again without a re-plug.
void TestChanges::logInAgainAfterCancel() {
    Window rig;
    MainWindow& window = rig.window;
    // The device's PW holds the password plus PasswordOffset, here for 1234;
    // readAfterLogInOffersToKeep stores it the same way.
    simulator().setValue("PW", QByteArray::number(1234 + PasswordOffset));
    PasswordDialog& dialog = window.passwordDialog();
    // The first dialog is cancelled, so the plug ends locked and the settings box stays hidden.
    answerDialog(&dialog,
                 [&](QWidget*) { QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton); });
    simulator().plug();
    QTRY_COMPARE(window.statusBar()->panelText(1), QString("Locked: no password entered"));
    QVERIFY(!window.settingsBox()->isVisible());
    window.updateCommands();
    QVERIFY(rig.action("logInAction")->isEnabled());
    // The second answer types 1234 and confirms. It is armed before the trigger, so it is in place
    // when the dialog opens.
    answerDialog(&dialog, [&](QWidget*) {
        QTest::keyClicks(dialog.entryEdit(), "1234");
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    rig.action("logInAction")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(window.toolBar()->isVisible(), 20000);
    QTRY_VERIFY(window.statusBar()->panelText(1).startsWith("Firmware version "));
    window.updateCommands();
    // Once unlocked, Log in is disabled.
    QVERIFY(!rig.action("logInAction")->isEnabled());
}

void TestChanges::openAsksAboutChanges_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("continue") << "Continue";
    QTest::newRow("cancel") << "Cancel";
}

void TestChanges::openAsksAboutChanges() {
    QFETCH(QString, answer);
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    rig.openName = dir.filePath("site.kt5");
    // The file differs from the device only in APN. After Continue, PORT1 is therefore back at the
    // device's 5000 and APN holds from.file.
    QVERIFY(writeAll(rig.openName, deviceFile({{"APN", "from.file"}})));
    rig.model().setValue(QStringLiteral("PORT1"), "6000");
    rig.model().setValue(QStringLiteral("IN1T"), "NO");
    MessageWatch messages({answer});
    rig.action("openAction")->trigger();
    QVERIFY(rig.commandDone());
    // The question counts the two typed changes and says that opening replaces them.
    QVERIFY(messages.texts.value(0).startsWith("2 changes not stored on the device. Opening "));
    QVERIFY(messages.texts.value(0).endsWith(" replaces them."));
    if (answer == "Continue") {
        // Continue sends every key from the file and drops both typed changes.
        QCOMPARE(setRequests().size(), KeyOrder.size());
        QCOMPARE(rig.model().value(QStringLiteral("PORT1")), QString("5000"));
        QCOMPARE(rig.model().value(QStringLiteral("APN")), QString("from.file"));
        QCOMPARE(rig.model().changedKeys(), QStringList());
    } else {
        QCOMPARE(setRequests(), QStringList());
        QCOMPARE(rig.model().value(QStringLiteral("PORT1")), QString("6000"));
        // Cancel keeps both edits as changes, in the order they were typed.
        QCOMPARE(rig.model().changedKeys(), (QStringList{"PORT1", "IN1T"}));
    }
}

void TestChanges::readAfterLogInOffersToKeep_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("one"); // one change, else two
    // A non-empty password routes the reconnection through the password dialog before the reading;
    // an empty one needs none.
    QTest::newRow("no password, keep") << "" << true << false;
    QTest::newRow("no password, discard") << "" << false << false;
    QTest::newRow("password, keep") << "1234" << true << false;
    QTest::newRow("password, discard") << "1234" << false << false;
    QTest::newRow("one change, keep") << "" << true << true;
}

void TestChanges::readAfterLogInOffersToKeep() {
    QFETCH(QString, password);
    QFETCH(bool, keep);
    QFETCH(bool, one);
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    rig.model().setValue(QStringLiteral("PORT1"), "6000");
    if (!one)
        rig.model().setValue(QStringLiteral("APN"), "typed.apn");
    // The typed values stay in the model across the unplug; the reading at the next plug replaces
    // them, which is what the question is about.
    simulator().unplug();
    QTRY_VERIFY(!window.toolBar()->isVisible());
    if (!password.isEmpty()) {
        simulator().setValue("PW", QByteArray::number(password.toInt() + PasswordOffset));
        answerDialog(&window.passwordDialog(), [&](QWidget*) {
            window.passwordDialog().entryEdit()->setText(password);
            window.passwordDialog().okButton()->click();
        });
    }
    // The device's APN changes meanwhile, so a kept APN still counts as a change and its tool tip
    // names device.apn.
    simulator().setValue("APN", "device.apn");
    MessageWatch messages({keep ? "Keep my changes" : "Discard them"});
    simulator().plug();
    QTRY_VERIFY_WITH_TIMEOUT(window.toolBar()->isVisible(), 20000);

    // Exactly one question, in singular or plural according to how many changes the reading
    // replaced.
    QCOMPARE(messages.texts.size(), 1);
    QCOMPARE(messages.texts[0],
             one ? QString("Reading the settings from the device replaced 1 change that was not "
                           "stored. Keep your change? It goes back over the device's value and "
                           "stays marked as not stored.")
                 : QString("Reading the settings from the device replaced 2 changes that were "
                           "not stored. Keep your changes? They go back over the device's values "
                           "and stay marked as not stored."));
    // The one-change row only keeps, so PORT1 alone is listed as changed.
    if (one) {
        QCOMPARE(rig.model().value(QStringLiteral("PORT1")), QString("6000"));
        QCOMPARE(rig.model().changedKeys(), QStringList{"PORT1"});
    } else if (keep) {
        QCOMPARE(rig.model().value(QStringLiteral("PORT1")), QString("6000"));
        QCOMPARE(rig.model().value(QStringLiteral("APN")), QString("typed.apn"));
        QCOMPARE(rig.model().changedKeys(), (QStringList{"APN", "PORT1"}));
        QCOMPARE(CellOf(window, "APN").mark().toolTip,
                 QString("Not stored yet. On the device: device.apn"));
    } else {
        QCOMPARE(rig.model().value(QStringLiteral("PORT1")), QString("5000"));
        QCOMPARE(rig.model().value(QStringLiteral("APN")), QString("device.apn"));
        QCOMPARE(rig.model().changedKeys(), QStringList());
    }
    // No answer sends anything: kept values stay unstored until a store.
    QCOMPARE(setRequests(), QStringList());
}

void TestChanges::openOfAFileWithOnlyOneEntry_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("empty them on the device") << "Empty them on the device";
    QTest::newRow("leave them as they are") << "Leave them as they are";
    QTest::newRow("cancel") << "Cancel";
}

void TestChanges::openOfAFileWithOnlyOneEntry() {
    QFETCH(QString, answer);
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    // Captures every value so the whole state can be compared after the open.
    const QStringList before = rig.values();
    rig.openName = dir.filePath("port.kt5");
    // A file with only PORT1 lacks 27 of the 28 keys.
    QVERIFY(writeAll(rig.openName, "[KT5]\r\nPORT1=6000\r\n"));
    rig.checks.sendAnyway = false;
    MessageWatch messages({answer});
    rig.action("openAction")->trigger();
    QVERIFY(rig.commandDone());

    const QStringList question = messages.texts.value(0).split(u'\n');
    // One heading line plus one line per lacking setting: 1 + 27 = 28.
    QCOMPARE(question.size(), 1 + 27);
    QCOMPARE(question[0], rig.openName +
                              " lacks 27 of the 28 settings. Opening it would empty them on the "
                              "device:");
    QCOMPARE(question[1], QString("Modem and GPRS: GPRS APN (APN)"));
    QCOMPARE(question[27], QString("Z2: Sensitivity (IN2S)"));
    if (answer == "Empty them on the device") {
        // Emptied values fail their checks: asked, and not sent without a yes. A choice the
        // file lacks is named as lacking, not as a wrong choice.
        QCOMPARE(rig.checks.listed.size(), 1);
        QVERIFY2(rig.checks.listed[0].contains(
                     "Monitoring station 1: Protocol =  (not in the file, so it would be emptied: "
                     "expected TCP or UDP)"),
                 qPrintable(rig.checks.listed[0].join(u'\n')));
        // A second Open, with the question about failing values answered yes, sends every key in
        // KeyOrder: PORT1 with 6000 and every other key empty.
        rig.checks.sendAnyway = true;
        rig.action("openAction")->trigger();
        QVERIFY(rig.commandDone());
        QStringList sent;
        for (const QString& key : KeyOrder)
            sent << key + u'=' + (key == "PORT1" ? QString("6000") : QString());
        QCOMPARE(setRequests(), sent);
        QCOMPARE(rig.model().value(QStringLiteral("IN2S")), QString());
    } else if (answer == "Leave them as they are") {
        // Leaving them sends only the file's own entry and changes only PORT1's slot among the
        // values; nothing is left counted as a change.
        QCOMPARE(setRequests(), QStringList{"PORT1=6000"});
        QStringList after = before;
        after[KeyOrder.indexOf("PORT1")] = "6000";
        QCOMPARE(rig.values(), after);
        QCOMPARE(rig.model().changedKeys(), QStringList());
    } else {
        // Cancel sends nothing and leaves every value as it was.
        QCOMPARE(setRequests(), QStringList());
        QCOMPARE(rig.values(), before);
    }
}

void TestChanges::compareWithAFile_data() {
    // The file is the device's settings with some changed and some left out.
    QTest::addColumn<QStringMap>("changed");
    // The left column lists keys to drop from the file; the summary counts differences against the
    // tool and the device, plus keys missing from the file.
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("summary");
    QTest::newRow("three settings differ")
        << QStringMap{{"APN", "file.apn"}, {"PORT2", "7000"}, {"IN1S", "2 min"}} << QStringList{}
        << "The file differs from the tool in 3 settings and from the device in 3.";
    QTest::newRow("five entries missing")
        << QStringMap{} << QStringList{"SIMPIN", "IP1", "PORT1", "IN2T", "IN2S"}
        << "The file differs from the tool in 0 settings and from the device in 0. 5 settings "
           "are not in the file.";
}

void TestChanges::compareWithAFile() {
    QFETCH(QStringMap, changed);
    QFETCH(QStringList, left);
    QFETCH(QString, summary);
    // QMap keys come sorted, so taken is compared below with the changed keys after sorting them.
    const QStringList taken = changed.keys();
    QTemporaryDir dir;
    Window rig;
    // A real APN password on the device shows that all three columns show the mask even when there
    // is a value behind it.
    simulator().setValue("APNPW", "secret");
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    const QString name = dir.filePath("other.kt5");
    QVERIFY(writeAll(name, deviceFile(changed, left)));
    // The chooser returns the prepared path instead of asking for a file.
    window.setFileChooser(MainWindow::FileQuestion::Compare, [&] { return name; });
    QString shownSummary;
    QStringList passwordRow;
    QStringList pinRow;
    int marked = 0;
    // The handler runs on the modal the predicate accepts, the compare dialog. It reads the dialog
    // while it is open and presses Take when that is enabled.
    answerModal(
        &window, [](QWidget* modal) { return qobject_cast<CompareDialog*>(modal) != nullptr; },
        [&](QWidget* modal) {
            auto* compare = static_cast<CompareDialog*>(modal);
            shownSummary = compare->summaryLabel()->text();
            for (int row = 0; row < compare->comparisonTable()->rowCount(); ++row) {
                // Column 3 holds the file's values; a bold cell there counts as one marked
                // difference.
                marked += compare->comparisonTable()->item(row, 3)->font().bold();
                if (compare->comparisonTable()->item(row, 0)->text() ==
                    "Modem and GPRS: Password") {
                    // Columns 1 to 3 give the tool's, the device's and the file's value for that
                    // row.
                    for (int column = 1; column < 4; ++column)
                        passwordRow << compare->comparisonTable()->item(row, column)->text();
                }
                if (compare->comparisonTable()->item(row, 0)->text() ==
                    "Modem and GPRS: PIN code") {
                    for (int column = 1; column < 4; ++column)
                        pinRow << compare->comparisonTable()->item(row, column)->text();
                }
            }
            if (compare->takeButton()->isEnabled())
                compare->takeButton()->click();
        });
    rig.action("compareAction")->trigger();

    QCOMPARE(shownSummary, summary);
    // One bold file cell per changed setting; settings left out of the file are not counted.
    QCOMPARE(marked, taken.size());
    // Eight mask characters, as in the grid, whatever the length.
    QCOMPARE(passwordRow, (QStringList{"********", "********", "********"}));
    // The PIN is masked in every column, except that a file lacking it says so instead.
    QCOMPARE(pinRow, (QStringList{"********", "********",
                                  left.contains("SIMPIN") ? "(not in the file)" : "********"}));
    // Taken into the grids as changes not stored; nothing sent.
    QStringList changedNow = rig.model().changedKeys();
    changedNow.sort();
    // Take brings the file's values into the grids as unstored changes, and nothing is sent.
    QCOMPARE(changedNow, taken);
    QCOMPARE(setRequests(), QStringList());
    if (!taken.isEmpty())
        QCOMPARE(rig.model().value(QStringLiteral("APN")), QString("file.apn"));
}

void TestChanges::compareShowsTheGridsOrderAndWhatFails() {
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    rig.model().setValue(QStringLiteral("PORT1"), "70000"); // in the tool only
    const QString name = dir.filePath("other.kt5");
    // In the file: a choice of the wrong case, an address with a leading zero, a PIN with letters,
    // whose reason names none of them, and IN2S lacking.
    QVERIFY(writeAll(
        name, deviceFile({{"PROTO2", "udp"}, {"IP1", "10.0.0.01"}, {"SIMPIN", "12ab"}}, {"IN2S"})));
    window.setFileChooser(MainWindow::FileQuestion::Compare, [&] { return name; });
    QStringList settings;
    QStringList failing; // "setting / column: tool tip"
    QString summary;
    answerModal(
        &window, [](QWidget* modal) { return qobject_cast<CompareDialog*>(modal) != nullptr; },
        [&](QWidget* modal) {
            auto* compare = static_cast<CompareDialog*>(modal);
            summary = compare->summaryLabel()->text();
            QTableWidget* table = compare->comparisonTable();
            for (int row = 0; row < table->rowCount(); ++row) {
                settings << table->item(row, 0)->text();
                for (int column = 1; column < 4; ++column) {
                    QTableWidgetItem* item = table->item(row, column);
                    // A failing value is drawn in this red, and its tool tip gives the reason.
                    if (item->foreground().color() == QColor(150, 0, 0))
                        failing << QStringLiteral("%1 / %2: %3")
                                       .arg(settings.last())
                                       .arg(column)
                                       .arg(item->toolTip());
                }
            }
        });
    rig.action("compareAction")->trigger();

    // Each grid from its top row down, the grids in the order of the tables.
    const QStringList modem{"PIN code", "GPRS APN", "User", "Password"};
    const QStringList station{"IP address",
                              "Port",
                              "Protocol",
                              "SIA prefix",
                              "Object identifier",
                              "Replace obtained identifier",
                              "Dialed number by alarm system",
                              "Link test period"};
    const QStringList input{"Sensitivity", "Contact type", "Event code", "Reporting"};
    QStringList grids;
    const std::pair<QString, QStringList> groups[] = {{"Modem and GPRS", modem},
                                                      {"Monitoring station 1", station},
                                                      {"Monitoring station 2", station},
                                                      {"Z1", input},
                                                      {"Z2", input}};
    for (const auto& [group, captions] : groups) {
        for (const QString& caption : captions)
            grids << group + ": " + caption;
    }
    // Every setting appears once in that order, IN2S included even though the file lacks it.
    QCOMPARE(settings, grids);
    // Failing cells with their column: the tool's port (1), and the file's PIN, IP address and
    // lowercase protocol (3). Nothing in the device column fails.
    QCOMPARE(
        failing,
        (QStringList{"Modem and GPRS: PIN code / 3: Looks wrong: some of its characters not "
                     "allowed here.",
                     "Monitoring station 1: IP address / 3: Looks wrong: a number begins "
                     "with 0: many devices read that as octal, so the alarms would go to "
                     "another address.",
                     "Monitoring station 1: Port / 1: Looks wrong: expected a port number "
                     "from 1 to 65535.",
                     "Monitoring station 2: Protocol / 3: Looks wrong: expected TCP or UDP."}));
    QVERIFY2(summary.contains("Values in red look wrong"), qPrintable(summary));
}

void TestChanges::compareRefusesWhatIsNoSettingsFile() {
    QTemporaryDir dir;
    Window rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    const QString name = dir.filePath("other.kt5");
    // The section has another name, so the file is refused before any comparison opens.
    QVERIFY(writeAll(name, "[Other]\r\nPORT1=6000\r\n"));
    window.setFileChooser(MainWindow::FileQuestion::Compare, [&] { return name; });
    bool compared = false;
    answerModal(
        &window, [](QWidget* modal) { return qobject_cast<CompareDialog*>(modal) != nullptr; },
        [&](QWidget*) { compared = true; });
    MessageWatch messages;
    rig.action("compareAction")->trigger();
    QCOMPARE(messages.texts,
             QStringList{name + " is not a settings file: it has no [KT5] section. Nothing was "
                                "changed."});
    // The compare dialog never opened, and the only message explains the refusal.
    QVERIFY(!compared);
}

void TestChanges::readSettingsAgain_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("continue") << "Continue";
    QTest::newRow("cancel") << "Cancel";
}

void TestChanges::readSettingsAgain() {
    QFETCH(QString, answer);
    Window rig;
    QVERIFY(rig.attach());
    rig.model().setValue(QStringLiteral("PORT1"), "6000");
    simulator().setValue("APN", "changed.on.device");
    MessageWatch messages({answer});
    rig.action("readAgainAction")->trigger();
    QVERIFY(rig.commandDone());
    // The question counts the one change before the reading replaces it.
    QCOMPARE(messages.texts,
             QStringList{"1 change not stored on the device. Reading the settings again replaces "
                         "them."});
    QStringList gets;
    // Gathers the text of every request, not just sets. Continue thus shows one request per key in
    // KeyOrder, and Cancel shows none.
    for (const SimCommunicator::Request& request : simulator().requests())
        gets << QString::fromLatin1(request.text());
    if (answer == "Continue") {
        QCOMPARE(gets, KeyOrder);
        QCOMPARE(rig.model().value(QStringLiteral("PORT1")), QString("5000"));
        QCOMPARE(rig.model().value(QStringLiteral("APN")), QString("changed.on.device"));
        QCOMPARE(rig.model().changedKeys(), QStringList());
    } else {
        QCOMPARE(gets, QStringList());
        QCOMPARE(rig.model().value(QStringLiteral("PORT1")), QString("6000"));
    }
}

void TestChanges::menuFollowsWhatCanRun() {
    Window rig;
    MainWindow& window = rig.window;
    // Seven commands that need the logged-in device; the actions checked below stay enabled
    // without it.
    const QList<QAction*> commands{rig.action("openAction"),          rig.action("saveAction"),
                                   rig.action("compareAction"),       rig.action("storeAllAction"),
                                   rig.action("storeChangesAction"),  rig.action("readAgainAction"),
                                   rig.action("changePasswordAction")};
    const auto enabled = [&] {
        QStringList on;
        for (QAction* action : commands) {
            if (action->isEnabled())
                on << action->text();
        }
        return on;
    };
    // Before the log-in: none of them.
    QCOMPARE(enabled(), QStringList());
    QVERIFY(rig.action("quitAction")->isEnabled() && rig.action("aboutAction")->isEnabled() &&
            rig.action("shortcutsAction")->isEnabled() &&
            rig.action("saveReportAction")->isEnabled() &&
            rig.action("eventLogAction")->isEnabled());
    QVERIFY(rig.attach());
    // After attaching, all but one are on, since nothing differs from the device yet.
    QCOMPARE(enabled().size(), commands.size() - 1); // nothing to store as changes yet
    rig.model().setValue(QStringLiteral("PORT1"), "6000");
    QCOMPARE(enabled().size(), commands.size());
    QCOMPARE(rig.action("openAction")->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(rig.action("saveAction")->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(rig.action("quitAction")->shortcut(), QKeySequence(QKeySequence::Quit));
    // Each tool tip must exist and say more than the action's text with its ampersand removed.
    for (QAction* action : commands)
        QVERIFY2(!action->toolTip().isEmpty() && action->toolTip() != action->text().remove('&'),
                 qPrintable(action->text()));

    // While a Store runs, none of them, and none of the toolbar's buttons.
    simulator().setLatency(20ms);
    QStringList during;
    bool buttonsOff = true;
    QTimer sample;
    int samples = 0;
    connect(&sample, &QTimer::timeout, this, [&] {
        // The command ends later than the trigger returns: sampled while it runs.
        if (!window.commands().running())
            return;
        ++samples;
        during << enabled();
        // The four toolbar buttons and Save report must stay disabled throughout. A single sample
        // with one enabled turns buttonsOff false for good.
        for (const char* button : {"openButton", "saveButton", "storeButton", "passwordButton"})
            buttonsOff = buttonsOff && !control<QToolButton>(window, button)->isEnabled();
        buttonsOff = buttonsOff && !rig.action("saveReportAction")->isEnabled();
    });
    sample.start(5);
    rig.action("storeAllAction")->trigger();
    QVERIFY(rig.commandDone());
    sample.stop();
    // At least one sample must fall inside the command, or the checks above would prove nothing.
    QVERIFY(samples > 0);
    QCOMPARE(during, QStringList());
    QVERIFY(buttonsOff);
    // After the store nothing differs, so again all but one command is on, and Save report is
    // back.
    QCOMPARE(enabled().size(), commands.size() - 1);
    QVERIFY(rig.action("saveReportAction")->isEnabled());

    // Gone with the device.
    simulator().unplug();
    // Unplugging disables all seven again once the window notices.
    QTRY_COMPARE(enabled(), QStringList());
}

void TestChanges::aboutNamesTheVersions() {
    Window rig;
    QString text;
    answerModal(
        &rig.window, [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; },
        [&](QWidget* modal) { text = static_cast<QMessageBox*>(modal)->text(); });
    rig.action("aboutAction")->trigger();
    // The text must name the Qt version at run time and the communicator, and start with the
    // tool's name and ToolVersion on a line of their own.
    QVERIFY2(text.contains(QStringLiteral("Qt ") + qVersion()), qPrintable(text));
    QVERIFY2(text.contains("hidapi simulated communicator"), qPrintable(text));
    QVERIFY2(text.startsWith(QStringLiteral("Talvora GPRS ") + ToolVersion + "\n"),
             qPrintable(text));
}

// A setting the device did not answer during the log-in's reading: the cell says "not read",
// nothing of it fails or counts as a change, the window says which, and Store leaves it as it is
// on the device until a value is typed for it.
void TestChanges::settingNotReadIsNoValue() {
    Window rig;
    MainWindow& window = rig.window;
    simulator().setValue("SIMPIN", "1234");
    simulator().setValue("PROTO1", "TCP");
    // PROTO1 goes unanswered only during the attach's reading; afterwards the simulator answers
    // every key again.
    simulator().setIgnoredKey("PROTO1");
    MessageWatch messages;
    QVERIFY(rig.attach());
    simulator().setIgnoredKey({});
    QTRY_VERIFY(!messages.texts.isEmpty());
    // The first message counts 27 read of 28 and names the setting that got no answer.
    QVERIFY2(messages.texts.first().startsWith(
                 "Read 27 of 28: no answer for Monitoring station 1: Protocol (PROTO1)."),
             qPrintable(messages.texts.first()));
    const CellOf proto(window, "PROTO1");
    QVERIFY(proto.mark().notRead);
    QVERIFY(!proto.mark().failing);
    QVERIFY(!proto.mark().notStored);
    // Column 1 of the grid shows nothing for the unread value, and it counts as no change.
    QCOMPARE(proto.grid->model()->index(proto.row, 1).data(Qt::DisplayRole).toString(), QString());
    QCOMPARE(changesShown(window), QString());

    // Store all skips the unread key: 27 requests, none for PROTO1, and the device keeps TCP.
    window.storeAll();
    QVERIFY(rig.commandDone());
    QCOMPARE(setRequests().size(), 27);
    QVERIFY(setRequests().filter("PROTO1").isEmpty());
    QCOMPARE(simulator().value("PROTO1"), QByteArray("TCP"));

    // Saved, the file has no entry for it, even where an older file had one: opening it leaves
    // the device's value as it is.
    QTemporaryDir dir;
    rig.saveName = dir.filePath("site.kt5");
    // An older file with PROTO1=UDP and PORT1=1 is overwritten: PROTO1 disappears, and PORT1 takes
    // the tool's 5000.
    QVERIFY(writeAll(rig.saveName, "[KT5]\r\nPROTO1=UDP\r\nPORT1=1\r\n"));
    messages.texts.clear();
    window.saveFile();
    const QByteArray saved = readAll(rig.saveName);
    QVERIFY2(!saved.contains("PROTO1"), saved.constData());
    QVERIFY(saved.contains("\r\nPORT1=5000\r\n"));
    QTRY_VERIFY(!messages.texts.isEmpty());
    // The last message names the setting left out of the saved file.
    QVERIFY(messages.texts.last().contains("Monitoring station 1: Protocol (PROTO1)"));

    // Typed: a change like any other, stored.
    rig.model().setValue("PROTO1", "UDP");
    // Typing a value ends the not read state and makes it an ordinary change, whose tool tip says
    // the device's value was not read.
    QVERIFY(!proto.mark().notRead);
    QVERIFY(proto.mark().notStored);
    QCOMPARE(proto.mark().toolTip, QString("Not stored yet. On the device: not read"));
    // Clears the earlier requests so that only this store's request is compared.
    simulator().clearRequests();
    window.storeChanges();
    QVERIFY(rig.commandDone());
    QCOMPARE(setRequests(), QStringList{"PROTO1=UDP"});
    // Once stored, the cell carries no mark at all.
    QCOMPARE(proto.mark(), ValueMark());
}

// Builds the application object and runs each private slot of TestChanges, once per data row where
// there is one.
QTEST_MAIN(TestChanges)
#include "tst_Changes.moc"
