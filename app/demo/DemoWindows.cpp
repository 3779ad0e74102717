#include "DemoWindows.h"

#include "VisitRecord.h"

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
    Windows.FormMain.show();
    // Sized before it is placed: a later resize would make the position the client area's,
    // and a window manager would push the title bar off the screen.
    Panel.adjustSize();
    Panel.move(Windows.FormMain.frameGeometry().right() + PanelGap, 0);
    Panel.show();
    if (Options.EventLog)
        Windows.FormMain.Visit->ShowEventLog();
    if (!Options.LaterEvents.isEmpty() || !Options.Report.isEmpty())
        WhenReady();
}

void DemoWindows::WhenReady() {
    ReadyWait.setInterval(100);
    QObject::connect(&ReadyWait, &QTimer::timeout, &Windows.FormMain, [this] {
        if (!Windows.FormMain.ToolBar1->isVisible())
            return;
        ReadyWait.stop();
        for (const QString& event : Options.LaterEvents)
            Communicator.SendEvent(event);
        if (Options.Report.isEmpty())
            return;
        QTimer::singleShot(ReportDelayMs, &Windows.FormMain, [this] {
            TVisitRecord& visit = *Windows.FormMain.Visit;
            visit.ChooseReportFile = [this] { return Options.Report; };
            visit.SaveReport();
        });
    });
    ReadyWait.start();
}
