#include "DemoWindows.h"

#include <QToolButton>

namespace {

// The panel sits right of the tool's window, which keeps its place at the top-left corner.
constexpr int PanelGap = 16;
// From the toolbar being shown to the report, so that it holds the first status reports.
constexpr int ReportDelayMs = 2000;

} // namespace

DemoWindows::DemoWindows(const DemoOptions& demoOptions) : options(demoOptions) {
    communicator.setPassword(options.password);
    for (const QString& event : options.events)
        communicator.sendEvent(event);
}

void DemoWindows::show() {
    Window.show();
    // Sized before it is placed: a later resize would make the position the client area's,
    // and a window manager would push the title bar off the screen.
    panel.adjustSize();
    panel.move(Window.frameGeometry().right() + PanelGap, 0);
    panel.show();
    if (options.EventLog)
        Window.showEventLog();
    if (!options.laterEvents.isEmpty() || !options.report.isEmpty())
        whenReady();
}

void DemoWindows::whenReady() {
    readyWait.setInterval(100);
    QObject::connect(&readyWait, &QTimer::timeout, &Window, [this] {
        if (!Window.session().ready())
            return;
        readyWait.stop();
        for (const QString& event : options.laterEvents)
            communicator.sendEvent(event);
        if (options.report.isEmpty())
            return;
        QTimer::singleShot(ReportDelayMs, &Window, [this] {
            Window.setFileChooser(MainWindow::FileQuestion::Report,
                                  [this] { return options.report; });
            Window.saveReport();
        });
    });
    readyWait.start();
}
