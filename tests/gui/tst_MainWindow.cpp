/*
 * Checks the main window's fixed layout and behaviour against a simulated device that is never
 * attached. Each test makes its own SimFixture before building a MainWindow, so every window
 * starts from a fresh simulation. The checks cover sizes, captions and colours at start, and the
 * settings grids once the window is first shown. They also cover session ticks that find no
 * connection, tooltip-only toolbar buttons, and menu entries whose mnemonic letters must differ.
 * The last test posts events to an object whose handler throws, and checks that the application
 * shows each exception in a message box while its event loop keeps running.
 */
#include "Application.h"
#include "MainWindow.h"
#include "PasswordDialog.h"
#include "SettingsGrid.h"
#include "SimFixture.h"
#include "StatusBar.h"
#include "TickWatch.h"
#include "ValueEditorDialog.h"

#include <stdexcept>

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// An object whose event handler throws, as a faulty handler would.
class Thrower : public QObject {
public:
    // Counts the User events that reached the handler, so the test can tell that each posted event
    // arrived once.
    int handled = 0;
    bool event(QEvent* event) override {
        // Only User events throw; every other event goes to QObject as usual, so the object still
        // works as a plain QObject.
        if (event->type() == QEvent::User) {
            ++handled;
            throw std::runtime_error("handler failed");
        }
        return QObject::event(event);
    }
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void stateAtStart();
    void gridsAfterFirstShow_data();
    void gridsAfterFirstShow();
    void tickWithoutConnectionTouchesNothing();
    void toolbarButtonTooltips_data();
    void toolbarButtonTooltips();
    void menuMnemonicsDiffer_data();
    void menuMnemonicsDiffer();
    void escapedExceptionIsShownAndLoopGoesOn();
};

void TestMainWindow::stateAtStart() {
    SimFixture sim;
    MainWindow window;
    QCOMPARE(window.windowTitle(), QString("Talvora GPRS"));
    // The menu bar sits above the client area, which keeps its size: the window grows by it.
    auto* menu = window.findChild<QMenuBar*>("menuBar");
    QVERIFY(menu);
    const int menuHeight = menu->sizeHint().height();
    QVERIFY(menuHeight > 0);
    // The client area is 814 by 475; with a menu bar 22 high the window must be 814 by 497.
    QCOMPARE(window.size(), QSize(814, 475 + menuHeight));
    StatusBar* status = window.statusBar();
    QCOMPARE(status->panelText(0), QString("USB: Disconnected"));
    QCOMPARE(status->panelText(1), QString());
    QCOMPARE(status->panelText(2), QString());
    QCOMPARE(status->panelCount(), 3);
    // Panels 0 and 1 keep their set widths; only panel 2 is checked against its text.
    QCOMPARE(status->panelWidth(0), 150);
    QCOMPARE(status->panelWidth(1), 200);
    // Panel 2 is wider than designed: "Settings changing..." must fit it.
    QVERIFY(status->panelWidth(2) >=
            status->fontMetrics().horizontalAdvance("Settings changing...") + 6);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // After the first show, the menu bar fills the top strip and the scroll area holding the
    // client area starts right below it.
    QCOMPARE(menu->geometry(), QRect(0, 0, 814, menuHeight));
    QCOMPARE(window.findChild<QScrollArea*>("scrollArea")->geometry(),
             QRect(0, menuHeight, 814, 475));
    // With no device attached, the settings box and toolbar stay hidden while the device state box
    // shows.
    QVERIFY(!window.settingsBox()->isVisible());
    QVERIFY(!window.toolBar()->isVisible());
    auto* deviceState = window.findChild<QGroupBox*>("deviceStateBox");
    QVERIFY(deviceState && deviceState->isVisible());
    // Every state label starts as "-" in dark green.
    for (const StateFieldInfo& field : stateFields()) {
        QLabel* label = window.stateLabel(field.field);
        QCOMPARE(label->text(), QString("-"));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 55, 0));
    }
    QCOMPARE(window.eventList()->count(), 0);
    QStringList captions;
    // Captions are told from values by their trailing colon. The list is compared in the order
    // findChildren returns them, so their order is checked too.
    for (const QLabel* label : deviceState->findChildren<QLabel*>()) {
        if (label->text().endsWith(u':'))
            captions << label->text();
    }
    QCOMPARE(captions, (QStringList{"SIM status:", "GSM signal (0-31):", "GPRS connection:",
                                    "Monitoring station 1:", "Monitoring station 2:", "Line state:",
                                    "Last station:", "Z1:", "Z2:", "Last events:"}));
    QVERIFY(!window.valueEditor().isVisible());
    QVERIFY(!window.passwordDialog().isVisible());
}

