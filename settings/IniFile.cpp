#include "IniFile.h"

#include <cstdint>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");
const QByteArray Utf16LEMark("\xFF\xFE");
const QByteArray Utf16BEMark("\xFE\xFF");

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString Trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text.at(begin)))
        ++begin;
    while (end > begin && IsBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool IsComment(const QString& trimmed) {
    return trimmed.startsWith(u';');
}

// The name of a section header line, or false when the line is none.
bool SectionName(const QString& text, QString& name) {
    const QString trimmed = Trimmed(text);
    if (!trimmed.startsWith(u'['))
        return false;
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return false;
    name = Trimmed(trimmed.mid(1, close - 1));
    return true;
}

QString Unquoted(const QString& value) {
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// A value is written as it stands, unless reading would change it: then it goes in double
// quotes, which reading removes again.
QString QuotedForWriting(QString value) {
    // A line break would end the entry and start another line of the file.
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    if (value.isEmpty())
        return value;
    const QChar first = value.front();
    const QChar last = value.back();
    const bool blankAtEnd = first == u' ' || first == u'\t' || last == u' ' || last == u'\t';
    const bool quotedAlready =
        value.size() >= 2 && (first == u'"' || first == u'\'') && last == first;
    if (blankAtEnd || quotedAlready)
        return u'"' + value + u'"';
    return value;
}

// The 16-bit units of UTF-16 text as they stand, unpaired surrogates included.
QString Utf16Units(const QByteArray& bytes, bool bigEndian) {
    QString units(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < units.size(); ++i) {
        const auto first = static_cast<uint8_t>(bytes.at(2 * i));
        const auto second = static_cast<uint8_t>(bytes.at(2 * i + 1));
        units[i] =
            QChar(static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first));
    }
    return units;
}

void AppendUtf16(QByteArray& bytes, const QString& units, bool bigEndian) {
    for (const QChar unit : units) {
        const char high = static_cast<char>(unit.unicode() >> 8);
        const char low = static_cast<char>(unit.unicode() & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
}

} // namespace

TIniFile::TIniFile(const QString& name) : fileName(name) {
    QFile file(fileName);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        readable = false;
        return;
    }
    Parse(file.readAll());
}

TIniFile::TIniFile(const QString& name, const QByteArray& contents) : fileName(name) {
    Parse(contents);
}

void TIniFile::Parse(const QByteArray& contents) {
    QString units;
    if (contents.startsWith(Utf8Mark)) {
        encoding = Encoding::Utf8;
        units = QString::fromLatin1(contents.mid(Utf8Mark.size()));
    } else if (contents.startsWith(Utf16LEMark) || contents.startsWith(Utf16BEMark)) {
        encoding = contents.startsWith(Utf16LEMark) ? Encoding::Utf16LE : Encoding::Utf16BE;
        QByteArray text = contents.mid(Utf16LEMark.size());
        // A cut-off file: the lone byte is no character, but it is not the tool's to drop.
        if (text.size() % 2) {
            strayByte = text.right(1);
            text.chop(1);
        }
        units = Utf16Units(text, encoding == Encoding::Utf16BE);
    } else {
        units = QString::fromLatin1(contents);
    }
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
    if (begin < units.size())
        lines.push_back({units.mid(begin), QString()});
}

QString TIniFile::Decode(const QString& units) const {
    return encoding == Encoding::Utf8 ? QString::fromUtf8(units.toLatin1()) : units;
}

QString TIniFile::Encode(const QString& text) const {
    switch (encoding) {
    case Encoding::Latin1:
        return QString::fromLatin1(text.toLatin1());
    case Encoding::Utf8:
        return QString::fromLatin1(text.toUtf8());
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    }
    return text;
}

bool TIniFile::FindSection(const QString& section, Range& range) const {
    QString name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!SectionName(lines[i].units, name) ||
            Decode(name).compare(section, Qt::CaseInsensitive) != 0)
            continue;
        range.begin = i;
        range.end = i + 1;
        while (range.end < lines.size() && !SectionName(lines[range.end].units, name))
            ++range.end;
        return true;
    }
    return false;
}

