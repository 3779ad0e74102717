#pragma once

#include "EventLog.h"

#include <functional>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

// What the configuration report says: a picture of the visit at the moment it is made, taken
// from the tool's values and its session, and the report's texts made of it. Nothing here knows
// how the report is laid out on pages; the writer (ReportPdf.h) does that.
struct VisitReport {
    struct Setting {
        QString caption;
        QString key;
        QString value;                   // as the tool holds it
        std::optional<QString> onDevice; // what the device last confirmed; nothing when never read
    };
    // A settings grid: its caption and its rows in grid order.
    struct Group {
        QString caption;
        std::vector<Setting> rows;
    };
    struct State {
        QString caption;
        QString value;
    };
    enum class Link { NotAttached, Attached, LoggedIn };

    QDateTime made;
    qint64 visitBegan = 0; // the tool's start, in milliseconds since the epoch
    Link device = Link::NotAttached;
    qint64 detachedAt = -1; // when the device last went; -1 when none has
    QString firmware;       // as last read; empty when never read
    // The device's state as it reports it now; the report shows it only while it is attached.
    std::vector<State> deviceState;
    std::vector<Group> groups;
    // The visit's entries that the log holds, oldest first, and how many before them gave way.
    std::vector<LogEntry> entries;
    qint64 entriesGivenWay = 0;

    Q_DECLARE_TR_FUNCTIONS(VisitReport)
};

class DeviceSession;

// The report as it would be made now from the session (its device, its state, its log brought
// up to date) and the settings it holds.
VisitReport visitReportOf(DeviceSession& session);

// One cell of a table, in the report's body type unless marked.
struct ReportCell {
    QString text;
    bool bold = false;
    bool italic = false;
};
using ReportRow = std::vector<ReportCell>;

// A piece of the report as it reads, top to bottom.
struct ReportBlock {
    enum class Type {
        Title,
        Heading,
        Caption,   // a table's name above it
        Paragraph, // lines of text, broken at its line feeds and where they are full
        Table,     // split between rows across pages, its heading row repeated on each
        Columns,   // two columns of blocks side by side, kept on one page
    };
    Type kind = Type::Paragraph;
    QString text;
    std::vector<double> widths; // a table's columns, each as a share of the width
    ReportRow head;             // a table's heading row; none when empty
    std::vector<ReportRow> rows;
    std::vector<ReportBlock> left;
    std::vector<ReportBlock> right;
};

// The report's blocks up to and including the heading of its event log, whose table comes last.
std::vector<ReportBlock> visitReportBlocks(const VisitReport& report);

// A row of the report's event log table.
struct ReportLogRow {
    qint64 stamp = -1; // -1: a note without a time
    QString kind;
    QString text;
    bool bold = false; // a re-plug, and a note of entries left out
};
ReportRow visitReportLogHead();

// The room the writer has for the log table: no more rows than MostRows can fit, however short,
// and Fits tells whether these rows do.
struct LogSpace {
    int mostRows = 0;
    std::function<bool(const std::vector<ReportLogRow>&)> Fits;
};

// The rows of the event log table: every entry of the visit when they fit. Else every device
// event and every moment of the tool, with the status changes summarised, those of the status
// that changed most often first: each run of a status's changes between two such entries
// becomes one row ("GSM signal changed 70 times, between 12 and 23, until 14:31:07"), and when
// that is not enough, one row per status for the whole visit heads the table. Only when the
// events and moments alone do not fit are some of them left out, from the middle of the visit,
// and a row in their place says how many. Re-plugs are marked.
std::vector<ReportLogRow> visitReportLog(const VisitReport& report, const LogSpace& space);
