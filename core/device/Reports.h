#pragma once

#include "DeviceText.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>

// The 64-byte reports the communicator exchanges, in both directions. On the HID interface a
// report travels as 65 bytes: the report-ID byte 0, then the 64 report bytes, so report byte k
// sits at index k + 1 of a 65-byte buffer.
using Report64 = std::array<uint8_t, 64>;
using Report65 = std::array<uint8_t, 65>;

// Output codes sit in report byte 0.
constexpr uint8_t SetRequestCode = 4;
constexpr uint8_t GetRequestCode = 5;

// Input codes sit in report byte 1, one place later than in output reports.
constexpr uint8_t AckCode = 4;
constexpr uint8_t GetReplyCode = 5;
constexpr uint8_t GsmSignalCode = 200;
constexpr uint8_t InputZ1Code = 202;
constexpr uint8_t InputZ2Code = 203;
constexpr uint8_t SimStatusCode = 204;
constexpr uint8_t LineStateCode = 205;
constexpr uint8_t EventCode = 206;
constexpr uint8_t LastStationCode = 207;
constexpr uint8_t Station1StateCode = 208;
constexpr uint8_t Station2StateCode = 209;
constexpr uint8_t GprsStateCode = 210;

// Texts start at report byte 4 and end with a NUL, so a request text has at most 59 characters.
constexpr int TextOffset = 4;
constexpr int MaxInputText = 60;

// A set request: key "=" value. None when the text does not fit a report; it is never cut.
std::optional<Report64> makeSetRequest(QByteArrayView key, QByteArrayView value);

// A get request: the key alone. None when the key does not fit a report.
std::optional<Report64> makeGetRequest(QByteArrayView key);

// The report as written to the HID interface: report-ID byte 0 first.
Report65 withReportId(const Report64& report);

inline uint8_t inputCode(const Report65& report) {
    return report[2];
}

// The text of an input report: from report byte 4 up to the first NUL, at most 60 characters.
QByteArray inputText(const Report65& report);

// Whether a get reply answers a get of this key: its text repeats the key, followed by a
// character that cannot continue a key. "APNUN=x" is no answer to a get of "APN".
bool replyAnswersKey(const Report65& reply, QByteArrayView key);

// The value behind the repeated key and its one separator character, up to the first NUL or
// the end of the report.
QByteArray replyValue(const Report65& reply, int keyLength);
