#include "ReportPdf.h"

#include "OutputFile.h"
#include "ToolFont.h"
#include "VisitReport.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>

#include <QFontMetricsF>
#include <QHash>
#include <QLineF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace {

constexpr int Resolution = 300;

enum Style { Body, BodyBold, BodyItalic, HeadingStyle, TitleStyle, FooterStyle, StyleCount };

qreal Points(qreal points) {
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
// The log table's columns: the time, the kind, and the text, which takes the rest.
const std::vector<double> LogWidths{0.27, 0.09, 0.64};

bool BreaksAfter(QChar c) {
    return QStringView(u".,;:/\\-_@&=?+)]}").contains(c);
}

// The fonts of the report and the lines of its texts, measured on the PDF's own device; every
// text is broken into lines once for each width it is laid out in.
class Typesetter {
public:
    explicit Typesetter(QPaintDevice* device) {
        const QFont body = [] {
            QFont font = ToolFont();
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

    const QFont& Font(Style style) const { return fonts[style]; }
    qreal LineHeight(Style style) const { return metrics[style].lineSpacing(); }
    qreal Ascent(Style style) const { return metrics[style].ascent(); }

    const QStringList& Lines(Style style, const QString& text, qreal width) {
        QHash<QString, QStringList>& known = lines[style][static_cast<int>(width)];
        const auto found = known.constFind(text);
        if (found != known.cend())
            return *found;
        const QFontMetricsF& measure = metrics[style];
        return *known.insert(text, WrapText(text, width, [&measure](QStringView part) {
                                 return measure.horizontalAdvance(part.toString());
                             }));
    }

private:
    std::array<QFont, StyleCount> fonts;
    std::vector<QFontMetricsF> metrics;
    std::array<std::map<int, QHash<QString, QStringList>>, StyleCount> lines;
};

// One thing drawn on a page: a line of text from its baseline, or a rule.
struct Piece {
    bool Rule = false;
    Style Type = Body;
    QPointF At;
    QString Text;
    QLineF Line;
};

Style CellStyle(const ReportCell& cell) {
    return cell.Bold ? BodyBold : cell.Italic ? BodyItalic : Body;
}

// Lays blocks out top to bottom on pages of the body's size, breaking pages where the next piece
// does not fit. Measuring alone (drawing false) keeps only the place reached, so that a trial
// costs nothing for what it does not draw.
class Layout {
public:
    Layout(Typesetter& typesetter, qreal bodyWidth, qreal bodyHeight, bool draws)
        : type(&typesetter), width(bodyWidth), height(bodyHeight), drawing(draws) {
        pages.emplace_back();
    }

    int PageCount() const { return page + 1; }
    // Room left from here to the bottom of the last page allowed.
    qreal RoomLeft(int mostPages) const {
        return (height - y) + std::max(0, mostPages - PageCount()) * height;
    }
    const std::vector<std::vector<Piece>>& Pages() const { return pages; }

    // Lays out the blocks in order; `last` is the height that must follow the last of them on
    // its page, when it is a heading.
    void Add(const std::vector<ReportBlock>& blocks, qreal last) {
        for (size_t i = 0; i < blocks.size(); ++i)
            Add(blocks[i], i + 1 < blocks.size() ? FirstPartHeight(blocks[i + 1]) : last);
    }

    void Add(const ReportBlock& block, qreal keepWith) {
        switch (block.Kind) {
        case ReportBlock::Type::Title:
            Text(TitleStyle, block.Text, 0, Points(TitleAfter));
            break;
        case ReportBlock::Type::Heading:
            HeadingText(HeadingStyle, block.Text, Points(HeadingBefore), Points(HeadingAfter),
                        keepWith);
            break;
        case ReportBlock::Type::Caption:
            HeadingText(BodyBold, block.Text, Points(CaptionBefore), Points(CaptionAfter),
                        keepWith);
            break;
        case ReportBlock::Type::Paragraph:
            Text(Body, block.Text, 0, Points(ParagraphAfter));
            break;
        case ReportBlock::Type::Table:
            Table(block.Widths, block.Head, block.Rows.size(),
                  [&block](size_t row) -> const ReportRow& { return block.Rows[row]; });
            break;
        case ReportBlock::Type::Columns:
            Columns(block);
            break;
        }
    }

    void LogTable(const std::vector<ReportLogRow>& rows) {
        if (rows.empty())
            return;
        ReportRow cells(3);
        Table(LogWidths, VisitReportLogHead(), rows.size(), [&](size_t index) -> const ReportRow& {
            const ReportLogRow& row = rows[index];
            // The time never wraps, and is only worked out for what is drawn.
            cells[0].Text = drawing && row.Stamp >= 0 ? LogTimeShown(row.Stamp) : QString();
            cells[1].Text = row.Kind;
            cells[2] = {row.Text, row.Bold};
            return cells;
        });
    }

    // The height that a heading before this block keeps on its page: its first line or row.
    qreal FirstPartHeight(const ReportBlock& block) {
        switch (block.Kind) {
        case ReportBlock::Type::Table:
            return (block.Head.empty() ? 0 : RowHeight(block.Widths, block.Head)) +
                   (block.Rows.empty() ? 0 : RowHeight(block.Widths, block.Rows.front()));
        case ReportBlock::Type::Columns:
            return ColumnsHeight(block);
        case ReportBlock::Type::Title:
            return type->LineHeight(TitleStyle);
        case ReportBlock::Type::Heading:
            return Points(HeadingBefore) + type->LineHeight(HeadingStyle);
        case ReportBlock::Type::Caption:
        case ReportBlock::Type::Paragraph:
            break;
        }
        return type->LineHeight(Body);
    }

    // A heading row and a row of one line of the log table.
    qreal LogStartHeight() {
        return RowHeight(LogWidths, VisitReportLogHead()) +
               RowHeight(LogWidths, {{}, {}, {QStringLiteral("X")}});
    }
    qreal OneLineRowHeight() const { return type->LineHeight(Body) + 2 * Points(CellPadY); }

private:
    void NewPage() {
        ++page;
        y = 0;
        if (drawing)
            pages.emplace_back();
    }

    void Put(Piece piece) {
        if (drawing)
            pages.back().push_back(std::move(piece));
    }

    void Rule(const QLineF& line) { Put({true, Body, {}, {}, line}); }

    void TextLine(Style style, qreal x, const QString& line) {
        Put({false, style, QPointF(x, y + type->Ascent(style)), line, {}});
    }

    // Line by line, each on the page where it fits.
    void Text(Style style, const QString& text, qreal before, qreal after) {
        y += before;
        for (const QString& line : type->Lines(style, text, width)) {
            if (y + type->LineHeight(style) > height && y > 0)
                NewPage();
            TextLine(style, 0, line);
            y += type->LineHeight(style);
        }
        y += after;
    }

    // On the page of what follows it.
    void HeadingText(Style style, const QString& text, qreal before, qreal after, qreal keepWith) {
        const qreal needed = type->Lines(style, text, width).size() * type->LineHeight(style);
        if (y > 0 && y + before + needed + after + keepWith > height)
            NewPage();
        Text(style, text, y > 0 ? before : 0, after);
    }

    std::vector<qreal> ColumnEdges(const std::vector<double>& widths) const {
        double total = 0;
        for (const double share : widths)
            total += share;
        std::vector<qreal> edges{0};
        for (const double share : widths)
            edges.push_back(edges.back() + width * share / total);
        return edges;
    }

    qreal RowHeight(const std::vector<double>& widths, const ReportRow& row) {
        const std::vector<qreal> edges = ColumnEdges(widths);
        qreal lines = 1;
        for (size_t column = 0; column < row.size() && column + 1 < edges.size(); ++column) {
            const qreal inner = edges[column + 1] - edges[column] - 2 * Points(CellPadX);
            lines = std::max(
                lines, static_cast<qreal>(
                           type->Lines(CellStyle(row[column]), row[column].Text, inner).size()));
        }
        return lines * type->LineHeight(Body) + 2 * Points(CellPadY);
    }

    void Row(const std::vector<qreal>& edges, const ReportRow& row, qreal rowHeight) {
        Rule({edges.front(), y, edges.back(), y});
        if (drawing) {
            for (size_t column = 0; column < row.size() && column + 1 < edges.size(); ++column) {
                const Style style = CellStyle(row[column]);
                const qreal inner = edges[column + 1] - edges[column] - 2 * Points(CellPadX);
                qreal lineTop = y + Points(CellPadY);
                for (const QString& line : type->Lines(style, row[column].Text, inner)) {
                    Put({false,
                         style,
                         QPointF(edges[column] + Points(CellPadX), lineTop + type->Ascent(style)),
                         line,
                         {}});
                    lineTop += type->LineHeight(Body);
                }
            }
        }
        y += rowHeight;
    }

    // Rows on as many pages as they take: every part of the table on a page starts with the
    // heading row and ends with its closing rule, and is framed by the column rules.
    template <typename RowAt>
    void Table(const std::vector<double>& widths, const ReportRow& head, size_t count,
               RowAt rowAt) {
        const std::vector<qreal> edges = ColumnEdges(widths);
        const qreal headHeight = head.empty() ? 0 : RowHeight(widths, head);
        qreal partTop = -1;
        const auto openPart = [&] {
            partTop = y;
            if (!head.empty())
                Row(edges, head, headHeight);
        };
        const auto closePart = [&] {
            Rule({edges.front(), y, edges.back(), y});
            for (const qreal x : edges)
                Rule({x, partTop, x, y});
            partTop = -1;
        };
        for (size_t index = 0; index < count; ++index) {
            const ReportRow& row = rowAt(index);
            const qreal rowHeight = RowHeight(widths, row);
            if (partTop < 0) {
                if (y > 0 && y + headHeight + rowHeight > height)
                    NewPage();
                openPart();
            } else if (y + rowHeight > height) {
                closePart();
                NewPage();
                openPart();
            }
            Row(edges, row, rowHeight);
        }
        if (partTop >= 0)
            closePart();
        y += Points(TableAfter);
    }

    // Both columns laid out on their own, then placed side by side on one page.
    std::pair<Layout, Layout> ColumnLayouts(const ReportBlock& block) {
        const qreal columnWidth = width * (1 - ColumnGap) / 2;
        constexpr qreal Endless = std::numeric_limits<qreal>::max() / 4;
        std::pair<Layout, Layout> columns{Layout(*type, columnWidth, Endless, drawing),
                                          Layout(*type, columnWidth, Endless, drawing)};
        columns.first.Add(block.Left, 0);
        columns.second.Add(block.Right, 0);
        return columns;
    }

    qreal ColumnsHeight(const ReportBlock& block) {
        const auto columns = ColumnLayouts(block);
        return std::max(columns.first.y, columns.second.y);
    }

    void Columns(const ReportBlock& block) {
        const auto [left, right] = ColumnLayouts(block);
        const qreal columnsHeight = std::max(left.y, right.y);
        if (y > 0 && y + columnsHeight > height)
            NewPage();
        if (drawing) {
            const qreal rightX = width * (1 + ColumnGap) / 2;
            for (const auto& [column, x] :
                 {std::pair{&left, qreal{0}}, std::pair{&right, rightX}}) {
                for (Piece piece : column->pages.front()) {
                    piece.At += QPointF(x, y);
                    piece.Line.translate(x, y);
                    pages.back().push_back(std::move(piece));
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
    std::vector<std::vector<Piece>> pages;
};

} // namespace

QStringList WrapText(const QString& text, qreal width,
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
                if (mark == 0 && at >= 2 && BreaksAfter(rest[at - 1]) && !rest[at - 1].isSpace())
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

bool WriteVisitPdf(const VisitReport& report, QIODevice& device) {
    QPdfWriter writer(&device);
    writer.setTitle(VisitReport::tr("Talvora GPRS configuration report"));
    writer.setCreator(QStringLiteral("Talvora GPRS"));
    writer.setResolution(Resolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(18, 15, 18, 12), QPageLayout::Millimeter));
    Typesetter type(&writer);
    const QRectF page = writer.pageLayout().paintRectPixels(writer.resolution());
    const qreal footerHeight = type.LineHeight(FooterStyle) * 2;
    const qreal bodyHeight = page.height() - footerHeight;

    // Where the log table starts, and the rows of it that fit after everything above it.
    const std::vector<ReportBlock> blocks = VisitReportBlocks(report);
    Layout above(type, page.width(), bodyHeight, false);
    above.Add(blocks, above.LogStartHeight());
    LogSpace space;
    space.MostRows = static_cast<int>(above.RoomLeft(MostReportPages) / above.OneLineRowHeight());
    space.Fits = [&](const std::vector<ReportLogRow>& rows) {
        Layout trial = above;
        trial.LogTable(rows);
        return trial.PageCount() <= MostReportPages;
    };
    const std::vector<ReportLogRow> rows = VisitReportLog(report, space);

    Layout layout(type, page.width(), bodyHeight, true);
    layout.Add(blocks, layout.LogStartHeight());
    layout.LogTable(rows);

    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QPen rule(QColor(128, 128, 128));
    rule.setWidthF(Points(RuleWidth));
    const QString footer = VisitReport::tr("Talvora GPRS configuration report, %1")
                               .arg(report.Made.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    const int pages = layout.PageCount();
    for (int index = 0; index < pages; ++index) {
        if (index > 0 && !writer.newPage())
            return false;
        for (const Piece& piece : layout.Pages()[static_cast<size_t>(index)]) {
            if (piece.Rule) {
                painter.setPen(rule);
                painter.drawLine(piece.Line);
            } else {
                painter.setPen(Qt::black);
                painter.setFont(type.Font(piece.Type));
                painter.drawText(piece.At, piece.Text);
            }
        }
        painter.setPen(Qt::black);
        painter.setFont(type.Font(FooterStyle));
        const QRectF footerBox(0, bodyHeight, page.width(), footerHeight);
        painter.drawText(footerBox, Qt::AlignBottom | Qt::AlignLeft, footer);
        painter.drawText(footerBox, Qt::AlignBottom | Qt::AlignRight,
                         VisitReport::tr("Page %1 of %2").arg(index + 1).arg(pages));
    }
    return painter.end();
}

} // namespace

bool WriteVisitReport(const VisitReport& report, const QString& fileName) {
    OutputFile file(fileName);
    return file.Open() && WriteVisitPdf(report, file.Device()) && file.Commit();
}
