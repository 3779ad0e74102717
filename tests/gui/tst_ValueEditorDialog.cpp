/*
 * Tests the dialog that edits one value cell of a settings grid. An allowed text of more than one
 * line turns it into a list of choices in a combo box; otherwise the text is a character set that
 * filters the line edit. The tests cover typing, pasting, when OK is enabled, how each way of
 * ending writes the cell and the model or leaves them, its texts and size, and a grid deleted
 * while the dialog is open. Editor prepares the dialog in a fixed order: the cell text, then the
 * target, the allowed text and the lengths. Modal runs open the dialog with openAndWait and act on
 * it from answerModal's timer.
 */
#include "SettingsGrid.h"
#include "SettingsModel.h"
#include "Typing.h"
#include "ValueEditorDialog.h"

#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

const QString Digits = QStringLiteral("0123456789");
const QString Hex = QStringLiteral("0123456789abcdefABCDEF");
// Two lines, so this allowed text puts the dialog in list mode with the choices TCP and UDP.
const QString Choices = QStringLiteral("TCP\nUDP");

// Runs answer on the next value editor shown modal; whatever the answer does or fails to do, the
// dialog is closed afterwards so that it ends.
void answerModal(const std::function<void(ValueEditorDialog*)>& answer) {
    // dialog.open() returns before the dialog becomes the active modal widget, so a timer polls
    // every 10 ms and stops at the first hit, running answer only once.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* dialog = qobject_cast<ValueEditorDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        answer(dialog);
        // Rejecting only what answer left open makes every run end, so openAndWait sees finished
        // instead of waiting out its time.
        if (dialog->isVisible())
            dialog->reject();
    });
    poll->start(10);
}

// Opens the dialog as the window does, without waiting, and waits until it has ended: its
// result, or -1 when it did not end.
int openAndWait(ValueEditorDialog& dialog) {
    // The spy is made before open() so that it cannot miss the signal; wait() runs the event loop
    // that answerModal's timer needs.
    QSignalSpy ended(&dialog, &QDialog::finished);
    dialog.open();
    if (!ended.wait(10000))
        return -1;
    // The first argument of the first finished signal is the result code.
    return ended.first().first().toInt();
}

// A value editor prepared for the value cell of the "PIN code" row (row 0) of the modem grid,
// as the cell-editing handler does.
struct Editor {
    // The tests read the editor's text, mode and selected choice right after construction, so the
    // cell is filled before setTarget and the allowed text is set after it.
    Editor(const QString& cell, const QString& allowed, int requiredLength, int maxLength,
           bool forceUpper) {
        grid.setCellText(0, 1, cell);
        dialog.setTarget(&grid, 0, 1, QStringLiteral("Connection settings"),
                         QStringLiteral("PIN code"), forceUpper);
        dialog.setAllowed(allowed);
        dialog.setRequiredLength(requiredLength);
        dialog.setMaxLength(maxLength);
    }
    QString cell() const { return grid.cellText(0, 1); }

    SettingsModel model;
    // model is declared before grid, so the grid is built on a model that already exists, and the
    // dialog is destroyed before both.
    SettingsGrid grid{GPRSConnectionTable, model, 125};
    ValueEditorDialog dialog;
};

} // namespace

class TestValueEditorDialog : public QObject {
    Q_OBJECT
private slots:
    void modeFromAllowedLines_data();
    void modeFromAllowedLines();
    void typing_data();
    void typing();
    void pasteGoesThroughTheFilter();
    void okFollowsRequiredLength_data();
    void okFollowsRequiredLength();
    void choices_data();
    void choices();
    void endings_data();
    void endings();
    void enterDoesNothingWhileOkIsDisabled();
    void listModeWritesTheItemText();
    void textsAndBorder_data();
    void textsAndBorder();
    void cellRemovedWhileOpen();
};

