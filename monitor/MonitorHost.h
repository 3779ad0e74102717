#pragma once

#include "LiveState.h"
#include "SettingChecks.h"
#include "SettingRequests.h"

#include <deque>
#include <optional>
#include <vector>

#include <QString>

class TPasswdFrm;
class TTableRule;
struct DeviceRecord;
struct StampedText;
struct StatusTexts;

// One look at the device: whether it is attached, and how many times it has been attached so
// far, so that a pull-out and plug-in between two looks is seen as well.
struct DeviceSample {
    bool Attached = false;
    int Attachments = 0;
    // Where a communicator is listed but cannot be opened; empty when there is none.
    QString DeniedPath;
};

// What the connection monitor needs of the main window: the device through the window's
// connection and requests, and the controls it shows, hides and writes.
class MonitorHost {
public:
    virtual ~MonitorHost() = default;

    // Nothing while there is no connection or no device object.
    virtual std::optional<DeviceSample> SampleDevice() = 0;
    // One consistent copy of the connection's status texts.
    virtual StatusTexts DeviceStatus() = 0;
    // The oldest queued event text with the time it arrived, or "0" when there is none.
    virtual StampedText NextEvent() = 0;
    // Every event and status change the connection recorded since the last call, oldest first;
    // `lost` is how many gave way meanwhile.
    virtual std::deque<DeviceRecord> TakeDeviceRecords(qint64& lost) = 0;
    // Device requests; both wait for the answer while processing UI events. RequestSetting
    // tells an answer from none and from no device to ask; SetSetting tells whether the
    // device acknowledged.
    virtual SettingReply RequestSetting(const QString& key) = 0;
    virtual bool SetSetting(const QString& key, const QString& value) = 0;

    // The text of a status panel and what its tool tip explains; empty: no tool tip.
    virtual void SetPanelText(int panel, const QString& text, const QString& toolTip) = 0;
    virtual void ShowSettings(bool shown) = 0;
    virtual void ShowToolBar(bool shown) = 0;
    virtual LiveStateLabels StateLabels() = 0;
    // Puts text still being typed into a grid cell into the cell, so that what is read next
    // cannot be overwritten by an editor that closes later.
    virtual void CommitEdits() = 0;
    // The device told this value of a setting, and it is now in the setting's cell.
    virtual void DeviceValueRead(const QString& key, const QString& value) = 0;
    // The values shown that differ from the device's, by key, before a read replaces them.
    virtual SettingValues UnsentChanges() = 0;
    // After a read replaced some of them: asks whether to keep them, and puts the kept ones
    // back into their cells, over what the device sent.
    virtual void OfferToKeep(const SettingValues& unsent) = 0;
    // The setting tables in reading order; empty until the window has created them.
    virtual std::vector<TTableRule*> SettingTables() = 0;
    // Null until start-up has created it.
    virtual TPasswdFrm* PasswordDialog() = 0;
};
