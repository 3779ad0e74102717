/*
 * Drives the real main window through whole device sessions against a simulated USB communicator,
 * checking what the user would see. Each test builds a WindowRig, which holds the sim fixture, the
 * windows and the shown main form. It then plugs or unplugs the sim, answers the password dialog
 * with scripted PasswordScript steps, and polls with QTRY macros until the status bar, the
 * settings group and the toolbar reach the open or locked state. The requests the sim received are
 * split by code into read texts (code 5) and write texts (code 4), which are compared with the
 * expected sequences.
 */
#include "AppWindows.h"
#include "HidConnection.h"
#include "ConnectionMonitor.h"
#include "LiveState.h"
#include "MonitorTestData.h"
#include "SimFixture.h"
#include "StatusBar.h"
#include "SettingsGrid.h"
#include "TTableRule.h"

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
    // Open() and Locked() test isVisible(), which is only true once the form is shown. An
    // unexposed window only warns here, so the tests still run and fail later on those checks.
    WindowRig() {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            qWarning("the main window was not exposed");
    }

    // Panel 0 holds the USB state and panel 1 the firmware version; passwordChange expects panel 2
    // to stay empty.
    QString Panel(int panel) const { return form.sb1->PanelText(panel); }
    // The logged-in state: all four conditions must hold together, so a connected device still
    // waiting for its password or its settings does not count.
    bool Open() const {
        return Panel(0) == QStringLiteral("USB: Connected") && form.gbMset->isVisible() &&
               form.ToolBar1->isVisible() && Panel(1).startsWith(QStringLiteral("Firmware"));
    }
    // The state after the password dialog was cancelled: the device is attached and the connect
    // run has finished, yet the settings and the toolbar stay hidden. WasConnected separates this
    // from a window that never connected.
    bool Locked() const {
        return Panel(0) == QStringLiteral("USB: Connected") && form.WasConnected &&
               !form.Monitor->ConnectRunning() && !form.gbMset->isVisible() &&
               !form.ToolBar1->isVisible();
    }
    // Raw pointers taken from the form's owning pointers, valid only while the rig lives;
    // deviceWithoutPassword expects 28 captions across these five tables.
    QList<TTableRule*> Tables() const {
        return {form.trGPRSConnection.get(), form.trMS.get(), form.trBS.get(), form.trIN1.get(),
                form.trIN2.get()};
    }

    SimFixture sim; // first in, last out: the window's connection stops before the sim resets
    AppWindows windows;
    // form and dialog are references into windows, so they must be declared after it, because
    // members are initialised in declaration order.
    TFormMain& form = windows.FormMain;
    TPasswdFrm& dialog = windows.PasswdFrm();
};

// The texts of the requests the communicator received with the given code, in order.
QStringList RequestTexts(uint8_t code) {
    QStringList texts;
    // Scans the sim's whole request log, so a test that wants only the requests after some point
    // calls Sim().ClearRequests() first.
    for (const SimCommunicator::Request& request : Sim().Requests()) {
        if (request.Code() == code)
            texts << QString::fromLatin1(request.Text());
    }
    return texts;
}
// Read requests, such as "PW" during log-in.
QStringList Gets() {
    return RequestTexts(5);
}
// Write requests, such as "PW=<stored form>" after a password change.
QStringList Sets() {
    return RequestTexts(4);
}

// Reads the WindowText role of the palette, the value that GoodColour and AlarmColour are compared
// against.
QColor Colour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

} // namespace

// Each private slot runs as one test; a _data slot feeds rows, through QFETCH, to the slot of the
// same name without the suffix.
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
    void eventList();
    void passwordChange_data();
    void passwordChange();
    void unplugBetweenTwoReads_data();
    void unplugBetweenTwoReads();
    void replugBetweenTwoTicksLogsInAgain();
};

