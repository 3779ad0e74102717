/*
 * Tests the four-digit password dialog TPasswdFrm through its widgets: its state and window flags
 * at the start, which keys its entry keeps, and the value Ask returns for each way the dialog is
 * closed. Most tests give answerDialog a callback that drives the dialog while Ask is waiting.
 * Once the callback has closed the dialog, they compare Ask's return: PasswordOffset plus the
 * typed number after OK, and TPasswdFrm::CancelResult otherwise. The last test deletes the dialog
 * from its own timer during Ask.
 */
#include "ModalAnswer.h"
#include "PasswordDialog.h"

#include <memory>

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

// Each way cancelResult shuts the dialog without accepting the entry, chosen per data row.
enum class Closing { CancelButton, CloseShortcut, EnterKey, CancelAsk };

} // namespace

// Registering the type lets Closing serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Closing)

class TestPasswd : public QObject {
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
};

// A fresh dialog, with Ask never called, has an empty entry capped at four characters, OK disabled
// and Asking() false.
void TestPasswd::stateAtStart() {
    TPasswdFrm dialog;
    QCOMPARE(dialog.windowTitle(), QString("Password"));
    QCOMPARE(dialog.lbx1->text(), QString("Password:"));
    QVERIFY(!dialog.pbtOK->isEnabled());
    QVERIFY(dialog.Button1->isEnabled());
    QCOMPARE(dialog.edpw->text(), QString());
    QCOMPARE(dialog.edpw->maxLength(), 4);
    QVERIFY(!dialog.Asking());
    // No title bar, and so no title-bar buttons under any window manager (openbox keeps close
    // and minimise on a title bar whatever the window asks for): the window cannot be closed,
    // minimised or maximised from there.
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & (Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                       Qt::WindowMinMaxButtonsHint)));
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    // Tab order runs from OK to the entry and then to Button1.
    QCOMPARE(dialog.pbtOK->nextInFocusChain(), static_cast<QWidget*>(dialog.edpw));
    QCOMPARE(dialog.edpw->nextInFocusChain(), static_cast<QWidget*>(dialog.Button1));
}

// Each row has keys simulated on the entry, the text expected afterwards, and whether OK is then
// enabled, which happens only at exactly four digits.
void TestPasswd::typing_data() {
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
    // The cap of four checked in stateAtStart refuses the 5, so the entry stays full and OK stays
    // enabled.
    QTest::newRow("a fifth digit is refused by the length") << five << "1234" << true;

    QTestEventList backspace;
    backspace.addKeyClicks("1234");
    backspace.addKeyClick(Qt::Key_Backspace);
    QTest::newRow("backspace back to three disables OK") << backspace << "123" << false;

    QTestEventList others;
    others.addKeyClicks("1a B+-.,/2*Z3");
    // Of "1a B+-.,/2*Z3" only 1, 2 and 3 are kept, giving "123", which is three digits, so OK
    // stays disabled.
    QTest::newRow("letters, blanks, signs and punctuation are dropped") << others << "123" << false;

    QTestEventList fourAmongOthers;
    fourAmongOthers.addKeyClicks("x1y2-3 4!");
    QTest::newRow("four digits among dropped characters enable OK")
        << fourAmongOthers << "1234" << true;

    QTestEventList control;
    control.addKeyClicks("1234");
    control.addKeyClick(Qt::Key_A, Qt::ControlModifier);
    control.addKeyClick(Qt::Key_5);
    // Ctrl+A selects nothing, so the following 5 meets a full entry and is refused by the length.
    QTest::newRow("control characters are dropped, so nothing was selected to replace")
        << control << "1234" << true;

    QTestEventList del;
    del.addKeyClicks("1234");
    del.addKeyClick(Qt::Key_Home);
    del.addKeyClick(Qt::Key_Delete);
    // Home puts the cursor before the 1 and Delete removes it, so "1234" becomes "234".
    QTest::newRow("Delete and the cursor keys edit as usual") << del << "234" << false;
}

void TestPasswd::typing() {
    QFETCH(QTestEventList, keys);
    QFETCH(QString, entry);
    QFETCH(bool, okEnabled);
    TPasswdFrm dialog;
    dialog.show();
    // Keys are sent only after the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    keys.simulate(dialog.edpw);
    QCOMPARE(dialog.edpw->text(), entry);
    QCOMPARE(dialog.pbtOK->isEnabled(), okEnabled);
    // Typing alone never closes the dialog, even once four digits enable OK.
    QVERIFY(dialog.isVisible());
}

void TestPasswd::deleteWithItsTextOnX11_data() {
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("entry");
    QTest::newRow("at the start, the first digit goes") << false << "234";
    QTest::newRow("with all selected, the entry empties") << true << "";
}

