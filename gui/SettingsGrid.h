#pragma once

#include "Catalogue.h"

#include <QHash>
#include <QTableWidget>

class SettingsModel;

// What a value cell tells beside its value: that it differs from the device's value, that it
// fails a check, that the device did not answer for it, and the tool tip that says which and why.
struct ValueMark {
    bool notStored = false;
    bool failing = false;
    bool notRead = false;
    QString toolTip;
    bool operator==(const ValueMark&) const = default;
};

// One table of the settings catalogue as a two-column grid: column 0 is a fixed column of the
// settings' captions, column 1 shows their values, and the current cell always stays in column
// 1. The values are the model's: the grid shows them as they change and writes what is typed,
// or chosen in the value editor, into the model. Each value cell is marked when its value is not
// stored or fails its checks. A secret (the APN password, the SIM PIN) is shown masked. Only the
// grid that has the focus shows its current cell selected.
//
// Threads: UI thread.
class SettingsGrid : public QTableWidget {
    Q_OBJECT
public:
    SettingsGrid(TableIndex table, SettingsModel& model, int valueColumnWidth,
                 QWidget* parent = nullptr);
    // The application's focus changes while QWidget's part of the grid is destroyed, after the
    // grid's own part has gone: the grid stops listening first.
    ~SettingsGrid() override { disconnect(focusWatch); }

    TableIndex table() const { return tableIndex; }
    // The catalogue row shown in a grid row, and the grid row of a key (-1 for a key of
    // another table).
    const SettingRow& settingRow(int row) const;
    QString keyAt(int row) const;
    int rowOf(const QString& key) const;

    // The text of a cell; writing column 1 writes the setting's value into the model.
    QString cellText(int row, int column) const;
    void setCellText(int row, int column, const QString& text);

    // In-place editing switch: off at start, set per row by the cell-editing handler.
    bool editing() const { return editingOn; }
    void setEditing(bool on);
    // Puts the text of an open in-place editor into its cell and closes the editor. Commands
    // call it before they read or replace the values, rather than rely on the editor losing
    // the focus first.
    void commitEdit();
    // The open in-place editor, or null.
    QWidget* openEditor() const;

    // A masked row shows its value as password characters, in the cell and in the in-place
    // editor, and its value is not copied; cellText still gives the value itself.
    bool masked(int row) const;
    // Whether the grid, or its in-place editor, is its window's focus widget.
    bool holdsFocus() const;

    // The mark of a row's value cell; drawn over the value, also when the cell is selected.
    ValueMark mark(int row) const { return marks.value(row); }

signals:
    // A mouse click on a value cell (release while in-place editing is off, press while on),
    // or a keyboard move of the current cell.
    void clicked();
    // Enter, F2 or Space on the current cell: its editor is to open, the in-place editor of a
    // free-text row included.
    void editRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void keyboardSearch(const QString& search) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

private:
    bool isValueCell(const QPoint& pos) const;
    void showValue(const QString& key);
    void showMarks();

    const TableIndex tableIndex;
    SettingsModel& settings;
    bool editingOn = false;
    bool clickOnRelease = false;        // the press was made with in-place editing off
    bool showing = false;               // a value from the model is being put into its cell
    QMetaObject::Connection focusWatch; // to the application's focus changes
    bool showsCurrent = false;          // the current cell was last drawn selected
    QHash<int, ValueMark> marks;
};
