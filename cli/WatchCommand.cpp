#include "WatchCommand.h"

#include "CliExit.h"
#include "CliOptions.h"
#include "CommandTexts.h"
#include "EventLog.h"
#include "HidDevice.h"
#include "Reports.h"
#include "StateFields.h"
#include "Terminal.h"

#include <algorithm>
#include <deque>
#include <utility>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

WatchCommand::WatchCommand(const CliOptions& options, const CliOutput& output)
    : out(output), json(options.json) {
    timer.setInterval(PollMs);
    connect(&timer, &QTimer::timeout, this, &WatchCommand::poll);
    // Emitted on the reader thread.
    connect(&connection, &HidConnection::attachedChanged, this, &WatchCommand::firstLook,
            Qt::QueuedConnection);
    connect(&connection, &HidConnection::attachedChanged, this, &WatchCommand::poll,
            Qt::QueuedConnection);
}

void WatchCommand::start() {
    catchInterrupt(this, [this] { end(); });
    connection.start();
    QTimer::singleShot(FirstLookMs, this, &WatchCommand::firstLook);
}

void WatchCommand::firstLook() {
    if (std::exchange(looking, true))
        return;
    // A communicator listed but not open yet is on its way, unless it is closed to this user.
    if (!connection.isAttached()) {
        if (const ClosedCommunicator closed = connection.closedCommunicator();
            !closed.path.isEmpty())
            out.message(closedMessage(closed) + tr("; waiting for it (Ctrl+C ends)"));
        else if (connection.communicators().isEmpty())
            out.message(tr("no communicator attached; waiting for one (Ctrl+C ends)"));
    }
    poll();
    if (!ended)
        timer.start();
}

void WatchCommand::end() {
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

void WatchCommand::poll() {
    if (ended || !looking)
        return;
    if (standardOutputGone())
        return end();
    qint64 lost = 0;
    const std::deque<DeviceRecord> records = connection.takeRecords(lost);
    if (lost > 0)
        out.message(tr("%1 device reports were lost before they could be printed").arg(lost));
    for (const DeviceRecord& record : records) {
        // The reports of a device plugged in again since the last look come after its going
        // and its coming.
        if (record.attachment != shownAttachment) {
            if (attached && !print(record.stamp, QStringLiteral("detached")))
                return end();
            if (!print(record.stamp, QStringLiteral("attached")))
                return end();
            attached = true;
            shownAttachment = record.attachment;
        }
        if (!printRecord(record))
            return end();
    }
    // The flag first: the reader thread raises the count before the flag.
    const bool nowAttached = connection.isAttached();
    const int attachments = connection.attachments();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (attached && (!nowAttached || attachments != shownAttachment)) {
        attached = false;
        if (!print(now, QStringLiteral("detached")))
            return end();
    }
    if (nowAttached && !attached) {
        attached = true;
        shownAttachment = attachments;
        if (!print(now, QStringLiteral("attached")))
            return end();
    }
}

bool WatchCommand::printRecord(const DeviceRecord& record) {
    if (record.code == EventCode)
        return print(record.stamp, QStringLiteral("event"), QString(), QString(), record.text);
    const StateFieldInfo* field = stateFieldOfCode(record.code);
    if (!field)
        return true;
    return print(record.stamp, QStringLiteral("status"), QLatin1String(field->jsonName),
                 stateCaption(field->field), record.text);
}

bool WatchCommand::print(qint64 stamp, const QString& type, const QString& name,
                         const QString& caption, const QString& text) {
    // As in the event log: a time before the one printed last, as after the clock was set back,
    // takes that one.
    lastStamp = std::max(lastStamp, stamp);
    const QString time = logTimeIso(lastStamp);
    if (json) {
        QJsonObject line{{QStringLiteral("time"), time}, {QStringLiteral("type"), type}};
        if (!name.isEmpty())
            line.insert(QStringLiteral("name"), name);
        if (type != QLatin1String("attached") && type != QLatin1String("detached"))
            line.insert(QStringLiteral("text"), text);
        return out.jsonLine(QJsonDocument(line).toJson(QJsonDocument::Compact));
    }
    // The device's texts go to a terminal with their control characters shown, not obeyed.
    if (type == QLatin1String("status"))
        return out.line(QStringLiteral("%1 %2: %3").arg(time, caption, escapedControls(text)));
    if (type == QLatin1String("event"))
        return out.line(QStringLiteral("%1 event: %2").arg(time, escapedControls(text)));
    return out.line(QStringLiteral("%1 %2").arg(time, type));
}
