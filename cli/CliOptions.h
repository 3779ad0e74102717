#pragma once

#include <optional>

#include <QString>
#include <QStringList>

struct CommandInfo;

// How long a command waits for a communicator to be plugged in, unless told.
constexpr double DefaultWaitSeconds = 1;

// What a command line asks for. Each option of the command table (CommandTable.h) stores its
// value here.
struct CliOptions {
    const CommandInfo* command = nullptr; // a row of the command table; nullptr: none given
    bool help = false;
    bool version = false;
    QString file;   // write: the settings file, "-" for standard input
    QString output; // read: the settings file to write; empty for standard output
    double waitSeconds = DefaultWaitSeconds;
    bool json = false;
    bool changedOnly = false;
    bool force = false;
    bool emptyMissing = false; // write: send settings the file lacks as empty values
    QString passwordFile;
    QString newPasswordFile;
};

// The options of a command line (program name first), read by the command table. Nothing, with
// the reason in error, for wrong usage: an unknown command or option, an option the command does
// not take, a missing or extra argument, a value the option cannot take. --help and --version
// are taken with any command and without one.
std::optional<CliOptions> parseCliOptions(const QStringList& arguments, QString& error);
