/*
 * Drives the main window from AppWindows against the simulated device and checks how its
 * DeviceConn and status widgets follow the device. Each test plugs the simulator and builds the
 * windows, and all but the communicators test stop Timer1 before acting. The connection is created
 * only on the window's first show and is expected to release every device handle when the windows
 * are destroyed. Before that first show, settings requests return without reaching the device.
 */
#include "AppWindows.h"
#include "HidConnection.h"
#include "SimFixture.h"
#include "StatusBar.h"
#include "TTableRule.h"

#include <memory>

#include <QLabel>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

// How the main window holds the device connection and reaches the device through it. The
// monitor's timer is stopped so that only these requests reach the device.
class TestFormMainDevice : public QObject {
    Q_OBJECT
private slots:
    void connectionLivesFromFirstShowToClose();
    void requestsBeforeFirstShow();
    void requestsThroughTheWindow();
    void secondCommunicatorIsShown();
};

void TestFormMainDevice::connectionLivesFromFirstShowToClose() {
    SimFixture sim;
    simulator().plug();
    // Held in a unique_ptr so the windows can be destroyed before the test ends and the
    // open-handle count checked afterwards.
    auto windows = std::make_unique<AppWindows>();
    TFormMain& form = windows->FormMain;
    form.Timer1->stop();
    QVERIFY(!form.DeviceConn);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.DeviceConn);
    QVERIFY(form.DeviceConn->IsOpen());
    QTRY_VERIFY(form.DeviceConn->IsConnected());
    // While attached, the connection is expected to hold two handles on the one device.
    QCOMPARE(simulator().openHandles(), 2);
    // Closing the window ends the reader thread, which closes the device.
    windows.reset();
    QCOMPARE(simulator().openHandles(), 0);
}

void TestFormMainDevice::requestsBeforeFirstShow() {
    SimFixture sim;
    simulator().plug();
    AppWindows windows;
    TFormMain& form = windows.FormMain;
    form.Timer1->stop();
    // With no connection yet, reading gives an empty string and writing reports NoDevice, and
    // neither leaves a status text nor sends a request.
    QCOMPARE(form.GetSetting("PORT1"), QString());
    QCOMPARE(form.setSetting("PORT1", "6000"), SetResult::NoDevice);
    QCOMPARE(form.sb1->panelText(2), QString());
    QVERIFY(simulator().requests().empty());
}

void TestFormMainDevice::requestsThroughTheWindow() {
    SimFixture sim;
    simulator().plug();
    AppWindows windows;
    TFormMain& form = windows.FormMain;
    form.Timer1->stop();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.DeviceConn->IsConnected());

    QCOMPARE(form.GetSetting("PORT1"), QString("5000"));

    simulator().setLatency(100ms);
    QString shownWhileWaiting;
    // With a 100 ms reply delay, this 20 ms shot can run only if setSetting keeps processing
    // events while it waits, so it samples status panel 2 in mid-request; the panel is expected to
    // be empty again once the reply arrives.
    QTimer::singleShot(20, [&] { shownWhileWaiting = form.sb1->panelText(2); });
    QCOMPARE(form.setSetting("APN", "web"), SetResult::Acknowledged);
    QCOMPARE(shownWhileWaiting, QString("Settings changing..."));
    QCOMPARE(form.sb1->panelText(2), QString());
    QCOMPARE(simulator().value("APN"), QByteArray("web"));

    // A table row goes out under its key; the grid is left as it was.
    QCOMPARE(form.SendValue(*form.trMS, "Port", "6000"), SetResult::Acknowledged);
    QCOMPARE(simulator().value("PORT1"), QByteArray("6000"));
    // PORT2 keeping its value shows that the trMS row wrote only PORT1; the trBS row below is
    // expected to go to PORT2.
    QCOMPARE(simulator().value("PORT2"), QByteArray("5001"));
    QCOMPARE(form.trMS->GetValue("Port"), QString());
    QCOMPARE(form.SendValue(*form.trBS, "Port", "6001"), SetResult::Acknowledged);
    QCOMPARE(simulator().value("PORT2"), QByteArray("6001"));
}

void TestFormMainDevice::secondCommunicatorIsShown() {
    SimFixture sim;
    const int second = simulator().addDevice(0x04D8, 0x0061);
    simulator().plug();
    simulator().plug(second);
    AppWindows windows;
    TFormMain& form = windows.FormMain;
    form.show();
    QTRY_VERIFY(form.stCommunicators->isVisible());
    QCOMPARE(form.stCommunicators->text(), QString("2 communicators"));
    QVERIFY(form.stCommunicators->fontMetrics().horizontalAdvance(form.stCommunicators->text()) <=
            form.stCommunicators->contentsRect().width());
    QVERIFY(!form.stCommunicators->geometry().intersects(form.stChanges->geometry()));
    const QString tip = form.stCommunicators->toolTip();
    // The tooltip must list the attached device's path marked " (in use)" and the second device's
    // path without that mark.
    QVERIFY2(tip.contains(QString::fromLatin1(simulator().pathOf()) + QStringLiteral(" (in use)")),
             qPrintable(tip));
    const QString other = QString::fromLatin1(simulator().pathOf(second));
    QVERIFY2(tip.contains(other) && !tip.contains(other + QStringLiteral(" (in use)")),
             qPrintable(tip));

    // Down to one: the tool works with the other, and says nothing more.
    simulator().unplug();
    QTRY_VERIFY(form.stCommunicators->isHidden());
    QTRY_VERIFY(form.DeviceConn->IsConnected());
    // Timer1 still runs in this test; waiting three of its intervals gives its ticks time to show
    // the label again, so the hidden state is checked after them.
    QTest::qWait(3 * form.Timer1->interval());
    QVERIFY(form.stCommunicators->isHidden());
}

QTEST_MAIN(TestFormMainDevice)
#include "tst_FormMainDevice.moc"
