#pragma once

#include <optional>

#include <QString>

// Good from this GSM signal level up: the device state label turns green.
constexpr int GoodGsmSignal = 16;

// The GSM signal level as the modem reports it (0 to 31, 99 when it does not know), in dBm and
// in a word. The bands follow the usual reading of the level: 0 and 1 are at the noise floor,
// below 10 a link comes and goes, and from 16, where the device state label turns green, the
// link holds.
struct SignalLevel {
    int level = 0;
    std::optional<int> dbm; // nothing for 99
    QString word;           // none, marginal, fair, good, excellent; unknown for 99
};

// Nothing for a text that is not a whole number from 0 to 31 or 99.
std::optional<SignalLevel> readSignalLevel(const QString& text);

// "-67 dBm, excellent", "-113 dBm or less, none", "unknown"; the empty text for a text that is
// not a signal level.
QString describeSignal(const QString& text);

// Whether a level read as a whole number is shown in the good colour: from GoodGsmSignal to 31.
// 99, the modem not knowing, is no good signal.
bool goodSignal(int level);
