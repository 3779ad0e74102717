#pragma once

#include <optional>

#include <QString>
#include <QStringList>

enum class CliCommand { None, Status, Read, Write, Watch, Password };

// How long a command waits for a communicator to be plugged in, unless told.
constexpr double DefaultWaitSeconds = 1;

struct CliOptions {
    CliCommand command = CliCommand::None;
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

// The options of a command line (program name first). Nothing, with the reason in error, for
// wrong usage: an unknown command or option, an option the command does not take, a missing
// or extra argument, a wait that is not a number of seconds. --help and --version are taken
// with any command and without one.
std::optional<CliOptions> parseCliOptions(const QStringList& arguments, QString& error);

QString commandName(CliCommand command);
// The program's help, or a command's help; program is the name it was started as.
QString programHelp(const QString& program);
QString commandHelp(const QString& program, CliCommand command);
