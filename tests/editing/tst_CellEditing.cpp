/*
 * Tests editing of the settings grids in the main window over an unplugged simulated communicator.
 * A Shown fixture opens the window with its settings box. An EditorWatch polls for a modal
 * ValueEditorDialog, records what it showed, optionally acts on it and closes it. Helpers find a
 * row by caption, click its value cell or grab its picture. The tests cover where the value editor
 * is placed, which rows open it and which are typed in place, keyboard moves and key releases,
 * password masking, and what the in-place editor lets through.
 */
#include "MainWindow.h"
#include "SettingsGrid.h"
#include "SimFixture.h"
#include "Typing.h"
#include "ValueEditorDialog.h"

#include <functional>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

namespace {

// What the value editor showed when it opened.
struct Opened {
    // Number of distinct openings seen; several tests check it stays 0 after a short wait.
    int count = 0;
    QString caption;
    QString message;
    bool listMode = false;
    // The dialog's pos() when first seen, compared with the position valueEditorPosition gives.
    QPoint position;
};

// Answers every value editor that opens while it lives: records it, runs the optional action,
// and closes the editor if the action left it open.
class EditorWatch : public QObject {
public:
    // A 10 ms poll finds the dialog through activeModalWidget, so the watch needs no hook into the
    // code that opens it.
    explicit EditorWatch(std::function<void(ValueEditorDialog*)> act = {})
        : action(std::move(act)) {
        connect(&poll, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<ValueEditorDialog*>(QApplication::activeModalWidget());
            // Skips ticks with no modal editor, with the dialog already being handled (current
            // guards against handling it again if the timer fires while action runs), or with one
            // not yet shown.
            if (!dialog || dialog == current || !dialog->isVisible())
                return;
            current = dialog;
            ++opened.count;
            opened.caption = dialog->windowTitle();
            opened.message = dialog->messageLabel()->text();
            opened.listMode = dialog->listMode();
            opened.position = dialog->pos();
            if (action)
                action(dialog);
            // Closes whatever the action left open so the next test step is not held up by a modal
            // dialog.
            if (dialog->isVisible())
                dialog->reject();
            // Cleared because the window reuses one editor object; otherwise its next opening
            // would be skipped, as the counts of 2, 3 and 4 in keyboardMovesFollowTheRows need.
            current = nullptr;
        });
        // Starts on construction, so a watch sees only editors opened while it exists.
        poll.start(10);
    }

    Opened opened;

private:
    std::function<void(ValueEditorDialog*)> action;
    QTimer poll;
    ValueEditorDialog* current = nullptr;
};

// The main window shown with its settings, as after a log-in, over a simulated communicator
// that is not plugged in.
struct Shown {
    // Both are shown so the grids have geometry; clicks and grabs use visualRect positions.
    Shown() {
        window.show();
        window.settingsBox()->show();
    }
    SettingsModel& model() { return window.model(); }

    // Declared first, so the simulator fixture is built before the window and destroyed after it.
    SimFixture sim;
    MainWindow window;
};

// Linear search of column 0; -1 when no row has the caption.
int rowOf(SettingsGrid* grid, const QString& caption) {
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (grid->cellText(row, 0) == caption)
            return row;
    }
    return -1;
}

// Centre of column 1 in viewport coordinates, the frame visualRect uses, so it can go straight to
// mouse events on the viewport.
QPoint valueCellCentre(SettingsGrid* grid, int row) {
    return grid->visualRect(grid->model()->index(row, 1)).center();
}

void clickValue(SettingsGrid* grid, int row) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, valueCellCentre(grid, row));
}

// The value cell as drawn on the screen.
QImage cellPicture(SettingsGrid* grid, int row) {
    // Forces a synchronous paint so the grab reflects a model change made just before.
    grid->viewport()->repaint();
    return grid->viewport()->grab(grid->visualRect(grid->model()->index(row, 1))).toImage();
}

} // namespace

class TestCellEditing : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void clickOpensTheEditor_data();
    void clickOpensTheEditor();
    void editorOpensAtTheCursor_data();
    void editorOpensAtTheCursor();
    void freeTextIsTypedInPlace_data();
    void freeTextIsTypedInPlace();
    void keyboardMovesFollowTheRows();
    void confirmedValueReachesOnlyTheGrid();
    void keyReleasesChangeNothing();
    void clickOnCaptionDoesNothing();
    void passwordIsMaskedOnlyOnScreen();
    void inPlaceEditorTakesOnlyWhatCanTravel_data();
    void inPlaceEditorTakesOnlyWhatCanTravel();
};

