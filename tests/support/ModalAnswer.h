#pragma once

#include <functional>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

// Answers the next modal window that `match` accepts, from the event loop that shows it: polls
// QApplication::activeModalWidget() and calls `answer` once. Whatever `answer` does, including
// returning early from a failed check, the window is closed afterwards if it is still shown,
// so that the exec() under test always returns. The poll ends with `context` if nothing matched.
inline void answerModal(QObject* context, std::function<bool(QWidget*)> match,
                        std::function<void(QWidget*)> answer) {
    auto* poll = new QTimer(context);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, match, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !match(modal))
            return;
        poll->stop();
        poll->deleteLater();
        QPointer<QWidget> window(modal);
        answer(modal);
        if (window && window->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(window.data()))
                dialog->reject();
            else
                window->close();
        }
    });
    poll->start();
}

// Answers the next modal showing of `dialog` itself.
inline void answerDialog(QWidget* dialog, std::function<void(QWidget*)> answer) {
    answerModal(
        dialog, [dialog](QWidget* modal) { return modal == dialog; }, std::move(answer));
}
