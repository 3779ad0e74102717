#pragma once

#include <array>
#include <span>
#include <vector>

#include <QStringList>
#include <QStringView>

// One row of the settings catalogue: a setting's caption, what it allows, its key and lengths.
struct SettingRow {
    const char* caption;
    const char* allowed; // empty: free text; one line: permitted characters; more: choices
    const char* key;
    int requiredLength;
    int maxLength;
    bool forceUpper;
};

struct CatalogueTable {
    int captionWidth;                 // of the grid's caption column, in pixels
    const char* groupCaption;         // of the group box that holds the grid, blanks included
    const char* hint;                 // the value editor's message line, before the caption
    std::span<const SettingRow> rows; // in grid-row order
};

// The five tables in the order they are created: modem and GPRS, monitoring station 1,
// monitoring station 2, input Z1, input Z2.
enum TableIndex { GPRSConnectionTable, MSTable, BSTable, IN1Table, IN2Table, TableCount };

const std::array<CatalogueTable, TableCount>& catalogue();

// A setting with the table it belongs to.
struct CatalogueSetting {
    TableIndex table;
    const SettingRow* row;
};

// The 28 settings in the order of every reading, saving, loading and storing: table by table,
// each table by caption in byte order.
const std::vector<CatalogueSetting>& settingsInOrder();
// Their device keys in that order.
QStringList settingKeys();
// The setting of a device key; null for a key that is not one of the 28.
const CatalogueSetting* findSetting(QStringView key);
// The table's group as the window shows it, without the blanks around the group box's caption:
// "Modem and GPRS", "Monitoring station 1", "Z1". Messages, checks and the comparison name the
// settings by it.
QString groupName(TableIndex table);
// A setting as messages name it, "Monitoring station 1: Port (PORT1)"; the key alone for a key
// that is not one of the 28.
QString settingName(QStringView key);
// The choices of a setting with a choice list; empty for the others.
QStringList choicesOf(const SettingRow& row);
// Whether the value of a setting is a secret that is never shown: the APN password and the SIM
// PIN. Neither its characters nor its length are told; it is still typed, stored and saved.
bool isSecret(QStringView key);
// A secret value as shown: eight mask characters whatever its length, so that not even that
// is told; nothing for an empty one.
QString masked(const QString& value);