void TestMainWindow::gridsAfterFirstShow_data() {
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("captionWidth");
    QTest::addColumn<int>("valueWidth");
    QTest::addColumn<QString>("title");
    // The modem grid and the input grids have 4 rows, and the two station grids have 8 rows with
    // wider columns.
    QTest::newRow("modem and GPRS")
        << int(GPRSConnectionTable) << "modemGrid" << 4 << 90 << 125 << " Modem and GPRS ";
    QTest::newRow("station 1") << int(MSTable) << "station1Grid" << 8 << 187 << 160
                               << " Monitoring station 1 ";
    QTest::newRow("station 2") << int(BSTable) << "station2Grid" << 8 << 187 << 160
                               << " Monitoring station 2 ";
    QTest::newRow("input Z1") << int(IN1Table) << "z1Grid" << 4 << 90 << 125 << " Z1 ";
    QTest::newRow("input Z2") << int(IN2Table) << "z2Grid" << 4 << 90 << 125 << " Z2 ";
}

void TestMainWindow::gridsAfterFirstShow() {
    QFETCH(int, table);
    QFETCH(QString, name);
    QFETCH(int, rows);
    QFETCH(int, captionWidth);
    QFETCH(int, valueWidth);
    QFETCH(QString, title);
    SimFixture sim;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The table index travels as an int in the data column and is cast back here.
    SettingsGrid* grid = window.grid(static_cast<TableIndex>(table));
    QVERIFY(grid);
    QCOMPARE(grid->objectName(), name);
    QCOMPARE(window.findChild<SettingsGrid*>(name), grid);
    QCOMPARE(grid->table(), static_cast<TableIndex>(table));
    // Each grid sits directly in its own group box, whose title is padded with a space on each
    // side.
    QCOMPARE(grid->parentWidget(), window.gridBox(static_cast<TableIndex>(table)));
    QCOMPARE(window.gridBox(static_cast<TableIndex>(table))->title(), title);
    QCOMPARE(grid->rowCount(), rows);
    QCOMPARE(grid->columnCount(), 2);
    QCOMPARE(grid->columnWidth(0), captionWidth);
    QCOMPARE(grid->columnWidth(1), valueWidth);
    for (int row = 0; row < rows; ++row) {
        QVERIFY(!grid->cellText(row, 0).isEmpty());
        QCOMPARE(grid->cellText(row, 1), QString());
        // Column 0 is fixed: its cells cannot be selected or edited.
        QVERIFY(!(grid->item(row, 0)->flags() & (Qt::ItemIsSelectable | Qt::ItemIsEditable)));
    }
    // The value column is current from the start, so a click edits a value and not a caption.
    QCOMPARE(grid->currentColumn(), 1);

    // Every row fits without scrolling, and moving to the last value never scrolls the
    // captions out of sight.
    window.settingsBox()->show();
    grid->setCurrentCell(rows - 1, 1);
    QCOMPARE(grid->currentRow(), rows - 1);
    QCOMPARE(grid->currentColumn(), 1);
    // Scrollbar visibility settles only after layout, so the check waits for it.
    QTRY_VERIFY(!grid->verticalScrollBar()->isVisible());
    QVERIFY(!grid->horizontalScrollBar()->isVisible());
    // Both positions at 0 mean the grid has not scrolled to reach the last row.
    QCOMPARE(grid->columnViewportPosition(0), 0);
    QCOMPARE(grid->rowViewportPosition(0), 0);
}