void TestValueEditorDialog::modeFromAllowedLines_data() {
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("listMode");
    QTest::newRow("empty text has no lines") << "" << QStringList{} << false;
    QTest::newRow("one line is a character set") << Digits << QStringList{Digits} << false;
    QTest::newRow("break at the end adds no line") << "0123\n" << QStringList{"0123"} << false;
    QTest::newRow("line feed") << Choices << QStringList{"TCP", "UDP"} << true;
    QTest::newRow("carriage return and line feed")
        << "TCP\r\nUDP" << QStringList{"TCP", "UDP"} << true;
    QTest::newRow("lone carriage return") << "TCP\rUDP" << QStringList{"TCP", "UDP"} << true;
    QTest::newRow("empty line between choices is a choice") << "NO\n\nYES\n"
                                                            << QStringList{"NO", "", "YES"} << true;
}

void TestValueEditorDialog::modeFromAllowedLines() {
    QFETCH(QString, allowed);
    QFETCH(QStringList, lines);
    QFETCH(bool, listMode);
    // allowedLines splits at LF, CRLF or a lone CR; a break at the end adds no line, while an
    // empty line between two others stays one, so "NO\n\nYES\n" gives three lines.
    QCOMPARE(allowedLines(allowed), lines);
    Editor editor(QString(), allowed, 0, 32, false);
    // One line or none keeps edit mode, and two or more choose list mode.
    QCOMPARE(editor.dialog.listMode(), listMode);
    QCOMPARE(editor.dialog.choiceBox()->isHidden(), !listMode);
    QCOMPARE(editor.dialog.valueEdit()->isHidden(), listMode);
    if (listMode) {
        QCOMPARE(editor.dialog.choiceBox()->count(), lines.size());
    } else {
        QCOMPARE(editor.dialog.allowed(), allowed);
        QCOMPARE(editor.dialog.valueEdit()->width(), 304);
    }
}

void TestValueEditorDialog::typing_data() {
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<bool>("forceUpper");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::newRow("letter dropped from digits") << Digits << false << 32 << ""
                                                << "12a3"
                                                << "123";
    QTest::newRow("hexadecimal upper-cased") << Hex << true << 32 << ""
                                             << "a1f"
                                             << "A1F";
    QTest::newRow("g is no hexadecimal digit") << Hex << true << 32 << ""
                                               << "g"
                                               << "";
    QTest::newRow("without force upper the case stays") << Hex << false << 32 << ""
                                                        << "aB"
                                                        << "aB";
    // Membership is tested on the key as typed: with the set "ABC", 'a' is dropped even though it
    // would upper-case to 'A', and 'A' is kept.
    QTest::newRow("membership tested before upper-casing") << "ABC" << true << 32 << ""
                                                           << "aA"
                                                           << "A";
    // Only a to z are upper-cased: the non-ASCII letter in the set stays as typed.
    QTest::newRow("only a to z upper-cased")
        << QString::fromLatin1("a.\xE4") << true << 32 << "" << QString::fromLatin1("a.\xE4")
        << QString::fromLatin1("A.\xE4");
    QTest::newRow("blank typed only if allowed") << "0123456789 " << false << 32 << ""
                                                 << "1 2"
                                                 << "1 2";
    // "\b" stands for Backspace in the keys: two deletions empty "12", the third finds nothing,
    // then 3 is typed.
    QTest::newRow("backspace always works") << Digits << false << 32 << "12"
                                            << "\b\b\b3"
                                            << "3";
    QTest::newRow("maximum length limits typing") << Digits << false << 4 << ""
                                                  << "123456"
                                                  << "1234";
    QTest::newRow("longer cell shown whole") << Digits << false << 4 << "123456"
                                             << ""
                                             << "123456";
    QTest::newRow("nothing typed into a longer text") << Digits << false << 4 << "123456"
                                                      << "7"
                                                      << "123456";
    // Typing is blocked only while the text is at or above the maximum: "123456" less three
    // characters is "123", three of four, so 9 goes in.
    QTest::newRow("typing again once shorter than the maximum") << Digits << false << 4 << "123456"
                                                                << "\b\b\b9"
                                                                << "1239";
    // The filter acts on typed keys only, so characters the cell already holds outside the set are
    // kept.
    QTest::newRow("cell characters outside the set stay") << Digits << false << 32 << "12ab"
                                                          << "3x"
                                                          << "12ab3";
}

