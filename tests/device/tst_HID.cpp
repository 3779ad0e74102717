/*
 * Runs ConnHIDCOM's reader thread against the simulated device and checks what it attaches, how it
 * reports and how it stops. Each test plugs simulated devices, starts the connection and then
 * watches the simulator's counters (searches, open handles, written requests) and the
 * Attached/Detached texts that a StateRecorder collects through ChangeListeners. A device counts
 * as attached only when both of its handles are open. Stopping or destroying the connection is
 * expected to close every handle.
 */
#include "HidConnection.h"
#include "SimFixture.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// One simulated device for a data row, given by its vendor and product id.
struct Dev {
    uint16_t vendor;
    uint16_t product;
};

// Lets the reader thread search a few more times than it has so far.
void waitForSearches(int more) {
    // Counting from the present value means that only searches made after this call count.
    const int until = simulator().enumerationCount() + more;
    QTRY_VERIFY_WITH_TIMEOUT(simulator().enumerationCount() >= until, 10000);
}

} // namespace

// Registering the list type lets QTest use it as a data column.
Q_DECLARE_METATYPE(QList<Dev>)

class TestHID : public QObject {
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
    void sendWritesDataReports();
};

void TestHID::attachChoosesDevice_data() {
    QTest::addColumn<QList<Dev>>("devices"); // all plugged, in enumeration order
    QTest::addColumn<int>("chosen");         // -1: none is attached
    QTest::newRow("product 003F") << QList<Dev>{{0x04D8, 0x003F}} << 0;
    QTest::newRow("product 0061") << QList<Dev>{{0x04D8, 0x0061}} << 0;
    QTest::newRow("other product ignored") << QList<Dev>{{0x04D8, 0x0040}} << -1;
    QTest::newRow("other vendor ignored") << QList<Dev>{{0x04D9, 0x003F}} << -1;
    QTest::newRow("first of two matching") << QList<Dev>{{0x04D8, 0x003F}, {0x04D8, 0x003F}} << 0;
    // A 0061 device listed before a 003F one is still the one chosen, so enumeration order alone
    // decides between matches.
    QTest::newRow("0061 before 003F: equal rank")
        << QList<Dev>{{0x04D8, 0x0061}, {0x04D8, 0x003F}} << 0;
    QTest::newRow("non-matching device listed first")
        << QList<Dev>{{0x1234, 0x003F}, {0x04D8, 0x0061}, {0x04D8, 0x003F}} << 1;
}

void TestHID::attachChoosesDevice() {
    QFETCH(QList<Dev>, devices);
    QFETCH(int, chosen);
    // Reset by hand at both ends so that one row's devices do not carry into the next.
    simulator().reset();
    for (const Dev& dev : devices)
        simulator().plug(simulator().addDevice(dev.vendor, dev.product));
    {
        ConnHIDCOM conn;
        conn.start();
        if (chosen < 0) {
            // An absence cannot be awaited, so three more searches are allowed to run before
            // checking that nothing attached.
            waitForSearches(3);
            QVERIFY(!conn.IsConnected());
        } else {
            QTRY_VERIFY(conn.IsConnected());
        }
        // Both handles go to the chosen device; a second match stays untouched.
        for (int i = 0; i < devices.size(); ++i)
            QCOMPARE(simulator().openHandles(i), i == chosen ? 2 : 0);
    }
    for (int i = 0; i < devices.size(); ++i)
        QCOMPARE(simulator().openHandles(i), 0);
    simulator().reset();
}

void TestHID::openForReadingOnlyStaysDetached() {
    SimFixture sim;
    // Device 0 cannot be opened twice, so the second handle fails; the connection must then close
    // the first, stay detached and send no notice.
    simulator().setSingleOpen(0, true);
    simulator().plug();
    StateRecorder recorder;
    ConnHIDCOM conn;
    conn.ChangeListeners.append(&recorder);
    conn.start();
    waitForSearches(3);
    QVERIFY(!conn.IsConnected());
    QCOMPARE(simulator().openHandles(), 0);
    QCOMPARE(recorder.texts(), QStringList());
    // Once the device takes both handles, the next search attaches it.
    simulator().setSingleOpen(0, false);
    QTRY_VERIFY(conn.IsConnected());
    QCOMPARE(recorder.texts(), QStringList{"Attached"});
}

void TestHID::noticeOncePerPlugAndUnplug() {
    SimFixture sim;
    StateRecorder recorder;
    ConnHIDCOM conn;
    conn.ChangeListeners.append(&recorder);
    conn.start();
    QStringList expected;
    QByteArray lastPath;
    // Each of the three rounds is expected to add exactly one Attached and one Detached text.
    for (int round = 0; round < 3; ++round) {
        simulator().plug();
        QTRY_VERIFY(conn.IsConnected());
        expected << "Attached";
        QCOMPARE(recorder.texts(), expected);
        // A new plug gives a new path, and the search finds it afresh.
        QVERIFY(simulator().pathOf() != lastPath);
        lastPath = simulator().pathOf();
        QCOMPARE(simulator().openHandles(), 2);

        simulator().unplug();
        QTRY_VERIFY(!conn.IsConnected());
        expected << "Detached";
        QTRY_COMPARE(recorder.texts(), expected);
    }
    // Two more searches after the last unplug must bring no further notice, and the simulator must
    // have logged no misuse.
    waitForSearches(2);
    QCOMPARE(recorder.texts(), expected);
    QCOMPARE(simulator().misuses(), QList<QByteArray>());
}

