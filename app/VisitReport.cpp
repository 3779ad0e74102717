/*
 * Turns a VisitReport into HTML and prints it as an A4 PDF of at most two pages. VisitReportHtml
 * builds the header, a two-column device-state table, the settings in two columns of group tables,
 * the failed checks and the latest entryRows log entries, masking the values of the keys
 * MaskedInReport names. WriteVisitPdf lays that HTML out against the PDF writer and, when it runs
 * past MaxPages, searches for the most log rows that still fit, then paints each page's slice of
 * the document with a footer. WriteVisitReport commits the output file only after the PDF has been
 * written whole.
 */
#include "VisitReport.h"

#include "Catalogue.h"
#include "OutputFile.h"
#include "ToolFont.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

// Stands in the report for every non-empty value of a masked key.
constexpr const char* Mask = "********";
constexpr int MaxPages = 2;
constexpr double BodyPoints = 9;
constexpr double FooterPoints = 8;
// Thin grey rules between the cells, which print as well in black and white as in colour.
const QString GridTable = QStringLiteral(
    "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
    "style=\"border-collapse: collapse; border-color: #808080; border-style: solid;\">");

QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

QString ShownValue(const VisitReport::Setting& setting) {
    // Checked before the mask, so a masked key with no value still shows as empty.
    if (setting.Value.isEmpty())
        return QStringLiteral("<i>(empty)</i>");
    if (MaskedInReport(setting.Key))
        return QString::fromLatin1(Mask);
    return Escaped(setting.Value);
}

// A reason that would quote part of a masked value says only that something is wrong there.
QString ShownReason(const CheckFailure& failure) {
    if (!MaskedInReport(failure.Key))
        return failure.Why;
    // Only the text between curly quotation marks is replaced; a reason with no such quotes passes
    // unchanged.
    static const QRegularExpression quoted(QStringLiteral("\u201C[^\u201D]*\u201D"));
    QString why = failure.Why;
    return why.replace(quoted, QStringLiteral("a character"));
}

QString GroupTable(const VisitReport::Group& group) {
    QString html =
        QStringLiteral("<p class=\"group\"><b>%1</b></p>").arg(Escaped(group.Caption)) + GridTable;
    for (const VisitReport::Setting& setting : group.Rows) {
        html += QStringLiteral("<tr><td width=\"58%\">%1</td><td>%2</td></tr>")
                    .arg(Escaped(setting.Caption), ShownValue(setting));
    }
    return html + QStringLiteral("</table>");
}

// Where a key is shown: "Monitoring station 1, Port".
QString PlaceOf(const VisitReport& report, const QString& key) {
    // The first row showing the key wins; a key shown in no group comes back as the bare key.
    for (const VisitReport::Group& group : report.Groups) {
        for (const VisitReport::Setting& setting : group.Rows) {
            if (setting.Key == key)
                return group.Caption + QStringLiteral(", ") + setting.Caption;
        }
    }
    return key;
}

