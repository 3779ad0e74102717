/*
 * Tests EventLogWindow, which shows a bounded EventLog through an EventLogModel in a table view.
 * The tests check that the view follows new entries only while scrolled to the bottom and keeps
 * the reader's row as old entries drop off. They also cover the three kind checkboxes filtering
 * rows, copying selected rows to the clipboard as tab-separated text, and saving the shown rows as
 * CSV. The CSV tests use a replaceable file chooser and also drive the window's real file dialog.
 * Helpers add numbered entries and read row texts back from the model and the viewport.
 */
#include "EventLog.h"
#include "EventLogModel.h"
#include "EventLogWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// The index order matches the checkbox array in filtersFollowTheLog and the indices in its hidden
// column.
const LogKind Kinds[] = {LogKind::DeviceEvent, LogKind::StatusChange, LogKind::Tool};

// Adds `count` entries numbered on from `next`, their kinds in turn: event, status, tool.
void addNumbered(EventLog& log, int& next, int count) {
    std::vector<LogEntry> batch;
    for (int i = 0; i < count; ++i, ++next)
        batch.push_back({1000 + next, Kinds[next % 3], QStringLiteral("Entry %1").arg(next)});
    log.add(std::move(batch));
}

// The texts of the model's rows.
QStringList rows(const EventLogModel& model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.index(row, EventLogModel::TextColumn).data().toString();
    return rows;
}

// The texts of the log's entries of the kinds shown.
QStringList expected(const EventLog& log, const EventLogModel& model) {
    QStringList texts;
    for (int i = 0; i < log.count(); ++i) {
        // Filters the log through the model's own shows, so the comparison checks the rows against
        // the log under the current filter.
        if (model.shows(log.at(i)))
            texts << log.at(i).text;
    }
    return texts;
}

QString topRowText(const EventLogWindow& window) {
    // A point just inside the viewport's top-left picks the topmost visible row; siblingAtColumn
    // moves to the text column, whichever column lies under x=4.
    return window.logView()
        ->indexAt(QPoint(4, 2))
        .siblingAtColumn(EventLogModel::TextColumn)
        .data()
        .toString();
}

QString bottomRowText(const EventLogWindow& window) {
    // Two pixels above the viewport's bottom edge, so the last visible row is hit.
    const int bottom = window.logView()->viewport()->height() - 2;
    return window.logView()
        ->indexAt(QPoint(4, bottom))
        .siblingAtColumn(EventLogModel::TextColumn)
        .data()
        .toString();
}

