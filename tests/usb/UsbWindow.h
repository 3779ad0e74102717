#pragma once

#include "Controls.h"
#include "MainWindow.h"
#include "MessageWatch.h"

#include <QToolButton>
#include <QtTest>

namespace usb {

// The program's main window, built with the real hidapi: the window searches /dev for the
// communicator as it does at a desk. The file dialog of Save is answered by saveName, and the
// questions about values that look wrong with "Send anyway".
struct Window {
    Window() {
        window.setFileChooser(MainWindow::FileQuestion::Save, [this] { return saveName; });
        window.show();
    }
    // Logged in, with every setting and the firmware version read.
    bool ready() {
        return window.toolBar()->isVisible() && window.session().ready() &&
               !window.session().loggingIn();
    }
    // The 28 values shown, by key.
    SettingValues values() { return window.model().values(); }
    // Commands end later than they are started: waits until none runs.
    bool commandDone(int timeoutMs) {
        return QTest::qWaitFor([this] { return !window.commands().running(); }, timeoutMs);
    }

    MainWindow window;
    QString saveName;
    CheckWatch checks;
};

} // namespace usb