void TestMainWindow::tickWithoutConnectionTouchesNothing() {
    SimFixture sim;
    MainWindow window;
    // Before the window is first shown there is no connection for a tick to touch.
    window.session().tick();
    QVERIFY(!window.session().connection().device());
    TickWatch ticks(window.session());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // At least two ticks after showing prove the session ticks on its own, with no device present.
    QTRY_VERIFY(ticks.ticks() >= 2);
    window.session().tick();
    QCOMPARE(window.statusBar()->panelText(0), QString("USB: Disconnected"));
    QVERIFY(!window.session().attached());
    QVERIFY(!window.session().loggingIn());
    QVERIFY(!window.settingsBox()->isVisible());
    QVERIFY(!window.toolBar()->isVisible());
    QCOMPARE(window.stateLabel(StateField::GsmSignal)->text(), QString("-"));
}

void TestMainWindow::toolbarButtonTooltips_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("open") << "openButton"
                          << "Open settings file";
    QTest::newRow("save") << "saveButton"
                          << "Save settings file";
    QTest::newRow("store") << "storeButton"
                           << "Store settings to the device";
    QTest::newRow("password") << "passwordButton"
                              << "Change device password";
}

// The buttons show icons only: the tooltip is all that tells them apart in words.
void TestMainWindow::toolbarButtonTooltips() {
    QFETCH(QString, button);
    QFETCH(QString, tooltip);
    SimFixture sim;
    MainWindow window;
    // Looked up by object name among the toolbar's children.
    auto* tested = window.toolBar()->findChild<QToolButton*>(button);
    QVERIFY(tested);
    QCOMPARE(tested->toolTip(), tooltip);
    QCOMPARE(tested->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QVERIFY(!tested->icon().isNull());
}

void TestMainWindow::menuMnemonicsDiffer_data() {
    QTest::addColumn<QString>("menu"); // empty: the menu bar itself
    QTest::newRow("the menu bar") << "";
    QTest::newRow("File") << "&File";
    QTest::newRow("Device") << "&Device";
    QTest::newRow("Help") << "&Help";
}

// Alt and a letter reaches one entry of a menu: each entry has a letter of its own.
void TestMainWindow::menuMnemonicsDiffer() {
    QFETCH(QString, menu);
    SimFixture sim;
    MainWindow window;
    auto* bar = window.findChild<QMenuBar*>("menuBar");
    QList<QAction*> entries = bar->actions();
    // The menu is found by its exact top-level text, "&" included, and its entries replace the
    // bar's.
    if (!menu.isEmpty()) {
        const auto found = std::find_if(entries.cbegin(), entries.cend(),
                                        [&menu](QAction* entry) { return entry->text() == menu; });
        // QVERIFY returns from the test on failure, so found is not dereferenced when it is the
        // end.
        QVERIFY(found != entries.cend());
        entries = (*found)->menu()->actions();
    }
    QMap<QChar, QString> byLetter;
    for (const QAction* entry : entries) {
        if (entry->isSeparator())
            continue;
        // The mnemonic is the letter after the first "&". An entry with no "&", or with "&" as its
        // last character, fails with its text.
        const qsizetype amp = entry->text().indexOf(u'&');
        QVERIFY2(amp >= 0 && amp + 1 < entry->text().size(), qPrintable(entry->text()));
        // Letters are lowered, so "&Open" and "&options" clash on "o", and both texts are named in
        // the failure.
        const QChar letter = entry->text().at(amp + 1).toLower();
        QVERIFY2(!byLetter.contains(letter),
                 qPrintable(byLetter.value(letter) + " and " + entry->text()));
        byLetter.insert(letter, entry->text());
    }
}

void TestMainWindow::escapedExceptionIsShownAndLoopGoesOn() {
    Thrower thrower;
    QString shownText;
    int boxes = 0;
    // Every 20 ms, the timer accepts whatever message box is modal, recording its text. This
    // stands in for a user closing the box that reports the exception.
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            shownText = box->text();
            box->accept();
        }
    });
    answer.start(20);
    // Posted, not sent, so the exception rises inside the event loop that QTRY_COMPARE runs.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTRY_COMPARE(boxes, 1);
    QCOMPARE(shownText, QString("handler failed"));
    // The loop is still running: a second faulty event is handled and shown as well.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTRY_COMPARE(boxes, 2);
    // Two handled events with two boxes shown means neither exception stopped delivery of later
    // events.
    QCOMPARE(thrower.handled, 2);
}

int main(int argc, char** argv) {
    Application app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MainWindow.moc"
