#pragma once

#include "DeviceAttachment.h"
#include "DeviceMark.h"
#include "DeviceRequests.h"
#include "EventLog.h"
#include "HidConnection.h"
#include "LiveState.h"
#include "LogIn.h"
#include "PasswordPrompt.h"
#include "RecordFeed.h"
#include "SessionPace.h"
#include "SessionPrompts.h"
#include "SettingsReading.h"

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class SettingsModel;

// The tool's session with the communicator, the one object the window and the command line
// talk to. It owns the connection (and so the reader thread) and the device's requests, and
// composes the parts that each do one job: the attachment (DeviceAttachment: the tick's edges,
// the list of communicators, the link), the log-in (LogIn, with its password question,
// PasswordPrompt), the reading of the settings (SettingsReading) and the moving of the reader
// thread's records into the event log (RecordFeed). It hands the live state to whoever shows
// it, and says in status panel 1 what the attachment and the log-in last said.
//
// Once the device has stayed attached for TicksBeforeRefresh ticks, each tick refreshes the
// live state and takes at most one event into the list of last events. A detach hides the
// settings, the commands and the live state at once.
//
// Nothing here waits: requests return at once and their answers come later, so the tick and
// the window go on during a log-in and during a command. A command of the user (see
// SettingsCommands) holds the session while it runs; a log-in that falls due meanwhile waits
// for it to end, so that a log-in's reading never replaces the values being sent.
//
// Threads: UI thread, as are all its parts; the connection's reader thread hands reports over
// through it.
class DeviceSession : public QObject {
    Q_OBJECT
public:
    static constexpr int TickMs = 200;
    static constexpr int TicksBeforeRefresh = DeviceAttachment::TicksBeforeRefresh;
    // How soon a log-in asks a device that did not answer its password request again.
    static constexpr int LogInRetryMs = LogIn::RetryMs;

    // Status panel 0: the device's link.
    using Link = DeviceAttachment::Link;

    DeviceSession(SettingsModel& model, SessionPrompts& prompts, SessionPace pace = {},
                  QObject* parent = nullptr);
    ~DeviceSession() override;

    // Starts the connection's reader thread and the tick.
    void start();
    // Stops both; the reader thread ends before this returns.
    void stop();
    // One tick, as the timer runs it. Nothing escapes it.
    void tick();
    // The timer of the tick, for the tests and the benchmark that count, hold or speed up ticks.
    QTimer& tickTimer() { return ticker; }

    HidConnection& connection() { return hidConnection; }
    DeviceRequests& requests() { return deviceRequests; }
    EventLog& log() { return eventLog; }
    const EventLog& log() const { return eventLog; }
    SettingsModel& model() { return settings; }
    const SettingsModel& model() const { return settings; }
    SessionPrompts& prompts() { return sessionPrompts; }

    Link link() const { return attachment.link(); }
    // The node of a communicator listed but closed to this user, or held by another program of
    // ours; empty when there is none.
    QString deniedPath() const { return attachment.deniedPath(); }
    // The process holding a communicator in use (Link::InUse), where known; 0 otherwise.
    qint64 deviceHolder() const { return attachment.deviceHolder(); }
    // Whether the tick found the device attached: "USB: Connected".
    bool attached() const { return attachment.isOn(); }
    // The session's log-in succeeded.
    bool loggedIn() const { return logIn.loggedIn(); }
    // Logged in and every setting read: the commands can run.
    bool ready() const { return logIn.read(); }
    // Attached, and the log-in ended without opening the device (declined, or a password that
    // cannot be read); logInAgain asks once more.
    bool locked() const { return logIn.locked(); }
    void logInAgain() { logIn.again(); }
    // Whether a log-in is under way.
    bool loggingIn() const { return logIn.running(); }
    // The firmware version the device last told; kept when it goes, as the version last read.
    QString firmware() const { return logIn.firmware(); }
    // Whether the device attached now told it, rather than one attached before.
    bool firmwareCurrent() const { return logIn.firmwareCurrent(); }
    // What status panel 1 says: the firmware version, or why the device stays closed.
    QString message() const { return messageText; }
    QString messageToolTip() const { return messageTip; }
    // The time the device was last detached; null while attached or before any attach.
    qint64 detachedAt() const { return attachment.detachedAt(); }
    int sessionNumber() const { return attachment.session(); }
    // The sequence number in the log of the latest successful log-in's entry; -1 before the
    // first.
    qint64 lastLogInEntry() const { return logIn.lastEntry(); }

