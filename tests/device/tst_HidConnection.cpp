/*
 * Exercises HidConnection with no device: reports built by input() go straight into dispatchInput,
 * and the results are read back through status(), the event ring and the record queue. A status
 * code stores its text in one of ten slots, and code 206 also queues the text as an event. Events
 * and status changes are both appended to the record queue with a millisecond stamp. nextEvent
 * hands out queued events oldest first and returns the text "0" once none is left. takeRecords
 * empties the record queue and reports through its out-parameter how many records gave way to
 * newer ones, and two tests race a writer thread against a reader.
 */
#include "HidConnection.h"

#include <atomic>
#include <thread>

#include <QDateTime>
#include <QtTest>

namespace {

// Builds an input report with the code in byte 2 and the text from byte 1 + TextOffset; every
// other byte stays zero from the value-initialisation.
Report65 input(uint8_t code, const QByteArray& text) {
    Report65 report{};
    report[2] = code;
    std::copy(text.begin(), text.end(), report.begin() + 1 + TextOffset);
    return report;
}

// The nine state texts in the window's order, then the latest event's text.
QStringList allTexts(const StatusTexts& s) {
    QStringList texts(s.texts.begin(), s.texts.end());
    return texts << s.eventText;
}

QStringList takeAllEvents(HidConnection& conn) {
    QStringList taken;
    // Drains the ring until the "0" that nextEvent gives when nothing is queued.
    for (QString text = conn.nextEvent().text; text != "0"; text = conn.nextEvent().text)
        taken << text;
    return taken;
}

// A record as "code text" or "code text <- previous".
QStringList described(const std::deque<DeviceRecord>& records) {
    QStringList described;
    for (const DeviceRecord& record : records) {
        QString line = QString::number(record.code) + " " + record.text;
        // previous is empty for a status's first text and for events.
        if (!record.previous.isEmpty())
            line += " <- " + record.previous;
        described << line;
    }
    return described;
}

} // namespace

class TestHidConnection : public QObject {
    Q_OBJECT
private slots:
    void stateAtStart();
    void dispatchStatus_data();
    void dispatchStatus();
    void emptyEventIsNotQueued();
    void eventRing_data();
    void eventRing();
    void eventRingAcrossThreads();
    void records_data();
    void records();
    void recordQueueGivesWayToNewer();
    void recordsAcrossThreads();
};

// A connection that was never started has no device, no attachments, ten empty texts and an empty
// ring.
void TestHidConnection::stateAtStart() {
    HidConnection conn;
    QVERIFY(!conn.isAttached());
    QVERIFY(!conn.device());
    QCOMPARE(conn.attachments(), 0);
    QCOMPARE(conn.nextEvent().text, QString("0"));
    QCOMPARE(allTexts(conn.status()), QStringList(10, QString()));
    conn.stop(); // never started: returns at once
    QVERIFY(!conn.device());
}

void TestHidConnection::dispatchStatus_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("field"); // index in allTexts, or -1 when nothing is stored
    // Indexes 0 to 8 are the nine state texts and 9 is the event text; code 201, codes outside 200
    // to 210, and codes 4 and 5 when no request is waiting must store nothing.
    QTest::newRow("204 SIM status") << 204 << 0;
    QTest::newRow("200 GSM signal") << 200 << 1;
    QTest::newRow("210 GPRS connection") << 210 << 2;
    QTest::newRow("208 station 1 link") << 208 << 3;
    QTest::newRow("209 station 2 link") << 209 << 4;
    QTest::newRow("205 line state") << 205 << 5;
    QTest::newRow("207 last station") << 207 << 6;
    QTest::newRow("202 input Z1") << 202 << 7;
    QTest::newRow("203 input Z2") << 203 << 8;
    QTest::newRow("206 latest event") << 206 << 9;
    QTest::newRow("201 stores nothing") << 201 << -1;
    QTest::newRow("199 dropped") << 199 << -1;
    QTest::newRow("211 dropped") << 211 << -1;
    QTest::newRow("255 dropped") << 255 << -1;
    QTest::newRow("0 dropped") << 0 << -1;
    QTest::newRow("4 with no request waiting") << 4 << -1;
    QTest::newRow("5 with no request waiting") << 5 << -1;
}

void TestHidConnection::dispatchStatus() {
    QFETCH(int, code);
    QFETCH(int, field);
    HidConnection conn;
    // Latin-1 on the wire: byte E9 is "é".
    conn.dispatchInput(input(static_cast<uint8_t>(code), "ALARM \xe9"));
    QStringList expected(10, QString());
    if (field >= 0)
        expected[field] = QString::fromUtf8("ALARM é");
    QCOMPARE(allTexts(conn.status()), expected);
    // Only code 206 also queues its text, so every other code leaves the ring empty.
    QCOMPARE(conn.nextEvent().text, code == 206 ? QString::fromUtf8("ALARM é") : QString("0"));
}

