#pragma once

#include <memory>

#include <QIODevice>
#include <QString>

// A file the tool writes whole: a settings file, a report, a log saved as CSV. The text goes
// into a new file beside the target, which is renamed over the target once all of it is on
// the disk, so that a failure leaves the old file as it was.
//
// Only a regular file is written, or a name that holds no file yet: a folder, a device node
// (/dev/null, /dev/full), a pipe or a socket is refused before anything is opened, so that a
// FIFO cannot hang the tool and a device is never replaced by a file. A symbolic link to a
// regular file is followed: the file it points at is written and the link stays. A link that
// points at nothing is refused, since where it would lead is rarely what was meant.
//
// A new file is readable by its owner only: settings hold the SIM PIN and the APN password. A
// replaced file keeps its mode, owner and group where the process may give them; when its group
// cannot be kept, the group loses its access rather than passing it to the process's group.
// A file that no one may write is never replaced, nor one the process may not write.
//
// All that differs between systems is in OutputFile.cpp. UI thread or any one thread.
class OutputFile {
public:
    explicit OutputFile(const QString& fileName);
    // Removes the new file unless commit() put it in place.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Why the name cannot be written to as a file ("it is a folder"), or the empty text when
    // it names a regular file, a link to one, or nothing yet. Nothing is opened.
    static QString refusal(const QString& fileName);

    // Checks the target and creates the new file; false with the reason in errorString().
    bool open();
    // The new file, once open: unbuffered, so that a short write is seen at once.
    QIODevice& device();
    // Puts the new file in place of the target; false (and the target untouched) when the text
    // did not all reach the disk.
    bool commit();
    QString errorString() const { return error; }

    // Writes the bytes as the whole file; false with the reason in error.
    static bool writeWhole(const QString& fileName, const QByteArray& bytes, QString& error);

private:
    struct Parts;

    QString fileName;
    QString error;
    std::unique_ptr<Parts> parts;
};
