#include "Application.h"
#include "FirstPaint.h"
#include "MainWindow.h"

// Starts the tool as its own main() does, with the real hidapi library, and reports its first
// paint and its peak memory.
int main(int argc, char** argv) {
    mark("main");
    Application app(argc, argv);
    mark("app");
    MainWindow window;
    mark("built");
    FirstPaintProbe probe(window);
    window.show();
    return Application::exec();
}
