#pragma once

#include "DeviceLock.h"
#include "DeviceWatch.h"
#include "Reports.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

struct hid_device_; // hidapi's handle; every hidapi call stays inside HidDevice

// One request waiting for its answer, registered with the device for the length of its wait, so
// that the reader thread hands each answer to the request it belongs to: a get reply only to a
// get of the key it repeats, an acknowledgement only to a set. An answer meant for another
// request, or arriving when nothing waits for it, is dropped.
struct PendingReply {
    bool isGet = false;
    QByteArray key;   // get: the key the reply must repeat
    Report65 reply{}; // get: the reply as read, report-ID byte first
    bool replyArrived = false;
};

// How the writing of a request went.
enum class RequestStart {
    Waiting,     // written; the answer, if one comes, is handed to the request
    NotAttached, // no device attached, or not the attachment asked for: nothing written
    WriteFailed, // the report could not be written
};

// A communicator as the last reading of the list of HID devices found it.
struct ListedCommunicator {
    QByteArray path;
    uint16_t productId = 0;
    QString serial;
    bool inUse = false; // the one the tool has open
};

// A communicator listed but left closed, and why.
struct ClosedCommunicator {
    enum class Why {
        NoAccess, // this user may not open it
        InUse,    // another program of ours holds it
    };
    QByteArray path; // empty while there is none
    Why why = Why::NoAccess;
    qint64 holder = 0; // InUse: the process that holds it, where the system tells

    bool operator==(const ClosedCommunicator&) const = default;
};

// The one communicator on USB, reached through hidapi. The device is the first HID interface
// in hidapi's order with vendor 04D8 and product 003F or 0061. It is opened twice: the reader
// thread reads from one handle while the UI thread writes requests through the other, because
// hidapi lets two threads share two handles of one device but not one handle.
//
// Threads: the reader thread alone enumerates, opens, reads and closes (hidapi's enumerate,
// open and close must not run on two threads at once). The UI thread writes, under writeLock,
// which the reader thread also takes to close the write handle.
class HidDevice {
public:
    static constexpr uint16_t VendorId = 0x04D8;
    static constexpr uint16_t ProductIds[] = {0x003F, 0x0061};
    static constexpr int MaxInterfaces = 1024;
    // A read waits in slices this long, so that a stop is seen without closing a handle from
    // another thread, which hidapi does not allow while a read blocks on it.
    static constexpr int ReadSliceMs = 50;
    // The pause between two searches where device nodes cannot be watched, and while the list
    // must be read again soon (see listAgain).
    static constexpr std::chrono::milliseconds SearchPause{10};

    using WatchMaker = std::function<std::unique_ptr<DeviceWatch>(std::function<void()> wake)>;
    // How the search watches for devices, set only by the simulated communicator, the tests and
    // the benchmark, before any reader thread starts (see the members they set).
    static void setWatchDeviceNodes(bool watch);
    static void setWatchMaker(WatchMaker maker);
    static void setDeviceNodeDir(const QByteArray& dir);
    static void setSweepPeriod(std::chrono::milliseconds period);

    // Called on the reader thread when the device is attached (true) or detached (false), and
    // when a waiting request has got its answer. Set before the reader thread starts.
    std::function<void(bool attached)> onAttachedChanged;
    std::function<void()> onAnswer;
    // Called on the reader thread as the device comes (true) or goes (false), before
    // isAttached() says so, with the attachment (see attachments()): what is recorded of it
    // comes before anything read on it, and before anyone who looks sees the change.
    std::function<void(bool attached, int attachment)> onEdge;

    HidDevice();
    ~HidDevice();
    Q_DISABLE_COPY_MOVE(HidDevice)

    // Reader thread.
    bool findDevicePath();
    // While detached: sleeps until the next search is due. Where the devices are watched, that
    // is when the watch tells of a change, after SearchPause while the list must be read again
    // soon, and after sweepPeriod at the latest; elsewhere after SearchPause. wakeSearch ends it
    // at once.
    void waitForSearch();
    // Reads the list of HID devices and attaches the communicator, unless nothing has changed
    // since a search that found no communicator and no sweep is due.
    void tryAttach();
    // Waits for the next input report; false when the device is gone or cancel was raised.
    bool readReport(Report65& buffer, const std::atomic<bool>& cancel);
    // Closes both handles; tells onAttachedChanged when the device was attached.
    void detach();
    // Ends the watch, where it was made: the reader thread's last call. (A Windows window must
    // be destroyed by the thread that made it.)
    void endWatch();
    // Hands a code-4 or code-5 input report to the waiting request it answers.
    void deliverAnswer(const Report65& report);

    // UI thread.
    // Registers `pending` for its answer, then writes the request. Unless it is Waiting, nothing
    // stays registered. The request stays registered until withdraw. With an attachment (see
    // attachments()), the request is written only while that attachment lasts: a device plugged
    // in again since then is NotAttached, however quickly it came back.
    RequestStart startRequest(const Report64& request, PendingReply& pending, int attachment = 0);
    // Withdraws a registered request: whether its answer had arrived. After it returns, the
    // reader thread no longer touches `pending`.
    bool withdraw(PendingReply& pending);
    // Whether a registered request has got its answer.
    bool hasAnswer(const PendingReply& pending);
    // How many acknowledgements arrived that no waiting set took, since the last call.
    int takeUnmatchedAcknowledgements();

