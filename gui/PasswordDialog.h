#pragma once

#include "DevicePassword.h"

#include <functional>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The four-digit password dialog, used by the log-in and by the password change. It only
// collects the entry; it never talks to the device. It asks without waiting: the answer comes
// through the callback given to ask().
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int CancelResult = -1;

    explicit PasswordDialog(QWidget* parent = nullptr);
    ~PasswordDialog() override;

    // Shows the dialog, modal to its window, with the caller's title and prompt. `answer` gets
    // the entry plus PasswordOffset after OK, and CancelResult after any other way of closing,
    // the dialog's destruction included.
    void ask(const QString& title, const QString& prompt, std::function<void(int)> answer);
    // Closes a showing dialog without an answer.
    void withdraw();
    // True from ask() until the answer is given or withdrawn.
    bool asking() const { return static_cast<bool>(pending); }

    QLabel* promptLabel() const { return prompt; }
    QLineEdit* entryEdit() const { return entry; }
    QPushButton* okButton() const { return ok; }
    QPushButton* cancelButton() const { return cancel; }

protected:
    void done(int code) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void okClicked();
    bool keepTyped(const QString& typed) const;
    void entryChanged();

    QLabel* prompt;
    QLineEdit* entry;
    QPushButton* ok;
    QPushButton* cancel;
    int result = CancelResult;
    std::function<void(int)> pending;
};
