#pragma once

#include "SessionCommand.h"
#include "SettingChecks.h"

#include <QStringList>

// write: checks a settings file with the window's checks, logs in and sends its values in the
// window's order (with --changed-only, only those that differ from the device's values, which
// the log-in reads then), through the session's Open. Ctrl+C, SIGTERM or a hang-up lets the
// request under way end, then stops, and names what was sent and what was not.
class WriteCommand : public SessionCommand {
    Q_OBJECT
public:
    WriteCommand(const CliOptions& options, const CliOutput& out);

private:
    bool prepare() override;
    void loggedIn() override;
    void sent(const CommandOutcome& outcome);
    void interruptArrived();
    // A write stopped by a signal before it sent anything.
    void stoppedBeforeSending();

    QString shownName; // the file as messages name it
    SettingValues values;
    QStringList unanswered; // by the device, when the log-in read its values
    QStringList keys;       // sent, in their order
};
