/*
 * Checks setting values in words for the user. checkValue runs one value through its row's rules
 * (characters that cannot travel, choices or allowed characters and lengths, the size of one
 * request, then the form of an address, port or dialed number) and joins the reasons with "; ".
 * checkSettings runs checkValue on each setting in catalogue order, then adds the rules across
 * settings through addReason, which keeps one entry per key. Last, it sorts the entries back into
 * the settings' order.
 */
#include "SettingChecks.h"

#include "Catalogue.h"
#include "DeviceText.h"

#include <algorithm>
#include <array>

#include <QCoreApplication>
#include <QStringList>

namespace {

// The context in which the reasons are translated.
struct SettingChecks {
    // Gives the struct a static tr() whose translation context is "SettingChecks", so every reason
    // below is looked up there.
    Q_DECLARE_TR_FUNCTIONS(SettingChecks)
};

// The form some settings' values must have, besides the characters they may hold.
enum class Form { Any, Address, Port, DialedNumber };

// Keys other than these six get Form::Any, which adds no check beyond the row's own rules.
Form formOf(QStringView key) {
    if (key == u"IP1" || key == u"IP2")
        return Form::Address;
    if (key == u"PORT1" || key == u"PORT2")
        return Form::Port;
    if (key == u"PHNR1" || key == u"PHNR2")
        return Form::DialedNumber;
    return Form::Any;
}

// "A or B", "A, B or C"; `lastTwo` joins the last two, as "%1 or %2" does.
QString alternatives(const QStringList& items, const QString& lastTwo) {
    // Fewer than two items returns the only one, or the empty text for none. {"A","B","C"} joins
    // "A, B" and "C" through lastTwo to give "A, B or C".
    if (items.size() < 2)
        return items.value(0);
    return lastTwo.arg(items.mid(0, items.size() - 1).join(QStringLiteral(", ")), items.last());
}

QString alternatives(const QStringList& items) {
    return alternatives(items, SettingChecks::tr("%1 or %2"));
}

// Only ASCII 0 to 9 count, and the empty text does not, so an empty part or port fails.
bool isDecimal(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// "1.2.3" and "1.2.3.4.5" fail on the count, and "1..2.3" fails on its empty part. The three-digit
// cap refuses "0255" even though it would read as 255.
bool isAddress(const QString& value) {
    const QStringList parts = value.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (!isDecimal(part) || part.size() > 3 || part.toInt() > 255)
            return false;
    }
    return true;
}

bool isPort(const QString& value) {
    // The five-digit cap keeps toInt() within range. "00080" passes here as 80 and is caught later
    // as a leading zero.
    return isDecimal(value) && value.size() <= 5 && value.toInt() >= 1 && value.toInt() <= 65535;
}

// Many device stacks read a number that begins with 0 as octal: 010 is 8 there.
bool leadingZero(const QString& number) {
    // A lone "0" is an ordinary number and is not flagged; "08" is.
    return number.size() > 1 && number.front() == u'0';
}

// An address as its four numbers, or nothing when it has not the form of one. Leading zeros
// are read as the decimal digits they are.
std::optional<std::array<int, 4>> addressNumbers(const QString& value) {
    if (!isAddress(value))
        return std::nullopt;
    const QStringList parts = value.split(u'.');
    return std::array<int, 4>{parts[0].toInt(), parts[1].toInt(), parts[2].toInt(),
                              parts[3].toInt()};
}

// Whether two addresses, or two ports, name the same: by their numbers where both are numbers,
// else by their text.
bool sameAddress(const QString& a, const QString& b) {
    // When either side is not an address, the two texts must be exactly equal.
    const auto numbersA = addressNumbers(a);
    const auto numbersB = addressNumbers(b);
    return numbersA && numbersB ? *numbersA == *numbersB : a == b;
}

bool samePort(const QString& a, const QString& b) {
    // The nine-digit cap keeps toInt() from overflowing. "80" and "080" are the same port;
    // anything else compares as text.
    return isDecimal(a) && isDecimal(b) && a.size() <= 9 && b.size() <= 9 ? a.toInt() == b.toInt()
                                                                          : a == b;
}

QString quoted(const QString& characters) {
    // "ab" becomes "“a” and “b”".
    QStringList quoted;
    for (const QChar c : characters)
        quoted << u'\u201C' + QString(c) + u'\u201D';
    return alternatives(quoted, SettingChecks::tr("%1 and %2"));
}

// A linear search, so a key keeps its one entry and its reasons stay in the order they were added.
void addReason(std::vector<CheckFailure>& failures, const QString& key, const QString& why) {
    for (CheckFailure& failure : failures) {
        if (failure.key == key) {
            failure.why += QStringLiteral("; ") + why;
            return;
        }
    }
    failures.push_back({key, why});
}

} // namespace

