#pragma once

#include <functional>
#include <optional>

#include <QString>

class ConnHIDCOM;

// How a set request ended.
enum class SetResult {
    Acknowledged,      // the device acknowledged it
    NoDevice,          // the connection has no device object; nothing shown, nothing sent
    NotAttached,       // no device attached; nothing sent
    TooLong,           // key "=" value exceeds 59 characters; nothing sent, nothing cut
    CannotTravel,      // the value holds a character that cannot travel; nothing sent
    WriteFailed,       // the report could not be written
    NoAcknowledgement, // written, but no acknowledgement came within the wait
    // Never returned by SetSetting: a command that stops sending because the device it started
    // on was pulled out meanwhile names the settings it did not send with it.
    DeviceChanged,
};

// How a get request ended.
enum class GetResult {
    Answered, // the device replied with the key; Value holds what it gave, perhaps the empty text
    NoAnswer, // a device that stayed gave no usable answer within the wait
    NoDevice, // no device was there to answer: none attached, the request could not be
              // written, or the device was pulled out while the request waited
};

struct SettingReply {
    GetResult Result;
    QString Value; // empty unless answered
};

// Reads a setting and tells how the request ended. UI thread; pending UI events are processed
// while it waits.
SettingReply RequestSetting(ConnHIDCOM* conn, const QString& key);

// The device's value of a setting, or the empty text when there is no device or no reply that
// repeats the key within the wait. UI thread; pending UI events are processed while it waits.
QString GetSetting(ConnHIDCOM* conn, const QString& key);

// As GetSetting, but nothing when no device was there to answer: no device object, none
// attached, the request could not be written, or the device was pulled out while the request
// waited. The empty text still means a device that stayed and gave no usable answer in time.
std::optional<QString> ReadSetting(ConnHIDCOM* conn, const QString& key);

// Writes a setting and waits for the acknowledgement. showProgress is given
// "Settings changing..." before the request and the empty text after it (not when there is no
// device object, the text is too long or holds a character that cannot travel). Texts travel
// as Latin-1, never changed on the way: nothing is turned into "?" and nothing is cut. UI thread.
SetResult SetSetting(ConnHIDCOM* conn, const QString& key, const QString& value,
                     const std::function<void(const QString&)>& showProgress = {});

// Why a setting did not reach the device, in words for the user: "not acknowledged by the
// device". The value is the one that was to be sent; the empty text for Acknowledged.
QString SetResultReason(SetResult result, const QString& value);
