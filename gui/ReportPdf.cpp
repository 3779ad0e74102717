#include "ReportPdf.h"

#include "OutputFile.h"
#include "ToolFont.h"
#include "VisitReport.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>

#include <QFontMetricsF>
#include <QHash>
#include <QLineF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace {

constexpr int Resolution = 300;

enum Style { Body, BodyBold, BodyItalic, HeadingStyle, TitleStyle, FooterStyle, StyleCount };

qreal points(qreal points) {
    return points * Resolution / 72.0;
}

// Space around the blocks and in the cells, in points.
constexpr qreal TitleAfter = 4;
constexpr qreal HeadingBefore = 9;
constexpr qreal HeadingAfter = 3;
constexpr qreal CaptionBefore = 5;
constexpr qreal CaptionAfter = 1.5;
constexpr qreal ParagraphAfter = 3;
constexpr qreal TableAfter = 3;
constexpr qreal CellPadX = 2;
constexpr qreal CellPadY = 1.2;
constexpr qreal RuleWidth = 0.5;
constexpr qreal ColumnGap = 0.06; // of the width, between the two columns of settings
// The log table's kind column, of the width; the time takes what its longest text needs, and the
// text the rest.
constexpr double LogKindWidth = 0.09;

bool breaksAfter(QChar c) {
    return QStringView(u".,;:/\\-_@&=?+)]}").contains(c);
}

// The fonts of the report and the lines of its texts, measured on the PDF's own device; every
// text is broken into lines once for each width it is laid out in.
class Typesetter {
public:
    explicit Typesetter(QPaintDevice* device) {
        const QFont body = [] {
            QFont font = toolFont();
            font.setPointSizeF(9);
            return font;
        }();
        fonts[Body] = body;
        fonts[BodyBold] = body;
        fonts[BodyBold].setBold(true);
        fonts[BodyItalic] = body;
        fonts[BodyItalic].setItalic(true);
        fonts[HeadingStyle] = fonts[BodyBold];
        fonts[HeadingStyle].setPointSizeF(11);
        fonts[TitleStyle] = fonts[BodyBold];
        fonts[TitleStyle].setPointSizeF(15);
        fonts[FooterStyle] = body;
        fonts[FooterStyle].setPointSizeF(8);
        for (int style = 0; style < StyleCount; ++style)
            metrics.emplace_back(fonts[static_cast<size_t>(style)], device);
    }

    const QFont& font(Style style) const { return fonts[style]; }
    qreal lineHeight(Style style) const { return metrics[style].lineSpacing(); }
    qreal advance(Style style, const QString& text) const {
        return metrics[style].horizontalAdvance(text);
    }
    qreal ascent(Style style) const { return metrics[style].ascent(); }

    const QStringList& lines(Style style, const QString& text, qreal width) {
        QHash<QString, QStringList>& known = broken[style][static_cast<int>(width)];
        const auto found = known.constFind(text);
        if (found != known.cend())
            return *found;
        const QFontMetricsF& measure = metrics[style];
        return *known.insert(text, wrapText(text, width, [&measure](QStringView part) {
                                 return measure.horizontalAdvance(part.toString());
                             }));
    }

private:
    std::array<QFont, StyleCount> fonts;
    std::vector<QFontMetricsF> metrics;
    std::array<std::map<int, QHash<QString, QStringList>>, StyleCount> broken;
};

// One thing drawn on a page: a line of text from its baseline, or a rule.
struct Piece {
    bool rule = false;
    Style type = Body;
    QPointF at;
    QString text;
    QLineF line;
};

Style cellStyle(const ReportCell& cell) {
    return cell.bold ? BodyBold : cell.italic ? BodyItalic : Body;
}

// Lays blocks out top to bottom on pages of the body's size, breaking pages where the next piece
// does not fit. Measuring alone (drawing false) keeps only the place reached, so that a trial
// costs nothing for what it does not draw.
class Layout {
public:
    Layout(Typesetter& typesetter, qreal bodyWidth, qreal bodyHeight, bool draws)
        : type(&typesetter), width(bodyWidth), height(bodyHeight), drawing(draws) {
        laidOut.emplace_back();
    }

    int pageCount() const { return page + 1; }
    // Room left from here to the bottom of the last page allowed.
    qreal roomLeft(int mostPages) const {
        return (height - y) + std::max(0, mostPages - pageCount()) * height;
    }
    const std::vector<std::vector<Piece>>& pages() const { return laidOut; }

    // Lays out the blocks in order; `last` is the height that must follow the last of them on
    // its page, when it is a heading.
    void add(const std::vector<ReportBlock>& blocks, qreal last) {
        for (size_t i = 0; i < blocks.size(); ++i)
            add(blocks[i], i + 1 < blocks.size() ? firstPartHeight(blocks[i + 1]) : last);
    }

