#pragma once

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsGrid;

// The value editor: a choice list or a filtered edit box for one grid cell. One instance lives
// for the whole run; the cell-editing handler prepares it (setTarget, setAllowed,
// setRequiredLength, setMaxLength, in this order) and shows it. OK writes the cell, and with it
// the setting's value.
class ValueEditorDialog : public QDialog {
    Q_OBJECT
public:
    explicit ValueEditorDialog(QWidget* parent = nullptr);

    void setTarget(SettingsGrid* grid, int row, int column, const QString& groupText,
                   const QString& caption, bool forceUpper);
    void setAllowed(const QString& allowedText);
    void setRequiredLength(int length);
    void setMaxLength(int length);

    // True in list mode (choices), false in edit mode (typed text).
    bool listMode() const;

    SettingsGrid* targetGrid() const { return grid; }
    int targetRow() const { return row; }
    int targetColumn() const { return column; }
    QString allowed() const { return allowedCharacters; }
    int requiredLength() const { return required; }
    int maxLength() const { return most; }
    bool forceUpper() const { return upper; }

    QLabel* preMessageLabel() const { return preMessage; }
    QLabel* messageLabel() const { return message; }
    QComboBox* choiceBox() const { return choices; }
    QLineEdit* valueEdit() const { return edit; }
    QPushButton* okButton() const { return ok; }
    QPushButton* cancelButton() const { return cancel; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillChoices(const QStringList& lines);
    QString filterTyped(const QString& typed) const;
    bool keyPressed(QKeyEvent* event);
    void textChanged();
    void okClicked();
    QString targetCell() const;
    void setTargetCell(const QString& text);

    QLabel* preMessage;
    QLabel* message;
    QComboBox* choices;
    QLineEdit* edit;
    QPushButton* ok;
    QPushButton* cancel;

    QPointer<SettingsGrid> grid;
    int row = 0;
    int column = 0;
    int most = 0;
    int required = 0;
    QString allowedCharacters;
    bool upper = false;
};

// Where the value editor opens: its top-left corner at the cursor, pulled back to the main
// window when the cursor lies above, below, left or right of it (each test reads what the one
// before it left), then moved as little as needed for the whole editor to lie on the screen.
// mainFrame is the main window's outer geometry on the screen, grid the clicked grid's geometry
// within its group box, screen the available geometry of the screen that holds the cursor, and
// editor the editor's outer size.
QPoint valueEditorPosition(const QPoint& cursor, const QRect& mainFrame, const QRect& grid,
                           const QRect& screen, const QSize& editor);

// Splits an Allowed text into lines: a line ends at LF, CR or CR LF; a break at the very end
// adds no empty line, and an empty text has no lines.
QStringList allowedLines(const QString& allowedText);
