/*
 * Runs the watch loop. start catches the interrupt, starts the connection and schedules firstLook,
 * which a queued attachedChanged can bring sooner. firstLook polls once and then starts the timer
 * that polls every PollMs. Each poll compares the attached flag and every state text with what was
 * printed last, prints a line for each difference, then drains the connection's events. A failed
 * print, a gone standard output or an interrupt all lead to end, which stops the timer and leaves
 * the event loop once.
 */
#include "StatusWatch.h"

#include "CliExit.h"
#include "Terminal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The time for a watch line: local, with milliseconds and the offset from UTC.
QString timeStamp() {
    const QDateTime now = QDateTime::currentDateTime();
    // The same instant as a fixed offset from UTC, so the ISO text carries that offset.
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

} // namespace

StatusWatch::StatusWatch(const CliOutput& output, bool asJson) : out(output), json(asJson) {
    timer.setInterval(PollMs);
    connect(&timer, &QTimer::timeout, this, &StatusWatch::poll);
    // Emitted on the reader thread.
    connect(&connection, &HidConnection::attachedChanged, this, &StatusWatch::firstLook,
            Qt::QueuedConnection);
}

void StatusWatch::start() {
    catchInterrupt(this, [this] { end(); });
    connection.start();
    QTimer::singleShot(FirstLookMs, this, &StatusWatch::firstLook);
}

void StatusWatch::firstLook() {
    // Both the single shot and the queued attachedChanged call this, and only the first gets
    // through, so the waiting message is said at most once.
    if (std::exchange(looking, true))
        return;
    if (!connection.isAttached())
        out.message(tr("no communicator attached; waiting for one (Ctrl+C ends)"));
    poll();
    // The poll may already have ended the watch, and then the timer must stay stopped.
    if (!ended)
        timer.start();
}

void StatusWatch::end() {
    if (std::exchange(ended, true))
        return;
    timer.stop();
    // A reader that has gone ends the watch as Ctrl+C does; any other failure is said.
    if (out.closed() && !out.broken()) {
        out.message(out.failure());
        QCoreApplication::exit(ExitFileRefused);
        return;
    }
    QCoreApplication::exit(ExitDone);
}

void StatusWatch::poll() {
    if (ended)
        return;
    if (standardOutputGone())
        return end();
    const bool nowAttached = connection.isAttached();
    // attached starts false, so a device open at the first look prints "attached" once.
    if (nowAttached != attached) {
        attached = nowAttached;
        if (!print(attached ? QStringLiteral("attached") : QStringLiteral("detached")))
            return end();
    }
    const StatusTexts status = connection.status();
    for (const StateFieldInfo& field : stateFields()) {
        const QString& text = status[field.field];
        QString& printed = shown[static_cast<size_t>(field.field)];
        // shown starts empty, so the first look prints every non-empty text, while empty ones stay
        // silent.
        if (text == printed)
            continue;
        printed = text;
        if (!print(QStringLiteral("status"), QLatin1String(field.jsonName),
                   stateCaption(field.field), text))
            return end();
    }
    // Drains every queued event on each poll, stopping at the NoEventText marker.
    for (StampedText event = connection.nextEvent(); event.text != HidConnection::NoEventText;
         event = connection.nextEvent()) {
        if (!print(QStringLiteral("event"), QString(), QString(), event.text))
            return end();
    }
}

bool StatusWatch::print(const QString& type, const QString& name, const QString& caption,
                        const QString& text) {
    const QString time = timeStamp();
    if (json) {
        QJsonObject line{{QStringLiteral("time"), time}, {QStringLiteral("type"), type}};
        if (!name.isEmpty())
            line.insert(QStringLiteral("name"), name);
        // Attach and detach lines carry only the time and the type.
        if (type != QLatin1String("attached") && type != QLatin1String("detached"))
            line.insert(QStringLiteral("text"), text);
        return out.jsonLine(QJsonDocument(line).toJson(QJsonDocument::Compact));
    }
    if (type == QLatin1String("status"))
        return out.line(QStringLiteral("%1 %2: %3").arg(time, caption, text));
    if (type == QLatin1String("event"))
        return out.line(QStringLiteral("%1 event: %2").arg(time, text));
    return out.line(QStringLiteral("%1 %2").arg(time, type));
}
