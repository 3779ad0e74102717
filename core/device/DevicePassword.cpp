/*
 * Turns four typed digits into the stored "PW" value by adding PasswordOffset: "0042" gives 10042.
 */
#include "DevicePassword.h"

std::optional<int> passwordValue(const QString& digits) {
    if (digits.size() != PasswordDigitCount)
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return digits.toInt() + PasswordOffset;
}
