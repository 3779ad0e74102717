/*
 * GadgetCommunicator plays a communicator on a real USB HID gadget. plug brings the gadget up,
 * opens its node without blocking, and watches it with a read notifier and a write notifier. Each
 * output report that is read is recorded as get or set text and answered by the CommunicatorModel,
 * either at once or after a configured latency. Answers, status and events all pass through a
 * bounded outgoing queue that flush writes whenever the gadget accepts. A generation counter,
 * raised by each plug and unplug, drops delayed answers from an earlier plug-in. command takes
 * text lines and replies with lines starting "ok" or "error".
 */
#include "GadgetCommunicator.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <time.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

// Nanoseconds from the monotonic clock; for example, 2 s and 5 ns give 2000000005. These are used
// for turnaround times and the plug reply.
qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// How soon a write the gadget refused is tried again.
constexpr int RetryMs = 5;

} // namespace

// The status timer starts at construction, but send drops every report while fd is below zero, so
// its ticks do nothing until plug opens the node.
GadgetCommunicator::GadgetCommunicator(UsbGadget::Identity identity, QObject* parent)
    : QObject(parent), gadget(std::move(identity)) {
    retry.setSingleShot(true);
    retry.setInterval(RetryMs);
    connect(&retry, &QTimer::timeout, this, &GadgetCommunicator::flush);
    connect(&statusTimer, &QTimer::timeout, this, [this] {
        for (const Report64& report : model.allStatus())
            send(report);
    });
    statusTimer.start(StatusIntervalMs);
}

GadgetCommunicator::~GadgetCommunicator() {
    unplug();
}

bool GadgetCommunicator::create(QString& error) {
    return gadget.create(error);
}

// The generation rises before gadget.plug, so answers delayed from the previous plug-in are
// dropped even when plugging fails.
bool GadgetCommunicator::plug(QString& error) {
    if (gadget.plugged())
        return true;
    ++generation;
    if (!gadget.plug(error))
        return false;
    fd = open(gadget.node().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(gadget.node()));
        return false;
    }
    readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(readable, &QSocketNotifier::activated, this, &GadgetCommunicator::readRequests);
    writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // The write notifier stays off until a write meets EAGAIN. Left on, it would fire while the
    // queue is empty.
    writable->setEnabled(false);
    connect(writable, &QSocketNotifier::activated, this, &GadgetCommunicator::flush);
    // As the device does when it comes up: its whole state, taken once the host reads.
    if (statusTimer.isActive()) {
        for (const Report64& report : model.allStatus())
            send(report);
    }
    return true;
}

// The notifiers go before the descriptor is closed, and the queue is emptied so no report meant
// for this plug-in reaches the next one. Raising the generation drops answers still waiting on
// their latency. Calling this again is harmless: both pointers are null and fd is -1. Errors from
// the gadget are ignored.
void GadgetCommunicator::unplug() {
    ++generation;
    delete readable;
    readable = nullptr;
    delete writable;
    writable = nullptr;
    retry.stop();
    outgoing.clear();
    if (fd >= 0)
        close(fd);
    fd = -1;
    QString ignored;
    gadget.unplug(ignored);
}

