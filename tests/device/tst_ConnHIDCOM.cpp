/*
 * Tests how the HID connection decodes input reports and how its event ring behaves, with no
 * device open. Hand-built Report65 input reports go straight into DispatchInput, and the test
 * compares the status texts and queued events that come out. The ring is also filled past its
 * size, and one thread reads it while another writes it. Each test builds a fresh ConnHIDCOM, so
 * no state carries over between rows.
 */
#include "ConnHIDCOM.h"

#include <atomic>
#include <thread>

#include <QtTest>

namespace {

// Builds a value-initialised report with the status code in byte 2 and the text copied from index
// 1 + TextOffset, so the bytes after the text stay zero.
Report65 Input(uint8_t code, const QByteArray& text) {
    Report65 report{};
    report[2] = code;
    std::copy(text.begin(), text.end(), report.begin() + 1 + TextOffset);
    return report;
}

QStringList AllTexts(const StatusTexts& s) {
    return {s.GsmSignal, s.GprsState, s.InputZ1,     s.InputZ2,       s.SimStatus,
            s.LineState, s.EventText, s.LastStation, s.Station1State, s.Station2State};
}

// Takes events oldest first until NextEventText answers "0", its marker for an empty queue.
QStringList TakeAllEvents(ConnHIDCOM& conn) {
    QStringList taken;
    for (QString text = conn.NextEventText(); text != "0"; text = conn.NextEventText())
        taken << text;
    return taken;
}

} // namespace

class TestConnHIDCOM : public QObject {
    Q_OBJECT
private slots:
    void stateAtStart();
    void dispatchStatus_data();
    void dispatchStatus();
    void emptyEventIsNotQueued();
    void eventRing_data();
    void eventRing();
    void eventRingAcrossThreads();
};

void TestConnHIDCOM::stateAtStart() {
    ConnHIDCOM conn;
    QCOMPARE(conn.Name(), QString("HID"));
    QVERIFY(!conn.IsOpen());
    QVERIFY(!conn.IsConnected());
    QVERIFY(!conn.Device);
    QVERIFY(conn.ThreadDone);
    // "0", not an empty string, marks that no event is queued.
    QCOMPARE(conn.NextEventText(), QString("0"));
    QCOMPARE(AllTexts(conn.Status()), QStringList(10, QString()));
    const uint8_t bytes[] = {1, 2, 3};
    // With no device open, Send still reports success for these three bytes.
    QVERIFY(conn.Send(bytes, 3));
    conn.Stop(); // never started: returns at once
    QVERIFY(!conn.Device);
}

void TestConnHIDCOM::dispatchStatus_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("field"); // index in AllTexts, or -1 when nothing is stored
    QTest::newRow("200 GSM signal") << 200 << 0;
    QTest::newRow("210 GPRS connection") << 210 << 1;
    QTest::newRow("202 input Z1") << 202 << 2;
    QTest::newRow("203 input Z2") << 203 << 3;
    QTest::newRow("204 SIM status") << 204 << 4;
    QTest::newRow("205 line state") << 205 << 5;
    QTest::newRow("206 latest event") << 206 << 6;
    QTest::newRow("207 last station") << 207 << 7;
    QTest::newRow("208 station 1 link") << 208 << 8;
    QTest::newRow("209 station 2 link") << 209 << 9;
    // 201 lies in the status range but has no field, so every text stays empty.
    QTest::newRow("201 stores nothing") << 201 << -1;
    QTest::newRow("199 dropped") << 199 << -1;
    QTest::newRow("211 dropped") << 211 << -1;
    QTest::newRow("255 dropped") << 255 << -1;
    QTest::newRow("0 dropped") << 0 << -1;
    // Codes 4 and 5 are not stored as status, and with no request waiting the report is dropped.
    QTest::newRow("4 with no request waiting") << 4 << -1;
    QTest::newRow("5 with no request waiting") << 5 << -1;
}

void TestConnHIDCOM::dispatchStatus() {
    QFETCH(int, code);
    QFETCH(int, field);
    ConnHIDCOM conn;
    // Latin-1 on the wire: byte E9 is "é".
    conn.DispatchInput(Input(static_cast<uint8_t>(code), "ALARM \xe9"));
    // All ten texts are expected empty except the one the row names.
    QStringList expected(10, QString());
    if (field >= 0)
        expected[field] = QString::fromUtf8("ALARM é");
    QCOMPARE(AllTexts(conn.Status()), expected);
    // Only 206 also queues its text as an event, besides storing it as EventText.
    QCOMPARE(conn.NextEventText(), code == 206 ? QString::fromUtf8("ALARM é") : QString("0"));
}

void TestConnHIDCOM::emptyEventIsNotQueued() {
    ConnHIDCOM conn;
    conn.DispatchInput(Input(206, "Z1 ALARM"));
    // An empty 206 clears EventText but queues nothing, so the queue still holds only the first
    // event.
    conn.DispatchInput(Input(206, ""));
    QCOMPARE(conn.Status().EventText, QString());
    QCOMPARE(TakeAllEvents(conn), QStringList{"Z1 ALARM"});
}

void TestConnHIDCOM::eventRing_data() {
    QTest::addColumn<int>("queued");
    QTest::addColumn<int>("firstKept");
    QTest::newRow("empty ring") << 0 << 1;
    QTest::newRow("one event") << 1 << 1;
    QTest::newRow("255 events all kept") << 255 << 1;
    QTest::newRow("256 events fill the ring") << 256 << 1;
    QTest::newRow("257th pushes out the oldest") << 257 << 2;
    // The ring keeps the latest 256. With 600 queued, the first kept is 600 - 256 + 1 = 345, and
    // with 257 queued it is 2.
    QTest::newRow("lapped twice: the latest 256 kept") << 600 << 345;
}

void TestConnHIDCOM::eventRing() {
    QFETCH(int, queued);
    QFETCH(int, firstKept);
    ConnHIDCOM conn;
    for (int i = 1; i <= queued; ++i)
        conn.QueueEvent(QString("Event %1").arg(i));
    QStringList expected;
    for (int i = firstKept; i <= queued; ++i)
        expected << QString("Event %1").arg(i);
    QCOMPARE(TakeAllEvents(conn), expected);
    // Taking goes on cleanly after a lap.
    conn.QueueEvent("after");
    QCOMPARE(conn.NextEventText(), QString("after"));
    QCOMPARE(conn.NextEventText(), QString("0"));
}

void TestConnHIDCOM::eventRingAcrossThreads() {
    ConnHIDCOM conn;
    constexpr int Count = 20000;
    std::atomic<bool> written{false}; // set by the writer thread when it is through
    std::thread writer([&] {
        for (int i = 1; i <= Count; ++i)
            conn.DispatchInput(Input(206, QByteArray::number(i)));
        written = true;
    });
    // Whatever the writer laps, the reader sees events in order, each at most once, and the
    // latest one always survives.
    int last = 0;
    bool ordered = true;
    const auto take = [&] {
        for (QString text = conn.NextEventText(); text != "0"; text = conn.NextEventText()) {
            const int number = text.toInt();
            // Numbers must rise strictly, so a repeat or a step back clears ordered for good.
            ordered = ordered && number > last;
            last = number;
        }
    };
    while (!written)
        take();
    writer.join();
    // Drains whatever the writer queued after the loop's last pass, so the final number can be
    // checked.
    take();
    QVERIFY(ordered);
    // The writer's last event, 20000, must be the last one read.
    QCOMPARE(last, Count);
}

QTEST_GUILESS_MAIN(TestConnHIDCOM)
#include "tst_ConnHIDCOM.moc"
