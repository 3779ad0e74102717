#pragma once

#include <optional>

#include <QString>
#include <QStringList>

enum class CliCommand { None, Status, Read, Write, Watch, Password };

// How long a command waits for a communicator to be plugged in, unless told.
constexpr double DefaultWaitSeconds = 1;

struct CliOptions {
    CliCommand Command = CliCommand::None;
    bool Help = false;
    bool Version = false;
    QString File;   // write: the settings file, "-" for standard input
    QString Output; // read: the settings file to write; empty for standard output
    double WaitSeconds = DefaultWaitSeconds;
    bool Json = false;
    bool ChangedOnly = false;
    bool Force = false;
    bool EmptyMissing = false; // write: send settings the file lacks as empty values
    QString PasswordFile;
    QString NewPasswordFile;
};

// The options of a command line (program name first). Nothing, with the reason in error, for
// wrong usage: an unknown command or option, an option the command does not take, a missing
// or extra argument, a wait that is not a number of seconds. --help and --version are taken
// with any command and without one.
std::optional<CliOptions> ParseCliOptions(const QStringList& arguments, QString& error);

QString CommandName(CliCommand command);
// The program's help, or a command's help; program is the name it was started as.
QString ProgramHelp(const QString& program);
QString CommandHelp(const QString& program, CliCommand command);
