#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

class QObject;

// What the program needs of the system beyond Qt: its standard streams, the interrupt, and
// the terminal for a password. All the code that differs between systems is in Terminal.cpp.

// The command line as the system gave it: each argument's bytes kept (SystemFileName), so that a
// file name that is no UTF-8 names the file it names. After the QCoreApplication is made.
QStringList systemArguments(int argc, char** argv);

// Standard output takes bytes as they are (no line-end translation), and writing to a pipe
// whose reader has gone fails instead of ending the process.
void prepareStandardStreams();

// Whether standard output is a pipe whose reader has gone, found without writing to it: a watch
// with nothing to print would otherwise run on after "| head -1" until its next line.
bool standardOutputGone();

// Ends the program with exit code 5 and a message when it was started without a standard
// output. Called first in main, before anything opens a file: with descriptor 1 closed, the
// first file opened would take its place and receive the data, the settings included.
void requireStandardOutput(const char* program);

// From now on Ctrl+C, a request to terminate and a hang-up of the terminal only raise
// interrupted() and call onInterrupt from the event loop, while context lives, so that the
// command can let the request under way end and stop; a second one ends the program at once. A
// read that waits on a terminal or a pipe meanwhile ends with EINTR rather than waiting on.
void catchInterrupt(QObject* context, std::function<void()> onInterrupt);
bool interrupted();
// The signal that interrupted: SIGINT for Ctrl+C, SIGTERM, SIGHUP; 0 before any.
int interruptSignal();

// Shows the prompt on the terminal and reads one line there without echo. Nothing when the
// program has no terminal, or the entry ended without a line (Ctrl+D). A signal meanwhile gives
// the terminal its echo back: one that ends the program (Ctrl+C, Ctrl+\, SIGTERM, SIGHUP) then ends
// it by that signal, as a shell expects; one that stops it (Ctrl+Z) stops it, and once it
// is continued the echo is hidden again and the prompt shown anew.
std::optional<QString> askHidden(const QString& prompt);

// The first line of a file, without its line end, as a password file is read. A FIFO is waited
// on for its writer, but a signal the program catches (catchInterrupt) ends the wait: nothing,
// with why. Only the first few kB are read, so that /dev/zero cannot fill the memory.
std::optional<QByteArray> readFirstLine(const QString& fileName, QString& why);

// Ends the process with the code once the standard streams are flushed, without running
// destructors: the device's reader thread is not waited for (its read ends only with its slice
// of up to 50 ms) and the system closes the device.
[[noreturn]] void endProcess(int code);
