/*
 * Turns setting reads and writes into single requests on the connection's HID device and maps the
 * device's RequestResult to the outcomes callers see. RequestSetting does the reading. GetSetting
 * and ReadSetting flatten its reply: the first gives an empty string on any failure, and the
 * second gives no value only when there is no device. SetSetting checks that the text can travel
 * and fits one request before writing. SetResultReason turns its outcome into words for the user.
 */
#include "SettingRequests.h"

#include "ConnHIDCOM.h"
#include "DeviceText.h"
#include "Reports.h"

SettingReply RequestSetting(ConnHIDCOM* conn, const QString& key) {
    if (!conn || !conn->Device)
        return {GetResult::NoDevice, QString()};
    // A key that cannot be asked for gets no answer, as if the device had given none.
    if (!Untravelable(key).isEmpty())
        return {GetResult::NoAnswer, QString()};
    const QByteArray key8 = key.toLatin1();
    const std::optional<Report64> request = MakeGetRequest(key8);
    if (!request)
        return {GetResult::NoAnswer, QString()};
    PendingReply pending;
    pending.IsGet = true;
    pending.Key = key8;
    HID& device = *conn->Device;
    // Read before the request, so that a pull-out and plug-in during the wait shows up at the
    // NoAnswer check below.
    const int attachments = device.Attachments();
    switch (device.SendRequest(*request, pending)) {
    case RequestResult::Answered:
        return {GetResult::Answered,
                QString::fromLatin1(ReplyValue(pending.Reply, static_cast<int>(key8.size())))};
    case RequestResult::NoAnswer:
        // Pulled out while the request waited: no device is left that failed to answer.
        if (device.IsAttached() && device.Attachments() == attachments)
            return {GetResult::NoAnswer, QString()};
        break;
    case RequestResult::NotAttached:
    case RequestResult::WriteFailed:
        break;
    }
    return {GetResult::NoDevice, QString()};
}

QString GetSetting(ConnHIDCOM* conn, const QString& key) {
    // Gives an empty string both when no device is there and when the device gave no answer.
    return ReadSetting(conn, key).value_or(QString());
}

std::optional<QString> ReadSetting(ConnHIDCOM* conn, const QString& key) {
    SettingReply reply = RequestSetting(conn, key);
    // A NoAnswer reply still returns its value, an empty string, rather than no value.
    if (reply.Result == GetResult::NoDevice)
        return std::nullopt;
    return std::move(reply.Value);
}

SetResult SetSetting(ConnHIDCOM* conn, const QString& key, const QString& value,
                     const std::function<void(const QString&)>& showProgress) {
    if (!conn || !conn->Device)
        return SetResult::NoDevice;
    if (!Untravelable(key + value).isEmpty())
        return SetResult::CannotTravel;
    const std::optional<Report64> request = MakeSetRequest(key.toLatin1(), value.toLatin1());
    if (!request)
        return SetResult::TooLong;
    // The progress text is cleared with an empty string after the wait, whatever its result.
    if (showProgress)
        showProgress(QStringLiteral("Settings changing..."));
    PendingReply pending;
    const RequestResult result = conn->Device->SendRequest(*request, pending);
    if (showProgress)
        showProgress(QString());
    switch (result) {
    case RequestResult::Answered:
        return SetResult::Acknowledged;
    case RequestResult::NotAttached:
        return SetResult::NotAttached;
    case RequestResult::WriteFailed:
        return SetResult::WriteFailed;
    case RequestResult::NoAnswer:
        break;
    }
    return SetResult::NoAcknowledgement;
}

QString SetResultReason(SetResult result, const QString& value) {
    switch (result) {
    case SetResult::Acknowledged:
        break;
    case SetResult::NoAcknowledgement:
        return QStringLiteral("not acknowledged by the device");
    case SetResult::TooLong:
        return QStringLiteral("too long for one request, not sent");
    case SetResult::WriteFailed:
        return QStringLiteral("could not be written to the device");
    case SetResult::NoDevice:
    case SetResult::NotAttached:
        return QStringLiteral("not sent, no device attached");
    case SetResult::DeviceChanged:
        return QStringLiteral("not sent: the device was unplugged");
    case SetResult::CannotTravel:
        return UntravelableReason(Untravelable(value)) + QStringLiteral(", not sent");
    }
    return QString();
}