// With no password on the device, plugging in must open the window without the dialog, read every
// setting once and write nothing.
void TestMonitorWindow::deviceWithoutPassword() {
    WindowRig rig;
    // Each key gets a distinct value, "device KEY", so a caption filled from the wrong key fails
    // the comparison below.
    for (const QString& key : SettingKeysInReadOrder)
        Sim().SetValue(key.toLatin1(), "device " + key.toLatin1());
    // An empty script: any showing of the dialog would make Showings() non-zero.
    PasswordScript script(rig.dialog, {});
    QCOMPARE(rig.Panel(0), QString("USB: Disconnected"));
    Sim().Plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.Open(), Patience);
    QCOMPARE(rig.Panel(0), QString("USB: Connected"));
    QCOMPARE(rig.Panel(1), "Firmware version " + QString::fromLatin1(Sim().Value("VSTR")));
    QCOMPARE(Gets(), OpeningRequests());
    QCOMPARE(Sets(), QStringList());
    int values = 0;
    for (TTableRule* table : rig.Tables()) {
        for (const auto& [caption, key] : table->KeyOf()) {
            QCOMPARE(table->GetValue(caption), "device " + key);
            ++values;
        }
    }
    // The total number of captions across the five tables, so a table that gains or loses a key
    // fails here.
    QCOMPARE(values, 28);
    QCOMPARE(script.Showings(), 0);
    QVERIFY(rig.form.btnPwd->isVisible());
}

// The scripted entries are used one per showing: the wrong then the right entry on the first plug,
// Cancel on the second, the right entry on the third.
void TestMonitorWindow::deviceWithPassword() {
    WindowRig rig;
    // The device holds the stored form that StoredPassword produces, while the dialog entries
    // below are the plain digits.
    Sim().SetValue("PW", StoredPassword("1234").toLatin1());
    PasswordScript script(rig.dialog, {PasswordScript::Enter("4321"), PasswordScript::Enter("1234"),
                                       PasswordScript::Cancel(), PasswordScript::Enter("1234")});
    Sim().Plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.Open(), Patience);
    // The wrong entry asked again, after a fresh "PW" request.
    QCOMPARE(script.Showings(), 2);
    QCOMPARE(Gets(), OpeningRequests(2));
    QCOMPARE(rig.dialog.windowTitle(), QString("Password"));
    QCOMPARE(rig.dialog.lbx1->text(), QString("Enter password:"));

    Sim().Unplug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.Panel(0), QString("USB: Disconnected"), Patience);
    QVERIFY(!rig.form.gbMset->isVisible());
    QVERIFY(!rig.form.ToolBar1->isVisible());
    // Cleared so that the checks after the replug count only the requests of the new session.
    Sim().ClearRequests();
    Sim().Plug();
    QTRY_COMPARE_WITH_TIMEOUT(script.Showings(), 3, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(rig.Locked(), Patience);
    // After Cancel only the password was read, and no setting was requested.
    QCOMPARE(Gets(), QStringList{"PW"});
    // Locked: the labels keep refreshing.
    Sim().SendStatus(200, "19");
    Sim().SendStatus(208, "FAIL");
    QTRY_COMPARE_WITH_TIMEOUT(rig.form.stMS1->text(), QString("FAIL"), Patience);
    QCOMPARE(rig.form.stGSM->text(), QString("19"));
    // Refreshing the labels must not undo the lock.
    QVERIFY(rig.Locked());
    QCOMPARE(Gets(), QStringList{"PW"});

    Sim().Unplug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.Panel(0), QString("USB: Disconnected"), Patience);
    Sim().ClearRequests();
    Sim().Plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.Open(), Patience);
    QCOMPARE(script.Showings(), 4);
    QCOMPARE(Gets(), OpeningRequests());
}

