/*
 * Runs the command line under a Qt core application, then ends the process with its result.
 */
#include "CliCommands.h"
#include "Terminal.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    requireStandardOutput(argv[0]);
    QCoreApplication app(argc, argv);
    endProcess(runCli(systemArguments(argc, argv)));
}
