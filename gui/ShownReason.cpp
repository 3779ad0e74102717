#include "ShownReason.h"

#include "Catalogue.h"

#include <QCoreApplication>
#include <QRegularExpression>

QString shownReason(const QString& key, const QString& why) {
    if (!isSecret(key))
        return why;
    // A value read back is quoted whole, up to the last closing quote.
    static const QRegularExpression readBack(QStringLiteral("read back as \u201C.*\u201D"));
    // A list of characters, each quoted or named by its code: "“Ł”, “ź” and U+0009".
    static const QRegularExpression characters(
        QStringLiteral("(?:\u201C.\u201D|U\\+[0-9A-F]{4,6})"
                       "(?:(?:, | and )(?:\u201C.\u201D|U\\+[0-9A-F]{4,6}))*"));
    QString shown = why;
    shown.replace(readBack, QCoreApplication::translate("ShownReason", "read back otherwise"));
    shown.replace(characters, QCoreApplication::translate("ShownReason", "some of its characters"));
    return shown;
}
