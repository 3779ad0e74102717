#include "AppWindows.h"
#include "FirstPaint.h"
#include "Application.h"

// Starts the tool as its own main() does, with the real hidapi library, and reports its first
// paint and its peak memory.
int main(int argc, char** argv) {
    mark("main");
    Application app(argc, argv);
    mark("app");
    AppWindows windows;
    mark("built");
    FirstPaintProbe probe(windows.FormMain);
    windows.FormMain.show();
    return Application::exec();
}
