#pragma once

#include "EventLog.h"
#include "SettingsModel.h"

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
        QString value;         // as the tool holds it
        DeviceKnowledge known; // what the tool knows of the device's value
        // A reading got no answer for it and no value was given since: the value is unknown.
        bool notRead = false;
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
    // Reading: logged in, its settings still being read; LoggedIn: every setting read.
    enum class Link { NotAttached, Attached, Reading, LoggedIn };

    QDateTime made;
    qint64 visitBegan = 0; // the tool's start, in milliseconds since the epoch
    Link device = Link::NotAttached;
    qint64 detachedAt = -1;       // when the device last went; -1 when none has
    QString firmware;             // as last read; empty when never read
    bool firmwareCurrent = false; // the firmware version was told by the device logged into now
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
    int mostLines = 0; // a text that takes more lines is cut with an ellipsis; 0: never cut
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

// The room the writer has for the log table: no more rows than mostRows can fit, however short,
// and fits tells whether these rows do.
struct LogSpace {
    int mostRows = 0;
    std::function<bool(const std::vector<ReportLogRow>&)> fits;
};

// The rows of the event log table: every entry of the visit when they fit. Else every device
// event and every moment of the tool, with the status changes summarised, the longest runs
// first: a run, a status's changes between two such entries, is summed up in one row ("GSM
// signal changed 70 times, between 12 and 23, until 14:31:07") when most of its rows would not
// fit, else only its end, as far as needed. When that is not enough, one row per status for the
// whole visit heads the table. A status's first report after a plug-in is no change, and counts
// as none. Only when the events and moments alone do not fit are some of them left out, from the
// middle of the visit, and a row in their place says how many; never the re-plugs, which are
// marked, nor the lost device reports.
std::vector<ReportLogRow> visitReportLog(const VisitReport& report, const LogSpace& space);
