/*
 * Shows the event log as a table over an EventLogModel, with a check box per kind and the Copy,
 * Save as CSV and Close buttons. modelChanging and modelChanged bracket each row removal,
 * insertion and reset of the model. The first notes the sequence number of the entry at the top of
 * the view. The second scrolls to the bottom while new entries are followed, or otherwise back to
 * that entry. The scroll bar's moves change followNew only outside such a bracket, so only the
 * user's scrolling decides whether new entries are followed. The CSV file's name comes from
 * chooseCsvFile, which the caller may replace.
 */
#include "EventLogWindow.h"

#include "EventLog.h"
#include "EventLogModel.h"
#include "OutputFile.h"
#include "WindowModal.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

EventLogWindow::EventLogWindow(EventLog& eventLog, QWidget* parent)
    : QWidget(parent, Qt::Window), log(eventLog) {
    setWindowTitle(tr("Event log"));
    resize(720, 420);

    entries = new EventLogModel(log, this);
    view = new QTableView(this);
    // While the entries changes, the view moves its scroll bar itself (rows that give way at the
    // top take the position with them); that is no move of the user's. Connected before the
    // view gets the entries, so that these run before the view's own handlers, and the ends
    // after them.
    for (const auto aboutTo :
         {&QAbstractItemModel::rowsAboutToBeRemoved, &QAbstractItemModel::rowsAboutToBeInserted})
        connect(entries, aboutTo, this, &EventLogWindow::modelChanging);
    connect(entries, &QAbstractItemModel::modelAboutToBeReset, this,
            &EventLogWindow::modelChanging);
    view->setModel(entries);
    for (const auto done : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted})
        connect(entries, done, this, &EventLogWindow::modelChanged);
    connect(entries, &QAbstractItemModel::modelReset, this, &EventLogWindow::modelChanged);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setTabKeyNavigation(false);
    // Rows of one fixed height and no row header, so that a hundred thousand rows cost the view
    // nothing per row.
    QHeaderView* rowHeader = view->verticalHeader();
    rowHeader->hide();
    rowHeader->setSectionResizeMode(QHeaderView::Fixed);
    // One line of the font, with two pixels above and below it.
    rowHeader->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* columns = view->horizontalHeader();
    columns->setStretchLastSection(true);
    // The time column fits a stamp of that pattern in this font, with room for the cell's margins.
    const int timeWidth =
        fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00.000"));
    view->setColumnWidth(EventLogModel::TimeColumn, timeWidth + 16);
    view->setColumnWidth(EventLogModel::KindColumn,
                         fontMetrics().horizontalAdvance(QStringLiteral("Status")) + 24);

    eventsBox = new QCheckBox(tr("Device events"), this);
    statusBox = new QCheckBox(tr("Status changes"), this);
    toolBox = new QCheckBox(tr("Tool"), this);
    const std::pair<QCheckBox*, LogKind> filters[] = {{eventsBox, LogKind::DeviceEvent},
                                                      {statusBox, LogKind::StatusChange},
                                                      {toolBox, LogKind::Tool}};
    for (const auto& [box, kind] : filters) {
        // Checked before toggled is connected, so no setShown runs here; all boxes checked matches
        // the model's default of every kind shown.
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this,
                [this, kind = kind](bool on) { entries->setShown(kind, on); });
    }
    copyRows = new QPushButton(tr("Copy"), this);
    saveRows = new QPushButton(tr("Save as CSV..."), this);
    closeWindow = new QPushButton(tr("Close"), this);
    connect(copyRows, &QPushButton::clicked, this, &EventLogWindow::copySelected);
    connect(saveRows, &QPushButton::clicked, this, &EventLogWindow::saveAsCsv);
    connect(closeWindow, &QPushButton::clicked, this, &QWidget::close);
    // The platform's copy keys act only while the view has focus, so the shortcut takes copying
    // from no other widget.
    auto* copyKeys = new QShortcut(QKeySequence::Copy, view, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copyKeys, &QShortcut::activated, this, &EventLogWindow::copySelected);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(eventsBox);
    filterRow->addWidget(statusBox);
    filterRow->addWidget(toolBox);
    filterRow->addStretch();
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(copyRows);
    buttonRow->addWidget(saveRows);
    buttonRow->addStretch();
    buttonRow->addWidget(closeWindow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(view);
    layout->addLayout(buttonRow);

    QScrollBar* scroll = view->verticalScrollBar();
    connect(scroll, &QScrollBar::valueChanged, this, [this, scroll](int value) {
        if (!changing)
            followNew = value >= scroll->maximum();
    });

    // Offers no file name; the main window sets a chooser that suggests one.
    chooseCsvFile = [this] {
        return askSaveFileName(this, tr("Save event log"), QString(), tr("CSV files (*.csv)"),
                               QStringLiteral("csv"));
    };
    // Opens at the newest entry, since followNew starts true.
    view->scrollToBottom();
}

void EventLogWindow::modelChanging() {
    // Only the first begin signal before an end takes the top row; any other finds `changing`
    // already set.
    if (changing)
        return;
    changing = true;
    const int top = view->rowAt(0);
    // rowAt gives -1 when no row is at the top of the viewport, as in an empty view; nothing is
    // restored then.
    readingFrom = top >= 0 ? entries->sequenceAt(top) : -1;
}

void EventLogWindow::modelChanged() {
    // Cleared before scrolling, so the scrolls below reach followNew through the scroll bar;
    // scrollToBottom leaves it true.
    changing = false;
    if (followNew) {
        view->scrollToBottom();
        return;
    }
    // Rows that gave way above what the user reads take nothing from the view: it keeps
    // showing the same entries, or the oldest left when they have gone.
    if (readingFrom >= 0 && entries->rowCount() > 0) {
        // rowOf gives the first row shown from that entry on. If the top entry was dropped (the
        // top was entry 120, and the log now starts at 150), it gives row 0, the oldest left. If
        // no later row is shown, it gives rowCount(), which is clamped to the last row.
        const int row = std::min(entries->rowOf(readingFrom), entries->rowCount() - 1);
        view->scrollTo(entries->index(row, 0), QAbstractItemView::PositionAtTop);
        // scrollTo can reach the scroll bar's maximum while `changing` is false, which would set
        // followNew; a user reading further up must keep not following.
        followNew = false;
    }
}

void EventLogWindow::copySelected() {
    QList<int> rows;
    // selectedRows gives one index per fully selected row, in the order of selection; sorting puts
    // the lines in table order.
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    QApplication::clipboard()->setText(entries->rowsText(rows));
}

void EventLogWindow::saveAsCsv() {
    // Named by the dialog, ".csv" included, so that it asked before replacing that file.
    const QString fileName = chooseCsvFile ? chooseCsvFile() : QString();
    if (fileName.isEmpty())
        return;
    // The file is opened, written and then committed; a failed step skips the rest, and one
    // message reports it.
    OutputFile file(fileName);
    const bool written =
        file.open() &&
        writeLogCsv(log, file.device(),
                    [this](const LogEntry& entry) { return entries->shows(entry); }) &&
        file.commit();
    if (!written)
        showMessage(this, QMessageBox::Warning, QApplication::applicationName(),
                    tr("Unable to write to %1").arg(QDir::toNativeSeparators(fileName)));
}

void EventLogWindow::setCsvFileChooser(std::function<QString()> choose) {
    chooseCsvFile = std::move(choose);
}