    // The version of the HID library in use.
    static QString libraryVersion();

    // Any thread.
    // Every communicator the last reading of the list found, in hidapi's order. The tool works
    // with the first; more than one is worth telling the user, who may be setting up another
    // one than they think. While attached the list is read again when the watch tells of a
    // device that came or went.
    QList<ListedCommunicator> communicators() const;
    bool isAttached() const;
    // How many times the device has been attached so far. A pull-out and plug-in shows as a
    // change even when no one looked while the device was away.
    int attachments() const;
    // Ends the reader thread's waitForSearch at once, or its next one if it is not waiting.
    void wakeSearch();
    // The path (on Linux the hidraw node) of a communicator that is listed but cannot be
    // opened, as when no rule grants the user access to it (Linux), another program holds it
    // (Windows) or another program of ours holds it; empty while there is none.
    QByteArray deniedPath() const;
    // The same, with why.
    ClosedCommunicator closedCommunicator() const;

    QByteArray foundPath; // reader thread only: device path found last

private:
    // Whether the search watches the HID devices (their nodes on Linux, the system's device
    // notifications on Windows) and reads the list of HID devices only when one has come, gone
    // or changed its permissions, sleeping meanwhile. A back end whose devices have no nodes and
    // raise no notifications, the simulated communicator, clears it before any reader thread
    // starts, so that every search reads the list. Written before a reader thread starts; read by
    // the reader thread.
    static inline std::atomic<bool> watchDeviceNodes{true};
    // Makes the watch, on the reader thread; `wake` ends the reader thread's wait and may be
    // called from any thread. Empty: the platform's own. A test sets a fake before any reader
    // thread starts, to drive the search as Windows' notifications drive it.
    static inline WatchMaker makeWatch;
    // The folder whose hidraw nodes are watched. The simulated communicator points it at a
    // folder of its own when a test gives it one. Set before the reader thread starts.
    static inline QByteArray deviceNodeDir{"/dev"};
    // While the devices are watched the reader thread still reads the list at least this often,
    // so that a reading that failed or missed the device is not the last one before the next
    // plug-in. Read by the reader thread; written only by tests (before they start it), to tell
    // node events from this sweep.
    static inline std::atomic<std::chrono::milliseconds> sweepPeriod{std::chrono::seconds(1)};

    // Test-only seam (fuzz/): registers a waiting request under replyLock as startRequest
    // does, so that answers can be handed to it without a device.
    friend struct HidDeviceWaitingAccess;
    class NodeWatch;
    class InterfaceWatch;
    class SearchWake;

    RequestStart writeRequest(const Report64& report, int attachment);
    // Reads the list of HID devices into listed; the path of the first communicator, or
    // nothing.
    QByteArray listCommunicators();
    DeviceWatch& watch();
    bool searchDue();
    void setDenied(const QByteArray& path,
                   ClosedCommunicator::Why why = ClosedCommunicator::Why::NoAccess,
                   qint64 holder = 0);

    std::unique_ptr<DeviceWatch> watcher; // reader thread only: created by the first wait
    // Created with the object, before the reader thread starts; raised by any thread.
    const std::unique_ptr<SearchWake> wake;
    // Reader thread only: the next search reads the list even if the watch told of no change.
    // Set at first and after a detach.
    bool listAgain = true;
    // Reader thread only: when the list is read anyway, whatever the nodes do.
    std::chrono::steady_clock::time_point nextSweep;
    // Reader thread only: the communicator was listed but could not be opened at the last
    // search. Until the watch tells of a change, the list is read only at the sweep: reading it
    // every pause would keep the thread awake for a device that stays closed to this user.
    bool denied = false;
    // Guards deniedNode: written by the reader thread, read by any.
    mutable std::mutex deniedLock;
    ClosedCommunicator deniedNode;
    DeviceLock nodeLock; // reader thread only: held while attached

    // Guards listed and openPath: written by the reader thread, read by any thread.
    mutable std::mutex listedLock;
    QList<ListedCommunicator> listed;
    QByteArray openPath; // the path attached, empty while detached
    // True from a successful tryAttach until detach; written by the reader thread only.
    std::atomic<bool> attached{false};
    // Raised by every successful tryAttach, before attached, under writeLock with writeHandle,
    // so that a write sees the attachment of its handle; written by the reader thread only.
    std::atomic<int> attachCount{0};
    hid_device_* readHandle = nullptr; // reader thread only
    hid_device_* writeHandle = nullptr;
    // Guards writeHandle: the UI thread writes through it, the reader thread opens and closes it.
    std::mutex writeLock;
    // Guards waiting and every PendingReply in it: the UI thread registers and withdraws, the
    // reader thread fills in answers.
    std::mutex replyLock;
    std::vector<PendingReply*> waiting; // oldest first
    // Acknowledgements no waiting set took; raised by the reader thread, taken by the UI thread.
    std::atomic<int> unmatchedAcknowledgements{0};
};
