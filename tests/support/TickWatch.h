#pragma once

#include "DeviceSession.h"

#include <functional>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

// Counts the ticks of a session as they fall due. The session keeps its timer to itself, so it
// is told from its timer events: the one repeating timer of TickMs that lives inside the
// session object. Also gives that timer, so that a test can hold the ticks back with a
// QSignalBlocker; ticks falling due meanwhile are still counted, but none runs.
class TickWatch : public QObject {
public:
    explicit TickWatch(DeviceSession& watched) : session(watched) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TickWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    int ticks() const { return counted; }
    // Null until the first tick has fallen due.
    QTimer* timer() const { return ticker; }
    // Called with every tick, before the session runs it.
    std::function<void()> onTick;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Timer)
            return false;
        const auto* at = reinterpret_cast<const char*>(watched);
        const auto* from = reinterpret_cast<const char*>(&session);
        if (at < from || at >= from + sizeof(DeviceSession))
            return false;
        auto* timer = qobject_cast<QTimer*>(watched);
        if (!timer || timer->isSingleShot() || timer->interval() != DeviceSession::TickMs)
            return false;
        ticker = timer;
        ++counted;
        if (onTick)
            onTick();
        return false;
    }

private:
    DeviceSession& session;
    QPointer<QTimer> ticker;
    int counted = 0;
};
