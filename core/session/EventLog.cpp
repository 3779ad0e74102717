/*
 * Keeps a bounded log of entries, each with a sequence number and a time that never decreases, and
 * turns stamps and entries into text and CSV. add lifts each kept entry's stamp to at least the
 * previous one and advances the sequence counter by every entry given. It then trims the oldest
 * entries from the front of the deque and emits changed once. addToolEntry runs the catch-up hook
 * first, so whatever the hook adds is numbered before the tool's own entry. The time helpers split
 * local milliseconds into Julian days, and writeLogCsv streams the entries in 64 KiB chunks.
 */
#include "EventLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QDateTime>
#include <QIODevice>

EventLog::EventLog(int maxEntries, QObject* parent)
    : QObject(parent), limit(std::max(1, maxEntries)), start(QDateTime::currentMSecsSinceEpoch()) {}

void EventLog::add(std::vector<LogEntry> added) {
    if (added.empty())
        return;
    const int oldCount = count();
    // More than the log holds at once: only the latest count, though every one is numbered.
    const size_t kept = std::min(added.size(), static_cast<size_t>(limit));
    // Entries before the kept tail are only counted: their stamps are neither lifted nor fed into
    // lastStamp.
    const size_t skipped = added.size() - kept;
    for (size_t i = skipped; i < added.size(); ++i) {
        LogEntry& entry = added[i];
        // lastStamp starts at 0 and carries across calls, so an earlier stamp takes the time of
        // the entry before it.
        entry.stamp = std::max(entry.stamp, lastStamp);
        lastStamp = entry.stamp;
    }
    // Every given entry takes a sequence number, skipped ones too, so firstSequence moves past
    // them.
    sequenceAfter += static_cast<qint64>(added.size());
    const size_t room = static_cast<size_t>(limit) - entries.size();
    // Example: limit 3, two entries held, five added: kept 3, skipped 2, room 1, dropped min(2, 2)
    // = 2. The three newest remain and changed(2, 3) is emitted.
    const int dropped = static_cast<int>(std::min(entries.size(), kept > room ? kept - room : 0));
    entries.erase(entries.begin(), entries.begin() + dropped);
    std::move(added.begin() + static_cast<std::ptrdiff_t>(skipped), added.end(),
              std::back_inserter(entries));
    Q_ASSERT(count() == oldCount - dropped + static_cast<int>(kept));
    emit changed(dropped, static_cast<int>(kept));
}

void EventLog::add(qint64 stamp, LogKind kind, const QString& text) {
    std::vector<LogEntry> one;
    one.push_back({stamp, kind, text});
    add(std::move(one));
}

void EventLog::catchUp() {
    // The catch-up adds entries of its own, never tool entries, but guard against a loop all the
    // same.
    if (catchUpHook && !catchingUp) {
        // The flag makes a catchUp or addToolEntry called from inside the hook skip the hook
        // instead of recursing.
        catchingUp = true;
        catchUpHook();
        catchingUp = false;
    }
}

qint64 EventLog::addToolEntry(const QString& text) {
    catchUp();
    // This is read after the catch-up, so the hook's entries are numbered first, and the single
    // add below gives this entry exactly this number.
    const qint64 sequence = sequenceAfter;
    add(QDateTime::currentMSecsSinceEpoch(), LogKind::Tool, text);
    return sequence;
}

void EventLog::setCatchUp(std::function<void()> function) {
    catchUpHook = std::move(function);
}

int EventLog::indexOf(qint64 sequence) const {
    // The result is clamped into [0, count()]: with firstSequence 100 and 50 entries held,
    // sequence 90 gives 0, 120 gives 20 and 200 gives 50.
    return static_cast<int>(std::clamp(sequence - firstSequence(), qint64{0}, qint64{count()}));
}

namespace {

QString lostReportsPattern() {
    return EventLog::tr("%1 device reports were lost before they reached the log");
}

} // namespace

QString lostReportsText(qint64 lost) {
    return lostReportsPattern().arg(lost);
}

