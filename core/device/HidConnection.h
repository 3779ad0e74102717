#pragma once

#include "HidDevice.h"
#include "Reports.h"
#include "StateFields.h"

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <QObject>
#include <QString>

// An event text and when it arrived, in milliseconds since the epoch.
struct StampedText {
    QString text;
    qint64 stamp = 0;
};

// What the reader thread saw, for the event log: the device attached or detached, an event, or a
// status text that changed. Stamped when it happened, in milliseconds since the epoch.
struct DeviceRecord {
    // Codes beside those of the reports: the device's coming and going.
    static constexpr uint8_t AttachedCode = 1;
    static constexpr uint8_t DetachedCode = 2;

    qint64 stamp = 0;
    // AttachedCode, DetachedCode, EventCode for an event, else the status code whose text
    // changed
    uint8_t code = 0;
    QString text;
    QString previous; // a status text: the one it replaced
    // The attachment it arrived on (HidDevice::attachments), so that the log can put the
    // reports of a device plugged in again after its "Device attached".
    int attachment = 0;
};

// The connection to the communicator over USB HID. start() creates the device object and the
// reader thread, which searches for the device while it is absent (HidDevice::waitForSearch says
// how often) and, while it is present, reads every input report and applies it with
// dispatchInput: answers go to the waiting request, status texts are kept, events are queued.
//
// Threads: the UI thread constructs, starts, stops and destroys the connection and reads what it
// keeps; the reader thread runs between start and stop. The signals are emitted on the reader
// thread: receivers on the UI thread get them queued, as Qt queues a signal that crosses
// threads.
class HidConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int EventRingSize = 256;
    // Records wait here for the UI thread's next tick, which takes them all; at 100 events a
    // second this is over a minute of a UI thread that does not tick.
    static constexpr int RecordQueueSize = 8192;
    // What nextEvent gives when no event waits.
    static inline const QString NoEventText = QStringLiteral("0");

    explicit HidConnection(QObject* parent = nullptr);
    ~HidConnection() override;
    Q_DISABLE_COPY_MOVE(HidConnection)

    // Starts the reader thread; false when it already runs.
    bool start();
    // Ends the reader thread (the device is closed and detachment told if it was attached),
    // then deletes the device object. Returns at once on a connection that is not running.
    void stop();

    // The device object: created by start, deleted by stop; null before and after.
    HidDevice* device() const { return hid.get(); }
    bool isAttached() const;
    // How many times the device has been attached; 0 without a device object.
    int attachments() const;
    QByteArray deniedPath() const;
    ClosedCommunicator closedCommunicator() const;
    QList<ListedCommunicator> communicators() const;

    // A consistent copy of the status texts.
    StatusTexts status() const;
    // The oldest event text not yet taken with the time it arrived; NoEventText and no time
    // when there is none.
    StampedText nextEvent();
    // Every record queued since the last call, oldest first. `lost` is set to how many gave way
    // to newer ones meanwhile, before those returned.
    std::deque<DeviceRecord> takeRecords(qint64& lost);

    // Applies one input report (65 bytes as read). Called by the reader thread; may also be
    // called on a connection that was never started, where answers are dropped.
    void dispatchInput(const Report65& report);
    // Appends an event text, stamped now, to the ring and to the records; when either is full
    // its oldest entry gives way. Empty texts are not queued.
    void queueEvent(const QString& text);

signals:
    // The device was attached (true) or detached (false). Reader thread.
    void attachedChanged(bool attached);
    // A waiting request has got its answer. Reader thread.
    void answerArrived();

private:
    void readerThread();
    void queueEvent(const QString& text, qint64 stamp, int attachment);
    void queueRecord(DeviceRecord record);

    std::unique_ptr<HidDevice> hid;
    std::thread reader;
    // Set by stop on the UI thread; the reader thread ends when it sees it.
    std::atomic<bool> stopRequested{false};
    // Guards texts: replaced by the reader thread, copied by the UI thread.
    mutable std::mutex statusLock;
    StatusTexts texts;
    // Guards eventRing, eventReadPos and eventCount: the reader thread appends, the UI thread
    // takes.
    std::mutex eventLock;
    std::array<StampedText, EventRingSize> eventRing;
    int eventReadPos = 0;
    int eventCount = 0;
    // Guards records and recordsLost: the reader thread appends, the UI thread takes them all.
    std::mutex recordLock;
    std::deque<DeviceRecord> records;
    qint64 recordsLost = 0;
};
