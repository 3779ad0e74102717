#include "SettingsModel.h"

#include "Catalogue.h"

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
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        const auto found = shown.find(entry.key());
        if (found == shown.end() || *found == entry.value())
            continue;
        *found = entry.value();
        changed << entry.key();
    }
    if (changed.isEmpty())
        return;
    recheck();
    for (const QString& key : changed)
        emit valueChanged(key);
}

void SettingsModel::setDeviceValue(const QString& key, const QString& value) {
    if (!shown.contains(key))
        return;
    const bool deviceChanged = !confirmed.contains(key) || confirmed.value(key) != value;
    confirmed.insert(key, value);
    const bool valueChange = shown.value(key) != value;
    shown.insert(key, value);
    recheck();
    if (valueChange)
        emit valueChanged(key);
    if (deviceChanged)
        emit deviceValueChanged(key);
}

std::optional<QString> SettingsModel::deviceValue(const QString& key) const {
    const auto found = confirmed.constFind(key);
    if (found == confirmed.cend())
        return std::nullopt;
    return *found;
}

QStringList SettingsModel::changedKeys() const {
    QStringList changed;
    for (const QString& key : keyList) {
        const auto device = confirmed.constFind(key);
        if (device != confirmed.cend() && shown.value(key) != *device)
            changed << key;
    }
    return changed;
}

QString SettingsModel::failure(const QString& key) const {
    for (const CheckFailure& failure : failing) {
        if (failure.key == key)
            return failure.why;
    }
    return QString();
}

QString SettingsModel::changesText(int changes) {
    if (changes == 0)
        return QString();
    return changes == 1 ? tr("1 change not stored") : tr("%1 changes not stored").arg(changes);
}

void SettingsModel::recheck() {
    failing = checkSettings(shown);
    const int counted = static_cast<int>(changedKeys().size());
    emit marksChanged();
    if (counted != changes) {
        changes = counted;
        emit changesCounted(changes);
    }
}
