/*
 * Checks setting values before they are stored or sent. CheckValue tests one value against its
 * catalogue row and, for some keys, against the form of an address, port or dialed number, then
 * joins every reason it finds into one text. CheckSettings runs CheckValue over each setting and
 * adds reasons that span settings through AddReason. It then sorts the failures into the order
 * that SettingKeys gives.
 */
#include "SettingChecks.h"

#include "Catalogue.h"
#include "DeviceText.h"

#include <algorithm>

#include <QStringList>

namespace {

// The form some settings' values must have, besides the characters they may hold.
enum class Form { Any, Address, Port, DialedNumber };

Form FormOf(QStringView key) {
    if (key == u"IP1" || key == u"IP2")
        return Form::Address;
    if (key == u"PORT1" || key == u"PORT2")
        return Form::Port;
    if (key == u"PHNR1" || key == u"PHNR2")
        return Form::DialedNumber;
    return Form::Any;
}

// "A or B", "A, B or C".
QString Alternatives(const QStringList& items) {
    // With fewer than two items, value(0) gives the lone item, or the empty text when there is
    // none.
    if (items.size() < 2)
        return items.value(0);
    // For {"A", "B", "C"} this is "A, B" + " or " + "C".
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
           items.last();
}

bool IsDecimal(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool IsAddress(const QString& value) {
    const QStringList parts = value.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        // The size test keeps a long run of digits from reaching toInt: "256" fails on its value
        // and "0001" on its size. An empty part, as in "1..2.3", fails IsDecimal.
        if (!IsDecimal(part) || part.size() > 3 || part.toInt() > 255)
            return false;
    }
    return true;
}

bool IsPort(const QString& value) {
    // Up to five digits, then a range check: "0" and "65536" both fail.
    return IsDecimal(value) && value.size() <= 5 && value.toInt() >= 1 && value.toInt() <= 65535;
}

QString Quoted(const QString& characters) {
    QStringList quoted;
    for (const QChar c : characters)
        quoted << u'\u201C' + QString(c) + u'\u201D';
    // Each character goes in curly quotes and the list says "and": "ab" gives “a” and “b”, "abc"
    // gives “a”, “b” and “c”.
    return Alternatives(quoted).replace(QStringLiteral(" or "), QStringLiteral(" and "));
}

// Merges a reason into the first failure already listed for the key, so the cross-setting checks
// add no second entry for it.
void AddReason(std::vector<CheckFailure>& failures, const QString& key, const QString& why) {
    for (CheckFailure& failure : failures) {
        if (failure.Key == key) {
            failure.Why += QStringLiteral("; ") + why;
            return;
        }
    }
    failures.push_back({key, why});
}

} // namespace

std::optional<QString> CheckValue(const SettingRow& row, const QString& value) {
    const QString key = QString::fromLatin1(row.Key);
    const QString allowed = QString::fromLatin1(row.Allowed);
    const QStringList choices = ChoicesOf(row);
    QStringList reasons;

    // Characters that cannot travel are reported here, whatever the other checks find.
    if (const QString refused = Untravelable(value); !refused.isEmpty())
        reasons << UntravelableReason(refused);
    // A row with choices is checked only for membership; the character and length rules below
    // apply only to rows without choices.
    if (!choices.isEmpty()) {
        if (!choices.contains(value))
            reasons << QStringLiteral("expected %1").arg(Alternatives(choices));
    } else {
        if (!allowed.isEmpty()) {
            QString outside;
            for (const QChar c : value) {
                // Each refused character is listed once, and characters that cannot travel are
                // skipped because the check above already named them.
                if (!allowed.contains(c) && CanTravel(c) && !outside.contains(c))
                    outside += c;
            }
            if (!outside.isEmpty())
                reasons << QStringLiteral("%1 not allowed here").arg(Quoted(outside));
        }
        // The required length applies only to rows with an allowed set, and an empty value passes
        // it. When it fails, the maximum length is not checked as well.
        if (!allowed.isEmpty() && row.RequiredLength > 0 && !value.isEmpty() &&
            value.size() != row.RequiredLength)
            reasons << QStringLiteral("expected %1 characters or none").arg(row.RequiredLength);
        else if (row.MaxLength > 0 && value.size() > row.MaxLength)
            reasons << QStringLiteral("longer than %1 characters").arg(row.MaxLength);
    }
    // The key, one more character and the value must fit in MaxRequestText; the message gives what
    // is left for the value.
    if (key.size() + 1 + value.size() > MaxRequestText)
        reasons << QStringLiteral("too long for one request to the device (at most %1 characters)")
                       .arg(MaxRequestText - key.size() - 1);

    // Empty values skip the form checks, so an empty IP or port passes here.
    if (!value.isEmpty()) {
        switch (FormOf(key)) {
        case Form::Address:
            if (!IsAddress(value))
                reasons << QStringLiteral("expected four numbers from 0 to 255 with dots between "
                                          "them, such as 192.168.1.10");
            break;
        case Form::Port:
            if (!IsPort(value))
                reasons << QStringLiteral("expected a port number from 1 to 65535");
            break;
        case Form::DialedNumber:
            // A '+' anywhere after the first character fails: "+49" passes, "4+9" does not.
            if (value.lastIndexOf(u'+') > 0)
                reasons << QStringLiteral("\u201C+\u201D only as the first character");
            break;
        case Form::Any:
            break;
        }
    }
    if (reasons.isEmpty())
        return std::nullopt;
    return reasons.join(QStringLiteral("; "));
}

std::vector<CheckFailure> CheckSettings(const SettingValues& values) {
    std::vector<CheckFailure> failures;
    for (const CatalogueSetting& setting : SettingsInOrder()) {
        const QString key = QString::fromLatin1(setting.Row->Key);
        if (const std::optional<QString> why = CheckValue(*setting.Row, values.value(key)))
            failures.push_back({key, *why});
    }

    // An input that reports to a station with no address reports to nobody.
    for (const QString& input : {QStringLiteral("IN1REP"), QStringLiteral("IN2REP")}) {
        const QString reporting = values.value(input);
        for (const int station : {1, 2}) {
            const QString name = QStringLiteral("MS%1").arg(station);
            // The station must appear as a whole space-separated word, so "MS12" does not name
            // station 1.
            const bool named = reporting.split(u' ').contains(name);
            if (named && values.value(QStringLiteral("IP%1").arg(station)).isEmpty())
                AddReason(failures, input,
                          QStringLiteral("reports to monitoring station %1, which has no IP "
                                         "address")
                              .arg(station));
        }
    }
    // Two stations at one address and port are one station: the backup is no backup.
    const QString address = values.value(QStringLiteral("IP1"));
    // Two empty addresses do not count. Ports are compared as text, so "80" and "080" differ.
    if (!address.isEmpty() && address == values.value(QStringLiteral("IP2")) &&
        values.value(QStringLiteral("PORT1")) == values.value(QStringLiteral("PORT2"))) {
        // All four keys get the reason, so each of them shows it.
        for (const QString& key : {QStringLiteral("IP1"), QStringLiteral("PORT1"),
                                   QStringLiteral("IP2"), QStringLiteral("PORT2")})
            AddReason(failures, key,
                      QStringLiteral("monitoring stations 1 and 2 have the same address and "
                                     "port"));
    }

    // Back into the settings' order, which the reasons across settings may have left.
    const QStringList order = SettingKeys();
    std::ranges::sort(failures, [&order](const CheckFailure& a, const CheckFailure& b) {
        // A key that is missing from order gets index -1 and sorts first.
        return order.indexOf(a.Key) < order.indexOf(b.Key);
    });
    return failures;
}
