#include "ConnHIDCOM.h"
#include "SimFixture.h"

#include <QtTest>

using namespace std::chrono_literals;

// The search with the watch of device nodes on, as in the program. The simulated devices have no
// nodes, so here nothing ever signals a change: the list is read only where the search must
// read it whatever the nodes do.
class TestHIDSearch : public QObject {
    Q_OBJECT
private slots:
    void init() { HID::WatchDeviceNodes.store(true); }
    void cleanup() { HID::WatchDeviceNodes.store(false); }
    void firstSearchReadsTheList_data();
    void firstSearchReadsTheList();
    void unopenedCommunicatorIsSearchedAgain();
    void detachReadsTheListAgain();
};

void TestHIDSearch::firstSearchReadsTheList_data() {
    QTest::addColumn<bool>("plugged");
    QTest::newRow("communicator present at start: attached") << true;
    QTest::newRow("nothing present: one reading, then quiet") << false;
}

void TestHIDSearch::firstSearchReadsTheList() {
    QFETCH(bool, plugged);
    SimFixture sim;
    if (plugged)
        Sim().Plug();
    ConnHIDCOM conn;
    conn.Start();
    QTRY_COMPARE(Sim().EnumerationCount(), 1);
    QTRY_COMPARE(conn.IsConnected(), plugged);
    // Twenty search passes with no node changing read nothing more.
    QTest::qWait(200);
    QCOMPARE(Sim().EnumerationCount(), 1);
    QCOMPARE(conn.IsConnected(), plugged);
}

void TestHIDSearch::unopenedCommunicatorIsSearchedAgain() {
    // Listed but not yet openable, as while udev is still granting access to a new node: the
    // search keeps reading the list until it attaches, with no node event to prompt it.
    SimFixture sim;
    Sim().SetSingleOpen(0, true);
    Sim().Plug();
    ConnHIDCOM conn;
    conn.Start();
    QTRY_VERIFY(Sim().EnumerationCount() >= 3);
    QVERIFY(!conn.IsConnected());
    Sim().SetSingleOpen(0, false);
    QTRY_VERIFY(conn.IsConnected());
    const int searches = Sim().EnumerationCount();
    QTest::qWait(200);
    QCOMPARE(Sim().EnumerationCount(), searches);
}

void TestHIDSearch::detachReadsTheListAgain() {
    // A device that fails a read may still be listed; the search after a detach looks.
    SimFixture sim;
    Sim().Plug();
    ConnHIDCOM conn;
    conn.Start();
    QTRY_VERIFY(conn.IsConnected());
    const int searches = Sim().EnumerationCount();
    Sim().Unplug();
    QTRY_VERIFY(!conn.IsConnected());
    QTRY_COMPARE(Sim().EnumerationCount(), searches + 1);
    QTest::qWait(200);
    QCOMPARE(Sim().EnumerationCount(), searches + 1);
}

QTEST_GUILESS_MAIN(TestHIDSearch)
#include "tst_HIDSearch.moc"
