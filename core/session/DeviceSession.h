#pragma once

#include "DeviceRequests.h"
#include "EventLog.h"
#include "HidConnection.h"
#include "LiveState.h"
#include "SessionPrompts.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QTimer>

class SettingsModel;

// How a program meets the device. The window notices an attach at its next tick and pauses
// before the log-in, as the device has always been given time to settle; a program run for one
// command notices it as the reader thread tells it and asks at once.
struct SessionPace {
    int connectPauseMs = 100;
    bool attachAtOnce = false;
    // Whether a log-in that succeeded reads every setting and the firmware version. A program
    // run for one command that needs neither, as a password change, logs in without them.
    bool readSettings = true;
};

// Which device a command works on: the session and the attachment that session's log-in was
// made on. A command checks it before every request, so that nothing it sends reaches a device
// that was pulled out and plugged in (or replaced) since that log-in.
struct DeviceMark {
    int session = 0;
    int attachments = 0;
    bool loggedIn = false; // the session's log-in had succeeded when the mark was taken
};

// The tool's session with the communicator: it owns the connection (and so the reader thread)
// and the device's requests, watches the device from a tick, logs into each device that is
// plugged in (asking for its password through the prompts), reads its settings into the model,
// keeps the event log and hands the live state to whoever shows it.
//
// The tick samples whether the device is attached; every attach and every detach starts a new
// session, and so does a pull-out and plug-in between two ticks. Once the device has stayed
// attached for TicksBeforeRefresh ticks, each tick refreshes the live state and takes at most
// one event into the list of last events. On an attach the session logs in: after a pause it
// asks for "PW"; no answer is asked again later, a value that is not a whole number locks, the
// no-password value opens, any other asks for the password until it matches or is declined.
// A log-in that succeeded shows the settings, reads all 28 of them in their order, shows the
// commands and reads the firmware version (unless the pace says to read none). A detach hides
// them all at once.
//
// Nothing here waits: requests return at once and their answers come later, so the tick and
// the window go on during a log-in and during a command. A command of the user (see
// SettingsCommands) holds the session while it runs; a log-in that falls due meanwhile waits
// for it to end, so that a log-in's reading never replaces the values being sent.
//
// Threads: UI thread; the connection's reader thread hands reports over through it.
class DeviceSession : public QObject {
    Q_OBJECT
public:
    static constexpr int TickMs = 200;
    static constexpr int TicksBeforeRefresh = 4;
    // How soon a log-in asks a device that did not answer its password request again.
    static constexpr int LogInRetryMs = 3000;

    // Status panel 0: the device's link.
    enum class Link { Disconnected, NoAccess, InUse, Connected };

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

    Link link() const { return shownLink; }
    // The node of a communicator listed but closed to this user, or held by another program of
    // ours; empty when there is none.
    QString deniedPath() const { return QString::fromLocal8Bit(deniedShown.path); }
    // The process holding a communicator in use (Link::InUse), where known; 0 otherwise.
    qint64 deviceHolder() const { return deniedShown.holder; }
    // Whether the tick found the device attached: "USB: Connected".
    bool attached() const { return wasConnected; }
    // The session's log-in succeeded.
    bool loggedIn() const { return wasConnected && loggedInSession == session; }
    // Logged in and every setting read: the commands can run.
    bool ready() const { return loggedIn() && readSession == session; }
    // Attached, and the log-in ended without opening the device (declined, or a password that
    // cannot be read); logInAgain asks once more.
    bool locked() const;
    void logInAgain();
    // Whether a log-in is under way.
    bool loggingIn() const { return logInRunning; }
    // The firmware version the device last told; kept when it goes, as the version last read.
    QString firmware() const { return firmwareVersion; }
    // Whether the device attached now told it, rather than one attached before.
    bool firmwareCurrent() const { return wasConnected && firmwareSession == session; }
    // What status panel 1 says: the firmware version, or why the device stays closed.
    QString message() const { return messageText; }
    QString messageToolTip() const { return messageTip; }
    // The time the device was last detached; null while attached or before any attach.
    qint64 detachedAt() const { return detachedStamp; }
    int sessionNumber() const { return session; }
    // The sequence number in the log of the latest successful log-in's entry; -1 before the
    // first.
    qint64 lastLogInEntry() const { return logInEntry; }

