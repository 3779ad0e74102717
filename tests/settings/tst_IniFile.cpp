/*
 * Tests for IniFile: reading entries of the KT5 section, rewriting the file's bytes in place
 * through writeString, and saving them with updateFile. Each *_data slot builds a table of raw
 * file bytes and expected results. The matching slot runs once per row: it builds an IniFile from
 * bytes or from a path and compares readString, sectionExists, unholdable and contents() with the
 * row. Helpers in the anonymous namespace produce files as Windows editors save them, plus UTF-16
 * that holds unpaired surrogates. Writes stay in memory until updateFile, and a failed update must
 * leave the old file, with nothing new beside it.
 */
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every lookup and write in these tests uses this section name.
const QString KT5 = QStringLiteral("KT5");
// Default passed to readString, so a row expecting Missing means the entry was not found, which
// differs from an empty value "".
const QString Missing = QStringLiteral("<missing>");

QByteArray readAll(const QString& path) {
    QFile file(path);
    // On failure this returns marker bytes instead of an empty array, so an unreadable file cannot
    // pass a comparison with empty expected contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // True only when the file opens and every byte is written; a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Text as an editor on Windows saves it: "ANSI" (Latin-1 here) or "Unicode" (UTF-16 with a
// byte-order mark, little-endian as Notepad writes it, or big-endian).
QByteArray saved(const QString& text, const QString& encoding) {
    // Only the exact string "Latin-1" gives 8-bit text. Any other string gives UTF-16, big-endian
    // only for "UTF-16 BE". Text saved as Latin-1 must stay within Latin-1, which is why
    // windowsFiles_data swaps letters beyond it before using this encoding.
    if (encoding == "Latin-1")
        return text.toLatin1();
    // WriteBom puts the byte-order mark first; read_data shows that IniFile does not take UTF-16
    // without it for text.
    QStringEncoder encoder(encoding == "UTF-16 BE" ? QStringConverter::Utf16BE
                                                   : QStringConverter::Utf16LE,
                           QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// UTF-16 little-endian with its mark, unit by unit, whether the units pair up or not.
QByteArray rawUtf16LE(const QString& units) {
    // Little-endian mark FF FE, written by hand because QStringEncoder would not pass an unpaired
    // surrogate through unchanged.
    QByteArray bytes("\xFF\xFE");
    for (const QChar unit : units) {
        // Low byte first, then high byte: unit 0xD800 becomes 00 D8, with no check that surrogates
        // pair up.
        bytes += char(unit.unicode() & 0xFF);
        bytes += char(unit.unicode() >> 8);
    }
    return bytes;
}

} // namespace

// QtTest runs each slot once per row of the *_data slot with the same name;
// updateCreatesAndReplaces has no table and runs once.
class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void sectionExists_data();
    void sectionExists();
    void write_data();
    void write();
    void textTheFileCannotHoldIsNotWritten_data();
    void textTheFileCannotHoldIsNotWritten();
    void roundTrip_data();
    void roundTrip();
    void windowsFiles_data();
    void windowsFiles();
    void damagedFiles_data();
    void damagedFiles();
    void updateCreatesAndReplaces();
    void failedUpdateLeavesTheFile_data();
    void failedUpdateLeavesTheFile();
};

// Columns: the file's raw bytes, the entry name looked up in KT5, and the expected value, or
// Missing when the lookup must fall back to the default.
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
    QTest::newRow("double quotes removed") << QByteArray("[KT5]\nAPN=\" a b \"\n") << "APN"
                                           << " a b ";
    QTest::newRow("single quotes removed") << QByteArray("[KT5]\nAPN='ab'\n") << "APN"
                                           << "ab";
    // Only one outer pair of quotes is stripped: ""ab"" reads as "ab", still with its inner
    // quotes.
    QTest::newRow("only the outer pair removed") << QByteArray("[KT5]\nAPN=\"\"ab\"\"\n") << "APN"
                                                 << "\"ab\"";
    // Quotes are stripped only when both ends carry the same kind; a single " is not a pair with
    // itself.
    QTest::newRow("quotes of two kinds stay") << QByteArray("[KT5]\nAPN=\"ab'\n") << "APN"
                                              << "\"ab'";
    QTest::newRow("a lone quote stays") << QByteArray("[KT5]\nAPN=\"\n") << "APN"
                                        << "\"";
    QTest::newRow("quotes inside blanks removed") << QByteArray("[KT5]\nAPN=  'ab'  \n") << "APN"
                                                  << "ab";
    // A comment needs ';' at the start of the line (blanks before it are allowed); a ';' later in
    // the line is part of the value.
    QTest::newRow("comment line skipped") << QByteArray("[KT5]\n;PORT1=1\nPORT1=2\n") << "PORT1"
                                          << "2";
    QTest::newRow("indented comment line")
        << QByteArray("[KT5]\n \t;PORT1=1\n") << "PORT1" << Missing;
    QTest::newRow("semicolon after a value belongs to it")
        << QByteArray("[KT5]\nAPN=web ;x\n") << "APN"
        << "web ;x";
    // '#' has no meaning, so "#PORT1" is an ordinary entry name.
    QTest::newRow("hash starts no comment") << QByteArray("[KT5]\n#PORT1=1\n") << "#PORT1"
                                            << "1";
    QTest::newRow("equals sign inside the value") << QByteArray("[KT5]\nAPN=a=b\n") << "APN"
                                                  << "a=b";
    QTest::newRow("empty value is not missing") << QByteArray("[KT5]\nAPN=\n") << "APN"
                                                << "";
    // Names compare without case, and the first matching entry wins over later ones.
    QTest::newRow("first of two equal entries")
        << QByteArray("[KT5]\nPORT1=1\nport1=2\n") << "PORT1"
        << "1";
    // The lookup stops at the end of the first KT5 section, even when a later [kt5] holds the
    // entry.
    QTest::newRow("only the first of two equal sections")
        << QByteArray("[KT5]\nIP1=1\n[Other]\n[kt5]\nPORT1=2\n") << "PORT1" << Missing;
    QTest::newRow("lines before the first section ignored")
        << QByteArray("PORT1=1\n[KT5]\nIP1=2\n") << "PORT1" << Missing;
    QTest::newRow("entry of another section")
        << QByteArray("[Other]\nPORT1=1\n[KT5]\n") << "PORT1" << Missing;
    QTest::newRow("line without equals sign is no entry")
        << QByteArray("[KT5]\nPORT1\nPORT1=2\n") << "PORT1"
        << "2";
    QTest::newRow("text after the closing bracket")
        << QByteArray("[KT5] settings\nPORT1=5000\n") << "PORT1"
        << "5000";
    // "[Other" lacks ']' so it is no header, and PORT1 still belongs to KT5.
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
    // Without a mark, byte E9 is not valid UTF-8, so the file reads as Latin-1 and E9 becomes
    // U+00E9.
    QTest::newRow("8-bit text without a mark") << QByteArray("[KT5]\nAPN=caf\xE9\n") << "APN"
                                               << "caf\u00E9";
    QTest::newRow("UTF-8 without a mark, as editors on Linux save it")
        << QByteArray("[KT5]\nAPN=Krak\xC3\xB3w\n") << "APN"
        << "Krak\u00F3w";
    QTest::newRow("UTF-8 without a mark, beyond Latin-1")
        << QByteArray("[KT5]\nAPN=\xC5\x81\xC3\xB3"
                      "d\xC5\xBA\n")
        << "APN"
        << "\u0141\u00F3d\u017A";
    // The comment line's lone E9 makes the whole file Latin-1, so the bytes C3 B3 of the value
    // read as two letters, U+00C3 and U+00B3, not as one.
    QTest::newRow("one byte that is no UTF-8 makes the whole file 8-bit")
        << QByteArray("[KT5]\nAPN=Krak\xC3\xB3w\n; caf\xE9\n") << "APN"
        << "Krak\u00C3\u00B3w";
    // The final C3 has no continuation byte, so the file is not UTF-8 and each byte reads as its
    // own Latin-1 letter.
    QTest::newRow("a UTF-8 sequence cut at the end of the file is none")
        << QByteArray("[KT5]\nAPN=\xC3\xB3\xC3") << "APN"
        << "\u00C3\u00B3\u00C3";
    QTest::newRow("an overlong form is no UTF-8") << QByteArray("[KT5]\nAPN=\xC0\xAF\n") << "APN"
                                                  << "\u00C0\u00AF";
    QTest::newRow("an encoded surrogate is no UTF-8")
        << QByteArray("[KT5]\nAPN=\xED\xA0\x80\n") << "APN"
        << "\u00ED\u00A0\u0080";
    QTest::newRow("beyond U+10FFFF is no UTF-8")
        << QByteArray("[KT5]\nAPN=\xF4\x90\x80\x80\n") << "APN"
        << "\u00F4\u0090\u0080\u0080";
    // Valid four-byte UTF-8 decodes to a character outside the basic plane, stored as a surrogate
    // pair in the QString.
    QTest::newRow("four-byte UTF-8 without a mark") << QByteArray("[KT5]\nAPN=\xF0\x9F\x93\xA1\n")
                                                    << "APN" << QString::fromUtf16(u"\U0001F4E1");
    // No length limit applies: all 3000 characters come back.
    QTest::newRow("value longer than 2047 characters read whole")
        << QByteArray("[KT5]\nAPN=" + QByteArray(3000, 'x') + "\n") << "APN" << QString(3000, u'x');
    QTest::newRow("empty file") << QByteArray() << "PORT1" << Missing;
    // CR alone ends a line, so the value stops before the next entry instead of running on.
    QTest::newRow("CR line ends") << QByteArray("[KT5]\rIP1=1\rPORT1=5000\r") << "PORT1"
                                  << "5000";
    QTest::newRow("CR ends the value") << QByteArray("[KT5]\rAPN=web\rIP1=1") << "APN"
                                       << "web";
    QTest::newRow("mixed line ends")
        << QByteArray("[KT5]\rIP1=1\nAPN=web\r\nPORT1=5000\r") << "PORT1"
        << "5000";
    QTest::newRow("UTF-16 little-endian after its mark")
        << saved(QString::fromUtf16(u"[KT5]\r\nAPN=\u0141\U0001F4E1\r\n"), "UTF-16 LE") << "APN"
        << QString::fromUtf16(u"\u0141\U0001F4E1");
    QTest::newRow("UTF-16 big-endian after its mark")
        << saved(QString::fromUtf16(u"[KT5]\nAPN=\u0141"), "UTF-16 BE") << "APN"
        << QString::fromUtf16(u"\u0141");
    // Line ends are found in the decoded UTF-16 text, so CR alone works there too.
    QTest::newRow("UTF-16 with CR line ends")
        << saved("[KT5]\rIP1=1\rPORT1=5000\r", "UTF-16 LE") << "PORT1"
        << "5000";
    // mid(2) drops the two mark bytes; without them the zero bytes keep the header from being
    // found and PORT1 is Missing.
    QTest::newRow("UTF-16 without a mark is not taken for text")
        << saved("[KT5]\r\nPORT1=1\r\n", "UTF-16 LE").mid(2) << "PORT1" << Missing;
}

