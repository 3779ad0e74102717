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
    LogEntry(qint64 stamp, LogKind kind, QString text)
        : Stamp(stamp), Kind(kind), Text(std::move(text)) {}

    qint64 Stamp = 0; // milliseconds since the epoch; shown in local time
    LogKind Kind = LogKind::Tool;
    // A status change's status code, and where the device's new text stands in Text ("Z1: ALARM
    // (was IDLE)" holds "ALARM" from 4), so that a report can count and summarise the changes of
    // one status. They take what would otherwise be padding before Text.
    quint8 Status = 0;
    quint16 ValueFrom = 0;
    quint16 ValueLength = 0;
    QString Text;

    // The status's name as Text gives it ("Z1") and its new text; empty for other kinds.
    QStringView StatusName() const {
        return ValueFrom >= 2 ? QStringView(Text).left(ValueFrom - 2) : QStringView();
    }
    QStringView StatusValue() const { return QStringView(Text).mid(ValueFrom, ValueLength); }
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
    qint64 Began() const { return began; }

    // Appends entries in their order, with one Changed for all of them.
    void Add(std::vector<LogEntry> entries);
    void Add(qint64 stamp, LogKind kind, const QString& text);
    // The tool's own moment, stamped now; whatever the catch-up brings in goes before it. Returns
    // the entry's sequence number.
    qint64 AddToolEntry(const QString& text);
    // Called first by every AddToolEntry, and by CatchUp, to bring in what happened before: the
    // device's records that wait for the next tick.
    void SetCatchUp(std::function<void()> catchUp);
    void CatchUp();

    int Count() const { return static_cast<int>(entries.size()); }
    int Capacity() const { return capacity; }
    // From 0, the oldest held.
    const LogEntry& At(int index) const { return entries[static_cast<size_t>(index)]; }
    // Every entry ever added has a sequence number, counted from 0; At(0) has this one.
    qint64 FirstSequence() const { return nextSequence - Count(); }
    qint64 NextSequence() const { return nextSequence; }
    // The index of the entry with this sequence number, or of the oldest held when it has given
    // way; Count() when it is not added yet.
    int IndexOf(qint64 sequence) const;

signals:
    // After an Add: `dropped` of the oldest entries gave way from the front, and the last `added`
    // entries are new.
    void Changed(int dropped, int added);

private:
    std::deque<LogEntry> entries;
    int capacity;
    qint64 began;
    qint64 nextSequence = 0;
    qint64 lastStamp = 0;
    std::function<void()> catchUp;
    bool catchingUp = false;
};

// The tool's entries for the device's comings and goings, which a report of the visit looks for.
inline const QString AttachedEntryText = QStringLiteral("Device attached");
inline const QString DetachedEntryText = QStringLiteral("Device detached");

// "event", "status" or "tool".
QString LogKindName(LogKind kind);
// Local date and time to the millisecond, as the log window shows it: "2025-05-14 09:41:07.250".
QString LogTimeShown(qint64 stamp);
// ISO 8601 in local time with its offset from UTC: "2025-05-14T09:41:07.250+02:00".
QString LogTimeIso(qint64 stamp);

// Writes the entries that `shown` accepts (all without it) as CSV in UTF-8 with a byte-order
// mark, so that spreadsheets take it as UTF-8: one header line, then one line per entry with its
// time (LogTimeIso), kind and text; fields are quoted where they hold a comma, a quote or a line
// break, and lines end in CR LF. A text that a spreadsheet would take for a formula (beginning
// with =, +, -, @, a tab or a carriage return) gets a single quote in front, which spreadsheets
// read as "this is text". False when a write fails.
bool WriteLogCsv(const EventLog& log, QIODevice& out,
                 const std::function<bool(const LogEntry&)>& shown = {});
