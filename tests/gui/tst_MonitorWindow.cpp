/*
 * Drives the real main window against a simulated communicator and checks log-in, locking,
 * status-label refresh, the event list and password changes, from what the window shows and what
 * the simulator records. Each test builds a WindowRig and scripts the password dialog's answers
 * with PasswordScript before plugging the simulated device. It then waits with QTRY for the open
 * or locked state. The request helpers read the simulator's record of received requests filtered
 * by code, so tests can compare the traffic with openingRequests(). clearRequests() empties that
 * record between phases so that only the later traffic is compared.
 */
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "MonitorTestData.h"
#include "SimFixture.h"
#include "StatusBar.h"
#include "TickWatch.h"

#include <chrono>

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Generous: the machines that run the tests are shared.
constexpr int Patience = 15000;

// The real main window, shown, over a fresh simulated communicator that is not plugged in yet.
struct WindowRig {
    // An exposure that never comes only warns here, and the test's own waits then fail if the
    // window stays hidden.
    WindowRig() {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the main window was not exposed");
    }

    // Panel 0 holds the USB state and panel 1 the firmware text; passwordChange expects panel 2 to
    // stay empty.
    QString panel(int panel) { return window.statusBar()->panelText(panel); }
    // Open is the state after a full log-in and read: connected, with the settings box, the tool
    // bar and the firmware text all shown.
    bool open() {
        return panel(0) == QStringLiteral("USB: Connected") && window.settingsBox()->isVisible() &&
               window.toolBar()->isVisible() && panel(1).startsWith(QStringLiteral("Firmware"));
    }
    // Locked is connected and attached with no log-in running, yet without settings or tool bar,
    // as after the password was cancelled.
    bool locked() {
        return panel(0) == QStringLiteral("USB: Connected") && window.session().attached() &&
               !window.session().loggingIn() && !window.settingsBox()->isVisible() &&
               !window.toolBar()->isVisible();
    }
    SettingsModel& model() { return window.model(); }

    SimFixture sim; // first in, last out: the window's connection stops before the sim resets
    MainWindow window;
    // Bound after window is built, because members are initialised in declaration order; it stays
    // valid for the rig's lifetime.
    PasswordDialog& dialog = window.passwordDialog();
};

// The texts of the requests the communicator received with the given code, in order.
QStringList requestTexts(uint8_t code) {
    QStringList texts;
    // Walks every recorded request in arrival order, so the result keeps the order in which the
    // window sent them.
    for (const SimCommunicator::Request& request : simulator().requests()) {
        if (request.code() == code)
            texts << QString::fromLatin1(request.text());
    }
    return texts;
}
// Requests with code 5; tests compare them with openingRequests() or with the single "PW".
QStringList gets() {
    return requestTexts(5);
}
// Requests with code 4, which passwordChange compares with the "PW=" text it expects.
QStringList sets() {
    return requestTexts(4);
}

// Reads the WindowText colour that the window gives a state label, to compare with GoodColour or
// AlarmColour.
QColor colour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

} // namespace

// QtTest runs the private slots in declaration order, so noAccessIsShown runs first; each name
// ending in _data feeds the rows of the slot of the same name.
class TestMonitorWindow : public QObject {
    Q_OBJECT
private slots:
    void noAccessIsShown();
    void deviceWithoutPassword();
    void deviceWithPassword();
    void unplugWhileDialogOpen();
    void replugWhileDialogOpen();
    void labelsRefreshWhileTablesAreRead();
    void refreshFromDeviceReports_data();
    void refreshFromDeviceReports();
    void longStateTextsEndInAnEllipsis_data();
    void longStateTextsEndInAnEllipsis();
    void eventList();
    void passwordChange_data();
    void passwordChange();
    void unplugBetweenTwoReads_data();
    void unplugBetweenTwoReads();
    void replugBetweenTwoTicksLogsInAgain();
};

