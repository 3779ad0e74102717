/*
 * Orders captions by their Latin-1 bytes, comparing each byte as an unsigned value.
 */
#include "CaptionOrder.h"

#include <algorithm>

bool CaptionOrder::operator()(const QString& a, const QString& b) const {
    const QByteArray left = a.toLatin1();
    const QByteArray right = b.toLatin1();
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(), [](char x, char y) {
            // Where char is signed, accented letters above 127 would otherwise sort before ASCII.
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
}