// The IniFile is const, so readString and contents() must be usable on a const object.
void TestIniFile::read() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, name);
    QFETCH(QString, value);
    const IniFile file(QStringLiteral("in-memory.kt5"), contents);
    QCOMPARE(file.readString(KT5, name, Missing), value);
    QCOMPARE(file.contents(), contents); // reading changes nothing
}

void TestIniFile::sectionExists_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("exists");
    QTest::newRow("header only") << QByteArray("[KT5]") << true;
    QTest::newRow("other case and blanks") << QByteArray("; saved\n[ kt5 ]\n") << true;
    // The section name must match whole; "KT50" does not count as KT5.
    QTest::newRow("other section only") << QByteArray("[KT50]\nPORT1=1\n") << false;
    QTest::newRow("commented header") << QByteArray(";[KT5]\n") << false;
    // Binary bytes simply hold no section header.
    QTest::newRow("not an INI file at all") << QByteArray("\x89PNG\r\n\x1A\n") << false;
}

void TestIniFile::sectionExists() {
    QFETCH(QByteArray, contents);
    QFETCH(bool, exists);
    QCOMPARE(IniFile(QStringLiteral("in-memory.kt5"), contents).sectionExists(KT5), exists);
}

// Columns: the file before, the entry name, the value written, and the exact bytes expected after
// one writeString.
void TestIniFile::write_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("written");
    // An empty file gets a new section, and its lines end in CR LF.
    QTest::newRow("new file") << QByteArray() << "APN"
                              << "internet" << QByteArray("[KT5]\r\nAPN=internet\r\n");
    QTest::newRow("value replaced in its place")
        << QByteArray("[KT5]\nIP1=1\nPORT1=1\nAPN=x\n") << "PORT1"
        << "5000" << QByteArray("[KT5]\nIP1=1\nPORT1=5000\nAPN=x\n");
    // The entry keeps its own spelling and the blanks around '=', the blanks after the old value
    // are dropped, and the line keeps its CR LF.
    QTest::newRow("name, blanks and line end kept")
        << QByteArray("[KT5]\r\n  port1 = 1  \r\n") << "PORT1"
        << "5000" << QByteArray("[KT5]\r\n  port1 = 5000\r\n");
    // An empty value leaves no blank after '=', so "APN = web" becomes "APN =".
    QTest::newRow("empty value is the name and the equals sign")
        << QByteArray("[KT5]\r\nAPN = web\r\n") << "APN"
        << "" << QByteArray("[KT5]\r\nAPN =\r\n");
    QTest::newRow("quoted value replaced whole") << QByteArray("[KT5]\nAPN=\"old\"\n") << "APN"
                                                 << "new" << QByteArray("[KT5]\nAPN=new\n");
    // Only the first matching entry changes; the later duplicate keeps its value 2.
    QTest::newRow("only the first of two equal entries")
        << QByteArray("[KT5]\nPORT1=1\nPORT1=2\n") << "PORT1"
        << "9" << QByteArray("[KT5]\nPORT1=9\nPORT1=2\n");
    QTest::newRow("comment that names the entry stays")
        << QByteArray("[KT5]\n; PORT1=old\nPORT1=1\n") << "PORT1"
        << "9" << QByteArray("[KT5]\n; PORT1=old\nPORT1=9\n");
    // A new entry goes right after the last non-empty line of its section, the comment "; end of
    // KT5" included, so the empty line still separates it from [Other]; it uses the file's LF
    // ends.
    QTest::newRow("missing entry after the last line of its section")
        << QByteArray("; top\n[KT5]\nIP1=1\n; end of KT5\n\n[Other]\nB=2\n") << "PORT1"
        << "9" << QByteArray("; top\n[KT5]\nIP1=1\n; end of KT5\nPORT1=9\n\n[Other]\nB=2\n");
    // The last line first gets the file's CR LF end, then the new entry follows with the same end.
    QTest::newRow("missing entry where the file has no last line end")
        << QByteArray("[KT5]\r\nIP1=1") << "PORT1"
        << "9" << QByteArray("[KT5]\r\nIP1=1\r\nPORT1=9\r\n");
    // Writing the new line with CR alone would join with the empty LF line after it into one CR LF
    // end and lose that line. So the expected bytes carry PORT1=9 with CR LF, followed by the
    // untouched "\n".
    QTest::newRow("a new line ending in CR alone keeps the empty LF line after it")
        << QByteArray("[KT5]\rIP1=1\n\n[X]\n") << "PORT1"
        << "9" << QByteArray("[KT5]\rIP1=1\nPORT1=9\r\n\n[X]\n");
    // A missing section is added at the end after the last line is closed; the line end used is
    // the file's LF.
    QTest::newRow("missing section at the end")
        << QByteArray("[Other]\nB=2") << "PORT1"
        << "9" << QByteArray("[Other]\nB=2\n[KT5]\nPORT1=9\n");
    QTest::newRow("only the first of two equal sections")
        << QByteArray("[KT5]\nIP1=1\n[KT5]\nPORT1=1\n") << "PORT1"
        << "9" << QByteArray("[KT5]\nIP1=1\nPORT1=9\n[KT5]\nPORT1=1\n");
    // PORT1 before any header is outside KT5, so a new entry is added under [KT5] and the old line
    // stays.
    QTest::newRow("entry before the first section is not the entry")
        << QByteArray("PORT1=1\n[KT5]\n") << "PORT1"
        << "9" << QByteArray("PORT1=1\n[KT5]\nPORT1=9\n");
    // Blanks at either end would be trimmed on reading, so the value is written inside double
    // quotes.
    QTest::newRow("blanks at the ends are quoted")
        << QByteArray("[KT5]\n") << "APN"
        << " web " << QByteArray("[KT5]\nAPN=\" web \"\n");
    // Reading strips one outer pair, so 'web' gets another pair of double quotes around it to read
    // back as 'web'.
    QTest::newRow("a quoted-looking value is quoted again")
        << QByteArray("[KT5]\n") << "APN"
        << "'web'" << QByteArray("[KT5]\nAPN=\"'web'\"\n");
    // Each CR and LF in the value becomes one blank, so "a\r\n[X]" is written as "a  [X]" and
    // cannot start a new line or section.
    QTest::newRow("a line break cannot start another line")
        << QByteArray("[KT5]\n") << "APN"
        << "a\r\n[X]" << QByteArray("[KT5]\nAPN=a  [X]\n");
    // An 8-bit file stores é as the single byte E9.
    QTest::newRow("8-bit text") << QByteArray("[KT5]\n") << "APN"
                                << "caf\u00E9" << QByteArray("[KT5]\nAPN=caf\xE9\n");
    QTest::newRow("UTF-8 after a byte-order mark")
        << QByteArray("\xEF\xBB\xBF[KT5]\nAPN=x\n") << "APN"
        << "caf\u00E9" << QByteArray("\xEF\xBB\xBF[KT5]\nAPN=caf\xC3\xA9\n");
    // The comment line's UTF-8 bytes mark the file as UTF-8 without a mark, and new text is
    // written the same way.
    QTest::newRow("UTF-8 without a mark stays UTF-8 without a mark")
        << QByteArray("; \xC5\x81\xC3\xB3"
                      "d\xC5\xBA\n[KT5]\nAPN=x\n")
        << "APN"
        << "Krak\u00F3w"
        << QByteArray("; \xC5\x81\xC3\xB3"
                      "d\xC5\xBA\n[KT5]\nAPN=Krak\xC3\xB3w\n");
}

