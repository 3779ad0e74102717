#pragma once

#include "SettingChecks.h"

#include <functional>
#include <vector>

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

// Lists the values that fail their checks before they are sent (group, setting, value, why)
// and asks whether to send anyway. Nothing is sent unless the user says so: "Don't send" is
// the default button, and Escape and the close box answer the same.
//
// Threads: UI thread.
class CheckFailuresDialog : public QDialog {
    Q_OBJECT
public:
    CheckFailuresDialog(const std::vector<CheckFailure>& failures, const SettingValues& values,
                        QWidget* parent = nullptr);

    // True when the user chose to send anyway; `ask` shows the dialog and gives its result.
    static bool sendAnyway(const std::vector<CheckFailure>& failures, const SettingValues& values,
                           QWidget* parent, const std::function<int(QDialog&)>& ask);

    QLabel* questionLabel() const { return question; }
    QTableWidget* failureTable() const { return table; }
    QPushButton* sendButton() const { return send; }
    QPushButton* dontSendButton() const { return dontSend; }

private:
    QLabel* question;
    QTableWidget* table;
    QPushButton* send;
    QPushButton* dontSend;
};
