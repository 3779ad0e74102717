#include "TStringGrid.h"

#include "DeviceText.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QValidator>

namespace {

constexpr int RowHeight = 18;

// Keeps out of the in-place editor whatever cannot travel to the device, however it arrives
// (typed, pasted, dropped or composed), and says why beside the editor.
class TTravelValidator : public QValidator {
public:
    explicit TTravelValidator(QLineEdit* editor) : QValidator(editor), Editor(editor) {}

    State validate(QString& input, int& pos) const override {
        const QString refused = Untravelable(input);
        if (refused.isEmpty())
            return Acceptable;
        QString kept;
        int keptPos = pos;
        for (qsizetype i = 0; i < input.size(); ++i) {
            if (CanTravel(input.at(i)))
                kept += input.at(i);
            else if (i < pos)
                --keptPos;
        }
        input = kept;
        pos = keptPos;
        QToolTip::showText(Editor->mapToGlobal(QPoint(0, Editor->height())),
                           UntravelableReason(refused) + u'.', Editor);
        return Acceptable;
    }

private:
    QLineEdit* Editor;
};

// A value that is not stored yet: a warm tint of the grid's white, and a bar at the cell's left
// edge that shows through the selection. A value that fails a check: a red tint and bar, and
// dark red text.
constexpr QColor NotStoredBackground(255, 236, 179);
constexpr QColor NotStoredBar(230, 140, 0);
constexpr QColor FailingBackground(255, 205, 205);
constexpr QColor FailingBar(200, 0, 0);
constexpr QColor FailingText(150, 0, 0);
constexpr int MarkBarWidth = 4;

// Draws the value of a masked row as password characters and edits it in a password field;
// draws the marks of the values and shows their tool tips.
class TMaskDelegate : public QStyledItemDelegate {
public:
    explicit TMaskDelegate(TStringGrid* owner) : QStyledItemDelegate(owner), grid(owner) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setValidator(new TTravelValidator(line));
            if (IsMasked(index))
                line->setEchoMode(QLineEdit::Password);
        }
        return editor;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const ValueMark mark = MarkOf(index);
        if (!mark.NotStored && !mark.Failing)
            return;
        const QRect bar(option.rect.left(), option.rect.top(), MarkBarWidth, option.rect.height());
        painter->fillRect(bar, mark.Failing ? FailingBar : NotStoredBar);
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const ValueMark mark = MarkOf(index);
        if (event->type() != QEvent::ToolTip || mark.ToolTip.isEmpty())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(), mark.ToolTip, view, option.rect);
        return true;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Always eight characters, so that the mask does not tell the secret's length.
        if (IsMasked(index) && !option->text.isEmpty())
            option->text = QStringLiteral("********");
        const ValueMark mark = MarkOf(index);
        if (mark.NotStored) {
            option->backgroundBrush = NotStoredBackground;
            option->font.setBold(true);
        }
        if (mark.Failing) {
            option->backgroundBrush = FailingBackground;
            option->palette.setColor(QPalette::Text, FailingText);
        }
        // The text starts clear of the bar.
        if (mark.NotStored || mark.Failing)
            option->rect.adjust(MarkBarWidth, 0, 0, 0);
    }

private:
    bool IsMasked(const QModelIndex& index) const {
        return index.column() == 1 && grid->Masked(index.row());
    }
    ValueMark MarkOf(const QModelIndex& index) const {
        return index.column() == 1 ? grid->Mark(index.row()) : ValueMark();
    }

    TStringGrid* grid;
};

} // namespace

TStringGrid::TStringGrid(int rowCount, int valueColumnWidth, QWidget* parent)
    : QTableWidget(rowCount, 2, parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(RowHeight);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    horizontalHeader()->setDefaultSectionSize(valueColumnWidth);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setShowGrid(true);
    setWordWrap(false);
    // The caption column is fixed: the grid never scrolls sideways, so a value column wider than
    // the grid is cut at the right edge instead of pushing the captions out of sight.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setItemDelegate(new TMaskDelegate(this));

    const QBrush fixedColour = palette().button();
    for (int row = 0; row < rowCount; ++row) {
        auto* caption = new QTableWidgetItem;
        caption->setFlags(Qt::ItemIsEnabled);
        caption->setBackground(fixedColour);
        setItem(row, 0, caption);
        setItem(row, 1, new QTableWidgetItem);
    }
    if (rowCount > 0)
        setCurrentCell(0, 1);
}

QString TStringGrid::Cells(int col, int row) const {
    const QTableWidgetItem* cell = item(row, col);
    return cell ? cell->text() : QString();
}

void TStringGrid::SetCells(int col, int row, const QString& text) {
    if (QTableWidgetItem* cell = item(row, col))
        cell->setText(text);
}

void TStringGrid::SetEditing(bool on) {
    editing = on;
    setEditTriggers(on ? QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

QWidget* TStringGrid::OpenEditor() const {
    if (state() != EditingState)
        return nullptr;
    for (int row = 0; row < rowCount(); ++row) {
        if (QWidget* editor = indexWidget(model()->index(row, 1)))
            return editor;
    }
    return nullptr;
}

void TStringGrid::CommitEdit() {
    if (QWidget* editor = OpenEditor()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TStringGrid::SetMark(int row, const ValueMark& mark) {
    if (marks.value(row) == mark)
        return;
    if (mark == ValueMark())
        marks.remove(row);
    else
        marks[row] = mark;
    viewport()->update(visualRect(model()->index(row, 1)));
}

void TStringGrid::SetMasked(int row, bool on) {
    if (on)
        maskedRows.insert(row);
    else
        maskedRows.remove(row);
    viewport()->update();
}

bool TStringGrid::IsValueCell(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    return index.isValid() && index.column() == 1;
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
    if (!IsValueCell(event->position().toPoint())) {
        clickOnRelease = false;
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
    clickOnRelease = !editing && event->button() == Qt::LeftButton;
    if (editing && event->button() == Qt::LeftButton)
        emit Click();
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (!IsValueCell(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
    // One click is one Click: a press that already clicked (and perhaps switched editing
    // off) does not click again on its release.
    if (!editing && clickOnRelease && event->button() == Qt::LeftButton)
        emit Click();
    clickOnRelease = false;
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!IsValueCell(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    // The view would copy the value of the current cell, masked or not.
    if (event->matches(QKeySequence::Copy) && Masked(currentRow())) {
        event->accept();
        return;
    }
    const QModelIndex before = currentIndex();
    QTableWidget::keyPressEvent(event);
    if (currentIndex() != before)
        emit Click();
}

QModelIndex TStringGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // Column 0 is fixed: every move lands on the value cell of the row it reaches.
    const QModelIndex moved = QTableWidget::moveCursor(cursorAction, modifiers);
    return moved.isValid() ? model()->index(moved.row(), 1) : moved;
}

void TStringGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (index.isValid())
        QTableWidget::scrollTo(model()->index(index.row(), 0), hint);
}
