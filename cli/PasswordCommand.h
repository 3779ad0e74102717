#pragma once

#include "PasswordSource.h"
#include "SessionCommand.h"

#include <functional>
#include <optional>

// password: logs in and sets a new four-digit password through the session's password change.
// The new one comes from --new-password-file or TALVORA_NEW_PASSWORD, checked before the device
// is looked for, or is typed twice after the log-in, so that the prompts come in their order.
class PasswordCommand : public SessionCommand {
    Q_OBJECT
public:
    PasswordCommand(const CliOptions& options, const CliOutput& out);

private:
    bool prepare() override;
    void loggedIn() override;
    void askNewPassword(std::function<void(std::optional<int> entered)> answer) override;
    void changed(const CommandOutcome& outcome);
    // The value of an entry from the source; nothing, and the message said, when there is none
    // or it is not four digits.
    std::optional<int> take(PasswordSource& source);

    PasswordSource newSource;
    std::optional<int> newValue;
};
