/*
 * Tests for EventLog, a log that holds at most a set number of entries and drops the oldest to
 * take new ones, and for the CSV export and signal-level helpers that go with it. Each add emits
 * changed with the count dropped and the count added, and every entry gets a sequence number
 * counted from 0, whether or not it is still held. Stamps are kept from going backwards, and tool
 * entries are stamped with the current time. CSV files are checked by reading them back with
 * Python's csv module and comparing fields and local times with their UTC offsets. The time zone
 * comes from the TZ variable set in initTestCase, and each test that changes it puts the previous
 * value back.
 */
#include "EventLog.h"
#include "SignalLevel.h"

#include <ctime>

#include <QBuffer>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Entry texts in log order: index 0 is the oldest entry still held.
QStringList texts(const EventLog& log) {
    QStringList texts;
    for (int i = 0; i < log.count(); ++i)
        texts << log.at(i).text;
    return texts;
}

// Reads a CSV file with Python's csv module, a reader that owes nothing to the writer: its
// rows, each a list of fields. A UTF-8 byte-order mark at the start is taken as one, as
// spreadsheets take it.
QList<QStringList> readCsvWithPython(const QString& path, QString& error) {
    // The script goes in with -c and the CSV path becomes sys.argv[1]; strict=True makes malformed
    // quoting raise, so the exit code is non-zero and the failure is reported rather than read as
    // odd rows.
    QProcess python;
    python.start("python3", {"-c",
                             "import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                             "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
                             path});
    // A timeout, a failed start or a non-zero exit fills error and yields no rows, so callers
    // check error before trusting the result.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        error = "python3 failed: " + QString::fromUtf8(python.readAllStandardError()) +
                python.errorString();
        return {};
    }
    QList<QStringList> rows;
    // Output that is not a JSON array parses to an empty array, giving no rows.
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

} // namespace

class TestEventLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void bound_data();
    void bound();
    void fullSizeBound();
    void timesNeverGoBackwards();
    void csvReadsBack();
    void csvTimesCarryTheirOffset_data();
    void csvTimesCarryTheirOffset();
    void csvTimesAcrossASummerTimeChange();
    void signalLevel_data();
    void signalLevel();
};

// Runs once before all tests, so every local-time check below uses this zone unless a test sets
// its own.
void TestEventLog::initTestCase() {
    // A zone three and a half hours behind UTC, without summer time: the offset has minutes and
    // a sign, whatever zone the machine is in.
    qputenv("TZ", "XST+03:30");
    // tzset makes the C library pick up the new TZ value; without it the machine's zone could
    // still apply.
    tzset();
}

void TestEventLog::bound_data() {
    // Batches of entries added in turn to a log of the given size, numbered from 1 across them.
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QList<int>>("batches");
    QTest::addColumn<QStringList>("held");
    // Example, last row: capacity 3, batches of 2 then 5, so numbers 1 to 7. The second batch adds
    // only its latest 3 (5, 6, 7), so 1 and 2 drop and changed reports (2, 3). Entry 5 has
    // sequence 4, since sequences count from 0.
    QTest::addColumn<QList<int>>("dropped"); // per batch, as Changed tells it
    QTest::addColumn<qint64>("firstSequence");
    QTest::newRow("below the bound nothing gives way")
        << 5 << QList<int>{2, 2} << QStringList{"1", "2", "3", "4"} << QList<int>{0, 0}
        << qint64{0};
    QTest::newRow("filled exactly") << 4 << QList<int>{1, 3} << QStringList{"1", "2", "3", "4"}
                                    << QList<int>{0, 0} << qint64{0};
    QTest::newRow("one at a time at the bound: the oldest gives way")
        << 3 << QList<int>{1, 1, 1, 1, 1} << QStringList{"3", "4", "5"} << QList<int>{0, 0, 0, 1, 1}
        << qint64{2};
    QTest::newRow("a batch that overflows drops as many of the oldest")
        << 4 << QList<int>{3, 3} << QStringList{"3", "4", "5", "6"} << QList<int>{0, 2}
        << qint64{2};
    QTest::newRow("a batch larger than the log keeps its latest")
        << 3 << QList<int>{2, 5} << QStringList{"5", "6", "7"} << QList<int>{0, 2} << qint64{4};
}

