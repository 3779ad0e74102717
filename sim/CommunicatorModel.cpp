/*
 * Holds the device-side behaviour that the simulator drives. Fixed tables give default and sample
 * settings and status texts. A settings map is read and written by answerTo from get and set
 * request reports. A Status map is updated by changeStatus, which also emits any input event the
 * change implies. Text travels in reports built by textReport, with the code in byte 1 and the
 * text from TextOffset, and read back by requestText. The password helpers convert between digit
 * text and stored "PW" values.
 */
#include "CommunicatorModel.h"

#include "DevicePassword.h"
#include "DeviceText.h"

#include <algorithm>
#include <cstring>

// Built once on first call; every later call returns the same map. Iteration follows key order,
// not the order listed.
const std::map<QByteArray, QByteArray>& CommunicatorModel::defaultSettings() {
    static const std::map<QByteArray, QByteArray> settings = {
        {"SIMPIN", "1234"},      {"APN", "internet"},  {"APNUN", ""},     {"APNPW", ""},
        {"IP1", "192.168.1.10"}, {"PORT1", "5000"},    {"PROTO1", "TCP"}, {"SIAPRE1", "01"},
        {"SIAOBJID1", "1234"},   {"SIAREP1", "NO"},    {"PHNR1", ""},     {"TESTP1", "NO"},
        {"IP2", "192.168.1.11"}, {"PORT2", "5001"},    {"PROTO2", "UDP"}, {"SIAPRE2", "02"},
        {"SIAOBJID2", "5678"},   {"SIAREP2", "NO"},    {"PHNR2", ""},     {"TESTP2", "1 min"},
        {"IN1S", "1 sec"},       {"IN1T", "NC"},       {"IN1EVC", "130"}, {"IN1REP", "MS1"},
        {"IN2S", "0.5 sec"},     {"IN2T", "NO"},       {"IN2EVC", "131"}, {"IN2REP", "MS2"},
        {"PW", "907381"},        {"VSTR", "KT5 2.14"},
    };
    return settings;
}

// Stations on documentation addresses, both reporting to the same account.
const std::vector<std::pair<QByteArray, QByteArray>>& CommunicatorModel::sampleSettings() {
    // A vector, so the listed order is kept when the settings are applied. "PW" holds the
    // no-password value.
    static const std::vector<std::pair<QByteArray, QByteArray>> settings = {
        {"SIMPIN", "1234"},
        {"APN", "m2m.alarm"},
        {"APNUN", "alarm"},
        {"APNPW", "kt5demo"},
        {"IP1", "203.0.113.10"},
        {"PORT1", "10001"},
        {"PROTO1", "TCP"},
        {"SIAPRE1", "01"},
        {"SIAOBJID1", "4A21"},
        {"SIAREP1", "NO"},
        {"PHNR1", "0611112222"},
        {"TESTP1", "10 min"},
        {"IP2", "198.51.100.20"},
        {"PORT2", "10002"},
        {"PROTO2", "UDP"},
        {"SIAPRE2", "02"},
        {"SIAOBJID2", "4A21"},
        {"SIAREP2", "NO"},
        {"PHNR2", "0611113333"},
        {"TESTP2", "1 hour"},
        {"IN1S", "0.5 sec"},
        {"IN1T", "NC"},
        {"IN1EVC", "130"},
        {"IN1REP", "MS1 or MS2"},
        {"IN2S", "1 sec"},
        {"IN2T", "NC"},
        {"IN2EVC", "131"},
        {"IN2REP", "MS1 and MS2"},
        {"PW", QByteArray::number(NoPasswordValue)},
        {"VSTR", "KT5 2.14"},
    };
    return settings;
}

// Registered, good signal, both stations reachable, the alarm system's line idle and both
// inputs quiet.
const std::map<uint8_t, QByteArray>& CommunicatorModel::sampleStatus() {
    static const std::map<uint8_t, QByteArray> status = {
        {SimStatusCode, "READY"},  {GsmSignalCode, "23"},     {GprsStateCode, "OK"},
        {Station1StateCode, "OK"}, {Station2StateCode, "OK"}, {LineStateCode, "ONHOOK"},
        {LastStationCode, "MS1"},  {InputZ1Code, "IDLE"},     {InputZ2Code, "IDLE"},
    };
    return status;
}

// Holds the same codes as sampleStatus; this vector alone fixes the order of allStatus.
const std::vector<uint8_t>& CommunicatorModel::statusCodes() {
    static const std::vector<uint8_t> codes = {
        SimStatusCode, GsmSignalCode,   GprsStateCode, Station1StateCode, Station2StateCode,
        LineStateCode, LastStationCode, InputZ1Code,   InputZ2Code,
    };
    return codes;
}

// The simulator's periodic status generation walks this list in turn, wrapping at its end.
const std::vector<std::pair<uint8_t, QByteArray>>& CommunicatorModel::statusCycle() {
    static const std::vector<std::pair<uint8_t, QByteArray>> cycle = {
        {200, "23"},  {202, "IDLE"}, {203, "IDLE"}, {204, "READY"}, {205, "ONHOOK"},
        {207, "MS1"}, {208, "OK"},   {209, "OK"},   {210, "OK"},
    };
    return cycle;
}

