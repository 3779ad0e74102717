#pragma once

#include <chrono>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QFile>

// Processor time of every thread of the process but the calling one, in seconds, from the
// scheduler's per-thread account (nanoseconds on the processor, first field of schedstat).
inline double OtherThreadsCpuSeconds() {
    const QString self = QString::number(gettid());
    double total = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        if (task == self)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

// The share of wall time that the other threads (here: the reader thread) spend on the
// processor while the calling thread sleeps.
inline double CpuShareWhileSleeping(std::chrono::milliseconds wall) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = OtherThreadsCpuSeconds();
    std::this_thread::sleep_for(wall);
    const double cpu = OtherThreadsCpuSeconds() - cpuStart;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - wallStart;
    return cpu / elapsed.count();
}
