#include "SignalLevel.h"

#include <QCoreApplication>

namespace {

constexpr int UnknownLevel = 99;
constexpr int HighestLevel = 31;

QString WordOf(int level) {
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

std::optional<SignalLevel> ReadSignalLevel(const QString& text) {
    bool number = false;
    const int level = text.toInt(&number, 10);
    if (!number)
        return std::nullopt;
    if (level == UnknownLevel)
        return SignalLevel{level, std::nullopt, QStringLiteral("unknown")};
    if (level < 0 || level > HighestLevel)
        return std::nullopt;
    return SignalLevel{level, -113 + 2 * level, WordOf(level)};
}

QString DescribeSignal(const QString& text) {
    const std::optional<SignalLevel> signal = ReadSignalLevel(text);
    if (!signal)
        return {};
    if (!signal->Dbm)
        return signal->Word;
    // The modem's scale ends at both sides: 0 stands for anything weaker, 31 for anything
    // stronger.
    if (signal->Level == 0)
        return QCoreApplication::translate("SignalLevel", "%1 dBm or less, %2")
            .arg(*signal->Dbm)
            .arg(signal->Word);
    if (signal->Level == HighestLevel)
        return QCoreApplication::translate("SignalLevel", "%1 dBm or more, %2")
            .arg(*signal->Dbm)
            .arg(signal->Word);
    return QStringLiteral("%1 dBm, %2").arg(*signal->Dbm).arg(signal->Word);
}

bool GoodSignal(int level) {
    return level >= GoodGsmSignal && level <= HighestLevel;
}
