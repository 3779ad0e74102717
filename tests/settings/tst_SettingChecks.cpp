/*
 * Tests checkSettings, which takes a map of setting keys to text and returns CheckFailure entries,
 * each a key and a reason. Every test starts from plausible(), which passes all checks, and
 * changes a few values so that only the intended failures show. checks() joins each failure as
 * "KEY: why" and compares the whole list in order, so the order and wording of reasons are part of
 * what is tested. Several reasons for one key are joined by "; ". unknownValuesAreNotChecked
 * passes MissingValue::Unknown, under which absent keys are skipped rather than read as empty.
 */
#include "Catalogue.h"
#include "SettingChecks.h"

#include <QtTest>

namespace {

// Values that pass every check, so that one change shows its own failure alone.
SettingValues plausible() {
    // Holds 28 entries, one per catalogue key. The two stations differ in address and port, and
    // each input reports only to stations that have an address, so no cross-key check fires.
    return {{"APN", "internet"},   {"SIMPIN", "1234"},        {"APNPW", ""},
            {"APNUN", ""},         {"PHNR1", "+4930123"},     {"IP1", "192.168.1.10"},
            {"TESTP1", "1 min"},   {"SIAOBJID1", "1234"},     {"PORT1", "5000"},
            {"PROTO1", "TCP"},     {"SIAREP1", "NO"},         {"SIAPRE1", "01"},
            {"PHNR2", ""},         {"IP2", "192.168.1.11"},   {"TESTP2", "NO"},
            {"SIAOBJID2", "ABCD"}, {"PORT2", "5001"},         {"PROTO2", "UDP"},
            {"SIAREP2", "YES"},    {"SIAPRE2", "FF"},         {"IN1T", "NC"},
            {"IN1EVC", "130"},     {"IN1REP", "MS1 and MS2"}, {"IN1S", "0.1 sec"},
            {"IN2T", "NO"},        {"IN2EVC", "1A3"},         {"IN2REP", "MS2"},
            {"IN2S", "10 min"}};
}

} // namespace

class TestSettingChecks : public QObject {
    Q_OBJECT
private slots:
    void plausibleValuesPass();
    void checks_data();
    void checks();
    void unknownValuesAreNotChecked_data();
    void unknownValuesAreNotChecked();
    void failuresComeInTheSettingsOrder();
};

void TestSettingChecks::plausibleValuesPass() {
    // Matching settingKeys in size means a key added to the catalogue without a plausible value
    // fails here; QFAIL stops at the first failure and reports its reason.
    QCOMPARE(plausible().size(), settingKeys().size());
    for (const CheckFailure& failure : checkSettings(plausible()))
        QFAIL(qPrintable(failure.key + ": " + failure.why));
}

