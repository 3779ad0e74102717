#pragma once

#include <QTranslator>

// A translation for trying the windows with longer texts: every text comes back with its vowels
// accented and each line 40% longer, placeholders, mnemonics and line breaks kept. Installed by
// the application when TALVORA_PSEUDO_TRANSLATION is set, and by the tests of the layouts.
//
// Threads: any; it holds no state.
class PseudoTranslator : public QTranslator {
    Q_OBJECT
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }

    // The text as this translation gives it.
    static QString lengthened(const QString& text);
};