void TestCellEditing::placement_data() {
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QRect>("grid");
    QTest::addColumn<QPoint>("position");
    // The main window's outer frame is (100, 50) 818 x 505 in every row.
    const QRect gprs(3, 19, 220, 80);
    // Grid rectangles are relative to the window; all three lie at (3, 19) and differ only in
    // size.
    const QRect station(3, 19, 310, 156);
    const QRect input(3, 19, 215, 80);
    // Inside includes x up to 918 and y up to 555 (left + width, top + height); 919 and 556 count
    // as outside.
    QTest::newRow("inside: at the cursor") << QPoint(300, 200) << gprs << QPoint(300, 200);
    QTest::newRow("on the bottom right edge: at the cursor")
        << QPoint(918, 555) << gprs << QPoint(918, 555);
    // Above: y becomes Main.Top + grid top, 50 + 19 = 69.
    QTest::newRow("above: Main.Top + 19") << QPoint(300, 49) << station << QPoint(300, 69);
    // Below: y is Main.Top + grid top + grid height − 200, so 50 + 19 + 156 − 200 = 25 for the
    // station grid and 50 + 19 + 80 − 200 = −51 for the modem grid; the result may be negative.
    QTest::newRow("below, station grid: Main.Top - 25")
        << QPoint(300, 556) << station << QPoint(300, 25);
    QTest::newRow("below, modem grid: Main.Top - 101")
        << QPoint(300, 900) << gprs << QPoint(300, -51);
    // Left: x = Main.Left + grid left = 103. Right: x = Main.Left + grid left + grid width, giving
    // 323, 413 or 318.
    QTest::newRow("left: Main.Left + 3") << QPoint(99, 200) << input << QPoint(103, 200);
    QTest::newRow("right, modem grid: Main.Left + 223")
        << QPoint(919, 200) << gprs << QPoint(323, 200);
    QTest::newRow("right, station grid: Main.Left + 313")
        << QPoint(2000, 200) << station << QPoint(413, 200);
    QTest::newRow("right, input grid: Main.Left + 218")
        << QPoint(919, 200) << input << QPoint(318, 200);
    // Each axis is corrected on its own when the cursor is outside on two sides.
    QTest::newRow("above and left") << QPoint(0, 0) << gprs << QPoint(103, 69);
    QTest::newRow("below and right") << QPoint(5000, 5000) << station << QPoint(413, 25);
}

// Calls valueEditorPosition directly, with the same window frame in every row.
void TestCellEditing::placement() {
    QFETCH(QPoint, cursor);
    QFETCH(QRect, grid);
    QFETCH(QPoint, position);
    QCOMPARE(valueEditorPosition(cursor, QRect(100, 50, 818, 505), grid), position);
}

// Each row names a grid, a value caption, the message the dialog must show (table heading and
// caption) and whether it opens as a list.
void TestCellEditing::clickOpensTheEditor_data() {
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("listMode");
    QTest::newRow("PIN code") << int(GPRSConnectionTable) << "PIN code"
                              << "Connection settings: PIN code" << false;
    QTest::newRow("station 1 port") << int(MSTable) << "Port"
                                    << "Monitoring Station (MS1): Port" << false;
    QTest::newRow("station 2 protocol") << int(BSTable) << "Protocol"
                                        << "Monitoring Station (MS2): Protocol" << true;
    QTest::newRow("Z1 event code") << int(IN1Table) << "Event code"
                                   << "INPUT 1: Event code" << false;
    QTest::newRow("Z2 sensitivity") << int(IN2Table) << "Sensitivity"
                                    << "INPUT 2: Sensitivity" << true;
}

void TestCellEditing::clickOpensTheEditor() {
    QFETCH(int, table);
    QFETCH(QString, caption);
    QFETCH(QString, message);
    QFETCH(bool, listMode);
    Shown shown;
    SettingsGrid* grid = shown.window.grid(static_cast<TableIndex>(table));
    const int row = rowOf(grid, caption);
    QVERIFY(row >= 0);
    grid->setEditing(true); // left on by an earlier free-text row
    EditorWatch watch;
    clickValue(grid, row);
    QTRY_COMPARE(watch.opened.count, 1);
    QCOMPARE(watch.opened.caption, caption);
    QCOMPARE(watch.opened.message, message);
    QCOMPARE(watch.opened.listMode, listMode);
    // Opening the dialog takes the grid out of in-place editing.
    QVERIFY(!grid->editing());
    // The dialog keeps the grid, the row and column 1 of the clicked cell as the target for the
    // confirmed value.
    QCOMPARE(shown.window.valueEditor().targetGrid(), grid);
    QCOMPARE(shown.window.valueEditor().targetRow(), row);
    QCOMPARE(shown.window.valueEditor().targetColumn(), 1);
}

