#pragma once

#include "SettingChecks.h"

#include <optional>
#include <vector>

#include <QObject>
#include <QStringList>

class TTableRule;

// What the grids hold against what the device holds. For each setting it keeps the value the
// device last confirmed (read from it, or acknowledged by a set) and marks every value cell
// that differs from it as not stored; it checks every value after each change and marks the
// ones that fail, with the reason in the cell's tool tip. UI thread.
class TChangeMarks : public QObject {
    Q_OBJECT
public:
    // The tables in the settings' order; they must outlive this object.
    explicit TChangeMarks(std::vector<TTableRule*> tables, QObject* parent = nullptr);

    // The device confirmed this value of the setting.
    void SetDeviceValue(const QString& key, const QString& value);
    // The device's value, or nothing while the device has not told it.
    std::optional<QString> DeviceValue(const QString& key) const;

    // Every value shown, by key.
    SettingValues Values() const;
    // The value shown for one setting.
    QString Value(const QString& key) const;
    void SetValue(const QString& key, const QString& value);
    // The settings whose value shown differs from the device's, in the settings' order.
    QStringList Changed() const;
    // The values that fail a check, in the settings' order, as found by the last Recheck.
    const std::vector<CheckFailure>& Failures() const { return failures; }

    // Checks every value again and redraws the marks. Runs by itself whenever a value cell
    // changes.
    void Recheck();

    // "N changes not stored", or the empty text when there are none.
    static QString ChangesText(int changes);

signals:
    // The number of settings not stored changed.
    void ChangesCounted(int changes);

private:
    struct Cell {
        TTableRule* Table;
        QString Caption;
        QString Key;
    };
    const Cell* CellOf(const QString& key) const;

    std::vector<Cell> cells; // in the settings' order
    SettingValues deviceValues;
    std::vector<CheckFailure> failures;
    int counted = 0;
    bool rechecking = false;
};
