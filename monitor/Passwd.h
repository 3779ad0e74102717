#pragma once

#include <QDialog>

// The four-digit password dialog, used by the log-in and by the password change.
class TPasswdFrm : public QDialog {
    Q_OBJECT
public:
    explicit TPasswdFrm(QWidget* parent = nullptr);
};