void TestSettingChecks::checks_data() {
    // Each row changes the plausible values and names every key that then fails, with why.
    QTest::addColumn<SettingValues>("changes");
    QTest::addColumn<QStringList>("failing"); // "KEY: why", in the settings' order

    // Each change is merged into plausible(); a null QString value removes the key instead (see
    // checks()).
    const auto row = [](const char* name, SettingValues changes, QStringList failing) {
        QTest::newRow(name) << changes << failing;
    };
    const QString address = "expected four numbers from 0 to 255 with dots between them, such "
                            "as 192.168.1.10";
    // IP2 may be empty only when no input reports to station 2, so IN2REP becomes NO and IN1REP
    // reports to MS1 alone.
    row("address empty: the station is not used",
        {{"IP2", ""}, {"IN2REP", "NO"}, {"IN1REP", "MS1"}}, {});
    row("address with three numbers", {{"IP1", "192.168.1"}}, {"IP1: " + address});
    row("address with a number over 255", {{"IP1", "192.168.1.256"}}, {"IP1: " + address});
    row("address with an empty number", {{"IP1", "192..1.1"}}, {"IP1: " + address});
    row("address of 255s", {{"IP1", "255.255.255.255"}}, {});
    // A character that is not allowed is named first and the expected shape follows, joined by ";
    // ".
    row("address with a letter, from a file", {{"IP2", "10.0.0.x"}},
        {"IP2: “x” not allowed here; " + address});
    row("port 0", {{"PORT1", "0"}}, {"PORT1: expected a port number from 1 to 65535"});
    row("port 70000", {{"PORT1", "70000"}}, {"PORT1: expected a port number from 1 to 65535"});
    row("port 65535", {{"PORT2", "65535"}}, {});
    row("port empty", {{"PORT2", ""}}, {});
    // "000443" has six characters, over the limit of 5; the expected reasons are that length and
    // the port range, and no leading-zero reason is expected here.
    row("port too long for its setting", {{"PORT2", "000443"}},
        {"PORT2: longer than 5 characters; expected a port number from 1 to 65535"});
    row("choice in lower case, from a file", {{"PROTO1", "tcp"}}, {"PROTO1: expected TCP or UDP"});
    row("choice empty", {{"SIAREP1", ""}}, {"SIAREP1: expected NO or YES"});
    // "12 hour" is one of TESTP's listed choices, so a choice passes even when longer than its
    // maximum length.
    row("choice longer than its maximum length is still a choice", {{"TESTP2", "12 hour"}}, {});
    row("choice of ten", {{"TESTP1", "2 hours"}},
        {"TESTP1: expected NO, 30 sec, 1 min, 2 min, 3 min, 5 min, 10 min, 1 hour, 12 hour or "
         "24 hour"});
    // SIMPIN takes exactly 4 characters or none; 3 fails, and the next row shows that empty
    // passes.
    row("required length short", {{"SIMPIN", "123"}}, {"SIMPIN: expected 4 characters or none"});
    row("required length empty", {{"SIMPIN", ""}}, {});
    row("hexadecimal in lower case is allowed", {{"SIAPRE1", "ab"}}, {});
    row("hexadecimal with a letter beyond F", {{"IN1EVC", "13G"}},
        {"IN1EVC: “G” not allowed here"});
    row("dialed number with + first", {{"PHNR2", "+48123"}}, {});
    row("dialed number with + later", {{"PHNR1", "0+48"}},
        {"PHNR1: “+” only as the first character"});
    // 31 characters pass PHNR1 and 32 fail, yet 32 pass PHNR2: the limit differs between the
    // stations.
    row("dialed number of 31 at station 1", {{"PHNR1", QString(31, u'1')}}, {});
    row("dialed number of 32 at station 1", {{"PHNR1", QString(32, u'1')}},
        {"PHNR1: longer than 31 characters"});
    row("dialed number of 32 at station 2", {{"PHNR2", QString(32, u'1')}}, {});
    row("free text over its maximum length", {{"APN", QString(33, u'a')}},
        {"APN: longer than 32 characters"});
    // APN at 56 exceeds both its own limit of 32 and the request limit of 55, and both reasons
    // come in that order; APNUN at 32 raises nothing.
    row("free text too long for one request",
        {{"APNUN", QString(32, u'u')}, {"APN", QString(56, u'a')}},
        {"APN: longer than 32 characters; too long for one request to the device (at most 55 "
         "characters)"});
    row("a character outside Latin-1", {{"APNPW", "hasło"}},
        {"APNPW: “ł” cannot be sent to the device, which takes only Latin-1 characters and no "
         "control characters"});
    // A control character is named by its code point, U+0009, rather than quoted.
    row("a control character", {{"APN", "inter\tnet"}},
        {"APN: U+0009 cannot be sent to the device, which takes only Latin-1 characters and no "
         "control characters"});
    row("Latin-1 beyond ASCII travels", {{"APN", "Kraków"}}, {});
    row("input reporting to a station without an address", {{"IP1", ""}},
        {"IN1REP: reports to monitoring station 1, which has no IP address"});
    // Each input names both stations it cannot reach, joined into one failure per key.
    row("both inputs, both stations without an address",
        {{"IP1", ""}, {"IP2", ""}, {"IN2REP", "MS1 or MS2"}},
        {"IN1REP: reports to monitoring station 1, which has no IP address; reports to "
         "monitoring station 2, which has no IP address",
         "IN2REP: reports to monitoring station 1, which has no IP address; reports to "
         "monitoring station 2, which has no IP address"});
    row("input that does not report needs no station", {{"IP1", ""}, {"IN1REP", "NO"}}, {});
    const QString same = "monitoring stations 1 and 2 have the same address and port";
    // A clash is reported on all four keys, station 1's before station 2's, in settings order.
    row("both stations at one address and port", {{"IP2", "192.168.1.10"}, {"PORT2", "5000"}},
        {"IP1: " + same, "PORT1: " + same, "IP2: " + same, "PORT2: " + same});
    row("both stations at one address, other ports", {{"IP2", "192.168.1.10"}}, {});
    // On the same key, the port range reason comes before the clash; two ports of 0 still count as
    // the same port.
    row("a wrong port and the same address and port",
        {{"IP2", "192.168.1.10"}, {"PORT1", "0"}, {"PORT2", "0"}},
        {"IP1: " + same, "PORT1: expected a port number from 1 to 65535; " + same, "IP2: " + same,
         "PORT2: expected a port number from 1 to 65535; " + same});
    // With the default MissingValue, an absent key is read as empty, and an empty SIMPIN passes.
    row("a missing key counts as empty", {{"SIMPIN", QString()}}, {});
    const QString octalAddress = "a number begins with 0: many devices read that as octal, so the "
                                 "alarms would go to another address";
    const QString octalPort =
        "begins with 0: many devices read that as octal, so the alarms would go to another port";
    row("address with a leading zero", {{"IP1", "192.168.1.010"}}, {"IP1: " + octalAddress});
    row("address of zeros written long", {{"IP2", "010.000.000.001"}}, {"IP2: " + octalAddress});
    row("address with a lone 0", {{"IP2", "10.0.0.1"}}, {});
    row("port with a leading zero", {{"PORT1", "0443"}}, {"PORT1: " + octalPort});
    row("the same station written with leading zeros",
        {{"IP2", "192.168.001.10"}, {"PORT2", "05000"}},
        {"IP1: " + same, "PORT1: " + same, "IP2: " + octalAddress + "; " + same,
         "PORT2: " + octalPort + "; " + same});
    row("the same address, the port written longer",
        {{"IP1", "10.0.0.1"}, {"PORT1", "80"}, {"IP2", "10.0.0.01"}, {"PORT2", "080"}},
        {"IP1: " + same, "PORT1: " + same, "IP2: " + octalAddress + "; " + same,
         "PORT2: " + octalPort + "; " + same});
    row("addresses alike in text only up to a point", {{"IP2", "192.168.1.100"}}, {});
}