    void add(const ReportBlock& block, qreal keepWith) {
        switch (block.kind) {
        case ReportBlock::Type::Title:
            textLines(TitleStyle, block.text, 0, points(TitleAfter));
            break;
        case ReportBlock::Type::Heading:
            headingText(HeadingStyle, block.text, points(HeadingBefore), points(HeadingAfter),
                        keepWith);
            break;
        case ReportBlock::Type::Caption:
            headingText(BodyBold, block.text, points(CaptionBefore), points(CaptionAfter),
                        keepWith);
            break;
        case ReportBlock::Type::Paragraph:
            textLines(Body, block.text, 0, points(ParagraphAfter));
            break;
        case ReportBlock::Type::Table:
            table(block.widths, block.head, block.rows.size(),
                  [&block](size_t row) -> const ReportRow& { return block.rows[row]; });
            break;
        case ReportBlock::Type::Columns:
            columns(block);
            break;
        }
    }

    void logTable(const std::vector<ReportLogRow>& rows) {
        if (rows.empty())
            return;
        ReportRow cells(3);
        std::optional<int> offsetShown;
        table(logWidths(), visitReportLogHead(), rows.size(),
              [&](size_t index) -> const ReportRow& {
                  const ReportLogRow& row = rows[index];
                  // The time never wraps, and is only worked out for what is drawn. Its offset from
                  // UTC stands at the first time and wherever it changes, as it does twice a year.
                  cells[0].text.clear();
                  if (drawing && row.stamp >= 0) {
                      cells[0].text = logTimeShown(row.stamp);
                      if (const int offset = logTimeOffset(row.stamp); offset != offsetShown) {
                          cells[0].text += QLatin1Char(' ') + utcOffsetShown(offset);
                          offsetShown = offset;
                      }
                  }
                  cells[1].text = row.kind;
                  cells[2] = {row.text, row.bold};
                  return cells;
              });
    }

    // The height that a heading before this block keeps on its page: its first line or row.
    qreal firstPartHeight(const ReportBlock& block) {
        switch (block.kind) {
        case ReportBlock::Type::Table:
            return (block.head.empty() ? 0 : heightOfRow(block.widths, block.head)) +
                   (block.rows.empty() ? 0 : heightOfRow(block.widths, block.rows.front()));
        case ReportBlock::Type::Columns:
            return columnsHeight(block);
        case ReportBlock::Type::Title:
            return type->lineHeight(TitleStyle);
        case ReportBlock::Type::Heading:
            return points(HeadingBefore) + type->lineHeight(HeadingStyle);
        case ReportBlock::Type::Caption:
        case ReportBlock::Type::Paragraph:
            break;
        }
        return type->lineHeight(Body);
    }

    // A heading row and a row of one line of the log table.
    qreal logStartHeight() {
        return heightOfRow(logWidths(), visitReportLogHead()) +
               heightOfRow(logWidths(), {{}, {}, {QStringLiteral("X")}});
    }
    qreal oneLineRowHeight() const { return type->lineHeight(Body) + 2 * points(CellPadY); }

private:
    void newPage() {
        ++page;
        y = 0;
        if (drawing)
            laidOut.emplace_back();
    }

    void put(Piece piece) {
        if (drawing)
            laidOut.back().push_back(std::move(piece));
    }

    void rule(const QLineF& line) { put({true, Body, {}, {}, line}); }

    void textLine(Style style, qreal x, const QString& line) {
        put({false, style, QPointF(x, y + type->ascent(style)), line, {}});
    }

    // Line by line, each on the page where it fits.
    void textLines(Style style, const QString& text, qreal before, qreal after) {
        y += before;
        for (const QString& line : type->lines(style, text, width)) {
            if (y + type->lineHeight(style) > height && y > 0)
                newPage();
            textLine(style, 0, line);
            y += type->lineHeight(style);
        }
        y += after;
    }

    // On the page of what follows it.
    void headingText(Style style, const QString& text, qreal before, qreal after, qreal keepWith) {
        const qreal needed = type->lines(style, text, width).size() * type->lineHeight(style);
        if (y > 0 && y + before + needed + after + keepWith > height)
            newPage();
        textLines(style, text, y > 0 ? before : 0, after);
    }

    std::vector<qreal> columnEdges(const std::vector<double>& widths) const {
        double total = 0;
        for (const double share : widths)
            total += share;
        std::vector<qreal> edges{0};
        for (const double share : widths)
            edges.push_back(edges.back() + width * share / total);
        return edges;
    }

    // The time, wide enough for the longest it shows; the kind; the text.
    std::vector<double> logWidths() const {
        const qreal time = type->advance(Body, QStringLiteral("2026-10-25 02:59:30.000 +02:00")) +
                           2 * points(CellPadX) + points(4);
        const double timeShare = std::min(0.4, time / width);
        return {timeShare, LogKindWidth, 1 - timeShare - LogKindWidth};
    }

