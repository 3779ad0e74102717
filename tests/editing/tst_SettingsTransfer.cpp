/*
 * Checks StoreRows, LoadRows and SendFailureMessage on the five catalogue tables, each built on a
 * grid as the application builds it. A Device's sender records, for each row sent, the key, the
 * value sent and the value the grid shows at that instant, and answers with a chosen result. Each
 * test sends every table in turn into one shared failure list, so the order across tables matters,
 * and compares the recorded keys with KeyOrder.
 */
#include "Catalogue.h"
#include "IniFile.h"
#include "SettingsGrid.h"
#include "SettingsTransfer.h"
#include "TTableRule.h"

#include <map>
#include <memory>

#include <QGroupBox>
#include <QtTest>

namespace {

// The expected sending order across all five tables, 28 keys: modem and GPRS first, then both
// stations, then both inputs.
const QStringList KeyOrder{"APN",     "SIMPIN",    "APNPW",  "APNUN",     "PHNR1",   "IP1",
                           "TESTP1",  "SIAOBJID1", "PORT1",  "PROTO1",    "SIAREP1", "SIAPRE1",
                           "PHNR2",   "IP2",       "TESTP2", "SIAOBJID2", "PORT2",   "PROTO2",
                           "SIAREP2", "SIAPRE2",   "IN1T",   "IN1EVC",    "IN1REP",  "IN1S",
                           "IN2T",    "IN2EVC",    "IN2REP", "IN2S"};

// The five tables of the catalogue, each on a grid in a group box.
struct Tables {
    // Builds one table per catalogue entry in index order, so tables[MSTable] is the catalogue's
    // MSTable. Each grid is parented to its box, and the rule keeps a pointer to the grid; tables
    // is declared after boxes, so it is destroyed first and the rules go before their grids.
    Tables() {
        for (int index = 0; index < TableCount; ++index) {
            const CatalogueTable& rows = catalogue()[index];
            auto box = std::make_unique<QGroupBox>();
            auto* grid = new tStringGrid(static_cast<int>(rows.rows.size()), 125, box.get());
            auto table = std::make_unique<TTableRule>(grid, rows.CaptionWidth);
            FillTable(*table, rows);
            boxes.push_back(std::move(box));
            tables.push_back(std::move(table));
        }
    }
    // Gives every row the value prefix + key, e.g. "v-PORT1", so a recorded value shows which row
    // it came from.
    void setAll(const QString& value) {
        for (const auto& table : tables) {
            for (const auto& [caption, key] : table->KeyOf())
                table->setValue(caption, value + key);
        }
    }

    std::vector<std::unique_ptr<QGroupBox>> boxes;
    std::vector<std::unique_ptr<TTableRule>> tables;
};

// Records what is sent, with the grid's value at the moment of sending, and answers with the
// result chosen for the key (acknowledged unless chosen otherwise).
struct Device {
    // The function captures this, so the Device must outlive every call through it. A key missing
    // from results is Acknowledged. The grid value is read at call time, which is how a load test
    // sees whether the grid was updated before sending.
    SendRow sender() {
        return [this](const TTableRule& table, const QString& caption, const QString& value) {
            const QString key = table.KeyFor(caption);
            keys << key;
            values << value;
            shown << table.GetValue(caption);
            const auto chosen = results.find(key);
            return chosen == results.end() ? SetResult::Acknowledged : chosen->second;
        };
    }

    QStringList keys;
    QStringList values;
    QStringList shown;
    std::map<QString, SetResult> results;
};

} // namespace

class TestSettingsTransfer : public QObject {
    Q_OBJECT
private slots:
    void storeSendsEveryShownValueInOrder();
    void loadShowsEachValueBeforeSendingIt();
    void failures_data();
    void failures();
};

void TestSettingsTransfer::storeSendsEveryShownValueInOrder() {
    Tables tables;
    tables.setAll(QStringLiteral("v-"));
    Device device;
    std::vector<SendFailure> failures;
    for (const auto& table : tables.tables)
        StoreRows(*table, device.sender(), failures);
    // With every row acknowledged, no failure is collected and each value arrives as setAll put
    // it.
    QCOMPARE(device.keys, KeyOrder);
    for (qsizetype i = 0; i < KeyOrder.size(); ++i)
        QCOMPARE(device.values.at(i), "v-" + KeyOrder.at(i));
    QVERIFY(failures.empty());
}