Report64 CommunicatorModel::textReport(uint8_t code, const QByteArray& text) {
    // Zero-initialised, so byte 0 stays 0 and unused text bytes stay NUL.
    Report64 report{};
    report[1] = code;
    // At most MaxInputText bytes are copied, so longer text is cut.
    std::memcpy(report.data() + TextOffset, text.constData(),
                std::min<qsizetype>(text.size(), MaxInputText));
    return report;
}

QByteArray CommunicatorModel::requestText(const Report64& request) {
    const auto* text = reinterpret_cast<const char*>(request.data() + TextOffset);
    // qstrnlen stops at the end of the report, so a request with no NUL yields every byte after
    // TextOffset.
    return QByteArray(text, qstrnlen(text, request.size() - TextOffset));
}

CommunicatorModel::CommunicatorModel(std::map<QByteArray, QByteArray> initial)
    : settings(std::move(initial)) {}

std::optional<Report64> CommunicatorModel::answerTo(const Report64& request) {
    const QByteArray text = requestText(request);
    // A get of "APN" with the default settings answers "APN=internet". A missing key answers
    // "KEY=" with an empty value. When replyKey is set, that key and its value are sent instead of
    // the one asked for.
    if (request[0] == GetRequestCode) {
        if (!ignoredKey.isEmpty() && text == ignoredKey)
            return std::nullopt;
        const QByteArray key = replyKey.isEmpty() ? text : replyKey;
        const auto found = settings.find(key);
        return textReport(GetReplyCode,
                          key + '=' + (found == settings.end() ? QByteArray() : found->second));
    }
    // A set needs a non-empty key before '='. "PORT1=6000" stores "6000" and acknowledges
    // "PORT1=6000". Text with no '=', or "=x", is acknowledged without being stored. A set of
    // ignoredKey or ignoredSetKey is neither stored nor answered.
    if (request[0] == SetRequestCode) {
        const qsizetype separator = text.indexOf('=');
        if (separator > 0 && !text.left(separator).isEmpty() &&
            (text.left(separator) == ignoredKey || text.left(separator) == ignoredSetKey))
            return std::nullopt;
        if (separator > 0)
            settings[text.left(separator)] = text.mid(separator + 1);
        return textReport(AckCode, text);
    }
    return std::nullopt;
}

std::vector<Report64> CommunicatorModel::changeStatus(uint8_t code, const QByteArray& text) {
    // operator[] creates an empty entry for a new code. std::exchange keeps the previous text,
    // empty for a new code, so the event check can compare it.
    QByteArray& current = Status[code];
    const QByteArray before = std::exchange(current, text);
    std::vector<Report64> reports{textReport(code, text)};
    if (code == InputZ1Code || code == InputZ2Code) {
        const bool z1 = code == InputZ1Code;
        // A missing event-code setting gives an empty code, as in "E Z1 alarm".
        const auto eventCode = settings.find(z1 ? "IN1EVC" : "IN2EVC");
        if (const auto event = inputEventText(
                z1 ? QStringLiteral("Z1") : QStringLiteral("Z2"),
                QString::fromLatin1(eventCode == settings.end() ? QByteArray() : eventCode->second),
                QString::fromLatin1(before), QString::fromLatin1(text)))
            reports.push_back(textReport(EventCode, event->toLatin1()));
    }
    return reports;
}

std::vector<Report64> CommunicatorModel::allStatus() const {
    std::vector<Report64> reports;
    for (const uint8_t code : statusCodes()) {
        const auto found = Status.find(code);
        // A code with no current text is reported with empty text.
        reports.push_back(textReport(code, found == Status.end() ? QByteArray() : found->second));
    }
    return reports;
}

std::optional<QString> inputEventText(const QString& input, const QString& eventCode,
                                      const QString& before, const QString& after) {
    const QString idle = QStringLiteral("IDLE");
    // The comparison is exact: with code 130, "IDLE" to "ALARM" gives "E130 Z1 alarm". Two
    // non-idle texts, or two idle ones, give nothing.
    if (before == idle && after != idle)
        return QStringLiteral("E%1 %2 alarm").arg(eventCode, input);
    if (before != idle && after == idle)
        return QStringLiteral("R%1 %2 restore").arg(eventCode, input);
    return std::nullopt;
}

std::optional<QString> passwordDigits(const QByteArray& stored) {
    // Read as the log-in reads it, so that the digits shown are the ones that open the tool.
    int value = 0;
    if (!readWholeNumber(QString::fromLatin1(stored), value))
        return std::nullopt;
    // Checked before the range test, so the no-password value maps to empty text.
    if (value == NoPasswordValue)
        return QString();
    // Only PasswordOffset to PasswordOffset + 9999 is accepted. With PasswordDigitCount 4,
    // PasswordOffset + 42 becomes "0042".
    if (value < PasswordOffset || value > PasswordOffset + 9999)
        return std::nullopt;
    return QStringLiteral("%1").arg(value - PasswordOffset, PasswordDigitCount, 10,
                                    QLatin1Char('0'));
}

std::optional<QByteArray> storedPasswordOf(const QString& digits) {
    // Empty entry stores the no-password value; any other text depends on passwordValue.
    if (digits.isEmpty())
        return QByteArray::number(NoPasswordValue);
    if (const std::optional<int> value = passwordValue(digits))
        return QByteArray::number(*value);
    return std::nullopt;
}