void TestCellEditing::editorOpensAtTheCursor_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("inside the window") << "inside";
    QTest::newRow("above the window") << "above";
    QTest::newRow("left of the window") << "left";
    QTest::newRow("below the window") << "below";
    QTest::newRow("right of the window") << "right";
}

// Moves the window to a known place, puts the real cursor relative to its frame and opens the
// station editor by keyboard, so the position comes from the cursor and not from a click.
void TestCellEditing::editorOpensAtTheCursor() {
    QFETCH(QString, where);
    Shown shown;
    MainWindow& window = shown.window;
    window.move(200, 150);
    // Waits because the window system may apply the move later.
    QTRY_COMPARE(window.frameGeometry().topLeft(), QPoint(200, 150));
    const QRect main = window.frameGeometry();
    QPoint cursor(main.left() + 400, main.top() + 300);
    QPoint expected = cursor;
    if (where == "above") {
        cursor.setY(main.top() - 40);
        expected.setY(main.top() + 19);
    } else if (where == "left") {
        cursor.setX(main.left() - 1);
        expected.setX(main.left() + 3);
    } else if (where == "below") {
        cursor.setY(main.top() + main.height() + 1);
        // Same arithmetic as the station row of placement: top + 19 + 156 − 200.
        expected.setY(main.top() + 19 + 156 - 200);
    } else if (where == "right") {
        cursor.setX(main.left() + main.width() + 1);
        expected.setX(main.left() + 3 + 310);
    }
    QCursor::setPos(cursor);
    // Stops early where the cursor cannot be moved, rather than reporting a wrong placement.
    QCOMPARE(QCursor::pos(), cursor);
    EditorWatch watch;
    SettingsGrid* station = window.grid(MSTable);
    station->setFocus();
    station->setCurrentCell(0, 1);
    // Moving down from row 0 onto another value cell of a station grid opens the editor.
    QTest::keyClick(station, Qt::Key_Down);
    QTRY_COMPARE(watch.opened.count, 1);
    QCOMPARE(watch.opened.position, expected);
}

// Rows whose value is typed in the grid itself; the model key differs from the caption, as User is
// APNUN.
void TestCellEditing::freeTextIsTypedInPlace_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("key");
    QTest::newRow("GPRS APN") << "GPRS APN"
                              << "APN";
    QTest::newRow("User") << "User"
                          << "APNUN";
    QTest::newRow("Password") << "Password"
                              << "APNPW";
}