void TestHidConnection::emptyEventIsNotQueued() {
    HidConnection conn;
    conn.dispatchInput(input(206, "Z1 ALARM"));
    // An empty 206 text still clears eventText but is not queued, so only the first event is
    // taken.
    conn.dispatchInput(input(206, ""));
    QCOMPARE(conn.status().eventText, QString());
    QCOMPARE(takeAllEvents(conn), QStringList{"Z1 ALARM"});
}

void TestHidConnection::eventRing_data() {
    QTest::addColumn<int>("queued");
    // firstKept is the number of the oldest event still held: the ring keeps the latest 256, so
    // 600 events keep numbers 600 − 256 + 1 = 345 onward.
    QTest::addColumn<int>("firstKept");
    QTest::newRow("empty ring") << 0 << 1;
    QTest::newRow("one event") << 1 << 1;
    QTest::newRow("255 events all kept") << 255 << 1;
    QTest::newRow("256 events fill the ring") << 256 << 1;
    QTest::newRow("257th pushes out the oldest") << 257 << 2;
    QTest::newRow("lapped twice: the latest 256 kept") << 600 << 345;
}

void TestHidConnection::eventRing() {
    QFETCH(int, queued);
    QFETCH(int, firstKept);
    HidConnection conn;
    for (int i = 1; i <= queued; ++i)
        conn.queueEvent(QString("Event %1").arg(i));
    QStringList expected;
    for (int i = firstKept; i <= queued; ++i)
        expected << QString("Event %1").arg(i);
    QCOMPARE(takeAllEvents(conn), expected);
    // Taking goes on cleanly after a lap.
    conn.queueEvent("after");
    QCOMPARE(conn.nextEvent().text, QString("after"));
    QCOMPARE(conn.nextEvent().text, QString("0"));
}

void TestHidConnection::eventRingAcrossThreads() {
    HidConnection conn;
    constexpr int Count = 20000;
    std::atomic<bool> written{false}; // set by the writer thread when it is through
    // The writer dispatches 206 reports as fast as it can while this thread drains the ring, so
    // the ring is lapped many times.
    std::thread writer([&] {
        for (int i = 1; i <= Count; ++i)
            conn.dispatchInput(input(206, QByteArray::number(i)));
        written = true;
    });
    // Whatever the writer laps, the reader sees events in order, each at most once, and the
    // latest one always survives.
    int last = 0;
    bool ordered = true;
    const auto take = [&] {
        for (QString text = conn.nextEvent().text; text != "0"; text = conn.nextEvent().text) {
            const int number = text.toInt();
            ordered = ordered && number > last;
            last = number;
        }
    };
    // Draining spins until the writer is done, and one more take after the join collects whatever
    // it left behind.
    while (!written)
        take();
    writer.join();
    take();
    QVERIFY(ordered);
    // last ending at Count shows that the newest event was not lost to overwriting.
    QCOMPARE(last, Count);
}

void TestHidConnection::records_data() {
    // Reports as "code text", in the order they arrive.
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QStringList>("recorded");
    // A status is recorded only when its text differs from the previous text for its code,
    // compared case-sensitively; events are recorded every time unless empty.
    QTest::newRow("the first text of a status is a change")
        << QStringList{"202 IDLE"} << QStringList{"202 IDLE"};
    QTest::newRow("a status repeated unchanged is recorded once")
        << QStringList{"200 23", "200 23", "200 23"} << QStringList{"200 23"};
    QTest::newRow("every change is recorded with the text it replaced")
        << QStringList{"202 IDLE", "202 ALARM", "202 ALARM", "202 IDLE"}
        << QStringList{"202 IDLE", "202 ALARM <- IDLE", "202 IDLE <- ALARM"};
    QTest::newRow("a change in case is a change")
        << QStringList{"210 OK", "210 ok"} << QStringList{"210 OK", "210 ok <- OK"};
    QTest::newRow("statuses are told apart by their code")
        << QStringList{"208 OK", "209 OK", "208 OK", "210 OK"}
        << QStringList{"208 OK", "209 OK", "210 OK"};
    QTest::newRow("an event is recorded every time, repeated or not")
        << QStringList{"206 E130 Z1 alarm", "206 E130 Z1 alarm"}
        << QStringList{"206 E130 Z1 alarm", "206 E130 Z1 alarm"};
    QTest::newRow("an empty event is not recorded")
        << QStringList{"206 E1", "206 ", "206 E2"} << QStringList{"206 E1", "206 E2"};
    QTest::newRow("events and changes in the order they came")
        << QStringList{"202 IDLE", "206 E130 Z1 alarm", "202 ALARM", "200 17", "206 R130"}
        << QStringList{"202 IDLE", "206 E130 Z1 alarm", "202 ALARM <- IDLE", "200 17", "206 R130"};
    QTest::newRow("codes that store nothing record nothing")
        << QStringList{"201 X", "199 X", "211 X", "4 X", "5 X"} << QStringList{};
}

