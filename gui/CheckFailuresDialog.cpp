/*
 * Builds a dialog that lists failed checks in a read-only, four-column table and asks whether to
 * send anyway, with "Don't send" as the default and focused button. The constructor fills the
 * table from the failures and the values, then sizes the columns so the reasons wrap. sendAnyway
 * skips the dialog when nothing failed and otherwise hands it to the given ask function, so a
 * caller can show it modally or answer it without showing it.
 */
#include "CheckFailuresDialog.h"

#include "Catalogue.h"
#include "ShownReason.h"
#include "WindowModal.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

CheckFailuresDialog::CheckFailuresDialog(const std::vector<CheckFailure>& failures,
                                         const SettingValues& values, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Values that look wrong"));
    // The count picks the singular or plural sentence; exactly one failure uses the first, and any
    // other count is put into the second.
    question = new QLabel(
        failures.size() == 1
            ? tr("1 value looks wrong. Send it to the device anyway?")
            : tr("%1 values look wrong. Send them to the device anyway?").arg(failures.size()),
        this);
    table = new QTableWidget(static_cast<int>(failures.size()), 4, this);
    table->setHorizontalHeaderLabels({tr("Group"), tr("Setting"), tr("Value"), tr("Why")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab goes on to the buttons rather than from cell to cell.
    table->setTabKeyNavigation(false);
    // The reasons wrap within the window: the last column takes the width that is left, and
    // each row grows to its text whenever that width changes.
    table->setWordWrap(true);
    table->setTextElideMode(Qt::ElideNone);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int row = 0; row < static_cast<int>(failures.size()); ++row) {
        const CheckFailure& failure = failures[static_cast<size_t>(row)];
        // A key not found in the catalogue leaves the group cell empty and shows the raw key in
        // place of the caption.
        const CatalogueSetting* setting = findSetting(failure.key);
        const QString value = values.value(failure.key);
        // A secret setting shows only its masked value, both in the cell and in the tool tip that
        // repeats it.
        const QStringList cells{setting ? groupName(setting->table) : QString(),
                                setting ? QString::fromLatin1(setting->row->caption) : failure.key,
                                isSecret(failure.key) ? masked(value) : value,
                                shownReason(failure.key, failure.why)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setToolTip(cells[column]);
            table->setItem(row, column, item);
        }
    }
    // Columns are first fitted to their contents and the value column is then capped: a value 300
    // pixels wide gets 160, while one 90 pixels wide keeps 90.
    table->resizeColumnsToContents();
    // A long value is cut rather than pushing the reasons out of sight; its tool tip holds it.
    constexpr int WidestValue = 160;
    table->setColumnWidth(2, std::min(table->columnWidth(2), WidestValue));
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    send = new QPushButton(tr("Send anyway"), this);
    dontSend = new QPushButton(tr("Don't send"), this);
    // Enter presses "Don't send". Send anyway is not auto-default, so giving it focus does not
    // make it the Enter target.
    dontSend->setDefault(true);
    dontSend->setAutoDefault(true);
    send->setAutoDefault(false);
    connect(send, &QPushButton::clicked, this, &QDialog::accept);
    connect(dontSend, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(send);
    buttons->addWidget(dontSend);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addWidget(table);
    layout->addLayout(buttons);
    // The height grows by 24 pixels per failure, up to 12 rows: 3 failures give 192 and 20 stop at
    // 408.
    resize(760, 120 + 24 * std::min<int>(static_cast<int>(failures.size()), 12));
    dontSend->setFocus();
}

bool CheckFailuresDialog::sendAnyway(const std::vector<CheckFailure>& failures,
                                     const SettingValues& values, QWidget* parent,
                                     const std::function<int(QDialog&)>& ask) {
    if (failures.empty())
        return true;
    CheckFailuresDialog dialog(failures, values, parent);
    // Only Accepted counts as yes; a rejection from "Don't send", Escape or closing the window
    // gives false.
    return ask(dialog) == QDialog::Accepted;
}