    // A cell's lines in its column; one with a most of lines is cut there, the last line it keeps
    // ending in an ellipsis.
    QStringList cellLines(const ReportCell& cell, qreal inner) {
        const Style style = cellStyle(cell);
        const QStringList& lines = type->lines(style, cell.text, inner);
        if (cell.mostLines <= 0 || lines.size() <= cell.mostLines)
            return lines;
        QStringList kept = lines.mid(0, cell.mostLines);
        QString& last = kept.last();
        const QString ellipsis(QChar(0x2026));
        while (!last.isEmpty() && type->advance(style, last + ellipsis) > inner)
            last.chop(1);
        last += ellipsis;
        return kept;
    }

    qreal heightOfRow(const std::vector<double>& widths, const ReportRow& row) {
        const std::vector<qreal> edges = columnEdges(widths);
        qsizetype lines = 1;
        for (size_t column = 0; column < row.size() && column + 1 < edges.size(); ++column) {
            const ReportCell& cell = row[column];
            const qreal inner = edges[column + 1] - edges[column] - 2 * points(CellPadX);
            const qsizetype count = type->lines(cellStyle(cell), cell.text, inner).size();
            lines = std::max(lines, cell.mostLines > 0 ? std::min<qsizetype>(count, cell.mostLines)
                                                       : count);
        }
        return static_cast<qreal>(lines) * type->lineHeight(Body) + 2 * points(CellPadY);
    }

    void tableRow(const std::vector<qreal>& edges, const ReportRow& row, qreal rowHeight) {
        rule({edges.front(), y, edges.back(), y});
        if (drawing) {
            for (size_t column = 0; column < row.size() && column + 1 < edges.size(); ++column) {
                const Style style = cellStyle(row[column]);
                const qreal inner = edges[column + 1] - edges[column] - 2 * points(CellPadX);
                qreal lineTop = y + points(CellPadY);
                for (const QString& line : cellLines(row[column], inner)) {
                    put({false,
                         style,
                         QPointF(edges[column] + points(CellPadX), lineTop + type->ascent(style)),
                         line,
                         {}});
                    lineTop += type->lineHeight(Body);
                }
            }
        }
        y += rowHeight;
    }

    // Rows on as many pages as they take: every part of the table on a page starts with the
    // heading row and ends with its closing rule, and is framed by the column rules.
    template <typename RowAt>
    void table(const std::vector<double>& widths, const ReportRow& head, size_t count,
               RowAt rowAt) {
        const std::vector<qreal> edges = columnEdges(widths);
        const qreal headHeight = head.empty() ? 0 : heightOfRow(widths, head);
        qreal partTop = -1;
        const auto openPart = [&] {
            partTop = y;
            if (!head.empty())
                tableRow(edges, head, headHeight);
        };
        const auto closePart = [&] {
            rule({edges.front(), y, edges.back(), y});
            for (const qreal x : edges)
                rule({x, partTop, x, y});
            partTop = -1;
        };
        for (size_t index = 0; index < count; ++index) {
            const ReportRow& row = rowAt(index);
            const qreal rowHeight = heightOfRow(widths, row);
            if (partTop < 0) {
                if (y > 0 && y + headHeight + rowHeight > height)
                    newPage();
                openPart();
            } else if (y + rowHeight > height) {
                closePart();
                newPage();
                openPart();
            }
            tableRow(edges, row, rowHeight);
        }
        if (partTop >= 0)
            closePart();
        y += points(TableAfter);
    }

    // Both columns laid out on their own, then placed side by side on one page.
    std::pair<Layout, Layout> columnLayouts(const ReportBlock& block) {
        const qreal columnWidth = width * (1 - ColumnGap) / 2;
        constexpr qreal Endless = std::numeric_limits<qreal>::max() / 4;
        std::pair<Layout, Layout> columns{Layout(*type, columnWidth, Endless, drawing),
                                          Layout(*type, columnWidth, Endless, drawing)};
        columns.first.add(block.left, 0);
        columns.second.add(block.right, 0);
        return columns;
    }

    qreal columnsHeight(const ReportBlock& block) {
        const auto columns = columnLayouts(block);
        return std::max(columns.first.y, columns.second.y);
    }

    void columns(const ReportBlock& block) {
        const auto [left, right] = columnLayouts(block);
        const qreal columnsHeight = std::max(left.y, right.y);
        if (y > 0 && y + columnsHeight > height)
            newPage();
        if (drawing) {
            const qreal rightX = width * (1 + ColumnGap) / 2;
            for (const auto& [column, x] :
                 {std::pair{&left, qreal{0}}, std::pair{&right, rightX}}) {
                for (Piece piece : column->laidOut.front()) {
                    piece.at += QPointF(x, y);
                    piece.line.translate(x, y);
                    laidOut.back().push_back(std::move(piece));
                }
            }
        }
        y += columnsHeight;
    }

