/*
 * Holds, for each setting key, the value shown and what is known of the device's value, and from
 * these derives which settings are changes not stored, which are not read and which fail their
 * checks. Every call that changes `shown` or `device` ends in recheck, which recomputes the
 * failures and the change count before any valueChanged is emitted, so listeners of valueChanged
 * already see fresh marks. `givenAfterMiss` holds keys that were not read but then got a value
 * through setValues; any new knowledge from setKnowledge clears the key from it. Only the keys put
 * into `shown` by the constructor are accepted: every setter ignores any other key.
 */
#include "SettingsModel.h"

#include "Catalogue.h"

#include <algorithm>

// Every key starts shown empty with no entry in `device`, so device.value(key) yields the default
// NeverTold; with nothing changed, recheck leaves `changes` at 0 and emits no changesCounted.
SettingsModel::SettingsModel(QObject* parent) : QObject(parent), keyList(settingKeys()) {
    for (const QString& key : keyList)
        shown.insert(key, QString());
    recheck();
}

QString SettingsModel::value(const QString& key) const {
    return shown.value(key);
}

void SettingsModel::setValue(const QString& key, const QString& value) {
    setValues({{key, value}});
}

void SettingsModel::setValues(const SettingValues& values) {
    QStringList changed;
    // A key outside `shown`, or one whose value is already the one given, is skipped, so a call
    // that changes nothing emits nothing and skips the re-check.
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        const auto found = shown.find(entry.key());
        if (found == shown.end() || *found == entry.value())
            continue;
        *found = entry.value();
        changed << entry.key();
    }
    if (changed.isEmpty())
        return;
    // A value given for a setting not read is the user's, to be stored.
    for (const QString& key : changed) {
        // Only a key whose device state is NotRead is marked; the check on contains keeps the list
        // free of duplicates when the same key is given again.
        if (device.value(key).state == DeviceKnowledge::State::NotRead &&
            !givenAfterMiss.contains(key))
            givenAfterMiss << key;
    }
    // The re-check runs once for the whole batch, before the per-key signals.
    recheck();
    for (const QString& key : changed)
        emit valueChanged(key);
}

void SettingsModel::setKnowledge(const QString& key, DeviceKnowledge known) {
    // Whatever the device now tells replaces a value given after a miss, so the key stops counting
    // as given by the user.
    givenAfterMiss.removeAll(key);
    device.insert(key, std::move(known));
}

void SettingsModel::setDeviceValue(const QString& key, const QString& value) {
    if (!shown.contains(key))
        return;
    setKnowledge(key, {DeviceKnowledge::State::Holds, value, {}});
    // Compared before the insert, so valueChanged fires only when the value shown really moves.
    const bool valueChange = shown.value(key) != value;
    shown.insert(key, value);
    recheck();
    if (valueChange)
        emit valueChanged(key);
}

void SettingsModel::setDeviceHolds(const QString& key, const QString& value) {
    if (!shown.contains(key))
        return;
    setKnowledge(key, {DeviceKnowledge::State::Holds, value, {}});
    // The value shown is left as it is, so if it differs from `value` the key turns up in
    // changedKeys.
    recheck();
}

void SettingsModel::setNotRead(const QString& key) {
    if (!shown.contains(key))
        return;
    setKnowledge(key, {DeviceKnowledge::State::NotRead, {}, {}});
    // What the cell showed was another reading's, or typed: neither is what the device holds.
    const bool valueChange = !shown.value(key).isEmpty();
    shown.insert(key, QString());
    recheck();
    if (valueChange)
        emit valueChanged(key);
}

void SettingsModel::setUnacknowledged(const QString& key, const QString& sent) {
    if (!shown.contains(key))
        return;
    const DeviceKnowledge known = device.value(key);
    // Example: the device holds "A" and "B" is sent without acknowledgement, giving EitherOf "B"
    // or "A"; sending "B" again keeps "A" as before, while sending "C" leaves before empty, since
    // the device may hold "B" or "A".
    std::optional<QString> before;
    if (known.state == DeviceKnowledge::State::Holds)
        before = known.value;
    // Sent again and again not acknowledged: whatever was possible before still is, unless
    // the same value was sent.
    else if (known.state == DeviceKnowledge::State::EitherOf && known.value == sent)
        before = known.before;
    setKnowledge(key, {DeviceKnowledge::State::EitherOf, sent, before});
    recheck();
}

std::optional<QString> SettingsModel::deviceValue(const QString& key) const {
    const auto found = device.constFind(key);
    if (found == device.cend() || found->state != DeviceKnowledge::State::Holds)
        return std::nullopt;
    return found->value;
}

bool SettingsModel::anyRead() const {
    // Any state but NeverTold counts, so a setting that was not read or not acknowledged also
    // makes this true.
    return std::ranges::any_of(device, [](const DeviceKnowledge& known) {
        return known.state != DeviceKnowledge::State::NeverTold;
    });
}

bool SettingsModel::isNotRead(const QString& key) const {
    return device.value(key).state == DeviceKnowledge::State::NotRead &&
           !givenAfterMiss.contains(key);
}

QStringList SettingsModel::notReadKeys() const {
    QStringList missed;
    for (const QString& key : keyList) {
        if (isNotRead(key))
            missed << key;
    }
    return missed;
}

QStringList SettingsModel::storableKeys() const {
    QStringList storable;
    for (const QString& key : keyList) {
        // A key never told is storable, and so is one not read once a value has been given for it.
        if (!isNotRead(key))
            storable << key;
    }
    return storable;
}

QStringList SettingsModel::changedKeys() const {
    QStringList changed;
    for (const QString& key : keyList) {
        const DeviceKnowledge known = device.value(key);
        switch (known.state) {
        case DeviceKnowledge::State::NeverTold:
            break;
        case DeviceKnowledge::State::Holds:
            // Example: the device holds "5" and "6" is shown, so the key is listed; an EitherOf
            // key is always listed, even when the value shown is the one sent.
            if (shown.value(key) != known.value)
                changed << key;
            break;
        case DeviceKnowledge::State::NotRead:
            if (givenAfterMiss.contains(key))
                changed << key;
            break;
        case DeviceKnowledge::State::EitherOf:
            changed << key;
            break;
        }
    }
    return changed;
}

QString SettingsModel::failure(const QString& key) const {
    // The first entry with this key is returned.
    for (const CheckFailure& failure : failing) {
        if (failure.key == key)
            return failure.why;
    }
    return QString();
}

QString SettingsModel::changesText(int changes) {
    if (changes == 0)
        return QString();
    // Example: 3 gives "3 changes not stored"; 0 gives the empty text.
    return changes == 1 ? tr("1 change not stored") : tr("%1 changes not stored").arg(changes);
}

void SettingsModel::recheck() {
    // The checks run on every value shown, including the empty ones of keys not read, which the
    // next line removes.
    failing = checkSettings(shown);
    // A value not read is no value: nothing of it can fail.
    std::erase_if(failing, [this](const CheckFailure& failure) { return isNotRead(failure.key); });
    const int counted = static_cast<int>(changedKeys().size());
    // Marks are redrawn on every re-check; the count is announced only when it moves.
    emit marksChanged();
    if (counted != changes) {
        changes = counted;
        emit changesCounted(changes);
    }
}
