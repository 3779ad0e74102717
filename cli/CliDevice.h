#pragma once

#include "HidConnection.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

// The communicator as a command uses it: the connection started at once, waited for, and
// the attachment a command logged into, so that nothing reaches a device that was pulled out
// and plugged in (or replaced) meanwhile.
//
// Threads: the main thread runs the commands and makes every request; the connection's reader
// thread attaches the device and reads its reports.
class CliDevice {
public:
    // The shortest wait for a device: time for one that is plugged in already to be opened.
    static constexpr std::chrono::milliseconds ShortestWait{100};

    CliDevice();
    // Leaves the reader thread running: the program ends right after its command, through
    // EndProcess, and stopping the thread would wait out its read slice.
    ~CliDevice();
    CliDevice(const CliDevice&) = delete;
    CliDevice& operator=(const CliDevice&) = delete;

    ConnHIDCOM* conn() const { return &link->conn; }
    bool Attached() const { return link->conn.IsConnected(); }

    // Waits until a device is attached, processing events meanwhile; false when none was
    // within the wait (never shorter than ShortestWait) or a caught signal came (Interrupted).
    // Marks the attachment it found.
    bool waitAttached(std::chrono::milliseconds wait);
    // Whether the device marked by WaitAttached is still the one attached.
    bool stillOn() const;
    // A command works with one communicator and never picks one of several silently: the
    // message that lists them, when more than one is attached; nothing otherwise.
    std::optional<QString> severalAttached() const;
    // Where a communicator is listed but cannot be opened by this user; empty when none is.
    QString deniedPath() const;

private:
    // Wakes the main thread's wait when the reader thread attaches the device.
    class AttachWake : public ChangeStateEvent {
    public:
        void stateChanged(const QString& text) override;
        void Wait(std::chrono::milliseconds most, const ConnHIDCOM& conn);

    private:
        // Pairs with Woken; the reader thread takes it to notify, the main thread to wait.
        std::mutex lock;
        std::condition_variable woken;
    };

    // The connection and its listener, which the reader thread calls; never destroyed, as
    // the reader thread is never stopped.
    struct Link {
        AttachWake wake;
        ConnHIDCOM conn;
    };

    Link* link;
    int attachments = 0;
};