void TestMonitorWindow::deviceWithoutPassword() {
    WindowRig rig;
    // A distinct device value for every setting lets the later loop prove that each one was copied
    // from the device.
    for (const QString& key : SettingKeysInReadOrder)
        simulator().setValue(key.toLatin1(), "device " + key.toLatin1());
    // An empty script: any showing of the dialog would be unanswered, and showings() must stay 0.
    PasswordScript script(rig.dialog, {});
    QCOMPARE(rig.panel(0), QString("USB: Disconnected"));
    simulator().plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.open(), Patience);
    QCOMPARE(rig.panel(0), QString("USB: Connected"));
    QCOMPARE(rig.panel(1), "Firmware version " + QString::fromLatin1(simulator().value("VSTR")));
    QCOMPARE(gets(), openingRequests());
    QCOMPARE(sets(), QStringList());
    // The model holds 28 keys, and each must hold the value the device gave.
    QCOMPARE(rig.model().keys().size(), 28);
    for (const QString& key : rig.model().keys())
        QCOMPARE(rig.model().value(key), "device " + key);
    QCOMPARE(script.showings(), 0);
    // The password-change button is only checked here, after a log-in that needed no password.
    QVERIFY(control<QToolButton>(rig.window, "passwordButton")->isVisible());
}

void TestMonitorWindow::deviceWithPassword() {
    WindowRig rig;
    simulator().setValue("PW", storedPassword("1234").toLatin1());
    // Steps are used one per showing: the wrong 4321 and then 1234 for the first plug, Cancel for
    // the second, and 1234 for the third.
    PasswordScript script(rig.dialog, {PasswordScript::enter("4321"), PasswordScript::enter("1234"),
                                       PasswordScript::cancel(), PasswordScript::enter("1234")});
    simulator().plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.open(), Patience);
    // The wrong entry asked again, after a fresh "PW" request.
    QCOMPARE(script.showings(), 2);
    // Two entries were made, so the traffic is compared with openingRequests(2).
    QCOMPARE(gets(), openingRequests(2));
    QCOMPARE(rig.dialog.windowTitle(), QString("Password"));
    QCOMPARE(rig.dialog.promptLabel()->text(), QString("Enter password:"));

    simulator().unplug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.panel(0), QString("USB: Disconnected"), Patience);
    QVERIFY(!rig.window.settingsBox()->isVisible());
    QVERIFY(!rig.window.toolBar()->isVisible());
    // Cleared before replugging so that gets() holds only this plug's requests.
    simulator().clearRequests();
    simulator().plug();
    QTRY_COMPARE_WITH_TIMEOUT(script.showings(), 3, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(rig.locked(), Patience);
    // While locked, only the password is requested and no setting is read.
    QCOMPARE(gets(), QStringList{"PW"});
    // Locked: the labels keep refreshing.
    simulator().sendStatus(200, "19");
    simulator().sendStatus(208, "FAIL");
    // Waits for the later report only, then checks the earlier one without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(rig.window.stateLabel(StateField::Station1)->text(), QString("FAIL"),
                              Patience);
    QCOMPARE(rig.window.stateLabel(StateField::GsmSignal)->text(), QString("19"));
    QVERIFY(rig.locked());
    QCOMPARE(gets(), QStringList{"PW"});

    simulator().unplug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.panel(0), QString("USB: Disconnected"), Patience);
    simulator().clearRequests();
    simulator().plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.open(), Patience);
    // The fourth showing used the last step, and the full opening traffic was requested again.
    QCOMPARE(script.showings(), 4);
    QCOMPARE(gets(), openingRequests());
}