bool TIniFile::FindEntry(const Range& section, const QString& name, std::size_t& index) const {
    for (std::size_t i = section.begin + 1; i < section.end; ++i) {
        const QString& text = lines[i].units;
        const qsizetype equals = text.indexOf(u'=');
        if (equals < 0 || IsComment(Trimmed(text)))
            continue;
        if (Decode(Trimmed(text.left(equals))).compare(name, Qt::CaseInsensitive) == 0) {
            index = i;
            return true;
        }
    }
    return false;
}

bool TIniFile::SectionExists(const QString& section) const {
    Range range{};
    return FindSection(section, range);
}

bool TIniFile::EntryExists(const QString& section, const QString& name) const {
    Range range{};
    std::size_t index = 0;
    return FindSection(section, range) && FindEntry(range, name, index);
}

QString TIniFile::ReadString(const QString& section, const QString& name,
                             const QString& defaultValue) const {
    Range range{};
    std::size_t index = 0;
    if (!FindSection(section, range) || !FindEntry(range, name, index))
        return defaultValue;
    const QString& text = lines[index].units;
    return Decode(Unquoted(Trimmed(text.mid(text.indexOf(u'=') + 1))));
}

QString TIniFile::NewLineEnd() const {
    for (const Line& line : lines) {
        if (!line.end.isEmpty())
            return line.end;
    }
    return QStringLiteral("\r\n");
}

void TIniFile::EndLastLine(std::size_t index) {
    if (lines[index].end.isEmpty())
        lines[index].end = NewLineEnd();
}

void TIniFile::WriteString(const QString& section, const QString& name, const QString& value) {
    const QString encoded = Encode(QuotedForWriting(value));
    Range range{};
    if (!FindSection(section, range)) {
        const QString end = NewLineEnd();
        if (!lines.empty())
            EndLastLine(lines.size() - 1);
        lines.push_back({Encode(u'[' + section + u']'), end});
        lines.push_back({Encode(name) + u'=' + encoded, end});
        return;
    }
    std::size_t index = 0;
    if (FindEntry(range, name, index)) {
        QString& text = lines[index].units;
        qsizetype valueStart = text.indexOf(u'=') + 1;
        // The blanks after the equals sign stay with a new value, not with an empty one.
        if (!encoded.isEmpty()) {
            while (valueStart < text.size() && IsBlank(text.at(valueStart)))
                ++valueStart;
        }
        text = text.left(valueStart) + encoded;
        return;
    }
    std::size_t last = range.begin;
    for (std::size_t i = range.begin + 1; i < range.end; ++i) {
        if (!Trimmed(lines[i].units).isEmpty())
            last = i;
    }
    QString end = NewLineEnd();
    // A CR alone followed by a line that is only an LF would read back as one CR LF, and the
    // empty line would be gone.
    const std::size_t next = last + 1;
    if (end == u"\r" && next < lines.size() && lines[next].units.isEmpty() &&
        lines[next].end == u"\n")
        end = QStringLiteral("\r\n");
    EndLastLine(last);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1),
                 Line{Encode(name) + u'=' + encoded, end});
}

QByteArray TIniFile::Contents() const {
    QByteArray bytes;
    switch (encoding) {
    case Encoding::Latin1:
    case Encoding::Utf8:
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
        AppendUtf16(bytes, line.units + line.end, bigEndian);
    return bytes + strayByte;
}

bool TIniFile::UpdateFile() {
    if (!readable)
        return false;
    const QFileInfo info(fileName);
    if (info.exists()) {
        // Checked here as well: the file system lets a privileged user replace a file that
        // its permissions mark read-only.
        const auto writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        if (info.isDir() || !(info.permissions() & writable))
            return false;
    }
    QSaveFile file(fileName);
    // Unbuffered, so that a short write (a full disk) is seen here: a buffered one is flushed
    // by commit, which does not notice that only part of the text reached the disk and would
    // put the cut file in place of the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray text = Contents();
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
