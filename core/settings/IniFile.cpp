/*
 * Reads, edits and rewrites INI settings files while keeping every line that no write touches.
 * Bytes arrive through load or a constructor. They are read by POSIX calls on Unix and through
 * QFile elsewhere, both capped at LargestFile. parse picks the encoding from a byte-order mark or
 * from the content and splits the text into Line records of raw code units. Lookups decode names
 * and values on the way out, and writes encode them on the way in. contents() joins the lines back
 * into bytes, and updateFile hands those to OutputFile::writeWhole unless the file failed to read
 * (canRead).
 */
#include "IniFile.h"

#include "OutputFile.h"
#include "SystemFileName.h"

#include <cstdint>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <cstdio>
#endif

namespace {

// The "IniFile" context lets translators find these messages as if they came from a QObject's tr.
QString tr(const char* text) {
    return QCoreApplication::translate("IniFile", text);
}

QString tooLarge() {
    return tr("it is larger than 1 MiB, which no settings file is");
}

#ifdef Q_OS_UNIX

QString systemError(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

// lstat does not follow links, so a dangling symbolic link counts as existing. The constructor
// then tries to read it, fails, and marks the file unreadable instead of treating it as empty, so
// updateFile never writes through it.
bool exists(const QString& fileName) {
    struct stat info {};
    return lstat(systemBytes(fileName).constData(), &info) == 0;
}

// Reads to the end, or refuses once there is more than a settings file holds.
std::optional<QByteArray> readCapped(int descriptor, QString& why) {
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got == 0)
            return bytes;
        // Not tried again after EINTR: only the command line's own handlers interrupt a read,
        // for a Ctrl+C that must end one that waits on a terminal or a pipe.
        if (got < 0) {
            why = systemError(errno);
            return std::nullopt;
        }
        // The cap is checked before appending, so the buffer never passes LargestFile. Example:
        // 1,040,000 bytes held plus a full 16,384-byte read is 1,056,384, over 1,048,576, so the
        // whole read is refused.
        if (bytes.size() + got > IniFile::LargestFile) {
            why = tooLarge();
            return std::nullopt;
        }
        bytes.append(buffer, got);
    }
}

std::optional<QByteArray> readFileBytes(const QString& fileName, QString& why) {
    // Any reason that OutputFile::refusal gives stops the read before the name is even looked up.
    why = OutputFile::refusal(fileName);
    if (!why.isEmpty())
        return std::nullopt;
    const QByteArray path = systemBytes(fileName);
    struct stat info {};
    if (stat(path.constData(), &info) != 0) {
        why = errno == ENOENT ? tr("no such file") : systemError(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        why = tr("it is not a regular file");
        return std::nullopt;
    }
    // A first size check from stat; readCapped still enforces the cap on what actually arrives,
    // since the file may grow after this look.
    if (info.st_size > IniFile::LargestFile) {
        why = tooLarge();
        return std::nullopt;
    }
    // Without waiting: a name that has become a FIFO since the look above opens at once, and
    // is refused below.
    const int descriptor = open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        why = systemError(errno);
        return std::nullopt;
    }
    std::optional<QByteArray> bytes;
    // Checked again on the open descriptor, because the name may have been replaced between stat
    // and open; only this check covers what is read.
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        why = tr("it is not a regular file");
    else
        bytes = readCapped(descriptor, why);
    // Closed whether or not the read succeeded; on failure the reason has already been set.
    close(descriptor);
    return bytes;
}

// Standard input may be a pipe or a terminal whose size is unknown, so only a regular file is
// refused early by size; anything else relies on readCapped's running cap.
std::optional<QByteArray> readStandardInput(QString& why) {
    struct stat info {};
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size > IniFile::LargestFile) {
        why = tooLarge();
        return std::nullopt;
    }
    return readCapped(STDIN_FILENO, why);
}

#else

bool exists(const QString& fileName) {
    // isSymLink is added so that a dangling link counts as existing, as lstat makes it on Unix.
    return QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink();
}

