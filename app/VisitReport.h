#pragma once

#include "EventLog.h"
#include "SettingChecks.h"

#include <vector>

#include <QDateTime>
#include <QString>

// What the configuration report shows: a picture of the visit at the moment it is made.
struct VisitReport {
    struct Setting {
        QString Caption;
        QString Key;
        QString Value;
    };
    // A settings grid: its group box's caption and its rows in grid order.
    struct Group {
        QString Caption;
        std::vector<Setting> Rows;
    };
    struct State {
        QString Caption;
        QString Value;
    };

    QDateTime Made;
    QString Firmware;   // empty when it was not read
    QString Connection; // "USB: Connected"
    std::vector<State> DeviceState;
    std::vector<Group> Groups;
    std::vector<CheckFailure> Failures;
    // The log's entries since the last log-in, oldest first; since the tool started (or the
    // oldest held) when there was none.
    std::vector<LogEntry> Entries;
    bool LoggedIn = false;
};

// The keys whose values the report never shows: the APN password and the SIM PIN.
bool MaskedInReport(const QString& key);

// The report as HTML for a page of A4, listing the latest `entryRows` of its entries.
QString VisitReportHtml(const VisitReport& report, int entryRows);

// Writes the report as a PDF of at most two A4 pages, black on white; when the entries do not
// fit, the latest that do are listed and the report says how many earlier ones the event log
// holds. False when the file cannot be written.
bool WriteVisitReport(const VisitReport& report, const QString& fileName);
