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
    setWindowTitle(QStringLiteral("Event log"));
    resize(720, 420);

    model = new EventLogModel(log, this);
    tvLog = new QTableView(this);
    // While the model changes, the view moves its scroll bar itself (rows that give way at the
    // top take the position with them); that is no move of the user's. Connected before the
    // view gets the model, so that these run before the view's own handlers, and the ends
    // after them.
    for (const auto aboutTo :
         {&QAbstractItemModel::rowsAboutToBeRemoved, &QAbstractItemModel::rowsAboutToBeInserted})
        connect(model, aboutTo, this, &EventLogWindow::modelChanging);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &EventLogWindow::modelChanging);
    tvLog->setModel(model);
    for (const auto done : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted})
        connect(model, done, this, &EventLogWindow::modelChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &EventLogWindow::modelChanged);
    tvLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvLog->setWordWrap(false);
    tvLog->setTabKeyNavigation(false);
    // Rows of one fixed height and no row header, so that a hundred thousand rows cost the view
    // nothing per row.
    QHeaderView* rowHeader = tvLog->verticalHeader();
    rowHeader->hide();
    rowHeader->setSectionResizeMode(QHeaderView::Fixed);
    rowHeader->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* columns = tvLog->horizontalHeader();
    columns->setStretchLastSection(true);
    const int timeWidth =
        fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00.000"));
    tvLog->setColumnWidth(EventLogModel::TimeColumn, timeWidth + 16);
    tvLog->setColumnWidth(EventLogModel::KindColumn,
                          fontMetrics().horizontalAdvance(QStringLiteral("Status")) + 24);

    cbEvents = new QCheckBox(QStringLiteral("Device events"), this);
    cbStatus = new QCheckBox(QStringLiteral("Status changes"), this);
    cbTool = new QCheckBox(QStringLiteral("Tool"), this);
    const std::pair<QCheckBox*, LogKind> filters[] = {{cbEvents, LogKind::DeviceEvent},
                                                      {cbStatus, LogKind::StatusChange},
                                                      {cbTool, LogKind::Tool}};
    for (const auto& [box, kind] : filters) {
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this,
                [this, kind = kind](bool on) { model->setShown(kind, on); });
    }
    btnCopy = new QPushButton(QStringLiteral("Copy"), this);
    btnSaveCsv = new QPushButton(QStringLiteral("Save as CSV..."), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    connect(btnCopy, &QPushButton::clicked, this, &EventLogWindow::copyClick);
    connect(btnSaveCsv, &QPushButton::clicked, this, &EventLogWindow::saveCsvClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    auto* copy = new QShortcut(QKeySequence::Copy, tvLog, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &EventLogWindow::copyClick);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(cbEvents);
    filterRow->addWidget(cbStatus);
    filterRow->addWidget(cbTool);
    filterRow->addStretch();
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(btnCopy);
    buttonRow->addWidget(btnSaveCsv);
    buttonRow->addStretch();
    buttonRow->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(tvLog);
    layout->addLayout(buttonRow);

    QScrollBar* scroll = tvLog->verticalScrollBar();
    connect(scroll, &QScrollBar::valueChanged, this, [this, scroll](int value) {
        if (!changing)
            followNew = value >= scroll->maximum();
    });

    ChooseCsvFile = [this] {
        return askSaveFileName(this, QStringLiteral("Save event log"), QString(),
                               QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"));
    };
    tvLog->scrollToBottom();
}

void EventLogWindow::modelChanging() {
    if (changing)
        return;
    changing = true;
    const int top = tvLog->rowAt(0);
    readingFrom = top >= 0 ? model->sequenceAt(top) : -1;
}

void EventLogWindow::modelChanged() {
    changing = false;
    if (followNew) {
        tvLog->scrollToBottom();
        return;
    }
    // Rows that gave way above what the user reads take nothing from the view: it keeps
    // showing the same entries, or the oldest left when they have gone.
    if (readingFrom >= 0 && model->rowCount() > 0) {
        const int row = std::min(model->rowOf(readingFrom), model->rowCount() - 1);
        tvLog->scrollTo(model->index(row, 0), QAbstractItemView::PositionAtTop);
        followNew = false;
    }
}

void EventLogWindow::copyClick() {
    QList<int> rows;
    for (const QModelIndex& index : tvLog->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    QApplication::clipboard()->setText(model->rowsText(rows));
}

void EventLogWindow::saveCsvClick() {
    // Named by the dialog, ".csv" included, so that it asked before replacing that file.
    const QString fileName = ChooseCsvFile ? ChooseCsvFile() : QString();
    if (fileName.isEmpty())
        return;
    OutputFile file(fileName);
    const bool written =
        file.open() &&
        writeLogCsv(log, file.device(),
                    [this](const LogEntry& entry) { return model->shows(entry); }) &&
        file.commit();
    if (!written)
        showMessage(
            this, QMessageBox::Warning, QApplication::applicationName(),
            QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(fileName)));
}
