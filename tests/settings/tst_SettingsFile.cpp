/*
 * Tests readSettings, writeSettings and settingsFileWarnings on an IniFile built in memory from an
 * empty path and given bytes. writeSettings fills the [KT5] section and returns a CheckFailure for
 * each value the file's text encoding cannot hold. When a value is refused, the test expects the
 * file's bytes to stay as they were. Round trips write, then read a fresh IniFile made from
 * contents(), and compare the maps. The warnings name what reading passes over, with the lines
 * where it stands.
 */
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
    void valuesTheFileCannotHoldAreNamed_data();
    void valuesTheFileCannotHoldAreNamed();
    void whatReadingPassesOverIsNamed_data();
    void whatReadingPassesOverIsNamed();
};

void TestSettingsFile::newFileHoldsTheSettingsInOrder() {
    // Empty bytes stand for a file that does not exist yet.
    IniFile file{QString(), QByteArray()};
    // "Unknown" is no catalogue key, and the expected output has no line for it.
    writeSettings(file, {{"PORT1", "5000"}, {"Unknown", "x"}});
    QByteArray expected = "[KT5]\r\n";
    // A new file is "[KT5]" and then one line per key in settingKeys order, each ending in CRLF
    // and empty unless given.
    for (const QString& key : settingKeys())
        expected +=
            (key + u'=' + (key == QLatin1String("PORT1") ? "5000" : "")).toLatin1() + "\r\n";
    QCOMPARE(file.contents(), expected);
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
    for (const QString& key : settingKeys())
        values.insert(key, key == QLatin1String("APNPW") ? value : key.toLower());
    IniFile written{QString(), QByteArray()};
    writeSettings(written, values);
    // Blanks at the ends, quotes, '=' and ';' must all come back unchanged, although reading trims
    // and unquotes plain entries (see readingTakesTheFileAsTheWindowDoes).
    QCOMPARE(readSettings(IniFile(QString(), written.contents())), values);
}

void TestSettingsFile::readingTakesTheFileAsTheWindowDoes() {
    // A comment, an APN in another section, a lower-case section name and key with blanks around
    // them, a quoted value, a repeated entry, and a second [KT5] section.
    const IniFile file(QString(), "; by hand\n[Other]\nAPN=not this\n[kt5]\n  apn = m2m \n"
                                  "PORT1=\"5000\"\nPORT1=5001\n[KT5]\nIP1=10.0.0.1\n");
    const SettingValues values = readSettings(file);
    // Every catalogue key is present; keys the file lacks, such as IN2S, read as empty.
    QCOMPARE(values.size(), 28);
    QCOMPARE(values.value("APN"), QString("m2m"));
    QCOMPARE(values.value("PORT1"), QString("5000")); // the first of two entries
    QCOMPARE(values.value("IP1"), QString());         // the first of two sections
    QCOMPARE(values.value("IN2S"), QString());
}

void TestSettingsFile::valuesTheFileCannotHoldAreNamed_data() {
    QTest::addColumn<QByteArray>("contents"); // the file before
    QTest::addColumn<QString>("key");         // the setting that takes the value
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refused"); // the key refused; empty: written
    QTest::addColumn<QString>("why");
    // Only its first and last characters lie outside Latin-1, so the message names just those two.
    const QString lodz = QStringLiteral("\u0141\u00F3d\u017A");
    QTest::newRow("a new file is 8-bit: Ł cannot go in")
        << QByteArray() << "APN" << lodz << "APN"
        << "\u201C\u0141\u201D and \u201C\u017A\u201D cannot be written into this file, whose "
           "text is 8-bit (Latin-1)";
    QTest::newRow("a UTF-8 file holds it")
        << QByteArray("[KT5]\r\nAPN=Krak\xC3\xB3w\r\n") << "APN" << lodz << ""
        << "";
    QTest::newRow("a UTF-8 file with its mark holds it")
        << QByteArray("\xEF\xBB\xBF[KT5]\r\n") << "APN" << lodz << ""
        << "";
    // These two characters, written as Latin-1 bytes, form a valid UTF-8 sequence, so the file
    // would be read back as UTF-8 and show "é".
    QTest::newRow("8-bit text that would be taken for UTF-8")
        << QByteArray("[KT5]\r\n") << "APN"
        << "\u00C3\u00A9"
        << "APN"
        << "in this file, whose text is 8-bit (Latin-1), it would read back as \u201C\u00E9\u201D, "
           "as UTF-8";
    // The comment holds a byte that is not valid UTF-8, which keeps the file 8-bit, so the same
    // value is accepted.
    QTest::newRow("the same beside a byte that keeps the file 8-bit")
        << QByteArray("; caf\xE9\r\n[KT5]\r\n") << "APN"
        << "\u00C3\u00A9"
        << ""
        << "";
    QTest::newRow("Latin-1 in a new file") << QByteArray() << "APN"
                                           << "Krak\u00F3w"
                                           << ""
                                           << "";
    // The value line that held the file's only byte that is no UTF-8 takes a new value.
    QTest::newRow("8-bit text that becomes UTF-8: plain values read back the same")
        << QByteArray("; \xC5\x81\r\n[KT5]\r\nAPN=caf\xE9\r\n") << "APN"
        << "plain"
        << ""
        << "";
    // The failure names SIMPIN, not the APN that was changed, because that key's name changes
    // meaning once the file reads as UTF-8.
    QTest::newRow("8-bit text that becomes UTF-8: a name that matches only as UTF-8 comes first")
        << QByteArray("[KT5]\r\n\xC5\xBFIMPIN=9999\r\nAPN=caf\xE9\r\n") << "APN"
        << "plain"
        << "SIMPIN"
        << "in this file, whose text is 8-bit (Latin-1), it would read back as something else, "
           "as UTF-8";
    // The APN password's characters are not told, nor what it would read back as.
    QTest::newRow("a secret a new file cannot hold: no character named")
        << QByteArray() << "APNPW" << lodz << "APNPW"
        << "a character of it cannot be written into this file, whose text is 8-bit (Latin-1)";
    QTest::newRow("a secret that would be taken for UTF-8: not quoted")
        << QByteArray("[KT5]\r\n") << "APNPW"
        << "\u00C3\u00A9secret"
        << "APNPW"
        << "in this file, whose text is 8-bit (Latin-1), it would read back as something else, "
           "as UTF-8";
}

