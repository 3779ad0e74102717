#pragma once

#include <QHash>
#include <QSet>
#include <QTableWidget>

// What a value cell tells beside its value: that it differs from the device's value, that it
// fails a check, and the tool tip that says which and why.
struct ValueMark {
    bool NotStored = false;
    bool Failing = false;
    QString ToolTip;
    bool operator==(const ValueMark&) const = default;
};

// The two-column setting grid: column 0 is a fixed caption column, column 1 holds the values,
// and the current cell always stays in column 1.
class TStringGrid : public QTableWidget {
    Q_OBJECT
public:
    TStringGrid(int rowCount, int valueColumnWidth, QWidget* parent = nullptr);

    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    int RowCount() const { return rowCount(); }
    int ColWidth(int col) const { return columnWidth(col); }
    void SetColWidth(int col, int width) { setColumnWidth(col, width); }

    // In-place editing switch: off at start, set per row by the cell-editing handler.
    bool Editing() const { return editing; }
    void SetEditing(bool on);
    // Puts the text of an open in-place editor into its cell and closes the editor. Commands
    // call it before they read or replace the values, rather than rely on the editor losing
    // the focus first.
    void CommitEdit();
    // The open in-place editor, or null.
    QWidget* OpenEditor() const;

    // A masked row shows its value as password characters, in the cell and in the in-place
    // editor, and its value is not copied; Cells still gives the value itself.
    bool Masked(int row) const { return maskedRows.contains(row); }
    void SetMasked(int row, bool on);

    // The mark of a row's value cell; drawn over the value, also when the cell is selected.
    ValueMark Mark(int row) const { return marks.value(row); }
    void SetMark(int row, const ValueMark& mark);

signals:
    // A mouse click on a value cell (release while in-place editing is off, press while on),
    // or a keyboard move of the current cell.
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

private:
    bool IsValueCell(const QPoint& pos) const;

    bool editing = false;
    bool clickOnRelease = false; // the press was made with in-place editing off
    QSet<int> maskedRows;
    QHash<int, ValueMark> marks;
};
