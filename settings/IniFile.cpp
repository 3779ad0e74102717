#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArray Trimmed(const QByteArray& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text.at(begin)))
        ++begin;
    while (end > begin && IsBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool IsComment(const QByteArray& trimmed) {
    return trimmed.startsWith(';');
}

// The name of a section header line, or false when the line is none.
bool SectionName(const QByteArray& text, QByteArray& name) {
    const QByteArray trimmed = Trimmed(text);
    if (!trimmed.startsWith('['))
        return false;
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0)
        return false;
    name = Trimmed(trimmed.mid(1, close - 1));
    return true;
}

QByteArray Unquoted(const QByteArray& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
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
    QByteArray text = contents;
    if (text.startsWith(Utf8Mark)) {
        utf8 = true;
        text.remove(0, Utf8Mark.size());
    }
    qsizetype begin = 0;
    while (begin < text.size()) {
        const qsizetype feed = text.indexOf('\n', begin);
        if (feed < 0) {
            lines.push_back({text.mid(begin), QByteArray()});
            break;
        }
        if (feed > begin && text.at(feed - 1) == '\r')
            lines.push_back({text.mid(begin, feed - 1 - begin), QByteArrayLiteral("\r\n")});
        else
            lines.push_back({text.mid(begin, feed - begin), QByteArrayLiteral("\n")});
        begin = feed + 1;
    }
}

QString TIniFile::Decode(const QByteArray& bytes) const {
    return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

QByteArray TIniFile::Encode(const QString& text) const {
    return utf8 ? text.toUtf8() : text.toLatin1();
}

bool TIniFile::FindSection(const QString& section, Range& range) const {
    QByteArray name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!SectionName(lines[i].text, name) ||
            Decode(name).compare(section, Qt::CaseInsensitive) != 0)
            continue;
        range.begin = i;
        range.end = i + 1;
        while (range.end < lines.size() && !SectionName(lines[range.end].text, name))
            ++range.end;
        return true;
    }
    return false;
}

bool TIniFile::FindEntry(const Range& section, const QString& name, std::size_t& index) const {
    for (std::size_t i = section.begin + 1; i < section.end; ++i) {
        const QByteArray& text = lines[i].text;
        const qsizetype equals = text.indexOf('=');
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
    const QByteArray& text = lines[index].text;
    return Decode(Unquoted(Trimmed(text.mid(text.indexOf('=') + 1))));
}

QByteArray TIniFile::NewLineEnd() const {
    for (const Line& line : lines) {
        if (!line.end.isEmpty())
            return line.end;
    }
    return QByteArrayLiteral("\r\n");
}

void TIniFile::EndLastLine(std::size_t index) {
    if (lines[index].end.isEmpty())
        lines[index].end = NewLineEnd();
}

void TIniFile::WriteString(const QString& section, const QString& name, const QString& value) {
    const QByteArray encoded = Encode(QuotedForWriting(value));
    Range range{};
    if (!FindSection(section, range)) {
        const QByteArray end = NewLineEnd();
        if (!lines.empty())
            EndLastLine(lines.size() - 1);
        lines.push_back({Encode(u'[' + section + u']'), end});
        lines.push_back({Encode(name) + '=' + encoded, end});
        return;
    }
    std::size_t index = 0;
    if (FindEntry(range, name, index)) {
        QByteArray& text = lines[index].text;
        qsizetype valueStart = text.indexOf('=') + 1;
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
        if (!Trimmed(lines[i].text).isEmpty())
            last = i;
    }
    const QByteArray end = NewLineEnd();
    EndLastLine(last);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1),
                 Line{Encode(name) + '=' + encoded, end});
}

QByteArray TIniFile::Contents() const {
    QByteArray text = utf8 ? Utf8Mark : QByteArray();
    for (const Line& line : lines)
        text += line.text + line.end;
    return text;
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
