#pragma once

#include "ComboSet.h"
#include "FormMain.h"
#include "Passwd.h"

// The three windows of a run, created in start-up order: the main window first, so that it
// is the application's main window, then the value editor and the password dialog, hidden.
struct AppWindows {
    AppWindows() { FormMain.UseDialogs(&SetFrm, &PasswdFrm); }

    TFormMain FormMain;
    TSetFrm SetFrm{&FormMain};
    TPasswdFrm PasswdFrm{&FormMain};
};