bool isLostReportsText(const QString& text) {
    // The pattern is translated and located once, on the first call, and every later call compares
    // against it.
    static const QString pattern = lostReportsPattern();
    static const qsizetype at = pattern.indexOf(QStringLiteral("%1"));
    if (at < 0 || !text.startsWith(QStringView(pattern).left(at)) ||
        !text.endsWith(QStringView(pattern).mid(at + 2)))
        return false;
    // The number's length is the text's length minus the pattern's length without its
    // two-character %1, so "12 device reports…" against "%1 device reports…" gives 2 characters
    // from at.
    const QStringView count = QStringView(text).mid(at, text.size() - pattern.size() + 2);
    // An empty middle, or one with a sign or any other non-digit, is not a lost-reports text.
    return !count.isEmpty() &&
           std::ranges::all_of(count, [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString logKindName(LogKind kind) {
    switch (kind) {
    case LogKind::DeviceEvent:
        return QStringLiteral("event");
    case LogKind::StatusChange:
        return QStringLiteral("status");
    case LogKind::Tool:
        // Tool, and any value outside the three named kinds, falls through to "tool".
        break;
    }
    return QStringLiteral("tool");
}

namespace {

struct LocalTime {
    QDate date;
    QTime time;
    int offsetSeconds;
};

constexpr qint64 DayMs = 24 * 60 * 60 * 1000;

qint64 floorDiv(qint64 value, qint64 divisor) {
    // Rounds toward negative infinity: floorDiv(-1, 1000) is -1 where plain division gives 0, so
    // stamps before the epoch fall on the previous day.
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

int offsetAt(qint64 stamp) {
    return QDateTime::fromMSecsSinceEpoch(stamp).offsetFromUtc();
}

LocalTime withOffset(qint64 stamp, int offsetSeconds) {
    // With stamp 0 and offset 3600 the local value is 3600000, which gives day 0 and 01:00:00.000;
    // msOfDay always stays in [0, DayMs).
    const qint64 local = stamp + qint64{offsetSeconds} * 1000;
    const qint64 days = floorDiv(local, DayMs);
    const auto msOfDay = static_cast<int>(local - days * DayMs);
    // This is the Julian day number of 1970-01-01, so day 0 maps to the epoch's date.
    constexpr qint64 JulianDayOfEpoch = 2440588;
    return {QDate::fromJulianDay(days + JulianDayOfEpoch), QTime::fromMSecsSinceStartOfDay(msOfDay),
            offsetSeconds};
}

LocalTime toLocal(qint64 stamp) {
    return withOffset(stamp, offsetAt(stamp));
}

// Local times of many stamps in a row. Qt asks the C library for the local time of each stamp,
// about 10 microseconds apiece; the offset from UTC changes only at a zone's transitions, so the
// offset of a quarter hour that starts and ends with the same one holds for all of it.
class LocalTimes {
public:
    LocalTime at(qint64 stamp) {
        constexpr qint64 BlockMs = 15 * 60 * 1000;
        const qint64 block = floorDiv(stamp, BlockMs);
        // Only a new block looks up the offsets at its first and last millisecond; those two
        // lookups then serve every stamp inside it.
        if (!known || block != cachedBlock) {
            known = true;
            cachedBlock = block;
            const int first = offsetAt(block * BlockMs);
            uniform = first == offsetAt(block * BlockMs + BlockMs - 1);
            offset = first;
        }
        // A block whose two ends differ holds a transition, so each of its stamps is looked up on
        // its own.
        return uniform ? withOffset(stamp, offset) : toLocal(stamp);
    }

private:
    bool known = false;
    qint64 cachedBlock = 0;
    bool uniform = false;
    int offset = 0;
};

// Into `buffer`, which holds at least 30 characters; returns the length.
int formatIso(const LocalTime& local, char* buffer) {
    // Offset seconds below a whole minute are dropped; the sign is written apart from the absolute
    // hours and minutes.
    const int offsetMinutes = std::abs(local.offsetSeconds) / 60;
    return std::snprintf(buffer, 32, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                         local.date.year(), local.date.month(), local.date.day(), local.time.hour(),
                         local.time.minute(), local.time.second(), local.time.msec(),
                         local.offsetSeconds < 0 ? '-' : '+', offsetMinutes / 60,
                         offsetMinutes % 60);
}

// A device's text is written as the device sent it, but one that a spreadsheet would run as a
// formula ("=HYPERLINK(...)") is made text by a quote in front, the usual guard: the cell shows
// the quote and the text, and computes nothing.
bool looksLikeFormula(const QString& text) {
    return !text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front());
}

void appendField(QByteArray& line, const QString& text) {
    QByteArray bytes = text.toUtf8();
    // The quote is added before the quoting test, so it ends up inside any double quotes added
    // below.
    if (looksLikeFormula(text))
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

QString logTimeShown(qint64 stamp) {
    const LocalTime local = toLocal(stamp);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.date.year(),
                  local.date.month(), local.date.day(), local.time.hour(), local.time.minute(),
                  local.time.second(), local.time.msec());
    return QString::fromLatin1(buffer);
}

int logTimeOffset(qint64 stamp) {
    return offsetAt(stamp);
}

QString utcOffsetShown(int offsetSeconds) {
    const int minutes = std::abs(offsetSeconds) / 60;
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+',
                  minutes / 60 % 100, minutes % 60);
    return QString::fromLatin1(buffer);
}

QString logTimeIso(qint64 stamp) {
    char buffer[32];
    const int length = formatIso(toLocal(stamp), buffer);
    return QString::fromLatin1(buffer, length);
}

bool writeLogCsv(const EventLog& log, QIODevice& out,
                 const std::function<bool(const LogEntry&)>& shown) {
    constexpr qsizetype FlushAt = 1 << 16;
    // The byte-order mark and header open the first chunk, so they are written even when no entry
    // is shown.
    QByteArray chunk = "\xEF\xBB\xBF"
                       "time,kind,text\r\n";
    chunk.reserve(FlushAt + 1024);
    char time[32];
    // One cache serves the whole loop, because consecutive entries mostly share a quarter hour.
    LocalTimes localTimes;
    for (int i = 0; i < log.count(); ++i) {
        const LogEntry& entry = log.at(i);
        if (shown && !shown(entry))
            continue;
        chunk.append(time, formatIso(localTimes.at(entry.stamp), time));
        chunk += ',';
        chunk += logKindName(entry.kind).toLatin1();
        chunk += ',';
        appendField(chunk, entry.text);
        chunk += "\r\n";
        if (chunk.size() >= FlushAt) {
            // A short write returns false at once, and chunks written before it stay on the
            // device.
            if (out.write(chunk) != chunk.size())
                return false;
            chunk.resize(0);
        }
    }
    // The remainder may be empty; an empty write returns 0, which counts as success.
    return out.write(chunk) == chunk.size();
}
