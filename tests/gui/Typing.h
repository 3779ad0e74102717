#pragma once

#include <QtTest>

// Types text into a widget one character at a time; '\b' stands for Backspace. Characters
// beyond ASCII, which QTest cannot map to a key, go as text-only key events.
inline void typeText(QWidget* widget, const QString& keys) {
    for (const QChar key : keys) {
        if (key == u'\b') {
            QTest::keyClick(widget, Qt::Key_Backspace);
        } else if (key.unicode() < 0x80) {
            QTest::keyClicks(widget, QString(key));
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(key), {});
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(key), {});
        }
    }
}