// The unholdable column holds the characters of the value that the file's encoding cannot store;
// an empty string means the value is stored.
void TestIniFile::textTheFileCannotHoldIsNotWritten_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unholdable"); // empty: written
    const QString lodz = QStringLiteral("\u0141\u00F3d\u017A");
    QTest::newRow("8-bit: beyond Latin-1")
        << QByteArray("[KT5]\r\nAPN=x\r\n") << lodz << "\u0141\u017A";
    QTest::newRow("8-bit: a character beyond the basic plane, whole")
        << QByteArray("[KT5]\r\n") << QString::fromUtf16(u"a\U0001F4E1b\U0001F4E1")
        << QString::fromUtf16(u"\U0001F4E1");
    QTest::newRow("8-bit: Latin-1 is held") << QByteArray("[KT5]\r\n") << "Krak\u00F3w"
                                            << "";
    // An empty file counts as 8-bit, so letters beyond Latin-1 cannot be stored.
    QTest::newRow("new file: 8-bit") << QByteArray() << lodz << "\u0141\u017A";
    // A file already read as UTF-8 without a mark can store any valid text.
    QTest::newRow("UTF-8 without a mark holds it")
        << QByteArray("[KT5]\nAPN=caf\xC3\xA9\n") << lodz << "";
    // An unpaired surrogate has no UTF-8 form, even after a mark.
    QTest::newRow("UTF-8: an unpaired surrogate")
        << QByteArray("\xEF\xBB\xBF[KT5]\n") << QString(u'a') + QChar(0xD800)
        << QString(QChar(0xD800));
    // UTF-16 stores any unit, unpaired surrogates included.
    QTest::newRow("UTF-16 holds anything")
        << saved("[KT5]\r\n", "UTF-16 LE") << QString(QChar(0xD800)) + lodz << "";
}

