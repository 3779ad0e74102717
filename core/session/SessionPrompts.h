#pragma once

#include <functional>
#include <optional>

// What the session asks the user, answered by the window with its dialogs and by the command
// line from its options, files and terminal. Each answer comes through its callback, now or
// later; the session never waits for one, and ignores an answer that comes for a device that
// has gone meanwhile.
class SessionPrompts {
public:
    enum class PasswordQuestion {
        LogIn,       // the device's password, to open it
        NewPassword, // the password the device is to get
    };

    virtual ~SessionPrompts() = default;

    // Four digits: the answer is the entry plus PasswordOffset, or nothing when the user
    // declines.
    virtual void askPassword(PasswordQuestion question,
                             std::function<void(std::optional<int> entered)> answer) = 0;
    // Takes back a password question still open, as the device it was asked for has gone and
    // another has come: its answer is not given.
    virtual void withdrawPassword() = 0;
    // A reading from the device replaced `count` values that were not stored: whether to put
    // them back, over the device's values (still marked as not stored).
    virtual void askKeepChanges(int count, std::function<void(bool keep)> answer) = 0;
};