// The Delete key arriving with the DEL character as its text must still delete rather than be
// dropped. From the start it removes the first digit; with all selected it empties the entry.
// Either way fewer than four digits remain, so OK turns off.
void TestPasswd::deleteWithItsTextOnX11() {
    QFETCH(bool, selectAll);
    QFETCH(QString, entry);
    TPasswdFrm dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(dialog.edpw, "1234");
    QVERIFY(dialog.pbtOK->isEnabled());
    if (selectAll)
        dialog.edpw->selectAll();
    else
        dialog.edpw->setCursorPosition(0);
    // As X11 and Wayland deliver it: the key Delete with the text DEL.
    QTest::sendKeyEvent(QTest::Click, dialog.edpw, Qt::Key_Delete, QStringLiteral("\x7f"), {});
    QCOMPARE(dialog.edpw->text(), entry);
    QVERIFY(!dialog.pbtOK->isEnabled());
}

void TestPasswd::okResult_data() {
    QTest::addColumn<QString>("digits");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<int>("result");
    // The result is PasswordOffset plus the numeric value of the four digits, so "0042" gives
    // PasswordOffset + 42 and "9999" gives the largest result.
    QTest::newRow("all zeros give the offset itself") << "0000" << false << PasswordOffset;
    QTest::newRow("all nines give the largest result") << "9999" << false << PasswordOffset + 9999;
    QTest::newRow("leading zeros give the numeric value") << "0042" << false << PasswordOffset + 42;
    QTest::newRow("Enter in the entry presses the enabled OK")
        << "1234" << true << PasswordOffset + 1234;
}

void TestPasswd::okResult() {
    QFETCH(QString, digits);
    QFETCH(bool, byEnter);
    QFETCH(int, result);
    // These checks hold every possible result, from PasswordOffset to PasswordOffset + 9999, above
    // zero and below 907381.
    QVERIFY(PasswordOffset > 0);
    QVERIFY(PasswordOffset + 9999 < 907381);
    TPasswdFrm dialog;
    bool asking = false;
    // The callback runs while Ask waits. Asking() is recorded there because it must be false again
    // once Ask returns. The entry must already have focus when the dialog opens.
    answerDialog(&dialog, [&](QWidget*) {
        asking = dialog.Asking();
        QVERIFY(dialog.edpw->hasFocus());
        QTest::keyClicks(dialog.edpw, digits);
        if (byEnter)
            QTest::keyClick(dialog.edpw, Qt::Key_Return);
        else
            QTest::mouseClick(dialog.pbtOK, Qt::LeftButton);
    });
    // Ask's two strings become the window title and the label, as entryPersistsBetweenShowings
    // checks.
    QCOMPARE(dialog.Ask("Password", "Enter password:"), result);
    QVERIFY(asking);
    QVERIFY(!dialog.Asking());
    QVERIFY(!dialog.isVisible());
}

void TestPasswd::cancelResult_data() {
    QTest::addColumn<QString>("digits");
    QTest::addColumn<Closing>("closing");
    QTest::newRow("Cancel with four digits") << "1234" << Closing::CancelButton;
    QTest::newRow("Cancel with an empty entry") << "" << Closing::CancelButton;
    QTest::newRow("the close shortcut with four digits") << "1234" << Closing::CloseShortcut;
    // With only three digits OK is disabled, and Enter then closes the dialog as a cancel.
    QTest::newRow("Enter while OK is disabled") << "123" << Closing::EnterKey;
    QTest::newRow("closed by the program with four digits") << "1234" << Closing::CancelAsk;
}

void TestPasswd::cancelResult() {
    QFETCH(QString, digits);
    QFETCH(Closing, closing);
    TPasswdFrm dialog;
    answerDialog(&dialog, [&](QWidget*) {
        QTest::keyClicks(dialog.edpw, digits);
        switch (closing) {
        case Closing::CancelButton:
            QTest::mouseClick(dialog.Button1, Qt::LeftButton);
            break;
        case Closing::CloseShortcut:
            dialog.close();
            break;
        case Closing::EnterKey:
            // The keypad Enter key is used here, while okResult presses Return.
            QTest::keyClick(dialog.edpw, Qt::Key_Enter);
            break;
        case Closing::CancelAsk:
            dialog.CancelAsk();
            break;
        }
        // Every way of closing has hidden the dialog before the callback returns.
        QVERIFY(!dialog.isVisible());
    });
    QCOMPARE(dialog.Ask("Password", "Enter password:"), TPasswdFrm::CancelResult);
    QVERIFY(!dialog.Asking());
}

// Escape, whether in the entry or on Button1, neither closes the dialog nor clears the entry. OK
// afterwards still returns the typed 5678.
void TestPasswd::escapeDoesNothing() {
    TPasswdFrm dialog;
    bool openAfterEscape = false;
    answerDialog(&dialog, [&](QWidget*) {
        QTest::keyClicks(dialog.edpw, "5678");
        QTest::keyClick(dialog.edpw, Qt::Key_Escape);
        dialog.Button1->setFocus();
        QTest::keyClick(dialog.Button1, Qt::Key_Escape);
        openAfterEscape = dialog.isVisible();
        QCOMPARE(dialog.edpw->text(), QString("5678"));
        QTest::mouseClick(dialog.pbtOK, Qt::LeftButton);
    });
    QCOMPARE(dialog.Ask("Password", "Enter password:"), PasswordOffset + 5678);
    QVERIFY(openAfterEscape);
}