// Reads until the node has nothing more (EAGAIN) or returns 0; EINTR is retried. readAt is taken
// right after the read, so the turnaround time covers only this program's handling.
void GadgetCommunicator::readRequests() {
    Report64 request{};
    for (;;) {
        const ssize_t count = read(fd, request.data(), request.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        const qint64 readAt = monotonicNs();
        // A short output report is padded with zeros, as the device's buffer would hold it.
        std::fill(request.begin() + count, request.end(), 0);
        handle(request, readAt);
        // handle may have unplugged, which closes fd, so reading must stop here.
        if (fd < 0)
            return;
    }
}

// The request is recorded before the unplug check, so the set that triggers the unplug appears in
// the record but is never answered. With "unplug-after-sets 3 500", the third set unplugs and a
// replug follows 500 ms later. The count is then -1, so this happens once.
void GadgetCommunicator::handle(const Report64& request, qint64 readAt) {
    const QString text = QString::fromLatin1(CommunicatorModel::requestText(request));
    if (request[0] == GetRequestCode)
        record << QStringLiteral("get ") + text;
    else if (request[0] == SetRequestCode)
        record << QStringLiteral("set ") + text;
    if (request[0] == SetRequestCode && unplugAfterSets > 0 && --unplugAfterSets == 0) {
        unplugAfterSets = -1;
        unplug();
        QTimer::singleShot(replugAfterMs, this, [this] {
            QString error;
            if (!plug(error))
                qWarning("%s", qPrintable(error));
        });
        return;
    }
    const std::optional<Report64> answer = model.answerTo(request);
    if (!answer)
        return;
    // set-latency applies to sets only while it is zero or more; otherwise latencyMs applies to
    // every request.
    const int delayMs =
        request[0] == SetRequestCode && setLatencyMs >= 0 ? setLatencyMs : latencyMs;
    if (delayMs == 0) {
        // Only a get answered at once carries its read time. A set, or any delayed answer, passes
        // 0 and adds no turnaround time.
        send(*answer, request[0] == GetRequestCode ? readAt : 0);
        return;
    }
    // The generation is captured, so an answer is dropped if the gadget was unplugged or replugged
    // while it waited.
    QTimer::singleShot(delayMs, this, [this, report = *answer, sentIn = generation] {
        if (sentIn == generation)
            send(report);
    });
}

void GadgetCommunicator::send(const Report64& report, qint64 requestRead) {
    if (fd < 0)
        return;
    // When the queue is full the oldest report is dropped, so the host receives the newest ones.
    if (outgoing.size() == MaxQueuedReports)
        outgoing.pop_front();
    outgoing.push_back({report, requestRead});
    flush();
}

// Writes from the front of the queue. EINTR is retried. EAGAIN waits for the write notifier, and
// any other error waits for the retry timer. A turnaround time is added only once a report has
// been written.
void GadgetCommunicator::flush() {
    while (fd >= 0 && !outgoing.empty()) {
        const ssize_t count =
            write(fd, outgoing.front().bytes.data(), outgoing.front().bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            // One report in flight until the host's next poll of the interrupt endpoint.
            writable->setEnabled(true);
            return;
        }
        if (count < 0) {
            // Not configured by the host yet (ESHUTDOWN): the endpoint is not enabled.
            writable->setEnabled(false);
            retry.start();
            return;
        }
        if (outgoing.front().requestRead)
            turnarounds.push_back(monotonicNs() - outgoing.front().requestRead);
        outgoing.pop_front();
    }
    // Checked because unplug leaves `writable` null; the notifier is turned off once nothing
    // waits.
    if (writable)
        writable->setEnabled(false);
}

// Words are split on single spaces with empty ones skipped. A missing word reads as empty text, so
// `number` reports it as not ok.
QStringList GadgetCommunicator::command(const QString& line) {
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    const QString verb = words.value(0);
    // What follows the first `from` words and the one space after each, blanks kept: texts and
    // values may begin or end with blanks.
    const auto rest = [&](int from) {
        // For "value APN  m2m ", rest(2) skips past the spaces at 5 and 9 and returns " m2m ",
        // keeping the blanks. It returns empty text when the line has fewer spaces than words to
        // skip.
        qsizetype at = 0;
        for (int word = 0; word < from && at >= 0; ++word)
            at = line.indexOf(u' ', at) < 0 ? -1 : line.indexOf(u' ', at) + 1;
        return at < 0 ? QString() : line.mid(at);
    };
    const auto number = [&](int at, bool& ok) { return words.value(at).toInt(&ok); };
    bool ok = true;
    if (verb == QLatin1String("plug")) {
        QString error;
        const qint64 at = monotonicNs();
        if (!plug(error))
            return {QStringLiteral("error ") + error};
        // The time is taken before plugging, so a caller can measure how long the host takes to
        // see the device.
        return {QStringLiteral("ok %1").arg(at)};
    }
    if (verb == QLatin1String("unplug")) {
        unplug();
        return {QStringLiteral("ok")};
    }
    if (verb == QLatin1String("latency")) {
        const int ms = number(1, ok);
        if (!ok || ms < 0)
            return {QStringLiteral("error latency takes milliseconds")};
        latencyMs = ms;
        return {QStringLiteral("ok")};
    }
    if (verb == QLatin1String("set-latency")) {
        const int ms = number(1, ok);
        if (!ok || ms < 0)
            return {QStringLiteral("error set-latency takes milliseconds")};
        setLatencyMs = ms;
        return {QStringLiteral("ok")};
    }
    if (verb == QLatin1String("ignore-set")) {
        model.ignoredSetKey = words.value(1).toLatin1();
        return {QStringLiteral("ok")};
    }
    if (verb == QLatin1String("password")) {
        const std::optional<QByteArray> stored = storedPasswordOf(words.value(1));
        if (!stored)
            return {QStringLiteral("error a password is four digits")};
        model.settings["PW"] = *stored;
        return {QStringLiteral("ok")};
    }
    // The value may be empty or carry blanks.
    if (verb == QLatin1String("value") && words.size() >= 2) {
        model.settings[words[1].toLatin1()] = rest(2).toLatin1();
        return {QStringLiteral("ok")};
    }
    // An unknown key answers "ok " with empty text, the same as an empty value.
    if (verb == QLatin1String("value-of") && words.size() == 2) {
        const auto found = model.settings.find(words[1].toLatin1());
        return {QStringLiteral("ok ") +
                (found == model.settings.end() ? QString() : QString::fromLatin1(found->second))};
    }
    if (verb == QLatin1String("ignore")) {
        model.ignoredKey = words.value(1).toLatin1();
        return {QStringLiteral("ok")};
    }
    if (verb == QLatin1String("status")) {
        const int code = number(1, ok);
        // Only codes 200 to 210 are taken; changeStatus may return several reports, and each is
        // sent.
        if (!ok || code < 200 || code > 210)
            return {QStringLiteral("error a status code is 200 to 210")};
        for (const Report64& report : model.changeStatus(uint8_t(code), rest(2).toLatin1()))
            send(report);
        return {QStringLiteral("ok")};
    }
    if (verb == QLatin1String("event")) {
        send(CommunicatorModel::textReport(EventCode, rest(1).toLatin1()));
        return {QStringLiteral("ok")};
    }
    if (verb == QLatin1String("status-every")) {
        const int ms = number(1, ok);
        if (!ok || ms < 0)
            return {QStringLiteral("error status-every takes milliseconds")};
        statusTimer.stop();
        // 0 stops the periodic status, and also the burst that plug sends.
        if (ms > 0)
            statusTimer.start(ms);
        return {QStringLiteral("ok")};
    }
    if (verb == QLatin1String("unplug-after-sets")) {
        const int sets = number(1, ok);
        bool msOk = true;
        const int ms = number(2, msOk);
        if (!ok || !msOk || sets < 1 || ms < 0)
            return {QStringLiteral("error unplug-after-sets takes a count and milliseconds")};
        unplugAfterSets = sets;
        replugAfterMs = ms;
        return {QStringLiteral("ok")};
    }
    if (verb == QLatin1String("record")) {
        // The first line gives the count, and the recorded lines follow.
        QStringList reply{QStringLiteral("ok %1").arg(record.size())};
        reply += record;
        return reply;
    }
    if (verb == QLatin1String("clear")) {
        record.clear();
        turnarounds.clear();
        return {QStringLiteral("ok")};
    }
    if (verb == QLatin1String("turnaround")) {
        if (turnarounds.empty())
            return {QStringLiteral("ok 0 0 0")};
        // Reports the count, then the mean and the median in microseconds with one decimal; an
        // even count takes the upper middle value. For example, 100000, 200000 and 600000 ns give
        // "ok 3 300.0 200.0".
        std::vector<qint64> sorted = turnarounds;
        std::sort(sorted.begin(), sorted.end());
        const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / sorted.size();
        return {QStringLiteral("ok %1 %2 %3")
                    .arg(sorted.size())
                    .arg(mean / 1000, 0, 'f', 1)
                    .arg(sorted[sorted.size() / 2] / 1000.0, 0, 'f', 1)};
    }
    if (verb == QLatin1String("quit")) {
        emit quitRequested();
        return {QStringLiteral("ok")};
    }
    // Unknown verbs fall through to here, and so does a value or value-of line with the wrong
    // number of words.
    return {QStringLiteral("error unknown command: ") + line};
}
