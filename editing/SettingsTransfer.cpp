/*
 * Sends the rows of setting tables to the device through a SendRow callback and gathers the ones
 * that failed. LoadRows first writes each file value into the grid and then sends it; StoreRows
 * sends what the grid shows, either every row or only the chosen keys. Send turns each result
 * other than Acknowledged into a SendFailure, naming the group from the catalogue.
 * SendFailureMessage turns the collected failures into one message for the user.
 */
#include "SettingsTransfer.h"

#include "Catalogue.h"
#include "IniFile.h"
#include "TTableRule.h"

namespace {

void Send(const TTableRule& table, const QString& caption, const QString& key, const QString& value,
          const SendRow& send, std::vector<SendFailure>& failures) {
    const SetResult result = send(table, caption, value);
    if (result != SetResult::Acknowledged) {
        // A key missing from the catalogue leaves the group empty, and the message then names the
        // caption alone.
        const CatalogueSetting* setting = FindSetting(key);
        failures.push_back(
            {setting ? GroupName(setting->Table) : QString(), caption, key, value, result});
    }
}

} // namespace

SetResult SendValue(const TTableRule& table, ConnHIDCOM* conn, const QString& caption,
                    const QString& value, const std::function<void(const QString&)>& showProgress) {
    // The caption is turned into its key through the table, so the callers only ever deal with
    // captions.
    return SetSetting(conn, table.KeyFor(caption), value, showProgress);
}

void LoadRows(const TIniFile& file, TTableRule& table, const SendRow& send,
              std::vector<SendFailure>& failures, const QStringList& leaveAlone) {
    for (const auto& [caption, key] : table.KeyOf()) {
        // A setting left alone keeps its grid value and is not sent.
        if (leaveAlone.contains(key))
            continue;
        const QString value = ReadSettingEntry(file, key);
        // The grid takes the file value before the send, so it shows that value even when the send
        // fails.
        table.SetValue(caption, value);
        Send(table, caption, key, value, send, failures);
    }
}

void StoreRows(const TTableRule& table, const SendRow& send, std::vector<SendFailure>& failures) {
    for (const auto& [caption, key] : table.KeyOf())
        Send(table, caption, key, table.GetValue(caption), send, failures);
}

void StoreRows(const TTableRule& table, const SendRow& send, std::vector<SendFailure>& failures,
               const QStringList& keys) {
    for (const auto& [caption, key] : table.KeyOf()) {
        // Keys the table does not hold are ignored. The sends follow KeyOf order, not the order of
        // keys.
        if (keys.contains(key))
            Send(table, caption, key, table.GetValue(caption), send, failures);
    }
}

QString SendFailureMessage(const std::vector<SendFailure>& failures) {
    if (failures.empty())
        return QString();
    // A setting whose request was written but not acknowledged may have reached the device all
    // the same; the others certainly did not.
    QStringList notSent;
    QStringList unacknowledged;
    for (const SendFailure& failure : failures) {
        // Each setting reads "Group: Caption (KEY)", for example "Modem and GPRS: APN (APN)".
        // Without a group it reads "Caption (KEY)".
        const QString setting =
            (failure.Group.isEmpty() ? failure.Caption
                                     : failure.Group + QStringLiteral(": ") + failure.Caption) +
            QStringLiteral(" (%1)").arg(failure.Key);
        if (failure.Result == SetResult::NoAcknowledgement)
            unacknowledged << setting;
        else
            notSent << setting + QStringLiteral(": ") +
                           SetResultReason(failure.Result, failure.Value);
    }
    QStringList parts{QStringLiteral("Not every setting was stored on the device.")};
    if (!notSent.isEmpty())
        parts << QStringLiteral("Not sent:\n") + notSent.join(u'\n');
    if (!unacknowledged.isEmpty())
        parts << QStringLiteral("Sent, not acknowledged (the device may have taken them or "
                                "not; store them again to be sure):\n") +
                     unacknowledged.join(u'\n');
    // The heading and each non-empty list are separated by a blank line.
    return parts.join(QStringLiteral("\n\n"));
}
