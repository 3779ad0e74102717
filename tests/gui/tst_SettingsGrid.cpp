/*
 * Tests how setting grids bind to a settings model and how captions are ordered. CaptionOrder is
 * checked on its own as a byte-wise comparator. Each test then builds a fresh SettingsModel and
 * one or more SettingsGrid views over it, one per table index. The grid's third constructor
 * argument is the width of its value column. The grids are checked against the model and the
 * catalogue through rowOf, keyAt, cellText and setCellText, while the model's keys(), value() and
 * values() show what the grids wrote or left alone.
 */
#include "CaptionOrder.h"
#include "Catalogue.h"
#include "SettingsGrid.h"
#include "SettingsModel.h"

#include <QSet>
#include <QtTest>

// The grids' binding to the settings: each grid shows its table's rows of the catalogue in grid
// order, with their captions, and the model's values of their keys; the order of every reading,
// saving and storing is each table's keys in byte order of the captions.
class TestSettingsGrid : public QObject {
    Q_OBJECT
private slots:
    void captionOrder_data();
    void captionOrder();
    void keyOrder_data();
    void keyOrder();
    void everySettingStartsEmpty();
    void valueStaysInItsOwnGrid();
    void keysOfNoGridChangeNothing();
    void columns();
};

void TestSettingsGrid::captionOrder_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // 'I' is 0x49 and 'a' is 0x61, so the upper-case second letter sorts first.
    QTest::newRow("upper case before lower case") << "PIN code"
                                                  << "Password";
    QTest::newRow("second character decides") << "Port"
                                              << "Protocol";
    QTest::newRow("prefix first") << "Port"
                                  << "Port 2";
    QTest::newRow("empty first") << ""
                                 << "A";
    // The blank is 0x20, below every letter, so "SIA " comes before "SIAp".
    QTest::newRow("blank before letters") << "SIA prefix"
                                          << "SIAprefix";
    // 0xC9 sorts after 'Z' (0x5A) only if bytes compare unsigned; as a signed char it would be
    // negative and sort first.
    QTest::newRow("bytes above 0x7F are unsigned") << "Zone" << QString::fromLatin1("\xC9tat");
}

void TestSettingsGrid::captionOrder() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    const CaptionOrder less;
    // All three checks together require a strict order: the pair in one direction only, and never
    // an element before itself.
    QVERIFY(less(first, second));
    QVERIFY(!less(second, first));
    QVERIFY(!less(first, first));
}

void TestSettingsGrid::keyOrder_data() {
    QTest::addColumn<int>("table");
    QTest::addColumn<QStringList>("captions"); // in the order of the keys
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("shown"); // the grid's rows from the top
    // The keys follow their captions in byte order: "GPRS APN" < "PIN code" < "Password" < "User",
    // where "PIN" beats "Pas" on 'I' < 'a'.
    QTest::newRow("modem and GPRS")
        << int(GPRSConnectionTable) << QStringList{"GPRS APN", "PIN code", "Password", "User"}
        << QStringList{"APN", "SIMPIN", "APNPW", "APNUN"}
        << QStringList{"PIN code", "GPRS APN", "User", "Password"};
    const QStringList stationCaptions{"Dialed number by alarm system",
                                      "IP address",
                                      "Link test period",
                                      "Object identifier",
                                      "Port",
                                      "Protocol",
                                      "Replace obtained identifier",
                                      "SIA prefix"};
    const QStringList stationRows{"IP address",
                                  "Port",
                                  "Protocol",
                                  "SIA prefix",
                                  "Object identifier",
                                  "Replace obtained identifier",
                                  "Dialed number by alarm system",
                                  "Link test period"};
    QTest::newRow("monitoring station 1")
        << int(MSTable) << stationCaptions << QStringList{"PHNR1", "IP1",    "TESTP1",  "SIAOBJID1",
                                                          "PORT1", "PROTO1", "SIAREP1", "SIAPRE1"}
        << stationRows;
    // The second station shares the first station's captions and row order but has its own keys,
    // so equal captions must not merge settings across tables.
    QTest::newRow("monitoring station 2")
        << int(BSTable) << stationCaptions << QStringList{"PHNR2", "IP2",    "TESTP2",  "SIAOBJID2",
                                                          "PORT2", "PROTO2", "SIAREP2", "SIAPRE2"}
        << stationRows;
    const QStringList inputCaptions{"Contact type", "Event code", "Reporting", "Sensitivity"};
    const QStringList inputRows{"Sensitivity", "Contact type", "Event code", "Reporting"};
    QTest::newRow("input Z1") << int(IN1Table) << inputCaptions
                              << QStringList{"IN1T", "IN1EVC", "IN1REP", "IN1S"} << inputRows;
    QTest::newRow("input Z2") << int(IN2Table) << inputCaptions
                              << QStringList{"IN2T", "IN2EVC", "IN2REP", "IN2S"} << inputRows;
}

