/*
 * Tests for CheckFailuresDialog, which lists failed setting checks in a four-column table and
 * offers Send and Don't send buttons. Most tests build the dialog from the shared failures() and
 * values() fixtures. The test for secrets instead builds it from checkSettings output for a single
 * key. The tests cover four things: the reason column wraps inside the window at several widths,
 * Tab and Backtab move through the table and both buttons, group names are shown in column 0, and
 * secret values and their lengths are masked.
 */
#include "CheckFailuresDialog.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>

namespace {

// A reason as long as the checks give, for a value that fails several of them.
const QString LongWhy =
    QStringLiteral("\u201C\u0141\u201D cannot be sent to the device, which takes only Latin-1 "
                   "characters and no control characters; longer than 32 characters; too long "
                   "for one request to the device (at most 55 characters)");

// Three failures whose rows keep this order in the table. Only APN carries LongWhy, so its row has
// to wrap. The other two reasons are short, which gives whyWrapsWithinTheWindow a shorter row to
// compare against.
std::vector<CheckFailure> failures() {
    return {{"APN", LongWhy},
            {"PORT1", "expected a port number from 1 to 65535"},
            {"PROTO2", "expected TCP or UDP"}};
}

// Values for the same three keys, passed beside the failures. QString(40, c) builds a string of 40
// copies of one character.
SettingValues values() {
    return {{"APN", QString(40, u'\u0141')}, {"PORT1", "70000"}, {"PROTO2", "tcp"}};
}

} // namespace

// Each _data slot fills rows for the test slot of the same name, which reads them with QFETCH.
class TestCheckFailuresDialog : public QObject {
    Q_OBJECT
private slots:
    void whyWrapsWithinTheWindow_data();
    void whyWrapsWithinTheWindow();
    void tabReachesTheButtons();
    void groupsAreNamedAsTheGridsAre();
    void secretsAreNotSpelledOut_data();
    void secretsAreNotSpelledOut();
};

// A width of 0 keeps the size the dialog opens with. Any other width resizes only the width and
// keeps the height.
void TestCheckFailuresDialog::whyWrapsWithinTheWindow_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("as it opens") << 0;
    QTest::newRow("made narrower") << 560;
    QTest::newRow("made wider") << 1100;
}

// After the window is exposed and optionally resized, the test waits for the viewport to get a
// width. It then checks three things: nothing scrolls sideways, column 3 ends inside the viewport,
// and row 0 is at least as tall as LongWhy wrapped at the width of column 3.
void TestCheckFailuresDialog::whyWrapsWithinTheWindow() {
    QFETCH(int, width);
    CheckFailuresDialog dialog(failures(), values());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (width > 0)
        dialog.resize(width, dialog.height());
    QTableWidget* table = dialog.failureTable();
    // Layout after show and resize arrives through queued events. The QTRY_ macros retry until it
    // lands, and processEvents flushes whatever is still pending.
    QTRY_VERIFY(table->viewport()->width() > 0);
    QApplication::processEvents();
    // The last column ends inside the view, and nothing scrolls sideways.
    QTRY_COMPARE(table->horizontalScrollBar()->maximum(), 0);
    const int right = table->columnViewportPosition(3) + table->columnWidth(3);
    QVERIFY2(right <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(right).arg(table->viewport()->width())));
    // The long reason takes the lines it needs, at this width.
    const QFontMetrics metrics(table->font());
    // The text is wrapped 8 pixels narrower than the column, so the estimate can only need as many
    // lines or more, never fewer.
    const int needed =
        metrics
            .boundingRect(QRect(0, 0, table->columnWidth(3) - 8, 10000), Qt::TextWordWrap, LongWhy)
            .height();
    // If LongWhy fitted on one line, the row-height check would prove nothing about wrapping.
    QVERIFY2(needed > metrics.lineSpacing(), "the reason fits one line: widen the text");
    QTRY_VERIFY2(
        table->rowHeight(0) >= needed,
        qPrintable(QStringLiteral("row %1 < text %2").arg(table->rowHeight(0)).arg(needed)));
    // Row 1's short reason must give a shorter row, so each row is sized to its own content rather
    // than all rows taking the tallest height.
    QVERIFY(table->rowHeight(1) < table->rowHeight(0));
}