void TestHidConnection::records() {
    QFETCH(QStringList, reports);
    QFETCH(QStringList, recorded);
    HidConnection conn;
    // before and after bracket the dispatches, so every stamp must fall between them.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    for (const QString& report : reports) {
        const qsizetype space = report.indexOf(' ');
        conn.dispatchInput(input(static_cast<uint8_t>(report.left(space).toInt()),
                                 report.mid(space + 1).toLatin1()));
    }
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // lost starts at -1, so the check below shows that takeRecords wrote 0 into it.
    qint64 lost = -1;
    const std::deque<DeviceRecord> taken = conn.takeRecords(lost);
    QCOMPARE(described(taken), recorded);
    QCOMPARE(lost, qint64{0});
    for (const DeviceRecord& record : taken)
        QVERIFY(record.stamp >= before && record.stamp <= after);
    // Taken once: the next take starts empty.
    QVERIFY(conn.takeRecords(lost).empty());
    // The event ring hands out the same events with the same times.
    for (const DeviceRecord& record : taken) {
        // EventCode records are matched one for one against the ring, showing that both queues got
        // the same text and stamp.
        if (record.code != EventCode)
            continue;
        const StampedText event = conn.nextEvent();
        QCOMPARE(event.text, record.text);
        QCOMPARE(event.stamp, record.stamp);
    }
    QCOMPARE(conn.nextEvent().text, QString("0"));
}

void TestHidConnection::recordQueueGivesWayToNewer() {
    HidConnection conn;
    constexpr int Extra = 5;
    // Five events go past RecordQueueSize: the five oldest give way, so Event 6 comes first and
    // lost is 5.
    for (int i = 1; i <= HidConnection::RecordQueueSize + Extra; ++i)
        conn.queueEvent(QString("Event %1").arg(i));
    qint64 lost = 0;
    const std::deque<DeviceRecord> taken = conn.takeRecords(lost);
    QCOMPARE(lost, qint64{Extra});
    QCOMPARE(static_cast<int>(taken.size()), HidConnection::RecordQueueSize);
    QCOMPARE(taken.front().text, QString("Event %1").arg(Extra + 1));
    QCOMPARE(taken.back().text, QString("Event %1").arg(HidConnection::RecordQueueSize + Extra));
    // The loss is told once.
    conn.queueEvent("after");
    QCOMPARE(described(conn.takeRecords(lost)), QStringList{"206 after"});
    QCOMPARE(lost, qint64{0});
}

void TestHidConnection::recordsAcrossThreads() {
    HidConnection conn;
    constexpr int Count = 20000;
    std::atomic<bool> written{false}; // set by the writer thread when it is through
    std::thread writer([&] {
        // Each i gives one event and one 202 status of i / 4, which changes only when i reaches a
        // multiple of 4, so the status takes the values 0 to 5000.
        for (int i = 1; i <= Count; ++i) {
            conn.dispatchInput(input(206, QByteArray::number(i)));
            // A status that changes on every fourth event and is repeated in between.
            conn.dispatchInput(input(202, QByteArray::number(i / 4)));
        }
        written = true;
    });
    // Every record arrives once, in order, with times that never go backwards; whatever gave
    // way is counted.
    int lastEvent = 0;
    // lastStatus starts at -1 so that the first status text, 0, passes the order check.
    int lastStatus = -1;
    int events = 0;
    int changes = 0;
    qint64 lost = 0;
    qint64 lastStamp = 0;
    bool ordered = true;
    const auto take = [&] {
        qint64 lostNow = 0;
        for (const DeviceRecord& record : conn.takeRecords(lostNow)) {
            const int number = record.text.toInt();
            if (record.code == EventCode) {
                ordered = ordered && number > lastEvent;
                lastEvent = number;
                ++events;
            } else {
                // Status numbers must strictly rise, since an unchanged repeat is never recorded.
                ordered = ordered && number > lastStatus;
                lastStatus = number;
                ++changes;
            }
            // Stamps are checked across events and statuses together, so they must never go
            // backwards in arrival order.
            ordered = ordered && record.stamp >= lastStamp;
            lastStamp = record.stamp;
        }
        lost += lostNow;
    };
    while (!written)
        take();
    writer.join();
    take();
    QVERIFY(ordered);
    QCOMPARE(lastEvent, Count);
    QCOMPARE(lastStatus, Count / 4);
    // Every record is either taken or counted as lost: 20000 events plus the 5001 status changes
    // for values 0 to 5000 make 25001.
    QCOMPARE(events + changes + lost, qint64{Count + Count / 4 + 1});
}

QTEST_GUILESS_MAIN(TestHidConnection)
#include "tst_HidConnection.moc"