void TestIniFile::textTheFileCannotHoldIsNotWritten() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, value);
    QFETCH(QString, unholdable);
    IniFile file(QStringLiteral("in-memory.kt5"), contents);
    QCOMPARE(file.unholdable(value), unholdable);
    // writeString returns false exactly when something cannot be stored.
    QCOMPARE(file.writeString(KT5, QStringLiteral("APN"), value), unholdable.isEmpty());
    if (!unholdable.isEmpty()) {
        // A refused write leaves every byte as it was, so no replacement character takes the place
        // of the text.
        QCOMPARE(file.contents(), contents); // no "?" in its place
        return;
    }
    // An accepted value must come back unchanged after the new bytes are parsed again, here
    // through an IniFile with an empty name.
    QCOMPARE(IniFile(QString(), file.contents()).readString(KT5, QStringLiteral("APN"), Missing),
             value);
}

void TestIniFile::write() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QByteArray, written);
    IniFile file(QStringLiteral("in-memory.kt5"), contents);
    file.writeString(KT5, name, value);
    QCOMPARE(file.contents(), written);
}

// Values chosen so that blanks, quotes, '=', ';' and brackets must survive the quoting rules
// write_data shows.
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
    IniFile file(QStringLiteral("in-memory.kt5"), QByteArray("[KT5]\r\nAPN=old\r\n"));
    // APN replaces an existing line; APNUN starts with the same letters and is new, so the reread
    // also checks that one name is not taken for the other.
    file.writeString(KT5, QStringLiteral("APN"), value);
    file.writeString(KT5, QStringLiteral("APNUN"), value);
    const IniFile reread(QStringLiteral("in-memory.kt5"), file.contents());
    QCOMPARE(reread.readString(KT5, QStringLiteral("APN"), Missing), value);
    QCOMPARE(reread.readString(KT5, QStringLiteral("APNUN"), Missing), value);
}