void TestCheckFailuresDialog::tabReachesTheButtons() {
    CheckFailuresDialog dialog(failures(), values());
    dialog.show();
    // The dialog is made the active window so that key clicks and focus changes reach it.
    // qWaitForWindowActive then blocks until that has happened.
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.dontSendButton());
    // Round the dialog with the keys a user presses: into the list, then out of it again.
    QList<QWidget*> visited;
    // Four Tab presses, starting from Don't send, go to the table, Send, Don't send and the table
    // again. This shows the focus order wraps around.
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    QCOMPARE(visited, (QList<QWidget*>{dialog.failureTable(), dialog.sendButton(),
                                       dialog.dontSendButton(), dialog.failureTable()}));
    // Backtab from the table lands on Don't send, the reverse of the forward order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), dialog.dontSendButton());
    // Space on the focused button answers.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), dialog.sendButton());
    // result() reads the answer set by the click directly, with no exec loop running.
    QTest::keyClick(dialog.sendButton(), Qt::Key_Space);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// The dialog is never shown, because only item text is read. Each row's column 0 must hold the
// group of its key, in the order of the failures.
void TestCheckFailuresDialog::groupsAreNamedAsTheGridsAre() {
    CheckFailuresDialog dialog(failures(), values());
    QStringList groups;
    for (int row = 0; row < dialog.failureTable()->rowCount(); ++row)
        groups << dialog.failureTable()->item(row, 0)->text();
    QCOMPARE(groups,
             (QStringList{"Modem and GPRS", "Monitoring station 1", "Monitoring station 2"}));
}

// Each row gives the key, the value, and the texts expected in column 2 and column 3. For both
// secret keys, column 2 is eight asterisks whatever the value's length: "12ab" has four characters
// and "123" has three, yet both show the same mask.
void TestCheckFailuresDialog::secretsAreNotSpelledOut_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shownValue");
    QTest::addColumn<QString>("shownWhy");
    QTest::newRow("APN password with characters that cannot travel")
        << "APNPW" << QString::fromUtf8("pa\xC5\x81s\xC5\xBA") << "********"
        << "some of its characters cannot be sent to the device, which takes only Latin-1 "
           "characters and no control characters";
    QTest::newRow("APN password with a tab, named by its code")
        << "APNPW"
        << "pa\tss"
        << "********"
        << "some of its characters cannot be sent to the device, which takes only Latin-1 "
           "characters and no control characters";
    QTest::newRow("SIM PIN with letters") << "SIMPIN"
                                          << "12ab"
                                          << "********"
                                          << "some of its characters not allowed here";
    // The reason states the rule (4 characters or none), not the 3 characters actually given, so
    // the length stays hidden.
    QTest::newRow("SIM PIN of the wrong length: the rule, not the length")
        << "SIMPIN"
        << "123"
        << "********"
        << "expected 4 characters or none";
    // The APN is not a secret, so its value is shown as it is and the reason quotes the characters
    // that fail.
    QTest::newRow("the APN, no secret: as it is")
        << "APN"
        << QString::fromUtf8("\xC5\x81\xC3\xB3"
                             "d\xC5\xBA")
        << QString::fromUtf8("\xC5\x81\xC3\xB3"
                             "d\xC5\xBA")
        << QString::fromUtf8("\xE2\x80\x9C\xC5\x81\xE2\x80\x9D and \xE2\x80\x9C\xC5\xBA"
                             "\xE2\x80\x9D cannot be sent to the device, which takes only "
                             "Latin-1 characters and no control characters");
}

// The list before sending tells of a secret (the APN password, the SIM PIN) that it fails and
// why, but neither its characters nor their number, in its cells or their tool tips.
void TestCheckFailuresDialog::secretsAreNotSpelledOut() {
    // The real checkSettings runs on a set holding only this key. Failures for any other key are
    // dropped, exactly one must remain, and the dialog built from it must show the expected cells.
    // Every cell's tool tip must equal its text, so a tool tip cannot reveal more than the cell
    // does.
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, shownValue);
    QFETCH(QString, shownWhy);
    const SettingValues values{{key, value}};
    std::vector<CheckFailure> failing = checkSettings(values);
    std::erase_if(failing, [&key](const CheckFailure& failure) { return failure.key != key; });
    QCOMPARE(failing.size(), size_t(1));
    CheckFailuresDialog dialog(failing, values);
    QCOMPARE(dialog.failureTable()->rowCount(), 1);
    QCOMPARE(dialog.failureTable()->item(0, 2)->text(), shownValue);
    QCOMPARE(dialog.failureTable()->item(0, 3)->text(), shownWhy);
    for (int column = 0; column < 4; ++column)
        QCOMPARE(dialog.failureTable()->item(0, column)->toolTip(),
                 dialog.failureTable()->item(0, column)->text());
}

// QTEST_MAIN creates a QApplication, which the widgets need. The moc include supplies the Q_OBJECT
// code for a class defined in this .cpp file.
QTEST_MAIN(TestCheckFailuresDialog)
#include "tst_CheckFailuresDialog.moc"
