#include "SettingRequests.h"

#include "ConnHIDCOM.h"
#include "DeviceText.h"
#include "Reports.h"

QString GetSetting(ConnHIDCOM* conn, const QString& key) {
    return ReadSetting(conn, key).value_or(QString());
}

std::optional<QString> ReadSetting(ConnHIDCOM* conn, const QString& key) {
    if (!conn || !conn->Device)
        return std::nullopt;
    if (!Untravelable(key).isEmpty())
        return QString();
    const QByteArray key8 = key.toLatin1();
    const std::optional<Report64> request = MakeGetRequest(key8);
    if (!request)
        return QString();
    PendingReply pending;
    pending.IsGet = true;
    pending.Key = key8;
    HID& device = *conn->Device;
    const int attachments = device.Attachments();
    switch (device.SendRequest(*request, pending)) {
    case RequestResult::Answered:
        return QString::fromLatin1(ReplyValue(pending.Reply, static_cast<int>(key8.size())));
    case RequestResult::NoAnswer:
        // Pulled out while the request waited: no device is left that failed to answer.
        if (device.IsAttached() && device.Attachments() == attachments)
            return QString();
        break;
    case RequestResult::NotAttached:
    case RequestResult::WriteFailed:
        break;
    }
    return std::nullopt;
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
