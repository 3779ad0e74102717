/*
 * Places and opens the value editor for the current cell of a table's grid. EditCurrentCell takes
 * the row's caption from column 0 and asks the table what that row allows. An empty answer leaves
 * the edit to the grid itself. Otherwise TSetFrm is placed with SetFrmPosition, prepared with the
 * row's rules and shown modally.
 */
#include "CellEditing.h"

#include "ComboSet.h"
#include "TStringGrid.h"
#include "TTableRule.h"

QPoint SetFrmPosition(const QPoint& cursor, const QRect& mainFrame, const QRect& grid) {
    int top = cursor.y();
    int left = cursor.x();
    // Outer top-left plus outer size: QRect's bottom() and right() stop one pixel short.
    const int mainBottom = mainFrame.top() + mainFrame.height();
    const int mainRight = mainFrame.left() + mainFrame.width();
    // The bounds come from the outer geometry, so a cursor exactly on the bottom or right edge
    // stays put. Example: mainFrame top 100, height 500 gives mainBottom 600. A cursor at y 650
    // with grid top 20 and height 300 moves to 100 + 20 + 300 - 200 = 220.
    if (top < mainFrame.top())
        top = mainFrame.top() + grid.top();
    if (top > mainBottom)
        top = mainFrame.top() + grid.top() + grid.height() - 200;
    if (left < mainFrame.left())
        left = mainFrame.left() + grid.left();
    if (left > mainRight)
        left = mainFrame.left() + grid.left() + grid.width();
    return {left, top};
}

void EditCurrentCell(TTableRule& table, TSetFrm& setFrm, const QPoint& cursor,
                     const QRect& mainFrame) {
    TStringGrid* const grid = table.Grid;
    const int row = grid->currentRow();
    // With no current row there is no cell to edit, and nothing happens.
    if (row < 0)
        return;
    const QString caption = grid->Cells(0, row);
    const QString allowed = table.AllowedOf(caption);
    if (allowed.isEmpty()) {
        grid->SetEditing(true);
        return;
    }
    // In-place editing is switched off so that only the dialog can change this cell.
    grid->SetEditing(false);

    setFrm.move(SetFrmPosition(cursor, mainFrame, grid->geometry()));
    const QWidget* groupBox = grid->parentWidget();
    // A grid with no parent widget gets the empty hint.
    const QString hint = groupBox ? groupBox->property("Hint").toString() : QString();
    // The current cell is always in the value column.
    setFrm.SetTarget(grid, 1, row, hint, caption, table.ForceUpperOf(caption));
    // SetTarget must come first, because SetAllowed reads the target cell to fill the edit box or
    // to pick the matching choice.
    setFrm.SetAllowed(allowed);
    setFrm.SetRequiredLength(table.RequiredLengthOf(caption));
    setFrm.SetMaxLength(table.MaxLengthOf(caption));
    // The result is not needed here: OK writes the cell itself.
    setFrm.ShowModal();
}
