/*
 * Qt Test checks on the main window that AppWindows builds, all before any device is attached.
 * They cover its size, status bar, timer and status labels at start; the settings grids and their
 * table rules, which exist only after the first show; a timer tick that changes nothing without a
 * connection; and the icon-only toolbar buttons. Each test makes its own AppWindows, so no window
 * state carries from one test to the next. The last test posts events to a throwing object and
 * expects each escaped exception in a message box while the event loop keeps running.
 */
#include "AppWindows.h"
#include "Application.h"
#include "StatusBar.h"
#include "SettingsGrid.h"
#include "TTableRule.h"

#include <stdexcept>

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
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
    // Counts the User events that reached the handler, so the test can show that both posted
    // events were handled although each one threw.
    int handled = 0;
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            ++handled;
            // The exception leaves event() during dispatch; any other event type goes on to
            // QObject::event below.
            throw std::runtime_error("handler failed");
        }
        return QObject::event(event);
    }
};

} // namespace

class TestFormMain : public QObject {
    Q_OBJECT
private slots:
    void stateAtStart();
    void gridsAfterFirstShow_data();
    void gridsAfterFirstShow();
    void tickWithoutConnectionTouchesNothing();
    void toolbarButtonTooltips_data();
    void toolbarButtonTooltips();
    void escapedExceptionIsShownAndLoopGoesOn();
};

void TestFormMain::stateAtStart() {
    AppWindows windows;
    TFormMain& form = windows.FormMain;
    QCOMPARE(form.windowTitle(), QString("Talvora GPRS"));
    // The menu bar sits above the client area, which keeps its size: the window grows by it.
    const int menuHeight = form.MainMenu->sizeHint().height();
    QVERIFY(menuHeight > 0);
    // The client area is 814 by 475, so a menu bar 22 pixels high gives a window of 814 by 497.
    QCOMPARE(form.size(), QSize(814, 475 + menuHeight));
    QCOMPARE(form.sb1->panelText(0), QString("USB: Disconnected"));
    QCOMPARE(form.sb1->panelText(1), QString());
    QCOMPARE(form.sb1->panelText(2), QString());
    QCOMPARE(form.sb1->panelCount(), 3);
    // Panel widths are fixed at 150 and 200; panel 2 is only checked below for a lower bound.
    QCOMPARE(form.sb1->panelWidth(0), 150);
    QCOMPARE(form.sb1->panelWidth(1), 200);
    // Panel 2 is wider than designed: "Settings changing..." must fit it.
    QVERIFY(form.sb1->panelWidth(2) >=
            form.sb1->fontMetrics().horizontalAdvance("Settings changing...") + 6);
    // tickWithoutConnectionTouchesNothing waits 450 ms on this 200 ms interval to see two real
    // ticks.
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.Timer1->interval(), 200);
    // The table rules are not made yet; gridsAfterFirstShow checks that showing the window makes
    // them.
    QVERIFY(!form.trGPRSConnection);

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.MainMenu->geometry(), QRect(0, 0, 814, menuHeight));
    QCOMPARE(form.ScrollBox1->geometry(), QRect(0, menuHeight, 814, 475));
    QVERIFY(!form.gbMset->isVisible());
    QVERIFY(!form.ToolBar1->isVisible());
    QVERIFY(form.GroupBox6->isVisible());
    // Every status label starts as "-" in dark green (0, 55, 0) until a status report fills it.
    for (QLabel* label : {form.stPIN, form.stGSM, form.stGPRS, form.stMS1, form.stMS2, form.stLINE,
                          form.stLASTSTATION, form.stINPUT1, form.stINPUT2}) {
        QCOMPARE(label->text(), QString("-"));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 55, 0));
    }
    QCOMPARE(form.lbEvents->count(), 0);
    QStringList captions;
    // Only texts ending in ':' count as captions, which leaves out the "-" values.
    for (const QLabel* label : form.GroupBox6->findChildren<QLabel*>()) {
        if (label->text().endsWith(u':'))
            captions << label->text();
    }
    QCOMPARE(captions, (QStringList{"SIM status:", "GSM signal (0-31):", "GPRS connection:",
                                    "Monitoring station 1:", "Monitoring station 2:", "Line state:",
                                    "Last station:", "Z1:", "Z2:", "Last events:"}));
    QVERIFY(!windows.SetFrm().isVisible());
    QVERIFY(!windows.PasswdFrm().isVisible());
}

void TestFormMain::gridsAfterFirstShow_data() {
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("captionWidth");
    QTest::addColumn<int>("valueWidth");
    QTest::addColumn<QString>("hint");
    QTest::newRow("modem and GPRS")
        << "sgGPRSConnection" << 4 << 90 << 125 << "Connection settings";
    QTest::newRow("station 1") << "sgMS" << 8 << 187 << 160 << "Monitoring Station (MS1)";
    QTest::newRow("station 2") << "sgBS" << 8 << 187 << 160 << "Monitoring Station (MS2)";
    QTest::newRow("input Z1") << "sgIN1" << 4 << 90 << 125 << "INPUT 1";
    QTest::newRow("input Z2") << "sgIN2" << 4 << 90 << 125 << "INPUT 2";
}

