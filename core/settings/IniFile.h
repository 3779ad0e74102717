#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

// A settings file in INI layout, read as Windows profile files are read and edited line by
// line: every line that a write does not touch stays byte for byte, with its own line end.
//
// Reading: section and entry names compare without regard to case; blanks and tabs around
// names and values are trimmed; one pair of matching outer quotes (" or ') around a value is
// removed; a line whose first non-blank character is ';' is a comment; the first of two equal
// entries counts and only the first of two equal sections is read; lines before the first
// section are ignored. Lines end with LF, CR LF or CR alone, each line keeping its own. Text
// is UTF-8 when the file starts with a UTF-8 byte-order mark; UTF-16 (what Windows saves as
// "Unicode") when it starts with a UTF-16 one, little- or big-endian; UTF-8 without a mark
// when every byte above 0x7F belongs to a well-formed UTF-8 sequence (as editors on Linux save
// it); and otherwise 8-bit Latin-1, as Windows reads it. Values are read whole, however long.
//
// Writing changes only the value part of the first matching entry of the first matching
// section; a missing entry goes after the last non-blank line of that section, a missing
// section at the end of the file. New lines take the file's first line end (CR LF in a file
// without one, or where a CR alone would join the empty LF line after it), and the file keeps
// its encoding and byte-order mark. A new file is 8-bit. No character is ever written as
// another: a text the encoding cannot hold is not written at all. Nothing reaches the disk
// before updateFile().
class IniFile {
public:
    // The largest settings file read. A real one holds under 2 kB; the cap leaves room for any
    // comments a hand may add, and ends the reading of what never ends (/dev/zero, "yes |").
    static constexpr qint64 LargestFile = 1024 * 1024;
    // What "-" names where a settings file is read.
    enum class Dash { NamesAFile, NamesStandardInput };

    // Reads a settings file to open: what Open, Compare and the command line's write read.
    // Refused before it is opened, so that a FIFO cannot hang the reader and a device cannot
    // feed it without end: a name that stands for no regular file (a folder, a device such as
    // /dev/zero, a pipe, a socket; a symbolic link counts as what it points at), and a file
    // larger than LargestFile. With Dash::NamesStandardInput, "-" reads standard input, which
    // may be anything, up to LargestFile. Nothing, with why in words for a message ("it is a
    // pipe (FIFO), not a file"), when refused or unreadable.
    static std::optional<IniFile> load(const QString& fileName, QString& why,
                                       Dash dash = Dash::NamesAFile);

    // Reads the file if it exists, as load does; a missing file reads as empty.
    explicit IniFile(const QString& fileName);
    // Works on the given text instead of reading the file.
    IniFile(const QString& fileName, const QByteArray& contents);

    const QString& path() const { return fileName; }
    // False when the file exists but could not be read, or is refused as load refuses it.
    bool readable() const { return canRead; }

    bool sectionExists(const QString& section) const;
    bool entryExists(const QString& section, const QString& name) const;
    QString readString(const QString& section, const QString& name,
                       const QString& defaultValue) const;
    // False, and nothing changed, when the file's encoding cannot hold the section, name or
    // value (Unholdable).
    bool writeString(const QString& section, const QString& name, const QString& value);
    // Takes the entry's line out of the first section of that name; false when it has none.
    bool removeEntry(const QString& section, const QString& name);

    // The characters of text that the file's encoding cannot hold, each once: those beyond
    // Latin-1 in an 8-bit file, unpaired surrogates in a UTF-8 one.
    QString unholdable(const QString& text) const;
    // The encoding for messages: "8-bit (Latin-1)", "UTF-8" or "UTF-16".
    QString encodingName() const;
    // Whether the text is 8-bit, as every new file's is.
    bool isEightBit() const { return encoding == Encoding::Latin1; }
    // False when the text, read again, would be taken for another encoding than the one it is
    // written in: an 8-bit file whose bytes above 0x7F all happen to form UTF-8 sequences.
    bool readsBackAsWritten() const;

    // An entry line of a section: its name as read, and its line number from 1.
    struct EntryLine {
        QString name;
        int line;
    };
    // The entry lines of the first section of that name, comments left out, in file order.
    std::vector<EntryLine> entries(const QString& section) const;
    // The line numbers of the header lines of every section of that name, the one read first.
    std::vector<int> sectionLines(const QString& section) const;

    // The whole text as updateFile() would write it.
    QByteArray contents() const;
    // Replaces the file whole and at once (OutputFile). False when it could not, with the
    // reason in updateError(): the file on disk is then as it was. A file that could not be
    // read is never replaced.
    bool updateFile();
    QString updateError() const { return lastUpdateError; }

private:
    enum class Encoding { Latin1, Utf8, Utf8Unmarked, Utf16LE, Utf16BE };
    // A line holds one character per code unit of the file (a byte of an 8-bit file, a 16-bit
    // unit of a UTF-16 one), so that it goes back to the file exactly as it came, even where
    // the units do not decode.
    struct Line {
        QString units; // without the line end
        QString end;   // "\r\n", "\n", "\r", or empty for a last line without one
    };
    struct Range {
        std::size_t begin;
        std::size_t end;
    };

    void parse(const QByteArray& contents);
    bool findSection(const QString& section, Range& range) const;
    bool findEntry(const Range& section, const QString& name, std::size_t& index) const;
    QString decode(const QString& units) const;
    QString encode(const QString& text) const;
    QString newLineEnd() const;
    void endLastLine(std::size_t index);

    QString fileName;
    bool canRead = true;
    QString readError; // why it could not be read
    QString lastUpdateError;
    Encoding encoding = Encoding::Latin1;
    std::vector<Line> lines;
    QByteArray strayByte; // the odd last byte of a UTF-16 file, kept at the end
};
