#pragma once

#include "SessionPrompts.h"

#include <functional>
#include <memory>
#include <optional>

#include <QObject>

// The one password question open at a time, asked through the prompts for the log-in or for a
// password change. A question still open when another device is attached is withdrawn, and its
// asker then gets it as declined, on the event loop: a command that waits on it ends, and the
// log-in it holds up starts. An answer the prompts give to a withdrawn question after all is
// dropped, and so is one given after this object or the asker's context has gone.
//
// Threads: UI thread.
class PasswordPrompt : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(std::optional<int> entered)>;

    explicit PasswordPrompt(SessionPrompts& prompts, QObject* parent = nullptr);

    // `answer` is not called once `context` has been destroyed.
    void ask(SessionPrompts::PasswordQuestion question, const QObject* context, Answer answer);
    void withdraw();

private:
    SessionPrompts& prompts;
    // The answer of the question last asked, emptied once given or withdrawn.
    std::shared_ptr<Answer> openQuestion;
};
