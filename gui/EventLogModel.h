#pragma once

#include "EventLog.h"

#include <deque>

#include <QAbstractTableModel>

// The event log as a table for a view: time, kind and text, newest at the bottom, with the
// kinds it shows chosen by the user. It follows the log's changes as they come: rows that gave
// way are removed from the top and new ones added at the bottom, so that a view keeps its
// selection and position.
class EventLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, KindColumn, TextColumn, ColumnCount };

    explicit EventLogModel(const EventLog& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    bool shows(LogKind kind) const;
    void setShown(LogKind kind, bool shown);
    bool shows(const LogEntry& entry) const { return shows(entry.kind); }
    // The log entry of a row.
    const LogEntry& entryAt(int row) const;
    // The log's sequence number of the entry on a row; the row of the first entry shown from a
    // sequence number on (rowCount() when there is none).
    qint64 sequenceAt(int row) const;
    int rowOf(qint64 sequence) const;
    // The rows as lines of time, kind and text separated by tabs, for the clipboard.
    QString rowsText(const QList<int>& rows) const;

private:
    void logChanged(int dropped, int added);
    bool filtered() const { return shownKinds != AllKinds; }
    int logIndex(int row) const;
    void rebuild();

    static constexpr unsigned AllKinds = 0b111;

    const EventLog& log;
    unsigned shownKinds = AllKinds;
    // Showing every kind, the rows are the log's entries from identityFirst on, counted here,
    // so that they stay right while a change of the log is being announced; filtered, `rows`
    // holds the sequence numbers of the entries shown.
    qint64 identityFirst = 0;
    int identityRows = 0;
    std::deque<qint64> rows;
};
