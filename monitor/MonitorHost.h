#pragma once

#include "LiveState.h"

#include <optional>
#include <vector>

#include <QString>

class TPasswdFrm;
class TTableRule;
struct StatusTexts;

// What the connection monitor needs of the main window: the device through the window's
// connection and requests, and the controls it shows, hides and writes.
class MonitorHost {
public:
    virtual ~MonitorHost() = default;

    // Whether the device is attached; nothing while there is no connection or no device object.
    virtual std::optional<bool> DeviceAttached() = 0;
    // One consistent copy of the connection's status texts.
    virtual StatusTexts DeviceStatus() = 0;
    // The oldest queued event text, or "0" when there is none.
    virtual QString NextEventText() = 0;
    // Device requests; both wait for the answer while processing UI events.
    virtual QString GetSetting(const QString& key) = 0;
    virtual void SetSetting(const QString& key, const QString& value) = 0;

    virtual void SetPanelText(int panel, const QString& text) = 0;
    virtual void ShowSettings(bool shown) = 0;
    virtual void ShowToolBar(bool shown) = 0;
    virtual LiveStateLabels StateLabels() = 0;
    // The setting tables in reading order; empty until the window has created them.
    virtual std::vector<TTableRule*> SettingTables() = 0;
    // Null until start-up has created it.
    virtual TPasswdFrm* PasswordDialog() = 0;
};
