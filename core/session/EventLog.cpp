#include "EventLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QDateTime>
#include <QIODevice>

EventLog::EventLog(int maxEntries, QObject* parent)
    : QObject(parent), capacity(std::max(1, maxEntries)),
      began(QDateTime::currentMSecsSinceEpoch()) {}

void EventLog::Add(std::vector<LogEntry> added) {
    if (added.empty())
        return;
    const int oldCount = Count();
    // More than the log holds at once: only the latest count, though every one is numbered.
    const size_t kept = std::min(added.size(), static_cast<size_t>(capacity));
    const size_t skipped = added.size() - kept;
    for (size_t i = skipped; i < added.size(); ++i) {
        LogEntry& entry = added[i];
        entry.Stamp = std::max(entry.Stamp, lastStamp);
        lastStamp = entry.Stamp;
    }
    nextSequence += static_cast<qint64>(added.size());
    const size_t room = static_cast<size_t>(capacity) - entries.size();
    const int dropped = static_cast<int>(std::min(entries.size(), kept > room ? kept - room : 0));
    entries.erase(entries.begin(), entries.begin() + dropped);
    std::move(added.begin() + static_cast<std::ptrdiff_t>(skipped), added.end(),
              std::back_inserter(entries));
    Q_ASSERT(Count() == oldCount - dropped + static_cast<int>(kept));
    emit Changed(dropped, static_cast<int>(kept));
}

void EventLog::Add(qint64 stamp, LogKind kind, const QString& text) {
    std::vector<LogEntry> one;
    one.push_back({stamp, kind, text});
    Add(std::move(one));
}

void EventLog::CatchUp() {
    // The catch-up adds entries of its own, never tool entries, but guard against a loop all the
    // same.
    if (catchUp && !catchingUp) {
        catchingUp = true;
        catchUp();
        catchingUp = false;
    }
}

qint64 EventLog::AddToolEntry(const QString& text) {
    CatchUp();
    const qint64 sequence = nextSequence;
    Add(QDateTime::currentMSecsSinceEpoch(), LogKind::Tool, text);
    return sequence;
}

void EventLog::SetCatchUp(std::function<void()> function) {
    catchUp = std::move(function);
}

int EventLog::IndexOf(qint64 sequence) const {
    return static_cast<int>(std::clamp(sequence - FirstSequence(), qint64{0}, qint64{Count()}));
}

QString LogKindName(LogKind kind) {
    switch (kind) {
    case LogKind::DeviceEvent:
        return QStringLiteral("event");
    case LogKind::StatusChange:
        return QStringLiteral("status");
    case LogKind::Tool:
        break;
    }
    return QStringLiteral("tool");
}

namespace {

struct LocalTime {
    QDate Date;
    QTime Time;
    int OffsetSeconds;
};

constexpr qint64 DayMs = 24 * 60 * 60 * 1000;

qint64 FloorDiv(qint64 value, qint64 divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

int OffsetAt(qint64 stamp) {
    return QDateTime::fromMSecsSinceEpoch(stamp).offsetFromUtc();
}

LocalTime WithOffset(qint64 stamp, int offsetSeconds) {
    const qint64 local = stamp + qint64{offsetSeconds} * 1000;
    const qint64 days = FloorDiv(local, DayMs);
    const auto msOfDay = static_cast<int>(local - days * DayMs);
    constexpr qint64 JulianDayOfEpoch = 2440588;
    return {QDate::fromJulianDay(days + JulianDayOfEpoch), QTime::fromMSecsSinceStartOfDay(msOfDay),
            offsetSeconds};
}

LocalTime ToLocal(qint64 stamp) {
    return WithOffset(stamp, OffsetAt(stamp));
}

// Local times of many stamps in a row. Qt asks the C library for the local time of each stamp,
// about 10 microseconds apiece; the offset from UTC changes only at a zone's transitions, so the
// offset of a quarter hour that starts and ends with the same one holds for all of it.
class LocalTimes {
public:
    LocalTime At(qint64 stamp) {
        constexpr qint64 BlockMs = 15 * 60 * 1000;
        const qint64 block = FloorDiv(stamp, BlockMs);
        if (!known || block != cachedBlock) {
            known = true;
            cachedBlock = block;
            const int first = OffsetAt(block * BlockMs);
            uniform = first == OffsetAt(block * BlockMs + BlockMs - 1);
            offset = first;
        }
        return uniform ? WithOffset(stamp, offset) : ToLocal(stamp);
    }

private:
    bool known = false;
    qint64 cachedBlock = 0;
    bool uniform = false;
    int offset = 0;
};

// Into `buffer`, which holds at least 30 characters; returns the length.
int FormatIso(const LocalTime& local, char* buffer) {
    const int offsetMinutes = std::abs(local.OffsetSeconds) / 60;
    return std::snprintf(buffer, 32, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                         local.Date.year(), local.Date.month(), local.Date.day(), local.Time.hour(),
                         local.Time.minute(), local.Time.second(), local.Time.msec(),
                         local.OffsetSeconds < 0 ? '-' : '+', offsetMinutes / 60,
                         offsetMinutes % 60);
}

// A device's text is written as the device sent it, but one that a spreadsheet would run as a
// formula ("=HYPERLINK(...)") is made text by a quote in front, the usual guard: the cell shows
// the quote and the text, and computes nothing.
bool LooksLikeFormula(const QString& text) {
    return !text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front());
}

void AppendField(QByteArray& line, const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (LooksLikeFormula(text))
        bytes.prepend('\'');
    const bool quoted =
        bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r');
    if (!quoted) {
        line += bytes;
        return;
    }
    line += '"';
    for (const char c : bytes) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

} // namespace

QString LogTimeShown(qint64 stamp) {
    const LocalTime local = ToLocal(stamp);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.Date.year(),
                  local.Date.month(), local.Date.day(), local.Time.hour(), local.Time.minute(),
                  local.Time.second(), local.Time.msec());
    return QString::fromLatin1(buffer);
}

QString LogTimeIso(qint64 stamp) {
    char buffer[32];
    const int length = FormatIso(ToLocal(stamp), buffer);
    return QString::fromLatin1(buffer, length);
}

bool WriteLogCsv(const EventLog& log, QIODevice& out,
                 const std::function<bool(const LogEntry&)>& shown) {
    constexpr qsizetype FlushAt = 1 << 16;
    QByteArray chunk = "\xEF\xBB\xBF"
                       "time,kind,text\r\n";
    chunk.reserve(FlushAt + 1024);
    char time[32];
    LocalTimes localTimes;
    for (int i = 0; i < log.Count(); ++i) {
        const LogEntry& entry = log.At(i);
        if (shown && !shown(entry))
            continue;
        chunk.append(time, FormatIso(localTimes.At(entry.Stamp), time));
        chunk += ',';
        chunk += LogKindName(entry.Kind).toLatin1();
        chunk += ',';
        AppendField(chunk, entry.Text);
        chunk += "\r\n";
        if (chunk.size() >= FlushAt) {
            if (out.write(chunk) != chunk.size())
                return false;
            chunk.resize(0);
        }
    }
    return out.write(chunk) == chunk.size();
}
