#pragma once

#include "SettingRequests.h"
#include "SettingsFile.h"

#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

class ConnHIDCOM;
class TIniFile;
class TTableRule;

// One setting that did not reach the device, and why.
struct SendFailure {
    QString Group; // as the grid's group box names it: "Modem and GPRS"
    QString Caption;
    QString Key;
    QString Value; // as it was to be sent
    SetResult Result;
};

// Sends one row of a setting table: SetSetting with the key the table holds under caption,
// which must be one of the table's captions. The grid is not touched.
SetResult SendValue(const TTableRule& table, ConnHIDCOM* conn, const QString& caption,
                    const QString& value,
                    const std::function<void(const QString&)>& showProgress = {});

// Sends one row of a table to the device: the row's caption and the value to send.
using SendRow =
    std::function<SetResult(const TTableRule& table, const QString& caption, const QString& value)>;

// Every walk takes a table's rows in its KeyOf order, which is the order of the file and of the
// device requests.

// Shows each value of the file in the grid (the empty text for a missing entry), then sends it.
// The settings of `leaveAlone` are neither shown nor sent.
void LoadRows(const TIniFile& file, TTableRule& table, const SendRow& send,
              std::vector<SendFailure>& failures, const QStringList& leaveAlone = {});
// Sends every value shown in the grid, changed or not.
void StoreRows(const TTableRule& table, const SendRow& send, std::vector<SendFailure>& failures);
// Sends the values shown of the settings named in `keys` only.
void StoreRows(const TTableRule& table, const SendRow& send, std::vector<SendFailure>& failures,
               const QStringList& keys);

// The one message shown after Open or Store, naming each setting that did not reach the
// device; the empty text when every one did.
QString SendFailureMessage(const std::vector<SendFailure>& failures);