std::optional<QString> checkValue(const SettingRow& row, const QString& value) {
    const QString key = QString::fromLatin1(row.key);
    const QString allowed = QString::fromLatin1(row.allowed);
    const QStringList choices = choicesOf(row);
    QStringList reasons;

    // Reported first, so the loop below can skip these characters rather than name them twice.
    if (const QString refused = untravelable(value); !refused.isEmpty())
        reasons << untravelableReason(refused);
    // A row with choices skips the allowed-character and length checks; the match is exact, case
    // included.
    if (!choices.isEmpty()) {
        if (!choices.contains(value))
            reasons << SettingChecks::tr("expected %1").arg(alternatives(choices));
    } else {
        if (!allowed.isEmpty()) {
            QString outside;
            // Each outside character is named once, in the order it first appears.
            for (const QChar c : value) {
                if (!allowed.contains(c) && canTravel(c) && !outside.contains(c))
                    outside += c;
            }
            if (!outside.isEmpty())
                reasons << SettingChecks::tr("%1 not allowed here").arg(quoted(outside));
        }
        // A required length applies only where allowed characters are set. When it fails, the
        // maximum length is not reported as well.
        if (!allowed.isEmpty() && row.requiredLength > 0 && !value.isEmpty() &&
            value.size() != row.requiredLength)
            reasons << SettingChecks::tr("expected %1 characters or none").arg(row.requiredLength);
        else if (row.maxLength > 0 && value.size() > row.maxLength)
            reasons << SettingChecks::tr("longer than %1 characters").arg(row.maxLength);
    }
    // Key, one separator and value must fit in MaxRequestText. For "IP1" that leaves
    // MaxRequestText - 4 characters, and this holds even for a choice.
    if (key.size() + 1 + value.size() > MaxRequestText)
        reasons << SettingChecks::tr(
                       "too long for one request to the device (at most %1 characters)")
                       .arg(MaxRequestText - key.size() - 1);

    // An empty value skips the form checks, so an empty address or port passes here.
    if (!value.isEmpty()) {
        switch (formOf(key)) {
        case Form::Address:
            // The leading-zero check runs only once the address has its form.
            if (!isAddress(value))
                reasons << SettingChecks::tr(
                    "expected four numbers from 0 to 255 with dots between "
                    "them, such as 192.168.1.10");
            else if (std::ranges::any_of(value.split(u'.'), leadingZero))
                reasons << SettingChecks::tr("a number begins with 0: many devices read that as "
                                             "octal, so the alarms would go to another address");
            break;
        case Form::Port:
            if (!isPort(value))
                reasons << SettingChecks::tr("expected a port number from 1 to 65535");
            else if (leadingZero(value))
                reasons << SettingChecks::tr(
                    "begins with 0: many devices read that as octal, so the "
                    "alarms would go to another port");
            break;
        case Form::DialedNumber:
            // A position above 0 means a "+" after the first character: "+49" passes, "4+9" does
            // not.
            if (value.lastIndexOf(u'+') > 0)
                reasons << SettingChecks::tr("\u201C+\u201D only as the first character");
            break;
        case Form::Any:
            break;
        }
    }
    if (reasons.isEmpty())
        return std::nullopt;
    return reasons.join(QStringLiteral("; "));
}

std::vector<CheckFailure> checkSettings(const SettingValues& values, MissingValue missing) {
    // With MissingValue::Empty every key counts as known. With Unknown, every listed key must be
    // present in values.
    const auto known = [&](std::initializer_list<const char*> keys) {
        return missing == MissingValue::Empty ||
               std::ranges::all_of(keys, [&values](const char* key) {
                   return values.contains(QLatin1StringView(key));
               });
    };
    std::vector<CheckFailure> failures;
    for (const CatalogueSetting& setting : settingsInOrder()) {
        const QString key = QString::fromLatin1(setting.row->key);
        // A missing key in Unknown mode is skipped. In Empty mode, values.value() gives "" and
        // that is checked.
        if (!known({setting.row->key}))
            continue;
        if (const std::optional<QString> why = checkValue(*setting.row, values.value(key)))
            failures.push_back({key, *why});
    }

    // An input that reports to a station with no address reports to nobody.
    for (const char* input : {"IN1REP", "IN2REP"}) {
        // The value is split on single blanks, and only the exact word "MS1" or "MS2" names a
        // station.
        const QString reporting = values.value(QLatin1StringView(input));
        for (const int station : {1, 2}) {
            const QString name = QStringLiteral("MS%1").arg(station);
            const bool named = reporting.split(u' ').contains(name);
            const char* address = station == 1 ? "IP1" : "IP2";
            if (named && known({input, address}) &&
                values.value(QLatin1StringView(address)).isEmpty())
                addReason(failures, QLatin1StringView(input),
                          SettingChecks::tr("reports to monitoring station %1, which has no "
                                            "IP address")
                              .arg(station));
        }
    }
    // Two stations at one address and port are one station: the backup is no backup.
    const QString address = values.value(QStringLiteral("IP1"));
    // An empty IP1 is not compared, so two stations with no address are not reported here.
    if (known({"IP1", "IP2", "PORT1", "PORT2"}) && !address.isEmpty() &&
        sameAddress(address, values.value(QStringLiteral("IP2"))) &&
        samePort(values.value(QStringLiteral("PORT1")), values.value(QStringLiteral("PORT2")))) {
        // All four keys get the reason, merged into any entry they already have.
        for (const QString& key : {QStringLiteral("IP1"), QStringLiteral("PORT1"),
                                   QStringLiteral("IP2"), QStringLiteral("PORT2")})
            addReason(failures, key,
                      SettingChecks::tr("monitoring stations 1 and 2 have the same address "
                                        "and port"));
    }

    // Back into the settings' order, which the reasons across settings may have left.
    const QStringList order = settingKeys();
    // Keys are unique after addReason, so the sort's lack of stability does not matter. Each
    // comparison searches the key list.
    std::ranges::sort(failures, [&order](const CheckFailure& a, const CheckFailure& b) {
        return order.indexOf(a.key) < order.indexOf(b.key);
    });
    return failures;
}
