/*
 * Decides whether text typed by a user can be sent to the device and words the refusal when it
 * cannot. canTravel judges one UTF-16 unit; untravelable collects the offending code points of a
 * whole text; namedCharacters and untravelableReason turn those into a sentence. readWholeNumber
 * reads numbers from the device's replies.
 */
#include "DeviceText.h"

#include <QStringList>

// Qt's Other_Control category holds the C0 and C1 controls, so bytes such as 0x09 or 0x85 are
// refused even though they fit in Latin-1.
bool canTravel(QChar c) {
    return c.unicode() <= 0xFF && c.category() != QChar::Other_Control;
}

QString untravelable(const QString& text) {
    QList<char32_t> found;
    // The c > 0xFF test comes first, so canTravel only sees code points that fit a single QChar;
    // working in UCS-4 also keeps a character beyond the basic plane as one entry.
    for (const char32_t c : text.toUcs4()) {
        if ((c > 0xFF || !canTravel(QChar(c))) && !found.contains(c))
            found.append(c);
    }
    return QString::fromUcs4(found.constData(), found.size());
}

QString namedCharacters(const QString& characters) {
    QStringList names;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QChar unit = characters.at(i);
        // A valid surrogate pair is named as one character and its low half is skipped; a lone
        // surrogate falls through and is named by its code.
        const bool pair = unit.isHighSurrogate() && i + 1 < characters.size() &&
                          characters.at(i + 1).isLowSurrogate();
        const char32_t c =
            pair ? QChar::surrogateToUcs4(unit, characters.at(i + 1)) : unit.unicode();
        i += pair ? 1 : 0;
        if (QChar::category(c) == QChar::Other_Control ||
            QChar::category(c) == QChar::Other_Surrogate)
            names << QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QChar(u'0')).toUpper();
        else
            names << u'\u201C' + QString::fromUcs4(&c, 1) + u'\u201D';
    }
    // Example: three names give "“a”, “b” and “c”"; one name is returned alone; none gives an
    // empty string through value(0).
    return names.size() < 2 ? names.value(0)
                            : names.mid(0, names.size() - 1).join(QStringLiteral(", ")) +
                                  QStringLiteral(" and ") + names.last();
}

QString untravelableReason(const QString& characters) {
    return QStringLiteral("%1 cannot be sent to the device, which takes only Latin-1 characters "
                          "and no control characters")
        .arg(namedCharacters(characters));
}

bool readWholeNumber(const QString& text, int& value) {
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (ok)
        value = number;
    return ok;
}
