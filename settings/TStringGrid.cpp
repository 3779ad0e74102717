#include "TStringGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {
constexpr int RowHeight = 18;
}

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

bool TStringGrid::IsValueCell(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    return index.isValid() && index.column() == 1;
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
    if (!IsValueCell(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
    if (editing && event->button() == Qt::LeftButton)
        emit Click();
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (!IsValueCell(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
    if (!editing && event->button() == Qt::LeftButton)
        emit Click();
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!IsValueCell(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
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