// Closes every message box that opens while it lives, keeping its text.
class MessageWatch : public QObject {
public:
    MessageWatch() {
        connect(&poll, &QTimer::timeout, this, [this] {
            // Only message boxes are closed; other modal widgets are left alone.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        poll.start(10);
    }
    QStringList texts;

private:
    QTimer poll;
};

} // namespace

class TestEventLogWindow : public QObject {
    Q_OBJECT
private slots:
    void followsOnlyAtTheBottom();
    void filtersFollowTheLog_data();
    void filtersFollowTheLog();
    void copiesSelectedRows();
    void savesShownRowsAsCsv();
    void csvFileName_data();
    void csvFileName();
};

void TestEventLogWindow::followsOnlyAtTheBottom() {
    // The log holds at most 600 entries; 300 fit without dropping any.
    EventLog log(600);
    int next = 0;
    addNumbered(log, next, 300);
    EventLogWindow window(log);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar* scroll = window.logView()->verticalScrollBar();
    // Opened at the newest entry.
    QTRY_COMPARE(scroll->value(), scroll->maximum());
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(bottomRowText(window), QString("Entry 299"));

    addNumbered(log, next, 40);
    // 340 entries now, so Entry 339 should sit at the bottom.
    QTRY_COMPARE(bottomRowText(window), QString("Entry 339"));
    QCOMPARE(scroll->value(), scroll->maximum());
    QVERIFY(window.following());

    // Scrolled up to read: new entries no longer move the view.
    scroll->setValue(100);
    QVERIFY(!window.following());
    const QString reading = topRowText(window);
    QCOMPARE(reading, QString("Entry 100"));
    addNumbered(log, next, 40);
    // Gives any queued scrolling 50 ms to happen before checking that the view stayed put.
    QTest::qWait(50);
    QCOMPARE(topRowText(window), reading);
    QVERIFY(scroll->value() < scroll->maximum());

    // At the bound the oldest give way above: the view still shows what the user reads.
    addNumbered(log, next, 300);
    QCOMPARE(log.count(), 600);
    QCOMPARE(log.at(0).text, QString("Entry 80"));
    QTest::qWait(50);
    QCOMPARE(topRowText(window), reading);
    QVERIFY(!window.following());

    // Back at the bottom it follows again.
    window.logView()->scrollToBottom();
    QVERIFY(window.following());
    addNumbered(log, next, 10);
    // 680 + 10 = 690 entries, so the newest is Entry 689.
    QTRY_COMPARE(bottomRowText(window), QString("Entry 689"));
    QCOMPARE(scroll->value(), scroll->maximum());
}

void TestEventLogWindow::filtersFollowTheLog_data() {
    QTest::addColumn<QList<int>>("hidden"); // kinds unticked, as indices into Kinds
    QTest::newRow("every kind") << QList<int>{};
    QTest::newRow("no status changes") << QList<int>{1};
    QTest::newRow("device events only") << QList<int>{1, 2};
    QTest::newRow("nothing") << QList<int>{0, 1, 2};
}

void TestEventLogWindow::filtersFollowTheLog() {
    QFETCH(QList<int>, hidden);
    // A bound of 50; the batches add up to 184 entries, and the final batch of 100 alone exceeds
    // the bound.
    EventLog log(50);
    int next = 0;
    addNumbered(log, next, 30);
    EventLogWindow window(log);
    QCheckBox* const boxes[] = {window.deviceEventsBox(), window.statusChangesBox(),
                                window.toolEntriesBox()};
    for (const int kind : hidden)
        boxes[kind]->setChecked(false);
    const EventLogModel& model = *window.logModel();
    QCOMPARE(rows(model), expected(log, model));
    // Growing, then at the bound with the oldest giving way, in batches and one by one.
    for (const int batch : {5, 10, 1, 1, 30, 7, 100}) {
        addNumbered(log, next, batch);
        QCOMPARE(rows(model), expected(log, model));
    }
    for (QCheckBox* box : boxes)
        box->setChecked(true);
    // With every box ticked again, the rows fill the whole bound of 50.
    QCOMPARE(rows(model).size(), 50);
    QCOMPARE(rows(model), expected(log, model));
}

void TestEventLogWindow::copiesSelectedRows() {
    EventLog log;
    const qint64 start = QDateTime(QDate(2025, 5, 14), QTime(9, 41, 7, 250)).toMSecsSinceEpoch();
    log.add(start, LogKind::DeviceEvent, "E130 Z1 alarm");
    log.add(start + 1, LogKind::StatusChange, "Z1: ALARM (was IDLE)");
    // start + 1002 ms reads as 09:41:08.252; the newline and tab inside the text are copied as
    // spaces.
    log.add(start + 1002, LogKind::Tool, "two\nlines\tand a tab");
    EventLogWindow window(log);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Rows 2 and 0 are selected; the copy lists them in log order and leaves row 1 out.
    window.logView()->selectRow(2);
    window.logView()->selectionModel()->select(
        window.logModel()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window.logView()->setFocus();
    QTest::keySequence(window.logView(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(),
             QString("2025-05-14 09:41:07.250\tEvent\tE130 Z1 alarm\n"
                     "2025-05-14 09:41:08.252\tTool\ttwo lines and a tab\n"));
}

void TestEventLogWindow::savesShownRowsAsCsv() {
    EventLog log;
    int next = 0;
    addNumbered(log, next, 6);
    EventLogWindow window(log);
    // Kinds rotate event, status, tool, so hiding tool entries shows Entries 0, 1, 3 and 4.
    window.toolEntriesBox()->setChecked(false);
    QTemporaryDir dir;
    // The chooser replaces the file dialog with a lambda returning the path to write.
    window.setCsvFileChooser([&] { return dir.filePath("visit.csv"); });
    window.saveCsvButton()->click();
    QFile file(dir.filePath("visit.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The header, the four events and status changes, and the empty rest after the last line end.
    QCOMPARE(lines.size(), 6);
    // Lines end in CRLF, so splitting on '\n' leaves a '\r' at each line's end.
    QVERIFY(lines[1].endsWith(",event,Entry 0\r"));
    QVERIFY(lines[4].endsWith(",status,Entry 4\r"));

    // A file that cannot be written is said so, and nothing else happens.
    MessageWatch messages;
    window.setCsvFileChooser([&] { return dir.filePath("no such folder/visit.csv"); });
    window.saveCsvButton()->click();
    // Checked right after the click: the box is shown and closed within it, by the poll running
    // inside its modal loop.
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY(messages.texts[0].startsWith("Unable to write to "));

    // Cancelled: nothing is written.
    window.setCsvFileChooser([] { return QString(); });
    window.saveCsvButton()->click();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"visit.csv"});
}

void TestEventLogWindow::csvFileName_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("without a suffix") << "visit"
                                      << "visit.csv";
    QTest::newRow("with .csv") << "visit.csv"
                               << "visit.csv";
    QTest::newRow("with .CSV") << "visit.CSV"
                               << "visit.CSV";
    // Only a csv suffix, in any case, counts as one; the dots of a date do not, so .csv is still
    // appended.
    QTest::newRow("a date with dots in the name") << "Smith 14.12.2026"
                                                  << "Smith 14.12.2026.csv";
}

// The window's own dialog names the file, typed into its name box as a user types it.
void TestEventLogWindow::csvFileName() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("QFileDialog's own thread is invisible to ThreadSanitizer");
#endif
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    EventLog log;
    int next = 0;
    addNumbered(log, next, 2);
    EventLogWindow window(log);
    window.show();
    QTemporaryDir dir;
    bool answered = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The guard makes sure the dialog is answered only once, even if it is still showing on
        // the next poll.
        if (!dialog || answered)
            return;
        answered = true;
        dialog->setDirectory(dir.path());
        // The name box is found by its object name among the dialog's own widgets.
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        nameBox->setFocus();
        nameBox->setText(chosen);
        QTest::keyClick(nameBox, Qt::Key_Return);
        // If Return did not close the dialog, it is rejected so that the click returns.
        if (dialog->isVisible())
            dialog->reject();
    });
    poll.start(10);
    window.saveCsvButton()->click();
    // Confirms that the dialog was actually reached before the file list is compared.
    QVERIFY(answered);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
}

QTEST_MAIN(TestEventLogWindow)
#include "tst_EventLogWindow.moc"
