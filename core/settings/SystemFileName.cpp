/*
 * Maps file names between the system's bytes and QString so that any byte string comes back
 * unchanged. On Unix, fromSystemBytes finds well-formed UTF-8 runs with sequenceLength, decodes
 * each run whole and turns each stray byte into one code unit, EscapeBase plus the byte.
 * systemBytes finds those units with isEscapedByte, encodes the text between them as UTF-8 and
 * puts the bytes back. Elsewhere both defer to QFile.
 */
#include "SystemFileName.h"

#include <cstdint>

#include <QFile>

#ifdef Q_OS_UNIX

namespace {

// Adding a byte from 0x80 to 0xFF gives U+DC80 to U+DCFF. Bytes below 0x80 always have length 1
// and are never escaped.
constexpr char16_t EscapeBase = 0xDC00;

// The length of the well-formed UTF-8 sequence at i, or 0 when the byte there starts none: no
// overlong form, no surrogate, nothing beyond U+10FFFF.
qsizetype sequenceLength(const QByteArray& bytes, qsizetype i) {
    const auto lead = static_cast<uint8_t>(bytes.at(i));
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // These bounds narrow only the second byte. E0 and F0 exclude overlong forms, ED excludes
    // surrogates, and F4 stops at U+10FFFF.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the array is not well-formed, so its lead byte is escaped.
    if (i + length > bytes.size())
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(bytes.at(i + k));
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

bool isEscapedByte(const QString& text, qsizetype i) {
    const char16_t unit = text.at(i).unicode();
    if (unit < EscapeBase + 0x80 || unit > EscapeBase + 0xFF)
        return false;
    // The low half of a pair is a character of its own, not an escaped byte.
    return i == 0 || !text.at(i - 1).isHighSurrogate();
}

} // namespace

QString fromSystemBytes(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = sequenceLength(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        // Example: for the bytes a, E9, b, E9 would start three bytes but only two remain. So a is
        // flushed, U+DCE9 is appended, and the run restarts at b.
        text += QString::fromUtf8(bytes.constData() + plainFrom, i - plainFrom);
        text += QChar(static_cast<char16_t>(EscapeBase + static_cast<uint8_t>(bytes.at(i))));
        plainFrom = ++i;
    }
    text += QString::fromUtf8(bytes.constData() + plainFrom, bytes.size() - plainFrom);
    return text;
}

QByteArray systemBytes(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isEscapedByte(text, i))
            continue;
        bytes += QStringView(text).mid(plainFrom, i - plainFrom).toUtf8();
        bytes += static_cast<char>(text.at(i).unicode() - EscapeBase);
        plainFrom = i + 1;
    }
    bytes += QStringView(text).mid(plainFrom).toUtf8();
    return bytes;
}

#else

QString fromSystemBytes(const QByteArray& bytes) {
    return QFile::decodeName(bytes);
}

QByteArray systemBytes(const QString& text) {
    return QFile::encodeName(text);
}

#endif
