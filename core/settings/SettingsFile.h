#pragma once

#include "SettingChecks.h"

#include <vector>

#include <QString>
#include <QStringList>

class IniFile;

// The section of a settings file that holds the 28 settings, one entry per device key.
inline const QString SettingsSection = QStringLiteral("KT5");

// One setting's entry. Every writer of settings files goes through these two, so that the
// window and the command line write the same bytes for the same values. False, and the file
// unchanged, when its encoding cannot hold the value.
bool writeSettingEntry(IniFile& file, const QString& key, const QString& value);
// The empty text for an entry the file lacks.
QString readSettingEntry(const IniFile& file, const QString& key);

// The 28 settings in the settings' order; a key missing from values is written empty, one of
// `leftOut` (values not known) has no entry at all, so that opening the file leaves it as it
// is. A file never holds a value other than the one given: when the file cannot hold a value so
// that it reads back as given (a character its encoding lacks; an 8-bit file that would be taken
// for UTF-8), nothing is written, and each such value is returned with why.
std::vector<CheckFailure> writeSettings(IniFile& file, const SettingValues& values,
                                        const QStringList& leftOut = {});
// The 28 settings of the file; an entry the file lacks reads as the empty text.
SettingValues readSettings(const IniFile& file);
// The keys of the 28 settings that the file lacks, in the settings' order.
QStringList missingSettings(const IniFile& file);
// What opening the file does with a setting it lacks: send it empty, which empties it on the
// device, or leave it out, which leaves the device's value as it is.
enum class MissingEntries { Empty, LeaveAlone };
// The values opening the file sends: the file's 28, less those it lacks when they are left
// alone.
SettingValues valuesToOpen(const IniFile& file, MissingEntries missing);

// What the settings section holds that reading passes over, one line each for messages: an
// entry given more than once (the first counts), a second section of the name (not read) and
// entries that are none of the 28 settings (not read). Empty for a clean file.
QStringList settingsFileWarnings(const IniFile& file);