void TestMonitorWindow::unplugWhileDialogOpen() {
    WindowRig rig;
    simulator().setValue("PW", storedPassword("1234").toLatin1());
    QString panelWhileOpen;
    bool openAfterUnplug = false;
    // This step runs while the dialog is shown and unplugs from inside it, recording what the
    // window shows before the correct entry is made.
    PasswordScript script(rig.dialog, {[&](PasswordDialog& dialog) {
                              simulator().unplug();
                              // The ticks run inside the dialog and handle the detach at once.
                              QTRY_COMPARE_WITH_TIMEOUT(rig.panel(0), QString("USB: Disconnected"),
                                                        Patience);
                              panelWhileOpen = rig.panel(0);
                              openAfterUnplug = dialog.isVisible();
                              PasswordScript::enter("1234")(dialog);
                          }});
    simulator().plug();
    QTRY_COMPARE_WITH_TIMEOUT(script.showings(), 1, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.dialog.isVisible(), Patience);
    // A pause for any late attempt to open the window after the answer.
    QTest::qWait(500);
    QCOMPARE(panelWhileOpen, QString("USB: Disconnected"));
    QVERIFY(openAfterUnplug);
    // The right entry for a device that has gone opens nothing.
    QCOMPARE(rig.panel(0), QString("USB: Disconnected"));
    QVERIFY(!rig.window.settingsBox()->isVisible());
    QVERIFY(!rig.window.toolBar()->isVisible());
    // No firmware text, so no reading of the device took place.
    QCOMPARE(rig.panel(1), QString());
    QCOMPARE(gets(), QStringList{"PW"});
}

void TestMonitorWindow::replugWhileDialogOpen() {
    WindowRig rig;
    simulator().setValue("PW", storedPassword("1234").toLatin1());
    bool closedForNewLogIn = false;
    // The first step types a partial entry, then unplugs and replugs; it never answers, and the
    // dialog must close on its own for the new log-in.
    PasswordScript script(rig.dialog, {[&](PasswordDialog& dialog) {
                                           QTest::keyClicks(dialog.entryEdit(), "12");
                                           simulator().unplug();
                                           QTRY_COMPARE_WITH_TIMEOUT(rig.panel(0),
                                                                     QString("USB: Disconnected"),
                                                                     Patience);
                                           simulator().plug();
                                           QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), Patience);
                                           closedForNewLogIn = true;
                                       },
                                       PasswordScript::enter("1234")});
    // The second showing, for the new log-in, enters the right password and opens the window.
    simulator().plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.open(), Patience);
    QVERIFY(closedForNewLogIn);
    QCOMPARE(script.showings(), 2);
    // One log-in gave up, one ran to its end: never two at once.
    QCOMPARE(gets(), openingRequests(2));
}

void TestMonitorWindow::labelsRefreshWhileTablesAreRead() {
    WindowRig rig;
    // Each reply takes 50 ms, which stretches the table read over many ticks.
    simulator().setLatency(50ms);
    int ticksWhileReading = 0;
    QStringList gsmWhileReading;
    // Reading means the settings box is shown but the tool bar is not yet, while the log-in still
    // runs.
    const auto reading = [&] {
        return rig.window.settingsBox()->isVisible() && !rig.window.toolBar()->isVisible() &&
               rig.window.session().loggingIn();
    };
    TickWatch ticks(rig.window.session());
    ticks.onTick = [&] {
        if (reading())
            ++ticksWhileReading;
    };
    // Samples the GSM label every 20 ms during the read, to see it change while the tables load.
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (reading())
            gsmWhileReading << rig.window.stateLabel(StateField::GsmSignal)->text();
    });
    sampler.start(20);
    simulator().plug();
    // Taken in before the first request, as nothing else waits for a reply yet.
    simulator().sendStatus(200, "23");
    QTRY_VERIFY_WITH_TIMEOUT(rig.open(), Patience);
    // At least four ticks must fall inside the read; on failure the count is printed.
    QVERIFY2(ticksWhileReading >= 4, qPrintable(QString::number(ticksWhileReading)));
    QVERIFY2(gsmWhileReading.contains("23"), qPrintable(gsmWhileReading.join(',')));
    // The label starts as "-" and only later shows the reported 23.
    QCOMPARE(gsmWhileReading.first(), QString("-"));
}

