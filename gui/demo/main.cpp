/*
 * Parses the demo's options once the application exists, exits with 2 and the reason on stderr
 * when they fail, and otherwise runs the demo; any exception is shown, and the exit code stays 0.
 */
#include "Application.h"
#include "DemoWindows.h"

#include <cstdio>
#include <exception>

// The tool against the simulated communicator, with the simulator panel beside it.
int main(int argc, char** argv) {
    Application app(argc, argv);
    QString error;
    const auto options = parseDemoOptions(QCoreApplication::arguments(), error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    try {
        DemoWindows demo(*options);
        demo.show();
        app.exec();
    } catch (const std::exception& failure) {
        Application::showException(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        Application::showException(QString());
    }
    return 0;
}