// The single step unplugs while the dialog is up, waits inside the dialog's event loop for the
// detach, records what it saw, and only then enters the right password.
void TestMonitorWindow::unplugWhileDialogOpen() {
    WindowRig rig;
    Sim().SetValue("PW", StoredPassword("1234").toLatin1());
    QString panelWhileOpen;
    bool openAfterUnplug = false;
    PasswordScript script(rig.dialog, {[&](TPasswdFrm& dialog) {
                              Sim().Unplug();
                              // The ticks run inside the dialog and handle the detach at once.
                              QTRY_COMPARE_WITH_TIMEOUT(rig.Panel(0), QString("USB: Disconnected"),
                                                        Patience);
                              panelWhileOpen = rig.Panel(0);
                              openAfterUnplug = dialog.isVisible();
                              PasswordScript::Enter("1234")(dialog);
                          }});
    Sim().Plug();
    QTRY_COMPARE_WITH_TIMEOUT(script.Showings(), 1, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.dialog.isVisible(), Patience);
    // Gives the ticks time to act on the late right entry, so a window opened in error would show
    // up.
    QTest::qWait(500);
    QCOMPARE(panelWhileOpen, QString("USB: Disconnected"));
    QVERIFY(openAfterUnplug);
    // The right entry for a device that has gone opens nothing.
    QCOMPARE(rig.Panel(0), QString("USB: Disconnected"));
    QVERIFY(!rig.form.gbMset->isVisible());
    QVERIFY(!rig.form.ToolBar1->isVisible());
    // The firmware panel is cleared together with the detach.
    QCOMPARE(rig.Panel(1), QString());
    QCOMPARE(Gets(), QStringList{"PW"});
}

// The first step types a partial entry, then unplugs and replugs. The new attachment is expected
// to close the dialog by itself, and the second showing logs in.
void TestMonitorWindow::replugWhileDialogOpen() {
    WindowRig rig;
    Sim().SetValue("PW", StoredPassword("1234").toLatin1());
    bool closedForNewLogIn = false;
    PasswordScript script(rig.dialog, {[&](TPasswdFrm& dialog) {
                                           QTest::keyClicks(dialog.edpw, "12");
                                           Sim().Unplug();
                                           QTRY_COMPARE_WITH_TIMEOUT(rig.Panel(0),
                                                                     QString("USB: Disconnected"),
                                                                     Patience);
                                           Sim().Plug();
                                           // The step ends only when the dialog closes without an
                                           // entry, which sets the flag checked by the test.
                                           QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), Patience);
                                           closedForNewLogIn = true;
                                       },
                                       PasswordScript::Enter("1234")});
    Sim().Plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.Open(), Patience);
    QVERIFY(closedForNewLogIn);
    QCOMPARE(script.Showings(), 2);
    // One log-in gave up, one ran to its end: never two at once.
    QCOMPARE(Gets(), OpeningRequests(2));
}

// A 50 ms latency per answer stretches the settings read, so Timer1 and a 20 ms sampler see the
// window mid-read: group visible, toolbar hidden, connect run active.
void TestMonitorWindow::labelsRefreshWhileTablesAreRead() {
    WindowRig rig;
    Sim().SetLatency(50ms);
    int ticksWhileReading = 0;
    QStringList gsmWhileReading;
    const auto reading = [&] {
        return rig.form.gbMset->isVisible() && !rig.form.ToolBar1->isVisible() &&
               rig.form.Monitor->ConnectRunning();
    };
    connect(rig.form.Timer1, &QTimer::timeout, this, [&] {
        if (reading())
            ++ticksWhileReading;
    });
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (reading())
            gsmWhileReading << rig.form.stGSM->text();
    });
    sampler.start(20);
    Sim().Plug();
    // Taken in before the first request, as nothing else waits for a reply yet.
    Sim().SendStatus(200, "23");
    QTRY_VERIFY_WITH_TIMEOUT(rig.Open(), Patience);
    // At least 4 ticks during the read shows that the timer is not held up by it.
    QVERIFY2(ticksWhileReading >= 4, qPrintable(QString::number(ticksWhileReading)));
    QVERIFY2(gsmWhileReading.contains("23"), qPrintable(gsmWhileReading.join(',')));
    // "-" is the placeholder before any GSM report, so the first sample must come before status
    // 200 is handled.
    QCOMPARE(gsmWhileReading.first(), QString("-"));
}

