#include "AppWindows.h"
#include "FirstPaint.h"
#include "Application.h"

// Starts the tool as its own main() does, with the real hidapi library, and reports its first
// paint and its peak memory.
int main(int argc, char** argv) {
    Mark("main");
    Application app(argc, argv);
    Mark("app");
    AppWindows windows;
    Mark("built");
    FirstPaintProbe probe(windows.FormMain);
    windows.FormMain.show();
    return Application::exec();
}
