#pragma once

#include <QString>
#include <QStringList>

// What the window's program does with its command line. It is read before the application
// object exists, so that --help and --version answer without a display.
struct CommandLine {
    enum Action { Run, ShowHelp, ShowVersion, Refuse };
    Action action = Run;
    // For ShowHelp and ShowVersion the text for standard output; for Refuse the one line for
    // standard error; empty for Run.
    QString text;
    // Run: the settings file to open once a communicator is logged in, as given; empty for none.
    QString file;
};

// The program takes --help or --version alone, or a settings file's name (after "--" when it
// begins with a dash), or nothing; anything else is refused. `arguments` starts with the
// program's name.
CommandLine parseCommandLine(const QStringList& arguments);
