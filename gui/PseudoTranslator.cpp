/*
 * Stands in for a real translation by accenting each unaccented vowel of every source text and
 * padding each of its lines with tildes.
 */
#include "PseudoTranslator.h"

#include <QStringList>

QString PseudoTranslator::translate(const char*, const char* sourceText, const char*, int) const {
    if (!sourceText || !*sourceText)
        return {};
    return lengthened(QString::fromUtf8(sourceText));
}

QString PseudoTranslator::lengthened(const QString& text) {
    static const QString plain = QStringLiteral("aeiouAEIOU");
    static const QString accented = QStringLiteral("àéîöüÀÉÎÖÜ");
    // Each line is padded on its own, so line breaks stay where they were; an empty line stays
    // empty.
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.isEmpty())
            continue;
        for (qsizetype i = 0; i < line.size(); ++i) {
            // After % comes a placeholder, after & a mnemonic: both stay as they are.
            if (i > 0 && (line[i - 1] == u'%' || line[i - 1] == u'&'))
                continue;
            if (const qsizetype at = plain.indexOf(line[i]); at >= 0)
                line[i] = accented[at];
        }
        // Rounds 40% of the line's length up, e.g. 5 characters give (20 + 9) / 10 = 2 tildes.
        line += QString((line.size() * 4 + 9) / 10, u'~');
    }
    return lines.join(u'\n');
}
