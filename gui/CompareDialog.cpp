/*
 * Builds a read-only dialog that puts the file's value of each setting beside the tool's and the
 * device's, one row per setting in grid order. Each column's values are checked as a whole, and a
 * failing cell gets red text and a tool tip with the reason. A row where the file differs from the
 * tool, or from a known device value, gets a coloured background and bold text in the differing
 * cells, and the counts make up the summary sentence. Accepting through the take button means the
 * file's values are to be taken; that button is enabled only when the file differs from the tool.
 */
#include "CompareDialog.h"

#include "Catalogue.h"
#include "ShownReason.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The grids' colour for a value not stored; here: a file value that differs.
constexpr QColor DifferentBackground(255, 236, 179);
// The grids' text colour for a value that fails its checks.
constexpr QColor FailingText(150, 0, 0);

enum Column { SettingColumn, ToolColumn, DeviceColumn, FileColumn };

// Only the shown text is masked; the comparisons below use the real values.
QString shown(const QString& key, const QString& value) {
    return isSecret(key) ? masked(value) : value;
}

// The singular text is used only for exactly one; any other count, zero included, is put into the
// plural text.
QString counted(int count, const QString& one, const QString& many) {
    return count == 1 ? one : many.arg(count);
}

// The reason of each key that fails, by key.
QMap<QString, QString> reasonsOf(const SettingValues& values) {
    QMap<QString, QString> reasons;
    for (const CheckFailure& failure : checkSettings(values, MissingValue::Unknown))
        reasons.insert(failure.key, shownReason(failure.key, failure.why));
    return reasons;
}

// The settings as the window shows them: the grids in the order of their tables, each from
// its top row down.
std::vector<const SettingRow*> inGridOrder() {
    // The table is given exactly this many rows, so every row index written in the loop falls
    // within it.
    std::vector<const SettingRow*> rows;
    for (const CatalogueTable& table : catalogue()) {
        for (const SettingRow& row : table.rows)
            rows.push_back(&row);
    }
    return rows;
}

} // namespace