void TestValueEditorDialog::typing() {
    QFETCH(QString, allowed);
    QFETCH(bool, forceUpper);
    QFETCH(int, maxLength);
    QFETCH(QString, cell);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    Editor editor(cell, allowed, 0, maxLength, forceUpper);
    QCOMPARE(editor.dialog.valueEdit()->text(), cell);
    typeText(editor.dialog.valueEdit(), keys);
    QCOMPARE(editor.dialog.valueEdit()->text(), text);
    QCOMPARE(editor.cell(), cell); // nothing reaches the cell before OK
}

void TestValueEditorDialog::pasteGoesThroughTheFilter() {
    Editor editor(QString(), Hex, 0, 4, true);
    // Traced: the hex digits of "a-b:c9x8" are "abc98", upper-cased "ABC98", and the maximum
    // length of 4 cuts it to "ABC9".
    QApplication::clipboard()->setText(QStringLiteral("a-b:c9x8"));
    QTest::keySequence(editor.dialog.valueEdit(), QKeySequence::Paste);
    QCOMPARE(editor.dialog.valueEdit()->text(), QString("ABC9"));
}

void TestValueEditorDialog::okFollowsRequiredLength_data() {
    QTest::addColumn<int>("requiredLength");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("okEnabled");
    QTest::newRow("enabled at opening whatever the length") << 4 << "12"
                                                            << "" << true;
    // The rule is checked on each change: OK is enabled for an empty text or one of exactly the
    // required length, and disabled for any other.
    QTest::newRow("first change applies the rule") << 4 << "12"
                                                   << "3" << false;
    QTest::newRow("three of four disables") << 4 << ""
                                            << "123" << false;
    QTest::newRow("exactly four enables") << 4 << ""
                                          << "1234" << true;
    QTest::newRow("deleting everything enables") << 4 << ""
                                                 << "123\b\b\b" << true;
    QTest::newRow("length never matters without a requirement") << 0 << ""
                                                                << "1" << true;
}

void TestValueEditorDialog::okFollowsRequiredLength() {
    QFETCH(int, requiredLength);
    QFETCH(QString, cell);
    QFETCH(QString, keys);
    QFETCH(bool, okEnabled);
    // The previous use leaves the button disabled: opening must enable it.
    Editor editor(QStringLiteral("1"), Digits, 4, 4, false);
    editor.dialog.valueEdit()->setText(QStringLiteral("12"));
    QVERIFY(!editor.dialog.okButton()->isEnabled());
    // A second opening without setTarget: only the cell and the limits are prepared again before
    // show().
    editor.grid.setCellText(0, 1, cell);
    editor.dialog.setAllowed(Digits);
    editor.dialog.setRequiredLength(requiredLength);
    editor.dialog.setMaxLength(4);
    editor.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor.dialog));
    typeText(editor.dialog.valueEdit(), keys);
    QCOMPARE(editor.dialog.okButton()->isEnabled(), okEnabled);
    // Coming back to the dialog from another window changes nothing.
    QEvent activate(QEvent::WindowActivate);
    // The activation event is sent straight to the dialog; the OK state must not be worked out
    // again from the text.
    QApplication::sendEvent(&editor.dialog, &activate);
    QCOMPARE(editor.dialog.okButton()->isEnabled(), okEnabled);
    // Rejecting ends the shown dialog before the Editor is destroyed.
    editor.dialog.reject();
}

