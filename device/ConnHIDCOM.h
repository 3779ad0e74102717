#pragma once

#include "ConnectionInterface.h"
#include "HID.h"
#include "Reports.h"

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <QString>

class ConnHIDCOM;

// The device's latest status reports, one text per status code.
struct StatusTexts {
    QString GsmSignal;     // 200
    QString GprsState;     // 210
    QString InputZ1;       // 202
    QString InputZ2;       // 203
    QString SimStatus;     // 204
    QString LineState;     // 205
    QString EventText;     // 206
    QString LastStation;   // 207
    QString Station1State; // 208
    QString Station2State; // 209
};

// An event text and when it arrived, in milliseconds since the epoch.
struct StampedText {
    QString Text;
    qint64 Stamp = 0;
};

// What the reader thread saw, for the event log: an event, or a status text that changed. Stamped
// when its report arrived, in milliseconds since the epoch.
struct DeviceRecord {
    qint64 Stamp = 0;
    uint8_t Code = 0; // EventCode for an event, else the status code whose text changed
    QString Text;
    QString Previous; // a status text: the one it replaced
    // The attachment it arrived on (HID::Attachments), so that the log can put the reports of
    // a device plugged in again after its "Device attached".
    int Attachment = 0;
};

// Passes the device's "Attached" and "Detached" on to the connection's own listeners.
class HIDChangeStateEvent : public ChangeStateEvent {
public:
    explicit HIDChangeStateEvent(ConnHIDCOM* owner) : Owner(owner) {}
    void StateChanged(const QString& text) override;

    ConnHIDCOM* const Owner;
};

// The connection to the communicator over USB HID. Start creates the device object and the
// reader thread, which searches for the device while it is absent (HID::WaitForSearch says how
// often) and, while it is present, reads every input report and applies it with DispatchInput.
// The UI thread makes requests through Device (see SettingRequests.h), reads Status() and takes
// events with NextEventText().
//
// Threads: the UI thread constructs, starts, stops and destroys the connection; the reader
// thread runs between Start and Stop.
class ConnHIDCOM : public Connection {
public:
    using StatusTexts = ::StatusTexts;
    static constexpr int EventRingSize = 256;
    // Records wait here for the UI thread's next tick, which takes them all; at 100 events a
    // second this is over a minute of a UI thread that does not tick.
    static constexpr int RecordQueueSize = 8192;

    ConnHIDCOM();
    ~ConnHIDCOM() override;

    bool IsOpen() override;
    bool Send(const uint8_t* bytes, int length) override;
    void SendText(const QString& text) override;
    // Starts the reader thread; false when it already runs.
    bool Start() override;
    // Ends the reader thread (the device is closed and "Detached" sent if it was attached),
    // then deletes Device. Returns at once on a connection that is not running. Not to be
    // called from inside a waiting request.
    void Stop() override;
    QString Name() override;
    virtual bool IsConnected();

    // Reader thread: passes "Attached" and "Detached" to ChangeListeners.
    void NotifyStateChange(const QString& text);
    // Appends an event text, stamped now, to the ring and to the records; when either is full
    // its oldest entry gives way. Empty texts are not queued.
    void QueueEvent(const QString& text);
    // UI thread: the oldest event text not yet taken, or "0" when there is none.
    QString NextEventText();
    // UI thread: the same with the time it arrived; "0" and no time when there is none.
    StampedText NextEvent();
    // UI thread: every record queued since the last call, oldest first. `lost` is set to how
    // many gave way to newer ones meanwhile, before those returned.
    std::deque<DeviceRecord> TakeRecords(qint64& lost);
    // Applies one input report (65 bytes as read). Called by the reader thread; may also be
    // called on a connection that was never started, where answers are dropped.
    void DispatchInput(const Report65& report);
    // A consistent copy of all ten status texts.
    StatusTexts Status() const;

    // The device object, owned: created by Start, deleted by Stop once the reader thread has
    // ended; null before Start and after Stop. Read on the UI thread as DeviceConn->Device.
    HID* Device = nullptr;
    // Listeners for "Attached" and "Detached", called on the reader thread. Add them before
    // Start.
    OnChangeStateList ChangeListeners;
    // Set by Stop on the UI thread; the reader thread ends when it sees it.
    std::atomic<bool> StopRequested{false};
    // False while a reader thread runs: cleared by Start on the UI thread, set by the reader
    // thread as its last act.
    std::atomic<bool> ThreadDone{true};

private:
    void ReaderThread();
    void QueueEvent(const QString& text, qint64 stamp, int attachment);
    void QueueRecord(DeviceRecord record);

    std::thread Reader;
    std::unique_ptr<HIDChangeStateEvent> Forwarder;
    // Guards Texts: replaced by the reader thread, copied by the UI thread.
    mutable std::mutex StatusLock;
    StatusTexts Texts;
    // Guards EventRing, EventReadPos and EventCount: the reader thread appends, the UI thread
    // takes.
    std::mutex EventLock;
    std::array<StampedText, EventRingSize> EventRing;
    int EventReadPos = 0;
    int EventCount = 0;
    // Guards Records and RecordsLost: the reader thread appends, the UI thread takes them all.
    std::mutex RecordLock;
    std::deque<DeviceRecord> Records;
    qint64 RecordsLost = 0;
};