CompareDialog::CompareDialog(const QString& fileName, const SettingValues& tool,
                             const SettingValues& device, const SettingValues& file,
                             QWidget* parent)
    : QDialog(parent) {
    int toolDifferences = 0;
    int deviceDifferences = 0;
    int missingInFile = 0;
    setWindowTitle(tr("Compare with %1").arg(QFileInfo(fileName).fileName()));
    const std::vector<const SettingRow*> settings = inGridOrder();
    table = new QTableWidget(static_cast<int>(settings.size()), 4, this);
    table->setHorizontalHeaderLabels(
        {tr("Setting"), tr("In the tool"), tr("On the device"), tr("In the file")});
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);

    // Each column is checked as a whole, for the rules across settings; what a column does not
    // know is not checked.
    const QMap<QString, QString> failingInTool = reasonsOf(tool);
    const QMap<QString, QString> failingOnDevice = reasonsOf(device);
    const QMap<QString, QString> failingInFile = reasonsOf(file);
    int failing = 0;
    // Each red cell adds to failing, so one setting that fails in three columns adds three; the
    // summary only tests whether the total is above zero.
    const auto markFailing = [&failing](QTableWidgetItem* item,
                                        const QMap<QString, QString>& reasons, const QString& key) {
        const auto found = reasons.constFind(key);
        if (found == reasons.cend())
            return;
        item->setForeground(FailingText);
        item->setToolTip(tr("Looks wrong: %1.").arg(*found));
        ++failing;
    };

    int row = 0;
    for (const SettingRow* setting : settings) {
        const QString key = QString::fromLatin1(setting->key);
        // The lambda captures row by reference, so it always writes into the row the loop has
        // reached.
        const auto cell = [&](int column, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            table->setItem(row, column, item);
            return item;
        };
        cell(SettingColumn, QStringLiteral("%1: %2").arg(groupName(findSetting(key)->table),
                                                         QLatin1StringView(setting->caption)));
        markFailing(cell(ToolColumn, shown(key, tool.value(key))), failingInTool, key);
        // When the device column lacks a key, it shows a dash and that setting is left out of the
        // device comparison.
        const bool deviceKnown = device.contains(key);
        QTableWidgetItem* deviceItem =
            cell(DeviceColumn, deviceKnown ? shown(key, device.value(key)) : QStringLiteral("—"));
        if (!deviceKnown)
            deviceItem->setToolTip(tr("Not read from the device"));
        markFailing(deviceItem, failingOnDevice, key);
        // A setting missing from the file gets an italic note and counts only towards
        // missingInFile; it is neither checked nor compared in the file column.
        if (!file.contains(key)) {
            ++missingInFile;
            QTableWidgetItem* missing = cell(FileColumn, tr("(not in the file)"));
            QFont italic = missing->font();
            italic.setItalic(true);
            missing->setFont(italic);
            ++row;
            continue;
        }
        const QString inFile = file.value(key);
        QTableWidgetItem* fileItem = cell(FileColumn, shown(key, inFile));
        markFailing(fileItem, failingInFile, key);
        const bool fromTool = inFile != tool.value(key);
        const bool fromDevice = deviceKnown && inFile != device.value(key);
        // Each flag adds 0 or 1, so a file value that differs from both the tool and the device
        // adds one to each count.
        toolDifferences += fromTool;
        deviceDifferences += fromDevice;
        if (fromTool || fromDevice) {
            QFont bold = fileItem->font();
            bold.setBold(true);
            // The whole row is shaded, but bold marks the file cell and only those other cells it
            // differs from.
            for (int column : {SettingColumn, ToolColumn, DeviceColumn, FileColumn}) {
                table->item(row, column)->setBackground(DifferentBackground);
                if (column == FileColumn || (column == ToolColumn && fromTool) ||
                    (column == DeviceColumn && fromDevice))
                    table->item(row, column)->setFont(bold);
            }
        }
        ++row;
    }
    table->resizeColumnsToContents();
    // Columns are fitted to their contents first; the file column then takes the width that is
    // left.
    table->horizontalHeader()->setStretchLastSection(true);

    // For example, 2 tool differences and 1 device difference read "The file differs from the tool
    // in 2 settings and from the device in 1."
    QString text =
        tr("%1 and %2.")
            .arg(counted(toolDifferences, tr("The file differs from the tool in 1 setting"),
                         tr("The file differs from the tool in %1 settings")),
                 counted(deviceDifferences, tr("from the device in 1"),
                         tr("from the device in %1")));
    if (missingInFile > 0)
        text += u' ' + counted(missingInFile, tr("1 setting is not in the file."),
                               tr("%1 settings are not in the file."));
    if (failing > 0)
        text += u' ' + tr("Values in red look wrong; their tool tips say why.");
    summary = new QLabel(text, this);
    summary->setWordWrap(true);
    // The path is shown as plain text with native separators, so no part of a file name is read as
    // markup.
    auto* fileLabel = new QLabel(QDir::toNativeSeparators(fileName), this);
    fileLabel->setTextFormat(Qt::PlainText);

    take = new QPushButton(tr("Take the file's values"), this);
    take->setToolTip(tr("Put the file's values into the grids, as changes not stored yet; "
                        "nothing is sent to the device"));
    // Taking is offered only when at least one file value differs from the tool's.
    take->setEnabled(toolDifferences > 0);
    keep = new QPushButton(tr("Close"), this);
    // Close is the default button, so Enter rejects the dialog and nothing is taken.
    keep->setDefault(true);
    connect(take, &QPushButton::clicked, this, &QDialog::accept);
    connect(keep, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(take);
    buttons->addStretch();
    buttons->addWidget(keep);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileLabel);
    layout->addWidget(summary);
    layout->addWidget(table);
    layout->addLayout(buttons);
    resize(820, 640);
}
