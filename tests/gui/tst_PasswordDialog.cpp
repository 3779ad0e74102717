/*
 * Checks PasswordDialog on its own: its state at start, which keys edit the four-digit entry, the
 * number that OK gives (PasswordOffset plus the digits), what counts as Cancel, and how ask and
 * withdraw behave. Answers come through answerDialog, which runs a step once the dialog is shown.
 * askAndWait starts ask() and spins the event loop until the callback stores an answer. The
 * callback gets either the offset sum or CancelResult, and withdraw closes the dialog without
 * calling it.
 */
#include "ModalAnswer.h"
#include "PasswordDialog.h"

#include <memory>
#include <optional>

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

// How cancelResult closes the dialog in each row.
enum class Closing { CancelButton, CloseShortcut, EnterKey };

// What askAndWait gives when no answer came.
constexpr int NoAnswer = -2;

// Asks as the log-in does, without waiting, and waits for the answer; NoAnswer when none came,
// and then the question is withdrawn.
int askAndWait(PasswordDialog& dialog, const QString& title, const QString& prompt) {
    std::optional<int> answer;
    // The callback writes into the local optional, so it must run before this function returns or
    // not at all.
    dialog.ask(title, prompt, [&answer](int entered) { answer = entered; });
    // After 10 s without an answer the question is withdrawn, so it does not stay open after the
    // return.
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, 10000)) {
        dialog.withdraw();
        return NoAnswer;
    }
    return *answer;
}

} // namespace

// Registers Closing so that it can be a data column and be fetched.
Q_DECLARE_METATYPE(Closing)

class TestPasswordDialog : public QObject {
    Q_OBJECT
private slots:
    void stateAtStart();
    void typing_data();
    void typing();
    void deleteWithItsTextOnX11_data();
    void deleteWithItsTextOnX11();
    void okResult_data();
    void okResult();
    void cancelResult_data();
    void cancelResult();
    void escapeDoesNothing();
    void entryPersistsBetweenShowings();
    void pastedEntryThatIsNotFourDigits_data();
    void pastedEntryThatIsNotFourDigits();
    void destroyedWhileShownIsCancel();
    void withdrawnGivesNoAnswer();
};

void TestPasswordDialog::stateAtStart() {
    PasswordDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString("Password"));
    QCOMPARE(dialog.promptLabel()->text(), QString("Password:"));
    QVERIFY(!dialog.okButton()->isEnabled());
    QVERIFY(dialog.cancelButton()->isEnabled());
    QCOMPARE(dialog.entryEdit()->text(), QString());
    // A maximum length of 4 is what refuses a fifth digit in typing.
    QCOMPARE(dialog.entryEdit()->maxLength(), 4);
    QVERIFY(!dialog.asking());
    // No title bar, and so no title-bar buttons under any window manager (openbox keeps close
    // and minimise on a title bar whatever the window asks for): the window cannot be closed,
    // minimised or maximised from there.
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & (Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                       Qt::WindowMinMaxButtonsHint)));
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    // The focus order runs from OK to the entry and from the entry to Cancel.
    QCOMPARE(dialog.okButton()->nextInFocusChain(), static_cast<QWidget*>(dialog.entryEdit()));
    QCOMPARE(dialog.entryEdit()->nextInFocusChain(), static_cast<QWidget*>(dialog.cancelButton()));
}