std::optional<QByteArray> readFrom(QFile& file, QString& why) {
    // Asking for one byte over the cap shows an oversize input without reading all of it. Example:
    // a file of 1,048,577 bytes returns exactly that many bytes and is refused.
    const QByteArray bytes = file.read(IniFile::LargestFile + 1);
    if (bytes.size() > IniFile::LargestFile) {
        why = tooLarge();
        return std::nullopt;
    }
    if (file.error() != QFileDevice::NoError) {
        why = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

std::optional<QByteArray> readFileBytes(const QString& fileName, QString& why) {
    why = OutputFile::refusal(fileName);
    if (!why.isEmpty())
        return std::nullopt;
    const QFileInfo info(fileName);
    if (!info.exists()) {
        why = tr("no such file");
        return std::nullopt;
    }
    // Refused by its stated size before opening; readFrom still enforces the cap in case the file
    // grows.
    if (info.size() > IniFile::LargestFile) {
        why = tooLarge();
        return std::nullopt;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return std::nullopt;
    }
    return readFrom(file, why);
}

std::optional<QByteArray> readStandardInput(QString& why) {
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        why = input.errorString();
        return std::nullopt;
    }
    return readFrom(input, why);
}

#endif

const QByteArray Utf8Mark("\xEF\xBB\xBF");
const QByteArray Utf16LEMark("\xFF\xFE");
const QByteArray Utf16BEMark("\xFE\xFF");

// Only space and tab count, unlike QString::trimmed, which would also strip CR, LF, vertical tab
// and other whitespace.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool isComment(const QString& trimmed) {
    return trimmed.startsWith(u';');
}

// The name of a section header line, or false when the line is none.
bool sectionName(const QString& text, QString& name) {
    // Example: "  [ MS1 ] x" names "MS1": whatever follows the first ']' is ignored. A line with
    // '[' but no ']' is no header, so it stays part of the section before it.
    const QString line = trimmed(text);
    if (!line.startsWith(u'['))
        return false;
    const qsizetype close = line.indexOf(u']');
    if (close < 0)
        return false;
    name = trimmed(line.mid(1, close - 1));
    return true;
}

QString unquoted(const QString& value) {
    // Example: "'abc'" becomes "abc"; "\"abc'" and a lone "\"" stay as they are.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// A value is written as it stands, unless reading would change it: then it goes in double
// quotes, which reading removes again.
QString quotedForWriting(QString value) {
    // A line break would end the entry and start another line of the file.
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    if (value.isEmpty())
        return value;
    const QChar first = value.front();
    const QChar last = value.back();
    // Reading trims blanks at the ends of a value, so a value that starts or ends with one is
    // quoted to keep it. Example: " x" is written as "\" x\"", which reads back as " x".
    const bool blankAtEnd = first == u' ' || first == u'\t' || last == u' ' || last == u'\t';
    // A value already in matching quotes gets an outer pair, so that reading strips only that
    // pair. Example: "'a'" is written as "\"'a'\"" and reads back as "'a'".
    const bool quotedAlready =
        value.size() >= 2 && (first == u'"' || first == u'\'') && last == first;
    if (blankAtEnd || quotedAlready)
        return u'"' + value + u'"';
    return value;
}

// The 16-bit units of UTF-16 text as they stand, unpaired surrogates included.
QString utf16Units(const QByteArray& bytes, bool bigEndian) {
    // Any odd last byte has been taken off by the caller, so the byte count is even. Example:
    // little-endian 0x41 0x00 gives U+0041.
    QString units(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < units.size(); ++i) {
        const auto first = static_cast<uint8_t>(bytes.at(2 * i));
        const auto second = static_cast<uint8_t>(bytes.at(2 * i + 1));
        units[i] =
            QChar(static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first));
    }
    return units;
}

