#include "Passwd.h"

#include "ToolFont.h"
#include "WindowModal.h"

#include <optional>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>

namespace {

constexpr int EntryLength = 4;

// The entry as a number, or nothing unless it is exactly four decimal digits. A pasted entry
// can hold anything, and a sign or fewer digits would give a result outside the range that
// keeps it apart from the cancel and no-password values.
std::optional<int> EntryValue(const QString& entry) {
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
class TAsteriskStyle : public QProxyStyle {
public:
    explicit TAsteriskStyle(QObject* owner) { setParent(owner); }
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
TPasswdFrm::TPasswdFrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Password"));
    setFont(ToolFont());
    setFixedSize(296, 65);
    move(0, 0);

    lbx1 = new QLabel(QStringLiteral("Password:"), this);
    lbx1->setFont(ToolFont(16));
    // Wide enough for the longest prompt, "Enter new password:".
    lbx1->setGeometry(8, 8, 280, 19);

    pbtOK = new QPushButton(QStringLiteral("OK"), this);
    pbtOK->setGeometry(134, 32, 75, 25);
    pbtOK->setEnabled(false);

    edpw = new QLineEdit(this);
    edpw->setGeometry(8, 34, 121, 21);
    edpw->setMaxLength(EntryLength);
    edpw->setEchoMode(QLineEdit::Password);
    edpw->setStyle(new TAsteriskStyle(edpw));
    edpw->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setGeometry(215, 32, 75, 25);

    setTabOrder(pbtOK, edpw);
    setTabOrder(edpw, Button1);

    connect(pbtOK, &QPushButton::clicked, this, &TPasswdFrm::pbtOKClick);
    connect(Button1, &QPushButton::clicked, this, &TPasswdFrm::Button1Click);
    // A paste through the context menu changes the entry without a key release.
    connect(edpw, &QLineEdit::textChanged, this, &TPasswdFrm::edpwKeyUp);
}

int TPasswdFrm::Ask(const QString& title, const QString& prompt) {
    setWindowTitle(title);
    lbx1->setText(prompt);
    return exec();
}

int TPasswdFrm::exec() {
    result = CancelResult;
    asking = true;
    // Typing goes straight into the entry; a kept entry is selected, so typing replaces it.
    edpw->setFocus();
    edpw->selectAll();
    QPointer<TPasswdFrm> guard(this);
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    QDialog::exec();
    if (!guard)
        return CancelResult;
    asking = false;
    return result;
}

void TPasswdFrm::CancelAsk() {
    if (isVisible())
        reject();
}

void TPasswdFrm::pbtOKClick() {
    const std::optional<int> value = EntryValue(edpw->text());
    if (!value) {
        ShowMessage(
            this, QMessageBox::Warning, windowTitle(),
            QStringLiteral("'%1' is not a valid password: enter four digits.").arg(edpw->text()));
        edpw->setFocus();
        return;
    }
    result = *value + PasswordOffset;
    accept();
}

void TPasswdFrm::Button1Click() {
    reject();
}

bool TPasswdFrm::edpwKeyPress(const QString& typed) const {
    // Delete, the arrows and the other keys that type no character edit the entry as usual. On
    // X11 and Wayland, Delete comes with the text DEL, which is no character typed either.
    if (typed.isEmpty() || typed == QStringLiteral("\x7f"))
        return true;
    return typed == QStringLiteral("\b") ||
           (typed.size() == 1 && typed[0] >= u'0' && typed[0] <= u'9');
}

void TPasswdFrm::edpwKeyUp() {
    pbtOK->setEnabled(edpw->text().size() == EntryLength);
}

bool TPasswdFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edpw) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Enter and Tab belong to the dialog, as they do before any typed character.
            const bool dialogKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                                   key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            if (!dialogKey && !edpwKeyPress(key->text()))
                return true;
        } else if (event->type() == QEvent::KeyRelease) {
            edpwKeyUp();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPasswdFrm::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Without a window frame the dialog draws its own edge.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TPasswdFrm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape does nothing: only Cancel, or closing the window, cancels.
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Both buttons are default buttons: Enter presses whichever of them is enabled.
        if (pbtOK->isEnabled())
            pbtOK->click();
        else
            Button1->click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