// The "sent" and "shown" columns list nine texts each, and "colours" holds one letter per label,
// in the same order as the codes and labels of refreshFromDeviceReports.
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

    // Builds an alarm row whose GSM text is replaced. Everything after GPRS is expected to stay
    // "-" and, apart from Z1 and Z2, in GoodColour. For example, stopped("n/a") shows ALARM, OPEN,
    // NO SIM, n/a, ok, -, -, -, -.
    const auto stopped = [&](const QString& gsm) {
        QStringList sent = alarm;
        sent[3] = gsm;
        QStringList shown = sent.mid(0, 5) + QStringList{"-", "-", "-", "-"};
        shown[3] = gsm.isNull() ? QString() : gsm;
        return std::pair{sent, shown};
    };
    // A null GSM text is not sent at all, and the label is then expected to show an empty text.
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
    Sim().Plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.Open(), Patience);
    // Position i pairs with labels[i] below: for example, 202 feeds stINPUT1 (Z1) and 209 feeds
    // stMS2 (station 2).
    const uint8_t codes[] = {202, 203, 204, 200, 210, 205, 207, 208, 209};
    for (int i = 0; i < 9; ++i) {
        if (!sent[i].isNull())
            Sim().SendStatus(codes[i], sent[i].toLatin1());
    }
    Sim().SendEvent("E1");
    TFormMain& form = rig.form;
    QLabel* const labels[] = {form.stINPUT1,      form.stINPUT2, form.stPIN,
                              form.stGSM,         form.stGPRS,   form.stLINE,
                              form.stLASTSTATION, form.stMS1,    form.stMS2};
    // GPRS is waited on because it is shown in every row, including the stopped ones.
    QTRY_COMPARE_WITH_TIMEOUT(form.stGPRS->text(), sent[4], Patience);
    // A few more ticks, for anything that a stopped refresh would have left undone.
    QTest::qWait(600);
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(labels[i]->text(), shown[i]);
        QVERIFY2(Colour(labels[i]) == (colours[i] == 'G' ? GoodColour : AlarmColour),
                 qPrintable(QString("label %1").arg(i)));
    }
    const bool stopped = shown[8] == "-";
    // The E1 event is listed only when the refresh ran to the last label.
    QCOMPARE(form.lbEvents->count(), stopped ? 0 : 1);
}

// Sends twelve events, where the sixth is "0". The list must hold the latest ten that are not "0",
// must stay so on later ticks, and must survive an unplug.
void TestMonitorWindow::eventList() {
    WindowRig rig;
    Sim().Plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.Open(), Patience);
    // A numeric GSM level, so the refresh is not stopped before the events, as
    // refreshFromDeviceReports shows.
    Sim().SendStatus(200, "20");
    QStringList latest;
    for (int i = 1; i <= 12; ++i) {
        const QByteArray text = i == 6 ? QByteArray("0") : "Event " + QByteArray::number(i);
        Sim().SendEvent(text);
        if (i != 6)
            latest << QString::fromLatin1(text);
    }
    // Eleven texts were kept (all but "0"); dropping "Event 1" leaves the ten expected: Event 2 to
    // 5 and Event 7 to 12.
    latest = latest.mid(1);
    QCOMPARE(latest.size(), 10);
    const auto listed = [&] {
        QStringList items;
        for (int i = 0; i < rig.form.lbEvents->count(); ++i)
            items << rig.form.lbEvents->item(i)->text();
        return items;
    };
    QTRY_COMPARE_WITH_TIMEOUT(listed(), latest, Patience);
    // Comparing again after more ticks catches events that are added twice.
    QTest::qWait(450);
    QCOMPARE(listed(), latest);
    // The list outlives the device; its firmware version does not.
    Sim().Unplug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.Panel(0), QString("USB: Disconnected"), Patience);
    QCOMPARE(listed(), latest);
    QCOMPARE(rig.Panel(1), QString());
}

