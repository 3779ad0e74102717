/*
 * Tests TTableRule, which ties a tStringGrid to rows that each carry a caption, allowed
 * characters, a key, a required and a maximum length, and an upper-case flag. It also tests
 * CaptionOrder, the ordering its caption lookups use. Rows come from catalogue() tables through
 * FillTable, or one at a time through AddRow. Captions sit in grid column 0 and values in column
 * 1, and value lookups walk the grid's rows. KeyOf() is iterated in CaptionOrder while the grid
 * keeps the order rows were added; a caption the rule does not know gives empty defaults and
 * changes nothing.
 */
#include "Catalogue.h"
#include "SettingsGrid.h"
#include "TTableRule.h"

#include <memory>

#include <QtTest>

class TestTableRule : public QObject {
    Q_OBJECT
private slots:
    void captionOrder_data();
    void captionOrder();
    void iterationOrder_data();
    void iterationOrder();
    void catalogueStartsEmpty();
    void setValueStaysInItsOwnGrid();
    void unknownCaptionGivesEmptyDefaults();
    void rowSearchUsesTheGridNotTheCount();
    void constructorChangesOnlyCaptionColumnWidth();
};

void TestTableRule::captionOrder_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Characters compare by code: 'I' (0x49) comes before 'a' (0x61), so "PIN code" precedes
    // "Password".
    QTest::newRow("upper case before lower case") << "PIN code"
                                                  << "Password";
    QTest::newRow("second character decides") << "Port"
                                              << "Protocol";
    QTest::newRow("prefix first") << "Port"
                                  << "Port 2";
    QTest::newRow("empty first") << ""
                                 << "A";
    // The blank (0x20) sorts before 'p' (0x70).
    QTest::newRow("blank before letters") << "SIA prefix"
                                          << "SIAprefix";
    // Latin-1 0xC9 must sort after 'Z' (0x5A); taken as a signed char it would be negative and
    // come first.
    QTest::newRow("bytes above 0x7F are unsigned") << "Zone" << QString::fromLatin1("\xC9tat");
}

void TestTableRule::captionOrder() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    const CaptionOrder less;
    // The three checks together require a strict ordering: true one way, false the other, and
    // false for equal captions.
    QVERIFY(less(first, second));
    QVERIFY(!less(second, first));
    QVERIFY(!less(first, first));
}

void TestTableRule::iterationOrder_data() {
    QTest::addColumn<int>("table");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("keys");
    // Captions are listed in CaptionOrder, with each key at its caption's place.
    QTest::newRow("modem and GPRS")
        << int(GPRSConnectionTable) << QStringList{"GPRS APN", "PIN code", "Password", "User"}
        << QStringList{"APN", "SIMPIN", "APNPW", "APNUN"};
    const QStringList stationCaptions{"Dialed number by alarm system",
                                      "IP address",
                                      "Link test period",
                                      "Object identifier",
                                      "Port",
                                      "Protocol",
                                      "Replace obtained identifier",
                                      "SIA prefix"};
    QTest::newRow("monitoring station 1")
        << int(MSTable) << stationCaptions << QStringList{"PHNR1", "IP1",    "TESTP1",  "SIAOBJID1",
                                                          "PORT1", "PROTO1", "SIAREP1", "SIAPRE1"};
    QTest::newRow("monitoring station 2")
        << int(BSTable) << stationCaptions << QStringList{"PHNR2", "IP2",    "TESTP2",  "SIAOBJID2",
                                                          "PORT2", "PROTO2", "SIAREP2", "SIAPRE2"};
    const QStringList inputCaptions{"Contact type", "Event code", "Reporting", "Sensitivity"};
    QTest::newRow("input Z1") << int(IN1Table) << inputCaptions
                              << QStringList{"IN1T", "IN1EVC", "IN1REP", "IN1S"};
    QTest::newRow("input Z2") << int(IN2Table) << inputCaptions
                              << QStringList{"IN2T", "IN2EVC", "IN2REP", "IN2S"};
}

void TestTableRule::iterationOrder() {
    QFETCH(int, table);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, keys);
    const CatalogueTable& rows = catalogue()[table];
    // One grid row per catalogue row; the rule sets column 0 to the table's caption width.
    tStringGrid grid(static_cast<int>(rows.rows.size()), 125);
    TTableRule rule(&grid, rows.CaptionWidth);
    FillTable(rule, rows);

    QStringList visitedCaptions;
    QStringList visitedKeys;
    for (const auto& [caption, key] : rule.KeyOf()) {
        visitedCaptions << caption;
        visitedKeys << key;
    }
    QCOMPARE(visitedCaptions, captions);
    QCOMPARE(visitedKeys, keys);
    // count must equal the rows FillTable added, one per grid row.
    QCOMPARE(rule.count, grid.RowCount());
    // The grid shows the rows in the order they were added, not in caption order.
    QStringList shown;
    for (int row = 0; row < grid.RowCount(); ++row)
        shown << grid.Cells(0, row);
    // Compared as sets, since the grid's order differs from caption order.
    QCOMPARE(QSet<QString>(shown.begin(), shown.end()),
             QSet<QString>(captions.begin(), captions.end()));
}