    // The device logged into in this session, for a command about to talk to it.
    DeviceMark mark() const { return logIn.mark(); }
    // Whether the device of the mark, logged into when the mark was taken, is still the one
    // attached: same session, not pulled out since, and attached.
    bool stillOn(const DeviceMark& mark) const { return attachment.stillOn(mark); }
    // The attachment, for a sequence of requests that checks its device before each.
    const DeviceAttachment& deviceAttachment() const { return attachment; }

    // Reads every setting in its order into the model, from the device of the mark (see
    // SettingsReading). `done` gets whether the reading went through to its end (the rows not
    // reached keep their values), how many settings the device answered, and those the device,
    // still there, did not answer (not read, in the model). It is not called once `context`
    // has been destroyed; without one, once the session has.
    using ReadDone = SettingsReading::Done;
    void readAll(const DeviceMark& mark, bool offerToKeep, ReadDone done);
    void readAll(const DeviceMark& mark, bool offerToKeep, const QObject* context, ReadDone done);
    // "Read 25 of 28: no answer for …", or the empty text when every setting was answered.
    static QString notAnsweredText(const QStringList& notAnswered) {
        return SettingsReading::notAnsweredText(notAnswered);
    }

    // Asks the user for a password through the prompts (see PasswordPrompt). `answer` is not
    // called once `context` has been destroyed; without one, once the session has.
    void promptPassword(SessionPrompts::PasswordQuestion question,
                        std::function<void(std::optional<int> entered)> answer);
    void promptPassword(SessionPrompts::PasswordQuestion question, const QObject* context,
                        std::function<void(std::optional<int> entered)> answer);

    // A command of the user runs: the session holds any log-in until it ends.
    bool busy() const { return logIn.held(); }
    void beginCommand();
    void endCommand();

signals:
    // link() changed, or the node of a denied device.
    void linkChanged();
    // message() changed.
    void messageChanged();
    // The settings are to be shown (after a successful log-in) or hidden (detached).
    void settingsShown(bool shown);
    // ready() changed.
    void readyChanged(bool ready);
    // locked() may have changed.
    void lockedChanged();
    // A reading of the settings is about to replace the values shown: text still being typed
    // goes into the model first.
    void readingSettings();
    // A reading asked for this setting and the device, still there, gave no answer: the model
    // holds it as not read.
    void settingNotAnswered(const QString& key);
    // The log-in's reading ended without an answer for these settings (notAnsweredText says
    // so); the others were read.
    void settingsNotAnswered(const QStringList& keys);
    // The live state of this tick; an event taken into the list of last events.
    void liveStateRefreshed(const LiveStateView& view);
    void eventTaken(const StampedText& event);
    // The device has gone: nothing it last said is its state now.
    void liveStateCleared();
    // The list of communicators found changed.
    void communicatorsChanged(const QList<ListedCommunicator>& communicators);
    // busy() changed.
    void busyChanged(bool busy);

private:
    void detachHandling();
    void showLiveState();
    void setMessage(const QString& text, const QString& toolTip = QString());

    SettingsModel& settings;
    SessionPrompts& sessionPrompts;
    const SessionPace pace;
    // Declared in the order they are made: each part refers to those above it.
    HidConnection hidConnection;
    DeviceRequests deviceRequests;
    EventLog eventLog;
    RecordFeed feed;
    DeviceAttachment attachment;
    PasswordPrompt password;
    SettingsReading reading;
    LogIn logIn;
    QTimer ticker;

    QString messageText;
    QString messageTip;
};
