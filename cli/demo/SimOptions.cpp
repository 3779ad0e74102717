/*
 * Takes the demo's leading "--sim-" arguments off a command line and turns them into a SimOptions,
 * leaving the program name and everything after them to the program. takeSimOptions walks the
 * arguments from the second on, splits each into a name and a value, sets the matching field and
 * judges the value. The helpers milliseconds and readTimed parse the time and timed-text values.
 * The first unknown name or unusable value ends the parse, with nothing returned and the reason in
 * error.
 */
#include "SimOptions.h"

#include "CommunicatorModel.h"
#include "DemoCommunicator.h"

namespace {

// Only a non-negative integer counts as a time: "250" gives 250 ms, "0" gives 0 ms, while "-5" or
// "soon" give nothing.
std::optional<std::chrono::milliseconds> milliseconds(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return std::chrono::milliseconds(value);
}

// "N:TEXT", or with a code "N:CODE:TEXT".
std::optional<SimOptions::Timed> readTimed(const QString& text, bool withCode) {
    // Splits on every colon; the text is joined back at the end, so it may hold colons itself:
    // "500:7:a:b" with a code gives 500 ms, code 7 and text "a:b".
    const QStringList parts = text.split(u':');
    // At least a time and a text are needed, plus a code when asked for; "500" alone fails, while
    // "500:" gives an empty text.
    if (parts.size() < (withCode ? 3 : 2))
        return std::nullopt;
    const std::optional<std::chrono::milliseconds> after = milliseconds(parts[0]);
    if (!after)
        return std::nullopt;
    SimOptions::Timed timed{*after, 0, QString()};
    int rest = 1;
    if (withCode) {
        bool ok = false;
        timed.code = parts[1].toInt(&ok);
        // The code must fit in one byte, 0 to 255.
        if (!ok || timed.code < 0 || timed.code > 255)
            return std::nullopt;
        rest = 2;
    }
    timed.text = parts.mid(rest).join(u':');
    return timed;
}

} // namespace

std::optional<SimOptions> takeSimOptions(const QStringList& arguments, QStringList& remaining,
                                         QString& error) {
    SimOptions options;
    // The program name stays first in remaining; an empty argument list leaves remaining empty.
    remaining = arguments.mid(0, 1);
    qsizetype at = 1;
    // Scanning stops at the first argument that does not begin with "--sim-", so a --sim- option
    // written after the program's own is left to the program.
    for (; at < arguments.size() && arguments[at].startsWith(QLatin1String("--sim-")); ++at) {
        QString name = arguments[at];
        QString value;
        bool hasValue = false;
        // "--sim-latency-ms=20" is split at its first '=' into name and value; without '=' the
        // value comes from the next argument.
        if (const qsizetype equals = name.indexOf(u'='); equals > 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
            hasValue = true;
        }
        const bool flag = name == QLatin1String("--sim-unplugged") ||
                          name == QLatin1String("--sim-no-access") ||
                          name == QLatin1String("--sim-second-communicator");
        if (!flag && !hasValue) {
            // The next argument is taken as the value whatever it looks like, even "--other", and
            // at moves past it.
            if (at + 1 >= arguments.size()) {
                error = QStringLiteral("%1 needs a value").arg(name);
                return std::nullopt;
            }
            value = arguments[++at];
        }
        bool ok = true;
        if (name == QLatin1String("--sim-unplugged")) {
            options.unplugged = true;
        } else if (name == QLatin1String("--sim-no-access")) {
            options.noAccess = true;
        } else if (name == QLatin1String("--sim-second-communicator")) {
            options.secondCommunicator = true;
        } else if (name == QLatin1String("--sim-password")) {
            options.password = value;
            // The password is accepted only when storedPasswordOf gives a value for it.
            ok = storedPasswordOf(value).has_value();
        } else if (name == QLatin1String("--sim-value")) {
            // KEY=VALUE needs a non-empty key; the value is everything after the first '=', so it
            // may hold '=' itself. A rejected entry is still stored, but the whole parse then
            // returns nothing.
            const qsizetype equals = value.indexOf(u'=');
            ok = equals > 0;
            options.values.emplace_back(value.left(equals).toLatin1(),
                                        value.mid(equals + 1).toLatin1());
        } else if (name == QLatin1String("--sim-latency-ms")) {
            const auto latency = milliseconds(value);
            ok = latency.has_value();
            options.latency = latency.value_or(std::chrono::milliseconds(0));
        } else if (name == QLatin1String("--sim-plug-after-ms")) {
            options.plugAfter = milliseconds(value);
            ok = options.plugAfter.has_value();
        } else if (name == QLatin1String("--sim-unplug-after-ms")) {
            options.unplugAfter = milliseconds(value);
            ok = options.unplugAfter.has_value();
        } else if (name == QLatin1String("--sim-event-after-ms")) {
            const auto timed = readTimed(value, false);
            ok = timed.has_value();
            if (timed)
                options.events.push_back(*timed);
        } else if (name == QLatin1String("--sim-status-after-ms")) {
            const auto timed = readTimed(value, true);
            ok = timed.has_value();
            if (timed)
                options.statuses.push_back(*timed);
        } else if (name == QLatin1String("--sim-ignore-key")) {
            options.ignoredKey = value.toLatin1();
            ok = !value.isEmpty();
        } else if (name == QLatin1String("--sim-node-dir")) {
            options.nodeDir = value;
            ok = !value.isEmpty();
        } else if (name == QLatin1String("--sim-record")) {
            options.recordFile = value;
            ok = !value.isEmpty();
        } else {
            // A name beginning "--sim-" that is not known here is an error, never passed on to the
            // program.
            error = QStringLiteral("unknown demo option %1").arg(name);
            return std::nullopt;
        }
        if (!ok) {
            error = QStringLiteral("%1 cannot take '%2'").arg(name, value);
            return std::nullopt;
        }
    }
    // Everything from the first argument that is not a --sim- option on follows the program name,
    // in its order.
    remaining += arguments.mid(at);
    return options;
}