void TestMonitorWindow::refreshFromDeviceReports_data() {
    // Texts sent for Z1, Z2, SIM, GSM, GPRS, line, last station, station 1, station 2 (none sent
    // for a null text); the texts shown and colours: G good, A alarm.
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("colours");

    const QStringList good{"IDLE", "IDLE", "READY", "16", "OK", "ONHOOK", "MS1", "OK", "OK"};
    QTest::newRow("IDLE, OK, ONHOOK and GSM 16 are good") << good << good << "GGGGGGGGG";
    const QStringList alarm{"ALARM", "OPEN", "NO SIM", "15", "ok", "OFFHOOK", "MS2", "ok", "FAIL"};
    // The colours of the SIM and last-station labels are never changed.
    QTest::newRow("other texts, lower-case ok and GSM 15 are alarm")
        << alarm << alarm << "AAGAAAGAA";

    // Builds a row from the alarm texts with the given GSM text: the first five labels keep their
    // sent texts and the last four show "-"; a null GSM is not sent, and its label stays empty.
    const auto stopped = [&](const QString& gsm) {
        QStringList sent = alarm;
        sent[3] = gsm;
        QStringList shown = sent.mid(0, 5) + QStringList{"-", "-", "-", "-"};
        shown[3] = gsm.isNull() ? QString() : gsm;
        return std::pair{sent, shown};
    };
    const auto [noGsmSent, noGsmShown] = stopped(QString());
    QTest::newRow("no GSM level yet stops after the GPRS text")
        << noGsmSent << noGsmShown << "AAGGGGGGG";
    const auto [wordSent, wordShown] = stopped("n/a");
    QTest::newRow("a GSM level that is not a number stops after the GPRS text")
        << wordSent << wordShown << "AAGGGGGGG";
}

void TestMonitorWindow::refreshFromDeviceReports() {
    QFETCH(QStringList, sent);
    QFETCH(QStringList, shown);
    QFETCH(QString, colours);
    WindowRig rig;
    simulator().plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.open(), Patience);
    // Codes in the same order as the sent texts and the labels below, so sent[i] goes with
    // codes[i] and labels[i].
    const uint8_t codes[] = {202, 203, 204, 200, 210, 205, 207, 208, 209};
    for (int i = 0; i < 9; ++i) {
        // A null text means no report with that code is sent at all.
        if (!sent[i].isNull())
            simulator().sendStatus(codes[i], sent[i].toLatin1());
    }
    // One event, which must be listed only when the refresh was not stopped.
    simulator().sendEvent("E1");
    QList<QLabel*> labels;
    for (const StateField field :
         {StateField::InputZ1, StateField::InputZ2, StateField::SimStatus, StateField::GsmSignal,
          StateField::GprsConnection, StateField::LineState, StateField::LastStation,
          StateField::Station1, StateField::Station2})
        labels << rig.window.stateLabel(field);
    // Waits on the GPRS label, index 4, which shows its sent text in every row.
    QTRY_COMPARE_WITH_TIMEOUT(labels[4]->text(), sent[4], Patience);
    // A few more ticks, for anything that a stopped refresh would have left undone.
    QTest::qWait(600);
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(labels[i]->text(), shown[i]);
        QVERIFY2(colour(labels[i]) ==
                     (colours[i] == 'G' ? MainWindow::GoodColour : MainWindow::AlarmColour),
                 qPrintable(QString("label %1").arg(i)));
    }
    // A stopped refresh leaves station 2, the last label, at "-".
    const bool stopped = shown[8] == "-";
    QCOMPARE(rig.window.eventList()->count(), stopped ? 0 : 1);
}

