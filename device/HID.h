#pragma once

#include "Reports.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

struct hid_device_; // hidapi's handle; every hidapi call stays inside HID

// Told "Attached" and "Detached"; called on the reader thread.
class ChangeStateEvent {
public:
    virtual ~ChangeStateEvent() = default;
    virtual void StateChanged(const QString& text) = 0;
};

// Listeners in the order they were added. The list does not own them.
class OnChangeStateList : public QList<ChangeStateEvent*> {};

// One request waiting for its answer. It lives on the requester's stack and is registered with
// the device for the length of its wait, so that the reader thread hands each answer to the
// request it belongs to: a get reply only to a get of the key it repeats, an acknowledgement
// only to a set. An answer meant for another request, or arriving when nothing waits for it,
// is dropped.
struct PendingReply {
    bool IsGet = false;
    QByteArray Key;   // get: the key the reply must repeat
    Report65 Reply{}; // get: the reply as read, report-ID byte first
    bool ReplyArrived = false;
};

enum class RequestResult { Answered, NotAttached, WriteFailed, NoAnswer };

// A communicator as the last reading of the list of HID devices found it.
struct ListedCommunicator {
    QByteArray Path;
    uint16_t ProductId = 0;
    QString Serial;
    bool InUse = false; // the one the tool has open
};

// The one communicator on USB, reached through hidapi. The device is the first HID interface
// in hidapi's order with vendor 04D8 and product 003F or 0061. It is opened twice: the reader
// thread reads from one handle while the UI thread writes requests through the other, because
// hidapi lets two threads share two handles of one device but not one handle.
//
// Threads: the reader thread alone enumerates, opens, reads and closes (hidapi's enumerate,
// open and close must not run on two threads at once). The UI thread writes, under WriteLock,
// which the reader thread also takes to close the write handle.
class HID {
public:
    static constexpr uint16_t VendorId = 0x04D8;
    static constexpr uint16_t ProductIds[] = {0x003F, 0x0061};
    static constexpr int MaxInterfaces = 1024;
    static constexpr int MaxWaitPasses = 1001;
    // A read waits in slices this long, so that a stop is seen without closing a handle from
    // another thread, which hidapi does not allow while a read blocks on it.
    static constexpr int ReadSliceMs = 50;
    // The pause between two searches where device nodes cannot be watched, and while the list
    // must be read again soon (see ListAgain).
    static constexpr std::chrono::milliseconds SearchPause{10};

    // Whether the search watches the HID device nodes and reads the list of HID devices only
    // when one has come, gone or changed its permissions, sleeping meanwhile (on Linux). A back
    // end whose devices have no nodes, the simulated communicator, clears it before any reader
    // thread starts, so that every search reads the list. Read by the reader thread.
    static inline std::atomic<bool> WatchDeviceNodes{true};
    // The folder whose hidraw nodes are watched. The simulated communicator points it at a
    // folder of its own when a test gives it one. Set before the reader thread starts.
    static inline QByteArray DeviceNodeDir{"/dev"};
    // While the nodes are watched the reader thread still reads the list at least this often,
    // so that a reading that failed or missed the device is not the last one before the next
    // plug-in. Read by the reader thread; written only by tests (before they start it), to tell
    // node events from this sweep.
    static inline std::atomic<std::chrono::milliseconds> SweepPeriod{std::chrono::seconds(1)};

    HID();
    ~HID();
    Q_DISABLE_COPY_MOVE(HID)

    // Reader thread.
    bool FindDevicePath();
    // While detached: sleeps until the next search is due. Where the nodes are watched, that is
    // when a node changes, after SearchPause while the list must be read again soon, and after
    // SweepPeriod at the latest; elsewhere after SearchPause. WakeSearch ends it at once.
    void WaitForSearch();
    // Reads the list of HID devices and attaches the communicator, unless nothing has changed
    // since a search that found no communicator and no sweep is due.
    void TryAttach();
    // Waits for the next input report; false when the device is gone or cancel was raised.
    bool ReadReport(Report65& buffer, const std::atomic<bool>& cancel);
    // Closes both handles; sends "Detached" when the device was attached.
    void Detach();
    // Hands a code-4 or code-5 input report to the waiting request it answers.
    void DeliverAnswer(const Report65& report);
    void NotifyStateChange(const QString& text);

