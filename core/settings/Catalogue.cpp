/*
 * Holds the five settings tables as constant rows and derives from them one fixed order in which
 * every setting is handled. catalogue() builds the table array on its first call.
 * settingsInOrder() walks that array table by table, sorts each table's rows by caption through
 * CaptionMap, and keeps the result for the rest of the run. findSetting, settingKeys and
 * settingName all go through that kept list. The allowed string of a row is either a character set
 * or, when it has newlines, a choice list that choicesOf splits.
 */
#include "Catalogue.h"

#include "CaptionOrder.h"

namespace {

constexpr const char* Digits = "0123456789";
constexpr const char* IpChars = "0123456789.";
constexpr const char* HexChars = "0123456789abcdefABCDEF";
constexpr const char* PhoneChars = "0123456789+";
// Each newline-separated part is one choice; choicesOf returns them in this order.
constexpr const char* Protocols = "TCP\nUDP";
constexpr const char* YesNo = "NO\nYES";
constexpr const char* TestPeriods =
    "NO\n30 sec\n1 min\n2 min\n3 min\n5 min\n10 min\n1 hour\n12 hour\n24 hour";
constexpr const char* Sensitivities = "0.1 sec\n0.5 sec\n1 sec\n2 sec\n5 sec\n1 min\n2 min\n10 min";
constexpr const char* ContactTypes = "NO\nNC";
constexpr const char* Reportings = "NO\nMS1\nMS1 and MS2\nMS1 or MS2\nMS2";

// The row order here is the grid order only: settingsInOrder sorts by caption, so moving a row
// changes the grid but not the order of reading or saving.
constexpr SettingRow GPRSConnectionRows[] = {
    {"PIN code", Digits, "SIMPIN", 4, 4, false},
    {"GPRS APN", "", "APN", 0, 32, false},
    {"User", "", "APNUN", 0, 32, false},
    {"Password", "", "APNPW", 0, 32, false},
};

// The two station tables differ in their keys and in the longest dialed number.
constexpr SettingRow MSRows[] = {
    {"IP address", IpChars, "IP1", 0, 15, false},
    {"Port", Digits, "PORT1", 0, 5, false},
    {"Protocol", Protocols, "PROTO1", 0, 5, false},
    {"SIA prefix", HexChars, "SIAPRE1", 2, 2, true},
    {"Object identifier", HexChars, "SIAOBJID1", 4, 4, true},
    {"Replace obtained identifier", YesNo, "SIAREP1", 0, 32, false},
    {"Dialed number by alarm system", PhoneChars, "PHNR1", 0, 31, false},
    {"Link test period", TestPeriods, "TESTP1", 0, 4, false},
};

constexpr SettingRow BSRows[] = {
    {"IP address", IpChars, "IP2", 0, 15, false},
    {"Port", Digits, "PORT2", 0, 5, false},
    {"Protocol", Protocols, "PROTO2", 0, 5, false},
    {"SIA prefix", HexChars, "SIAPRE2", 2, 2, true},
    {"Object identifier", HexChars, "SIAOBJID2", 4, 4, true},
    {"Replace obtained identifier", YesNo, "SIAREP2", 0, 32, false},
    {"Dialed number by alarm system", PhoneChars, "PHNR2", 0, 32, false},
    {"Link test period", TestPeriods, "TESTP2", 0, 4, false},
};

constexpr SettingRow IN1Rows[] = {
    {"Sensitivity", Sensitivities, "IN1S", 0, 15, false},
    {"Contact type", ContactTypes, "IN1T", 0, 5, false},
    {"Event code", HexChars, "IN1EVC", 3, 3, true},
    {"Reporting", Reportings, "IN1REP", 4, 4, false},
};

constexpr SettingRow IN2Rows[] = {
    {"Sensitivity", Sensitivities, "IN2S", 0, 15, false},
    {"Contact type", ContactTypes, "IN2T", 0, 5, false},
    {"Event code", HexChars, "IN2EVC", 3, 3, true},
    {"Reporting", Reportings, "IN2REP", 4, 4, false},
};

} // namespace

// Built once on the first call; the spans point into the arrays above, which have static storage,
// so they never dangle. The initializers must follow the TableIndex order, since every caller
// indexes this array by that enum.
const std::array<CatalogueTable, TableCount>& catalogue() {
    static const std::array<CatalogueTable, TableCount> tables = {{
        {90, " Modem and GPRS ", "Connection settings", GPRSConnectionRows},
        {187, " Monitoring station 1 ", "Monitoring Station (MS1)", MSRows},
        {187, " Monitoring station 2 ", "Monitoring Station (MS2)", BSRows},
        {90, " Z1 ", "INPUT 1", IN1Rows},
        {90, " Z2 ", "INPUT 2", IN2Rows},
    }};
    return tables;
}

// Example for the GPRS table: "GPRS APN", "PIN code", "Password", "User" in byte order ('I' is
// below 'a'), so the keys come out as APN, SIMPIN, APNPW, APNUN.
const std::vector<CatalogueSetting>& settingsInOrder() {
    static const std::vector<CatalogueSetting> settings = [] {
        std::vector<CatalogueSetting> all;
        for (int index = 0; index < TableCount; ++index) {
            // Captions must differ within a table: a repeated caption would replace the earlier
            // row in the map, and that row would drop out of the order.
            CaptionMap<const SettingRow*> byCaption;
            for (const SettingRow& row : catalogue()[index].rows)
                byCaption[QString::fromLatin1(row.caption)] = &row;
            for (const auto& [caption, row] : byCaption)
                all.push_back({static_cast<TableIndex>(index), row});
        }
        return all;
    }();
    return settings;
}

// A linear, case-sensitive search over the kept list; the returned pointer stays valid for the
// whole run because the list is static.
const CatalogueSetting* findSetting(QStringView key) {
    for (const CatalogueSetting& setting : settingsInOrder()) {
        if (key == QLatin1StringView(setting.row->key))
            return &setting;
    }
    return nullptr;
}

QStringList settingKeys() {
    QStringList keys;
    for (const CatalogueSetting& setting : settingsInOrder())
        keys << QString::fromLatin1(setting.row->key);
    return keys;
}

QString groupName(TableIndex table) {
    return QString::fromLatin1(catalogue()[table].groupCaption).trimmed();
}

// Example: "IN2EVC" gives "Z2: Event code (IN2EVC)"; "XYZ" comes back as "XYZ".
QString settingName(QStringView key) {
    const CatalogueSetting* setting = findSetting(key);
    if (!setting)
        return key.toString();
    return QStringLiteral("%1: %2 (%3)")
        .arg(groupName(setting->table), QLatin1StringView(setting->row->caption),
             QLatin1StringView(setting->row->key));
}

// A free-text row (empty) or a character-set row (one line) splits into fewer than two parts and
// yields nothing. Example: "TCP\nUDP" gives "TCP" and "UDP", and Digits gives an empty list.
QStringList choicesOf(const SettingRow& row) {
    const QStringList lines = QString::fromLatin1(row.allowed).split(u'\n');
    return lines.size() >= 2 ? lines : QStringList();
}

// The comparison is exact, so "apnpw" does not count as a secret.
bool isSecret(QStringView key) {
    return key == u"APNPW" || key == u"SIMPIN";
}

QString masked(const QString& value) {
    return value.isEmpty() ? QString() : QStringLiteral("********");
}