void TestEventLog::bound() {
    QFETCH(int, capacity);
    QFETCH(QList<int>, batches);
    QFETCH(QStringList, held);
    QFETCH(QList<int>, dropped);
    QFETCH(qint64, firstSequence);
    EventLog log(capacity);
    QSignalSpy changed(&log, &EventLog::changed);
    int number = 0;
    for (const int size : batches) {
        std::vector<LogEntry> batch;
        for (int i = 0; i < size; ++i) {
            ++number;
            // The first field is the stamp, so here the stamp equals the running number.
            batch.push_back({number, LogKind::DeviceEvent, QString::number(number)});
        }
        log.add(std::move(batch));
    }
    QCOMPARE(texts(log), held);
    QCOMPARE(log.firstSequence(), firstSequence);
    // The next sequence counts every entry ever passed in, including those of an oversized batch
    // that were never held.
    QCOMPARE(log.nextSequence(), qint64{number});
    // One changed signal per add call, even when the batch holds several entries.
    QCOMPARE(changed.size(), batches.size());
    int count = 0;
    for (int i = 0; i < changed.size(); ++i) {
        QCOMPARE(changed[i][0].toInt(), dropped[i]);
        const int added = changed[i][1].toInt();
        QCOMPARE(added, std::min(batches[i], capacity));
        // Mirrors what a view would do: take away the dropped rows and append the added ones.
        count += added - dropped[i];
    }
    // A view that follows the signals alone ends with as many rows as the log holds.
    QCOMPARE(count, log.count());
    // Sequence numbers of entries that gave way point at the oldest held.
    QCOMPARE(log.indexOf(0), 0);
    QCOMPARE(log.indexOf(number - 1), log.count() - 1);
    // The next, still unused sequence maps to one past the last index.
    QCOMPARE(log.indexOf(number), log.count());
}

void TestEventLog::fullSizeBound() {
    EventLog log;
    // A log built without a size holds 100000 entries.
    QCOMPARE(log.capacity(), 100000);
    // 100005 single adds, so the 5 oldest drop and sequence 5 becomes the first held.
    for (int i = 0; i < 100005; ++i)
        log.add(i, LogKind::StatusChange, QStringLiteral("Entry %1").arg(i));
    QCOMPARE(log.count(), 100000);
    QCOMPARE(log.at(0).text, QString("Entry 5"));
    QCOMPARE(log.at(log.count() - 1).text, QString("Entry 100004"));
    QCOMPARE(log.firstSequence(), qint64{5});
}

void TestEventLog::timesNeverGoBackwards() {
    EventLog log;
    log.add(5000, LogKind::DeviceEvent, "E1");
    // Stamped on the reader thread a moment before the tool's entry that reached the log first.
    log.add(4999, LogKind::StatusChange, "Z1: ALARM");
    // Within a batch too: 5500 follows 6000 and is stored as 6000.
    log.add({{6000, LogKind::DeviceEvent, "E2"}, {5500, LogKind::DeviceEvent, "E3"}});
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // The tool entry gets the current time and returns its sequence, 4, as the fifth entry.
    const qint64 sequence = log.addToolEntry("Logged in");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(texts(log), (QStringList{"E1", "Z1: ALARM", "E2", "E3", "Logged in"}));
    QCOMPARE(log.at(1).stamp, qint64{5000});
    QCOMPARE(log.at(3).stamp, qint64{6000});
    QCOMPARE(sequence, qint64{4});
    QCOMPARE(log.at(4).kind, LogKind::Tool);
    QVERIFY(log.at(4).stamp >= before && log.at(4).stamp <= after);
}