void TestCellEditing::freeTextIsTypedInPlace() {
    QFETCH(QString, caption);
    QFETCH(QString, key);
    Shown shown;
    SettingsGrid* grid = shown.window.grid(GPRSConnectionTable);
    const int row = rowOf(grid, caption);
    EditorWatch watch;
    // The first click only turns on the grid's editing mode and opens no dialog.
    clickValue(grid, row);
    QVERIFY(grid->editing());
    // A second click opens the grid's own editor; any character and any length go in.
    clickValue(grid, row);
    QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // The line edit must be the grid's own editor on its viewport, not part of a dialog.
    QCOMPARE(editor->parentWidget(), grid->viewport());
    // Over 32 characters, with symbols, ending in two Latin-1 characters beyond ASCII.
    const QString typed = QStringLiteral("Any text; over thirty-two characters = [ok] #") +
                          QString::fromLatin1("\xE4\xDF");
    typeText(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(grid->cellText(row, 1), typed);
    // What is typed is the setting's value.
    QCOMPARE(shown.model().value(key), typed);
    // No value editor opened during the whole exchange.
    QCOMPARE(watch.opened.count, 0);
}

// From a free-text row, Up onto another free-text row keeps in-place editing and opens nothing;
// moving on to PIN code opens the dialog and ends in-place editing.
void TestCellEditing::keyboardMovesFollowTheRows() {
    Shown shown;
    SettingsGrid* grid = shown.window.grid(GPRSConnectionTable);
    EditorWatch watch;
    const int user = rowOf(grid, QStringLiteral("User"));
    clickValue(grid, user);
    QVERIFY(grid->editing());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Up); // to "GPRS APN"
    QCOMPARE(grid->cellText(grid->currentRow(), 0), QString("GPRS APN"));
    QVERIFY(grid->editing());
    // A short wait gives the 10 ms poll time to see a dialog if one had opened.
    QTest::qWait(50);
    QCOMPARE(watch.opened.count, 0);
    QTest::keyClick(grid, Qt::Key_Up); // to "PIN code"
    QTRY_COMPARE(watch.opened.count, 1);
    QCOMPARE(watch.opened.caption, QString("PIN code"));
    QVERIFY(!grid->editing());

    // Stepping through a station grid opens the editor at every row. The editor holds up the
    // window while it is open, so each step comes after the one before has been answered.
    SettingsGrid* ms = shown.window.grid(MSTable);
    ms->setFocus();
    ms->setCurrentCell(0, 1);
    QTest::keyClick(ms, Qt::Key_Down);
    QTRY_COMPARE(watch.opened.count, 2);
    QTRY_VERIFY(!shown.window.valueEditor().isVisible());
    QTest::keyClick(ms, Qt::Key_Down);
    QTRY_COMPARE(watch.opened.count, 3);
    QTRY_VERIFY(!shown.window.valueEditor().isVisible());
    // Ctrl+End jumps to the last row, whose caption is Link test period.
    QTest::keyClick(ms, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(watch.opened.count, 4);
    QCOMPARE(watch.opened.caption, QString("Link test period"));
}

// The watch types 5000 into the dialog and presses OK. Only station 1's Port and PORT1 change,
// while station 2's Port, with PORT2 at 1000, stays as it was even though both rows share the
// caption.
void TestCellEditing::confirmedValueReachesOnlyTheGrid() {
    Shown shown;
    SettingsGrid* station1 = shown.window.grid(MSTable);
    SettingsGrid* station2 = shown.window.grid(BSTable);
    const int ms = rowOf(station1, QStringLiteral("Port"));
    const int bs = rowOf(station2, QStringLiteral("Port"));
    shown.model().setValue(QStringLiteral("PORT2"), QStringLiteral("1000"));
    EditorWatch watch([](ValueEditorDialog* dialog) {
        QTest::keyClicks(dialog->valueEdit(), QStringLiteral("5000"));
        dialog->okButton()->click();
    });
    clickValue(station1, ms);
    QTRY_COMPARE(station1->cellText(ms, 1), QString("5000"));
    QCOMPARE(station2->cellText(bs, 1), QString("1000"));
    QCOMPARE(shown.model().value(QStringLiteral("PORT1")), QString("5000"));
    QCOMPARE(shown.model().value(QStringLiteral("PORT2")), QString("1000"));
}

// Releases without presses go to each grid; none may move the current row, toggle editing, open
// the dialog or change APN.
void TestCellEditing::keyReleasesChangeNothing() {
    Shown shown;
    EditorWatch watch;
    shown.model().setValue(QStringLiteral("APN"), QStringLiteral("web"));
    for (const TableIndex table : {GPRSConnectionTable, MSTable, BSTable, IN1Table, IN2Table}) {
        SettingsGrid* grid = shown.window.grid(table);
        const int before = grid->currentRow();
        const bool editing = grid->editing();
        for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_A, Qt::Key_Return})
            QTest::keyRelease(grid, key);
        QCOMPARE(grid->currentRow(), before);
        QCOMPARE(grid->editing(), editing);
    }
    QTest::qWait(50);
    QCOMPARE(watch.opened.count, 0);
    QCOMPARE(shown.model().value(QStringLiteral("APN")), QString("web"));
}

