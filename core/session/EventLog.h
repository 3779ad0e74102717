#pragma once

#include <deque>
#include <functional>
#include <vector>

#include <QObject>
#include <QString>

class QIODevice;

// What an entry of the event log records.
enum class LogKind : quint8 {
    DeviceEvent,  // an event text the device sent
    StatusChange, // a status text of the device that changed
    Tool,         // the tool's own moment: attached, logged in, settings stored...
};

struct LogEntry {
    LogEntry() = default;
    LogEntry(qint64 entryStamp, LogKind entryKind, QString entryText)
        : stamp(entryStamp), kind(entryKind), text(std::move(entryText)) {}

    qint64 stamp = 0; // milliseconds since the epoch; shown in local time
    LogKind kind = LogKind::Tool;
    // A status change's status code, and where the device's new text stands in text ("Z1: ALARM
    // (was IDLE)" holds "ALARM" from 4), so that a report can count and summarise the changes of
    // one status. They take what would otherwise be padding before text.
    quint8 status = 0;
    quint16 valueFrom = 0;
    quint16 valueLength = 0;
    QString text;

    // The status's name as text gives it ("Z1") and its new text; empty for other kinds.
    QStringView statusName() const {
        return valueFrom >= 2 ? QStringView(text).left(valueFrom - 2) : QStringView();
    }
    QStringView statusValue() const { return QStringView(text).mid(valueFrom, valueLength); }
};

// The record of a visit: from the tool's start, every event the device sent, every change of
// its status texts and the tool's own moments, each with its time, in the order they reached
// the log. It holds the latest MaxEntries; older ones give way, so its memory stays bounded
// (each text is a device report's or one of the tool's short lines).
//
// Times never go backwards: an entry stamped earlier than the one before it, as a report
// stamped on the reader thread while the UI thread wrote an entry of its own may be by a
// fraction of a millisecond, or any entry after the system clock was set back, takes the time
// of the one before it.
//
// UI thread only.
class EventLog : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxEntries = 100000;

    explicit EventLog(int maxEntries = MaxEntries, QObject* parent = nullptr);

    // When the log was made, at the tool's start: the visit's beginning, which stays known after
    // the oldest entries have given way.
    qint64 began() const { return start; }

    // Appends entries in their order, with one changed() for all of them.
    void add(std::vector<LogEntry> entries);
    void add(qint64 stamp, LogKind kind, const QString& text);
    // The tool's own moment, stamped now; whatever the catch-up brings in goes before it. Returns
    // the entry's sequence number.
    qint64 addToolEntry(const QString& text);
    // Called first by every addToolEntry, and by catchUp, to bring in what happened before: the
    // device's records that wait for the next tick.
    void setCatchUp(std::function<void()> catchUp);
    void catchUp();

    int count() const { return static_cast<int>(entries.size()); }
    int capacity() const { return limit; }
    // From 0, the oldest held.
    const LogEntry& at(int index) const { return entries[static_cast<size_t>(index)]; }
    // Every entry ever added has a sequence number, counted from 0; at(0) has this one.
    qint64 firstSequence() const { return sequenceAfter - count(); }
    qint64 nextSequence() const { return sequenceAfter; }
    // The index of the entry with this sequence number, or of the oldest held when it has given
    // way; count() when it is not added yet.
    int indexOf(qint64 sequence) const;

signals:
    // After an add: `dropped` of the oldest entries gave way from the front, and the last `added`
    // entries are new.
    void changed(int dropped, int added);

private:
    std::deque<LogEntry> entries;
    int limit;
    qint64 start;
    qint64 sequenceAfter = 0;
    qint64 lastStamp = 0;
    std::function<void()> catchUpHook;
    bool catchingUp = false;
};

// The tool's entries for the device's comings and goings, which a report of the visit looks for.
inline const QString AttachedEntryText = QStringLiteral("Device attached");
inline const QString DetachedEntryText = QStringLiteral("Device detached");
// The tool's entry for device reports that were lost before they reached the log: "12 device
// reports were lost before they reached the log". A report of the visit never leaves it out.
QString lostReportsText(qint64 lost);
bool isLostReportsText(const QString& text);

// "event", "status" or "tool".
QString logKindName(LogKind kind);
// Local date and time to the millisecond, as the log window shows it: "2025-05-14 09:41:07.250".
QString logTimeShown(qint64 stamp);
// The offset from UTC of the local time at a stamp, in seconds.
int logTimeOffset(qint64 stamp);
// An offset from UTC as ISO 8601 writes it: "+02:00", "-03:30".
QString utcOffsetShown(int offsetSeconds);
// ISO 8601 in local time with its offset from UTC: "2025-05-14T09:41:07.250+02:00".
QString logTimeIso(qint64 stamp);

// Writes the entries that `shown` accepts (all without it) as CSV in UTF-8 with a byte-order
// mark, so that spreadsheets take it as UTF-8: one header line, then one line per entry with its
// time (logTimeIso), kind and text; fields are quoted where they hold a comma, a quote or a line
// break, and lines end in CR LF. A text that a spreadsheet would take for a formula (beginning
// with =, +, -, @, a tab or a carriage return) gets a single quote in front, which spreadsheets
// read as "this is text". False when a write fails.
bool writeLogCsv(const EventLog& log, QIODevice& out,
                 const std::function<bool(const LogEntry&)>& shown = {});