// The model's keys go table by table, each by caption in byte order, while the grid shows its
// rows as the catalogue lists them; each row holds its own key.
void TestSettingsGrid::keyOrder() {
    QFETCH(int, table);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, shown);
    SettingsModel model;
    // 125 sets only the value column's width (see columns()), so any width serves here.
    SettingsGrid grid(static_cast<TableIndex>(table), model, 125);
    QStringList ofTable;
    // Filtering the model's full key list keeps the model's order, which is what is compared;
    // collecting from the grid would give the grid's row order instead.
    for (const QString& key : model.keys()) {
        if (grid.rowOf(key) >= 0)
            ofTable << key;
    }
    QCOMPARE(ofTable, keys);
    QCOMPARE(grid.rowCount(), keys.size());
    QStringList rows;
    for (int row = 0; row < grid.rowCount(); ++row)
        rows << grid.cellText(row, 0);
    QCOMPARE(rows, shown);
    // Position i pairs a key with its caption in the data table, so this checks each row's caption
    // and key together, wherever the grid shows that row.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const int row = grid.rowOf(keys.at(i));
        QCOMPARE(grid.cellText(row, 0), captions.at(i));
        QCOMPARE(grid.keyAt(row), keys.at(i));
    }
}

void TestSettingsGrid::everySettingStartsEmpty() {
    SettingsModel model;
    QCOMPARE(model.keys().size(), 28);
    // Building a set catches duplicate keys, which the count alone would miss.
    QCOMPARE(QSet<QString>(model.keys().begin(), model.keys().end()).size(), 28);
    for (const QString& key : model.keys()) {
        QCOMPARE(model.value(key), QString());
        QCOMPARE(model.deviceValue(key), std::nullopt);
    }
    QCOMPARE(model.changeCount(), 0);
    // Summing the rows of every table's grid must give 28, the same count as the model's distinct
    // keys.
    int rows = 0;
    for (int table = 0; table < TableCount; ++table) {
        SettingsGrid grid(static_cast<TableIndex>(table), model, 125);
        for (int row = 0; row < grid.rowCount(); ++row)
            QCOMPARE(grid.cellText(row, 1), QString());
        rows += grid.rowCount();
    }
    QCOMPARE(rows, 28);
}

// The same caption in two tables is two settings: a value given either way, in the model or
// in a cell, shows in its own grid only.
void TestSettingsGrid::valueStaysInItsOwnGrid() {
    SettingsModel model;
    SettingsGrid station1(MSTable, model, 160);
    SettingsGrid station2(BSTable, model, 160);
    const int port = station1.rowOf("PORT1");
    QCOMPARE(station1.cellText(port, 0), QString("Port"));

    model.setValue("PORT1", "5000");
    QCOMPARE(station1.cellText(port, 1), QString("5000"));
    for (int row = 0; row < station2.rowCount(); ++row)
        QCOMPARE(station2.cellText(row, 1), QString());

    // An edit through a cell goes back into the model under that row's key only.
    station2.setCellText(station2.rowOf("PORT2"), 1, "6000");
    QCOMPARE(model.value("PORT2"), QString("6000"));
    QCOMPARE(model.value("PORT1"), QString("5000"));
    QCOMPARE(station1.cellText(port, 1), QString("5000"));
}

// A key that is none of the 28, or a caption given for a key, changes nothing and is in no
// grid.
void TestSettingsGrid::keysOfNoGridChangeNothing() {
    SettingsModel model;
    SettingsGrid grid(GPRSConnectionTable, model, 125);
    const SettingValues before = model.values();
    // The list mixes captions, a lower-cased key, a key of another table, "PW" and an empty
    // string; only names absent from the model's keys get a write, which must be ignored.
    for (const QString& key : {QString("Port"), QString("PIN code"), QString("simpin"),
                               QString("PORT1"), QString("PW"), QString()}) {
        if (!model.keys().contains(key)) {
            model.setValue(key, "x");
            QCOMPARE(model.value(key), QString());
        }
        // "PORT1" exists in the model but belongs to the station grid, so this grid still reports
        // no row for it.
        QCOMPARE(grid.rowOf(key), -1);
    }
    QCOMPARE(model.values(), before);
    for (int row = 0; row < grid.rowCount(); ++row)
        QCOMPARE(grid.cellText(row, 1), QString());
    // rowOf("SIMPIN") is valid here, since the modem and GPRS row table lists SIMPIN.
    const SettingRow& pin = grid.settingRow(grid.rowOf("SIMPIN"));
    QCOMPARE(QString::fromLatin1(pin.allowed), QString("0123456789"));
    QCOMPARE(pin.requiredLength, 4);
    // Rows below zero or past the end give an empty key, not a failure.
    QCOMPARE(grid.keyAt(-1), QString());
    QCOMPARE(grid.keyAt(grid.rowCount()), QString());
}

void TestSettingsGrid::columns() {
    SettingsModel model;
    for (int table = 0; table < TableCount; ++table) {
        // 160 differs from the width used elsewhere, so the value column's width is seen to follow
        // the constructor argument, while the caption column takes its width from the catalogue.
        SettingsGrid grid(static_cast<TableIndex>(table), model, 160);
        QCOMPARE(grid.columnCount(), 2);
        QCOMPARE(grid.columnWidth(0), catalogue()[table].captionWidth);
        QCOMPARE(grid.columnWidth(1), 160);
        QCOMPARE(grid.rowCount(), static_cast<int>(catalogue()[table].rows.size()));
    }
}

QTEST_MAIN(TestSettingsGrid)
#include "tst_SettingsGrid.moc"