// An empty logIn leaves the device without a password. The answer is either digits to type, an
// empty value to click OK on the prefilled entry, "cancel", or "close".
void TestMonitorWindow::passwordChange_data() {
    QTest::addColumn<QString>("logIn");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("sets");
    // "0042" is expected as 42 + PasswordOffset, written as a plain number.
    QTest::newRow("the number plus the offset without leading zeros")
        << ""
        << "0042" << QStringList{"PW=" + QString::number(42 + PasswordOffset)};
    QTest::newRow("OK at once after a log-in stores the same password again")
        << "2468"
        << "" << QStringList{"PW=" + StoredPassword("2468")};
    QTest::newRow("Cancel sends nothing") << ""
                                          << "cancel" << QStringList{};
    QTest::newRow("the close shortcut sends nothing") << ""
                                                      << "close" << QStringList{};
}

// Logs in if needed, clicks btnPwd, and answers the "New password" dialog. It then checks the
// write sent, the value the sim stores, and that nothing was read.
void TestMonitorWindow::passwordChange() {
    QFETCH(QString, logIn);
    QFETCH(QString, answer);
    QFETCH(QStringList, sets);
    WindowRig rig;
    QList<PasswordScript::Step> steps;
    if (!logIn.isEmpty()) {
        Sim().SetValue("PW", StoredPassword(logIn).toLatin1());
        steps << PasswordScript::Enter(logIn);
    }
    QString shownEntry;
    steps << [&](TPasswdFrm& dialog) {
        shownEntry = dialog.edpw->displayText();
        QCOMPARE(dialog.windowTitle(), QString("New password"));
        QCOMPARE(dialog.lbx1->text(), QString("Enter new password:"));
        if (answer == "cancel")
            PasswordScript::Cancel()(dialog);
        else if (answer == "close")
            dialog.close();
        else if (answer.isEmpty())
            QTest::mouseClick(dialog.pbtOK, Qt::LeftButton);
        else
            PasswordScript::Enter(answer)(dialog);
    };
    PasswordScript script(rig.dialog, steps);
    Sim().Plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.Open(), Patience);
    Sim().ClearRequests();
    QTest::mouseClick(rig.form.btnPwd, Qt::LeftButton);
    // There are one or two showings: the optional log-in plus the new-password prompt.
    QTRY_COMPARE_WITH_TIMEOUT(script.Showings(), steps.size(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.dialog.isVisible(), Patience);
    QCOMPARE(Sets(), sets);
    if (!sets.isEmpty())
        QCOMPARE(QString::fromLatin1(Sim().Value("PW")), sets.first().mid(3));
    if (!logIn.isEmpty())
        QCOMPARE(shownEntry, QString("****"));
    QCOMPARE(rig.Panel(2), QString());
    QCOMPARE(Gets(), QStringList());
}

// A communicator the user may not open: the status bar says so and where, not
// "USB: Disconnected"; once access is granted it is attached as usual.
void TestMonitorWindow::noAccessIsShown() {
    WindowRig rig;
    // Denies access to the sim's device 0 before it is plugged in.
    Sim().SetAccessDenied(0, true);
    Sim().Plug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.Panel(0), QString("USB: No access"), Patience);
    // The first label child of the status bar is expected to carry the device path in its tooltip.
    QVERIFY(rig.form.sb1->findChildren<QLabel*>().first()->toolTip().contains(
        QString::fromLatin1(Sim().PathOf(0))));
    QVERIFY(!rig.form.gbMset->isVisible());
    // Access is granted without a replug; the window must then open with no further action.
    Sim().SetAccessDenied(0, false);
    QTRY_VERIFY_WITH_TIMEOUT(rig.Open(), Patience);
    Sim().Unplug();
    QTRY_COMPARE(rig.Panel(0), QString("USB: Disconnected"));
}

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestMonitorWindow)
#include "tst_MonitorWindow.moc"