void TestPasswordDialog::typing_data() {
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("okEnabled");

    QTestEventList three;
    three.addKeyClicks("123");
    QTest::newRow("three digits keep OK disabled") << three << "123" << false;

    QTestEventList four;
    four.addKeyClicks("1234");
    QTest::newRow("the fourth digit enables OK") << four << "1234" << true;

    QTestEventList five;
    five.addKeyClicks("12345");
    // The fifth digit is refused by the length, and the four stay.
    QTest::newRow("a fifth digit is refused by the length") << five << "1234" << true;

    QTestEventList backspace;
    backspace.addKeyClicks("1234");
    backspace.addKeyClick(Qt::Key_Backspace);
    QTest::newRow("backspace back to three disables OK") << backspace << "123" << false;

    QTestEventList others;
    others.addKeyClicks("1a B+-.,/2*Z3");
    QTest::newRow("letters, blanks, signs and punctuation are dropped") << others << "123" << false;

    QTestEventList fourAmongOthers;
    fourAmongOthers.addKeyClicks("x1y2-3 4!");
    QTest::newRow("four digits among dropped characters enable OK")
        << fourAmongOthers << "1234" << true;

    QTestEventList control;
    control.addKeyClicks("1234");
    control.addKeyClick(Qt::Key_A, Qt::ControlModifier);
    control.addKeyClick(Qt::Key_5);
    // Ctrl+A selects nothing, so the following 5 meets a full entry and is refused.
    QTest::newRow("control characters are dropped, so nothing was selected to replace")
        << control << "1234" << true;

    QTestEventList del;
    del.addKeyClicks("1234");
    del.addKeyClick(Qt::Key_Home);
    del.addKeyClick(Qt::Key_Delete);
    // Home and then Delete remove the first digit, which leaves three and disables OK.
    QTest::newRow("Delete and the cursor keys edit as usual") << del << "234" << false;
}

void TestPasswordDialog::typing() {
    QFETCH(QTestEventList, keys);
    QFETCH(QString, entry);
    QFETCH(bool, okEnabled);
    PasswordDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The keys go straight to the entry; no row may close the dialog.
    keys.simulate(dialog.entryEdit());
    QCOMPARE(dialog.entryEdit()->text(), entry);
    QCOMPARE(dialog.okButton()->isEnabled(), okEnabled);
    QVERIFY(dialog.isVisible());
}

void TestPasswordDialog::deleteWithItsTextOnX11_data() {
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("entry");
    QTest::newRow("at the start, the first digit goes") << false << "234";
    QTest::newRow("with all selected, the entry empties") << true << "";
}

void TestPasswordDialog::deleteWithItsTextOnX11() {
    QFETCH(bool, selectAll);
    QFETCH(QString, entry);
    PasswordDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(dialog.entryEdit(), "1234");
    QVERIFY(dialog.okButton()->isEnabled());
    if (selectAll)
        dialog.entryEdit()->selectAll();
    else
        dialog.entryEdit()->setCursorPosition(0);
    // As X11 and Wayland deliver it: the key Delete with the text DEL.
    QTest::sendKeyEvent(QTest::Click, dialog.entryEdit(), Qt::Key_Delete, QStringLiteral("\x7f"),
                        {});
    QCOMPARE(dialog.entryEdit()->text(), entry);
    QVERIFY(!dialog.okButton()->isEnabled());
}

void TestPasswordDialog::okResult_data() {
    QTest::addColumn<QString>("digits");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<int>("result");
    // The result is PasswordOffset plus the digits read as a number; "0042" gives the offset plus
    // 42.
    QTest::newRow("all zeros give the offset itself") << "0000" << false << PasswordOffset;
    QTest::newRow("all nines give the largest result") << "9999" << false << PasswordOffset + 9999;
    QTest::newRow("leading zeros give the numeric value") << "0042" << false << PasswordOffset + 42;
    QTest::newRow("Enter in the entry presses the enabled OK")
        << "1234" << true << PasswordOffset + 1234;
}