void TestSettingsTransfer::loadShowsEachValueBeforeSendingIt() {
    Tables tables;
    tables.setAll(QStringLiteral("old-"));
    // The file writes "port1" in lower case with blanks around '=', yet PORT1 is expected to read
    // 5000. Keys absent from the file are sent as empty values, replacing the "old-" ones.
    const IniFile file(QStringLiteral("in-memory.kt5"),
                       "[KT5]\r\nport1 = 5000\r\nIN1REP=MS1 and MS2\r\nPROTO1=tcp\r\n");
    Device device;
    std::vector<SendFailure> failures;
    for (const auto& table : tables.tables)
        LoadRows(file, *table, device.sender(), failures);
    QCOMPARE(device.keys, KeyOrder);
    // Equal lists mean each row showed its loaded value before it was sent.
    QCOMPARE(device.shown, device.values);
    for (qsizetype i = 0; i < KeyOrder.size(); ++i) {
        const QString& key = KeyOrder.at(i);
        // Values are neither checked against the choices nor limited: tcp stays tcp.
        const QString expected = key == "PORT1"    ? QStringLiteral("5000")
                                 : key == "IN1REP" ? QStringLiteral("MS1 and MS2")
                                 : key == "PROTO1" ? QStringLiteral("tcp")
                                                   : QString();
        QCOMPARE(device.values.at(i), expected);
    }
    // Both stations have a Port row; only station 1's took the file's value, station 2's was
    // cleared.
    QCOMPARE(tables.tables[MSTable]->GetValue(QStringLiteral("Port")), QString("5000"));
    QCOMPARE(tables.tables[BSTable]->GetValue(QStringLiteral("Port")), QString());
}

void TestSettingsTransfer::failures_data() {
    QTest::addColumn<QStringList>("keys");
    // Results are kept as ints and cast back to SetResult in failures(); entry i of results
    // belongs to entry i of keys.
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QString>("message");
    QTest::newRow("all acknowledged: no message") << QStringList{} << QList<int>{} << QString();
    QTest::newRow("one not acknowledged")
        << QStringList{"PORT2"} << QList<int>{int(SetResult::NoAcknowledgement)}
        << "Not every setting was stored on the device.\n\n"
           "Sent, not acknowledged (the device may have taken them or not; store them again "
           "to be sure):\n"
           "Monitoring station 2: Port (PORT2)";
    // The keys are given out of order, yet the message lists the not-sent ones in sending order,
    // APN to IN2S; the NoAcknowledgement failure goes in its own later group.
    QTest::newRow("each reason, in sending order")
        << QStringList{"IN2S", "APN", "SIAPRE1", "IP2", "APNUN"}
        << QList<int>{int(SetResult::NotAttached), int(SetResult::TooLong),
                      int(SetResult::WriteFailed), int(SetResult::NoDevice),
                      int(SetResult::NoAcknowledgement)}
        << "Not every setting was stored on the device.\n\n"
           "Not sent:\n"
           "Modem and GPRS: GPRS APN (APN): too long for one request, not sent\n"
           "Monitoring station 1: SIA prefix (SIAPRE1): could not be written to the device\n"
           "Monitoring station 2: IP address (IP2): not sent, no device attached\n"
           "Z2: Sensitivity (IN2S): not sent, no device attached\n\n"
           "Sent, not acknowledged (the device may have taken them or not; store them again "
           "to be sure):\n"
           "Modem and GPRS: User (APNUN)";
}

void TestSettingsTransfer::failures() {
    QFETCH(QStringList, keys);
    QFETCH(QList<int>, results);
    QFETCH(QString, message);
    Tables tables;
    Device device;
    for (qsizetype i = 0; i < keys.size(); ++i)
        device.results[keys.at(i)] = static_cast<SetResult>(results.at(i));
    std::vector<SendFailure> stored;
    for (const auto& table : tables.tables)
        StoreRows(*table, device.sender(), stored);
    QCOMPARE(SendFailureMessage(stored), message);

    // Open collects the same failures.
    std::vector<SendFailure> loaded;
    // The file holds only the section header, so every row loads empty; the failures come from the
    // device's results alone and give the same message as storing.
    const IniFile file(QStringLiteral("in-memory.kt5"), "[KT5]\r\n");
    for (const auto& table : tables.tables)
        LoadRows(file, *table, device.sender(), loaded);
    QCOMPARE(SendFailureMessage(loaded), message);
}

QTEST_MAIN(TestSettingsTransfer)
#include "tst_SettingsTransfer.moc"
