#pragma once

#include "DeviceRequests.h"
#include "DeviceSession.h"
#include "RequestSequence.h"
#include "SettingChecks.h"

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QStringList>

class SettingsModel;

// One setting that did not reach the device, and why.
struct SendFailure {
    QString key;
    QString value; // as it was to be sent
    SetResult result;
};

// How a command ended.
struct CommandOutcome {
    enum class Kind { Store, StoreChanges, Open, ReadAgain, PasswordChange };
    Kind what = Kind::Store;
    // Sets: how many were to be sent, and those that did not reach the device, in their order.
    int total = 0;
    std::vector<SendFailure> failures;
    // A reading: whether every setting was read. A password change: whether it was sent and
    // acknowledged; false also when it was declined.
    bool done = false;
    // A reading: how many settings the device answered, and the keys it was asked for and gave
    // no answer to, in the settings' order.
    int read = 0;
    QStringList notAnswered;
    // Sets stopped by stop(): the settings not sent, in their order.
    QStringList notSent;
    // A password change: how its set request ended; nothing when none was sent.
    std::optional<SetResult> passwordResult;
};

// The commands of the user on the device of the session: Store (every value), Store changes
// (the values not stored), the sending of a file's values (Open), reading the settings again
// and the password change. One runs at a time, holding the session (no log-in starts inside
// it); each sends only to the device logged into when the user started it (the mark it is
// given, taken before any question the window asked about it): once that device has been
// pulled out, with or without coming back, it sends nothing more and names what it did not
// send. A setting counts as stored only when the device is known to hold it; one sent and not
// acknowledged may hold either value. Each ends with finished(); one whose object is destroyed
// first never calls back, and lets the session go.
//
// Threads: UI thread.
class SettingsCommands : public QObject {
    Q_OBJECT
public:
    SettingsCommands(DeviceSession& session, QObject* parent = nullptr);
    ~SettingsCommands() override;

    bool running() const { return runningCommand; }

    // Each returns false, and does nothing, while another command runs. Without a mark, the
    // device logged into now.
    // Every value but those not read from the device and given no value since.
    bool storeAll(std::optional<DeviceMark> from = {});
    bool storeChanges(std::optional<DeviceMark> from = {});
    // Shows each of `values` in the model, then sends it, in the settings' order; the keys not
    // among them are neither shown nor sent.
    bool open(const SettingValues& values, std::optional<DeviceMark> from = {});
    bool readAgain(std::optional<DeviceMark> from = {});
    // Asks for the new password through the session's prompts and sets it as "PW". Confirmed
    // by reading it back where its acknowledgement may be an earlier set's.
    bool changePassword(std::optional<DeviceMark> from = {});
    // Ends the sending of Store, Store changes or Open once the request on the wire has ended:
    // nothing more is sent, and the outcome names the settings not sent. Does nothing to the
    // other commands, which end on their own.
    void stop();

    // "Not every setting was stored on the device.", with what was not sent and why, and what
    // was sent and not acknowledged; the empty text when every one was.
    static QString failureMessage(const std::vector<SendFailure>& failures);
    // The log's line after a command that set: "Settings stored: 25 of 28 acknowledged", and
    // how many of the rest were sent and not acknowledged, and how many not sent.
    static QString storedText(const CommandOutcome& outcome);
    // Why the failure's setting did not reach the device (setResultReason); for a secret, without
    // naming any character of its value.
    static QString failureReason(const SendFailure& failure);

signals:
    // n of the command's total sent so far.
    void progress(int sent, int total);
    void finished(const CommandOutcome& outcome);

private:
    // Sends `keys` in their order, each with the value `valueOf` gives at its turn.
    void send(CommandOutcome::Kind kind, const DeviceMark& mark, const QStringList& keys,
              std::function<QString(const QString& key)> valueOf);
    void begin();
    void end(const CommandOutcome& outcome);

    DeviceSession& session;
    SettingsModel& model;
    bool runningCommand = false;
    // The session the running command holds, for the destructor: it may have gone first.
    QPointer<DeviceSession> heldSession;
    // The sending of Store, Store changes or Open, and its outcome so far.
    QPointer<RequestSequence> sequence;
    CommandOutcome sending;
};
