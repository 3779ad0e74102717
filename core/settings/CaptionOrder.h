#pragma once

#include <map>

#include <QString>

// Captions compare byte by byte as unsigned values, a prefix first, with no locale: every
// upper-case letter sorts before every lower-case one ("PIN code" before "Password").
struct CaptionOrder {
    bool operator()(const QString& a, const QString& b) const;
};

template <typename T> using CaptionMap = std::map<QString, T, CaptionOrder>;
