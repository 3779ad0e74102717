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
};

// The program takes --help or --version alone, or nothing; anything else is refused.
// `arguments` starts with the program's name.
CommandLine parseCommandLine(const QStringList& arguments);
