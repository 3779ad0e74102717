#pragma once

#include <QByteArray>
#include <QString>

// The text with its control characters (C0, DEL and C1) written as escapes such as "\x1b", so
// that a terminal shows them instead of obeying them; with keepLayout, line breaks and tabs stay.
QString escapedControls(const QString& text, bool keepLayout = false);
// The program's name as its messages give it: the file name of `path`, without the ".exe" that
// Windows adds, so that it reads as the command typed.
QString programName(const QString& path);

// The program's two streams: data for standard output, messages for standard error. A write
// to standard output that fails closes it for good: closed() tells the command to stop, and
// failure() says why; broken() when its reader has gone, as after "| head -1".
class CliOutput {
public:
    explicit CliOutput(const QString& programName) : name(programName) {}

    const QString& program() const { return name; }

    // False once standard output has failed.
    bool data(const QByteArray& bytes);
    // One line of text for standard output, in the system's encoding.
    bool line(const QString& text);
    // One line of JSON for standard output, which is always UTF-8.
    bool jsonLine(const QByteArray& json);
    bool closed() const { return failed; }
    // Whether the failure was a pipe whose reader had gone.
    bool broken() const;
    // "cannot write to standard output: No space left on device".
    QString failure() const;

    // A message for the user, on standard error, after the program's name; control characters
    // (of a key read from a file, a file's name) are escaped.
    void message(const QString& text) const;

private:
    QString name;
    bool failed = false;
    int error = 0; // errno of the failed write
};
