/*
 * Shows the main window and runs the event loop. An escaping exception is shown, with its message
 * only when it is a std::exception.
 */
#include "AppWindows.h"
#include "TApplication.h"

#include <exception>

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    try {
        AppWindows windows;
        windows.FormMain.show();
        app.exec();
    } catch (const std::exception& error) {
        TApplication::ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        TApplication::ShowException(QString());
    }
    return 0;
}
