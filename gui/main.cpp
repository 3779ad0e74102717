#include "Application.h"
#include "CommandLine.h"
#include "MainWindow.h"

#include <cstdio>
#include <exception>

#include <QTimer>

int main(int argc, char** argv) {
    // Before the application object: --help and --version must answer without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine command = parseCommandLine(arguments);
    if (command.action == CommandLine::Refuse) {
        std::fputs(command.text.toLocal8Bit().constData(), stderr);
        return 1;
    }
    if (command.action != CommandLine::Run) {
        std::fputs(command.text.toLocal8Bit().constData(), stdout);
        // A full disk or a closed pipe must not pass for a printed answer.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }

    Application app(argc, argv);
    try {
        MainWindow window;
        window.show();
        if (!command.file.isEmpty())
            QTimer::singleShot(0, &window,
                               [&window, &command] { window.openWhenReady(command.file); });
        app.exec();
    } catch (const std::exception& error) {
        Application::showException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Application::showException(QString());
    }
    return 0;
}
