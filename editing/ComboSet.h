#pragma once

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TStringGrid;

// The value editor: a choice list or a filtered edit box for one grid cell. One instance lives
// for the whole run; the cell-editing handler prepares it (SetTarget, SetAllowed,
// SetRequiredLength, SetMaxLength, in this order) and shows it. OK writes the cell.
class TSetFrm : public QDialog {
    Q_OBJECT
public:
    enum ModalResult { mrOk = 1, mrCancel = 2 };

    explicit TSetFrm(QWidget* parent = nullptr);

    void SetTarget(TStringGrid* grid, int col, int row, const QString& groupText,
                   const QString& caption, bool forceUpper);
    void SetAllowed(const QString& allowedText);
    void SetRequiredLength(int n);
    void SetMaxLength(int n);
    // mrOk after OK; mrCancel after Cancel, Escape or the close box.
    int ShowModal();

    // True in list mode (choices), false in edit mode (typed text).
    bool ListMode() const;

    QLabel* PreMessage;
    QLabel* Message;
    QComboBox* cbSetProp;
    QLineEdit* edSetProp;
    QPushButton* btSetOK;
    QPushButton* btSetCancel;

    QPointer<TStringGrid> TargetGrid;
    int TargetRow = 0;
    int TargetCol = 0;
    int MaxLength = 0;
    int RequiredLength = 0;
    QString Allowed;
    bool ForceUpper = false;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillChoices(const QStringList& lines);
    void FormShow();
    void FormActivate();
    QString FilterTyped(const QString& typed) const;
    bool edSetPropKeyPress(QKeyEvent* event);
    void edSetPropChange();
    void btSetOKClick();
    void btSetCancelClick();
    QString TargetCell() const;
    void SetTargetCell(const QString& text);
};

// Splits an Allowed text into lines: a line ends at LF, CR or CR LF; a break at the very end
// adds no empty line, and an empty text has no lines.
QStringList AllowedLines(const QString& allowedText);
