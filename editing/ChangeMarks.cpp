/*
 * Ties each setting key to a value cell of one of the tables and compares what the grids show with
 * what the device last confirmed. The constructor builds that key list from each table's KeyOf and
 * reruns Recheck whenever a value cell is edited. SetDeviceValue, Values and SetValue all go
 * through the same list. Recheck checks every value, marks each cell in its grid and emits
 * ChangesCounted only when the count of unstored settings moves.
 */
#include "ChangeMarks.h"

#include "TStringGrid.h"
#include "TTableRule.h"

#include <QApplication>
#include <QStyle>

TChangeMarks::TChangeMarks(std::vector<TTableRule*> tables, QObject* parent) : QObject(parent) {
    for (TTableRule* table : tables) {
        for (const auto& [caption, key] : table->KeyOf())
            cells.push_back({table, caption, key});
        connect(table->Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
            // Only edits in the value column matter; the caption column holds no setting value.
            if (item->column() == 1)
                Recheck();
        });
    }
    // At construction no device value is known yet, so only failed checks get marked. The count
    // stays 0 and no signal is sent.
    Recheck();
}

const TChangeMarks::Cell* TChangeMarks::CellOf(const QString& key) const {
    for (const Cell& cell : cells) {
        // This is a linear search, and the first cell with the key wins.
        if (cell.Key == key)
            return &cell;
    }
    return nullptr;
}

void TChangeMarks::SetDeviceValue(const QString& key, const QString& value) {
    // A key that no table holds is dropped, so deviceValues only ever holds keys with a cell.
    if (!CellOf(key))
        return;
    deviceValues[key] = value;
    Recheck();
}

std::optional<QString> TChangeMarks::DeviceValue(const QString& key) const {
    const auto found = deviceValues.constFind(key);
    // A key never confirmed gives nothing, which is distinct from an empty value the device did
    // confirm.
    if (found == deviceValues.cend())
        return std::nullopt;
    return *found;
}

SettingValues TChangeMarks::Values() const {
    SettingValues values;
    for (const Cell& cell : cells)
        values[cell.Key] = cell.Table->GetValue(cell.Caption);
    return values;
}

QString TChangeMarks::Value(const QString& key) const {
    const Cell* cell = CellOf(key);
    return cell ? cell->Table->GetValue(cell->Caption) : QString();
}

void TChangeMarks::SetValue(const QString& key, const QString& value) {
    if (const Cell* cell = CellOf(key))
        cell->Table->SetValue(cell->Caption, value);
}

QStringList TChangeMarks::Changed() const {
    QStringList changed;
    for (const Cell& cell : cells) {
        const std::optional<QString> device = DeviceValue(cell.Key);
        // A setting the device has not yet told is never counted as changed, whatever the grid
        // shows.
        if (device && cell.Table->GetValue(cell.Caption) != *device)
            changed << cell.Key;
    }
    return changed;
}

QString TChangeMarks::ChangesText(int changes) {
    if (changes == 0)
        return QString();
    // Examples: 1 gives "1 change not stored", 3 gives "3 changes not stored".
    return changes == 1 ? QStringLiteral("1 change not stored")
                        : QStringLiteral("%1 changes not stored").arg(changes);
}

void TChangeMarks::Recheck() {
    // Drawing a mark changes no value, but guard against a value set from inside.
    if (rechecking)
        return;
    rechecking = true;
    const SettingValues values = Values();
    // Failures are kept so that Failures() reports this run until the next one.
    failures = CheckSettings(values);
    int changes = 0;
    for (const Cell& cell : cells) {
        TStringGrid* grid = cell.Table->Grid;
        int row = 0;
        // The row is found by its caption in column 0. A caption the grid lacks leaves that
        // setting unmarked.
        while (row < grid->RowCount() && grid->Cells(0, row) != cell.Caption)
            ++row;
        if (row == grid->RowCount())
            continue;
        ValueMark mark;
        QStringList tip;
        const std::optional<QString> device = DeviceValue(cell.Key);
        if (device && values.value(cell.Key) != *device) {
            mark.NotStored = true;
            ++changes;
            QString shown = *device;
            // A masked row shows the device value as the style's password character, one per
            // character. For example, "1234" shows as four of them, so the tool tip does not
            // reveal the value.
            if (grid->Masked(row))
                shown.fill(
                    QChar(QApplication::style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter)));
            tip << (shown.isEmpty()
                        ? QStringLiteral("Not stored yet. On the device: (empty)")
                        : QStringLiteral("Not stored yet. On the device: %1").arg(shown));
        }
        for (const CheckFailure& failure : failures) {
            // One setting can fail several checks, and each failure adds its own line to the tip.
            if (failure.Key == cell.Key) {
                mark.Failing = true;
                tip << QStringLiteral("Looks wrong: %1.").arg(failure.Why);
            }
        }
        mark.ToolTip = tip.join(u'\n');
        grid->SetMark(row, mark);
    }
    rechecking = false;
    // The signal is sent only when the count moves, so repeated rechecks with the same count stay
    // silent.
    if (changes != counted) {
        counted = changes;
        emit ChangesCounted(changes);
    }
}