void TestHID::stopEndsTheThread_data() {
    QTest::addColumn<bool>("plugged");
    QTest::newRow("while attached") << true;
    QTest::newRow("while searching") << false;
}

void TestHID::stopEndsTheThread() {
    QFETCH(bool, plugged);
    SimFixture sim;
    if (plugged)
        simulator().plug();
    StateRecorder recorder;
    ConnHIDCOM conn;
    conn.ChangeListeners.append(&recorder);
    // start returns true when it launches the thread, and the connection counts as open from then
    // on.
    QVERIFY(conn.start());
    QVERIFY(!conn.ThreadDone);
    QVERIFY(conn.IsOpen());
    QVERIFY(!conn.start()); // already running
    if (plugged)
        QTRY_VERIFY(conn.IsConnected());
    else
        waitForSearches(2);
    // Stop returns only once the thread is through: the device is gone, ThreadDone is set and no
    // handle is left open; an attached device also yields its Detached notice.
    conn.Stop();
    QVERIFY(!conn.device);
    QVERIFY(conn.ThreadDone);
    QVERIFY(!conn.IsOpen());
    QVERIFY(!conn.IsConnected());
    QCOMPARE(simulator().openHandles(), 0);
    QCOMPARE(recorder.texts(), plugged ? QStringList({"Attached", "Detached"}) : QStringList());
}

void TestHID::noSearchWhileAttached() {
    SimFixture sim;
    simulator().plug();
    ConnHIDCOM conn;
    conn.start();
    QTRY_VERIFY(conn.IsConnected());
    const int searches = simulator().enumerationCount();
    // While attached, the thread is expected not to enumerate at all over these 200 ms.
    QTest::qWait(200);
    QCOMPARE(simulator().enumerationCount(), searches);
}

void TestHID::reportsReachTheConnection() {
    SimFixture sim;
    simulator().plug();
    ConnHIDCOM conn;
    conn.start();
    QTRY_VERIFY(conn.IsConnected());
    simulator().sendStatus(200, "17");
    simulator().sendStatus(205, "OFFHOOK");
    simulator().sendEvent("Z1 ALARM");
    // The event is sent last, so once it shows, the two statuses sent before it are expected to be
    // stored as well.
    QTRY_COMPARE(conn.Status().eventText, QString("Z1 ALARM"));
    QCOMPARE(conn.Status().GsmSignal, QString("17"));
    QCOMPARE(conn.Status().LineState, QString("OFFHOOK"));
    QCOMPARE(conn.NextEventText(), QString("Z1 ALARM"));
    // The last status stays when the device goes.
    simulator().unplug();
    QTRY_VERIFY(!conn.IsConnected());
    QCOMPARE(conn.Status().GsmSignal, QString("17"));
}

void TestHID::sendWritesDataReports() {
    SimFixture sim;
    ConnHIDCOM conn;
    conn.start();
    // The 130 bytes go out as 60 + 60 + 10: each data report carries at most 60 payload bytes,
    // with its count in byte 1 and the payload from TextOffset.
    uint8_t block[130];
    for (int i = 0; i < 130; ++i)
        block[i] = static_cast<uint8_t>(i);
    // Detached: nothing is written, and it still says true.
    QVERIFY(conn.send(block, 130));
    QVERIFY(simulator().requests().empty());

    simulator().plug();
    QTRY_VERIFY(conn.IsConnected());
    QVERIFY(conn.send(block, 130));
    conn.SendText(QString::fromUtf8("Z\u00e9"));
    const auto requests = simulator().requests();
    QCOMPARE(requests.size(), size_t(4));
    const int counts[] = {60, 60, 10, 2};
    int offset = 0;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(requests[i].code(), DataReportCode);
        QCOMPARE(int(requests[i].bytes[1]), counts[i]);
        QVERIFY(std::equal(block + offset, block + offset + counts[i],
                           requests[i].bytes.begin() + TextOffset));
        offset += counts[i];
    }
    // SendText is expected to put "é" on the wire as the single Latin-1 byte E9, in a report of
    // its own.
    QCOMPARE(requests[3].text(), QByteArray("Z\xe9"));

    // A failing write is not retried and Send still says true.
    simulator().clearRequests();
    simulator().setWritesFail(true);
    QVERIFY(conn.send(block, 130));
    QVERIFY(simulator().requests().empty());
}

QTEST_GUILESS_MAIN(TestHID)
#include "tst_HID.moc"
