#include "HidConnection.h"
#include "SimFixture.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

struct Dev {
    uint16_t vendor;
    uint16_t product;
};

// Lets the reader thread search a few more times than it has so far.
void WaitForSearches(int more) {
    const int until = Sim().EnumerationCount() + more;
    QTRY_VERIFY_WITH_TIMEOUT(Sim().EnumerationCount() >= until, 10000);
}

} // namespace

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
    QTest::newRow("0061 before 003F: equal rank")
        << QList<Dev>{{0x04D8, 0x0061}, {0x04D8, 0x003F}} << 0;
    QTest::newRow("non-matching device listed first")
        << QList<Dev>{{0x1234, 0x003F}, {0x04D8, 0x0061}, {0x04D8, 0x003F}} << 1;
}

void TestHID::attachChoosesDevice() {
    QFETCH(QList<Dev>, devices);
    QFETCH(int, chosen);
    Sim().Reset();
    for (const Dev& dev : devices)
        Sim().Plug(Sim().AddDevice(dev.vendor, dev.product));
    {
        ConnHIDCOM conn;
        conn.Start();
        if (chosen < 0) {
            WaitForSearches(3);
            QVERIFY(!conn.IsConnected());
        } else {
            QTRY_VERIFY(conn.IsConnected());
        }
        // Both handles go to the chosen device; a second match stays untouched.
        for (int i = 0; i < devices.size(); ++i)
            QCOMPARE(Sim().OpenHandles(i), i == chosen ? 2 : 0);
    }
    for (int i = 0; i < devices.size(); ++i)
        QCOMPARE(Sim().OpenHandles(i), 0);
    Sim().Reset();
}

void TestHID::openForReadingOnlyStaysDetached() {
    SimFixture sim;
    Sim().SetSingleOpen(0, true);
    Sim().Plug();
    StateRecorder recorder;
    ConnHIDCOM conn;
    conn.ChangeListeners.append(&recorder);
    conn.Start();
    WaitForSearches(3);
    QVERIFY(!conn.IsConnected());
    QCOMPARE(Sim().OpenHandles(), 0);
    QCOMPARE(recorder.Texts(), QStringList());
    // Once the device takes both handles, the next search attaches it.
    Sim().SetSingleOpen(0, false);
    QTRY_VERIFY(conn.IsConnected());
    QCOMPARE(recorder.Texts(), QStringList{"Attached"});
}

void TestHID::noticeOncePerPlugAndUnplug() {
    SimFixture sim;
    StateRecorder recorder;
    ConnHIDCOM conn;
    conn.ChangeListeners.append(&recorder);
    conn.Start();
    QStringList expected;
    QByteArray lastPath;
    for (int round = 0; round < 3; ++round) {
        Sim().Plug();
        QTRY_VERIFY(conn.IsConnected());
        expected << "Attached";
        QCOMPARE(recorder.Texts(), expected);
        // A new plug gives a new path, and the search finds it afresh.
        QVERIFY(Sim().PathOf() != lastPath);
        lastPath = Sim().PathOf();
        QCOMPARE(Sim().OpenHandles(), 2);

        Sim().Unplug();
        QTRY_VERIFY(!conn.IsConnected());
        expected << "Detached";
        QTRY_COMPARE(recorder.Texts(), expected);
    }
    WaitForSearches(2);
    QCOMPARE(recorder.Texts(), expected);
    QCOMPARE(Sim().Misuses(), QList<QByteArray>());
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
        Sim().Plug();
    StateRecorder recorder;
    ConnHIDCOM conn;
    conn.ChangeListeners.append(&recorder);
    QVERIFY(conn.Start());
    QVERIFY(!conn.ThreadDone);
    QVERIFY(conn.IsOpen());
    QVERIFY(!conn.Start()); // already running
    if (plugged)
        QTRY_VERIFY(conn.IsConnected());
    else
        WaitForSearches(2);
    conn.Stop();
    QVERIFY(!conn.Device);
    QVERIFY(conn.ThreadDone);
    QVERIFY(!conn.IsOpen());
    QVERIFY(!conn.IsConnected());
    QCOMPARE(Sim().OpenHandles(), 0);
    QCOMPARE(recorder.Texts(), plugged ? QStringList({"Attached", "Detached"}) : QStringList());
}

void TestHID::noSearchWhileAttached() {
    SimFixture sim;
    Sim().Plug();
    ConnHIDCOM conn;
    conn.Start();
    QTRY_VERIFY(conn.IsConnected());
    const int searches = Sim().EnumerationCount();
    QTest::qWait(200);
    QCOMPARE(Sim().EnumerationCount(), searches);
}

void TestHID::reportsReachTheConnection() {
    SimFixture sim;
    Sim().Plug();
    ConnHIDCOM conn;
    conn.Start();
    QTRY_VERIFY(conn.IsConnected());
    Sim().SendStatus(200, "17");
    Sim().SendStatus(205, "OFFHOOK");
    Sim().SendEvent("Z1 ALARM");
    QTRY_COMPARE(conn.Status().EventText, QString("Z1 ALARM"));
    QCOMPARE(conn.Status().GsmSignal, QString("17"));
    QCOMPARE(conn.Status().LineState, QString("OFFHOOK"));
    QCOMPARE(conn.NextEventText(), QString("Z1 ALARM"));
    // The last status stays when the device goes.
    Sim().Unplug();
    QTRY_VERIFY(!conn.IsConnected());
    QCOMPARE(conn.Status().GsmSignal, QString("17"));
}

void TestHID::sendWritesDataReports() {
    SimFixture sim;
    ConnHIDCOM conn;
    conn.Start();
    uint8_t block[130];
    for (int i = 0; i < 130; ++i)
        block[i] = static_cast<uint8_t>(i);
    // Detached: nothing is written, and it still says true.
    QVERIFY(conn.Send(block, 130));
    QVERIFY(Sim().Requests().empty());

    Sim().Plug();
    QTRY_VERIFY(conn.IsConnected());
    QVERIFY(conn.Send(block, 130));
    conn.SendText(QString::fromUtf8("Z\u00e9"));
    const auto requests = Sim().Requests();
    QCOMPARE(requests.size(), size_t(4));
    const int counts[] = {60, 60, 10, 2};
    int offset = 0;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(requests[i].Code(), DataReportCode);
        QCOMPARE(int(requests[i].Bytes[1]), counts[i]);
        QVERIFY(std::equal(block + offset, block + offset + counts[i],
                           requests[i].Bytes.begin() + TextOffset));
        offset += counts[i];
    }
    QCOMPARE(requests[3].Text(), QByteArray("Z\xe9"));

    // A failing write is not retried and Send still says true.
    Sim().ClearRequests();
    Sim().SetWritesFail(true);
    QVERIFY(conn.Send(block, 130));
    QVERIFY(Sim().Requests().empty());
}

QTEST_GUILESS_MAIN(TestHID)
#include "tst_HID.moc"