void TestValueEditorDialog::choices_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("selected");
    QTest::newRow("exact match selected") << "UDP"
                                          << "UDP";
    // The cell must match a choice exactly, with case and blanks counting; otherwise the first
    // choice, TCP, is selected.
    QTest::newRow("lower case is no match") << "udp"
                                            << "TCP";
    QTest::newRow("empty cell") << ""
                                << "TCP";
    QTest::newRow("trailing blank is no match") << "UDP "
                                                << "TCP";
}

void TestValueEditorDialog::choices() {
    QFETCH(QString, cell);
    QFETCH(QString, selected);
    Editor editor(cell, Choices, 0, 5, false);
    QCOMPARE(editor.dialog.choiceBox()->currentText(), selected);
    // A value that is no choice is replaced before the dialog shows, and Cancel keeps that.
    QCOMPARE(editor.cell(), selected);
    answerModal([](ValueEditorDialog* dialog) { dialog->cancelButton()->click(); });
    QCOMPARE(openAndWait(editor.dialog), int(QDialog::Rejected));
    QCOMPARE(editor.cell(), selected);
    // SIMPIN is the setting behind row 0 of this grid, so the model has to follow the cell.
    QCOMPARE(editor.model.value(QStringLiteral("SIMPIN")), selected);
}

void TestValueEditorDialog::endings_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("cell");
    // Only the accepting endings write 5678; the three rejecting ones keep 1234.
    QTest::newRow("OK button") << "ok" << int(QDialog::Accepted) << "5678";
    QTest::newRow("Enter presses OK") << "enter" << int(QDialog::Accepted) << "5678";
    QTest::newRow("Cancel button") << "cancel" << int(QDialog::Rejected) << "1234";
    QTest::newRow("Escape") << "escape" << int(QDialog::Rejected) << "1234";
    QTest::newRow("close box") << "close" << int(QDialog::Rejected) << "1234";
}

void TestValueEditorDialog::endings() {
    QFETCH(QString, ending);
    QFETCH(int, result);
    QFETCH(QString, cell);
    Editor editor(QStringLiteral("1234"), Digits, 4, 4, false);
    answerModal([&](ValueEditorDialog* dialog) {
        // The text is selected on opening, so the first backspace clears it and the other three
        // find nothing; 5678 then meets the required length of 4, so OK is enabled.
        typeText(dialog->valueEdit(), QStringLiteral("\b\b\b\b5678"));
        if (ending == "ok")
            dialog->okButton()->click();
        else if (ending == "enter")
            QTest::keyClick(dialog->valueEdit(), Qt::Key_Return);
        else if (ending == "cancel")
            dialog->cancelButton()->click();
        else if (ending == "escape")
            QTest::keyClick(dialog->valueEdit(), Qt::Key_Escape);
        else
            dialog->close();
    });
    QCOMPARE(openAndWait(editor.dialog), result);
    QCOMPARE(editor.cell(), cell);
    // The cell is the setting's value.
    QCOMPARE(editor.model.value(QStringLiteral("SIMPIN")), cell);
}

void TestValueEditorDialog::enterDoesNothingWhileOkIsDisabled() {
    Editor editor(QStringLiteral("1234"), Digits, 4, 4, false);
    bool stillOpen = false;
    answerModal([&](ValueEditorDialog* dialog) {
        // The text is selected when the dialog opens; End keeps it and deletes one character.
        QTest::keyClick(dialog->valueEdit(), Qt::Key_End);
        // After End, one backspace leaves "123", three of the required four, so OK is disabled and
        // Return must not end the dialog.
        typeText(dialog->valueEdit(), QStringLiteral("\b"));
        QTest::keyClick(dialog->valueEdit(), Qt::Key_Return);
        stillOpen = dialog->isVisible();
        // Escape rejects, so openAndWait still returns.
        QTest::keyClick(dialog->valueEdit(), Qt::Key_Escape);
    });
    QCOMPARE(openAndWait(editor.dialog), int(QDialog::Rejected));
    QVERIFY(stillOpen);
    QCOMPARE(editor.cell(), QString("1234"));
}