// Whether the bytes hold a byte above 0x7F, and every such byte belongs to a well-formed UTF-8
// sequence: no overlong form, no surrogate, nothing beyond U+10FFFF. Windows' 8-bit text
// seldom passes: a letter such as "\xE9" followed by plain text is no sequence.
bool isUtf8BeyondAscii(const QByteArray& bytes) {
    bool beyond = false;
    const qsizetype size = bytes.size();
    // Example: "\xC3\xA9" has lead 0xC3 (length 2) and 0xA9 within 0x80–0xBF, so it passes.
    // "\xE0\x80\x80" needs a second byte of at least 0xA0 and is rejected as overlong. Lead 0xED
    // caps the second byte at 0x9F to exclude surrogates; 0xF4 caps it at 0x8F to stay within
    // U+10FFFF. Leads 0xC0, 0xC1 and 0xF5–0xFF, and continuation bytes met as a lead, all fail.
    for (qsizetype i = 0; i < size;) {
        const auto lead = static_cast<uint8_t>(bytes.at(i));
        if (lead < 0x80) {
            ++i;
            continue;
        }
        beyond = true;
        int length = 0;
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the data makes the whole text fail.
        if (i + length > size)
            return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(bytes.at(i + k));
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    // Pure ASCII returns false, so such a file stays Latin-1; both encodings read it the same.
    return beyond;
}

// Each unit goes out as two bytes in the file's order; since lines hold raw units, unpaired
// surrogates go back unchanged.
void appendUtf16(QByteArray& bytes, const QString& units, bool bigEndian) {
    for (const QChar unit : units) {
        const char high = static_cast<char>(unit.unicode() >> 8);
        const char low = static_cast<char>(unit.unicode() & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
}

} // namespace

std::optional<IniFile> IniFile::load(const QString& fileName, QString& why, Dash dash) {
    // "-" means standard input only with NamesStandardInput; otherwise it is an ordinary file
    // name.
    const std::optional<QByteArray> bytes =
        dash == Dash::NamesStandardInput && fileName == QLatin1String("-")
            ? readStandardInput(why)
            : readFileBytes(fileName, why);
    if (!bytes)
        return std::nullopt;
    return IniFile(fileName, *bytes);
}

// A missing file leaves no lines and canRead true, so a later write creates it. A name that exists
// but is refused or fails to read keeps no lines and sets canRead to false.
IniFile::IniFile(const QString& name) : fileName(name) {
    if (!exists(fileName))
        return;
    if (const std::optional<QByteArray> bytes = readFileBytes(fileName, readError))
        parse(*bytes);
    else
        canRead = false;
}

IniFile::IniFile(const QString& name, const QByteArray& contents) : fileName(name) {
    parse(contents);
}

// Each line keeps the file's code units, not decoded text: for 8-bit and UTF-8 files every byte
// becomes one QChar through fromLatin1. Decoding waits until decode(), and contents() can turn the
// units back into the same bytes with toLatin1.
void IniFile::parse(const QByteArray& contents) {
    QString units;
    if (contents.startsWith(Utf8Mark)) {
        encoding = Encoding::Utf8;
        units = QString::fromLatin1(contents.mid(Utf8Mark.size()));
    } else if (contents.startsWith(Utf16LEMark) || contents.startsWith(Utf16BEMark)) {
        encoding = contents.startsWith(Utf16LEMark) ? Encoding::Utf16LE : Encoding::Utf16BE;
        // Both marks are two bytes long, so the size of one serves for either.
        QByteArray text = contents.mid(Utf16LEMark.size());
        // A cut-off file: the lone byte is no character, but it is not the tool's to drop.
        if (text.size() % 2) {
            strayByte = text.right(1);
            text.chop(1);
        }
        units = utf16Units(text, encoding == Encoding::Utf16BE);
    } else {
        if (isUtf8BeyondAscii(contents))
            encoding = Encoding::Utf8Unmarked;
        units = QString::fromLatin1(contents);
    }
    // Example: "a\r\nb\rc" splits into ("a", "\r\n"), ("b", "\r") and ("c", ""). A CR followed by
    // an LF is taken as one end, and i skips the LF.
    qsizetype begin = 0;
    for (qsizetype i = 0; i < units.size(); ++i) {
        const QChar unit = units.at(i);
        if (unit != u'\r' && unit != u'\n')
            continue;
        const bool crlf = unit == u'\r' && i + 1 < units.size() && units.at(i + 1) == u'\n';
        lines.push_back(
            {units.mid(begin, i - begin), crlf ? QStringLiteral("\r\n") : QString(unit)});
        if (crlf)
            ++i;
        begin = i + 1;
    }
    // Only text after the last line end becomes a line without an end; a file that ends with a
    // line end gets no empty extra line.
    if (begin < units.size())
        lines.push_back({units.mid(begin), QString()});
}

// For UTF-8, toLatin1 restores the stored bytes and fromUtf8 decodes them; UTF-16 units and
// Latin-1 bytes already are the characters.
QString IniFile::decode(const QString& units) const {
    const bool utf8 = encoding == Encoding::Utf8 || encoding == Encoding::Utf8Unmarked;
    return utf8 ? QString::fromUtf8(units.toLatin1()) : units;
}

// Only for text that Unholdable passes: nothing becomes a "?".
QString IniFile::encode(const QString& text) const {
    switch (encoding) {
    case Encoding::Latin1:
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    case Encoding::Utf8:
    case Encoding::Utf8Unmarked:
        return QString::fromLatin1(text.toUtf8());
    }
    return text;
}

QString IniFile::unholdable(const QString& text) const {
    QString found;
    const auto add = [&found](QStringView character) {
        if (!found.contains(character))
            found += character;
    };
    switch (encoding) {
    case Encoding::Latin1:
        // Example: "Ł" (U+0141) is collected; "é" (U+00E9) passes.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i).unicode() <= 0xFF)
                continue;
            // A character beyond the basic plane stays whole.
            const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() &&
                              text.at(i + 1).isLowSurrogate();
            add(QStringView(text).mid(i, pair ? 2 : 1));
            i += pair ? 1 : 0;
        }
        break;
    case Encoding::Utf8:
    case Encoding::Utf8Unmarked:
        // UTF-8 can hold every code point, so only surrogates without a partner are collected: a
        // lone low one, or a high one with no low one after it.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar unit = text.at(i);
            if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            else if (unit.isSurrogate())
                add(QStringView(text).mid(i, 1));
        }
        break;
    // A UTF-16 file holds every unit, an unpaired surrogate included, so nothing is collected.
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    }
    return found;
}

