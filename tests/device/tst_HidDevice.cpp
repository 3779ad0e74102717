/*
 * Tests HidConnection against the simulated device: which plugged device it attaches, staying
 * detached while a device cannot take both handles, one Attached and one Detached notice per plug
 * and unplug, stop ending the reader thread and closing handles, no list reading while attached,
 * and status and event reports reaching the connection. Device indices passed to the simulator
 * follow the order in which addDevice was called after a reset.
 */
#include "HidConnection.h"
#include "SimFixture.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// One device of a data row, handed to addDevice as its vendor and product IDs.
struct Dev {
    uint16_t vendor;
    uint16_t product;
};

// Lets the reader thread search a few more times than it has so far.
void waitForSearches(int more) {
    // The target is relative to the current count, so searches made before the call do not count
    // toward it. The wait gives up after ten seconds.
    const int until = simulator().enumerationCount() + more;
    QTRY_VERIFY_WITH_TIMEOUT(simulator().enumerationCount() >= until, 10000);
}

} // namespace

// Needed so that QList<Dev> can be a QTest data column.
Q_DECLARE_METATYPE(QList<Dev>)

class TestHidDevice : public QObject {
    Q_OBJECT
private slots:
    void attachChoosesDevice_data();
    void attachChoosesDevice();
    void openForReadingOnlyStaysDetached();
    void noticeOncePerPlugAndUnplug();
    void stopEndsTheThread_data();
    void stopEndsTheThread();
    void noSearchWhileAttached();
    void reportsReachTheConnection();
};

void TestHidDevice::attachChoosesDevice_data() {
    QTest::addColumn<QList<Dev>>("devices"); // all plugged, in enumeration order
    QTest::addColumn<int>("chosen");         // -1: none is attached
    // Only vendor 04D8 with product 003F or 0061 is accepted by these rows. "chosen" is an index
    // in plug order.
    QTest::newRow("product 003F") << QList<Dev>{{0x04D8, 0x003F}} << 0;
    QTest::newRow("product 0061") << QList<Dev>{{0x04D8, 0x0061}} << 0;
    QTest::newRow("other product ignored") << QList<Dev>{{0x04D8, 0x0040}} << -1;
    QTest::newRow("other vendor ignored") << QList<Dev>{{0x04D9, 0x003F}} << -1;
    QTest::newRow("first of two matching") << QList<Dev>{{0x04D8, 0x003F}, {0x04D8, 0x003F}} << 0;
    QTest::newRow("0061 before 003F: equal rank")
        << QList<Dev>{{0x04D8, 0x0061}, {0x04D8, 0x003F}} << 0;
    // The first matching device wins, not the first listed. Here index 1 is chosen because index 0
    // has another vendor.
    QTest::newRow("non-matching device listed first")
        << QList<Dev>{{0x1234, 0x003F}, {0x04D8, 0x0061}, {0x04D8, 0x003F}} << 1;
}

void TestHidDevice::attachChoosesDevice() {
    QFETCH(QList<Dev>, devices);
    QFETCH(int, chosen);
    // Resetting first makes the devices added below get indices 0, 1 and so on, which the
    // openHandles(i) checks rely on.
    simulator().reset();
    for (const Dev& dev : devices)
        simulator().plug(simulator().addDevice(dev.vendor, dev.product));
    {
        // This scope destroys conn before the loop at the end, so that loop proves destruction
        // alone closes both handles.
        HidConnection conn;
        conn.start();
        if (chosen < 0) {
            // With no match there is nothing to wait for, so three more searches give the thread
            // time to attach wrongly before the check.
            waitForSearches(3);
            QVERIFY(!conn.isAttached());
        } else {
            QTRY_VERIFY(conn.isAttached());
        }
        // Both handles go to the chosen device; a second match stays untouched.
        for (int i = 0; i < devices.size(); ++i)
            QCOMPARE(simulator().openHandles(i), i == chosen ? 2 : 0);
    }
    for (int i = 0; i < devices.size(); ++i)
        QCOMPARE(simulator().openHandles(i), 0);
    // Leaves no plugged devices behind for the next test.
    simulator().reset();
}