void TestSettingsFile::valuesTheFileCannotHoldAreNamed() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, refused);
    QFETCH(QString, why);
    SettingValues values;
    for (const QString& setting : settingKeys())
        values.insert(setting, setting.toLower());
    values[key] = value;
    IniFile file(QString(), contents);
    // writeSettings is handed every catalogue key, so a refusal comes only from the one value
    // changed by the row.
    const std::vector<CheckFailure> failures = writeSettings(file, values);
    // An empty refused means no failure, and the written file must read back to the same map.
    if (refused.isEmpty()) {
        QCOMPARE(failures.size(), 0U);
        QCOMPARE(readSettings(IniFile(QString(), file.contents())), values);
        return;
    }
    QCOMPARE(failures.size(), 1U);
    QCOMPARE(failures.front().key, refused);
    QCOMPARE(failures.front().why, why);
    QCOMPARE(file.contents(), contents); // nothing written, not even the other values
}

void TestSettingsFile::whatReadingPassesOverIsNamed_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("warnings");
    // An unknown key outside [KT5] raises nothing.
    QTest::newRow("a clean file") << QByteArray("; site 12\n[KT5]\nAPN=a\n[Other]\nX=1\n")
                                  << QStringList();
    // Line numbers start at 1 with the header, and the repeat is matched without regard to case;
    // the warning uses the first spelling.
    QTest::newRow("an entry given twice, in another case")
        << QByteArray("[KT5]\nPORT1=5000\nAPN=a\nport1=6000\n")
        << QStringList{"PORT1 is given 2 times (lines 2 and 4); the first counts"};
    QTest::newRow("three times")
        << QByteArray("[KT5]\nAPN=a\nAPN=b\n;APN=c\nAPN=d\n")
        << QStringList{"APN is given 3 times (lines 2, 3 and 5); the first counts"};
    QTest::newRow("a second section")
        << QByteArray("[KT5]\nAPN=a\n[Other]\n[kt5]\nPORT1=1\n")
        << QStringList{"a further [KT5] section (line 4) is not read"};
    QTest::newRow("unknown entries")
        << QByteArray("[KT5]\nAPN=a\nPORT3=1\nComment=site 12\n")
        << QStringList{"PORT3 (line 3) is none of the communicator's settings; it is not read",
                       "Comment (line 4) is none of the communicator's settings; it is not read"};
    // Each problem is named once with all its lines; "x" counts as the same unknown key as "X",
    // and the IP1 in a later section is not counted as a repeat.
    QTest::newRow("all at once, each once")
        << QByteArray("[KT5]\nX=1\nIP1=a\nx=2\nIP1=b\n[KT5]\nIP1=c\n[KT5]\n")
        << QStringList{"X (lines 2 and 4) is none of the communicator's settings; it is not read",
                       "IP1 is given 2 times (lines 3 and 5); the first counts",
                       "a further [KT5] section (lines 6 and 8) is not read"};
}

void TestSettingsFile::whatReadingPassesOverIsNamed() {
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, warnings);
    QCOMPARE(settingsFileWarnings(IniFile(QString(), contents)), warnings);
}

QTEST_APPLESS_MAIN(TestSettingsFile)
#include "tst_SettingsFile.moc"