    // The device logged into in this session, for a command about to talk to it.
    DeviceMark mark() const;
    // Whether the device of the mark, logged into when the mark was taken, is still the one
    // attached: same session, not pulled out since, and attached.
    bool stillOn(const DeviceMark& mark) const;

    // Reads every setting in its order into the model, from the device of the mark. With
    // `offerToKeep`, values not stored that the reading replaced are offered back (the log-in's
    // reading). `done` gets whether the reading went through to its end (the rows not reached
    // keep their values), how many settings the device answered, and those the device, still
    // there, did not answer (not read, in the model).
    using ReadDone = std::function<void(bool read, int answered, const QStringList& notAnswered)>;
    void readAll(const DeviceMark& mark, bool offerToKeep, ReadDone done);
    // "Read 25 of 28: no answer for …", or the empty text when every setting was answered.
    static QString notAnsweredText(const QStringList& notAnswered);

    // Asks the user for a password through the prompts. A question still open when a device is
    // attached is withdrawn, and its asker then gets it as declined, on the event loop: a command
    // that waits on it ends, and the log-in it holds up starts. An answer the prompts give to a
    // withdrawn question after all is dropped.
    void promptPassword(SessionPrompts::PasswordQuestion question,
                        std::function<void(std::optional<int> entered)> answer);

    // A command of the user runs: the session holds any log-in until it ends.
    bool busy() const { return commandRunning; }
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
    void attachHandling(int attachments);
    void disconnectHandling();
    void showAccess(const ClosedCommunicator& closed);
    void setMessage(const QString& text, const QString& toolTip = QString());
    void startLogIn();
    void askPassword(int forSession);
    void passwordReply(int forSession, const SettingReply& reply);
    void passwordEntered(int forSession, int deviceValue, std::optional<int> entered);
    void retryLogIn(int forSession);
    void lock(const QString& text, const QString& toolTip, const QString& logged);
    void logInDone(const QString& logged);
    void readSettingsOfLogIn();
    void readVersion(const DeviceMark& mark);
    void endLogIn();
    void withdrawPassword();
    void takeDeviceRecords();
    // The records waiting in the connection as log entries, in their order.
    std::vector<LogEntry> deviceEntries();

    SettingsModel& settings;
    SessionPrompts& sessionPrompts;
    const SessionPace pace;
    HidConnection hidConnection;
    DeviceRequests deviceRequests;
    EventLog eventLog;
    QTimer ticker;

    // The edge detector of the tick: the attached state it last acted on, the latest sample,
    // and the ticks counted while attached (up to TicksBeforeRefresh).
    bool wasConnected = false;
    bool devicePresent = false;
    int attachTicks = 0;

    int session = 0;
    // The device's attachment count when the attach was handled.
    int connectedAttachments = 0;
    // The sessions whose log-in succeeded, and whose settings were all read; -1 while none.
    int loggedInSession = -1;
    int readSession = -1;
    int firmwareSession = -1; // the session whose device told the firmware version
    bool logInRunning = false;
    bool logInPending = false;   // falls due when the running command ends
    bool readingPending = false; // the log-in's reading, again, when the running command ends
    bool retryPending = false;   // a device that did not answer is asked again
    bool silentLogged = false;   // this attachment's silence has been logged already
    bool commandRunning = false;
    qint64 logInEntry = -1;
    qint64 detachedStamp = 0;

    // The answer of the password question last asked, emptied once given or withdrawn.
    std::shared_ptr<std::function<void(std::optional<int>)>> openQuestion;

    Link shownLink = Link::Disconnected;
    ClosedCommunicator deniedShown;
    QString messageText;
    QString messageTip;
    QString firmwareVersion;
    QList<ListedCommunicator> communicatorsShown;

    // The last attachment whose coming, and whose going, the log tells.
    int attachLogged = 0;
    int detachLogged = 0;
};