void TestHidDevice::openForReadingOnlyStaysDetached() {
    SimFixture sim;
    // Device 0 then refuses a second handle. The connection must close the first handle it got and
    // emit no notice.
    simulator().setSingleOpen(0, true);
    simulator().plug();
    HidConnection conn;
    StateRecorder recorder(conn);
    conn.start();
    // After three searches, neither handle remains open and no state text was recorded.
    waitForSearches(3);
    QVERIFY(!conn.isAttached());
    QCOMPARE(simulator().openHandles(), 0);
    QCOMPARE(recorder.texts(), QStringList());
    // Once the device takes both handles, the next search attaches it.
    simulator().setSingleOpen(0, false);
    QTRY_VERIFY(conn.isAttached());
    QCOMPARE(recorder.texts(), QStringList{"Attached"});
}

void TestHidDevice::noticeOncePerPlugAndUnplug() {
    SimFixture sim;
    HidConnection conn;
    StateRecorder recorder(conn);
    conn.start();
    QStringList expected;
    QByteArray lastPath;
    // Each round adds exactly one "Attached" and one "Detached" to expected, so after three rounds
    // the list holds six texts in alternation.
    for (int round = 0; round < 3; ++round) {
        simulator().plug();
        QTRY_VERIFY(conn.isAttached());
        expected << "Attached";
        QCOMPARE(recorder.texts(), expected);
        // A new plug gives a new path, and the search finds it afresh.
        QVERIFY(simulator().pathOf() != lastPath);
        lastPath = simulator().pathOf();
        QCOMPARE(simulator().openHandles(), 2);

        simulator().unplug();
        QTRY_VERIFY(!conn.isAttached());
        expected << "Detached";
        QTRY_COMPARE(recorder.texts(), expected);
    }
    // Two further searches after the last unplug must add no text, and the simulator must have
    // recorded no misuse of its handles.
    waitForSearches(2);
    QCOMPARE(recorder.texts(), expected);
    QCOMPARE(simulator().misuses(), QList<QByteArray>());
}

void TestHidDevice::stopEndsTheThread_data() {
    QTest::addColumn<bool>("plugged");
    QTest::newRow("while attached") << true;
    QTest::newRow("while searching") << false;
}

void TestHidDevice::stopEndsTheThread() {
    QFETCH(bool, plugged);
    SimFixture sim;
    if (plugged)
        simulator().plug();
    HidConnection conn;
    StateRecorder recorder(conn);
    // Start creates device() and returns true only when the thread is not yet running.
    QVERIFY(conn.start());
    QVERIFY(conn.device());
    QVERIFY(!conn.start()); // already running
    if (plugged)
        QTRY_VERIFY(conn.isAttached());
    else
        waitForSearches(2);
    // Stop removes the device object and closes its handles. It emits "Detached" only if the
    // connection was attached.
    conn.stop();
    QVERIFY(!conn.device());
    QVERIFY(!conn.isAttached());
    QCOMPARE(simulator().openHandles(), 0);
    QCOMPARE(recorder.texts(), plugged ? QStringList({"Attached", "Detached"}) : QStringList());
}

void TestHidDevice::noSearchWhileAttached() {
    SimFixture sim;
    simulator().plug();
    HidConnection conn;
    conn.start();
    QTRY_VERIFY(conn.isAttached());
    // If the count is unchanged after 200 ms, no list reading happened while the connection was
    // attached.
    const int searches = simulator().enumerationCount();
    QTest::qWait(200);
    QCOMPARE(simulator().enumerationCount(), searches);
}

void TestHidDevice::reportsReachTheConnection() {
    SimFixture sim;
    simulator().plug();
    HidConnection conn;
    conn.start();
    QTRY_VERIFY(conn.isAttached());
    simulator().sendStatus(200, "17");
    simulator().sendStatus(205, "OFFHOOK");
    simulator().sendEvent("Z1 ALARM");
    // The event is sent last, so the status checks below rely on the reports being handled in the
    // order sent. Code 200 fills GsmSignal and code 205 fills LineState.
    QTRY_COMPARE(conn.status().eventText, QString("Z1 ALARM"));
    QCOMPARE(conn.status()[StateField::GsmSignal], QString("17"));
    QCOMPARE(conn.status()[StateField::LineState], QString("OFFHOOK"));
    QCOMPARE(conn.nextEvent().text, QString("Z1 ALARM"));
    // What a device that has gone last said is nobody's state now.
    simulator().unplug();
    QTRY_VERIFY(!conn.isAttached());
    // After the unplug, the status equals a default StatusTexts.
    QCOMPARE(conn.status(), StatusTexts());
}

// The QTRY macros and qWait need the event loop of a QCoreApplication; no GUI is required.
QTEST_GUILESS_MAIN(TestHidDevice)
#include "tst_HidDevice.moc"
