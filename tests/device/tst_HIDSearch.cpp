#include "HidConnection.h"
#include "SimFixture.h"

#include <optional>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The simulated communicator with hidraw nodes in a folder of the test's own, watched by the
// search as the program watches /dev. The sweep is made long, so that whatever the search
// finds within a test's few seconds it found through a node event or its short retry, unless
// the test shortens the sweep again.
struct WatchedNodes : SimFixture {
    WatchedNodes() {
        Sim().SetNodeDir(dir.path());
        HID::SweepPeriod.store(60s);
    }
    ~WatchedNodes() { HID::SweepPeriod.store(1s); }
    QTemporaryDir dir;
};

// Lets the reader thread search until it has read the list count times in all.
bool ListReadings(int count) {
    return QTest::qWaitFor([count] { return Sim().EnumerationCount() >= count; }, 5000);
}

} // namespace

class TestHIDSearch : public QObject {
    Q_OBJECT
private slots:
    void firstSearchReadsTheList_data();
    void firstSearchReadsTheList();
    void nodeEventsStartTheSearch_data();
    void nodeEventsStartTheSearch();
    void missedDeviceFoundByTheSweep();
    void deniedCommunicatorIsLeftAlone_data();
    void deniedCommunicatorIsLeftAlone();
    void detachReadsTheListAgain();
    void otherCommunicatorsAreListedWhileAttached();
    void withoutAWatchEverySearchReadsTheList_data();
    void withoutAWatchEverySearchReadsTheList();
    void stopWakesTheThread_data();
    void stopWakesTheThread();
};

void TestHIDSearch::firstSearchReadsTheList_data() {
    QTest::addColumn<bool>("plugged");
    QTest::newRow("communicator present at start: attached") << true;
    QTest::newRow("nothing present: one reading, then quiet") << false;
}

void TestHIDSearch::firstSearchReadsTheList() {
    QFETCH(bool, plugged);
    WatchedNodes nodes;
    if (plugged)
        Sim().Plug();
    ConnHIDCOM conn;
    conn.Start();
    QTRY_COMPARE(Sim().EnumerationCount(), 1);
    QTRY_COMPARE(conn.IsConnected(), plugged);
    // Twenty pauses' worth of searching with no node changing read nothing more.
    QTest::qWait(200);
    QCOMPARE(Sim().EnumerationCount(), 1);
    QCOMPARE(conn.IsConnected(), plugged);
}

void TestHIDSearch::nodeEventsStartTheSearch_data() {
    QTest::addColumn<QString>("event");
    QTest::newRow("node created by a plug-in") << "plug";
    QTest::newRow("node created while the list is read") << "during reading";
    QTest::newRow("node's permissions changed after a reading missed the device") << "chmod";
    QTest::newRow("other files in the folder come and go: no reading") << "other";
}

