/*
 * Reads and writes the settings as entries of the one SettingsSection, going through SettingKeys
 * in order for whole sets.
 */
#include "SettingsFile.h"

#include "Catalogue.h"
#include "IniFile.h"

void WriteSettingEntry(TIniFile& file, const QString& key, const QString& value) {
    file.WriteString(SettingsSection, key, value);
}

QString ReadSettingEntry(const TIniFile& file, const QString& key) {
    return file.ReadString(SettingsSection, key, QString());
}

void WriteSettings(TIniFile& file, const SettingValues& values) {
    // Each key is written, so a key missing from values is written as the empty value from
    // values.value.
    for (const QString& key : SettingKeys())
        WriteSettingEntry(file, key, values.value(key));
}

SettingValues ReadSettings(const TIniFile& file) {
    SettingValues values;
    for (const QString& key : SettingKeys())
        values.insert(key, ReadSettingEntry(file, key));
    return values;
}