// Column 0 holds the caption; clicking it opens no dialog.
void TestCellEditing::clickOnCaptionDoesNothing() {
    Shown shown;
    SettingsGrid* grid = shown.window.grid(GPRSConnectionTable);
    EditorWatch watch;
    const QRect caption = grid->visualRect(grid->model()->index(0, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, caption.center());
    QTest::qWait(50);
    QCOMPARE(watch.opened.count, 0);
}

void TestCellEditing::passwordIsMaskedOnlyOnScreen() {
    Shown shown;
    SettingsGrid* sg = shown.window.grid(GPRSConnectionTable);
    SettingsModel& model = shown.model();
    // Waits until the window is exposed, so grabs draw real pixels.
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    const int password = rowOf(sg, QStringLiteral("Password"));
    const int user = rowOf(sg, QStringLiteral("User"));
    QVERIFY(sg->masked(password));
    QVERIFY(!sg->masked(user));

    // Two values of one length look the same in the masked row, and differ in another row.
    model.setValue(QStringLiteral("APNPW"), QStringLiteral("secret"));
    model.setValue(QStringLiteral("APNUN"), QStringLiteral("secret"));
    const QImage secretMasked = cellPicture(sg, password);
    const QImage secretPlain = cellPicture(sg, user);
    model.setValue(QStringLiteral("APNPW"), QStringLiteral("abcdef"));
    model.setValue(QStringLiteral("APNUN"), QStringLiteral("abcdef"));
    QCOMPARE(cellPicture(sg, password), secretMasked);
    QVERIFY(cellPicture(sg, user) != secretPlain);
    QCOMPARE(model.value(QStringLiteral("APNPW")), QString("abcdef"));
    // Nor does the mask tell the length: one character and thirty look alike.
    for (const QString& value : {QStringLiteral("x"), QString(30, u'y')}) {
        model.setValue(QStringLiteral("APNPW"), value);
        QCOMPARE(cellPicture(sg, password), secretMasked);
    }
    // An empty value shows as empty, not as a secret.
    model.setValue(QStringLiteral("APNPW"), QString());
    QVERIFY(cellPicture(sg, password) != secretMasked);
    model.setValue(QStringLiteral("APNPW"), QStringLiteral("abcdef"));

    // Copying takes the plain value from other rows, nothing from the masked one.
    sg->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    sg->setCurrentCell(user, 1);
    QTest::keySequence(sg, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QString("abcdef"));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    sg->setCurrentCell(password, 1);
    QTest::keySequence(sg, QKeySequence::Copy);
    // The clipboard keeps its earlier text: copying from the masked row writes nothing.
    QCOMPARE(QApplication::clipboard()->text(), QString("before"));

    // The in-place editor of the masked row is a password field holding the value itself.
    sg->setEditing(true);
    // editItem opens the in-place editor directly, with editing turned on.
    sg->editItem(sg->item(password, 1));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->echoMode(), QLineEdit::Password);
    QCOMPARE(editor->text(), QString("abcdef"));
}

// kept is what the editor holds after the input; named must appear before " cannot be sent to the
// device" in the tool tip.
void TestCellEditing::inPlaceEditorTakesOnlyWhatCanTravel_data() {
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("named"); // in the editor's tool tip; empty: no tool tip
    // Ł and ź lie outside Latin-1, ó inside it.
    QTest::newRow("typed, outside Latin-1") << false << "Łódź"
                                            << "ód"
                                            << "“ź”";
    // Typing names only ź in the tool tip, while pasting the same text names both refused
    // characters.
    QTest::newRow("pasted, outside Latin-1") << true << "Łódź"
                                             << "ód"
                                             << "“Ł” and “ź”";
    // A control character is named by its code point, U+0009, rather than shown.
    QTest::newRow("pasted, a tab") << true << "inter\tnet"
                                   << "internet"
                                   << "U+0009";
    // QString holds this character as two 16-bit halves; it is removed and named as one character.
    QTest::newRow("pasted, a character beyond the 16-bit range")
        << true << QString::fromUcs4(U"ok\U0001F600") << "ok"
        << "“\U0001F600”";
    // Latin-1 text goes in unchanged and raises no tool tip.
    QTest::newRow("typed, Latin-1 only") << false << "Kraków ß"
                                         << "Kraków ß"
                                         << "";
}

void TestCellEditing::inPlaceEditorTakesOnlyWhatCanTravel() {
    QFETCH(bool, pasted);
    QFETCH(QString, input);
    QFETCH(QString, kept);
    QFETCH(QString, named);
    Shown shown;
    SettingsGrid* sg = shown.window.grid(GPRSConnectionTable);
    const int row = rowOf(sg, QStringLiteral("GPRS APN"));
    clickValue(sg, row);
    clickValue(sg, row);
    QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // Hides any earlier tool tip, so its visibility afterwards comes from this input alone.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    if (pasted) {
        QApplication::clipboard()->setText(input);
        QTest::keySequence(editor, QKeySequence::Paste);
    } else {
        typeText(editor, input);
    }
    QCOMPARE(editor->text(), kept);
    if (named.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QVERIFY(QToolTip::isVisible());
        QVERIFY2(QToolTip::text().contains(named + QStringLiteral(" cannot be sent to the device")),
                 qPrintable(QToolTip::text()));
    }
    // Return commits, and only the kept text reaches the cell and the APN setting.
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(sg->cellText(row, 1), kept);
    QCOMPARE(shown.model().value(QStringLiteral("APN")), kept);
}

// A full QApplication, since the tests need windows, the clipboard, the cursor and tool tips.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestCellEditing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CellEditing.moc"
