#pragma once

#include "DeviceSession.h"

#include <functional>

#include <QEvent>
#include <QPointer>
#include <QTimer>

// Counts the ticks of a session as they fall due, from its timer's events. Also gives that
// timer, so that a test can hold the ticks back with a QSignalBlocker; ticks falling due
// meanwhile are still counted, but none runs.
class TickWatch : public QObject {
public:
    explicit TickWatch(DeviceSession& watched) : ticker(&watched.tickTimer()) {
        ticker->installEventFilter(this);
    }
    // The session may go first.
    ~TickWatch() override {
        if (ticker)
            ticker->removeEventFilter(this);
    }

    int ticks() const { return counted; }
    QTimer* timer() const { return ticker; }
    // Called with every tick, before the session runs it.
    std::function<void()> onTick;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Timer)
            return false;
        ++counted;
        if (onTick)
            onTick();
        return false;
    }

private:
    QPointer<QTimer> ticker;
    int counted = 0;
};
