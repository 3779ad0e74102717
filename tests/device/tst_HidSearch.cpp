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
        simulator().setNodeDir(dir.path());
        HidDevice::setSweepPeriod(60s);
    }
    ~WatchedNodes() { HidDevice::setSweepPeriod(1s); }
    QTemporaryDir dir;
};

// Lets the reader thread search until it has read the list count times in all.
bool listReadings(int count) {
    return QTest::qWaitFor([count] { return simulator().enumerationCount() >= count; }, 5000);
}

} // namespace

class TestHidSearch : public QObject {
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

void TestHidSearch::firstSearchReadsTheList_data() {
    QTest::addColumn<bool>("plugged");
    QTest::newRow("communicator present at start: attached") << true;
    QTest::newRow("nothing present: one reading, then quiet") << false;
}

void TestHidSearch::firstSearchReadsTheList() {
    QFETCH(bool, plugged);
    WatchedNodes nodes;
    if (plugged)
        simulator().plug();
    HidConnection conn;
    conn.start();
    QTRY_COMPARE(simulator().enumerationCount(), 1);
    QTRY_COMPARE(conn.isAttached(), plugged);
    // Twenty pauses' worth of searching with no node changing read nothing more.
    QTest::qWait(200);
    QCOMPARE(simulator().enumerationCount(), 1);
    QCOMPARE(conn.isAttached(), plugged);
}

void TestHidSearch::nodeEventsStartTheSearch_data() {
    QTest::addColumn<QString>("event");
    QTest::newRow("node created by a plug-in") << "plug";
    QTest::newRow("node created while the list is read") << "during reading";
    QTest::newRow("node's permissions changed after a reading missed the device") << "chmod";
    QTest::newRow("other files in the folder come and go: no reading") << "other";
}

void TestHidSearch::nodeEventsStartTheSearch() {
    QFETCH(QString, event);
    WatchedNodes nodes;
    HidConnection conn;
    StateRecorder recorder(conn);
    if (event == "during reading")
        simulator().plugAfterNextEnumeration();
    conn.start();
    QVERIFY(listReadings(1));
    if (event == "plug") {
        simulator().plug();
    } else if (event == "during reading") {
        QVERIFY(simulator().isPlugged());
    } else if (event == "chmod") {
        // As udev grants access to a new node a little after the kernel made it.
        simulator().missEnumerations(1);
        simulator().plug();
        QVERIFY(listReadings(2));
        QTest::qWait(100);
        QVERIFY(!conn.isAttached());
        QVERIFY(QFile::setPermissions(simulator().nodeOf(), QFile::ReadOwner | QFile::WriteOwner |
                                                                QFile::ReadGroup |
                                                                QFile::WriteGroup));
    } else {
        QFile other(nodes.dir.filePath(QStringLiteral("ttyUSB0")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QVERIFY(other.remove());
        QTest::qWait(200);
        QCOMPARE(simulator().enumerationCount(), 1);
        return;
    }
    QTRY_VERIFY(conn.isAttached());
    QCOMPARE(recorder.texts(), QStringList{"Attached"});

    // Out and in again: each node event is seen, and nothing else reads the list meanwhile.
    for (int round = 0; round < 3; ++round) {
        const int searches = simulator().enumerationCount();
        simulator().unplug();
        QTRY_VERIFY(!conn.isAttached());
        // One reading after the detach, which also takes the node's removal, then none.
        QTRY_COMPARE(simulator().enumerationCount(), searches + 1);
        QTest::qWait(200);
        QCOMPARE(simulator().enumerationCount(), searches + 1);
        simulator().plug();
        QTRY_VERIFY(conn.isAttached());
        QCOMPARE(simulator().enumerationCount(), searches + 2);
    }
    QCOMPARE(simulator().misuses(), QList<QByteArray>());
}

void TestHidSearch::missedDeviceFoundByTheSweep() {
    // A reading that misses the device, with no node event after it, is not the last: the sweep
    // reads the list again, and does so without searching busily meanwhile.
    WatchedNodes nodes;
    HidDevice::setSweepPeriod(1s);
    HidConnection conn;
    conn.start();
    QVERIFY(listReadings(1));
    simulator().missEnumerations(1);
    const int before = simulator().enumerationCount();
    QElapsedTimer plugged;
    plugged.start();
    simulator().plug();
    QTRY_VERIFY_WITH_TIMEOUT(conn.isAttached(), 5000);
    // The missed reading, the sweep that found the device, and at most one sweep per second
    // besides.
    const int readings = simulator().enumerationCount() - before;
    QVERIFY2(readings >= 2 && readings <= 2 + plugged.elapsed() / 1000,
             qPrintable(QString::number(readings)));
}

void TestHidSearch::deniedCommunicatorIsLeftAlone_data() {
    QTest::addColumn<bool>("watched");
    QTest::newRow("nodes watched: read again when its node changes") << true;
    QTest::newRow("nodes not watched: read again at the sweep") << false;
}

void TestHidSearch::deniedCommunicatorIsLeftAlone() {
    // Listed but closed to this user, as without a udev rule: the search says where, and does
    // not read the list at its short pause meanwhile; access granted (its node's permissions
    // change) attaches it.
    QFETCH(bool, watched);
    SimFixture sim;
    std::optional<WatchedNodes> nodes;
    if (watched)
        nodes.emplace();
    simulator().setAccessDenied(0, true);
    simulator().plug();
    HidConnection conn;
    conn.start();
    QTRY_COMPARE(conn.deniedPath(), simulator().pathOf(0));
    const int searches = simulator().enumerationCount();
    QTest::qWait(1500);
    // Watched: none until a node changes (the sweep is a minute away); otherwise once a second.
    QVERIFY2(simulator().enumerationCount() - searches <= (watched ? 0 : 2),
             qPrintable(QString::number(simulator().enumerationCount() - searches)));
    QVERIFY(!conn.isAttached());
    simulator().setAccessDenied(0, false);
    QTRY_VERIFY_WITH_TIMEOUT(conn.isAttached(), 3000);
    QCOMPARE(conn.deniedPath(), QByteArray());
}

void TestHidSearch::detachReadsTheListAgain() {
    // A read error leaves the device listed and its node as it was: the search after the detach
    // reads the list without waiting for a node event, and then goes quiet.
    WatchedNodes nodes;
    simulator().plug();
    HidConnection conn;
    StateRecorder recorder(conn);
    conn.start();
    QTRY_VERIFY(conn.isAttached());
    const int searches = simulator().enumerationCount();
    simulator().failNextRead();
    QTRY_COMPARE(recorder.texts(), QStringList({"Attached", "Detached", "Attached"}));
    QCOMPARE(simulator().enumerationCount(), searches + 1);
    QTest::qWait(200);
    QCOMPARE(simulator().enumerationCount(), searches + 1);
}

void TestHidSearch::otherCommunicatorsAreListedWhileAttached() {
    WatchedNodes nodes;
    const int second = simulator().addDevice(0x04D8, 0x0061);
    simulator().plug();
    HidConnection conn;
    conn.start();
    QTRY_VERIFY(conn.isAttached());
    const auto paths = [&conn] {
        QStringList listed;
        for (const ListedCommunicator& communicator : conn.communicators())
            listed << QString::fromLatin1(communicator.path) +
                          (communicator.inUse ? QStringLiteral(" in use") : QString());
        return listed;
    };
    const QString first = QString::fromLatin1(simulator().pathOf()) + QStringLiteral(" in use");
    QCOMPARE(paths(), QStringList{first});

    // Another one plugged in while the first is in use is listed; the first stays in use.
    simulator().plug(second);
    QTRY_COMPARE(paths(), (QStringList{first, QString::fromLatin1(simulator().pathOf(second))}));
    QCOMPARE(conn.attachments(), 1);

    simulator().unplug(second);
    QTRY_COMPARE(paths(), QStringList{first});
    QVERIFY(conn.isAttached());
    QCOMPARE(conn.attachments(), 1);
}

void TestHidSearch::withoutAWatchEverySearchReadsTheList_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("node folder that cannot be watched") << "missing";
    QTest::newRow("node folder removed while searching") << "removed";
}

void TestHidSearch::withoutAWatchEverySearchReadsTheList() {
    QFETCH(QString, folder);
    WatchedNodes nodes;
    if (folder == "missing")
        simulator().setNodeDir(nodes.dir.filePath(QStringLiteral("none")));
    HidConnection conn;
    conn.start();
    QVERIFY(listReadings(1));
    if (folder == "removed")
        QVERIFY(QDir(nodes.dir.path()).removeRecursively());
    // The search goes on at its short pause, reading the list each time.
    QVERIFY(listReadings(simulator().enumerationCount() + 5));
    simulator().plug();
    QTRY_VERIFY(conn.isAttached());
}

void TestHidSearch::stopWakesTheThread_data() {
    QTest::addColumn<bool>("plugged");
    QTest::newRow("while searching") << false;
    QTest::newRow("while attached") << true;
}

void TestHidSearch::stopWakesTheThread() {
    // The search sleeps up to a minute here; Stop must not wait for it. The benchmark shows how
    // long Stop takes.
    QFETCH(bool, plugged);
    WatchedNodes nodes;
    if (plugged)
        simulator().plug();
    HidConnection conn;
    StateRecorder recorder(conn);
    conn.start();
    QVERIFY(listReadings(1));
    QTRY_COMPARE(conn.isAttached(), plugged);
    QTest::qWait(100);
    QElapsedTimer stopping;
    stopping.start();
    conn.stop();
    QVERIFY2(stopping.elapsed() < 2000, qPrintable(QString::number(stopping.elapsed())));
    QVERIFY(!conn.device());
    QCOMPARE(simulator().openHandles(), 0);
    QCOMPARE(recorder.texts(), plugged ? QStringList({"Attached", "Detached"}) : QStringList());
}

QTEST_GUILESS_MAIN(TestHidSearch)
#include "tst_HidSearch.moc"
