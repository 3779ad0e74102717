#include "ComboSet.h"

TSetFrm::TSetFrm(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setWindowTitle(QStringLiteral("SetFrm"));
    setFixedSize(320, 109);
}
