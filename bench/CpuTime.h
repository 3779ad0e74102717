#pragma once

#include <chrono>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>

// The thread ids of the process but the calling thread's.
inline QStringList otherThreads() {
    QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    tasks.removeAll(QString::number(gettid()));
    return tasks;
}

// The threads started since `before` was taken.
inline QStringList threadsStartedSince(const QStringList& before) {
    QStringList started = otherThreads();
    for (const QString& task : before)
        started.removeAll(task);
    return started;
}

// How often the given threads have gone to sleep of their own accord so far
// (voluntary_ctxt_switches): each such sleep ends in one wake-up, so over a while the increase
// counts their wake-ups.
inline long long voluntarySwitches(const QStringList& tasks) {
    long long total = 0;
    for (const QString& task : tasks) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

// The wake-ups per second of the given threads while the calling thread sleeps.
inline double wakeupsWhileSleeping(const QStringList& tasks, std::chrono::milliseconds wall) {
    const auto start = std::chrono::steady_clock::now();
    const long long before = voluntarySwitches(tasks);
    std::this_thread::sleep_for(wall);
    const long long after = voluntarySwitches(tasks);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(after - before) / elapsed.count();
}

// Processor time of every thread of the process but the calling one, in seconds, from the
// scheduler's per-thread account (nanoseconds on the processor, first field of schedstat).
inline double otherThreadsCpuSeconds() {
    double total = 0;
    for (const QString& task : otherThreads()) {
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

// The share of wall time that the other threads (here: the reader thread) spend on the
// processor while the calling thread sleeps.
inline double cpuShareWhileSleeping(std::chrono::milliseconds wall) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = otherThreadsCpuSeconds();
    std::this_thread::sleep_for(wall);
    const double cpu = otherThreadsCpuSeconds() - cpuStart;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - wallStart;
    return cpu / elapsed.count();
}