// Columns: the encoding given to saved(), the file's text, SIAOBJID1 as read, and the text
// expected after the writes in windowsFiles.
void TestIniFile::windowsFiles_data() {
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("text");     // the file as saved
    QTest::addColumn<QString>("objectId"); // SIAOBJID1 as read
    QTest::addColumn<QString>("written");  // after PORT1, APN and the missing IP2 are written
    const QString crlf = QStringLiteral("; site 12\r\n"
                                        "[KT5]\r\n"
                                        "APN = internet\r\n"
                                        "PORT1=5000\r\n"
                                        "SIAOBJID1=\u0141\u00F3d\u017A\r\n"
                                        "\r\n"
                                        "[Other]\r\n"
                                        "PORT1=keep\r\n");
    // PORT1 and APN change in place, and IP2 goes after the section's last non-empty line, before
    // the empty line ahead of [Other].
    const QString crlfWritten = QStringLiteral("; site 12\r\n"
                                               "[KT5]\r\n"
                                               "APN = web\r\n"
                                               "PORT1=5001\r\n"
                                               "SIAOBJID1=\u0141\u00F3d\u017A\r\n"
                                               "IP2=10.0.0.2\r\n"
                                               "\r\n"
                                               "[Other]\r\n"
                                               "PORT1=keep\r\n");
    const QString lodz = QStringLiteral("\u0141\u00F3d\u017A");
    QTest::newRow("UTF-16 little-endian, as Notepad saves Unicode")
        << "UTF-16 LE" << crlf << lodz << crlfWritten;
    QTest::newRow("UTF-16 big-endian") << "UTF-16 BE" << crlf << lodz << crlfWritten;
    // The same file with CR alone, in letters that Latin-1 holds.
    const auto crOnly = [](QString text) {
        return text.replace("\r\n", "\r").replace(u'\u0141', u'L').replace(u'\u017A', u'z');
    };
    QTest::newRow("CR line ends") << "Latin-1" << crOnly(crlf) << QStringLiteral("L\u00F3dz")
                                  << crOnly(crlfWritten);
    QTest::newRow("UTF-16 with CR line ends")
        << "UTF-16 LE" << crOnly(crlf) << QStringLiteral("L\u00F3dz") << crOnly(crlfWritten);
    // Each changed line keeps its own end, and the new IP2 line gets CR LF; the empty LF line
    // before [X] stays.
    QTest::newRow("mixed line ends: each line keeps its own, and the empty line stays")
        << "Latin-1" << QStringLiteral("[KT5]\rAPN=internet\nPORT1=5000\r\nSIAOBJID1=x\r\n\n[X]\r")
        << "x"
        << QStringLiteral("[KT5]\rAPN=web\nPORT1=5001\r\nSIAOBJID1=x\r\nIP2=10.0.0.2\r\n\n[X]\r");
}

