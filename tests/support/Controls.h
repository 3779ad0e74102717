#pragma once

#include <QObject>
#include <QString>

// A control of a window by its object name; the test stops loudly when there is none.
template <typename T> T* control(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
    return found;
}
