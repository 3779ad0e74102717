#include "Catalogue.h"
#include "IniFile.h"
#include "SettingsFile.h"

#include <QtTest>

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void newFileHoldsTheSettingsInOrder();
    void valuesReadBackAsWritten_data();
    void valuesReadBackAsWritten();
    void readingTakesTheFileAsTheWindowDoes();
};

void TestSettingsFile::newFileHoldsTheSettingsInOrder() {
    TIniFile file{QString(), QByteArray()};
    WriteSettings(file, {{"PORT1", "5000"}, {"Unknown", "x"}});
    QByteArray expected = "[KT5]\r\n";
    for (const QString& key : SettingKeys())
        expected +=
            (key + u'=' + (key == QLatin1String("PORT1") ? "5000" : "")).toLatin1() + "\r\n";
    QCOMPARE(file.Contents(), expected);
}

void TestSettingsFile::valuesReadBackAsWritten_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "m2m.alarm";
    QTest::newRow("empty") << "";
    QTest::newRow("blanks at the ends") << " alarm\t";
    QTest::newRow("in quotes") << "\"kt5\"";
    QTest::newRow("in single quotes") << "'kt5'";
    QTest::newRow("equals signs and a semicolon") << "a=b;c";
    QTest::newRow("Latin-1") << QString::fromUtf8("d\xC3\xA9j\xC3\xA0");
}

void TestSettingsFile::valuesReadBackAsWritten() {
    QFETCH(QString, value);
    SettingValues values;
    for (const QString& key : SettingKeys())
        values.insert(key, key == QLatin1String("APNPW") ? value : key.toLower());
    TIniFile written{QString(), QByteArray()};
    WriteSettings(written, values);
    QCOMPARE(ReadSettings(TIniFile(QString(), written.Contents())), values);
}

void TestSettingsFile::readingTakesTheFileAsTheWindowDoes() {
    const TIniFile file(QString(), "; by hand\n[Other]\nAPN=not this\n[kt5]\n  apn = m2m \n"
                                   "PORT1=\"5000\"\nPORT1=5001\n[KT5]\nIP1=10.0.0.1\n");
    const SettingValues values = ReadSettings(file);
    QCOMPARE(values.size(), 28);
    QCOMPARE(values.value("APN"), QString("m2m"));
    QCOMPARE(values.value("PORT1"), QString("5000")); // the first of two entries
    QCOMPARE(values.value("IP1"), QString());         // the first of two sections
    QCOMPARE(values.value("IN2S"), QString());
}

QTEST_APPLESS_MAIN(TestSettingsFile)
#include "tst_SettingsFile.moc"