    // UI thread.
    // Writes code-1 data reports; stops at the first failed write. Always true.
    bool SendData(const uint8_t* bytes, int length);
    // Writes one request and waits for its answer in at most MaxWaitPasses passes, each
    // processing pending UI events. The reader thread wakes the wait as soon as the answer is in.
    RequestResult SendRequest(const Report64& request, PendingReply& pending);

    // The version of the HID library in use.
    static QString LibraryVersion();

    // Any thread.
    // Every communicator the last reading of the list found, in hidapi's order. The tool works
    // with the first; more than one is worth telling the user, who may be setting up another
    // one than they think. While attached the list is read again when a hidraw node comes or
    // goes, where the nodes are watched.
    QList<ListedCommunicator> Communicators() const;
    bool IsAttached() const;
    // How many times the device has been attached so far. A pull-out and plug-in shows as a
    // change even when no one looked while the device was away.
    int Attachments() const;
    // Ends the reader thread's WaitForSearch at once, or its next one if it is not waiting.
    void WakeSearch();
    // The path (on Linux the hidraw node) of a communicator that is listed but cannot be
    // opened, as when no rule grants the user access to it; empty while there is none.
    QByteArray DeniedPath() const;

    QByteArray Path;                   // reader thread only: device path found last
    OnChangeStateList ChangeListeners; // filled before the reader thread starts
    Report65 LastInput{};              // reader thread only: the latest report read

private:
    // Test-only seam (fuzz/): registers a waiting request under ReplyLock as SendRequest does,
    // so that answers can be handed to it without a device and without the UI wait.
    friend struct HIDWaitingAccess;
    class NodeWatch;
    class SearchWake;

    bool WriteReport(const Report64& report);
    // Reads the list of HID devices into Listed; the path of the first communicator, or
    // nothing.
    QByteArray ListCommunicators();
    NodeWatch& Nodes();
    bool SearchDue();
    void SetDenied(const QByteArray& path);

    std::unique_ptr<NodeWatch> NodeWatcher; // reader thread only: created by the first wait
    // Created with the object, before the reader thread starts; raised by any thread.
    const std::unique_ptr<SearchWake> Wake;
    // Reader thread only: the next search reads the list even if no node changed. Set at first
    // and after a detach.
    bool ListAgain = true;
    // Reader thread only: when the list is read anyway, whatever the nodes do.
    std::chrono::steady_clock::time_point NextSweep;
    // Reader thread only: the communicator was listed but could not be opened at the last
    // search. Until a node changes, the list is read only at the sweep: reading it every pause
    // would keep the thread awake for a device that stays closed to this user.
    bool Denied = false;
    // Guards Denied's path for other threads: written by the reader thread, read by any.
    mutable std::mutex DeniedLock;
    QByteArray DeniedNode;

    // Guards Listed and OpenPath: written by the reader thread, read by any thread.
    mutable std::mutex ListedLock;
    QList<ListedCommunicator> Listed;
    QByteArray OpenPath; // the path attached, empty while detached
    // True from a successful TryAttach until Detach; written by the reader thread only.
    std::atomic<bool> Attached{false};
    // Raised by every successful TryAttach, before Attached; written by the reader thread only.
    std::atomic<int> AttachCount{0};
    hid_device_* ReadHandle = nullptr; // reader thread only
    hid_device_* WriteHandle = nullptr;
    // Guards WriteHandle: the UI thread writes through it, the reader thread opens and closes it.
    std::mutex WriteLock;
    // Guards Waiting and every PendingReply in it: the UI thread registers and withdraws, the
    // reader thread fills in answers.
    std::mutex ReplyLock;
    std::condition_variable ReplyWake;  // the reader thread wakes the waiting UI thread
    std::vector<PendingReply*> Waiting; // oldest first; nested requests wait behind outer ones
};
