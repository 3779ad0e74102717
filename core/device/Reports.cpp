/*
 * Builds the 64-byte output reports (a code in byte 0, then a text from byte 4) and reads the
 * texts of 65-byte input reports, whose report-ID byte moves every report byte one place later.
 * Set and get requests share one builder that refuses any text too long rather than cutting it;
 * get replies are matched to their key by the key text and the character after it, then their
 * value is cut out behind the separator.
 */
#include "Reports.h"

#include <algorithm>
#include <cstring>

namespace {

std::optional<Report64> makeRequest(uint8_t code, QByteArrayView text1, QByteArrayView text2 = {},
                                    bool withSeparator = false) {
    // "APN" and "x" with the separator give 3 + 1 + 1 = 5 characters, written to bytes 4 to 8.
    const qsizetype length = text1.size() + (withSeparator ? 1 : 0) + text2.size();
    if (length > MaxRequestText)
        return std::nullopt;
    // Zeroed, so the byte after the text is already its ending NUL.
    Report64 report{};
    report[0] = code;
    auto* out = report.data() + TextOffset;
    // An empty view may have no data at all, which memcpy must not be given even for 0 bytes.
    if (!text1.isEmpty())
        std::memcpy(out, text1.data(), text1.size());
    out += text1.size();
    if (withSeparator)
        *out++ = '=';
    if (!text2.isEmpty())
        std::memcpy(out, text2.data(), text2.size());
    return report;
}

bool continuesKey(uint8_t c) {
    // ASCII letters, digits and underscore only.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

} // namespace

std::optional<Report64> makeSetRequest(QByteArrayView key, QByteArrayView value) {
    return makeRequest(SetRequestCode, key, value, true);
}

std::optional<Report64> makeGetRequest(QByteArrayView key) {
    return makeRequest(GetRequestCode, key);
}

Report65 withReportId(const Report64& report) {
    Report65 out{};
    std::copy(report.begin(), report.end(), out.begin() + 1);
    return out;
}

QByteArray inputText(const Report65& report) {
    // Report byte 4 is index 5 here; 5 + 60 reaches exactly the 65th byte, so the count cannot run
    // past the buffer.
    const auto* text = reinterpret_cast<const char*>(report.data() + 1 + TextOffset);
    return QByteArray(text, qstrnlen(text, MaxInputText));
}

bool replyAnswersKey(const Report65& reply, QByteArrayView key) {
    const int start = 1 + TextOffset;
    const qsizetype end = start + key.size();
    // For "APN", start 5 and end 8; a key reaching past the 65 bytes cannot be answered.
    if (key.isEmpty() || end > static_cast<qsizetype>(reply.size()))
        return false;
    if (std::memcmp(reply.data() + start, key.data(), key.size()) != 0)
        return false;
    // Index 8 must then hold '=', a NUL or another non-key character; a key ending at the last
    // byte also counts.
    return end == static_cast<qsizetype>(reply.size()) || !continuesKey(reply[end]);
}

QByteArray replyValue(const Report65& reply, int keyLength) {
    // The extra 1 skips the separator, e.g. key length 3 gives start 9.
    const int start = 1 + TextOffset + keyLength + 1;
    // A text that ends at the key has no value behind it.
    if (start >= static_cast<int>(reply.size()) || reply[start - 1] == 0)
        return {};
    const auto* text = reinterpret_cast<const char*>(reply.data() + start);
    return QByteArray(text, qstrnlen(text, reply.size() - start));
}
