#include "CliCommands.h"
#include "Terminal.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    EndProcess(RunCli(QCoreApplication::arguments()));
}