    Typesetter* type;
    qreal width;
    qreal height;
    bool drawing;
    int page = 0;
    qreal y = 0;
    std::vector<std::vector<Piece>> laidOut;
};

} // namespace

QStringList wrapText(const QString& text, qreal width,
                     const std::function<qreal(QStringView)>& advance) {
    QStringList lines;
    for (QStringView rest : QStringView(text).split(QLatin1Char('\n'))) {
        if (rest.endsWith(QLatin1Char('\r')))
            rest.chop(1);
        while (advance(rest) > width && rest.size() > 1) {
            // The most characters that fit, at least one.
            qsizetype fit = 1;
            qsizetype over = rest.size();
            while (over - fit > 1) {
                const qsizetype middle = (fit + over) / 2;
                (advance(rest.left(middle)) <= width ? fit : over) = middle;
            }
            // A line ends before a blank at `blank`, or after the character before `mark`.
            qsizetype blank = 0;
            qsizetype mark = 0;
            for (qsizetype at = fit; at >= 1; --at) {
                if (blank == 0 && at < rest.size() && rest[at].isSpace())
                    blank = at;
                if (mark == 0 && at >= 2 && breaksAfter(rest[at - 1]) && !rest[at - 1].isSpace())
                    mark = at;
            }
            qsizetype end = fit;
            if (blank > 0 && (blank * 2 >= fit || blank >= mark))
                end = blank;
            else if (mark > 0)
                end = mark;
            else if (blank > 0)
                end = blank;
            lines << rest.left(end).trimmed().toString();
            rest = rest.mid(end);
            while (!rest.isEmpty() && rest.front().isSpace())
                rest = rest.mid(1);
        }
        lines << rest.toString();
    }
    return lines;
}

namespace {

bool writeVisitPdf(const VisitReport& report, QIODevice& device) {
    QPdfWriter writer(&device);
    writer.setTitle(VisitReport::tr("Talvora GPRS configuration report"));
    writer.setCreator(QStringLiteral("Talvora GPRS"));
    writer.setResolution(Resolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(18, 15, 18, 12), QPageLayout::Millimeter));
    Typesetter type(&writer);
    const QRectF page = writer.pageLayout().paintRectPixels(writer.resolution());
    const qreal footerHeight = type.lineHeight(FooterStyle) * 2;
    const qreal bodyHeight = page.height() - footerHeight;

    // Where the log table starts, and the rows of it that fit after everything above it.
    const std::vector<ReportBlock> blocks = visitReportBlocks(report);
    Layout above(type, page.width(), bodyHeight, false);
    above.add(blocks, above.logStartHeight());
    LogSpace space;
    space.mostRows = static_cast<int>(above.roomLeft(MostReportPages) / above.oneLineRowHeight());
    space.fits = [&](const std::vector<ReportLogRow>& rows) {
        Layout trial = above;
        trial.logTable(rows);
        return trial.pageCount() <= MostReportPages;
    };
    const std::vector<ReportLogRow> rows = visitReportLog(report, space);

    Layout layout(type, page.width(), bodyHeight, true);
    layout.add(blocks, layout.logStartHeight());
    layout.logTable(rows);

    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QPen rule(QColor(128, 128, 128));
    rule.setWidthF(points(RuleWidth));
    const QString footer = VisitReport::tr("Talvora GPRS configuration report, %1")
                               .arg(report.made.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    const int pages = layout.pageCount();
    for (int index = 0; index < pages; ++index) {
        if (index > 0 && !writer.newPage())
            return false;
        for (const Piece& piece : layout.pages()[static_cast<size_t>(index)]) {
            if (piece.rule) {
                painter.setPen(rule);
                painter.drawLine(piece.line);
            } else {
                painter.setPen(Qt::black);
                painter.setFont(type.font(piece.type));
                painter.drawText(piece.at, piece.text);
            }
        }
        painter.setPen(Qt::black);
        painter.setFont(type.font(FooterStyle));
        const QRectF footerBox(0, bodyHeight, page.width(), footerHeight);
        painter.drawText(footerBox, Qt::AlignBottom | Qt::AlignLeft, footer);
        painter.drawText(footerBox, Qt::AlignBottom | Qt::AlignRight,
                         VisitReport::tr("Page %1 of %2").arg(index + 1).arg(pages));
    }
    return painter.end();
}

} // namespace

bool writeVisitReport(const VisitReport& report, const QString& fileName) {
    OutputFile file(fileName);
    return file.open() && writeVisitPdf(report, file.device()) && file.commit();
}
