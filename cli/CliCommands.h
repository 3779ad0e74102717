#pragma once

#include <QStringList>

// Runs the command line (program name first) to its end in the application's event loop and
// returns the exit code (CliExit). A QCoreApplication must exist, and the event loop must not be
// running yet. The caller ends the process with endProcess: the device's reader thread is still
// running.
int runCli(const QStringList& arguments);
