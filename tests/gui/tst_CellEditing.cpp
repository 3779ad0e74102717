/*
 * Drives the settings grids of a shown MainWindow to check how values are edited: which rows open
 * the modal value editor and which are typed in place, where the editor is placed, how keys and
 * clicks move between rows, how secrets are masked, and what the in-place editor refuses.
 * EditorWatch answers each value editor from a 10 ms timer, because the dialog holds up the test
 * while it is open, and counts the openings. Shown builds the window over a SimFixture. main gives
 * the offscreen platform two screens for the placement test that needs them.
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
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

namespace {

// What the value editor showed when it opened.
struct Opened {
    // Number of openings seen; the other fields describe the most recent one.
    int count = 0;
    QString caption;
    QString message;
    bool listMode = false;
    QPoint position;
};

// Answers every value editor that opens while it lives: records it, runs the optional action,
// and closes the editor if the action left it open.
class EditorWatch : public QObject {
public:
    explicit EditorWatch(std::function<void(ValueEditorDialog*)> act = {})
        : action(std::move(act)) {
        // The timer keeps firing inside the modal dialog's own event loop, which is how a dialog
        // opened by a click or key is reached before that call returns.
        connect(&poll, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<ValueEditorDialog*>(QApplication::activeModalWidget());
            // current is set while the action runs, so a tick during the action, whose simulated
            // input may process events, does not answer the same showing twice. It is cleared
            // afterwards so that a later showing of the same dialog object counts again.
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
            // Rejecting an editor that the action left open ends its modal loop, so the test can
            // go on.
            if (dialog->isVisible())
                dialog->reject();
            current = nullptr;
        });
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
    // Members are built in order, so the SimFixture exists before the window and is destroyed
    // after it.
    Shown() {
        window.show();
        window.settingsBox()->show();
    }
    SettingsModel& model() { return window.model(); }

    SimFixture sim;
    MainWindow window;
};

// Finds a row by its caption in column 0; returns -1 when no row has that caption.
int rowOf(SettingsGrid* grid, const QString& caption) {
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (grid->cellText(row, 0) == caption)
            return row;
    }
    return -1;
}

// Column 1 holds the values.
QPoint valueCellCentre(SettingsGrid* grid, int row) {
    return grid->visualRect(grid->model()->index(row, 1)).center();
}

void clickValue(SettingsGrid* grid, int row) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, valueCellCentre(grid, row));
}

// The value cell as drawn on the screen.
QImage cellPicture(SettingsGrid* grid, int row) {
    // Repainting first makes the grab show the latest model value rather than an earlier drawing.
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
    void keysOpenTheEditor_data();
    void keysOpenTheEditor();
    void typingNeverMovesToAnotherRow_data();
    void typingNeverMovesToAnotherRow();
    void windowGoesWithAnEditorOpen();
    void onlyTheFocusedGridShowsItsCurrentCell();
    void confirmedValueReachesOnlyTheGrid();
    void keyReleasesChangeNothing();
    void clickOnCaptionDoesNothing();
    void secretsAreMaskedOnlyOnScreen_data();
    void secretsAreMaskedOnlyOnScreen();
    void inPlaceEditorTakesOnlyWhatCanTravel_data();
    void inPlaceEditorTakesOnlyWhatCanTravel();
};

void TestCellEditing::placement_data() {
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QRect>("grid");
    QTest::addColumn<QRect>("screen"); // of the cursor, as far as windows may go
    QTest::addColumn<QPoint>("position");
    // The main window's outer frame is (100, 50) 818 x 505 and the editor's 330 x 135 in every
    // row.
    const QRect gprs(3, 19, 220, 80);
    // The grid rectangles are offsets inside the window frame, all at (3, 19): modem 220 x 80,
    // station 310 x 156, input 215 x 80. The frame counts as x 100 to 918 and y 50 to 555, its far
    // edges included.
    const QRect station(3, 19, 310, 156);
    const QRect input(3, 19, 215, 80);
    const QRect wide(0, 0, 1920, 1080);
    // Inside the frame, edges included (918 = 100 + 818, 555 = 50 + 505), the editor opens at the
    // cursor itself.
    QTest::newRow("inside: at the cursor") << QPoint(300, 200) << gprs << wide << QPoint(300, 200);
    QTest::newRow("on the bottom right edge: at the cursor")
        << QPoint(918, 555) << gprs << wide << QPoint(918, 555);
    // Above the window, y becomes the grid's top: 50 + 19 = 69.
    QTest::newRow("above: Main.Top + 19") << QPoint(300, 49) << station << wide << QPoint(300, 69);
    // Below the window, y is 50 + 19 + 156 - 200 = 25 for the station grid; for the modem grid the
    // same sum, 50 + 19 + 80 - 200 = -51, is raised to the screen's top, 0.
    QTest::newRow("below, station grid: Main.Top - 25")
        << QPoint(300, 556) << station << wide << QPoint(300, 25);
    QTest::newRow("below, modem grid: Main.Top - 101, kept below the screen's top")
        << QPoint(300, 900) << gprs << wide << QPoint(300, 0);
    // Left of the window, x becomes the grid's left, 100 + 3 = 103; to the right, it becomes the
    // grid's right: 100 + 3 + 220 = 323, 100 + 3 + 310 = 413, 100 + 3 + 215 = 318.
    QTest::newRow("left: Main.Left + 3") << QPoint(99, 200) << input << wide << QPoint(103, 200);
    QTest::newRow("right, modem grid: Main.Left + 223")
        << QPoint(919, 200) << gprs << wide << QPoint(323, 200);
    QTest::newRow("right, station grid: Main.Left + 313")
        << QPoint(1900, 200) << station << wide << QPoint(413, 200);
    QTest::newRow("right, input grid: Main.Left + 218")
        << QPoint(919, 200) << input << wide << QPoint(318, 200);
    // A cursor outside on two sides moves both coordinates, each by its own rule.
    QTest::newRow("above and left") << QPoint(0, 0) << gprs << wide << QPoint(103, 69);
    QTest::newRow("below and right") << QPoint(1919, 1079) << station << wide << QPoint(413, 25);
    // The editor is kept wholly on the cursor's screen: 1024 - 330 = 694 and 600 - 135 = 465.
    QTest::newRow("inside, near the screen's bottom right corner: pulled onto it")
        << QPoint(900, 550) << gprs << QRect(0, 0, 1024, 600) << QPoint(694, 465);
    // When the cursor is on another screen, the editor goes to that screen's edge nearest the
    // window: x 1920 for a screen to the right, 0 - 330 for one to the left, y 0 - 135 for one
    // above and 1080 for one below.
    QTest::newRow("right, on a screen right of the window's: on its left edge")
        << QPoint(2500, 200) << station << QRect(1920, 0, 1280, 1024) << QPoint(1920, 200);
    QTest::newRow("left, on a screen left of the window's: on its right edge")
        << QPoint(-600, 200) << gprs << QRect(-1280, 0, 1280, 1024) << QPoint(-330, 200);
    QTest::newRow("above, on a screen above the window's: on its bottom edge")
        << QPoint(300, -500) << gprs << QRect(0, -1080, 1920, 1080) << QPoint(300, -135);
    QTest::newRow("below, on a screen below the window's: on its top edge")
        << QPoint(300, 1500) << station << QRect(0, 1080, 1920, 1080) << QPoint(300, 1080);
    // On a screen smaller than the 330 x 135 editor, the editor's top left corner goes to the
    // screen's top left corner.
    QTest::newRow("a screen smaller than the editor: its top left corner there")
        << QPoint(200, 80) << gprs << QRect(0, 0, 300, 100) << QPoint(0, 0);
}

void TestCellEditing::placement() {
    QFETCH(QPoint, cursor);
    QFETCH(QRect, grid);
    QFETCH(QRect, screen);
    QFETCH(QPoint, position);
    // The frame and the editor size are the same in every row; only the cursor, grid and screen
    // vary.
    QCOMPARE(valueEditorPosition(cursor, QRect(100, 50, 818, 505), grid, screen, QSize(330, 135)),
             position);
}

void TestCellEditing::clickOpensTheEditor_data() {
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("listMode");
    // The message joins the table's title and the caption; Protocol and Sensitivity open the
    // editor in list mode.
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
    // Opening the value editor turns the grid's own editing off, and the editor keeps the grid,
    // row and column 1 it will write to.
    QVERIFY(!grid->editing());
    QCOMPARE(shown.window.valueEditor().targetGrid(), grid);
    QCOMPARE(shown.window.valueEditor().targetRow(), row);
    QCOMPARE(shown.window.valueEditor().targetColumn(), 1);
}

void TestCellEditing::editorOpensAtTheCursor_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("top"); // of the main window's frame on the screen
    QTest::newRow("inside the window") << "inside" << 150;
    QTest::newRow("above the window") << "above" << 150;
    QTest::newRow("left of the window") << "left" << 150;
    QTest::newRow("below the window") << "below" << 150;
    QTest::newRow("right of the window") << "right" << 150;
    QTest::newRow("below the window at the top of the screen: on the screen") << "below" << 0;
    QTest::newRow("right of the window, on the screen beside its own: on that screen")
        << "other screen" << 150;
}

// The test's two screens: 1600 x 1000 at (0, 0), and 1280 x 1024 right of it.
void TestCellEditing::editorOpensAtTheCursor() {
    QFETCH(QString, where);
    QFETCH(int, top);
    // Ends the test unless the platform has exactly the two screens that main() configures.
    if (QGuiApplication::screens().size() != 2)
        QSKIP("needs the two screens given to the offscreen platform in main()");
    Shown shown;
    MainWindow& window = shown.window;
    window.move(200, top);
    // The platform applies the move later, so the frame is polled until it settles.
    QTRY_COMPARE(window.frameGeometry().topLeft(), QPoint(200, top));
    const QRect main = window.frameGeometry();
    // Every case starts with the cursor inside the window, e.g. (600, 450) when top is 150, then
    // moves one coordinate out. The expected values follow the station grid's (3, 19, 310, 156)
    // rectangle.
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
        // When top is 150 this gives 150 + 175 - 200 = 125; when top is 0 it gives -25, which is
        // raised to 0, the screen's top.
        expected.setY(std::max(main.top() + 19 + 156 - 200, 0));
    } else if (where == "right") {
        cursor.setX(main.left() + main.width() + 1);
        expected.setX(main.left() + 3 + 310);
    } else if (where == "other screen") {
        // x 1700 lies on the right screen, which starts at x 1600, so the editor goes to that
        // screen's left edge.
        cursor.setX(1700);
        expected.setX(1600);
    }
    QCursor::setPos(cursor);
    // Checked first, so a platform that ignores setPos fails here rather than at the position
    // check.
    QCOMPARE(QCursor::pos(), cursor);
    EditorWatch watch;
    SettingsGrid* station = window.grid(MSTable);
    station->setFocus();
    station->setCurrentCell(0, 1);
    // Down from row 0 opens the editor on row 1, as every move in a station grid does.
    QTest::keyClick(station, Qt::Key_Down);
    QTRY_COMPARE(watch.opened.count, 1);
    QCOMPARE(watch.opened.position, expected);
}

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
    clickValue(grid, row);
    // The first click on a free-text row opens no dialog; it only turns the grid's editing on.
    QVERIFY(grid->editing());
    // A second click opens the grid's own editor; any character and any length go in.
    clickValue(grid, row);
    // Polled until the in-place QLineEdit has focus.
    QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QCOMPARE(editor->parentWidget(), grid->viewport());
    // Over 32 characters with punctuation, then two non-ASCII Latin-1 characters, which typeText
    // sends as text-only key events.
    const QString typed = QStringLiteral("Any text; over thirty-two characters = [ok] #") +
                          QString::fromLatin1("\xE4\xDF");
    typeText(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(grid->cellText(row, 1), typed);
    // What is typed is the setting's value.
    QCOMPARE(shown.model().value(key), typed);
    // No value editor opened at any point.
    QCOMPARE(watch.opened.count, 0);
}

void TestCellEditing::keyboardMovesFollowTheRows() {
    Shown shown;
    SettingsGrid* grid = shown.window.grid(GPRSConnectionTable);
    EditorWatch watch;
    const int user = rowOf(grid, QStringLiteral("User"));
    clickValue(grid, user);
    // Clicking User, a free-text row, turns editing on without a dialog.
    QVERIFY(grid->editing());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Up); // to "GPRS APN"
    QCOMPARE(grid->cellText(grid->currentRow(), 0), QString("GPRS APN"));
    QVERIFY(grid->editing());
    // 50 ms gives the 10 ms poll several chances to catch an editor that should not have opened.
    QTest::qWait(50);
    QCOMPARE(watch.opened.count, 0);
    // PIN code has a value editor, so moving onto it opens the editor and turns editing off.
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
    // Ctrl+End jumps to the last row, Link test period, and opens its editor, which makes the
    // fourth opening.
    QTest::keyClick(ms, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(watch.opened.count, 4);
    QCOMPARE(watch.opened.caption, QString("Link test period"));
}

void TestCellEditing::keysOpenTheEditor_data() {
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("keypad");
    QTest::addColumn<bool>("inPlace"); // the grid's own editor, else the value editor
    QTest::newRow("Enter on PIN code: the value editor")
        << int(GPRSConnectionTable) << "PIN code" << int(Qt::Key_Return) << false << false;
    QTest::newRow("keypad Enter on Protocol: the value editor")
        << int(MSTable) << "Protocol" << int(Qt::Key_Enter) << true << false;
    QTest::newRow("F2 on Event code: the value editor")
        << int(IN1Table) << "Event code" << int(Qt::Key_F2) << false << false;
    QTest::newRow("Space on Port: the value editor")
        << int(BSTable) << "Port" << int(Qt::Key_Space) << false << false;
    QTest::newRow("Enter on GPRS APN: in place")
        << int(GPRSConnectionTable) << "GPRS APN" << int(Qt::Key_Return) << false << true;
    QTest::newRow("F2 on User: in place")
        << int(GPRSConnectionTable) << "User" << int(Qt::Key_F2) << false << true;
    QTest::newRow("Space on Password: in place, and no blank typed")
        << int(GPRSConnectionTable) << "Password" << int(Qt::Key_Space) << false << true;
}

// From the keyboard as with the mouse: Enter, F2 and Space open the editor of the current row,
// whichever row the grid came to it from.
void TestCellEditing::keysOpenTheEditor() {
    QFETCH(int, table);
    QFETCH(QString, caption);
    QFETCH(int, key);
    QFETCH(bool, keypad);
    QFETCH(bool, inPlace);
    Shown shown;
    SettingsGrid* grid = shown.window.grid(static_cast<TableIndex>(table));
    const int row = rowOf(grid, caption);
    QVERIFY(row >= 0);
    // A known value lets the in-place editor's text be checked, and shows that Space types no
    // blank into it.
    shown.model().setValue(grid->keyAt(row), QStringLiteral("1234"));
    grid->setFocus();
    grid->setCurrentCell(row, 1);
    EditorWatch watch;
    QTest::keyClick(grid, static_cast<Qt::Key>(key), keypad ? Qt::KeypadModifier : Qt::NoModifier);
    if (inPlace) {
        QTRY_VERIFY(grid->openEditor());
        auto* editor = qobject_cast<QLineEdit*>(grid->openEditor());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QString("1234"));
        // Escape cancels the in-place editor and leaves the model's value as it was.
        QTest::keyClick(editor, Qt::Key_Escape);
        QTest::qWait(50);
        QCOMPARE(watch.opened.count, 0);
        QCOMPARE(shown.model().value(grid->keyAt(row)), QString("1234"));
    } else {
        QTRY_COMPARE(watch.opened.count, 1);
        QCOMPARE(watch.opened.caption, caption);
        // A row with a value editor gets no in-place editor.
        QVERIFY(!grid->openEditor());
    }
    // In every case the key leaves the current row unchanged.
    QCOMPARE(grid->currentRow(), row);
}

void TestCellEditing::typingNeverMovesToAnotherRow_data() {
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("caption"); // the current row
    QTest::addColumn<QString>("typed");   // the first characters of another row's value
    QTest::newRow("station 1, on Port: t of TCP") << int(MSTable) << "Port"
                                                  << "t";
    QTest::newRow("Z1, on Sensitivity: N of NO") << int(IN1Table) << "Sensitivity"
                                                 << "N";
    QTest::newRow("modem, on PIN code: in of internet") << int(GPRSConnectionTable) << "PIN code"
                                                        << "in";
}

// A grid has no type-ahead search: a move to another row would open that row's editor.
void TestCellEditing::typingNeverMovesToAnotherRow() {
    QFETCH(int, table);
    QFETCH(QString, caption);
    QFETCH(QString, typed);
    Shown shown;
    // Each typed text matches the start of another row's value in the same grid, e.g. t for TCP in
    // station 1's Protocol row, so a type-ahead search would jump there.
    shown.model().setValues({{"PROTO1", "TCP"}, {"IN1T", "NO"}, {"APN", "internet"}});
    SettingsGrid* grid = shown.window.grid(static_cast<TableIndex>(table));
    const int row = rowOf(grid, caption);
    grid->setFocus();
    grid->setCurrentCell(row, 1);
    EditorWatch watch;
    QTest::keyClicks(grid, typed);
    // Gives a move, and any editor it opens, time to show.
    QTest::qWait(100);
    QCOMPARE(grid->currentRow(), row);
    QCOMPARE(watch.opened.count, 0);
    QVERIFY(!grid->openEditor());
}

// The window goes while text is still being typed into a cell: the editor commits it as it
// goes, into a model that must still be there (the sanitizer builds see a read of freed memory
// otherwise; a plain build may crash later, at any time).
void TestCellEditing::windowGoesWithAnEditorOpen() {
    // Held by pointer so that reset() can destroy it in the middle of the test.
    auto shown = std::make_unique<Shown>();
    QApplication::setActiveWindow(&shown->window);
    QVERIFY(QTest::qWaitForWindowActive(&shown->window));
    SettingsGrid* grid = shown->window.grid(GPRSConnectionTable);
    grid->setFocus();
    grid->setCurrentCell(rowOf(grid, QStringLiteral("GPRS APN")), 1);
    QTest::keyClick(grid, Qt::Key_F2);
    QTRY_VERIFY(grid->openEditor());
    QTest::keyClicks(grid->openEditor(), QStringLiteral("typed"));
    // Destroys the window and then the SimFixture while the in-place editor still holds typed
    // text; the test passes when nothing fails afterwards.
    shown.reset();
}

// Each grid keeps a current cell, but only the focused one shows it in the selection colour.
void TestCellEditing::onlyTheFocusedGridShowsItsCurrentCell() {
    Shown shown;
    QApplication::setActiveWindow(&shown.window);
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    QList<SettingsGrid*> grids;
    for (const TableIndex table : {GPRSConnectionTable, MSTable, BSTable, IN1Table, IN2Table})
        grids << shown.window.grid(table);
    // The current cell is empty and unmarked, as is the row below it: a highlight is all that
    // can tell them apart.
    const auto highlighted = [](SettingsGrid* grid) {
        const QImage current = cellPicture(grid, grid->currentRow());
        const QImage below = cellPicture(grid, grid->currentRow() + 1);
        // Compares the centre pixels of the current cell and of the cell below it.
        return current.pixelColor(current.rect().center()) !=
               below.pixelColor(below.rect().center());
    };
    // Focus goes to station 1, then to input 1; each time all five grids are checked, and only the
    // focused one may be highlighted.
    for (SettingsGrid* focused : {grids[1], grids[3]}) {
        focused->setFocus();
        QTRY_VERIFY(focused->hasFocus());
        for (SettingsGrid* grid : grids)
            QVERIFY2(highlighted(grid) == (grid == focused), qPrintable(grid->objectName()));
    }
}

void TestCellEditing::confirmedValueReachesOnlyTheGrid() {
    Shown shown;
    SettingsGrid* station1 = shown.window.grid(MSTable);
    SettingsGrid* station2 = shown.window.grid(BSTable);
    const int ms = rowOf(station1, QStringLiteral("Port"));
    const int bs = rowOf(station2, QStringLiteral("Port"));
    shown.model().setValue(QStringLiteral("PORT2"), QStringLiteral("1000"));
    // The action types 5000 and confirms, so the watch's own reject is not needed.
    EditorWatch watch([](ValueEditorDialog* dialog) {
        QTest::keyClicks(dialog->valueEdit(), QStringLiteral("5000"));
        dialog->okButton()->click();
    });
    clickValue(station1, ms);
    QTRY_COMPARE(station1->cellText(ms, 1), QString("5000"));
    // Both stations have a Port row; only PORT1, behind the clicked grid, changes.
    QCOMPARE(station2->cellText(bs, 1), QString("1000"));
    QCOMPARE(shown.model().value(QStringLiteral("PORT1")), QString("5000"));
    QCOMPARE(shown.model().value(QStringLiteral("PORT2")), QString("1000"));
}

void TestCellEditing::keyReleasesChangeNothing() {
    Shown shown;
    EditorWatch watch;
    shown.model().setValue(QStringLiteral("APN"), QStringLiteral("web"));
    for (const TableIndex table : {GPRSConnectionTable, MSTable, BSTable, IN1Table, IN2Table}) {
        SettingsGrid* grid = shown.window.grid(table);
        const int before = grid->currentRow();
        const bool editing = grid->editing();
        // Only releases are sent, with no presses; none may move the row, change editing, open an
        // editor or alter APN.
        for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_A, Qt::Key_Return})
            QTest::keyRelease(grid, key);
        QCOMPARE(grid->currentRow(), before);
        QCOMPARE(grid->editing(), editing);
    }
    QTest::qWait(50);
    QCOMPARE(watch.opened.count, 0);
    QCOMPARE(shown.model().value(QStringLiteral("APN")), QString("web"));
}

void TestCellEditing::clickOnCaptionDoesNothing() {
    Shown shown;
    SettingsGrid* grid = shown.window.grid(GPRSConnectionTable);
    EditorWatch watch;
    // Column 0 is the caption column; clicking it must open no editor.
    const QRect caption = grid->visualRect(grid->model()->index(0, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, caption.center());
    QTest::qWait(50);
    QCOMPARE(watch.opened.count, 0);
}

void TestCellEditing::secretsAreMaskedOnlyOnScreen_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("values"); // valid values that look alike when masked
    QTest::addColumn<QString>("failing");    // a value whose check names its characters
    QTest::addColumn<QString>("typed");      // into its editor: the new value
    // The password's failing value has characters outside Latin-1; the PIN's failing value, 12ab,
    // has letters.
    QTest::newRow("APN password, typed in place")
        << "Password"
        << "APNPW" << QStringList{"secret", "abcdef", "x", QString(30, u'y')}
        << QStringLiteral("\u0141\u00F3d\u017A") << "n3w-s3cret";
    QTest::newRow("SIM PIN, typed into the value editor")
        << "PIN code"
        << "SIMPIN" << QStringList{"1234", "5678", "0000"} << "12ab"
        << "4321";
}

// A secret shows as eight mask characters whatever its value and length, in the cell, in its
// tool tips and in its editor; it is copied nowhere, and it is typed and changed as any value.
void TestCellEditing::secretsAreMaskedOnlyOnScreen() {
    QFETCH(QString, caption);
    QFETCH(QString, key);
    QFETCH(QStringList, values);
    QFETCH(QString, failing);
    QFETCH(QString, typed);
    Shown shown;
    SettingsGrid* sg = shown.window.grid(GPRSConnectionTable);
    SettingsModel& model = shown.model();
    // Pictures are grabbed from the viewport, so the window must be exposed first.
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    const int secret = rowOf(sg, caption);
    const int user = rowOf(sg, QStringLiteral("User"));
    QVERIFY(sg->masked(secret));
    QVERIFY(!sg->masked(user));

    // Two values of one length look the same in the masked row, and differ in another row.
    model.setValue(key, values[0]);
    model.setValue(QStringLiteral("APNUN"), values[0]);
    // The User row is the unmasked comparison: the same values there must draw differently.
    const QImage secretMasked = cellPicture(sg, secret);
    const QImage secretPlain = cellPicture(sg, user);
    model.setValue(key, values[1]);
    model.setValue(QStringLiteral("APNUN"), values[1]);
    QCOMPARE(cellPicture(sg, secret), secretMasked);
    QVERIFY(cellPicture(sg, user) != secretPlain);
    // Masking affects drawing only; the model keeps the plain value.
    QCOMPARE(model.value(key), values[1]);
    // Nor does the mask tell the length.
    for (const QString& value : values.mid(2)) {
        model.setValue(key, value);
        QCOMPARE(cellPicture(sg, secret), secretMasked);
    }
    // An empty value shows as empty, not as a secret.
    model.setValue(key, QString());
    QVERIFY(cellPicture(sg, secret) != secretMasked);

    // The tool tips tell what differs from the device and what fails, never the value.
    model.setDeviceValue(key, values[0]);
    // The device value now differs and the current value fails, so the tip states both. It must
    // not contain the device's value or an opening curly quote, which a named character would
    // start with.
    model.setValue(key, failing);
    const QString tip = sg->mark(secret).toolTip;
    QVERIFY2(tip.startsWith("Not stored yet. On the device: ********\nLooks wrong: ") &&
                 tip.contains("some of its characters") && !tip.contains(values[0]) &&
                 !tip.contains(u'\u201C'),
             qPrintable(tip));
    // Back to a valid value before the copy checks.
    model.setValue(key, values[1]);

    // Copying takes the plain value from other rows, nothing from the masked one.
    sg->setFocus();
    // The clipboard is set to "before" each time, so an unchanged clipboard shows that nothing was
    // copied.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    sg->setCurrentCell(user, 1);
    QTest::keySequence(sg, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), values[1]);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    sg->setCurrentCell(secret, 1);
    QTest::keySequence(sg, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QString("before"));

    // Its editor is a password field holding the value itself, and takes a new one.
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString held;
    auto watch = std::make_unique<EditorWatch>([&](ValueEditorDialog* dialog) {
        echo = dialog->valueEdit()->echoMode();
        held = dialog->valueEdit()->text();
        dialog->valueEdit()->selectAll();
        QTest::keyClicks(dialog->valueEdit(), typed);
        dialog->okButton()->click();
    });
    // On the SIM PIN row the first click opens the value editor, which the watch answers. On the
    // APN password row it only turns editing on, and a second click opens the in-place editor,
    // which is then driven the same way.
    clickValue(sg, secret);
    if (watch->opened.count == 0 && sg->editing()) {
        clickValue(sg, secret);
        QTRY_VERIFY(qobject_cast<QLineEdit*>(sg->openEditor()));
        auto* editor = qobject_cast<QLineEdit*>(sg->openEditor());
        echo = editor->echoMode();
        held = editor->text();
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    QTRY_COMPARE(model.value(key), typed);
    // Either way the field is a password field holding the plain value, values[1].
    QCOMPARE(echo, QLineEdit::Password);
    QCOMPARE(held, values[1]);
    // Ends the first watch so that it does not also answer the next editor.
    watch.reset();

    // The value editor shows any other value as it is.
    EditorWatch other([&](ValueEditorDialog* dialog) { echo = dialog->valueEdit()->echoMode(); });
    SettingsGrid* station = shown.window.grid(MSTable);
    clickValue(station, rowOf(station, QStringLiteral("Port")));
    QTRY_COMPARE(other.opened.count, 1);
    QCOMPARE(echo, QLineEdit::Normal);
}

void TestCellEditing::inPlaceEditorTakesOnlyWhatCanTravel_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("named"); // in the editor's tool tip; empty: no tool tip
    // Ł and ź lie outside Latin-1, ó inside it.
    QTest::newRow("typed, outside Latin-1") << "GPRS APN" << false << "Łódź"
                                            << "ód"
                                            << "“ź”";
    // Typed one character at a time, each refusal replaces the tip, so only the last one, ź, is
    // named; a paste names every refused character in it.
    QTest::newRow("pasted, outside Latin-1") << "GPRS APN" << true << "Łódź"
                                             << "ód"
                                             << "“Ł” and “ź”";
    // A control character is named by its code point.
    QTest::newRow("pasted, a tab") << "GPRS APN" << true << "inter\tnet"
                                   << "internet"
                                   << "U+0009";
    // A character beyond the 16-bit range takes two UTF-16 units, yet it is refused and named as
    // one character.
    QTest::newRow("pasted, a character beyond the 16-bit range")
        << "GPRS APN" << true << QString::fromUcs4(U"ok\U0001F600") << "ok"
        << "“\U0001F600”";
    // Latin-1 only: the text is kept whole and no tip shows.
    QTest::newRow("typed, Latin-1 only") << "GPRS APN" << false << "Kraków ß"
                                         << "Kraków ß"
                                         << "";
    // The password's characters are not told beside it, not even those it refuses.
    QTest::newRow("pasted into the password, outside Latin-1") << "Password" << true << "Łódź"
                                                               << "ód"
                                                               << "some of its characters";
}

void TestCellEditing::inPlaceEditorTakesOnlyWhatCanTravel() {
    QFETCH(QString, caption);
    QFETCH(bool, pasted);
    QFETCH(QString, input);
    QFETCH(QString, kept);
    QFETCH(QString, named);
    Shown shown;
    SettingsGrid* sg = shown.window.grid(GPRSConnectionTable);
    const int row = rowOf(sg, caption);
    clickValue(sg, row);
    clickValue(sg, row);
    QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // Hides any earlier tip, so a tip visible afterwards comes from this input.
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
        // A masked row's tip quotes no characters.
        if (sg->masked(row))
            QVERIFY2(!QToolTip::text().contains(u'\u201C'), qPrintable(QToolTip::text()));
    }
    // Enter commits what the editor kept, not what was input.
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(sg->cellText(row, 1), kept);
    QCOMPARE(shown.model().value(sg->keyAt(row)), kept);
}

int main(int argc, char** argv) {
    // Two screens side by side, for the editor opened beside the window's own.
    QTemporaryDir config;
    const QString screens = config.filePath(QStringLiteral("screens.json"));
    QFile file(screens);
    // A failed open or a failed write stops the run.
    if (!file.open(QIODevice::WriteOnly) || file.write(R"({"screens": [
            {"name": "left", "x": 0, "y": 0, "width": 1600, "height": 1000,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "right", "x": 1600, "y": 0, "width": 1280, "height": 1024,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
        qFatal("cannot write %s", qPrintable(screens));
    file.close();
    // The screens reach the platform only when the offscreen platform was chosen through the
    // environment; on any other platform the two-screen test skips itself.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.toLocal8Bit());
    QApplication app(argc, argv);
    TestCellEditing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CellEditing.moc"
