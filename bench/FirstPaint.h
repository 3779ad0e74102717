#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

// A figure of this process's memory from /proc/self/status, in kB: "VmHWM" is the peak resident
// set, "VmRSS" the resident set now.
inline long long procStatusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

inline long long steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Points of the start-up on the steady clock, printed with the first paint, so that the parent
// can tell loading, the application object, building the windows and the first paint apart.
inline std::vector<std::pair<const char*, long long>>& startMarks() {
    static std::vector<std::pair<const char*, long long>> marks;
    return marks;
}

inline void mark(const char* name) {
    startMarks().emplace_back(name, steadyNs());
}

// Waits for the first paint of a window, then prints when it ended (on the steady clock, which
// the parent process shares) and, after the window has settled for a moment, the peak resident
// memory; then ends the event loop. A paint ends when the event loop comes back from it, so
// the time is taken by a zero timer posted from the first paint event.
class FirstPaintProbe : public QObject {
public:
    static constexpr int SettleMs = 500;

    explicit FirstPaintProbe(QWidget& window) : shown(window) { qApp->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == &shown) {
            painted = true;
            QTimer::singleShot(0, this, [this] { report(); });
        }
        return false;
    }

private:
    void report() {
        const long long paintedAt = steadyNs();
        // The processor time of every thread since the program was loaded, which a busy
        // machine disturbs less than the wall time.
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        const long long cpuNs = cpu.tv_sec * 1000000000LL + cpu.tv_nsec;
        QTimer::singleShot(SettleMs, this, [this, paintedAt, cpuNs] {
            for (const auto& [name, ns] : startMarks())
                std::printf("%s_ns=%lld ", name, ns);
            std::printf("painted_ns=%lld cpu_ns=%lld peak_kb=%lld width=%d height=%d\n", paintedAt,
                        cpuNs, procStatusKb("VmHWM"), shown.width(), shown.height());
            std::fflush(stdout);
            QApplication::quit();
        });
    }

    QWidget& shown;
    bool painted = false;
};
