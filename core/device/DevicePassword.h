#pragma once

#include <optional>

#include <QString>

// The device keeps its password in its setting "PW": four digits plus PasswordOffset, or
// NoPasswordValue for a device that asks for none. Every password the tool sets or compares
// goes through this offset, so that a stored password lies between PasswordOffset and
// PasswordOffset + 9999: never 0 (an empty "PW" reply), never -1 (a cancelled entry), never the
// no-password value.
constexpr int PasswordOffset = 10000;
constexpr int NoPasswordValue = 907381;
constexpr int PasswordDigitCount = 4;

// The "PW" value of four decimal digits; nothing for any other text.
std::optional<int> passwordValue(const QString& digits);