void TestMonitorWindow::unplugBetweenTwoReads_data() {
    // The setting key after whose answer the sim detaches itself.
    QTest::addColumn<QString>("lastAnswered");
    QTest::newRow("after the password, before the first setting") << "PW";
    QTest::newRow("after the first setting") << "APN";
    QTest::newRow("midway through station 1") << "PORT1";
    QTest::newRow("near the end, in input Z2") << "IN2T";
}

// Tables start with "before KEY" and the sim answers "device KEY". After the mid-read detach, keys
// up to and including lastAnswered must hold device values and later keys their old ones, while
// the toolbar and the firmware panel never appear.
void TestMonitorWindow::unplugBetweenTwoReads() {
    QFETCH(QString, lastAnswered);
    WindowRig rig;
    for (TTableRule* table : rig.Tables()) {
        for (const auto& [caption, key] : table->KeyOf()) {
            table->SetValue(caption, "before " + key);
            Sim().SetValue(key.toLatin1(), "device " + key.toLatin1());
        }
    }
    bool toolBarShown = false;
    bool firmwareShown = false;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        toolBarShown = toolBarShown || rig.form.ToolBar1->isVisible();
        firmwareShown = firmwareShown || rig.Panel(1).startsWith("Firmware version ");
    });
    // A 1 ms sampler, so even a brief showing of the toolbar or the firmware text is caught.
    sampler.start(1);
    Sim().SetUnplugAfterAnswer(lastAnswered.toLatin1());
    Sim().Plug();
    // Seen attached, then detached.
    QTRY_COMPARE_WITH_TIMEOUT(rig.form.Monitor->Session(), 2, Patience);
    QCOMPARE(rig.Panel(0), QString("USB: Disconnected"));
    // Waits for the connect run to end, then a further 300 ms, so any late table write would show.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.form.Monitor->ConnectRunning(), Patience);
    QTest::qWait(300);

    // For example, if lastAnswered is at index 3, read is 4: the first four keys hold device
    // values and five read requests are expected.
    const qsizetype read = SettingKeysInReadOrder.indexOf(lastAnswered) + 1;
    for (TTableRule* table : rig.Tables()) {
        for (const auto& [caption, key] : table->KeyOf()) {
            const QString expected =
                SettingKeysInReadOrder.indexOf(key) < read ? "device " + key : "before " + key;
            QCOMPARE(table->GetValue(caption), expected);
        }
    }
    QVERIFY(!toolBarShown);
    QVERIFY(!firmwareShown);
    QVERIFY(!rig.form.gbMset->isVisible());
    // The request that found the device gone was the last one.
    QCOMPARE(Gets().size(), read + 1);
}

// A device without a password opens. It is then given a password and replugged between ticks, and
// the window must log in again, showing the dialog whose Cancel leaves it locked.
void TestMonitorWindow::replugBetweenTwoTicksLogsInAgain() {
    WindowRig rig;
    PasswordScript script(rig.dialog, {PasswordScript::Cancel()});
    Sim().Plug();
    QTRY_VERIFY_WITH_TIMEOUT(rig.Open(), Patience);
    QCOMPARE(script.Showings(), 0);
    // Out and in again at once, between two ticks, and now with a password: the device that
    // came back was never logged into.
    Sim().SetValue("PW", StoredPassword("1234").toLatin1());
    Sim().ClearRequests();
    {
        // No tick sees the device away.
        const QSignalBlocker quiet(rig.form.Timer1);
        Sim().Unplug();
        Sim().Plug();
        // Two attachments confirm that the connection object saw the device go and come back, even
        // with no tick running.
        QTRY_VERIFY_WITH_TIMEOUT(rig.form.DeviceConn->Device->Attachments() == 2, Patience);
        QVERIFY(rig.form.DeviceConn->IsConnected());
    }
    QTRY_COMPARE_WITH_TIMEOUT(script.Showings(), 1, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(rig.Locked(), Patience);
    QCOMPARE(Gets(), QStringList{"PW"});
    // Only the password was read after the replug, and nothing was written.
    QCOMPARE(Sets(), QStringList());
}