// Every key starts empty in both the rule and grid column 1; across all tables there are 28 keys,
// all distinct.
void TestTableRule::catalogueStartsEmpty() {
    int keys = 0;
    QSet<QString> distinct;
    for (const CatalogueTable& rows : catalogue()) {
        tStringGrid grid(static_cast<int>(rows.rows.size()), 125);
        TTableRule rule(&grid, rows.CaptionWidth);
        FillTable(rule, rows);
        for (const auto& [caption, key] : rule.KeyOf()) {
            QCOMPARE(rule.GetValue(caption), QString());
            distinct.insert(key);
            ++keys;
        }
        for (int row = 0; row < grid.RowCount(); ++row)
            QCOMPARE(grid.Cells(1, row), QString());
    }
    QCOMPARE(keys, 28);
    QCOMPARE(distinct.size(), 28);
}

void TestTableRule::setValueStaysInItsOwnGrid() {
    tStringGrid gridMS(8, 160);
    tStringGrid gridBS(8, 160);
    TTableRule ms(&gridMS, 187);
    TTableRule bs(&gridBS, 187);
    FillTable(ms, catalogue()[MSTable]);
    FillTable(bs, catalogue()[BSTable]);

    // Port lands in gridMS row 1, its place among the rows added, not position 4 in caption order;
    // gridBS stays empty.
    ms.setValue("Port", "5000");
    QCOMPARE(ms.GetValue("Port"), QString("5000"));
    QCOMPARE(gridMS.Cells(1, 1), QString("5000"));
    QCOMPARE(bs.GetValue("Port"), QString());
    for (int row = 0; row < gridBS.RowCount(); ++row)
        QCOMPARE(gridBS.Cells(1, row), QString());
}

void TestTableRule::unknownCaptionGivesEmptyDefaults() {
    tStringGrid grid(4, 125);
    TTableRule rule(&grid, 90);
    FillTable(rule, catalogue()[GPRSConnectionTable]);

    // "Port" belongs to another table, "pin code" differs from "PIN code" only in case, and the
    // empty caption matches nothing; setValue writes no cell for any of them.
    for (const QString& caption : {QString("Port"), QString("pin code"), QString()}) {
        rule.setValue(caption, "x");
        QCOMPARE(rule.GetValue(caption), QString());
        QCOMPARE(rule.AllowedOf(caption), QString());
        QCOMPARE(rule.RequiredLengthOf(caption), 0);
        QCOMPARE(rule.MaxLengthOf(caption), 0);
        QCOMPARE(rule.ForceUpperOf(caption), false);
        QCOMPARE(rule.KeyFor(caption), QString());
    }
    for (int row = 0; row < grid.RowCount(); ++row)
        QCOMPARE(grid.Cells(1, row), QString());
    // The real caption still gives its rules, so the lookups above failed on the caption alone.
    QCOMPARE(rule.AllowedOf("PIN code"), QString("0123456789"));
    QCOMPARE(rule.RequiredLengthOf("PIN code"), 4);
}

void TestTableRule::rowSearchUsesTheGridNotTheCount() {
    // A caption the grid shows below the added rows is still found: the search walks the grid.
    tStringGrid grid(3, 125);
    TTableRule rule(&grid, 90);
    rule.AddRow("First", "", "K1", 0, 8, false);
    // Written straight into the grid, not through AddRow, so the rule's count stays 1.
    grid.SetCells(0, 2, "Shown only");
    rule.setValue("Shown only", "v");
    QCOMPARE(grid.Cells(1, 2), QString("v"));
    QCOMPARE(rule.GetValue("Shown only"), QString("v"));
    QCOMPARE(rule.count, 1);
}

void TestTableRule::constructorChangesOnlyCaptionColumnWidth() {
    tStringGrid grid(8, 160);
    grid.SetCells(0, 0, "kept");
    grid.SetCells(1, 0, "value");
    TTableRule rule(&grid, 187);
    // The constructor sets column 0 to 187; column 1 keeps the grid's 160, and cells, rows and
    // count are left as they were.
    QCOMPARE(grid.ColWidth(0), 187);
    QCOMPARE(grid.ColWidth(1), 160);
    QCOMPARE(grid.RowCount(), 8);
    QCOMPARE(grid.Cells(0, 0), QString("kept"));
    QCOMPARE(grid.Cells(1, 0), QString("value"));
    QCOMPARE(rule.count, 0);
}

QTEST_MAIN(TestTableRule)
#include "tst_TableRule.moc"