void TestSettingChecks::checks() {
    QFETCH(SettingValues, changes);
    QFETCH(QStringList, failing);
    SettingValues values = plausible();
    // A null value removes the key; any other value, even an empty one, replaces it.
    for (auto change = changes.cbegin(); change != changes.cend(); ++change) {
        if (change.value().isNull())
            values.remove(change.key());
        else
            values[change.key()] = change.value();
    }
    QStringList found;
    for (const CheckFailure& failure : checkSettings(values))
        found << failure.key + ": " + failure.why;
    QCOMPARE(found, failing);
}

void TestSettingChecks::unknownValuesAreNotChecked_data() {
    // Keys removed from the plausible values, which are then wrong, and what fails when they
    // are unknown rather than empty.
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("changed"); // "KEY=value"
    QTest::addColumn<QStringList>("failing");
    // A removed PROTO1 or IN2S would fail as an empty choice in the default mode, but passes here.
    QTest::newRow("a choice not known is not missing")
        << QStringList{"PROTO1", "IN2S"} << QStringList() << QStringList();
    QTest::newRow("an input reporting to a station whose address is not known")
        << QStringList{"IP1"} << QStringList() << QStringList();
    // IN1REP is removed while IP1 is empty, so whether input 1 reports to station 1 is unknown and
    // nothing fails.
    QTest::newRow("an input reporting, not known, to a station without an address")
        << QStringList{"IN1REP"} << QStringList{"IP1="} << QStringList();
    QTest::newRow("the same address when the ports are not known")
        << QStringList{"PORT1", "PORT2"} << QStringList{"IP2=192.168.1.10"} << QStringList();
    // PORT1 is out of range; with IP1 empty, IN1REP (both stations) and IN2REP (MS1) fail, while
    // the removed PORT2 raises nothing.
    QTest::newRow("what is known is checked")
        << QStringList{"PORT2"} << QStringList{"PORT1=70000", "IP1=", "IN2REP=MS1"}
        << QStringList{"PORT1", "IN1REP", "IN2REP"};
}

void TestSettingChecks::unknownValuesAreNotChecked() {
    QFETCH(QStringList, removed);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, failing);
    SettingValues values = plausible();
    for (const QString& key : removed)
        values.remove(key);
    // section splits at the first '=', so "IP1=" gives an empty value rather than removing the
    // key.
    for (const QString& change : changed)
        values[change.section(u'=', 0, 0)] = change.section(u'=', 1);
    QStringList found;
    for (const CheckFailure& failure : checkSettings(values, MissingValue::Unknown))
        found << failure.key;
    QCOMPARE(found, failing);
    // As empty values, the same set fails.
    if (failing.isEmpty())
        QVERIFY(!checkSettings(values).empty());
}

// The values are changed in reverse order, yet the failures must come as APN (40 is over 32),
// IN1REP (IP1 is empty) and IN2S ("never" is not a choice).
void TestSettingChecks::failuresComeInTheSettingsOrder() {
    SettingValues values = plausible();
    values["IN2S"] = "never";
    values["APN"] = QString(40, u'a');
    values["IP1"] = "";
    QStringList keys;
    for (const CheckFailure& failure : checkSettings(values))
        keys << failure.key;
    QCOMPARE(keys, (QStringList{"APN", "IN1REP", "IN2S"}));
}

QTEST_APPLESS_MAIN(TestSettingChecks)
#include "tst_SettingChecks.moc"
