#include "ComboSet.h"

#include "TStringGrid.h"
#include "ToolFont.h"
#include "WindowModal.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

QStringList AllowedLines(const QString& allowedText) {
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < allowedText.size(); ++i) {
        const QChar c = allowedText.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(line);
            line.clear();
            if (c == u'\r' && i + 1 < allowedText.size() && allowedText.at(i + 1) == u'\n')
                ++i;
        } else {
            line.append(c);
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

TSetFrm::TSetFrm(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setWindowTitle(QStringLiteral("SetFrm"));
    setFixedSize(320, 109);
    setFont(ToolFont());
    QFont bold = ToolFont();
    bold.setBold(true);

    PreMessage = new QLabel(QStringLiteral("Message"), this);
    PreMessage->setGeometry(8, 8, 304, 13);
    PreMessage->setFont(bold);
    PreMessage->setTextFormat(Qt::PlainText);
    Message = new QLabel(QStringLiteral("Message"), this);
    Message->setGeometry(8, 26, 304, 13);
    Message->setFont(bold);
    Message->setTextFormat(Qt::PlainText);

    cbSetProp = new QComboBox(this);
    cbSetProp->setGeometry(8, 48, 304, 22);
    cbSetProp->setEditable(false);

    // Typed text reaches the box only through the key filter: no context menu, no drops, no
    // input method, and the filter itself keeps the length limit (the box's own limit would
    // cut a longer value that the cell already holds).
    edSetProp = new QLineEdit(this);
    edSetProp->setGeometry(8, 48, 179, 21);
    edSetProp->hide();
    edSetProp->setContextMenuPolicy(Qt::NoContextMenu);
    edSetProp->setAcceptDrops(false);
    edSetProp->setAttribute(Qt::WA_InputMethodEnabled, false);
    edSetProp->installEventFilter(this);
    connect(edSetProp, &QLineEdit::textChanged, this, &TSetFrm::edSetPropChange);

    btSetOK = new QPushButton(QStringLiteral("OK"), this);
    btSetOK->setGeometry(8, 75, 75, 25);
    btSetOK->setDefault(true);
    connect(btSetOK, &QPushButton::clicked, this, &TSetFrm::btSetOKClick);
    btSetCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btSetCancel->setGeometry(237, 75, 75, 25);
    connect(btSetCancel, &QPushButton::clicked, this, &TSetFrm::btSetCancelClick);
}

bool TSetFrm::ListMode() const {
    return !cbSetProp->isHidden();
}

QString TSetFrm::TargetCell() const {
    return TargetGrid ? TargetGrid->Cells(TargetCol, TargetRow) : QString();
}

void TSetFrm::SetTargetCell(const QString& text) {
    if (TargetGrid)
        TargetGrid->SetCells(TargetCol, TargetRow, text);
}

void TSetFrm::SetTarget(TStringGrid* grid, int col, int row, const QString& groupText,
                        const QString& caption, bool forceUpper) {
    TargetGrid = grid;
    TargetCol = col;
    TargetRow = row;
    setWindowTitle(caption);
    Message->setText(groupText + QStringLiteral(": ") + caption);
    ForceUpper = forceUpper;
}

void TSetFrm::SetAllowed(const QString& allowedText) {
    const QStringList lines = AllowedLines(allowedText);
    if (lines.size() < 2) {
        edSetProp->show();
        cbSetProp->hide();
        Allowed = allowedText;
        edSetProp->resize(cbSetProp->width(), edSetProp->height());
        // Shown as the cell holds it, even characters that could not be typed.
        edSetProp->setText(TargetCell());
    } else {
        cbSetProp->show();
        edSetProp->hide();
        FillChoices(lines);
    }
}

void TSetFrm::FillChoices(const QStringList& lines) {
    cbSetProp->clear();
    cbSetProp->addItems(lines);
    const qsizetype match = lines.indexOf(TargetCell());
    if (match >= 0) {
        cbSetProp->setCurrentIndex(static_cast<int>(match));
    } else {
        // A value that is not a choice is replaced at once, even if the user then cancels.
        cbSetProp->setCurrentIndex(0);
        SetTargetCell(cbSetProp->itemText(0));
    }
}

void TSetFrm::SetRequiredLength(int n) {
    RequiredLength = n;
}

void TSetFrm::SetMaxLength(int n) {
    MaxLength = n;
}

int TSetFrm::ShowModal() {
    return ExecWindowModal(*this) == QDialog::Accepted ? mrOk : mrCancel;
}

void TSetFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    // OK is enabled once per opening only: a later return to the dialog from another window
    // must not enable OK for a text of the wrong length.
    FormActivate();
}

void TSetFrm::FormShow() {
    if (ListMode()) {
        cbSetProp->setFocus();
        PreMessage->setText(QStringLiteral("Select new value of"));
        btSetOK->setEnabled(true);
    } else {
        edSetProp->setFocus();
        PreMessage->setText(QStringLiteral("Enter new value of"));
    }
}

void TSetFrm::FormActivate() {
    btSetOK->setEnabled(true);
}

QString TSetFrm::FilterTyped(const QString& typed) const {
    QString accepted;
    for (const QChar c : typed) {
        if (!Allowed.contains(c))
            continue;
        // Only a to z: the membership test above is made on the character as typed.
        accepted.append(ForceUpper && c >= u'a' && c <= u'z' ? QChar(c.unicode() - 'a' + 'A') : c);
    }
    const qsizetype room =
        MaxLength - (edSetProp->text().size() - edSetProp->selectedText().size());
    return accepted.left(std::max<qsizetype>(room, 0));
}

bool TSetFrm::edSetPropKeyPress(QKeyEvent* event) {
    QString typed;
    if (event->matches(QKeySequence::Paste)) {
        // Pasted text passes the same filter as typed characters.
        typed = QApplication::clipboard()->text();
    } else {
        typed = event->text();
        // Backspace and the other control keys (Enter, Escape, Delete, shortcuts) pass.
        if (typed.isEmpty() || !typed.at(0).isPrint())
            return false;
    }
    const QString accepted = FilterTyped(typed);
    if (!accepted.isEmpty())
        edSetProp->insert(accepted);
    return true;
}

bool TSetFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edSetProp) {
        if (event->type() == QEvent::KeyPress)
            return edSetPropKeyPress(static_cast<QKeyEvent*>(event));
        // The middle button pastes the X11 selection, which would bypass the filter.
        if ((event->type() == QEvent::MouseButtonRelease ||
             event->type() == QEvent::MouseButtonPress) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TSetFrm::edSetPropChange() {
    if (RequiredLength == 0)
        return;
    const qsizetype length = edSetProp->text().size();
    btSetOK->setEnabled(length == 0 || length == RequiredLength);
}

void TSetFrm::btSetOKClick() {
    if (!edSetProp->isHidden())
        SetTargetCell(edSetProp->text());
    if (!cbSetProp->isHidden())
        SetTargetCell(cbSetProp->currentText());
    if (TargetGrid)
        TargetGrid->viewport()->update();
    accept();
}

void TSetFrm::btSetCancelClick() {
    reject();
}

void TSetFrm::reject() {
    // Cancel, Escape and the close box all end here; the cell stays as it is.
    if (TargetGrid)
        TargetGrid->viewport()->update();
    QDialog::reject();
}
