#include "SettingRequests.h"

#include "ConnHIDCOM.h"
#include "Reports.h"
#include "TTableRule.h"

QString GetSetting(ConnHIDCOM* conn, const QString& key) {
    if (!conn || !conn->Device)
        return {};
    const QByteArray key8 = key.toLatin1();
    const std::optional<Report64> request = MakeGetRequest(key8);
    if (!request)
        return {};
    PendingReply pending;
    pending.IsGet = true;
    pending.Key = key8;
    if (conn->Device->SendRequest(*request, pending) != RequestResult::Answered)
        return {};
    return QString::fromLatin1(ReplyValue(pending.Reply, static_cast<int>(key8.size())));
}

SetResult SetSetting(ConnHIDCOM* conn, const QString& key, const QString& value,
                     const std::function<void(const QString&)>& showProgress) {
    if (!conn || !conn->Device)
        return SetResult::NoDevice;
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

SetResult SendValue(const TTableRule& table, ConnHIDCOM* conn, const QString& caption,
                    const QString& value, const std::function<void(const QString&)>& showProgress) {
    return SetSetting(conn, table.KeyFor(caption), value, showProgress);
}