QString IniFile::encodingName() const {
    switch (encoding) {
    case Encoding::Latin1:
        return tr("8-bit (Latin-1)");
    case Encoding::Utf8:
    case Encoding::Utf8Unmarked:
        return QStringLiteral("UTF-8");
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    }
    return QStringLiteral("UTF-16");
}

bool IniFile::readsBackAsWritten() const {
    // Only an 8-bit file can be misread: if its bytes all form UTF-8, the next parse takes it as
    // Utf8Unmarked. Example: "Ã©" written as 0xC3 0xA9 would read back as "é".
    return encoding != Encoding::Latin1 || !isUtf8BeyondAscii(contents());
}

bool IniFile::findSection(const QString& section, Range& range) const {
    QString name;
    // The first match wins. Its range runs from the header up to, not including, the next header
    // of any name, so a later section of the same name is never merged in. Lines before the first
    // header belong to no range.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!sectionName(lines[i].units, name) ||
            decode(name).compare(section, Qt::CaseInsensitive) != 0)
            continue;
        range.begin = i;
        range.end = i + 1;
        while (range.end < lines.size() && !sectionName(lines[range.end].units, name))
            ++range.end;
        return true;
    }
    return false;
}

bool IniFile::findEntry(const Range& section, const QString& name, std::size_t& index) const {
    // Starts after the header. A line without '=' and a comment line (";a=b" included) are
    // skipped. The name runs up to the first '=', so an entry name cannot contain one. Example: "
    // Port = 5000" matches "PORT".
    for (std::size_t i = section.begin + 1; i < section.end; ++i) {
        const QString& text = lines[i].units;
        const qsizetype equals = text.indexOf(u'=');
        if (equals < 0 || isComment(trimmed(text)))
            continue;
        if (decode(trimmed(text.left(equals))).compare(name, Qt::CaseInsensitive) == 0) {
            index = i;
            return true;
        }
    }
    return false;
}

bool IniFile::sectionExists(const QString& section) const {
    Range range{};
    return findSection(section, range);
}

bool IniFile::entryExists(const QString& section, const QString& name) const {
    Range range{};
    std::size_t index = 0;
    return findSection(section, range) && findEntry(range, name, index);
}

QString IniFile::readString(const QString& section, const QString& name,
                            const QString& defaultValue) const {
    Range range{};
    std::size_t index = 0;
    if (!findSection(section, range) || !findEntry(range, name, index))
        return defaultValue;
    const QString& text = lines[index].units;
    // The value starts after the first '=', so it may contain more of them. It is trimmed, then
    // unquoted, then decoded. Example: `APN = " web "` reads as " web ".
    return decode(unquoted(trimmed(text.mid(text.indexOf(u'=') + 1))));
}

// The first line end in the file; a file with none, empty or a single unended line, gets CR LF.
QString IniFile::newLineEnd() const {
    for (const Line& line : lines) {
        if (!line.end.isEmpty())
            return line.end;
    }
    return QStringLiteral("\r\n");
}

// A last line without an end must get one before a new line follows it, or the two would join into
// one line.
void IniFile::endLastLine(std::size_t index) {
    if (lines[index].end.isEmpty())
        lines[index].end = newLineEnd();
}

