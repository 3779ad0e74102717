/*
 * Runs the tool against the simulated communicator. Arguments that do not parse print a message to
 * stderr and exit with 2. An exception thrown while the windows run is shown, and the exit code
 * stays 0.
 */
#include "DemoWindows.h"
#include "TApplication.h"

#include <cstdio>
#include <exception>

// The tool against the simulated communicator, with the simulator panel beside it.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    QString error;
    const auto options = ParseDemoOptions(QCoreApplication::arguments(), error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    try {
        DemoWindows demo(*options);
        demo.Show();
        app.exec();
    } catch (const std::exception& failure) {
        TApplication::ShowException(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        TApplication::ShowException(QString());
    }
    return 0;
}
