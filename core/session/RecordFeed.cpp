#include "RecordFeed.h"

#include "HidConnection.h"
#include "Reports.h"
#include "SignalLevel.h"
#include "StateFields.h"

#include <deque>
#include <utility>

#include <QCoreApplication>
#include <QDateTime>

namespace {

// "Z1: ALARM (was IDLE)"; the GSM signal also in dBm and a word. The entry also keeps the status
// code and where its new text stands.
LogEntry statusChangeEntry(const DeviceRecord& record) {
    const QString name = stateLogName(record.code);
    QString text = name + QStringLiteral(": ") +
                   (record.text.isEmpty() ? QCoreApplication::translate("DeviceSession", "(empty)")
                                          : record.text);
    if (record.code == GsmSignalCode) {
        if (const QString signal = describeSignal(record.text); !signal.isEmpty())
            text += QStringLiteral(", ") + signal;
    }
    if (!record.previous.isEmpty())
        text += QCoreApplication::translate("DeviceSession", " (was %1)").arg(record.previous);
    LogEntry entry(record.stamp, LogKind::StatusChange, std::move(text));
    entry.status = record.code;
    entry.valueFrom = static_cast<quint16>(name.size() + 2);
    entry.valueLength = static_cast<quint16>(record.text.size());
    return entry;
}

} // namespace

RecordFeed::RecordFeed(HidConnection& hidConnection, EventLog& log)
    : connection(hidConnection), eventLog(log) {}

void RecordFeed::take() {
    std::vector<LogEntry> waiting = entries();
    if (!waiting.empty())
        eventLog.add(std::move(waiting));
}

void RecordFeed::attached(int attachment) {
    // The attachment's story starts with the reader thread's record of it; one lost with the
    // reports that gave way is said now.
    take();
    if (attachLogged < attachment) {
        attachLogged = attachment;
        eventLog.addToolEntry(AttachedEntryText);
    }
}

qint64 RecordFeed::detached(int attachment) {
    take();
    if (detachLogged < attachment) {
        detachLogged = attachment;
        detachStamp = QDateTime::currentMSecsSinceEpoch();
        eventLog.add(detachStamp, LogKind::Tool, DetachedEntryText);
    }
    return detachStamp;
}

std::vector<LogEntry> RecordFeed::entries() {
    qint64 lost = 0;
    const std::deque<DeviceRecord> records = connection.takeRecords(lost);
    std::vector<LogEntry> taken;
    if (records.empty() && lost == 0)
        return taken;
    taken.reserve(records.size() + 1);
    if (lost > 0) {
        const qint64 stamp =
            records.empty() ? QDateTime::currentMSecsSinceEpoch() : records.front().stamp;
        taken.emplace_back(stamp, LogKind::Tool, lostReportsText(lost));
    }
    for (const DeviceRecord& record : records) {
        // The comings and goings as the reader thread saw them, also those between two ticks,
        // which the session never acts on: each attachment's reports stand under its own.
        if (record.code == DeviceRecord::AttachedCode) {
            if (record.attachment > attachLogged) {
                attachLogged = record.attachment;
                taken.emplace_back(record.stamp, LogKind::Tool, AttachedEntryText);
            }
        } else if (record.code == DeviceRecord::DetachedCode) {
            if (record.attachment > detachLogged) {
                detachLogged = record.attachment;
                detachStamp = record.stamp;
                taken.emplace_back(record.stamp, LogKind::Tool, DetachedEntryText);
            }
        } else if (record.code == EventCode) {
            // A copy made here rather than the reader thread's text: the allocator keeps a
            // thread's blocks in an arena of its own, and a log that holds them for hours would
            // pin memory of the reader thread's arena while the UI thread's freed blocks went
            // unused.
            taken.emplace_back(record.stamp, LogKind::DeviceEvent,
                               QString(record.text.constData(), record.text.size()));
        } else {
            taken.push_back(statusChangeEntry(record));
        }
    }
    return taken;
}
