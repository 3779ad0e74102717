#include "Passwd.h"

TPasswdFrm::TPasswdFrm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Password"));
    setFixedSize(296, 65);
}
