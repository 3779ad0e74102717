#pragma once

#include <QString>

// A request carries its text in one report: at most 59 characters, the key, "=" and the value
// of a set request together.
constexpr int MaxRequestText = 59;

// Values travel to the device as 8-bit Latin-1 text that ends at a NUL. A character outside
// Latin-1 has no byte to travel as, and a control character would cut the text (a NUL), break
// the settings file's line, or reach the device as something nobody typed.
bool canTravel(QChar c);

// The characters of text that cannot travel, each once, in the order they first appear.
QString untravelable(const QString& text);

// The characters for messages: "“Ł” and “ź”"; control characters and unpaired surrogates by
// their code, "U+0009".
QString namedCharacters(const QString& characters);

// Why a value with these characters is not taken, for messages: "“Ł” and “ź” cannot be sent to
// the device: …". Control characters are named by their code.
QString untravelableReason(const QString& characters);

// Reads a device text as a signed 32-bit decimal whole number, as the password and the GSM
// signal level are read.
bool readWholeNumber(const QString& text, int& value);