void TestMonitorWindow::longStateTextsEndInAnEllipsis_data() {
    QTest::addColumn<int>("code");
    // The field travels as an int and is cast back to StateField in the test.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("a short text whole, without a tool tip")
        << 204 << int(StateField::SimStatus) << "READY" << false << "";
    QTest::newRow("a long GPRS text cut, whole in its tool tip")
        << 210 << int(StateField::GprsConnection) << "CONNECTING TO APN" << true
        << "CONNECTING TO APN";
    QTest::newRow("a long station text cut, whole in its tool tip")
        << 208 << int(StateField::Station1) << "NO ACKNOWLEDGEMENT" << true << "NO ACKNOWLEDGEMENT";
    // The GSM label always has a tool tip of its own; a cut level is put whole above it, on its
    // own line.
    QTest::newRow("GSM: a short level, with its own tool tip")
        << 200 << int(StateField::GsmSignal) << "23" << false << "-67 dBm, excellent";
    QTest::newRow("GSM: a long level cut, whole above its own tool tip")
        << 200 << int(StateField::GsmSignal) << "00000000000000000023" << true
        << "00000000000000000023\n-67 dBm, excellent";
}

// A state label is narrow: a longer text ends in an ellipsis, and its tool tip holds it whole.
void TestMonitorWindow::longStateTextsEndInAnEllipsis() {
    QFETCH(int, code);
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(bool, cut);
    QFETCH(QString, toolTip);
    WindowRig rig;
    simulator().plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.open(), Patience);
    // The fields after the GPRS text are shown once the GSM level is a number.
    if (code != 200)
        simulator().sendStatus(200, "20");
    simulator().sendStatus(static_cast<uint8_t>(code), text.toLatin1());
    QLabel* label = rig.window.stateLabel(static_cast<StateField>(field));
    if (cut) {
        // U+2026 is the ellipsis character.
        QTRY_VERIFY_WITH_TIMEOUT(label->text().endsWith(u'\u2026'), Patience);
        // Without its ellipsis, the shown text must be a prefix of the whole text.
        QVERIFY2(text.startsWith(label->text().chopped(1)), qPrintable(label->text()));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), text, Patience);
    }
    // Whether cut or whole, the shown text fits the label's width.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
    QCOMPARE(label->toolTip(), toolTip);
}

void TestMonitorWindow::eventList() {
    WindowRig rig;
    simulator().plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.open(), Patience);
    // A numeric GSM level keeps the refresh going, so the events are listed too.
    simulator().sendStatus(200, "20");
    QStringList latest;
    for (int i = 1; i <= 12; ++i) {
        // The sixth event is the text "0", which is never expected in the list.
        const QByteArray text = i == 6 ? QByteArray("0") : "Event " + QByteArray::number(i);
        simulator().sendEvent(text);
        if (i != 6)
            latest << QString::fromLatin1(text);
    }
    // Eleven events are listed in all; the list keeps only the last ten, so "Event 1" drops out
    // and "Event 2" to "Event 12", without 6, remain.
    latest = latest.mid(1);
    QCOMPARE(latest.size(), 10);
    const auto listed = [&] {
        QStringList items;
        for (int i = 0; i < rig.window.eventList()->count(); ++i)
            items << rig.window.eventList()->item(i)->text();
        return items;
    };
    QTRY_COMPARE_WITH_TIMEOUT(listed(), latest, Patience);
    // A second check after more ticks shows that nothing is added again or lost.
    QTest::qWait(450);
    QCOMPARE(listed(), latest);
    // The list outlives the device; its firmware version does not.
    simulator().unplug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.panel(0), QString("USB: Disconnected"), Patience);
    QCOMPARE(listed(), latest);
    QCOMPARE(rig.panel(1), QString());
}

