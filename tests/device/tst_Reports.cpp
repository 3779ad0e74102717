/*
 * Tests the 64-byte report helpers. Set and get requests are built with their code in byte 0 and
 * their text at TextOffset, and over-long text is refused so a NUL always fits. withReportId puts
 * a zero report-ID byte in front, making 65 bytes. Input reports are parsed for their text, for
 * whether a reply answers a key, and for the value behind the key. The helpers expected and input
 * lay out the bytes by hand, so each result is compared against the exact layout.
 */
#include "Reports.h"

#include <QtTest>

namespace {

// A report written out byte by byte: the leading bytes given, the rest zero.
Report64 expected(std::initializer_list<uint8_t> head, const QByteArray& text = {},
                  int textAt = TextOffset) {
    // Value-initialised, so every byte not copied below is zero, as the trailing bytes of a real
    // request are.
    Report64 report{};
    std::copy(head.begin(), head.end(), report.begin());
    std::copy(text.begin(), text.end(), report.begin() + textAt);
    return report;
}

QByteArray bytes(const Report64& report) {
    // The whole 64 bytes are compared, so a stray byte anywhere after the text fails the test.
    return QByteArray(reinterpret_cast<const char*>(report.data()), report.size());
}

// An input report as read: report-ID byte, then code at report byte 1, text from byte 4.
Report65 input(uint8_t code, const QByteArray& text) {
    // Index 0 is the report-ID byte, so every report-byte position is shifted by one; the text
    // therefore starts at 1 + TextOffset.
    Report65 report{};
    report[2] = code;
    std::copy(text.begin(), text.end(), report.begin() + 1 + TextOffset);
    return report;
}

} // namespace

class TestReports : public QObject {
    Q_OBJECT
private slots:
    void requestBytes_data();
    void requestBytes();
    void requestLengthLimit_data();
    void requestLengthLimit();
    void reportIdGoesFirst();
    void inputText_data();
    void inputText();
    void replyAnswersKey_data();
    void replyAnswersKey();
    void replyValue_data();
    void replyValue();
};

void TestReports::requestBytes_data() {
    QTest::addColumn<bool>("isSet");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("expected");
    // Set requests carry code 4 and "key=value"; get requests carry code 5 and the bare key.
    QTest::newRow("set PORT1 to 5000") << true << QByteArray("PORT1") << QByteArray("5000")
                                       << bytes(expected({4, 0, 0, 0}, "PORT1=5000"));
    QTest::newRow("get PORT1") << false << QByteArray("PORT1") << QByteArray()
                               << bytes(expected({5, 0, 0, 0}, "PORT1"));
    // An empty value still writes the '='. The short head {4} gives the same bytes as {4, 0, 0,
    // 0}, since the rest is zero anyway.
    QTest::newRow("set to the empty value")
        << true << QByteArray("APNUN") << QByteArray() << bytes(expected({4}, "APNUN="));
    // Byte 0xE9 is copied as is, with no character conversion.
    QTest::newRow("8-bit characters pass unchanged")
        << true << QByteArray("APN") << QByteArray("caf\xe9")
        << bytes(expected({4}, "APN=caf\xe9"));
}

void TestReports::requestBytes() {
    QFETCH(bool, isSet);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, expected);
    const auto report = isSet ? makeSetRequest(key, value) : makeGetRequest(key);
    QVERIFY(report);
    QCOMPARE(bytes(*report), expected);
}

void TestReports::requestLengthLimit_data() {
    QTest::addColumn<bool>("isSet");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<int>("valueLength");
    QTest::addColumn<bool>("fits");
    // With TextOffset 4, a 64-byte report leaves 60 text bytes, one of them the NUL. For set, 9 +
    // 1 + 49 = 59 fits, and 9 + 1 + 50 = 60 is refused.
    QTest::newRow("set text of 59 fits") << true << 9 << 49 << true;
    QTest::newRow("set text of 60 refused") << true << 9 << 50 << false;
    QTest::newRow("value far too long refused") << true << 5 << 2048 << false;
    // A get text is the key alone, so the same 59-character limit applies to the key.
    QTest::newRow("get key of 59 fits") << false << 59 << 0 << true;
    QTest::newRow("get key of 60 refused") << false << 60 << 0 << false;
}

