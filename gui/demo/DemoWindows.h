#pragma once

#include "DemoCommunicator.h"
#include "DemoOptions.h"
#include "MainWindow.h"
#include "SimPanel.h"

#include <QTimer>

// The demo: the tool's own windows, created first as in the tool, then the simulated
// communicator they find on "USB" and its panel. The simulator itself lives as long as the
// process, so the tool's reader thread may read from it until the tool's windows are gone.
struct DemoWindows {
    explicit DemoWindows(const DemoOptions& options = {});

    // Shows the tool and, beside it, the simulator panel; the event log too, if asked for.
    void show();

    MainWindow Window;
    DemoCommunicator communicator;
    SimPanel panel{communicator};

private:
    // Once the tool has read the settings: the later events, then the report.
    void whenReady();

    DemoOptions options;
    QTimer readyWait;
};
