#pragma once

#include "CaptionOrder.h"

#include <QString>

struct CatalogueTable;
class TStringGrid;

// Binds one settings grid to its device settings. The values live only in the grid; the table
// holds each row's device key and editing limits, ordered by caption. That order is the order
// of every read, save, load and store of the table.
class TTableRule {
public:
    TTableRule(TStringGrid* grid, int captionWidth);

    void AddRow(const QString& Caption, const QString& Allowed, const QString& Key,
                int RequiredLength, int MaxLength, bool ForceUpper);

    void SetValue(const QString& Caption, const QString& value);
    QString GetValue(const QString& Caption) const;

    QString AllowedOf(const QString& Caption) const;
    int RequiredLengthOf(const QString& Caption) const;
    int MaxLengthOf(const QString& Caption) const;
    bool ForceUpperOf(const QString& Caption) const;
    QString KeyFor(const QString& Caption) const;

    // (Caption, Key) pairs in caption order.
    const CaptionMap<QString>& KeyOf() const { return keyOf; }

    int Count = 0;
    TStringGrid* const Grid;

private:
    int FindRow(const QString& Caption) const;

    CaptionMap<QString> allowedOf;
    CaptionMap<int> requiredLengthOf;
    CaptionMap<int> maxLengthOf;
    CaptionMap<bool> forceUpperOf;
    CaptionMap<QString> keyOf;
};

// Adds the catalogue rows of one table, in grid-row order.
void FillTable(TTableRule& table, const CatalogueTable& rows);