QString OffsetText(const QDateTime& when) {
    // An offset of +19800 seconds gives 330 minutes and "UTC+05:30"; -300 minutes gives
    // "UTC-05:00".
    const int minutes = when.offsetFromUtc() / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
        .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

bool MaskedInReport(const QString& key) {
    return key == QLatin1String("APNPW") || key == QLatin1String("SIMPIN");
}

QString VisitReportHtml(const VisitReport& report, int entryRows) {
    QString html = QStringLiteral("<html><head><style>"
                                  "h1 { font-size: 15pt; margin-bottom: 2pt; }"
                                  "h2 { font-size: 11pt; margin-top: 10pt; margin-bottom: 3pt; }"
                                  "p.group { margin-top: 5pt; margin-bottom: 1pt; }"
                                  "th { text-align: left; font-weight: bold; }"
                                  "</style></head><body>");
    html += QStringLiteral("<h1>Talvora GPRS configuration report</h1>");
    const QString firmware =
        report.Firmware.isEmpty() ? QStringLiteral("<i>not read</i>") : Escaped(report.Firmware);
    html += QStringLiteral("<p>Made %1 (%2)<br>Firmware version: %3<br>%4</p>")
                .arg(report.Made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     OffsetText(report.Made), firmware, Escaped(report.Connection));

    html += QStringLiteral("<h2>Device state</h2>") + GridTable;
    // Rows fill the left column first: with 9 states, half is 5, row 0 pairs states 0 and 5, and
    // row 4 pairs state 4 with index 9, which is past the end and becomes empty cells.
    const size_t half = (report.DeviceState.size() + 1) / 2;
    for (size_t row = 0; row < half; ++row) {
        html += QStringLiteral("<tr>");
        for (const size_t index : {row, row + half}) {
            if (index < report.DeviceState.size()) {
                const VisitReport::State& state = report.DeviceState[index];
                html += QStringLiteral("<td width=\"22%\">%1</td><td width=\"28%\">%2</td>")
                            .arg(Escaped(state.Caption), Escaped(state.Value));
            } else {
                html += QStringLiteral("<td></td><td></td>");
            }
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");

    // As in the window: the modem and the inputs on the left, the two stations on the right.
    const auto column = [&](std::initializer_list<size_t> groups) {
        QString cell;
        for (const size_t group : groups) {
            // A group index past the report's groups adds nothing to the column.
            if (group < report.Groups.size())
                cell += GroupTable(report.Groups[group]);
        }
        return cell;
    };
    html += QStringLiteral("<h2>Settings</h2><table width=\"100%\" cellspacing=\"0\" "
                           "cellpadding=\"0\"><tr><td width=\"47%\" valign=\"top\">%1</td>"
                           "<td width=\"6%\"></td><td width=\"47%\" valign=\"top\">%2</td>"
                           "</tr></table>")
                .arg(column({GPRSConnectionTable, IN1Table, IN2Table}), column({MSTable, BSTable}));

    html += QStringLiteral("<h2>Checks</h2>");
    if (report.Failures.empty()) {
        html += QStringLiteral("<p>Every setting passes its checks.</p>");
    } else {
        html += QStringLiteral("<p>%1 of the settings fail their checks:</p><ul>")
                    .arg(report.Failures.size());
        for (const CheckFailure& failure : report.Failures)
            html += QStringLiteral("<li>%1: %2</li>")
                        .arg(Escaped(PlaceOf(report, failure.Key)), Escaped(ShownReason(failure)));
        html += QStringLiteral("</ul>");
    }

    const int total = static_cast<int>(report.Entries.size());
    // entryRows is clamped to 0..total; the entries shown are always the newest, so with 40
    // entries and 25 rows, entries 15 to 39 are listed and the note counts 15 before them.
    const int shown = std::clamp(entryRows, 0, total);
    html += report.LoggedIn ? QStringLiteral("<h2>Event log since the last log-in</h2>")
                            : QStringLiteral("<h2>Event log (no log-in yet)</h2>");
    // With no entries both the note and the table are left out, since shown is then 0.
    if (total == 0)
        html += QStringLiteral("<p>No entries.</p>");
    if (shown < total)
        html += QStringLiteral("<p>The latest %1 of %2 entries; the %3 before them are in the "
                               "event log.</p>")
                    .arg(shown)
                    .arg(total)
                    .arg(total - shown);
    if (shown > 0) {
        html += GridTable + QStringLiteral("<tr><th width=\"27%\">Time</th>"
                                           "<th width=\"9%\">Kind</th><th>Text</th></tr>");
        for (int i = total - shown; i < total; ++i) {
            const LogEntry& entry = report.Entries[static_cast<size_t>(i)];
            html +=
                QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(LogTimeShown(entry.Stamp), LogKindName(entry.Kind), Escaped(entry.Text));
        }
        html += QStringLiteral("</table>");
    }
    return html + QStringLiteral("</body></html>");
}

static bool WriteVisitPdf(const VisitReport& report, QIODevice& device) {
    QPdfWriter writer(&device);
    writer.setTitle(QStringLiteral("Talvora GPRS configuration report"));
    writer.setCreator(QStringLiteral("Talvora GPRS"));
    // The writer's resolution sets the pixel unit used for the page rectangle and, via
    // setPaintDevice, for the text layout, so both measure alike.
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(18, 15, 18, 12), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;

    QFont body = ToolFont();
    body.setPointSizeF(BodyPoints);
    QFont footer = body;
    footer.setPointSizeF(FooterPoints);
    const QRect page = writer.pageLayout().paintRectPixels(writer.resolution());
    // The footer band is two footer lines high, taken off the bottom of the printable area.
    const int footerHeight = QFontMetrics(footer, &writer).height() * 2;
    const QSizeF bodySize(page.width(), page.height() - footerHeight);

    QTextDocument document;
    // Laying out against the writer makes pageCount count pages of the PDF and not of the screen.
    document.documentLayout()->setPaintDevice(&writer);
    document.setDefaultFont(body);
    document.setPageSize(bodySize);
    document.setDocumentMargin(0);
    const auto layOut = [&](int rows) {
        document.setHtml(VisitReportHtml(report, rows));
        return document.pageCount();
    };
    // The most entries that still fit on two pages.
    int rows = static_cast<int>(report.Entries.size());
    // The binary search keeps fits as a count known to fit and fitsNot as one known not to; with
    // 100 entries, 50 fitting and 75 not, the next try is 62, and so on until the two are
    // adjacent.
    if (layOut(rows) > MaxPages) {
        int fits = 0;
        int fitsNot = rows;
        while (fitsNot - fits > 1) {
            const int middle = (fits + fitsNot) / 2;
            (layOut(middle) <= MaxPages ? fits : fitsNot) = middle;
        }
        rows = fits;
        // The last layout tried may have been a failing count, so the document is laid out again
        // with the count that fits before painting.
        layOut(rows);
    }

    const int pages = document.pageCount();
    for (int index = 0; index < pages; ++index) {
        // Every page after the first needs a new PDF page; a failure stops the whole write.
        if (index > 0 && !writer.newPage())
            return false;
        painter.save();
        // Shifting up by whole page heights and clipping to this page's slice draws only the part
        // of the document that falls on this page.
        painter.translate(0, -index * bodySize.height());
        document.drawContents(&painter, QRectF(QPointF(0, index * bodySize.height()), bodySize));
        painter.restore();
        painter.setFont(footer);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, bodySize.height(), bodySize.width(), footerHeight),
                         Qt::AlignBottom | Qt::AlignLeft,
                         QStringLiteral("Talvora GPRS configuration report, %1")
                             .arg(report.Made.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
        // Drawn into the same band as the title text, aligned right, so both sit on its bottom
        // line.
        painter.drawText(QRectF(0, bodySize.height(), bodySize.width(), footerHeight),
                         Qt::AlignBottom | Qt::AlignRight,
                         QStringLiteral("Page %1 of %2").arg(index + 1).arg(pages));
    }
    // The result of ending the painter decides success, as finishing the PDF can still fail there.
    return painter.end();
}

bool WriteVisitReport(const VisitReport& report, const QString& fileName) {
    OutputFile file(fileName);
    // The calls run in order and stop at the first failure, so the file is committed only after it
    // opened and the PDF was written.
    return file.Open() && WriteVisitPdf(report, file.Device()) && file.Commit();
}
