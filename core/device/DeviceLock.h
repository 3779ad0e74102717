#pragma once

#include <QByteArray>
#include <QtGlobal>

// An advisory lock on a communicator's device node, held from the attach to the detach. Every
// program that reads a hidraw node gets every input report, and an acknowledgement names no
// request, so two programs on one device would take each other's answers: a program of ours
// that finds the lock taken leaves the device alone. Programs that are not ours are not kept out
// by it. On Linux the lock is a flock on the hidraw node; on Windows, where the tool opens the
// device twice itself and so cannot deny sharing, a named mutex of the device's path in this
// log-on session, whose existence is the lock.
//
// Threads: the reader thread, which attaches and detaches.
class DeviceLock {
public:
    enum class Outcome {
        Taken,         // held until release
        HeldElsewhere, // another open of the node holds it; holder() says who, where known
        Unlockable,    // the path is nothing that can be locked: the device goes without a lock
    };

    DeviceLock() = default;
    ~DeviceLock() { release(); }
    Q_DISABLE_COPY_MOVE(DeviceLock)

    // Takes the lock on the node at `path` without waiting.
    Outcome take(const QByteArray& path);
    void release();
    bool held() const { return descriptor >= 0 || mutex != nullptr; }
    // After HeldElsewhere: the process that holds the lock, where the system tells; 0 otherwise.
    qint64 holder() const { return holderPid; }

    // The process holding a lock on the file at `path`, from the system's list of locks; 0
    // when none is listed or the system keeps no such list.
    static qint64 lockHolder(const QByteArray& path);

private:
    int descriptor = -1;   // Linux: the node opened for the lock; -1 while none is held
    void* mutex = nullptr; // Windows: the named mutex's handle while held
    qint64 holderPid = 0;
};
