#pragma once

#include "SettingChecks.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

// The 28 settings side by side, in the order of the grids: in the tool, on the device, in a
// settings file. A setting whose file value differs from the tool's or the device's is marked,
// and the differences are counted; a value that fails its checks is shown in red, with why in
// its tool tip. "Take the file's values" ends the dialog accepted; the caller then puts the file's
// values into the grids, where they are changes not stored yet. Secrets are masked.
//
// Threads: UI thread.
class CompareDialog : public QDialog {
    Q_OBJECT
public:
    // A key missing from `device` is a value the device has not told; one missing from `file`
    // is an entry the file lacks.
    CompareDialog(const QString& fileName, const SettingValues& tool, const SettingValues& device,
                  const SettingValues& file, QWidget* parent = nullptr);

    QLabel* summaryLabel() const { return summary; }
    QTableWidget* comparisonTable() const { return table; }
    QPushButton* takeButton() const { return take; }
    QPushButton* closeButton() const { return keep; }

private:
    QLabel* summary;
    QTableWidget* table;
    QPushButton* take;
    // "Close": the grids keep their values.
    QPushButton* keep;
};
