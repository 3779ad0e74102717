#include "DemoWindows.h"


#include <QToolButton>

namespace {

// The panel sits right of the tool's window, which keeps its place at the top-left corner.
constexpr int PanelGap = 16;
// From the toolbar being shown to the report, so that it holds the first status reports.
constexpr int ReportDelayMs = 2000;

} // namespace

DemoWindows::DemoWindows(const DemoOptions& options) : Options(options) {
    Communicator.SetPassword(options.Password);
    for (const QString& event : options.Events)
        Communicator.SendEvent(event);
}

void DemoWindows::Show() {
    Window.show();
    // Sized before it is placed: a later resize would make the position the client area's,
    // and a window manager would push the title bar off the screen.
    Panel.adjustSize();
    Panel.move(Window.frameGeometry().right() + PanelGap, 0);
    Panel.show();
    if (Options.EventLog)
        Window.showEventLog();
    if (!Options.LaterEvents.isEmpty() || !Options.Report.isEmpty())
        WhenReady();
}

void DemoWindows::WhenReady() {
    ReadyWait.setInterval(100);
    QObject::connect(&ReadyWait, &QTimer::timeout, &Window, [this] {
        if (!Window.session().ready())
            return;
        ReadyWait.stop();
        for (const QString& event : Options.LaterEvents)
            Communicator.SendEvent(event);
        if (Options.Report.isEmpty())
            return;
        QTimer::singleShot(ReportDelayMs, &Window, [this] {
            Window.setFileChooser(MainWindow::FileQuestion::Report,
                                  [this] { return Options.Report; });
            Window.saveReport();
        });
    });
    ReadyWait.start();
}
