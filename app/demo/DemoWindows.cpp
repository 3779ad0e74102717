#include "DemoWindows.h"

namespace {

// The panel sits right of the tool's window, which keeps its place at the top-left corner.
constexpr int PanelGap = 16;

} // namespace

DemoWindows::DemoWindows(const DemoOptions& options) {
    Communicator.SetPassword(options.Password);
    for (const QString& event : options.Events)
        Communicator.SendEvent(event);
}

void DemoWindows::Show() {
    Windows.FormMain.show();
    // Sized before it is placed: a later resize would make the position the client area's,
    // and a window manager would push the title bar off the screen.
    Panel.adjustSize();
    Panel.move(Windows.FormMain.frameGeometry().right() + PanelGap, 0);
    Panel.show();
}
