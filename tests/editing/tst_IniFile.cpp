/*
 * Tests TIniFile, which reads and edits INI text held in memory and writes it to disk only on
 * UpdateFile. The read and write tests are table-driven over the parsing rules: names in any case,
 * trimmed blanks, removal of one outer quote pair, comment lines starting with ';', the first
 * section and entry winning, byte-order marks, and 8-bit text. roundTrip checks that whatever
 * WriteString writes reads back as the same value. The last two tests cover the disk: a successful
 * update replaces the file and leaves no other files, and a failed one keeps the old file and
 * leaves no partial file.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString KT5 = QStringLiteral("KT5");
// The default passed to ReadString, so a missing entry is told apart from an entry with an empty
// value.
const QString Missing = QStringLiteral("<missing>");

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened yields a marker, so the comparison fails visibly instead of
    // matching empty contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Succeeds only if every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void sectionExists_data();
    void sectionExists();
    void write_data();
    void write();
    void roundTrip_data();
    void roundTrip();
    void updateCreatesAndReplaces();
    void failedUpdateLeavesTheFile_data();
    void failedUpdateLeavesTheFile();
};

void TestIniFile::read_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain entry") << QByteArray("[KT5]\r\nPORT1=5000\r\n") << "PORT1"
                                 << "5000";
    QTest::newRow("section name in any case") << QByteArray("[kt5]\nPORT1=5000\n") << "PORT1"
                                              << "5000";
    QTest::newRow("entry name in any case") << QByteArray("[KT5]\nPort1=5000\n") << "PORT1"
                                            << "5000";
    QTest::newRow("blanks and tabs trimmed")
        << QByteArray("  [ KT5 ]\t\n \tPORT1 \t= \t5000 \t\r\n") << "PORT1"
        << "5000";
    // Blanks around the value are trimmed first; then the quote pair is removed and the blanks
    // inside it are kept.
    QTest::newRow("double quotes removed") << QByteArray("[KT5]\nAPN=\" a b \"\n") << "APN"
                                           << " a b ";
    QTest::newRow("single quotes removed") << QByteArray("[KT5]\nAPN='ab'\n") << "APN"
                                           << "ab";
    // Only one outer pair is removed, so "" around ab leaves one pair of quotes.
    QTest::newRow("only the outer pair removed") << QByteArray("[KT5]\nAPN=\"\"ab\"\"\n") << "APN"
                                                 << "\"ab\"";
    QTest::newRow("quotes of two kinds stay") << QByteArray("[KT5]\nAPN=\"ab'\n") << "APN"
                                              << "\"ab'";
    QTest::newRow("a lone quote stays") << QByteArray("[KT5]\nAPN=\"\n") << "APN"
                                        << "\"";
    QTest::newRow("quotes inside blanks removed") << QByteArray("[KT5]\nAPN=  'ab'  \n") << "APN"
                                                  << "ab";
    QTest::newRow("comment line skipped") << QByteArray("[KT5]\n;PORT1=1\nPORT1=2\n") << "PORT1"
                                          << "2";
    // A line whose first non-blank character is ';' is a comment, even when indented.
    QTest::newRow("indented comment line")
        << QByteArray("[KT5]\n \t;PORT1=1\n") << "PORT1" << Missing;
    // A ';' after the value is part of the value, not the start of a comment.
    QTest::newRow("semicolon after a value belongs to it")
        << QByteArray("[KT5]\nAPN=web ;x\n") << "APN"
        << "web ;x";
    // '#' starts no comment, so the entry is named #PORT1.
    QTest::newRow("hash starts no comment") << QByteArray("[KT5]\n#PORT1=1\n") << "#PORT1"
                                            << "1";
    QTest::newRow("equals sign inside the value") << QByteArray("[KT5]\nAPN=a=b\n") << "APN"
                                                  << "a=b";
    QTest::newRow("empty value is not missing") << QByteArray("[KT5]\nAPN=\n") << "APN"
                                                << "";
    QTest::newRow("first of two equal entries")
        << QByteArray("[KT5]\nPORT1=1\nport1=2\n") << "PORT1"
        << "1";
    // A second section with the same name is ignored, even when the first lacks the entry.
    QTest::newRow("only the first of two equal sections")
        << QByteArray("[KT5]\nIP1=1\n[Other]\n[kt5]\nPORT1=2\n") << "PORT1" << Missing;
    QTest::newRow("lines before the first section ignored")
        << QByteArray("PORT1=1\n[KT5]\nIP1=2\n") << "PORT1" << Missing;
    QTest::newRow("entry of another section")
        << QByteArray("[Other]\nPORT1=1\n[KT5]\n") << "PORT1" << Missing;
    QTest::newRow("line without equals sign is no entry")
        << QByteArray("[KT5]\nPORT1\nPORT1=2\n") << "PORT1"
        << "2";
    // Text after the closing bracket is ignored and the section still counts.
    QTest::newRow("text after the closing bracket")
        << QByteArray("[KT5] settings\nPORT1=5000\n") << "PORT1"
        << "5000";
    // A line with no closing bracket starts no section, so the entries after it still belong to
    // KT5.
    QTest::newRow("bracket line without closing bracket is no section")
        << QByteArray("[KT5]\n[Other\nPORT1=5000\n") << "PORT1"
        << "5000";
    QTest::newRow("last line without line end") << QByteArray("[KT5]\nPORT1=5000") << "PORT1"
                                                << "5000";
    QTest::newRow("byte-order mark ignored")
        << QByteArray("\xEF\xBB\xBF[KT5]\r\nPORT1=5000\r\n") << "PORT1"
        << "5000";
    QTest::newRow("UTF-8 after a byte-order mark")
        << QByteArray("\xEF\xBB\xBF[KT5]\nAPN=caf\xC3\xA9\n") << "APN"
        << "caf\u00E9";
    // Without a byte-order mark, each byte is read as one 8-bit character.
    QTest::newRow("8-bit text without a mark") << QByteArray("[KT5]\nAPN=caf\xE9\n") << "APN"
                                               << "caf\u00E9";
    QTest::newRow("value longer than 2047 characters read whole")
        << QByteArray("[KT5]\nAPN=" + QByteArray(3000, 'x') + "\n") << "APN" << QString(3000, u'x');
    QTest::newRow("empty file") << QByteArray() << "PORT1" << Missing;
}

void TestIniFile::read() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, name);
    QFETCH(QString, value);
    // The object is built from the given bytes instead of reading the path.
    const TIniFile file(QStringLiteral("in-memory.kt5"), contents);
    QCOMPARE(file.ReadString(KT5, name, Missing), value);
    QCOMPARE(file.Contents(), contents); // reading changes nothing
}

void TestIniFile::sectionExists_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("exists");
    QTest::newRow("header only") << QByteArray("[KT5]") << true;
    QTest::newRow("other case and blanks") << QByteArray("; saved\n[ kt5 ]\n") << true;
    // Section names must match whole, so KT50 is not KT5.
    QTest::newRow("other section only") << QByteArray("[KT50]\nPORT1=1\n") << false;
    QTest::newRow("commented header") << QByteArray(";[KT5]\n") << false;
    QTest::newRow("not an INI file at all") << QByteArray("\x89PNG\r\n\x1A\n") << false;
}

void TestIniFile::sectionExists() {
    QFETCH(QByteArray, contents);
    QFETCH(bool, exists);
    QCOMPARE(TIniFile(QStringLiteral("in-memory.kt5"), contents).SectionExists(KT5), exists);
}

void TestIniFile::write_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written");
    // A new file gets the header and the entry, ending in CRLF.
    QTest::newRow("new file") << QByteArray() << "APN"
                              << "internet" << QByteArray("[KT5]\r\nAPN=internet\r\n");
    QTest::newRow("value replaced in its place")
        << QByteArray("[KT5]\nIP1=1\nPORT1=1\nAPN=x\n") << "PORT1"
        << "5000" << QByteArray("[KT5]\nIP1=1\nPORT1=5000\nAPN=x\n");
    // The name's spelling, the leading blanks, the blank before '=' and the CRLF are kept; the
    // trailing blanks are dropped.
    QTest::newRow("name, blanks and line end kept")
        << QByteArray("[KT5]\r\n  port1 = 1  \r\n") << "PORT1"
        << "5000" << QByteArray("[KT5]\r\n  port1 = 5000\r\n");
    // With an empty value, the blank after '=' is dropped too.
    QTest::newRow("empty value is the name and the equals sign")
        << QByteArray("[KT5]\r\nAPN = web\r\n") << "APN"
        << "" << QByteArray("[KT5]\r\nAPN =\r\n");
    // The old quotes go away because the new value needs none.
    QTest::newRow("quoted value replaced whole") << QByteArray("[KT5]\nAPN=\"old\"\n") << "APN"
                                                 << "new" << QByteArray("[KT5]\nAPN=new\n");
    QTest::newRow("only the first of two equal entries")
        << QByteArray("[KT5]\nPORT1=1\nPORT1=2\n") << "PORT1"
        << "9" << QByteArray("[KT5]\nPORT1=9\nPORT1=2\n");
    QTest::newRow("comment that names the entry stays")
        << QByteArray("[KT5]\n; PORT1=old\nPORT1=1\n") << "PORT1"
        << "9" << QByteArray("[KT5]\n; PORT1=old\nPORT1=9\n");
    // A missing entry goes after the last non-blank line of its section, so it sits below the
    // section's closing comment and above the blank line.
    QTest::newRow("missing entry after the last line of its section")
        << QByteArray("; top\n[KT5]\nIP1=1\n; end of KT5\n\n[Other]\nB=2\n") << "PORT1"
        << "9" << QByteArray("; top\n[KT5]\nIP1=1\n; end of KT5\nPORT1=9\n\n[Other]\nB=2\n");
    // The file's last line first gets its CRLF, and the new entry uses the same line end.
    QTest::newRow("missing entry where the file has no last line end")
        << QByteArray("[KT5]\r\nIP1=1") << "PORT1"
        << "9" << QByteArray("[KT5]\r\nIP1=1\r\nPORT1=9\r\n");
    // A missing section is appended at the end, with the LF line end the file already uses.
    QTest::newRow("missing section at the end")
        << QByteArray("[Other]\nB=2") << "PORT1"
        << "9" << QByteArray("[Other]\nB=2\n[KT5]\nPORT1=9\n");
    QTest::newRow("only the first of two equal sections")
        << QByteArray("[KT5]\nIP1=1\n[KT5]\nPORT1=1\n") << "PORT1"
        << "9" << QByteArray("[KT5]\nIP1=1\nPORT1=9\n[KT5]\nPORT1=1\n");
    QTest::newRow("entry before the first section is not the entry")
        << QByteArray("PORT1=1\n[KT5]\n") << "PORT1"
        << "9" << QByteArray("PORT1=1\n[KT5]\nPORT1=9\n");
    // A value with blanks at its ends is quoted, so reading does not trim them.
    QTest::newRow("blanks at the ends are quoted")
        << QByteArray("[KT5]\n") << "APN"
        << " web " << QByteArray("[KT5]\nAPN=\" web \"\n");
    // A value that already looks quoted gets another pair, since reading removes only the outer
    // one.
    QTest::newRow("a quoted-looking value is quoted again")
        << QByteArray("[KT5]\n") << "APN"
        << "'web'" << QByteArray("[KT5]\nAPN=\"'web'\"\n");
    // A CR and an LF each become one blank, so "a\r\n[X]" is written as "a", two blanks, and
    // "[X]".
    QTest::newRow("a line break cannot start another line")
        << QByteArray("[KT5]\n") << "APN"
        << "a\r\n[X]" << QByteArray("[KT5]\nAPN=a  [X]\n");
    // Without a byte-order mark the value is written as 8-bit bytes; the next row shows that a
    // file with a mark gets UTF-8.
    QTest::newRow("8-bit text") << QByteArray("[KT5]\n") << "APN"
                                << "caf\u00E9" << QByteArray("[KT5]\nAPN=caf\xE9\n");
    QTest::newRow("UTF-8 after a byte-order mark")
        << QByteArray("\xEF\xBB\xBF[KT5]\nAPN=x\n") << "APN"
        << "caf\u00E9" << QByteArray("\xEF\xBB\xBF[KT5]\nAPN=caf\xC3\xA9\n");
}

void TestIniFile::write() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QByteArray, written);
    TIniFile file(QStringLiteral("in-memory.kt5"), contents);
    file.WriteString(KT5, name, value);
    QCOMPARE(file.Contents(), written);
}

void TestIniFile::roundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "internet.example";
    QTest::newRow("empty") << "";
    QTest::newRow("blanks at both ends") << "  two  ";
    QTest::newRow("tab at the end") << "x\t";
    QTest::newRow("double-quoted") << "\"x\"";
    QTest::newRow("single-quoted") << "'x'";
    QTest::newRow("one quote") << "\"";
    QTest::newRow("two quotes") << "\"\"";
    QTest::newRow("equals sign and semicolon") << "a=b;c";
    QTest::newRow("bracketed") << "[KT5]";
    QTest::newRow("8-bit letters") << "\u00C4\u00E9\u00FF";
    QTest::newRow("very long") << QString(5000, u'9');
}

void TestIniFile::roundTrip() {
    QFETCH(QString, value);
    // APN replaces an existing entry, while APNUN is appended as a new one; both must read back
    // the same value.
    TIniFile file(QStringLiteral("in-memory.kt5"), QByteArray("[KT5]\r\nAPN=old\r\n"));
    file.WriteString(KT5, QStringLiteral("APN"), value);
    file.WriteString(KT5, QStringLiteral("APNUN"), value);
    const TIniFile reread(QStringLiteral("in-memory.kt5"), file.Contents());
    QCOMPARE(reread.ReadString(KT5, QStringLiteral("APN"), Missing), value);
    QCOMPARE(reread.ReadString(KT5, QStringLiteral("APNUN"), Missing), value);
}

void TestIniFile::updateCreatesAndReplaces() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("new.kt5"));
    TIniFile created(path);
    // A file that does not exist yet still counts as readable, as empty contents.
    QVERIFY(created.Readable());
    created.WriteString(KT5, QStringLiteral("APN"), QStringLiteral("a"));
    // Nothing reaches the disk before UpdateFile.
    QVERIFY(!QFile::exists(path)); // nothing reaches the disk before UpdateFile
    QVERIFY(created.UpdateFile());
    QCOMPARE(ReadAll(path), QByteArray("[KT5]\r\nAPN=a\r\n"));

    TIniFile existing(path);
    existing.WriteString(KT5, QStringLiteral("APN"), QStringLiteral("b"));
    QVERIFY(existing.UpdateFile());
    QCOMPARE(ReadAll(path), QByteArray("[KT5]\r\nAPN=b\r\n"));
    // Hidden files are listed too, so no temporary or backup file may remain beside the saved one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"new.kt5"});
}

void TestIniFile::failedUpdateLeavesTheFile_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("folder in the file's place") << "folder";
    QTest::newRow("folder that does not exist") << "no folder";
}

void TestIniFile::failedUpdateLeavesTheFile() {
    QFETCH(QString, failure);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old("; hand-made\r\n[KT5]\r\nAPN=old\r\n");
    QString path = dir.filePath(QStringLiteral("settings.kt5"));
    // Three ways for the update to fail: a read-only file, a directory in the file's place, and a
    // parent folder that does not exist.
    if (failure == "read-only") {
        QVERIFY(WriteAll(path, old));
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (failure == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("settings.kt5")));
    } else {
        path = dir.filePath(QStringLiteral("missing/settings.kt5"));
    }
    TIniFile file(path);
    file.WriteString(KT5, QStringLiteral("APN"), QStringLiteral("new"));
    // UpdateFile reports the failure with false in each case.
    QVERIFY(!file.UpdateFile());
    if (failure == "read-only")
        QCOMPARE(ReadAll(path), old);
    // No half-written file is left beside it either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             failure == "read-only" ? QStringList{"settings.kt5"} : QStringList{});
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_IniFile.moc"
