#pragma once

#include <array>
#include <span>

class TTableRule;

// One row of the settings catalogue, as given to TTableRule::AddRow.
struct SettingRow {
    const char* Caption;
    const char* Allowed; // empty: free text; one line: permitted characters; more: choices
    const char* Key;
    int RequiredLength;
    int MaxLength;
    bool ForceUpper;
};

struct CatalogueTable {
    int CaptionWidth;
    std::span<const SettingRow> Rows; // in grid-row order
};

// The five tables in the order they are created: modem and GPRS, monitoring station 1,
// monitoring station 2, input Z1, input Z2.
enum TableIndex { GPRSConnectionTable, MSTable, BSTable, IN1Table, IN2Table, TableCount };

const std::array<CatalogueTable, TableCount>& Catalogue();

// Adds the catalogue rows of one table, in grid-row order.
void FillTable(TTableRule& table, const CatalogueTable& rows);