void TestIniFile::windowsFiles() {
    QFETCH(QString, encoding);
    QFETCH(QString, text);
    QFETCH(QString, objectId);
    QFETCH(QString, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("windows.kt5"));
    // The file reaches disk in the row's encoding, with a mark for UTF-16.
    QVERIFY(writeAll(path, saved(text, encoding)));

    IniFile file(path);
    QVERIFY(file.sectionExists(KT5));
    QCOMPARE(file.readString(KT5, QStringLiteral("APN"), Missing), QString("internet"));
    QCOMPARE(file.readString(KT5, QStringLiteral("PORT1"), Missing), QString("5000"));
    QCOMPARE(file.readString(KT5, QStringLiteral("SIAOBJID1"), Missing), objectId);
    QCOMPARE(file.readString(KT5, QStringLiteral("IP2"), Missing), Missing);
    // contents() returns the bytes as loaded, in the file's own encoding, not the decoded text.
    QCOMPARE(file.contents(), saved(text, encoding)); // reading changes nothing

    file.writeString(KT5, QStringLiteral("PORT1"), QStringLiteral("5001"));
    file.writeString(KT5, QStringLiteral("APN"), QStringLiteral("web"));
    file.writeString(KT5, QStringLiteral("IP2"), QStringLiteral("10.0.0.2"));
    // Only updateFile puts the three writes on disk; the check below expects the same encoding,
    // mark and line ends the file had.
    QVERIFY(file.updateFile());
    QCOMPARE(readAll(path), saved(written, encoding));

    // A fresh IniFile reads the saved file again, proving the new bytes decode to the written
    // values.
    const IniFile reread(path);
    QCOMPARE(reread.readString(KT5, QStringLiteral("PORT1"), Missing), QString("5001"));
    QCOMPARE(reread.readString(KT5, QStringLiteral("IP2"), Missing), QString("10.0.0.2"));
    QCOMPARE(reread.readString(KT5, QStringLiteral("SIAOBJID1"), Missing), objectId);
}

