#include "PasswordPrompt.h"

#include "GuardedCallback.h"

#include <utility>

#include <QTimer>

PasswordPrompt::PasswordPrompt(SessionPrompts& sessionPrompts, QObject* parent)
    : QObject(parent), prompts(sessionPrompts) {}

void PasswordPrompt::ask(SessionPrompts::PasswordQuestion question, const QObject* context,
                         Answer answer) {
    auto pending = std::make_shared<Answer>(guardedBy(context, std::move(answer)));
    openQuestion = pending;
    // The prompts may keep the answer after this object has gone: the guard drops it then.
    prompts.askPassword(question,
                        guardedBy(this, Answer([pending](std::optional<int> entered) {
                                      if (const Answer given = std::exchange(*pending, nullptr))
                                          given(entered);
                                  })));
}

void PasswordPrompt::withdraw() {
    prompts.withdrawPassword();
    const auto question = std::exchange(openQuestion, nullptr);
    if (!question || !*question)
        return;
    // The prompts give no answer to a withdrawn question, and a password change waiting on one
    // would hold the session, and so the new device's log-in, for ever. Told later, as an answer
    // is: the attach under way has then settled whether its log-in waits for that command.
    QTimer::singleShot(0, this,
                       [declined = std::exchange(*question, nullptr)] { declined(std::nullopt); });
}
