#pragma once

#include <functional>

#include <QStringList>
#include <QStringView>

struct VisitReport;

// Most pages of a report: the first holds the visit's picture and settings, the rest of the room
// is the event log's.
constexpr int MostReportPages = 2;

// Writes the configuration report as a PDF on A4, black text and thin grey rules, which print as
// well in black and white, on at most MostReportPages pages (VisitReportLog says what gives way
// when the log does not fit). Tables split between rows; each part on a page is closed by its
// rule and a table's heading row is repeated at the top of every page it runs onto. False when
// the file cannot be written.
bool writeVisitReport(const VisitReport& report, const QString& fileName);

// Breaks a text into lines no wider than `width` as `advance` measures them, at its line feeds
// and where a line is full: after the last blank, else after the last character that ends a part
// of a name, an address or a number (. , ; : / \ - _ @ & = ? + and closing brackets), else where
// nothing more fits. A blank far back in the line gives way to such a character nearer its end,
// so that "m2m.example.com" breaks after a dot rather than leaving most of a line empty.
QStringList wrapText(const QString& text, qreal width,
                     const std::function<qreal(QStringView)>& advance);