// Columns: bytes of damaged files, PORT1 as read or Missing, and the bytes expected after APN=x is
// written.
void TestIniFile::damagedFiles_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("port");       // PORT1 as read, or Missing
    QTest::addColumn<QByteArray>("written"); // after APN=x is written
    // The odd trailing byte is not part of any UTF-16 unit; it stays last, after the new entry.
    QTest::newRow("UTF-16 of odd length: the stray byte stays at the end")
        << saved("[KT5]\r\nPORT1=5\r\n", "UTF-16 LE") + 'Z' << "5"
        << saved("[KT5]\r\nPORT1=5\r\nAPN=x\r\n", "UTF-16 LE") + 'Z';
    // The extra zero byte is half of a big-endian unit and stays at the end the same way.
    QTest::newRow("UTF-16 cut inside its last character")
        << saved("[KT5]\r\nPORT1=5", "UTF-16 BE") + '\0' << "5"
        << saved("[KT5]\r\nPORT1=5\r\nAPN=x\r\n", "UTF-16 BE") + '\0';
    // A mark alone is an empty UTF-16 file: the new section is written as UTF-16 with CR LF after
    // that mark.
    QTest::newRow("UTF-16 little-endian mark only")
        << QByteArray("\xFF\xFE") << Missing << saved("[KT5]\r\nAPN=x\r\n", "UTF-16 LE");
    QTest::newRow("UTF-16 big-endian mark only")
        << QByteArray("\xFE\xFF") << Missing << saved("[KT5]\r\nAPN=x\r\n", "UTF-16 BE");
    // The lone '[' after the mark is half a unit, not a header, so it stays at the end after the
    // new section.
    QTest::newRow("UTF-16 mark and one byte")
        << QByteArray("\xFF\xFE[") << Missing << saved("[KT5]\r\nAPN=x\r\n", "UTF-16 LE") + '[';
    // The unpaired surrogate in the comment line must come back byte for byte, not as a
    // replacement character.
    QTest::newRow("unpaired surrogate kept as it was")
        << rawUtf16LE(QStringLiteral("[KT5]\n;") + QChar(0xD800) + QStringLiteral("\nPORT1=5"))
        << "5"
        << rawUtf16LE(QStringLiteral("[KT5]\n;") + QChar(0xD800) +
                      QStringLiteral("\nPORT1=5\nAPN=x\n"));
    QTest::newRow("lone CR at the very end")
        << QByteArray("[KT5]\rPORT1=5\r") << "5" << QByteArray("[KT5]\rPORT1=5\rAPN=x\r");
    // A lone CR is one empty line; the new section follows it and uses CR line ends.
    QTest::newRow("nothing but a CR")
        << QByteArray("\r") << Missing << QByteArray("\r[KT5]\rAPN=x\r");
    // "\r\r\n" is two line ends, the first CR alone; the last line and the new one get CR.
    QTest::newRow("CR before CR LF ends a line of its own")
        << QByteArray("[KT5]\r\r\nPORT1=5") << "5" << QByteArray("[KT5]\r\r\nPORT1=5\rAPN=x\r");
}