// Only the entry's own line goes; comments or blank lines around it stay.
bool IniFile::removeEntry(const QString& section, const QString& name) {
    Range range{};
    std::size_t index = 0;
    if (!findSection(section, range) || !findEntry(range, name, index))
        return false;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool IniFile::writeString(const QString& section, const QString& name, const QString& value) {
    // Section, name and value are checked together, so that nothing changes unless all three can
    // be held.
    if (!unholdable(section + name + value).isEmpty())
        return false;
    const QString encoded = encode(quotedForWriting(value));
    Range range{};
    // A new section goes at the end of the file, header and entry together, both with the file's
    // first line end.
    if (!findSection(section, range)) {
        const QString end = newLineEnd();
        if (!lines.empty())
            endLastLine(lines.size() - 1);
        lines.push_back({encode(u'[' + section + u']'), end});
        lines.push_back({encode(name) + u'=' + encoded, end});
        return true;
    }
    std::size_t index = 0;
    // Only the part after the first '=' is replaced; the name, the blanks before '=' and the
    // line's own end stay. Example: "Port =  80" set to "90" becomes "Port =  90", and set to ""
    // becomes "Port =".
    if (findEntry(range, name, index)) {
        QString& text = lines[index].units;
        qsizetype valueStart = text.indexOf(u'=') + 1;
        // The blanks after the equals sign stay with a new value, not with an empty one.
        if (!encoded.isEmpty()) {
            while (valueStart < text.size() && isBlank(text.at(valueStart)))
                ++valueStart;
        }
        text = text.left(valueStart) + encoded;
        return true;
    }
    // The new entry goes after the last non-blank line, so blank lines that separate sections stay
    // below it. Comment lines count as non-blank. last starts at the header, so an empty section
    // gets the entry right after its header.
    std::size_t last = range.begin;
    for (std::size_t i = range.begin + 1; i < range.end; ++i) {
        if (!trimmed(lines[i].units).isEmpty())
            last = i;
    }
    QString end = newLineEnd();
    // A CR alone followed by a line that is only an LF would read back as one CR LF, and the
    // empty line would be gone.
    const std::size_t next = last + 1;
    if (end == u"\r" && next < lines.size() && lines[next].units.isEmpty() &&
        lines[next].end == u"\n")
        end = QStringLiteral("\r\n");
    // The line the entry follows may be the file's last and have no end yet.
    endLastLine(last);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1),
                 Line{encode(name) + u'=' + encoded, end});
    return true;
}

std::vector<IniFile::EntryLine> IniFile::entries(const QString& section) const {
    std::vector<EntryLine> entries;
    Range range{};
    if (!findSection(section, range))
        return entries;
    for (std::size_t i = range.begin + 1; i < range.end; ++i) {
        const QString& text = lines[i].units;
        const qsizetype equals = text.indexOf(u'=');
        if (equals < 0 || isComment(trimmed(text)))
            continue;
        // Line numbers count from 1 (index + 1), with every LF, CR LF or lone CR starting a new
        // line.
        entries.push_back({decode(trimmed(text.left(equals))), static_cast<int>(i) + 1});
    }
    return entries;
}

// Unlike findSection, which stops at the first match, every header of that name is listed.
std::vector<int> IniFile::sectionLines(const QString& section) const {
    std::vector<int> found;
    QString name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (sectionName(lines[i].units, name) &&
            decode(name).compare(section, Qt::CaseInsensitive) == 0)
            found.push_back(static_cast<int>(i) + 1);
    }
    return found;
}

QByteArray IniFile::contents() const {
    QByteArray bytes;
    switch (encoding) {
    case Encoding::Latin1:
    case Encoding::Utf8:
    case Encoding::Utf8Unmarked:
        // For these encodings the units are bytes, so toLatin1 gives them back exactly. Only a
        // marked UTF-8 file gets its mark again.
        bytes = encoding == Encoding::Utf8 ? Utf8Mark : QByteArray();
        for (const Line& line : lines)
            bytes += (line.units + line.end).toLatin1();
        return bytes;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    }
    const bool bigEndian = encoding == Encoding::Utf16BE;
    bytes = bigEndian ? Utf16BEMark : Utf16LEMark;
    for (const Line& line : lines)
        appendUtf16(bytes, line.units + line.end, bigEndian);
    // The odd byte of a cut-off UTF-16 file goes back at the very end, where it came from.
    return bytes + strayByte;
}

bool IniFile::updateFile() {
    // Cleared first, so updateError() only ever reports the latest attempt.
    lastUpdateError.clear();
    if (!canRead) {
        lastUpdateError = tr("it could not be read: %1").arg(readError);
        return false;
    }
    return OutputFile::writeWhole(fileName, contents(), lastUpdateError);
}
