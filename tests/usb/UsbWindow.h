#pragma once

#include "AppWindows.h"
#include "MessageWatch.h"
#include "TTableRule.h"

#include <QToolButton>
#include <QtTest>

namespace usb {

// The program's three windows, built with the real hidapi: the window searches /dev for the
// communicator as it does at a desk. The file dialog of Save is answered by saveName, and the
// questions about values that look wrong with "Send anyway".
struct Window {
    Window() {
        windows.FormMain.show();
        windows.FormMain.ChooseSaveFile = [this] { return saveName; };
    }
    TFormMain& Form() { return windows.FormMain; }
    // Logged in, with every setting read.
    bool ready() { return Form().ToolBar1->isVisible(); }
    // The 28 values shown, by key.
    SettingValues values() {
        SettingValues values;
        for (TTableRule* table : {Form().trGPRSConnection.get(), Form().trMS.get(),
                                  Form().trBS.get(), Form().trIN1.get(), Form().trIN2.get()}) {
            for (const auto& [caption, key] : table->KeyOf())
                values.insert(key, table->GetValue(caption));
        }
        return values;
    }

    AppWindows windows;
    QString saveName;
    CheckWatch checks;
};

} // namespace usb
