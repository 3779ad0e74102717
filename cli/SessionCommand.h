#pragma once

#include "CliOptions.h"
#include "CliOutput.h"
#include "DeviceSession.h"
#include "PasswordSource.h"
#include "SessionPrompts.h"
#include "SettingsCommands.h"
#include "SettingsModel.h"

#include <functional>
#include <optional>

#include <QObject>
#include <QTimer>

// A command that logs into the communicator (read, write, password): it waits up to --wait for
// one to be attached, refuses to choose between several, logs in through the session, which
// asks for the password through these prompts (answered from --password-file, TALVORA_PASSWORD
// or the terminal), and then does its own part with the session's commands. Nothing waits: each
// step follows a signal of the session in the event loop, and the command ends by quitting the
// loop with its exit code.
//
// Threads: the main thread; the session's reader thread attaches the device and reads it.
class SessionCommand : public QObject, private SessionPrompts {
    Q_OBJECT
public:
    // Tries at a password typed on the terminal; one from a file or the environment has one.
    static constexpr int TypedAttempts = 3;

    // readSettings: the log-in reads every setting into the model, for a command that needs
    // the device's values.
    SessionCommand(const CliOptions& options, const CliOutput& out, bool readSettings);

    // From the event loop: the command's own checks, then the search for the communicator.
    void start();

protected:
    // What the command checks before the communicator is looked for; false when it has ended.
    virtual bool prepare() { return true; }
    // The log-in has succeeded, and read every setting when asked to: the command's own part.
    virtual void loggedIn() = 0;
    // The password a password change is to set; nothing declines.
    virtual void askNewPassword(std::function<void(std::optional<int> entered)> answer);

    // Quits the event loop with the exit code; only the first call counts.
    void finish(int code);
    bool hasEnded() const { return ended; }
    void unplugged();

    const CliOptions options;
    CliOutput out;
    SettingsModel model;
    DeviceSession session;
    SettingsCommands commands;

private:
    // SessionPrompts
    void askPassword(PasswordQuestion question,
                     std::function<void(std::optional<int> entered)> answer) override;
    void withdrawPassword() override {}
    void askKeepChanges(int count, std::function<void(bool keep)> answer) override;

    void waitEnded();
    void linkChanged();
    // Looks at where the log-in stands, after each of the session's changes has settled.
    void logInChanged();

    const bool readsSettings;
    QTimer wait;
    PasswordSource passwordSource;
    int attempts = 0;
    bool attachedSeen = false;
    int attachment = 0; // the device's attachment count when the session took it
    bool working = false;
    bool ended = false;
};
