#pragma once

#include <QByteArray>
#include <QString>

// The program's two streams: data for standard output, messages for standard error. A write
// to standard output that fails (its reader has gone, as after "| head -1") closes it for good:
// Closed() tells the command to stop, quietly.
class CliOutput {
public:
    explicit CliOutput(const QString& programName) : program(programName) {}

    const QString& Program() const { return program; }

    // False once standard output has failed.
    bool Data(const QByteArray& bytes);
    // One line of text for standard output, in the system's encoding.
    bool Line(const QString& text);
    // One line of JSON for standard output, which is always UTF-8.
    bool JsonLine(const QByteArray& json);
    bool Closed() const { return closed; }

    // A message for the user, on standard error, after the program's name.
    void Message(const QString& text) const;

private:
    QString program;
    bool closed = false;
};
