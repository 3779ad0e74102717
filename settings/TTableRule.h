#pragma once

#include <map>

#include <QString>

class TStringGrid;

// Captions compare byte by byte as unsigned values, a prefix first, with no locale: every
// upper-case letter sorts before every lower-case one ("PIN code" before "Password").
struct CaptionOrder {
    bool operator()(const QString& a, const QString& b) const;
};

template <typename T> using CaptionMap = std::map<QString, T, CaptionOrder>;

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
