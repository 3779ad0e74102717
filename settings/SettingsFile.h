#pragma once

#include "SettingChecks.h"

#include <QString>

class TIniFile;

// The section of a settings file that holds the 28 settings, one entry per device key.
inline const QString SettingsSection = QStringLiteral("KT5");

// One setting's entry. Every writer of settings files goes through these two, so that the
// window and the command line write the same bytes for the same values.
void WriteSettingEntry(TIniFile& file, const QString& key, const QString& value);
// The empty text for an entry the file lacks.
QString ReadSettingEntry(const TIniFile& file, const QString& key);

// The 28 settings in the settings' order; a key missing from values is written empty.
void WriteSettings(TIniFile& file, const SettingValues& values);
// The 28 settings of the file; an entry the file lacks reads as the empty text.
SettingValues ReadSettings(const TIniFile& file);
