#pragma once

#include <optional>
#include <vector>

#include <QMap>
#include <QString>

struct SettingRow;

// Values by device key; a key that is missing counts as an empty value.
using SettingValues = QMap<QString, QString>;

// A value that fails its checks, and why, in words for the user.
struct CheckFailure {
    QString key;
    QString why;
};

// Why a value breaks the rules of its own setting, or nothing when it keeps them. The rules go
// beyond the characters that the value's editor lets through, since a value may also come from
// a settings file or a device: a choice must be one of the choices, exactly as written; a
// required length holds for a value that is not empty; an address, a port and a dialed number
// must have their form; nothing may be longer than its setting allows or than one request can
// carry, or hold a character that cannot travel.
std::optional<QString> checkValue(const SettingRow& row, const QString& value);

// What a key missing from a set of values stands for.
enum class MissingValue {
    Empty,   // an empty value, checked as such
    Unknown, // a value not known: not checked, nor any rule across settings that needs it
};

// Every value of a whole set that fails, by its own setting's rules and across settings (an
// input that reports to a monitoring station without an IP address; both stations at the same
// address and port, compared as numbers), in the settings' order: one entry per key, its
// reasons joined.
std::vector<CheckFailure> checkSettings(const SettingValues& values,
                                        MissingValue missing = MissingValue::Empty);