void TestHIDSearch::nodeEventsStartTheSearch() {
    QFETCH(QString, event);
    WatchedNodes nodes;
    StateRecorder recorder;
    ConnHIDCOM conn;
    conn.ChangeListeners.append(&recorder);
    if (event == "during reading")
        Sim().PlugAfterNextEnumeration();
    conn.Start();
    QVERIFY(ListReadings(1));
    if (event == "plug") {
        Sim().Plug();
    } else if (event == "during reading") {
        QVERIFY(Sim().IsPlugged());
    } else if (event == "chmod") {
        // As udev grants access to a new node a little after the kernel made it.
        Sim().MissEnumerations(1);
        Sim().Plug();
        QVERIFY(ListReadings(2));
        QTest::qWait(100);
        QVERIFY(!conn.IsConnected());
        QVERIFY(QFile::setPermissions(Sim().NodeOf(), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ReadGroup | QFile::WriteGroup));
    } else {
        QFile other(nodes.dir.filePath(QStringLiteral("ttyUSB0")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QVERIFY(other.remove());
        QTest::qWait(200);
        QCOMPARE(Sim().EnumerationCount(), 1);
        return;
    }
    QTRY_VERIFY(conn.IsConnected());
    QCOMPARE(recorder.Texts(), QStringList{"Attached"});

    // Out and in again: each node event is seen, and nothing else reads the list meanwhile.
    for (int round = 0; round < 3; ++round) {
        const int searches = Sim().EnumerationCount();
        Sim().Unplug();
        QTRY_VERIFY(!conn.IsConnected());
        // One reading after the detach, which also takes the node's removal, then none.
        QTRY_COMPARE(Sim().EnumerationCount(), searches + 1);
        QTest::qWait(200);
        QCOMPARE(Sim().EnumerationCount(), searches + 1);
        Sim().Plug();
        QTRY_VERIFY(conn.IsConnected());
        QCOMPARE(Sim().EnumerationCount(), searches + 2);
    }
    QCOMPARE(Sim().Misuses(), QList<QByteArray>());
}

void TestHIDSearch::missedDeviceFoundByTheSweep() {
    // A reading that misses the device, with no node event after it, is not the last: the sweep
    // reads the list again, and does so without searching busily meanwhile.
    WatchedNodes nodes;
    HID::SweepPeriod.store(1s);
    ConnHIDCOM conn;
    conn.Start();
    QVERIFY(ListReadings(1));
    Sim().MissEnumerations(1);
    const int before = Sim().EnumerationCount();
    QElapsedTimer plugged;
    plugged.start();
    Sim().Plug();
    QTRY_VERIFY_WITH_TIMEOUT(conn.IsConnected(), 5000);
    // The missed reading, the sweep that found the device, and at most one sweep per second
    // besides.
    const int readings = Sim().EnumerationCount() - before;
    QVERIFY2(readings >= 2 && readings <= 2 + plugged.elapsed() / 1000,
             qPrintable(QString::number(readings)));
}

void TestHIDSearch::deniedCommunicatorIsLeftAlone_data() {
    QTest::addColumn<bool>("watched");
    QTest::newRow("nodes watched: read again when its node changes") << true;
    QTest::newRow("nodes not watched: read again at the sweep") << false;
}

void TestHIDSearch::deniedCommunicatorIsLeftAlone() {
    // Listed but closed to this user, as without a udev rule: the search says where, and does
    // not read the list at its short pause meanwhile; access granted (its node's permissions
    // change) attaches it.
    QFETCH(bool, watched);
    SimFixture sim;
    std::optional<WatchedNodes> nodes;
    if (watched)
        nodes.emplace();
    Sim().SetAccessDenied(0, true);
    Sim().Plug();
    ConnHIDCOM conn;
    conn.Start();
    QTRY_COMPARE(conn.Device->DeniedPath(), Sim().PathOf(0));
    const int searches = Sim().EnumerationCount();
    QTest::qWait(1500);
    // Watched: none until a node changes (the sweep is a minute away); otherwise once a second.
    QVERIFY2(Sim().EnumerationCount() - searches <= (watched ? 0 : 2),
             qPrintable(QString::number(Sim().EnumerationCount() - searches)));
    QVERIFY(!conn.IsConnected());
    Sim().SetAccessDenied(0, false);
    QTRY_VERIFY_WITH_TIMEOUT(conn.IsConnected(), 3000);
    QCOMPARE(conn.Device->DeniedPath(), QByteArray());
}

void TestHIDSearch::detachReadsTheListAgain() {
    // A read error leaves the device listed and its node as it was: the search after the detach
    // reads the list without waiting for a node event, and then goes quiet.
    WatchedNodes nodes;
    Sim().Plug();
    StateRecorder recorder;
    ConnHIDCOM conn;
    conn.ChangeListeners.append(&recorder);
    conn.Start();
    QTRY_VERIFY(conn.IsConnected());
    const int searches = Sim().EnumerationCount();
    Sim().FailNextRead();
    QTRY_COMPARE(recorder.Texts(), QStringList({"Attached", "Detached", "Attached"}));
    QCOMPARE(Sim().EnumerationCount(), searches + 1);
    QTest::qWait(200);
    QCOMPARE(Sim().EnumerationCount(), searches + 1);
}

void TestHIDSearch::otherCommunicatorsAreListedWhileAttached() {
    WatchedNodes nodes;
    const int second = Sim().AddDevice(0x04D8, 0x0061);
    Sim().Plug();
    ConnHIDCOM conn;
    conn.Start();
    QTRY_VERIFY(conn.IsConnected());
    const auto paths = [&conn] {
        QStringList listed;
        for (const ListedCommunicator& communicator : conn.Device->Communicators())
            listed << QString::fromLatin1(communicator.Path) +
                          (communicator.InUse ? QStringLiteral(" in use") : QString());
        return listed;
    };
    const QString first = QString::fromLatin1(Sim().PathOf()) + QStringLiteral(" in use");
    QCOMPARE(paths(), QStringList{first});

    // Another one plugged in while the first is in use is listed; the first stays in use.
    Sim().Plug(second);
    QTRY_COMPARE(paths(), (QStringList{first, QString::fromLatin1(Sim().PathOf(second))}));
    QCOMPARE(conn.Device->Attachments(), 1);

    Sim().Unplug(second);
    QTRY_COMPARE(paths(), QStringList{first});
    QVERIFY(conn.IsConnected());
    QCOMPARE(conn.Device->Attachments(), 1);
}

void TestHIDSearch::withoutAWatchEverySearchReadsTheList_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("node folder that cannot be watched") << "missing";
    QTest::newRow("node folder removed while searching") << "removed";
}

void TestHIDSearch::withoutAWatchEverySearchReadsTheList() {
    QFETCH(QString, folder);
    WatchedNodes nodes;
    if (folder == "missing")
        Sim().SetNodeDir(nodes.dir.filePath(QStringLiteral("none")));
    ConnHIDCOM conn;
    conn.Start();
    QVERIFY(ListReadings(1));
    if (folder == "removed")
        QVERIFY(QDir(nodes.dir.path()).removeRecursively());
    // The search goes on at its short pause, reading the list each time.
    QVERIFY(ListReadings(Sim().EnumerationCount() + 5));
    Sim().Plug();
    QTRY_VERIFY(conn.IsConnected());
}

void TestHIDSearch::stopWakesTheThread_data() {
    QTest::addColumn<bool>("plugged");
    QTest::newRow("while searching") << false;
    QTest::newRow("while attached") << true;
}

void TestHIDSearch::stopWakesTheThread() {
    // The search sleeps up to a minute here; Stop must not wait for it. The benchmark shows how
    // long Stop takes.
    QFETCH(bool, plugged);
    WatchedNodes nodes;
    if (plugged)
        Sim().Plug();
    StateRecorder recorder;
    ConnHIDCOM conn;
    conn.ChangeListeners.append(&recorder);
    conn.Start();
    QVERIFY(ListReadings(1));
    QTRY_COMPARE(conn.IsConnected(), plugged);
    QTest::qWait(100);
    QElapsedTimer stopping;
    stopping.start();
    conn.Stop();
    QVERIFY2(stopping.elapsed() < 2000, qPrintable(QString::number(stopping.elapsed())));
    QVERIFY(conn.ThreadDone);
    QVERIFY(!conn.Device);
    QCOMPARE(Sim().OpenHandles(), 0);
    QCOMPARE(recorder.Texts(), plugged ? QStringList({"Attached", "Detached"}) : QStringList());
}

QTEST_GUILESS_MAIN(TestHIDSearch)
#include "tst_HIDSearch.moc"
