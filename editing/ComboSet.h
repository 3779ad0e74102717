#pragma once

#include <QDialog>

// The value editor: a choice list or a filtered edit box for one grid cell.
class TSetFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSetFrm(QWidget* parent = nullptr);
};