// The entry is kept on the dialog between calls to Ask. A second Ask with a new title and label
// shows it masked, with OK already enabled, and returns the same value.
void TestPasswd::entryPersistsBetweenShowings() {
    TPasswdFrm dialog;
    answerDialog(&dialog, [&](QWidget*) {
        QCOMPARE(dialog.windowTitle(), QString("Password"));
        QCOMPARE(dialog.lbx1->text(), QString("Enter password:"));
        QTest::keyClicks(dialog.edpw, "2468");
        QTest::mouseClick(dialog.pbtOK, Qt::LeftButton);
    });
    QCOMPARE(dialog.Ask("Password", "Enter password:"), PasswordOffset + 2468);

    QString shown;
    bool okEnabled = false;
    answerDialog(&dialog, [&](QWidget*) {
        QCOMPARE(dialog.windowTitle(), QString("New password"));
        QCOMPARE(dialog.lbx1->text(), QString("Enter new password:"));
        // displayText is the masked form, while text() would give the digits.
        shown = dialog.edpw->displayText();
        okEnabled = dialog.pbtOK->isEnabled();
        QTest::mouseClick(dialog.pbtOK, Qt::LeftButton);
    });
    QCOMPARE(dialog.Ask("New password", "Enter new password:"), PasswordOffset + 2468);
    QCOMPARE(shown, QString("****"));
    QVERIFY(okEnabled);

    // A kept entry is selected when shown again, so typing replaces it.
    answerDialog(&dialog, [&](QWidget*) {
        // The kept entry is selected, so these keys replace it instead of being refused by the
        // length.
        QTest::keyClicks(dialog.edpw, "1357");
        QTest::mouseClick(dialog.pbtOK, Qt::LeftButton);
    });
    QCOMPARE(dialog.Ask("Password", "Enter password:"), PasswordOffset + 1357);
}

// Each row is four characters that are not four plain digits. Pasting puts them in the entry
// unfiltered, and the length alone enables OK.
void TestPasswd::pastedEntryThatIsNotFourDigits_data() {
    QTest::addColumn<QString>("pasted");
    QTest::newRow("letters") << "ab12";
    QTest::newRow("a minus sign") << "-123";
    QTest::newRow("a plus sign") << "+123";
    QTest::newRow("a leading blank") << " 123";
    QTest::newRow("digits of another script") << QString::fromUtf8("\u0661\u0662\u0663\u0664");
}

void TestPasswd::pastedEntryThatIsNotFourDigits() {
    QFETCH(QString, pasted);
    TPasswdFrm dialog;
    QString error;
    bool openAfterError = false;
    bool okEnabledByPaste = false;
    answerDialog(&dialog, [&](QWidget*) {
        QGuiApplication::clipboard()->setText(pasted);
        dialog.edpw->paste();
        QCOMPARE(dialog.edpw->text(), pasted);
        okEnabledByPaste = dialog.pbtOK->isEnabled();
        // The message box handler is set up before OK is clicked, so the box that OK opens is read
        // and accepted.
        answerModal(
            &dialog, [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; },
            [&](QWidget* modal) {
                error = static_cast<QMessageBox*>(modal)->text();
                static_cast<QMessageBox*>(modal)->accept();
            });
        QTest::mouseClick(dialog.pbtOK, Qt::LeftButton);
        // After the error the dialog stays open, and a valid "0007" then returns PasswordOffset +
        // 7.
        openAfterError = dialog.isVisible();
        dialog.edpw->clear();
        QTest::keyClicks(dialog.edpw, "0007");
        QTest::mouseClick(dialog.pbtOK, Qt::LeftButton);
    });
    QCOMPARE(dialog.Ask("Password", "Enter password:"), PasswordOffset + 7);
    QVERIFY(okEnabledByPaste);
    QVERIFY(openAfterError);
    // The error text must quote the pasted entry.
    QVERIFY2(error.contains(pasted), qPrintable(error));
}

// Deleting the dialog during Ask must end Ask with CancelResult.
void TestPasswd::destroyedWhileShownIsCancel() {
    auto* dialog = new TPasswdFrm;
    QPointer<TPasswdFrm> alive(dialog);
    // Not through AnswerDialog: its poll belongs to the dialog, which goes away here.
    QTimer poll;
    // The timer belongs to the test, not to the dialog. It fires every 10 ms until the dialog is
    // the active modal widget, then stops itself, so the dialog is deleted once.
    connect(&poll, &QTimer::timeout, this, [&] {
        // The QPointer becomes null once the dialog is deleted, so a late tick does nothing.
        if (alive && QApplication::activeModalWidget() == alive) {
            poll.stop();
            QTest::keyClicks(alive->edpw, "1234");
            delete alive.data();
        }
    });
    poll.start(10);
    QCOMPARE(dialog->Ask("Password", "Enter password:"), TPasswdFrm::CancelResult);
    // The null QPointer confirms the dialog was really destroyed, not just hidden.
    QVERIFY(!alive);
}

// QTEST_MAIN supplies main with the full QApplication the widgets need.
QTEST_MAIN(TestPasswd)
#include "tst_Passwd.moc"
