#pragma once

#include "HidDevice.h"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

class HidConnection;

// How a set request ended.
enum class SetResult {
    Acknowledged,      // the device acknowledged it
    NotAttached,       // no device attached; nothing sent
    TooLong,           // key "=" value exceeds 59 characters; nothing sent, nothing cut
    CannotTravel,      // the value holds a character that cannot travel; nothing sent
    WriteFailed,       // the report could not be written
    NoAcknowledgement, // written, but its acknowledgement was not seen: the device may hold it
    NotTaken, // acknowledged, but read back the device held another value: the acknowledgement
              // was an earlier request's
    // Never the result of a request: a command that stops sending because the device it started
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
    GetResult result = GetResult::NoDevice;
    QString value; // empty unless answered
};

// How a set request ended, and what the device was found to hold where it was read back.
struct SetReply {
    SetResult result = SetResult::NotAttached;
    std::optional<QString> held; // NotTaken: the value the device holds
};

// Why a setting did not reach the device, in words for the user: "not acknowledged by the
// device". The value is the one that was to be sent; the empty text for Acknowledged.
QString setResultReason(SetResult result, const QString& value);
// Whether a set request that ended so was written to the device (and so may have reached it).
bool wasSent(SetResult result);

// The setting requests of the device, one on the wire at a time. A request is written at once,
// or after the one before it has ended, and returns: its answer, the end of its wait or the
// device's going arrives later on the UI thread, through the callback it was given. Nothing
// waits for an answer, so the event loop, the 200 ms tick and the window go on meanwhile.
//
// An acknowledgement names no key and the protocol numbers no request, so once a set has run
// out of its wait, its acknowledgement may still come and end the wait of a later set. The
// acknowledgements owed are counted: every set written owes one, every acknowledgement that
// arrives (taken by a set, or by none) pays the oldest, and a set written LateAnswerWindow ago
// owes nothing more (the device ignored it). An acknowledgement is taken as the waiting set's own
// only when it pays the last one owed; otherwise the set counts as acknowledged only when its
// value, read back with a get whose reply names its key, is the one sent. Nothing here assumes
// that the device answers in order.
//
// Threads: UI thread only; the connection's reader thread hands answers to the request on the
// wire and tells it through the connection's answerArrived.
class DeviceRequests : public QObject {
    Q_OBJECT
public:
    // The most a request waits for its answer: about the thousand passes of a millisecond the
    // device has always been given.
    static constexpr std::chrono::milliseconds AnswerWait{1001};
    // How long after a set that ran out of its wait its acknowledgement may still come: five
    // times the wait that a device has always kept.
    static constexpr std::chrono::milliseconds LateAnswerWindow{5 * AnswerWait};

    using GetDone = std::function<void(const SettingReply& reply)>;
    using SetDone = std::function<void(const SetReply& reply)>;

    explicit DeviceRequests(HidConnection& connection, QObject* parent = nullptr);
    ~DeviceRequests() override;

    // Reads a setting. The reply repeats the key; its value is what the device gave.
    // With an attachment of the device (HidDevice::attachments()), a request reaches only that
    // attachment: to a device plugged in again since, it is not written, as to none.
    // `done` is never called once `context` has been destroyed, as a slot is not: a request
    // stays queued and on the wire after its maker has gone.
    void get(const QString& key, const QObject* context, GetDone done, int attachment = 0);
    // Writes a setting and waits for the acknowledgement, reading the value back where the
    // acknowledgement may be an earlier set's. Texts travel as Latin-1, never changed on the
    // way: nothing is turned into "?" and nothing is cut. The context as for get().
    void set(const QString& key, const QString& value, const QObject* context, SetDone done,
             int attachment = 0);
    // Without a context, for a caller whose callback outlives the requests in any case.
    void get(const QString& key, GetDone done, int attachment = 0);
    void set(const QString& key, const QString& value, SetDone done, int attachment = 0);

    // Whether no request is on the wire or queued.
    bool idle() const;

    // Whether the answer of the request on the wire has arrived and its notice not yet been
    // handled. The reader thread tells of an answer and of a pull-out right after it by two
    // queued signals, and a timer may run between them.
    bool answerWaiting() const;

    // Whether an acknowledgement now might be that of a set that ran out of its wait.
    bool lateAnswerPossible();

signals:
    // A set request went on the wire (true) or ended (false): "Settings changing...".
    void settingChanging(bool changing);

private:
    struct Request {
        bool isGet = false;
        QString key;
        QString value;
        GetDone getDone;
        SetDone setDone;
        int attachment = 0;
    };

    void writeNext();
    void answerArrived();
    void attachedChanged(bool attached);
    void waitEnded();
    // Ends the request on the wire: withdraws it and calls its callback, then writes the next.
    // deviceGone: the device was pulled out while it waited.
    void finish(bool deviceGone);
    void complete(Request request, const SettingReply& reply, const SetReply& result);
    // Reads the value of an acknowledged set back before its caller is told.
    void readBack(Request set);

    using Clock = std::chrono::steady_clock;

    HidConnection& connection;
    std::deque<Request> queue; // the first is on the wire while `onWire`
    bool onWire = false;
    PendingReply pending;
    int attachmentsAtWrite = 0;
    Clock::time_point writtenAt; // of the request on the wire
    QTimer wait;
    // Counts the acknowledgements that came since, and forgets what another attachment, or a
    // set written LateAnswerWindow ago, owes.
    void settleOwed();
    // When each set written whose acknowledgement is still owed was written, oldest first, and
    // the attachment they were written to.
    std::deque<Clock::time_point> owed;
    int owedAttachment = 0;
};