void TestIniFile::damagedFiles() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, port);
    QFETCH(QByteArray, written);
    IniFile file(QStringLiteral("in-memory.kt5"), contents);
    QCOMPARE(file.readString(KT5, QStringLiteral("PORT1"), Missing), port);
    // Parsing a damaged file changes none of its bytes.
    QCOMPARE(file.contents(), contents);
    file.writeString(KT5, QStringLiteral("APN"), QStringLiteral("x"));
    QCOMPARE(file.contents(), written);
    const IniFile reread(QStringLiteral("in-memory.kt5"), file.contents());
    QCOMPARE(reread.readString(KT5, QStringLiteral("PORT1"), Missing), port);
    QCOMPARE(reread.readString(KT5, QStringLiteral("APN"), Missing), QString("x"));
}

void TestIniFile::updateCreatesAndReplaces() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("new.kt5"));
    IniFile created(path);
    // A path that does not exist yet still counts as readable, as an empty file.
    QVERIFY(created.readable());
    created.writeString(KT5, QStringLiteral("APN"), QStringLiteral("a"));
    // writeString changes only the object; nothing reaches the disk before updateFile.
    QVERIFY(!QFile::exists(path)); // nothing reaches the disk before UpdateFile
    QVERIFY(created.updateFile());
    QCOMPARE(readAll(path), QByteArray("[KT5]\r\nAPN=a\r\n"));

    IniFile existing(path);
    existing.writeString(KT5, QStringLiteral("APN"), QStringLiteral("b"));
    QVERIFY(existing.updateFile());
    QCOMPARE(readAll(path), QByteArray("[KT5]\r\nAPN=b\r\n"));
    // QDir::Hidden includes hidden files, so the list also proves that no temporary or backup file
    // is left beside the saved one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"new.kt5"});
}

void TestIniFile::failedUpdateLeavesTheFile_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("folder in the file's place") << "folder";
    QTest::newRow("folder that does not exist") << "no folder";
}

// Each row makes updateFile fail a different way: a read-only file, a folder with the file's name,
// or a parent folder that does not exist.
void TestIniFile::failedUpdateLeavesTheFile() {
    QFETCH(QString, failure);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old("; hand-made\r\n[KT5]\r\nAPN=old\r\n");
    QString path = dir.filePath(QStringLiteral("settings.kt5"));
    if (failure == "read-only") {
        QVERIFY(writeAll(path, old));
        // Only read permissions for owner, group and others, so writing to the existing file must
        // fail.
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (failure == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("settings.kt5")));
    } else {
        path = dir.filePath(QStringLiteral("missing/settings.kt5"));
    }
    IniFile file(path);
    file.writeString(KT5, QStringLiteral("APN"), QStringLiteral("new"));
    // updateFile must report the failure instead of succeeding in part.
    QVERIFY(!file.updateFile());
    // Only the read-only row has an old file, and its bytes must be unchanged.
    if (failure == "read-only")
        QCOMPARE(readAll(path), old);
    // No half-written file is left beside it either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             failure == "read-only" ? QStringList{"settings.kt5"} : QStringList{});
}

// Runs the tests without a GUI application; the moc include below is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_IniFile.moc"