void TestEventLog::csvReadsBack() {
    EventLog log;
    // Each text as logged, and as the CSV gives it back: as it is, except that a text a
    // spreadsheet would run as a formula starts with a quote, which makes it text.
    const QList<std::pair<QString, QString>> cases{
        {"E130 Z1 alarm", "E130 Z1 alarm"},
        {"comma, inside", "comma, inside"},
        {"a \"quoted\" word", "a \"quoted\" word"},
        {"line one\nline two", "line one\nline two"},
        {"windows line\r\nend", "windows line\r\nend"},
        {"\"starts with a quote", "\"starts with a quote"},
        {" blanks at both ends ", " blanks at both ends "},
        {"", ""},
        {QString::fromUtf8("Latin-1 from the device: caf\u00e9 \u00b0C"),
         QString::fromUtf8("Latin-1 from the device: caf\u00e9 \u00b0C")},
        {"a,\"b\",\nc", "a,\"b\",\nc"},
        {"=HYPERLINK(\"http://x.invalid\",\"Z1\")", "'=HYPERLINK(\"http://x.invalid\",\"Z1\")"},
        {"+1 555 0100", "'+1 555 0100"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\t=1+1", "'\t=1+1"},
        {"Z1 =1+1 inside is no formula", "Z1 =1+1 inside is no formula"},
    };
    QStringList texts;
    for (const auto& [text, readBack] : cases)
        texts << text;
    // A QDateTime without a spec is local time, so this is 09:41:07.250 in the -03:30 zone set up
    // in initTestCase.
    const qint64 start = QDateTime(QDate(2025, 5, 14), QTime(9, 41, 7, 250)).toMSecsSinceEpoch();
    const LogKind kinds[] = {LogKind::DeviceEvent, LogKind::StatusChange, LogKind::Tool};
    // Stamps 61001 ms apart change the minutes, seconds and milliseconds from row to row, and the
    // kinds cycle through all three.
    for (int i = 0; i < texts.size(); ++i)
        log.add(start + i * 61001, kinds[i % 3], texts[i]);

    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(writeLogCsv(log, file));
    file.close();

    // The byte-order mark that tells a spreadsheet the file is UTF-8, then the header.
    QVERIFY(file.open(QIODevice::ReadOnly));
    // 19 bytes: the 3-byte UTF-8 mark plus the 16-byte header with its CRLF ending.
    QCOMPARE(file.read(19), QByteArray("\xEF\xBB\xBF"
                                       "time,kind,text\r\n"));
    file.close();

    QString error;
    const QList<QStringList> rows = readCsvWithPython(path, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Newlines inside texts stay inside quoted fields, so there is one row per entry plus the
    // header.
    QCOMPARE(rows.size(), texts.size() + 1);
    QCOMPARE(rows[0], (QStringList{"time", "kind", "text"}));
    for (int i = 0; i < texts.size(); ++i) {
        const QStringList& row = rows[i + 1];
        QCOMPARE(row.size(), 3);
        QCOMPARE(row[2], cases[i].second);
        QCOMPARE(row[1], logKindName(kinds[i % 3]));
        // Parsing the written time with its offset must give back the exact stamp.
        QCOMPARE(QDateTime::fromString(row[0], Qt::ISODateWithMs).toMSecsSinceEpoch(),
                 start + i * 61001);
    }
    // The first stamp, shown in local time with the offset of the zone from initTestCase.
    QCOMPARE(rows[1][0], QString("2025-05-14T09:41:07.250-03:30"));

    // Only the entries shown go out.
    QFile events(dir.filePath("events.csv"));
    QVERIFY(events.open(QIODevice::WriteOnly));
    // The predicate picks the rows written; here only DeviceEvent entries, which with the cycling
    // kinds are entries 0, 3, 6, 9, 12 and 15.
    QVERIFY(writeLogCsv(log, events,
                        [](const LogEntry& entry) { return entry.kind == LogKind::DeviceEvent; }));
    events.close();
    QStringList eventTexts;
    // mid(1) skips the header; value(2) gives an empty string for a short row.
    for (const QStringList& row : readCsvWithPython(events.fileName(), error).mid(1))
        eventTexts << row.value(2);
    // Entries 12 and 15 are compared with their read-back forms: 12 gains a leading quote, 15 is
    // unchanged.
    QCOMPARE(eventTexts, (QStringList{texts[0], texts[3], texts[6], texts[9], cases[12].second,
                                      cases[15].second}));
}

void TestEventLog::csvTimesCarryTheirOffset_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("shown");
    QTest::newRow("behind UTC by hours and minutes")
        << QByteArray("XST+03:30") << "2025-01-02T01:04:05.006-03:30";
    QTest::newRow("UTC itself") << QByteArray("UTC0") << "2025-01-02T04:34:05.006+00:00";
    QTest::newRow("ahead of UTC") << QByteArray("YST-05:45") << "2025-01-02T10:19:05.006+05:45";
}

void TestEventLog::csvTimesCarryTheirOffset() {
    QFETCH(QByteArray, zone);
    QFETCH(QString, shown);
    // The zone is put back before QCOMPARE, which returns on failure, so a failed row cannot leave
    // its zone for later tests.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    const qint64 stamp =
        QDateTime(QDate(2025, 1, 2), QTime(4, 34, 5, 6), Qt::UTC).toMSecsSinceEpoch();
    const QString iso = logTimeIso(stamp);
    qputenv("TZ", previous);
    tzset();
    QCOMPARE(iso, shown);
}

// The CSV's times keep their offset right across a change to summer time, here at an odd
// minute (02:07 local, 01:07 UTC), as the time zone rules of a system may put it.
void TestEventLog::csvTimesAcrossASummerTimeChange() {
    const QByteArray previous = qgetenv("TZ");
    // Standard time is UTC+1, summer time one hour further ahead, starting on the last Sunday of
    // March at 02:07 local; 30 March 2025 is that Sunday.
    qputenv("TZ", "AAA-1BBB,M3.5.0/2:07,M10.5.0/3");
    tzset();
    EventLog log;
    const QDateTime change(QDate(2025, 3, 30), QTime(1, 7), Qt::UTC);
    // Stamps one minute and one millisecond before the change, at it, a minute after and an hour
    // after.
    for (const qint64 offsetMs : {-60000LL, -1LL, 0LL, 60000LL, 3600000LL})
        log.add(change.toMSecsSinceEpoch() + offsetMs, LogKind::Tool, "x");
    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    QVERIFY(writeLogCsv(log, csv));
    qputenv("TZ", previous);
    tzset();
    QStringList times;
    // Lines end in CRLF, but only the text before the first comma is kept, so the CR never
    // matters; mid(1, 5) skips the header, which also carries the byte-order mark.
    for (const QByteArray& line : csv.data().split('\n').mid(1, 5))
        times << QString::fromLatin1(line.split(',').value(0));
    // Before the change local time is 02:06 at +01:00; at 01:07 UTC it jumps to 03:07 at +02:00.
    QCOMPARE(times, (QStringList{"2025-03-30T02:06:00.000+01:00", "2025-03-30T02:06:59.999+01:00",
                                 "2025-03-30T03:07:00.000+02:00", "2025-03-30T03:08:00.000+02:00",
                                 "2025-03-30T04:07:00.000+02:00"}));
}

void TestEventLog::signalLevel_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("level");
    // An invalid QVariant stands for a level with no dBm value.
    QTest::addColumn<QVariant>("dbm");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("described");
    QTest::addColumn<bool>("good"); // the label's good colour
    QTest::newRow("0: at the noise floor, or weaker") << "0" << true << QVariant(-113) << "none"
                                                      << "-113 dBm or less, none" << false;
    QTest::newRow("1: still none") << "1" << true << QVariant(-111) << "none"
                                   << "-111 dBm, none" << false;
    QTest::newRow("2: marginal") << "2" << true << QVariant(-109) << "marginal"
                                 << "-109 dBm, marginal" << false;
    QTest::newRow("10: fair") << "10" << true << QVariant(-93) << "fair"
                              << "-93 dBm, fair" << false;
    QTest::newRow("15: fair, the label shows alarm") << "15" << true << QVariant(-83) << "fair"
                                                     << "-83 dBm, fair" << false;
    QTest::newRow("16: good, the label turns green") << "16" << true << QVariant(-81) << "good"
                                                     << "-81 dBm, good" << true;
    QTest::newRow("20: excellent") << "20" << true << QVariant(-73) << "excellent"
                                   << "-73 dBm, excellent" << true;
    QTest::newRow("31: the highest, or stronger") << "31" << true << QVariant(-51) << "excellent"
                                                  << "-51 dBm or more, excellent" << true;
    // 99 is a level, but with no dBm, "unknown" as its word and as its description.
    QTest::newRow("99: not known, no dBm, not good") << "99" << true << QVariant() << "unknown"
                                                     << "unknown" << false;
    // Text outside 0 to 31 and not 99, or not a number at all, gives no level and an empty
    // description.
    QTest::newRow("32 is no level") << "32" << false << QVariant() << ""
                                    << "" << false;
    QTest::newRow("-1 is no level") << "-1" << false << QVariant() << ""
                                    << "" << false;
    QTest::newRow("empty is no level") << "" << false << QVariant() << ""
                                       << "" << false;
    QTest::newRow("a word is no level") << "n/a" << false << QVariant() << ""
                                        << "" << false;
}

void TestEventLog::signalLevel() {
    QFETCH(QString, text);
    QFETCH(bool, level);
    QFETCH(QVariant, dbm);
    QFETCH(QString, word);
    QFETCH(QString, described);
    QFETCH(bool, good);
    const std::optional<SignalLevel> signal = readSignalLevel(text);
    QCOMPARE(signal.has_value(), level);
    if (signal) {
        QCOMPARE(signal->dbm.has_value(), dbm.isValid());
        if (signal->dbm)
            QCOMPARE(*signal->dbm, dbm.toInt());
        QCOMPARE(signal->word, word);
    }
    QCOMPARE(describeSignal(text), described);
    bool whole = false;
    // goodSignal takes a number, so it is checked only where the text parses as a whole number;
    // "32" and "-1" are checked and must not count as good.
    const int number = text.toInt(&whole);
    if (whole)
        QCOMPARE(goodSignal(number), good);
}

QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_EventLog.moc"
