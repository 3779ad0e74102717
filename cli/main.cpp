#include "CliCommands.h"
#include "Terminal.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    RequireStandardOutput(argv[0]);
    QCoreApplication app(argc, argv);
    EndProcess(RunCli(QCoreApplication::arguments()));
}
