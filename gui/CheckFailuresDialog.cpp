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
    setWindowTitle(QStringLiteral("Values that look wrong"));
    lbQuestion =
        new QLabel(failures.size() == 1
                       ? QStringLiteral("1 value looks wrong. Send it to the device anyway?")
                       : QStringLiteral("%1 values look wrong. Send them to the device anyway?")
                             .arg(failures.size()),
                   this);
    sgFailures = new QTableWidget(static_cast<int>(failures.size()), 4, this);
    sgFailures->setHorizontalHeaderLabels({QStringLiteral("Group"), QStringLiteral("Setting"),
                                           QStringLiteral("Value"), QStringLiteral("Why")});
    sgFailures->verticalHeader()->hide();
    sgFailures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgFailures->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab goes on to the buttons rather than from cell to cell.
    sgFailures->setTabKeyNavigation(false);
    // The reasons wrap within the window: the last column takes the width that is left, and
    // each row grows to its text whenever that width changes.
    sgFailures->setWordWrap(true);
    sgFailures->setTextElideMode(Qt::ElideNone);
    sgFailures->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int row = 0; row < static_cast<int>(failures.size()); ++row) {
        const CheckFailure& failure = failures[static_cast<size_t>(row)];
        const CatalogueSetting* setting = findSetting(failure.key);
        const QString value = values.value(failure.key);
        const QStringList cells{setting ? groupName(setting->table) : QString(),
                                setting ? QString::fromLatin1(setting->row->caption) : failure.key,
                                isSecret(failure.key) ? masked(value) : value,
                                shownReason(failure.key, failure.why)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setToolTip(cells[column]);
            sgFailures->setItem(row, column, item);
        }
    }
    sgFailures->resizeColumnsToContents();
    // A long value is cut rather than pushing the reasons out of sight; its tool tip holds it.
    constexpr int WidestValue = 160;
    sgFailures->setColumnWidth(2, std::min(sgFailures->columnWidth(2), WidestValue));
    sgFailures->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    sgFailures->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    btSend = new QPushButton(QStringLiteral("Send anyway"), this);
    btDontSend = new QPushButton(QStringLiteral("Don't send"), this);
    btDontSend->setDefault(true);
    btDontSend->setAutoDefault(true);
    btSend->setAutoDefault(false);
    connect(btSend, &QPushButton::clicked, this, &QDialog::accept);
    connect(btDontSend, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btSend);
    buttons->addWidget(btDontSend);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbQuestion);
    layout->addWidget(sgFailures);
    layout->addLayout(buttons);
    resize(760, 120 + 24 * std::min<int>(static_cast<int>(failures.size()), 12));
    btDontSend->setFocus();
}

bool CheckFailuresDialog::sendAnyway(const std::vector<CheckFailure>& failures,
                                     const SettingValues& values, QWidget* parent,
                                     const std::function<int(QDialog&)>& ask) {
    if (failures.empty())
        return true;
    CheckFailuresDialog dialog(failures, values, parent);
    return ask(dialog) == QDialog::Accepted;
}
