/*
 * Checks the dialog that lists failed setting checks: that the reason column wraps inside the
 * window at several widths, that Tab and Backtab move between the table and the two buttons, and
 * that the first column names each setting's group. Every test builds the dialog from the same
 * three failures and values in the anonymous namespace. The APN reason is long enough to need
 * several lines, while the other two fit on one.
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

// Three failures keyed by setting name. Only row 0 carries LongWhy, so it alone must wrap; the
// row-height comparison at the end of whyWrapsWithinTheWindow depends on rows 1 and 2 staying one
// line.
std::vector<CheckFailure> failures() {
    return {{"APN", LongWhy},
            {"PORT1", "expected a port number from 1 to 65535"},
            {"PROTO2", "expected TCP or UDP"}};
}

SettingValues values() {
    // Values for the same three keys: forty copies of a letter outside Latin-1 for APN, a port
    // above 65535, and a lower-case protocol.
    return {{"APN", QString(40, u'\u0141')}, {"PORT1", "70000"}, {"PROTO2", "tcp"}};
}

} // namespace

class TestCheckFailuresDialog : public QObject {
    Q_OBJECT
private slots:
    void whyWrapsWithinTheWindow_data();
    void whyWrapsWithinTheWindow();
    void tabReachesTheButtons();
    void groupsAreNamedAsTheGridsAre();
};

void TestCheckFailuresDialog::whyWrapsWithinTheWindow_data() {
    QTest::addColumn<int>("width");
    // Width 0 keeps the size the dialog opens with; the other rows resize it narrower and wider
    // than that.
    QTest::newRow("as it opens") << 0;
    QTest::newRow("made narrower") << 560;
    QTest::newRow("made wider") << 1100;
}

void TestCheckFailuresDialog::whyWrapsWithinTheWindow() {
    QFETCH(int, width);
    CheckFailuresDialog dialog(failures(), values());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (width > 0)
        dialog.resize(width, dialog.height());
    QTableWidget* table = dialog.sgFailures;
    // Layout and row heights settle through queued events, so the test flushes events and the
    // checks below retry with QTRY until they hold.
    QTRY_VERIFY(table->viewport()->width() > 0);
    QApplication::processEvents();
    // The last column ends inside the view, and nothing scrolls sideways.
    QTRY_COMPARE(table->horizontalScrollBar()->maximum(), 0);
    // Column 3 is taken as the last column; its right edge in viewport coordinates must not pass
    // the viewport width.
    const int right = table->columnViewportPosition(3) + table->columnWidth(3);
    QVERIFY2(right <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(right).arg(table->viewport()->width())));
    // The long reason takes the lines it needs, at this width.
    const QFontMetrics metrics(table->font());
    // The height the reason needs when word-wrapped into the column width less 8 pixels, measured
    // in a box 10000 pixels tall so the measurement is never clipped.
    const int needed =
        metrics
            .boundingRect(QRect(0, 0, table->columnWidth(3) - 8, 10000), Qt::TextWordWrap, LongWhy)
            .height();
    // If the text ever fit on one line, the row-height check would prove nothing about wrapping,
    // so the test stops here.
    QVERIFY2(needed > metrics.lineSpacing(), "the reason fits one line: widen the text");
    QTRY_VERIFY2(
        table->rowHeight(0) >= needed,
        qPrintable(QStringLiteral("row %1 < text %2").arg(table->rowHeight(0)).arg(needed)));
    // The short reason in row 1 must stay shorter than row 0, so the height is given per row and
    // not as one size for all rows.
    QVERIFY(table->rowHeight(1) < table->rowHeight(0));
}

void TestCheckFailuresDialog::tabReachesTheButtons() {
    CheckFailuresDialog dialog(failures(), values());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The dialog opens with focus on the don't-send button.
    QCOMPARE(QApplication::focusWidget(), dialog.btDontSend);
    // Round the dialog with the keys a user presses: into the list, then out of it again.
    QList<QWidget*> visited;
    // Four Tab presses should go to the table, the send button, the don't-send button, and then
    // back round to the table.
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    QCOMPARE(visited, (QList<QWidget*>{dialog.sgFailures, dialog.btSend, dialog.btDontSend,
                                       dialog.sgFailures}));
    // Backtab from the table goes back to btDontSend, the reverse of the last step.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), dialog.btDontSend);
    // Space on the focused button answers.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), dialog.btSend);
    // Space on the focused btSend accepts the dialog, so result() reports Accepted.
    QTest::keyClick(dialog.btSend, Qt::Key_Space);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestCheckFailuresDialog::groupsAreNamedAsTheGridsAre() {
    CheckFailuresDialog dialog(failures(), values());
    QStringList groups;
    // Reads column 0 of each row; the rows are expected in the order of failures(), so APN, PORT1
    // and PROTO2 map to these three group names.
    for (int row = 0; row < dialog.sgFailures->rowCount(); ++row)
        groups << dialog.sgFailures->item(row, 0)->text();
    QCOMPARE(groups,
             (QStringList{"Modem and GPRS", "Monitoring station 1", "Monitoring station 2"}));
}

QTEST_MAIN(TestCheckFailuresDialog)
#include "tst_CheckFailuresDialog.moc"
