#pragma once

#include "DeviceMark.h"
#include "SessionPace.h"

#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

class DeviceAttachment;
class DeviceRequests;
class EventLog;
class PasswordPrompt;
class SettingsReading;
struct SettingReply;

// The log-in to each device attached. After a pause it asks the device for "PW": no answer is
// asked again later, a value that is not a whole number locks, the no-password value opens, any
// other asks the user for the password until it matches or is declined. A log-in that succeeded
// shows the settings, reads all of them in their order and reads the firmware version (unless
// the pace says to read none); a reading that could not write a request is tried again later.
//
// A command of the user holds it: a log-in, or a log-in's reading, that falls due meanwhile
// waits for the command to end, so that it never replaces the values being sent. Every step
// checks the session it was started for: one whose device has gone ends there.
//
// Threads: UI thread.
class LogIn : public QObject {
    Q_OBJECT
public:
    // How soon a log-in asks a device that did not answer its password request again, and
    // reads again after a reading that could not write a request.
    static constexpr int RetryMs = 3000;

    enum class State {
        Idle,           // nothing under way: not attached, logged in and read, or locked
        Due,            // to start once the command that holds the session ends
        Pausing,        // the pause after the attach
        AskingDevice,   // the device's "PW" on its way
        AskingUser,     // the password question open
        Silent,         // the device answered nothing; asked again after RetryMs
        Reading,        // logged in, the settings being read
        ReadingDue,     // logged in, to read once the command that holds the session ends
        ReadingLater,   // logged in, a reading that could not write a request: again after RetryMs
        ReadingVersion, // logged in and read, the firmware version on its way
    };

    LogIn(const SessionPace& pace, DeviceAttachment& attachment, DeviceRequests& requests,
          PasswordPrompt& password, SettingsReading& reading, EventLog& log,
          QObject* parent = nullptr);

    State state() const { return current; }
    // A log-in is under way: started, and neither ended nor waiting to be tried again.
    bool running() const;
    // The session's log-in succeeded, and its reading ended.
    bool loggedIn() const;
    bool read() const;
    // Attached, and the log-in ended without opening the device.
    bool locked() const;
    // The device logged into in this session, for a command about to talk to it.
    DeviceMark mark() const;
    // The sequence number in the log of the latest successful log-in's entry; -1 before it.
    qint64 lastEntry() const { return logInEntry; }
    // The firmware version the device last told, and whether the device attached now told it.
    QString firmware() const { return firmwareVersion; }
    bool firmwareCurrent() const;

    // The attachment's edges: a log-in starts (or falls due), or ends.
    void attached();
    void detached();
    // Asks once more after a log-in that locked.
    void again();
    // A command of the user holds the session while it runs.
    bool held() const { return commandRunning; }
    void setHeld(bool held);
    // The command has ended: what fell due meanwhile starts.
    void resume();

signals:
    // What status panel 1 says of the log-in; the empty text when it says nothing.
    void message(const QString& text, const QString& toolTip);
    void settingsShown(bool shown);
    void readyChanged(bool ready);
    void lockedChanged();
    // The log-in's reading ended without an answer for these settings.
    void settingsNotAnswered(const QStringList& keys);

private:
    void start();
    void askPassword(int forSession);
    void passwordReply(int forSession, const SettingReply& reply);
    void passwordEntered(int forSession, int deviceValue, std::optional<int> entered);
    void retry(int forSession);
    void lock(const QString& text, const QString& toolTip, const QString& logged);
    void done(const QString& logged);
    void readSettings();
    void readLater(const DeviceMark& mark);
    void readVersion(const DeviceMark& mark);
    void end();

    const SessionPace pace;
    DeviceAttachment& attachment;
    DeviceRequests& requests;
    PasswordPrompt& password;
    SettingsReading& reading;
    EventLog& eventLog;

    State current = State::Idle;
    bool commandRunning = false;
    bool silentLogged = false; // this attachment's silence has been logged already
    // The sessions whose log-in succeeded, whose settings were all read, and whose device told
    // the firmware version; -1 while none.
    int loggedInSession = -1;
    int readSession = -1;
    int firmwareSession = -1;
    qint64 logInEntry = -1;
    QString firmwareVersion;
};
