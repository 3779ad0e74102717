#include "EventLogModel.h"

#include <algorithm>

namespace {

unsigned Bit(LogKind kind) {
    return 1U << static_cast<unsigned>(kind);
}

QString KindShown(LogKind kind) {
    QString name = LogKindName(kind);
    name[0] = name[0].toUpper();
    return name;
}

// A text on one line of the clipboard.
QString OneLine(QString text) {
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

EventLogModel::EventLogModel(const EventLog& eventLog, QObject* parent)
    : QAbstractTableModel(parent), log(eventLog), identityFirst(eventLog.FirstSequence()),
      identityRows(eventLog.Count()) {
    connect(&log, &EventLog::Changed, this, &EventLogModel::LogChanged);
}

int EventLogModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return Filtered() ? static_cast<int>(rows.size()) : identityRows;
}

int EventLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

int EventLogModel::LogIndex(int row) const {
    return log.IndexOf(SequenceAt(row));
}

const LogEntry& EventLogModel::EntryAt(int row) const {
    return log.At(LogIndex(row));
}

qint64 EventLogModel::SequenceAt(int row) const {
    return Filtered() ? rows[static_cast<size_t>(row)] : identityFirst + row;
}

int EventLogModel::RowOf(qint64 sequence) const {
    if (!Filtered())
        return static_cast<int>(
            std::clamp(sequence - identityFirst, qint64{0}, qint64{identityRows}));
    return static_cast<int>(std::lower_bound(rows.begin(), rows.end(), sequence) - rows.begin());
}

QVariant EventLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const LogEntry& entry = EntryAt(index.row());
    switch (index.column()) {
    case TimeColumn:
        return LogTimeShown(entry.Stamp);
    case KindColumn:
        return KindShown(entry.Kind);
    case TextColumn:
        return entry.Text;
    default:
        return {};
    }
}

QVariant EventLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn:
        return QStringLiteral("Time");
    case KindColumn:
        return QStringLiteral("Kind");
    case TextColumn:
        return QStringLiteral("Text");
    default:
        return {};
    }
}

bool EventLogModel::Shows(LogKind kind) const {
    return (shownKinds & Bit(kind)) != 0;
}

void EventLogModel::SetShown(LogKind kind, bool shown) {
    const unsigned kinds = shown ? shownKinds | Bit(kind) : shownKinds & ~Bit(kind);
    if (kinds == shownKinds)
        return;
    beginResetModel();
    shownKinds = kinds;
    Rebuild();
    endResetModel();
}

void EventLogModel::Rebuild() {
    rows.clear();
    identityFirst = log.FirstSequence();
    identityRows = log.Count();
    if (!Filtered())
        return;
    const qint64 first = log.FirstSequence();
    for (int i = 0; i < log.Count(); ++i) {
        if (Shows(log.At(i)))
            rows.push_back(first + i);
    }
}

void EventLogModel::LogChanged(int dropped, int added) {
    if (!Filtered()) {
        if (dropped > 0) {
            beginRemoveRows({}, 0, dropped - 1);
            identityFirst += dropped;
            identityRows -= dropped;
            endRemoveRows();
        }
        if (added > 0) {
            // The same unless a batch larger than the log took every old row with it.
            identityFirst = log.FirstSequence();
            beginInsertRows({}, identityRows, identityRows + added - 1);
            identityRows += added;
            endInsertRows();
        }
        return;
    }
    const qint64 first = log.FirstSequence();
    int gone = 0;
    while (gone < static_cast<int>(rows.size()) && rows[static_cast<size_t>(gone)] < first)
        ++gone;
    if (gone > 0) {
        beginRemoveRows({}, 0, gone - 1);
        rows.erase(rows.begin(), rows.begin() + gone);
        endRemoveRows();
    }
    std::vector<qint64> fresh;
    for (int i = log.Count() - added; i < log.Count(); ++i) {
        if (Shows(log.At(i)))
            fresh.push_back(first + i);
    }
    if (fresh.empty())
        return;
    const int at = static_cast<int>(rows.size());
    beginInsertRows({}, at, at + static_cast<int>(fresh.size()) - 1);
    rows.insert(rows.end(), fresh.begin(), fresh.end());
    endInsertRows();
}

QString EventLogModel::RowsText(const QList<int>& selected) const {
    QString text;
    for (const int row : selected) {
        const LogEntry& entry = EntryAt(row);
        text += LogTimeShown(entry.Stamp) + QLatin1Char('\t') + KindShown(entry.Kind) +
                QLatin1Char('\t') + OneLine(entry.Text) + QLatin1Char('\n');
    }
    return text;
}
