/*
 * Presents the event log to a view as rows of time, kind and text, and follows the log as it
 * changes. While every kind is shown, a row is only an offset from identityFirst. With a kind
 * hidden, the deque `rows` holds the ascending sequence numbers of the entries shown. logChanged,
 * connected in the constructor, turns each change of the log (entries dropped from its front,
 * entries added at its end) into row removals at the top and insertions at the bottom. setShown
 * rebuilds every row inside a model reset. A row reaches its entry through its sequence number and
 * the log's indexOf.
 */
#include "EventLogModel.h"

#include <algorithm>

namespace {

// Kind k is bit k. AllKinds is 0b111, so the model counts as unfiltered only while bits 0 to 2 are
// all set.
unsigned Bit(LogKind kind) {
    return 1U << static_cast<unsigned>(kind);
}

QString kindShown(LogKind kind) {
    QString name = logKindName(kind);
    // The log's name for the kind, with only its first letter upper-cased, as both the Kind column
    // and the clipboard show it.
    name[0] = name[0].toUpper();
    return name;
}

// A text on one line of the clipboard.
QString oneLine(QString text) {
    // Tabs and line breaks separate the fields and rows of rowsText, so each one inside a text
    // becomes a space.
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

EventLogModel::EventLogModel(const EventLog& eventLog, QObject* parent)
    : QAbstractTableModel(parent), log(eventLog), identityFirst(eventLog.firstSequence()),
      identityRows(eventLog.count()) {
    connect(&log, &EventLog::changed, this, &EventLogModel::logChanged);
}

int EventLogModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return filtered() ? static_cast<int>(rows.size()) : identityRows;
}

int EventLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

int EventLogModel::logIndex(int row) const {
    return log.indexOf(sequenceAt(row));
}

const LogEntry& EventLogModel::entryAt(int row) const {
    return log.at(logIndex(row));
}

qint64 EventLogModel::sequenceAt(int row) const {
    // Unfiltered, row r is sequence identityFirst + r: with identityFirst 500, row 3 is entry 503.
    return filtered() ? rows[static_cast<size_t>(row)] : identityFirst + row;
}

int EventLogModel::rowOf(qint64 sequence) const {
    // Unfiltered, the offset is clamped to 0 to identityRows: with identityFirst 500 and 300 rows,
    // sequence 490 gives row 0 and 900 gives 300, the row count.
    if (!filtered())
        return static_cast<int>(
            std::clamp(sequence - identityFirst, qint64{0}, qint64{identityRows}));
    // lower_bound needs `rows` ascending, which rebuild and logChanged keep by appending only; a
    // sequence past the last row gives rows.size().
    return static_cast<int>(std::lower_bound(rows.begin(), rows.end(), sequence) - rows.begin());
}

QVariant EventLogModel::data(const QModelIndex& index, int role) const {
    // An index past the current count gives no data rather than reaching beyond the rows.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // The tool tip of a cell is its own text, so a text cut off by its column can still be read
    // whole.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const LogEntry& entry = entryAt(index.row());
    switch (index.column()) {
    case TimeColumn:
        return logTimeShown(entry.stamp);
    case KindColumn:
        return kindShown(entry.kind);
    case TextColumn:
        return entry.text;
    default:
        return {};
    }
}

QVariant EventLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn:
        return tr("Time");
    case KindColumn:
        return tr("Kind");
    case TextColumn:
        return tr("Text");
    default:
        return {};
    }
}

bool EventLogModel::shows(LogKind kind) const {
    return (shownKinds & Bit(kind)) != 0;
}

void EventLogModel::setShown(LogKind kind, bool shown) {
    const unsigned kinds = shown ? shownKinds | Bit(kind) : shownKinds & ~Bit(kind);
    if (kinds == shownKinds)
        return;
    // This is a reset rather than row moves, because showing or hiding a kind changes rows all
    // through the table.
    beginResetModel();
    shownKinds = kinds;
    rebuild();
    endResetModel();
}

void EventLogModel::rebuild() {
    // The identity counts are refreshed too, so that going back to every kind starts from the
    // log's current front.
    rows.clear();
    identityFirst = log.firstSequence();
    identityRows = log.count();
    if (!filtered())
        return;
    const qint64 first = log.firstSequence();
    for (int i = 0; i < log.count(); ++i) {
        if (shows(log.at(i)))
            rows.push_back(first + i);
    }
}

void EventLogModel::logChanged(int dropped, int added) {
    if (!filtered()) {
        // Dropped entries are always the oldest, so they leave from row 0 on.
        if (dropped > 0) {
            beginRemoveRows({}, 0, dropped - 1);
            identityFirst += dropped;
            identityRows -= dropped;
            endRemoveRows();
        }
        if (added > 0) {
            // The same unless a batch larger than the log took every old row with it.
            identityFirst = log.firstSequence();
            beginInsertRows({}, identityRows, identityRows + added - 1);
            identityRows += added;
            endInsertRows();
        }
        return;
    }
    // Sequence numbers below the log's new first entry name entries that have gone; since the
    // deque ascends, they are all at its front.
    const qint64 first = log.firstSequence();
    int gone = 0;
    while (gone < static_cast<int>(rows.size()) && rows[static_cast<size_t>(gone)] < first)
        ++gone;
    if (gone > 0) {
        beginRemoveRows({}, 0, gone - 1);
        rows.erase(rows.begin(), rows.begin() + gone);
        endRemoveRows();
    }
    std::vector<qint64> fresh;
    // The added entries are the last `added` of the log, and entry i has sequence first + i.
    for (int i = log.count() - added; i < log.count(); ++i) {
        if (shows(log.at(i)))
            fresh.push_back(first + i);
    }
    if (fresh.empty())
        return;
    // The new rows are appended after the last one, which keeps the deque ascending.
    const int at = static_cast<int>(rows.size());
    beginInsertRows({}, at, at + static_cast<int>(fresh.size()) - 1);
    rows.insert(rows.end(), fresh.begin(), fresh.end());
    endInsertRows();
}

QString EventLogModel::rowsText(const QList<int>& selected) const {
    QString text;
    for (const int row : selected) {
        // Rows go out in the order given; the window sorts them first so that the lines follow the
        // table.
        const LogEntry& entry = entryAt(row);
        text += logTimeShown(entry.stamp) + QLatin1Char('\t') + kindShown(entry.kind) +
                QLatin1Char('\t') + oneLine(entry.text) + QLatin1Char('\n');
    }
    return text;
}
