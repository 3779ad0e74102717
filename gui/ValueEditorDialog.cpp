#include "ValueEditorDialog.h"

#include "SettingsGrid.h"
#include "ToolFont.h"
#include "ToolStyle.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QSize ButtonSize(75, 25);

} // namespace

QStringList allowedLines(const QString& allowedText) {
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

QPoint valueEditorPosition(const QPoint& cursor, const QRect& mainFrame, const QRect& grid,
                           const QRect& screen, const QSize& editor) {
    int top = cursor.y();
    int left = cursor.x();
    // Outer top-left plus outer size: QRect's bottom() and right() stop one pixel short.
    const int mainBottom = mainFrame.top() + mainFrame.height();
    const int mainRight = mainFrame.left() + mainFrame.width();
    if (top < mainFrame.top())
        top = mainFrame.top() + grid.top();
    if (top > mainBottom)
        top = mainFrame.top() + grid.top() + grid.height() - 200;
    if (left < mainFrame.left())
        left = mainFrame.left() + grid.left();
    if (left > mainRight)
        left = mainFrame.left() + grid.left() + grid.width();
    // Whole on the screen; one smaller than the editor shows its top left corner.
    left = std::max(std::min(left, screen.left() + screen.width() - editor.width()), screen.left());
    top = std::max(std::min(top, screen.top() + screen.height() - editor.height()), screen.top());
    return {left, top};
}

ValueEditorDialog::ValueEditorDialog(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setWindowTitle(QStringLiteral("SetFrm"));
    setFont(toolFont());
    QFont bold = toolFont();
    bold.setBold(true);

    preMessage = new QLabel(QStringLiteral("Message"), this);
    preMessage->setFont(bold);
    preMessage->setTextFormat(Qt::PlainText);
    message = new QLabel(QStringLiteral("Message"), this);
    message->setFont(bold);
    message->setTextFormat(Qt::PlainText);

    // The list and the edit box share one place, as wide as the window has always been; the
    // list keeps it while the box shows.
    choices = new QComboBox(this);
    choices->setMinimumSize(304, 22);
    choices->setEditable(false);
    QSizePolicy keepPlace = choices->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    choices->setSizePolicy(keepPlace);

    // Typed text reaches the box only through the key filter: no context menu, no drops, no
    // input method, and the filter itself keeps the length limit (the box's own limit would
    // cut a longer value that the cell already holds).
    edit = new QLineEdit(this);
    setEditHeight(edit);
    edit->hide();
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->setAcceptDrops(false);
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textChanged, this, &ValueEditorDialog::textChanged);

    ok = new QPushButton(tr("OK"), this);
    setButtonSize(ok, ButtonSize);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &ValueEditorDialog::okClicked);
    cancel = new QPushButton(tr("Cancel"), this);
    setButtonSize(cancel, ButtonSize);
    connect(cancel, &QPushButton::clicked, this, &ValueEditorDialog::reject);

    auto* value = new QGridLayout;
    value->addWidget(choices, 0, 0);
    value->addWidget(edit, 0, 0, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    // As large as its texts need, which the window's editor has always fitted in 320 by 109.
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(8, 8, 8, 9);
    layout->setSpacing(0);
    layout->addWidget(preMessage);
    layout->addSpacing(5);
    layout->addWidget(message);
    layout->addSpacing(9);
    layout->addLayout(value);
    layout->addSpacing(5);
    layout->addLayout(buttons);
    // Its size known before it is first shown, for placing it on the screen.
    layout->activate();
}

bool ValueEditorDialog::listMode() const {
    return !choices->isHidden();
}

QString ValueEditorDialog::targetCell() const {
    return grid ? grid->cellText(row, column) : QString();
}

void ValueEditorDialog::setTargetCell(const QString& text) {
    if (grid)
        grid->setCellText(row, column, text);
}

void ValueEditorDialog::setTarget(SettingsGrid* targetGrid, int targetRow, int targetColumn,
                                  const QString& groupText, const QString& caption,
                                  bool forceUpperCase) {
    grid = targetGrid;
    row = targetRow;
    column = targetColumn;
    setWindowTitle(caption);
    message->setText(groupText + QStringLiteral(": ") + caption);
    upper = forceUpperCase;
    // A secret is typed unseen, as in the grid's own editor; a password field copies nothing.
    edit->setEchoMode(grid && grid->masked(row) ? QLineEdit::Password : QLineEdit::Normal);
}

void ValueEditorDialog::setAllowed(const QString& allowedText) {
    const QStringList lines = allowedLines(allowedText);
    if (lines.size() < 2) {
        edit->show();
        choices->hide();
        allowedCharacters = allowedText;
        // Laid out at once, not at the next showing: the box has its width from now on.
        layout()->activate();
        // Shown as the cell holds it, even characters that could not be typed.
        edit->setText(targetCell());
    } else {
        choices->show();
        edit->hide();
        fillChoices(lines);
    }
}

void ValueEditorDialog::fillChoices(const QStringList& lines) {
    choices->clear();
    choices->addItems(lines);
    const qsizetype match = lines.indexOf(targetCell());
    if (match >= 0) {
        choices->setCurrentIndex(static_cast<int>(match));
    } else {
        // A value that is not a choice is replaced at once, even if the user then cancels.
        choices->setCurrentIndex(0);
        setTargetCell(choices->itemText(0));
    }
}

void ValueEditorDialog::setRequiredLength(int length) {
    required = length;
}

void ValueEditorDialog::setMaxLength(int length) {
    most = length;
}

void ValueEditorDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (listMode()) {
        choices->setFocus();
        preMessage->setText(tr("Select new value of"));
    } else {
        edit->setFocus();
        preMessage->setText(tr("Enter new value of"));
    }
    // OK is enabled once per opening only: a later return to the dialog from another window
    // must not enable OK for a text of the wrong length.
    ok->setEnabled(true);
}

QString ValueEditorDialog::filterTyped(const QString& typed) const {
    QString accepted;
    for (const QChar c : typed) {
        if (!allowedCharacters.contains(c))
            continue;
        // Only a to z: the membership test above is made on the character as typed.
        accepted.append(upper && c >= u'a' && c <= u'z' ? QChar(c.unicode() - 'a' + 'A') : c);
    }
    const qsizetype room = most - (edit->text().size() - edit->selectedText().size());
    return accepted.left(std::max<qsizetype>(room, 0));
}

bool ValueEditorDialog::keyPressed(QKeyEvent* event) {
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
    const QString accepted = filterTyped(typed);
    if (!accepted.isEmpty())
        edit->insert(accepted);
    return true;
}

bool ValueEditorDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit) {
        if (event->type() == QEvent::KeyPress)
            return keyPressed(static_cast<QKeyEvent*>(event));
        // The middle button pastes the X11 selection, which would bypass the filter.
        if ((event->type() == QEvent::MouseButtonRelease ||
             event->type() == QEvent::MouseButtonPress) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ValueEditorDialog::textChanged() {
    if (required == 0)
        return;
    const qsizetype length = edit->text().size();
    ok->setEnabled(length == 0 || length == required);
}

void ValueEditorDialog::okClicked() {
    if (!edit->isHidden())
        setTargetCell(edit->text());
    if (!choices->isHidden())
        setTargetCell(choices->currentText());
    if (grid)
        grid->viewport()->update();
    accept();
}

void ValueEditorDialog::reject() {
    // Cancel, Escape and the close box all end here; the cell stays as it is.
    if (grid)
        grid->viewport()->update();
    QDialog::reject();
}
