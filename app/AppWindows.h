#pragma once

#include "ComboSet.h"
#include "FormMain.h"
#include "Passwd.h"

#include <memory>

// The three windows of a run. The main window comes first, so that it is the application's
// main window. The value editor and the password dialog are created the first time they are
// needed: neither is seen before a log-in, and building their widgets at start-up costs about
// half a megabyte of memory.
class AppWindows {
public:
    AppWindows() {
        FormMain.UseDialogs([this]() -> TSetFrm& { return SetFrm(); },
                            [this]() -> TPasswdFrm& { return PasswdFrm(); });
    }
    // The dialogs go first; from here on the main window must not create them again.
    ~AppWindows() { FormMain.UseDialogs({}, {}); }
    AppWindows(const AppWindows&) = delete;
    AppWindows& operator=(const AppWindows&) = delete;

    TSetFrm& SetFrm() {
        if (!setFrm)
            setFrm = std::make_unique<TSetFrm>(&FormMain);
        return *setFrm;
    }

    TPasswdFrm& PasswdFrm() {
        if (!passwdFrm)
            passwdFrm = std::make_unique<TPasswdFrm>(&FormMain);
        return *passwdFrm;
    }

    TFormMain FormMain;

private:
    // Declared after the main window, so they go before it.
    std::unique_ptr<TSetFrm> setFrm;
    std::unique_ptr<TPasswdFrm> passwdFrm;
};