void TestFormMain::gridsAfterFirstShow() {
    QFETCH(QString, grid);
    QFETCH(int, rows);
    QFETCH(int, captionWidth);
    QFETCH(int, valueWidth);
    QFETCH(QString, hint);
    AppWindows windows;
    TFormMain& form = windows.FormMain;
    // grids, names and tables below are in the same order, so the data row's name picks the
    // matching grid and table through names.indexOf.
    tStringGrid* const grids[] = {form.sgGPRSConnection, form.sgMS, form.sgBS, form.sgIN1,
                                  form.sgIN2};
    const QStringList names{"sgGPRSConnection", "sgMS", "sgBS", "sgIN1", "sgIN2"};
    tStringGrid* sg = grids[names.indexOf(grid)];
    // Before the show the value column already has its width, but the cells are still empty.
    QCOMPARE(sg->ColWidth(1), valueWidth);
    QVERIFY(sg->Cells(0, 0).isEmpty());

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TTableRule* const tables[] = {form.trGPRSConnection.get(), form.trMS.get(), form.trBS.get(),
                                  form.trIN1.get(), form.trIN2.get()};
    TTableRule* table = tables[names.indexOf(grid)];
    QVERIFY(table);
    QCOMPARE(table->Grid, sg);
    // The row count of the grid and the count of its table rule must agree, e.g. 8 for each
    // monitoring station.
    QCOMPARE(sg->RowCount(), rows);
    QCOMPARE(table->count, rows);
    QCOMPARE(sg->ColWidth(0), captionWidth);
    QCOMPARE(sg->ColWidth(1), valueWidth);
    QCOMPARE(sg->parentWidget()->property("Hint").toString(), hint);
    for (int row = 0; row < rows; ++row) {
        QVERIFY(!sg->Cells(0, row).isEmpty());
        QCOMPARE(sg->Cells(1, row), QString());
        // Column 0 is fixed: its cells cannot be selected or edited.
        QVERIFY(!(sg->item(row, 0)->flags() & (Qt::ItemIsSelectable | Qt::ItemIsEditable)));
    }
    // The current cell starts in column 1, the values, because column 0 can't be selected.
    QCOMPARE(sg->currentColumn(), 1);

    // Every row fits without scrolling, and moving to the last value never scrolls the
    // captions out of sight.
    sg->setCurrentCell(rows - 1, 1);
    QCOMPARE(sg->currentRow(), rows - 1);
    QCOMPARE(sg->currentColumn(), 1);
    QVERIFY(!sg->verticalScrollBar()->isVisible());
    QVERIFY(!sg->horizontalScrollBar()->isVisible());
    QCOMPARE(sg->columnViewportPosition(0), 0);
    QCOMPARE(sg->rowViewportPosition(0), 0);
}

void TestFormMain::tickWithoutConnectionTouchesNothing() {
    AppWindows windows;
    TFormMain& form = windows.FormMain;
    // This tick runs before the first show, when the grids and table rules are not made yet.
    form.Timer1Timer();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // 450 ms covers two 200 ms intervals with room to spare.
    QTest::qWait(450); // two real ticks
    form.Timer1Timer();
    QCOMPARE(form.sb1->panelText(0), QString("USB: Disconnected"));
    // DevicePresent and AttachTicks stay 0 because no device is ever found.
    QCOMPARE(form.DevicePresent, 0);
    QCOMPARE(form.AttachTicks, 0);
    QVERIFY(!form.WasConnected);
    QVERIFY(!form.gbMset->isVisible());
    QVERIFY(!form.ToolBar1->isVisible());
    QCOMPARE(form.stGSM->text(), QString("-"));
}

void TestFormMain::toolbarButtonTooltips_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("open") << 0 << "Open settings file";
    QTest::newRow("save") << 1 << "Save settings file";
    QTest::newRow("store") << 2 << "Store settings to the device";
    QTest::newRow("password") << 3 << "Change device password";
}

// The buttons show icons only: the tooltip is all that tells them apart in words.
void TestFormMain::toolbarButtonTooltips() {
    QFETCH(int, button);
    QFETCH(QString, tooltip);
    AppWindows windows;
    TFormMain& form = windows.FormMain;
    QToolButton* const buttons[] = {form.tbtnOpen, form.tbtnSave, form.tbtnStoreCfg, form.btnPwd};
    // button indexes this array in the order the _data rows use: open, save, store, password.
    QToolButton* tested = buttons[button];
    QCOMPARE(tested->toolTip(), tooltip);
    QCOMPARE(tested->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QVERIFY(!tested->icon().isNull());
}

void TestFormMain::escapedExceptionIsShownAndLoopGoesOn() {
    Thrower thrower;
    QString shownText;
    int boxes = 0;
    QTimer answer;
    // The message box is modal and blocks in its own loop; this timer runs inside that loop every
    // 20 ms, records the text and accepts the box so the test can go on.
    connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            shownText = box->text();
            box->accept();
        }
    });
    answer.start(20);
    // The posted event is delivered only when QTRY_COMPARE spins the event loop, and the box it
    // raises is answered there.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTRY_COMPARE(boxes, 1);
    QCOMPARE(shownText, QString("handler failed"));
    // The loop is still running: a second faulty event is handled and shown as well.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTRY_COMPARE(boxes, 2);
    // Both events reached the handler, so the first exception did not stop event delivery.
    QCOMPARE(thrower.handled, 2);
}

int main(int argc, char** argv) {
    // The program's Application is created here, not a plain QApplication, because the exception
    // test relies on its handling of exceptions that leave an event handler.
    Application app(argc, argv);
    TestFormMain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FormMain.moc"
