#pragma once

#include "CheckFailuresDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>

// Records and closes every message box that opens while it lives, whether it is shown with
// exec() or with open(). A box that asks is answered with the first of `answers` among its
// buttons; any other box is accepted.
class MessageWatch : public QObject {
public:
    explicit MessageWatch(QStringList answers = {}) : answerTexts(std::move(answers)) {
        connect(&poll, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            details << box->detailedText();
            QStringList shown;
            for (QAbstractButton* button : box->buttons())
                shown << button->text().remove(u'&');
            buttons << shown;
            for (const QString& answer : answerTexts) {
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == answer) {
                        button->click();
                        return;
                    }
                }
            }
            box->accept();
        });
        poll.start(10);
    }
    QStringList texts;
    // The detailed text of each box, shown by its "Show Details..." button; empty: none.
    QStringList details;
    // The buttons of each box, as their texts.
    QList<QStringList> buttons;

private:
    QStringList answerTexts;
    QTimer poll;
};

// Answers every question about values that look wrong (CheckFailuresDialog) that opens while it
// lives: sends anyway, or not, and records each list as "group: setting = value (why)" lines.
class CheckWatch : public QObject {
public:
    explicit CheckWatch(bool send = true) : sendAnyway(send) {
        connect(&poll, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<CheckFailuresDialog*>(QApplication::activeModalWidget());
            if (!answering || !dialog || !dialog->isVisible())
                return;
            QStringList lines;
            for (int row = 0; row < dialog->failureTable()->rowCount(); ++row) {
                const auto text = [&](int column) {
                    return dialog->failureTable()->item(row, column)->text();
                };
                lines << QStringLiteral("%1: %2 = %3 (%4)").arg(text(0), text(1), text(2), text(3));
            }
            listed << lines;
            (sendAnyway ? dialog->sendButton() : dialog->dontSendButton())->click();
        });
        poll.start(10);
    }
    bool sendAnyway;
    // Off: the questions are left to the test.
    bool answering = true;
    QList<QStringList> listed;

private:
    QTimer poll;
};
