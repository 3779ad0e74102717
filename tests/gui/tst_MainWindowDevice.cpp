/*
 * Checks how the main window holds the connection to a simulated HID device and reaches the device
 * through its session. The connection opens only after the first show and is closed when the
 * window is destroyed. Requests made before that are answered with no-device results and never
 * reach the simulator. The status bar shows a pending setting change until it is acknowledged. A
 * label reports a second plugged communicator and hides again once only one is left.
 */
#include "DeviceRequests.h"
#include "DeviceSession.h"
#include "HidConnection.h"
#include "MainWindow.h"
#include "SimFixture.h"
#include "StatusBar.h"

#include <memory>
#include <optional>

#include <QLabel>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

// How the main window holds the device connection and reaches the device through it.
class TestMainWindowDevice : public QObject {
    Q_OBJECT
private slots:
    void connectionLivesFromFirstShowToClose();
    void requestsBeforeFirstShow();
    void settingChangingIsShown();
    void secondCommunicatorIsShown();
};

void TestMainWindowDevice::connectionLivesFromFirstShowToClose() {
    SimFixture sim;
    simulator().plug();
    auto window = std::make_unique<MainWindow>();
    QVERIFY(!window->session().connection().device());
    // No handle is open before the first show, and 2 are open once the connection is attached.
    QCOMPARE(simulator().openHandles(), 0);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY(window->session().connection().isAttached());
    QCOMPARE(simulator().openHandles(), 2);
    // Closing the window ends the reader thread, which closes the device.
    window.reset();
    // Checked right after the reset with no wait: the handles are closed by the time destruction
    // returns.
    QCOMPARE(simulator().openHandles(), 0);
}

void TestMainWindowDevice::requestsBeforeFirstShow() {
    SimFixture sim;
    simulator().plug();
    MainWindow window;
    std::optional<SettingReply> reply;
    std::optional<SetResult> result;
    // Made before the window is shown, so there is no connection yet; both callbacks must still be
    // called.
    window.session().requests().get("PORT1", [&](const SettingReply& got) { reply = got; });
    window.session().requests().set("PORT1", "6000",
                                    [&](const SetReply& got) { result = got.result; });
    QTRY_VERIFY(reply && result);
    QCOMPARE(reply->result, GetResult::NoDevice);
    QCOMPARE(*result, SetResult::NotAttached);
    QCOMPARE(window.statusBar()->panelText(2), QString());
    // The simulator saw no request, so the replies came from the window side alone.
    QVERIFY(simulator().requests().empty());
}

void TestMainWindowDevice::settingChangingIsShown() {
    SimFixture sim;
    simulator().plug();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.session().ready());

    // A 100 ms latency keeps the request pending when the status bar is sampled at 20 ms.
    simulator().setLatency(100ms);
    QString shownWhileWaiting;
    std::optional<SetResult> result;
    window.session().requests().set("APN", "web",
                                    [&](const SetReply& got) { result = got.result; });
    QTimer::singleShot(20, [&] { shownWhileWaiting = window.statusBar()->panelText(2); });
    QTRY_VERIFY(result);
    QCOMPARE(*result, SetResult::Acknowledged);
    QCOMPARE(shownWhileWaiting, QString("Settings changing..."));
    QCOMPARE(window.statusBar()->panelText(2), QString());
    QCOMPARE(simulator().value("APN"), QByteArray("web"));
}

void TestMainWindowDevice::secondCommunicatorIsShown() {
    SimFixture sim;
    // A second simulated device is added with its own ids and plugged next to the first.
    const int second = simulator().addDevice(0x04D8, 0x0061);
    simulator().plug();
    simulator().plug(second);
    MainWindow window;
    window.show();
    auto* communicators = window.findChild<QLabel*>("communicatorsLabel");
    auto* changes = window.findChild<QLabel*>("changesLabel");
    QVERIFY(communicators && changes);
    QTRY_VERIFY(communicators->isVisible());
    QCOMPARE(communicators->text(), QString("2 communicators"));
    // The label text fits its room and does not cover the changes label beside it.
    QVERIFY(communicators->fontMetrics().horizontalAdvance(communicators->text()) <=
            communicators->contentsRect().width());
    QVERIFY(!communicators->geometry().intersects(changes->geometry()));
    const QString tip = communicators->toolTip();
    // The tooltip lists both device paths, and only the one in use is marked as such.
    QVERIFY2(tip.contains(QString::fromLatin1(simulator().pathOf()) + QStringLiteral(" (in use)")),
             qPrintable(tip));
    const QString other = QString::fromLatin1(simulator().pathOf(second));
    QVERIFY2(tip.contains(other) && !tip.contains(other + QStringLiteral(" (in use)")),
             qPrintable(tip));

    // Down to one: the tool works with the other, and says nothing more.
    simulator().unplug();
    // After the first device is unplugged, the label hides and the session attaches again, to the
    // device that is left.
    QTRY_VERIFY(communicators->isHidden());
    QTRY_VERIFY(window.session().connection().isAttached());
    // The wait checks that the label stays hidden and does not come back on later ticks.
    QTest::qWait(600);
    QVERIFY(communicators->isHidden());
}

QTEST_MAIN(TestMainWindowDevice)
#include "tst_MainWindowDevice.moc"