void TestReports::requestLengthLimit() {
    QFETCH(bool, isSet);
    QFETCH(int, keyLength);
    QFETCH(int, valueLength);
    QFETCH(bool, fits);
    const QByteArray key(keyLength, 'K');
    const QByteArray value(valueLength, 'v');
    const auto report = isSet ? makeSetRequest(key, value) : makeGetRequest(key);
    QCOMPARE(report.has_value(), fits);
    if (fits) {
        // The text is whole, and its NUL is still inside the report.
        const QByteArray text = isSet ? key + '=' + value : key;
        QCOMPARE(bytes(*report).mid(TextOffset, text.size()), text);
        // The last byte must still be zero even when the text uses all 59 characters.
        QCOMPARE(report->back(), uint8_t(0));
    }
}

void TestReports::reportIdGoesFirst() {
    const auto request = makeGetRequest("PW");
    QVERIFY(request);
    const Report65 written = withReportId(*request);
    // Byte 1 holds the request code, and 'P' at byte 5 shows the text moved up by one from
    // TextOffset 4.
    QCOMPARE(written[0], uint8_t(0));
    QCOMPARE(written[1], GetRequestCode);
    QCOMPARE(written[5], uint8_t('P'));
}

void TestReports::inputText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("ends at its NUL") << QByteArray("IDLE") << QByteArray("IDLE");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Sixty characters fill report bytes 4 to 63 with no NUL, so parsing must stop at the report's
    // end.
    QTest::newRow("60 characters without NUL end at byte 63")
        << QByteArray(60, 'x') << QByteArray(60, 'x');
}

void TestReports::inputText() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(::inputText(input(200, text)), expected);
}

void TestReports::replyAnswersKey_data() {
    QTest::addColumn<QByteArray>("replyText");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("answers");
    // The text must begin with the exact key, letter case included, followed by '=', ':' or the
    // end of the text. A further letter, as in APNUN for APN, does not count.
    QTest::newRow("same key and =") << QByteArray("PORT1=5000") << QByteArray("PORT1") << true;
    QTest::newRow("other separator") << QByteArray("PORT1:5000") << QByteArray("PORT1") << true;
    QTest::newRow("key alone") << QByteArray("PORT1") << QByteArray("PORT1") << true;
    QTest::newRow("other key of the same length")
        << QByteArray("PORT2=5001") << QByteArray("PORT1") << false;
    QTest::newRow("longer key with the asked key as prefix")
        << QByteArray("APNUN=user") << QByteArray("APN") << false;
    QTest::newRow("letter case differs")
        << QByteArray("port1=5000") << QByteArray("PORT1") << false;
    QTest::newRow("zero-filled reply") << QByteArray() << QByteArray("PW") << false;
}

void TestReports::replyAnswersKey() {
    QFETCH(QByteArray, replyText);
    QFETCH(QByteArray, key);
    QFETCH(bool, answers);
    QCOMPARE(::replyAnswersKey(input(GetReplyCode, replyText), key), answers);
}

void TestReports::replyValue_data() {
    QTest::addColumn<QByteArray>("replyText");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("value behind key and separator")
        << QByteArray("PORT1=5000") << 5 << QByteArray("5000");
    QTest::newRow("empty value") << QByteArray("APNUN=") << 5 << QByteArray();
    // The NUL right after the key ends the text, so the bytes behind it are not taken as a value.
    QTest::newRow("text ends at the key") << QByteArray("PW\0junk", 7) << 2 << QByteArray();
    QTest::newRow("zero-filled reply") << QByteArray() << 2 << QByteArray();
    // 3 + 57 = 60 bytes reach the report's last byte with no NUL, and all 57 value bytes are
    // returned.
    QTest::newRow("value runs to the end of the report")
        << QByteArray("PW=") + QByteArray(57, 'v') << 2 << QByteArray(57, 'v');
}

void TestReports::replyValue() {
    QFETCH(QByteArray, replyText);
    QFETCH(int, keyLength);
    QFETCH(QByteArray, expected);
    QCOMPARE(::replyValue(input(GetReplyCode, replyText), keyLength), expected);
}

// None of these tests need an event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestReports)
#include "tst_Reports.moc"
