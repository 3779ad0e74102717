/*
 * Ties a settings grid to per-caption editing limits. AddRow writes the caption into column 0 of
 * grid row Count and records the row's allowed text, lengths, upper-case flag and device key in
 * maps keyed by caption. Values are read from and written to column 1 of the row whose caption
 * matches. Limits asked for a caption that was never added come back as defaults: empty text, 0 or
 * false.
 */
#include "TTableRule.h"

#include "Catalogue.h"
#include "TStringGrid.h"

namespace {

// Returns the mapped value, or a value-initialised T when the caption is absent, for example 0 for
// an int map.
template <typename T> T Lookup(const CaptionMap<T>& map, const QString& caption) {
    const auto found = map.find(caption);
    return found == map.end() ? T{} : found->second;
}

} // namespace

// Count starts at 0, so the first AddRow fills grid row 0.
TTableRule::TTableRule(TStringGrid* grid, int captionWidth) : Grid(grid) {
    Grid->SetColWidth(0, captionWidth);
}

// A repeated caption overwrites the earlier limits and key in the maps but still takes a new grid
// row, whose values FindRow never reaches.
void TTableRule::AddRow(const QString& Caption, const QString& Allowed, const QString& Key,
                        int RequiredLength, int MaxLength, bool ForceUpper) {
    Grid->SetCells(0, Count, Caption);
    allowedOf[Caption] = Allowed;
    requiredLengthOf[Caption] = RequiredLength;
    maxLengthOf[Caption] = MaxLength;
    forceUpperOf[Caption] = ForceUpper;
    keyOf[Caption] = Key;
    ++Count;
}

// Linear scan that returns the first matching row, or -1 when none matches.
int TTableRule::FindRow(const QString& Caption) const {
    // The grid's own row count bounds the search, not Count.
    for (int row = 0; row < Grid->RowCount(); ++row) {
        if (Grid->Cells(0, row) == Caption)
            return row;
    }
    return -1;
}

// An unknown caption is ignored without notice.
void TTableRule::SetValue(const QString& Caption, const QString& value) {
    const int row = FindRow(Caption);
    if (row >= 0)
        Grid->SetCells(1, row, value);
}

QString TTableRule::GetValue(const QString& Caption) const {
    const int row = FindRow(Caption);
    // An unknown caption reads as empty text.
    return row >= 0 ? Grid->Cells(1, row) : QString();
}

QString TTableRule::AllowedOf(const QString& Caption) const {
    return Lookup(allowedOf, Caption);
}

int TTableRule::RequiredLengthOf(const QString& Caption) const {
    return Lookup(requiredLengthOf, Caption);
}

int TTableRule::MaxLengthOf(const QString& Caption) const {
    return Lookup(maxLengthOf, Caption);
}

bool TTableRule::ForceUpperOf(const QString& Caption) const {
    return Lookup(forceUpperOf, Caption);
}

QString TTableRule::KeyFor(const QString& Caption) const {
    return Lookup(keyOf, Caption);
}

// Rows are converted from Latin-1 and appended after any rows already added, because AddRow places
// each one at Count.
void FillTable(TTableRule& table, const CatalogueTable& rows) {
    for (const SettingRow& row : rows.Rows)
        table.AddRow(QString::fromLatin1(row.Caption), QString::fromLatin1(row.Allowed),
                     QString::fromLatin1(row.Key), row.RequiredLength, row.MaxLength,
                     row.ForceUpper);
}
