#pragma once

#include <QStringList>

// Runs the command line (program name first) to its end and returns the exit code (CliExit).
// A QCoreApplication must exist; the device's requests process its events while they wait.
// The caller ends the process with EndProcess: the device's reader thread is still running.
int runCli(const QStringList& arguments);
