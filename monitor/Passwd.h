#pragma once

#include "DevicePassword.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The four-digit password dialog, used by the log-in and by the password change. It only
// collects the entry; it never talks to the device.
class TPasswdFrm : public QDialog {
    Q_OBJECT
public:
    static constexpr int CancelResult = -1;

    explicit TPasswdFrm(QWidget* parent = nullptr);

    // Shows the dialog modally with the caller's title and prompt. The result is the entry
    // plus PasswordOffset after OK, and CancelResult after any other way of closing,
    // including the dialog being destroyed while it is shown.
    int Ask(const QString& title, const QString& prompt);
    int exec() override;

    // Closes a showing dialog as Cancel does; its Ask then returns CancelResult.
    void CancelAsk();
    // True from the start of a modal showing until its Ask or exec has returned.
    bool Asking() const { return asking; }

    QLabel* lbx1;
    QPushButton* pbtOK;
    QLineEdit* edpw;
    QPushButton* Button1;

public slots:
    void pbtOKClick();
    void Button1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool edpwKeyPress(const QString& typed) const;
    void edpwKeyUp();

    int result = CancelResult;
    bool asking = false;
};