void TestMonitorWindow::passwordChange_data() {
    QTest::addColumn<QString>("logIn");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("sent");
    // An empty log-in means the device has no password; "0042" gives 42 plus PasswordOffset, sent
    // without leading zeros.
    QTest::newRow("the number plus the offset without leading zeros")
        << ""
        << "0042" << QStringList{"PW=" + QString::number(42 + PasswordOffset)};
    // After a log-in with 2468, the kept entry is accepted with OK alone and sent back as the same
    // stored password.
    QTest::newRow("OK at once after a log-in stores the same password again")
        << "2468"
        << "" << QStringList{"PW=" + storedPassword("2468")};
    QTest::newRow("Cancel sends nothing") << ""
                                          << "cancel" << QStringList{};
    QTest::newRow("the close shortcut sends nothing") << ""
                                                      << "close" << QStringList{};
}

void TestMonitorWindow::passwordChange() {
    QFETCH(QString, logIn);
    QFETCH(QString, answer);
    QFETCH(QStringList, sent);
    WindowRig rig;
    QList<PasswordScript::Step> steps;
    // Only a device with a password needs the log-in step before the new-password step.
    if (!logIn.isEmpty()) {
        simulator().setValue("PW", storedPassword(logIn).toLatin1());
        steps << PasswordScript::enter(logIn);
    }
    QString shownEntry;
    // The last step answers the new-password showing in the way the row names: an empty answer
    // presses OK on the kept entry, and other texts are typed.
    steps << [&](PasswordDialog& dialog) {
        shownEntry = dialog.entryEdit()->displayText();
        QCOMPARE(dialog.windowTitle(), QString("New password"));
        QCOMPARE(dialog.promptLabel()->text(), QString("Enter new password:"));
        if (answer == "cancel")
            PasswordScript::cancel()(dialog);
        else if (answer == "close")
            dialog.close();
        else if (answer.isEmpty())
            QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        else
            PasswordScript::enter(answer)(dialog);
    };
    PasswordScript script(rig.dialog, steps);
    simulator().plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.open(), Patience);
    // Cleared once open, so that sets() and gets() hold only the password change.
    simulator().clearRequests();
    QTest::mouseClick(control<QToolButton>(rig.window, "passwordButton"), Qt::LeftButton);
    // Every step must have been used, one showing each.
    QTRY_COMPARE_WITH_TIMEOUT(script.showings(), steps.size(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.dialog.isVisible(), Patience);
    // Waits until the window's command run ends, so that the set has reached the simulator.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window.commands().running(), Patience);
    QCOMPARE(sets(), sent);
    if (!sent.isEmpty())
        QCOMPARE(QString::fromLatin1(simulator().value("PW")), sent.first().mid(3));
    if (!logIn.isEmpty())
        QCOMPARE(shownEntry, QString("****"));
    QCOMPARE(rig.panel(2), QString());
    QCOMPARE(gets(), QStringList());
}

// A communicator the user may not open: the status bar says so and where, not
// "USB: Disconnected"; once access is granted it is attached as usual.
void TestMonitorWindow::noAccessIsShown() {
    WindowRig rig;
    // Access to device 0 is refused until the flag is cleared below.
    simulator().setAccessDenied(0, true);
    simulator().plug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.panel(0), QString("USB: No access"), Patience);
    // The first status-bar label's tool tip names the path of the refused device.
    QVERIFY(rig.window.statusBar()->findChildren<QLabel*>().first()->toolTip().contains(
        QString::fromLatin1(simulator().pathOf(0))));
    QVERIFY(!rig.window.settingsBox()->isVisible());
    simulator().setAccessDenied(0, false);
    // Once access is granted, the window opens without another plug.
    QTRY_VERIFY_WITH_TIMEOUT(rig.open(), Patience);
    simulator().unplug();
    QTRY_COMPARE(rig.panel(0), QString("USB: Disconnected"));
}

// The slots defined after the moc include are still members declared in the class above.
QTEST_MAIN(TestMonitorWindow)
#include "tst_MonitorWindow.moc"