void TestValueEditorDialog::listModeWritesTheItemText() {
    // The maximum length of 4 is shorter than most choices; list mode does not apply it.
    Editor editor(QStringLiteral("NO"),
                  QStringLiteral("NO\n30 sec\n1 min\n2 min\n3 min\n5 min\n10 min\n1 hour"), 0, 4,
                  false);
    answerModal([](ValueEditorDialog* dialog) {
        // Down moves to "30 sec", End to the last item "1 hour", and Return accepts.
        QTest::keyClick(dialog->choiceBox(), Qt::Key_Down);
        QTest::keyClick(dialog->choiceBox(), Qt::Key_End);
        QTest::keyClick(dialog->choiceBox(), Qt::Key_Return);
    });
    QCOMPARE(openAndWait(editor.dialog), int(QDialog::Accepted));
    // The choice's text, longer than the maximum length, and never its index.
    QCOMPARE(editor.cell(), QString("1 hour"));
}

void TestValueEditorDialog::textsAndBorder_data() {
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<QString>("preMessage");
    QTest::newRow("edit mode") << Digits << "Enter new value of";
    QTest::newRow("list mode") << Choices << "Select new value of";
}

void TestValueEditorDialog::textsAndBorder() {
    QFETCH(QString, allowed);
    QFETCH(QString, preMessage);
    Editor editor(QString(), allowed, 0, 4, false);
    QString shownPreMessage;
    bool focusInValue = false;
    answerModal([&](ValueEditorDialog* dialog) {
        // The pre-message and the focus are read while the dialog is still open, because focus
        // moves away once it has ended.
        shownPreMessage = dialog->preMessageLabel()->text();
        QWidget* value = dialog->listMode() ? static_cast<QWidget*>(dialog->choiceBox())
                                            : static_cast<QWidget*>(dialog->valueEdit());
        focusInValue = dialog->focusWidget() == value;
    });
    QCOMPARE(openAndWait(editor.dialog), int(QDialog::Rejected));
    QCOMPARE(shownPreMessage, preMessage);
    QVERIFY(focusInValue);
    QCOMPARE(editor.dialog.windowTitle(), QString("PIN code"));
    QCOMPARE(editor.dialog.messageLabel()->text(), QString("Connection settings: PIN code"));
    // The mask drops the flag hints and leaves the window type alone.
    QCOMPARE(editor.dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QCOMPARE(editor.dialog.size(), QSize(320, 109));
}

void TestValueEditorDialog::cellRemovedWhileOpen() {
    SettingsModel model;
    // The grid is on the heap so that answer can delete it while the dialog is open.
    auto* grid = new SettingsGrid(IN1Table, model, 125);
    ValueEditorDialog dialog;
    // The "Event code" row.
    dialog.setTarget(grid, grid->rowOf(QStringLiteral("IN1EVC")), 1, QStringLiteral("INPUT 1"),
                     QStringLiteral("Event code"), true);
    dialog.setAllowed(Hex);
    dialog.setRequiredLength(3);
    dialog.setMaxLength(3);
    answerModal([grid](ValueEditorDialog* open) {
        delete grid;
        // forceUpper makes "13a" into "13A", three characters, which meets the required length of
        // 3, so the OK click accepts.
        QTest::keyClicks(open->valueEdit(), QStringLiteral("13a"));
        open->okButton()->click();
    });
    QCOMPARE(openAndWait(dialog), int(QDialog::Accepted));
    // The dialog has dropped its pointer to the deleted grid, and no value reached the model for
    // the removed cell.
    QCOMPARE(dialog.targetGrid(), nullptr);
    QCOMPARE(model.value(QStringLiteral("IN1EVC")), QString());
}

QTEST_MAIN(TestValueEditorDialog)
#include "tst_ValueEditorDialog.moc"
