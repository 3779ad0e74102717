#pragma once

#include <QPoint>
#include <QRect>

class TSetFrm;
class TTableRule;

// Where the value editor opens: its top-left corner at the cursor, pulled back to the main
// window when the cursor lies above, below, left or right of it. Each test reads what the one
// before it left; nothing else bounds the position. mainFrame is the main window's outer
// geometry on the screen, grid the clicked grid's geometry within its group box.
QPoint SetFrmPosition(const QPoint& cursor, const QRect& mainFrame, const QRect& grid);

// Edits the current value cell of a table's grid: a free-text row switches the grid's in-place
// editing on; any other row switches it off and opens the value editor, placed for the cursor.
void EditCurrentCell(TTableRule& table, TSetFrm& setFrm, const QPoint& cursor,
                     const QRect& mainFrame);
