#pragma once

#include "SettingChecks.h"

#include <optional>
#include <vector>

#include <QObject>
#include <QStringList>

// The 28 settings as the tool holds them. For each key: the value shown (read from the device,
// typed, or taken from a file), the value the device last confirmed (read from it, or
// acknowledged by a set), whether the two differ (a change not stored) and whether the value
// fails its checks. Every view of the settings (the grids, the comparison, the report, the
// command line) reads it; none keeps values of its own.
//
// Threads: UI thread only.
class SettingsModel : public QObject {
    Q_OBJECT
public:
    explicit SettingsModel(QObject* parent = nullptr);

    // The keys of the 28 settings, in the order of every reading, saving and storing.
    const QStringList& keys() const { return keyList; }

    QString value(const QString& key) const;
    SettingValues values() const { return shown; }
    // Changes the value shown; the device's value stays as it was. Keys that are none of the 28
    // are ignored.
    void setValue(const QString& key, const QString& value);
    // The same for several at once, with one re-check.
    void setValues(const SettingValues& values);

    // The device told, or acknowledged, this value: it is shown and confirmed.
    void setDeviceValue(const QString& key, const QString& value);
    // The device's value, or nothing while the device has not told it.
    std::optional<QString> deviceValue(const QString& key) const;
    // Whether the device has told any value since the tool started.
    bool anyRead() const { return !confirmed.isEmpty(); }

    // The settings whose value shown differs from the device's, in the settings' order.
    QStringList changedKeys() const;
    int changeCount() const { return changes; }
    // The values that fail a check, in the settings' order: one entry per key, its reasons
    // joined.
    const std::vector<CheckFailure>& failures() const { return failing; }
    // Why the value of a key fails, or the empty text.
    QString failure(const QString& key) const;

    // "N changes not stored", or the empty text when there are none.
    static QString changesText(int changes);

signals:
    // The value shown of a key changed.
    void valueChanged(const QString& key);
    // The device's value of a key changed.
    void deviceValueChanged(const QString& key);
    // What fails, or what differs from the device, may have changed: marks are to be redrawn.
    void marksChanged();
    // The number of settings not stored changed.
    void changesCounted(int changes);

private:
    void recheck();

    QStringList keyList;
    SettingValues shown;
    SettingValues confirmed;
    std::vector<CheckFailure> failing;
    int changes = 0;
};
