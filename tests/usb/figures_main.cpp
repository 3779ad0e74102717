#include "DeviceRequests.h"
#include "HidConnection.h"
#include "UsbTestSupport.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

using namespace usb;

namespace {

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Spread {
    double mean = 0;
    double median = 0;
    double worst = 0;
};

Spread spreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {std::accumulate(values.begin(), values.end(), 0.0) / values.size(),
            values[values.size() / 2], values.back()};
}

// Stamps each attach as the reader thread reports it, on that thread.
class AttachStamp {
public:
    void attachedChanged(bool attached) {
        std::lock_guard guard(lock);
        if (attached)
            at = monotonicNs();
        changed.notify_all();
    }
    // The time of the next attach after `after`, or 0 after the limit.
    qint64 waitAfter(qint64 after, std::chrono::milliseconds limit) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, limit, [&] { return at > after; });
        return at > after ? at : 0;
    }

private:
    std::mutex lock; // guards at: written by the reader thread, read by the main thread
    std::condition_variable changed;
    qint64 at = 0;
};

// One get request, answered (or not) by callback in an event loop of the measurement's own.
SettingReply getNow(DeviceRequests& requests, const QString& key) {
    SettingReply reply;
    QEventLoop loop;
    requests.get(key, [&](const SettingReply& answer) {
        reply = answer;
        loop.quit();
    });
    loop.exec();
    return reply;
}

// Stamps the first hidraw node created in /dev after Arm, on a thread of its own, as the
// kernel's side of a plug-in.
class NodeStamp {
public:
    NodeStamp() : fd(inotify_init1(IN_CLOEXEC)) {
        if (fd >= 0)
            inotify_add_watch(fd, "/dev", IN_CREATE);
    }
    ~NodeStamp() {
        if (fd >= 0)
            close(fd);
    }
    NodeStamp(const NodeStamp&) = delete;
    NodeStamp& operator=(const NodeStamp&) = delete;

    // Starts watching for the next node; Taken gives its time.
    void arm() {
        watcher = std::thread([this] {
            alignas(inotify_event) char buffer[4096];
            pollfd wait{fd, POLLIN, 0};
            while (poll(&wait, 1, 30000) > 0) {
                const ssize_t length = read(fd, buffer, sizeof buffer);
                const qint64 now = monotonicNs();
                for (ssize_t at = 0; at < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (event->len && std::strncmp(event->name, "hidraw", 6) == 0) {
                        stamp = now;
                        return;
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
        });
    }
    qint64 taken() {
        if (watcher.joinable())
            watcher.join();
        return stamp;
    }

private:
    int fd;
    std::thread watcher;
    qint64 stamp = 0; // written by the watcher thread before it ends, read after the join
};

} // namespace

// The figures of the real USB path, measured inside the virtual machine and printed one per
// line: a get request's round trip through hidapi, hidraw, usbhid, the virtual controllers and
// the HID gadget function, against the gadget program's own turnaround for the same requests;
// and plug-in to attached, timed from the gadget's bind to the reader thread's "Attached",
// through its watch of /dev. Emulation slows every part; the ratio compares two parts of one run.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    const int plugs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 10;

    Gadget gadget;
    if (!gadget.started() || !gadget.run(QStringLiteral("status-every 0")) ||
        !gadget.run(QStringLiteral("plug")) || !waitForNode()) {
        std::fprintf(stderr, "the gadget did not come up\n");
        return 1;
    }
    AttachStamp attached;
    HidConnection connection;
    DeviceRequests deviceRequests(connection);
    QObject::connect(
        &connection, &HidConnection::attachedChanged, &connection,
        [&attached](bool isAttached) { attached.attachedChanged(isAttached); },
        Qt::DirectConnection);
    connection.start();
    if (attached.waitAfter(0, std::chrono::milliseconds(AttachTimeoutMs)) == 0) {
        std::fprintf(stderr, "the communicator was not attached\n");
        return 1;
    }

    // A few first, so that both sides run warm; then the record starts afresh.
    for (int i = 0; i < 20; ++i)
        getNow(deviceRequests, QStringLiteral("VSTR"));
    gadget.run(QStringLiteral("clear"));
    std::vector<double> roundTrips;
    int unanswered = 0;
    for (int i = 0; i < requests; ++i) {
        const qint64 start = monotonicNs();
        const SettingReply reply = getNow(deviceRequests, QStringLiteral("VSTR"));
        const qint64 took = monotonicNs() - start;
        if (reply.result == GetResult::Answered)
            roundTrips.push_back(took / 1000.0);
        else
            ++unanswered;
    }
    const QStringList turnaround = gadget.command(QStringLiteral("turnaround")).split(u' ');
    const Spread trip = spreadOf(roundTrips);
    const double gadgetMean = turnaround.value(2).toDouble();
    const double gadgetMedian = turnaround.value(3).toDouble();
    std::printf("get request round trip through the kernel path (mean of %zu, %d unanswered): "
                "%.0f us, median %.0f us, worst %.0f us\n",
                roundTrips.size(), unanswered, trip.mean, trip.median, trip.worst);
    std::printf("the gadget program's own turnaround, request read to answer written (mean of "
                "%s): %.0f us, median %.0f us\n",
                qPrintable(turnaround.value(1)), gadgetMean, gadgetMedian);
    // Medians: a loaded host stalls the emulated machine now and then, which the means carry.
    std::printf("round trip against the gadget's turnaround, medians: %.1f\n",
                gadgetMedian > 0 ? trip.median / gadgetMedian : 0.0);

    std::vector<double> toNode;
    std::vector<double> toAttached;
    for (int i = 0; i < plugs; ++i) {
        gadget.run(QStringLiteral("unplug"));
        if (!QTest::qWaitFor([&] { return !connection.isAttached() && hidrawNodes().isEmpty(); },
                             AttachTimeoutMs))
            break;
        NodeStamp node;
        node.arm();
        const QString reply = gadget.command(QStringLiteral("plug"));
        const qint64 plugged = reply.mid(3).toLongLong();
        const qint64 at = attached.waitAfter(plugged, std::chrono::milliseconds(AttachTimeoutMs));
        const qint64 nodeAt = node.taken();
        if (at == 0 || nodeAt == 0)
            break;
        toNode.push_back((nodeAt - plugged) / 1e6);
        toAttached.push_back((at - plugged) / 1e6);
    }
    const Spread kernel = spreadOf(toNode);
    const Spread whole = spreadOf(toAttached);
    std::printf("plug-in (gadget bound) to hidraw node made by the kernel (mean / worst of "
                "%zu): %.1f / %.1f ms\n",
                toNode.size(), kernel.mean, kernel.worst);
    std::printf("plug-in to attached through the watch of /dev (mean / worst of %zu): %.1f / "
                "%.1f ms, of which node to attached %.1f ms on average\n",
                toAttached.size(), whole.mean, whole.worst, whole.mean - kernel.mean);
    std::fflush(stdout);
    connection.stop();
    return toAttached.size() == size_t(plugs) && unanswered == 0 ? 0 : 1;
}