void TestPasswordDialog::okResult() {
    QFETCH(QString, digits);
    QFETCH(bool, byEnter);
    QFETCH(int, result);
    QVERIFY(PasswordOffset > 0);
    QVERIFY(PasswordOffset + 9999 < 907381);
    PasswordDialog dialog;
    bool asking = false;
    // The step runs once the dialog is shown: it records asking() and checks that the entry has
    // focus before typing.
    answerDialog(&dialog, [&](QWidget*) {
        asking = dialog.asking();
        QVERIFY(dialog.entryEdit()->hasFocus());
        QTest::keyClicks(dialog.entryEdit(), digits);
        if (byEnter)
            QTest::keyClick(dialog.entryEdit(), Qt::Key_Return);
        else
            QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    QCOMPARE(askAndWait(dialog, "Password", "Enter password:"), result);
    QVERIFY(asking);
    QVERIFY(!dialog.asking());
    QVERIFY(!dialog.isVisible());
}

void TestPasswordDialog::cancelResult_data() {
    QTest::addColumn<QString>("digits");
    QTest::addColumn<Closing>("closing");
    QTest::newRow("Cancel with four digits") << "1234" << Closing::CancelButton;
    QTest::newRow("Cancel with an empty entry") << "" << Closing::CancelButton;
    QTest::newRow("the close shortcut with four digits") << "1234" << Closing::CloseShortcut;
    // Enter with only three digits finds OK disabled and counts as Cancel.
    QTest::newRow("Enter while OK is disabled") << "123" << Closing::EnterKey;
}

void TestPasswordDialog::cancelResult() {
    QFETCH(QString, digits);
    QFETCH(Closing, closing);
    PasswordDialog dialog;
    answerDialog(&dialog, [&](QWidget*) {
        QTest::keyClicks(dialog.entryEdit(), digits);
        switch (closing) {
        case Closing::CancelButton:
            QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
            break;
        case Closing::CloseShortcut:
            dialog.close();
            break;
        case Closing::EnterKey:
            QTest::keyClick(dialog.entryEdit(), Qt::Key_Enter);
            break;
        }
        // Each way of closing hides the dialog at once, inside the step.
        QVERIFY(!dialog.isVisible());
    });
    QCOMPARE(askAndWait(dialog, "Password", "Enter password:"), PasswordDialog::CancelResult);
    QVERIFY(!dialog.asking());
}

void TestPasswordDialog::escapeDoesNothing() {
    PasswordDialog dialog;
    bool openAfterEscape = false;
    answerDialog(&dialog, [&](QWidget*) {
        QTest::keyClicks(dialog.entryEdit(), "5678");
        // Escape is pressed in the entry and again on Cancel; neither closes the dialog or clears
        // the entry, so OK then gives the offset plus 5678.
        QTest::keyClick(dialog.entryEdit(), Qt::Key_Escape);
        dialog.cancelButton()->setFocus();
        QTest::keyClick(dialog.cancelButton(), Qt::Key_Escape);
        openAfterEscape = dialog.isVisible();
        QCOMPARE(dialog.entryEdit()->text(), QString("5678"));
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    QCOMPARE(askAndWait(dialog, "Password", "Enter password:"), PasswordOffset + 5678);
    QVERIFY(openAfterEscape);
}

void TestPasswordDialog::entryPersistsBetweenShowings() {
    PasswordDialog dialog;
    answerDialog(&dialog, [&](QWidget*) {
        QCOMPARE(dialog.windowTitle(), QString("Password"));
        QCOMPARE(dialog.promptLabel()->text(), QString("Enter password:"));
        QTest::keyClicks(dialog.entryEdit(), "2468");
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    QCOMPARE(askAndWait(dialog, "Password", "Enter password:"), PasswordOffset + 2468);

    QString shown;
    bool okEnabled = false;
    // The second showing keeps 2468, masked, with OK already enabled, so OK alone gives the same
    // result.
    answerDialog(&dialog, [&](QWidget*) {
        QCOMPARE(dialog.windowTitle(), QString("New password"));
        QCOMPARE(dialog.promptLabel()->text(), QString("Enter new password:"));
        shown = dialog.entryEdit()->displayText();
        okEnabled = dialog.okButton()->isEnabled();
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    QCOMPARE(askAndWait(dialog, "New password", "Enter new password:"), PasswordOffset + 2468);
    QCOMPARE(shown, QString("****"));
    QVERIFY(okEnabled);

    // A kept entry is selected when shown again, so typing replaces it.
    answerDialog(&dialog, [&](QWidget*) {
        QTest::keyClicks(dialog.entryEdit(), "1357");
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    QCOMPARE(askAndWait(dialog, "Password", "Enter password:"), PasswordOffset + 1357);
}

void TestPasswordDialog::pastedEntryThatIsNotFourDigits_data() {
    QTest::addColumn<QString>("pasted");
    QTest::newRow("letters") << "ab12";
    QTest::newRow("a minus sign") << "-123";
    QTest::newRow("a plus sign") << "+123";
    QTest::newRow("a leading blank") << " 123";
    QTest::newRow("digits of another script") << QString::fromUtf8("\u0661\u0662\u0663\u0664");
}

// A pasted text is kept as it is and enables OK; only pressing OK finds that it is not four
// digits.
void TestPasswordDialog::pastedEntryThatIsNotFourDigits() {
    QFETCH(QString, pasted);
    PasswordDialog dialog;
    QString error;
    bool openAfterError = false;
    bool okEnabledByPaste = false;
    answerDialog(&dialog, [&](QWidget*) {
        QGuiApplication::clipboard()->setText(pasted);
        dialog.entryEdit()->paste();
        QCOMPARE(dialog.entryEdit()->text(), pasted);
        okEnabledByPaste = dialog.okButton()->isEnabled();
        // Set up before the click, because the error box opens modally from it; the box's text
        // must name the pasted entry.
        answerModal(
            &dialog, [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; },
            [&](QWidget* modal) {
                error = static_cast<QMessageBox*>(modal)->text();
                static_cast<QMessageBox*>(modal)->accept();
            });
        // After the error the dialog stays open; the entry is cleared, and "0007" then gives the
        // offset plus 7.
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        openAfterError = dialog.isVisible();
        dialog.entryEdit()->clear();
        QTest::keyClicks(dialog.entryEdit(), "0007");
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    QCOMPARE(askAndWait(dialog, "Password", "Enter password:"), PasswordOffset + 7);
    QVERIFY(okEnabledByPaste);
    QVERIFY(openAfterError);
    QVERIFY2(error.contains(pasted), qPrintable(error));
}

// Closing it in any other way than with OK counts as Cancel, also when the program ends with it
// shown.
void TestPasswordDialog::destroyedWhileShownIsCancel() {
    // On the heap, because the poll deletes it while it is shown.
    auto* dialog = new PasswordDialog;
    QPointer<PasswordDialog> alive(dialog);
    std::optional<int> answer;
    // Not through answerDialog: its poll belongs to the dialog, which goes away here.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        // Acts only once the dialog is the active modal widget, that is, after ask() has shown it.
        if (alive && QApplication::activeModalWidget() == alive) {
            poll.stop();
            QTest::keyClicks(alive->entryEdit(), "1234");
            // Deleting it while shown must still call the callback with CancelResult.
            delete alive.data();
        }
    });
    poll.start(10);
    dialog->ask("Password", "Enter password:", [&answer](int entered) { answer = entered; });
    QTRY_VERIFY(!alive);
    QCOMPARE(answer, std::optional<int>(PasswordDialog::CancelResult));
}

// Taken back by the program, as for a device that has gone: closed, and no answer at all.
void TestPasswordDialog::withdrawnGivesNoAnswer() {
    PasswordDialog dialog;
    int answers = 0;
    bool closedByWithdraw = false;
    answerDialog(&dialog, [&](QWidget*) {
        QTest::keyClicks(dialog.entryEdit(), "1234");
        dialog.withdraw();
        closedByWithdraw = !dialog.isVisible();
    });
    // Asked directly, because no answer is expected; the counter proves that the callback never
    // runs.
    dialog.ask("Password", "Enter password:", [&answers](int) { ++answers; });
    QVERIFY(dialog.asking());
    QTRY_VERIFY(closedByWithdraw);
    QVERIFY(!dialog.asking());
    // A short pause to catch any answer that comes late.
    QTest::qWait(50);
    QCOMPARE(answers, 0);
    // Asked again, it answers as usual.
    answerDialog(&dialog, [&](QWidget*) { QTest::mouseClick(dialog.okButton(), Qt::LeftButton); });
    QCOMPARE(askAndWait(dialog, "Password", "Enter password:"), PasswordOffset + 1234);
    QCOMPARE(answers, 0);
}

QTEST_MAIN(TestPasswordDialog)
#include "tst_PasswordDialog.moc"