void TestMonitorWindow::unplugBetweenTwoReads_data() {
    // The name of the last request the simulator answers before it unplugs itself.
    QTest::addColumn<QString>("lastAnswered");
    QTest::newRow("after the password, before the first setting") << "PW";
    QTest::newRow("after the first setting") << "APN";
    QTest::newRow("midway through station 1") << "PORT1";
    QTest::newRow("near the end, in input Z2") << "IN2T";
}

void TestMonitorWindow::unplugBetweenTwoReads() {
    QFETCH(QString, lastAnswered);
    WindowRig rig;
    // The model starts with "before" values and the device holds "device" values, so each key
    // shows whether it was read.
    for (const QString& key : rig.model().keys()) {
        rig.model().setValue(key, "before " + key);
        simulator().setValue(key.toLatin1(), "device " + key.toLatin1());
    }
    // A 1 ms sampler records whether the tool bar or the firmware text ever showed during the
    // cut-short read.
    bool toolBarShown = false;
    bool firmwareShown = false;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        toolBarShown = toolBarShown || rig.window.toolBar()->isVisible();
        firmwareShown = firmwareShown || rig.panel(1).startsWith("Firmware version ");
    });
    sampler.start(1);
    simulator().setUnplugAfterAnswer(lastAnswered.toLatin1());
    simulator().plug();
    // Seen attached, then detached.
    QTRY_COMPARE_WITH_TIMEOUT(rig.window.session().sessionNumber(), 2, Patience);
    QCOMPARE(rig.panel(0), QString("USB: Disconnected"));
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window.session().loggingIn(), Patience);
    QTest::qWait(300);

    // The number of keys read, up to and including lastAnswered; if it stands at index 3, read is
    // 4, the first four keys take device values, and five gets are expected.
    const qsizetype read = SettingKeysInReadOrder.indexOf(lastAnswered) + 1;
    for (const QString& key : rig.model().keys()) {
        const QString expected =
            SettingKeysInReadOrder.indexOf(key) < read ? "device " + key : "before " + key;
        QCOMPARE(rig.model().value(key), expected);
    }
    // A read cut short never shows the tool bar or the firmware text, even for a moment.
    QVERIFY(!toolBarShown);
    QVERIFY(!firmwareShown);
    QVERIFY(!rig.window.settingsBox()->isVisible());
    // The request that found the device gone was the last one.
    QCOMPARE(gets().size(), read + 1);
}

void TestMonitorWindow::replugBetweenTwoTicksLogsInAgain() {
    WindowRig rig;
    // Cancel for the only showing, which comes after the replug once the device has a password.
    PasswordScript script(rig.dialog, {PasswordScript::cancel()});
    simulator().plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.open(), Patience);
    // No password yet, so the first log-in showed no dialog.
    QCOMPARE(script.showings(), 0);
    // Out and in again at once, between two ticks, and now with a password: the device that
    // came back was never logged into.
    simulator().setValue("PW", storedPassword("1234").toLatin1());
    simulator().clearRequests();
    TickWatch ticks(rig.window.session());
    // The tick timer exists only once the session runs its ticks.
    QTRY_VERIFY(ticks.timer());
    const int session = rig.window.session().sessionNumber();
    {
        // No tick sees the device away.
        const QSignalBlocker quiet(ticks.timer());
        simulator().unplug();
        simulator().plug();
        const HidConnection& connection = rig.window.session().connection();
        // The connection still counts the second attachment while the session number stays the
        // same.
        QTRY_VERIFY_WITH_TIMEOUT(connection.attachments() == 2, Patience);
        QVERIFY(connection.isAttached());
        QCOMPARE(rig.window.session().sessionNumber(), session);
        QCOMPARE(rig.panel(0), QString("USB: Connected"));
    }
    // After the block, the new attachment is logged into again: the dialog shows, Cancel locks the
    // window, and only "PW" is requested.
    QTRY_COMPARE_WITH_TIMEOUT(script.showings(), 1, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(rig.locked(), Patience);
    QCOMPARE(gets(), QStringList{"PW"});
    QCOMPARE(sets(), QStringList());
}
