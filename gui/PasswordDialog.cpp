#include "PasswordDialog.h"

#include "ToolFont.h"
#include "ToolStyle.h"
#include "WindowModal.h"

#include <optional>
#include <utility>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int EntryLength = 4;

// The entry as a number, or nothing unless it is exactly four decimal digits. A pasted entry
// can hold anything, and a sign or fewer digits would give a result outside the range that
// keeps it apart from the cancel and no-password values.
std::optional<int> entryValue(const QString& entry) {
    if (entry.size() != EntryLength)
        return std::nullopt;
    int value = 0;
    for (const QChar c : entry) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Masks the entry with asterisks, whatever the platform's style would use. A proxy style rather
// than a style sheet: the first style sheet of a program costs its start-up over a megabyte.
class AsteriskStyle : public QProxyStyle {
public:
    explicit AsteriskStyle(QObject* owner) { setParent(owner); }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// No title bar: window managers that keep the close and minimise buttons of a title bar
// whatever the window asks for (openbox does) would otherwise offer them. The prompt says what
// is asked; the title still names the window to the desktop.
PasswordDialog::PasswordDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(tr("Password"));
    setFont(toolFont());
    move(0, 0);

    prompt = new QLabel(tr("Password:"), this);
    prompt->setFont(toolFont(16));
    prompt->setMinimumHeight(QFontMetrics(prompt->font()).height() + 2);

    ok = new QPushButton(tr("OK"), this);
    setButtonSize(ok, {75, 25});
    ok->setEnabled(false);

    // Four digits; the box keeps the width it has always had.
    entry = new QLineEdit(this);
    entry->setFixedWidth(121);
    entry->setMaxLength(EntryLength);
    entry->setEchoMode(QLineEdit::Password);
    entry->setStyle(new AsteriskStyle(entry));
    setEditHeight(entry);
    entry->installEventFilter(this);

    cancel = new QPushButton(tr("Cancel"), this);
    setButtonSize(cancel, {75, 25});

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(entry, 0, Qt::AlignVCenter);
    row->addSpacing(5);
    row->addWidget(ok);
    row->addSpacing(6);
    row->addWidget(cancel);
    // As large as its texts need; at the tool's font the window's 296 by 65, wide enough for
    // the longest prompt, "Enter new password:".
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(8, 8, 6, 8);
    layout->setSpacing(5);
    layout->addWidget(prompt);
    layout->addLayout(row);

    setTabOrder(ok, entry);
    setTabOrder(entry, cancel);

    connect(ok, &QPushButton::clicked, this, &PasswordDialog::okClicked);
    connect(cancel, &QPushButton::clicked, this, &PasswordDialog::reject);
    // A paste through the context menu changes the entry without a key release.
    connect(entry, &QLineEdit::textChanged, this, &PasswordDialog::entryChanged);
}

PasswordDialog::~PasswordDialog() {
    // Gone with the question open, as when the program ends: that is no OK.
    if (std::function<void(int)> answer = std::exchange(pending, nullptr))
        answer(CancelResult);
}

void PasswordDialog::ask(const QString& title, const QString& promptText,
                         std::function<void(int)> answer) {
    setWindowTitle(title);
    prompt->setText(promptText);
    result = CancelResult;
    pending = std::move(answer);
    // Typing goes straight into the entry; a kept entry is selected, so typing replaces it.
    entry->setFocus();
    entry->selectAll();
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    show();
}

void PasswordDialog::withdraw() {
    pending = nullptr;
    if (isVisible())
        QDialog::done(Rejected);
}

void PasswordDialog::done(int code) {
    QDialog::done(code);
    // Called after the dialog has closed, so that the answer may ask again at once.
    if (std::function<void(int)> answer = std::exchange(pending, nullptr))
        answer(code == Accepted ? result : CancelResult);
}

void PasswordDialog::okClicked() {
    const std::optional<int> value = entryValue(entry->text());
    if (!value) {
        showMessage(this, QMessageBox::Warning, windowTitle(),
                    tr("'%1' is not a valid password: enter four digits.").arg(entry->text()));
        entry->setFocus();
        return;
    }
    result = *value + PasswordOffset;
    accept();
}

bool PasswordDialog::keepTyped(const QString& typed) const {
    // Delete, the arrows and the other keys that type no character edit the entry as usual. On
    // X11 and Wayland, Delete comes with the text DEL, which is no character typed either.
    if (typed.isEmpty() || typed == QStringLiteral("\x7f"))
        return true;
    return typed == QStringLiteral("\b") ||
           (typed.size() == 1 && typed[0] >= u'0' && typed[0] <= u'9');
}

void PasswordDialog::entryChanged() {
    ok->setEnabled(entry->text().size() == EntryLength);
}

bool PasswordDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == entry) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Enter and Tab belong to the dialog, as they do before any typed character.
            const bool dialogKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                                   key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            if (!dialogKey && !keepTyped(key->text()))
                return true;
        } else if (event->type() == QEvent::KeyRelease) {
            entryChanged();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PasswordDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Without a window frame the dialog draws its own edge.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PasswordDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape does nothing: only Cancel, or closing the window, cancels.
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Both buttons are default buttons: Enter presses whichever of them is enabled.
        if (ok->isEnabled())
            ok->click();
        else
            cancel->click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
