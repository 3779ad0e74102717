#pragma once

#include "SettingChecks.h"

#include <optional>
#include <vector>

#include <QHash>
#include <QObject>
#include <QStringList>

// What the tool knows of the value a device holds for one setting.
struct DeviceKnowledge {
    enum class State {
        NeverTold, // no device has told it since the tool started
        Holds,     // the device told it, or the value was read back or acknowledged
        NotRead,   // a reading asked and the device, still there, gave no answer
        EitherOf,  // `value` was sent and not acknowledged: the device holds it or `before`
    };
    State state = State::NeverTold;
    QString value;
    std::optional<QString> before; // EitherOf: what the device held before, where known
};

// The 28 settings as the tool holds them. For each key: the value shown (read from the device,
// typed, or taken from a file), what the tool knows of the device's value (confirmed by a
// reading or an acknowledged set, not read, or either of two after a set not acknowledged),
// whether the value shown is a change not stored and whether it fails its checks. Every view
// of the settings (the grids, the comparison, the report, the command line) reads it; none
// keeps values of its own.
//
// A setting the device did not answer is unknown, not empty: it shows empty, is no change and
// is left out of every store until a value is given for it (typed, or taken from a file).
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
    // The device was found to hold this value; the value shown stays as it is.
    void setDeviceHolds(const QString& key, const QString& value);
    // A reading got no answer for this setting: what the device holds is unknown. It shows
    // empty until a value is given for it.
    void setNotRead(const QString& key);
    // `sent` was written and not acknowledged: the device may hold it or its value before.
    void setUnacknowledged(const QString& key, const QString& sent);
    // The device's value, or nothing while it is not known.
    std::optional<QString> deviceValue(const QString& key) const;
    DeviceKnowledge knowledge(const QString& key) const { return device.value(key); }
    // Whether the device has told any value since the tool started.
    bool anyRead() const;

    // The settings a reading did not get and no value has been given for since, in the
    // settings' order.
    QStringList notReadKeys() const;
    // Whether the setting is one of notReadKeys.
    bool isNotRead(const QString& key) const;
    // The settings Store sends: all but those not read, in the settings' order.
    QStringList storableKeys() const;
    // The settings whose value shown is not known to be the device's: differing from it, not
    // acknowledged, or given after a reading that did not get it; in the settings' order.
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
    // What fails, or what differs from the device, may have changed: marks are to be redrawn.
    void marksChanged();
    // The number of settings not stored changed.
    void changesCounted(int changes);

private:
    void recheck();
    void setKnowledge(const QString& key, DeviceKnowledge known);

    QStringList keyList;
    SettingValues shown;
    QHash<QString, DeviceKnowledge> device;
    // Keys not read that were given a value since: they are to be stored.
    QStringList givenAfterMiss;
    std::vector<CheckFailure> failing;
    int changes = 0;
};
