/*
 * Turns the level text a modem reports into a number, dBm and a word. It formats that level for
 * display and tells whether a level counts as good.
 */
#include "SignalLevel.h"

#include <QCoreApplication>

namespace {

// 99 is tested before the range check, because it lies outside 0 to 31.
constexpr int UnknownLevel = 99;
constexpr int HighestLevel = 31;

// Bands: 0 to 1 none, 2 to 9 marginal, then fair below GoodGsmSignal, good up to 19, excellent
// from 20.
QString wordOf(int level) {
    if (level <= 1)
        return QStringLiteral("none");
    if (level <= 9)
        return QStringLiteral("marginal");
    if (level < GoodGsmSignal)
        return QStringLiteral("fair");
    if (level <= 19)
        return QStringLiteral("good");
    return QStringLiteral("excellent");
}

} // namespace

std::optional<SignalLevel> readSignalLevel(const QString& text) {
    bool number = false;
    const int level = text.toInt(&number, 10);
    if (!number)
        return std::nullopt;
    if (level == UnknownLevel)
        return SignalLevel{level, std::nullopt, QStringLiteral("unknown")};
    if (level < 0 || level > HighestLevel)
        return std::nullopt;
    // Example: 23 gives -113 + 46 = -67 dBm, excellent; 0 gives -113 and 31 gives -51.
    return SignalLevel{level, -113 + 2 * level, wordOf(level)};
}

QString describeSignal(const QString& text) {
    const std::optional<SignalLevel> signal = readSignalLevel(text);
    if (!signal)
        return {};
    if (!signal->dbm)
        return signal->word;
    // The modem's scale ends at both sides: 0 stands for anything weaker, 31 for anything
    // stronger.
    if (signal->level == 0)
        return QCoreApplication::translate("SignalLevel", "%1 dBm or less, %2")
            .arg(*signal->dbm)
            .arg(signal->word);
    if (signal->level == HighestLevel)
        return QCoreApplication::translate("SignalLevel", "%1 dBm or more, %2")
            .arg(*signal->dbm)
            .arg(signal->word);
    return QStringLiteral("%1 dBm, %2").arg(*signal->dbm).arg(signal->word);
}

// 99 is above HighestLevel, so a modem that does not know never counts as good.
bool goodSignal(int level) {
    return level >= GoodGsmSignal && level <= HighestLevel;
}
