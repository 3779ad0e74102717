#include "Application.h"
#include "EventLog.h"
#include "EventLogWindow.h"
#include "FirstPaint.h"
#include "MainWindow.h"
#include "OutputFile.h"
#include "SimCommunicator.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <thread>

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The timer of the session's tick: its own timeout signal tells each tick, after the session has
// run it, as the window's timer told it before; the hour speeds it up.
class TickTimer : public QObject {
public:
    explicit TickTimer(DeviceSession& watched, std::function<void()> onTick)
        : ticker(watched.tickTimer()), tick(std::move(onTick)) {
        connect(&ticker, &QTimer::timeout, this, [this] { tick(); });
    }

    QTimer* timer() const { return &ticker; }

private:
    QTimer& ticker;
    std::function<void()> tick;
};

// The tool with the simulated communicator (answering after 1 ms) plugged in and out.
//
// "ready N": N plug-ins, each at a random point of the 200 ms tick; for each, prints the wait
// from the plug-in to the next tick and the time from the plug-in to the toolbar being shown,
// with the number of get requests made by then.
//
// "hour": one plug-in, then an hour of the communicator's reporting compressed 200 times: the
// tick every 1 ms instead of 200 ms, a status report every 1 ms (one per tick of the real
// hour) and an event every 50 ms (one per 10 s of the real hour), for 18000 ticks. Prints the
// memory after the log-in and after the hour.
//
// "changes N": one plug-in, then N rounds of three settings changed (one in each of three
// tables) and Store changes; prints the time of each Store changes, from the command to its
// end, and its set requests, and the mean time of one edit with the re-check of all 28 values
// it sets off.
class ReadyBench : public QObject {
public:
    static constexpr int HourTicks = 18000;
    enum Mode { ReadyMode, HourMode, ChangesMode };

    ReadyBench(MainWindow& window, int runs, Mode mode)
        : main(window), model(window.model()), runsLeft(runs), hour(mode == ReadyBench::HourMode),
          changes(mode == ReadyBench::ChangesMode), ticker(window.session(), [this] {
              ++ticks;
              if (awaitingTick) {
                  awaitingTick = false;
                  tickAt = Clock::now();
              }
          }) {
        main.toolBar()->installEventFilter(this);
        connect(&main.commands(), &SettingsCommands::finished, this, &ReadyBench::stored);
        plugAfter(std::uniform_int_distribution(300, 500)(random));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == main.toolBar() && event->type() == QEvent::Show && plugged) {
            const auto readyAt = Clock::now();
            int gets = 0;
            for (const auto& request : simulator().requests())
                gets += request.code() == 5;
            std::printf("run tick_ms=%.3f ready_ms=%.3f gets=%d\n", milliseconds(tickAt - plugAt),
                        milliseconds(readyAt - plugAt), gets);
            std::fflush(stdout);
            plugged = false;
            // The firmware version is read after the toolbar shows; let it come first.
            QTimer::singleShot(100, this, [this] {
                if (hour)
                    startHour();
                else if (changes)
                    storeChanges();
                else
                    unplug();
            });
        } else if (watched == main.toolBar() && event->type() == QEvent::Hide && unplugging) {
            unplugging = false;
            if (--runsLeft > 0)
                plugAfter(std::uniform_int_distribution(0, 199)(random));
            else
                QApplication::quit();
        }
        return false;
    }

private:
    void plugAfter(int delayMs) {
        QTimer::singleShot(delayMs, this, [this] {
            simulator().clearRequests();
            awaitingTick = true;
            plugged = true;
            plugAt = Clock::now();
            simulator().plug();
        });
    }

    void unplug() {
        unplugging = true;
        simulator().unplug();
    }

    // One round: three settings changed, one in each of three tables, then Store changes as the
    // menu starts it; stored() takes its end.
    void storeChanges() {
        if (round == runsLeft) {
            recheck();
            return;
        }
        const QString port = QString::number(6000 + round);
        model.setValue(QStringLiteral("APN"), "apn" + port);
        model.setValue(QStringLiteral("PORT1"), port);
        model.setValue(QStringLiteral("IN2S"), round % 2 ? "2 min" : "10 min");
        simulator().clearRequests();
        storing = true;
        storeStart = Clock::now();
        main.storeChanges();
    }

    void stored() {
        if (!std::exchange(storing, false))
            return;
        const double storeMs = milliseconds(Clock::now() - storeStart);
        int sets = 0;
        for (const auto& request : simulator().requests())
            sets += request.code() == 4;
        std::printf("store ms=%.3f sets=%d left=%lld\n", storeMs, sets,
                    static_cast<long long>(model.changedKeys().size()));
        ++round;
        // The command ends for the session after this signal; the next one starts after that.
        QTimer::singleShot(0, this, [this] { storeChanges(); });
    }

    void recheck() {
        constexpr int Edits = 2000;
        const auto start = Clock::now();
        for (int edit = 0; edit < Edits; ++edit)
            model.setValue(QStringLiteral("PORT1"), QString::number(7000 + edit % 2));
        std::printf("recheck us=%.1f\n", milliseconds(Clock::now() - start) * 1000 / Edits);
        // Back to the device's value: closing asks about changes not stored.
        model.setValue(QStringLiteral("PORT1"),
                       model.deviceValue(QStringLiteral("PORT1")).value_or(QString()));
        std::fflush(stdout);
        QApplication::quit();
    }

    void startHour() {
        std::printf("login rss_kb=%lld anon_kb=%lld peak_kb=%lld\n", procStatusKb("VmRSS"),
                    procStatusKb("RssAnon"), procStatusKb("VmHWM"));
        std::fflush(stdout);
        const int startTicks = ticks;
        const auto start = Clock::now();
        ticker.timer()->setInterval(1);
        simulator().setStatusRate(1ms);
        simulator().setEventRate(50ms);
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll, startTicks, start] {
            const int hourTicks = ticks - startTicks;
            // The first quarter fills the list to its ten events and runs every path once;
            // the rest shows whether anything still grows.
            if (!quarterDone && hourTicks >= HourTicks / 4) {
                quarterDone = true;
                std::printf("quarter rss_kb=%lld anon_kb=%lld\n", procStatusKb("VmRSS"),
                            procStatusKb("RssAnon"));
            }
            if (hourTicks < HourTicks)
                return;
            poll->stop();
            simulator().setStatusRate(0ms);
            simulator().setEventRate(0ms);
            ticker.timer()->setInterval(DeviceSession::TickMs);
            std::printf("hour ticks=%d elapsed_ms=%.0f listed=%d rss_kb=%lld anon_kb=%lld "
                        "peak_kb=%lld\n",
                        hourTicks, milliseconds(Clock::now() - start), main.eventList()->count(),
                        procStatusKb("VmRSS"), procStatusKb("RssAnon"), procStatusKb("VmHWM"));
            std::fflush(stdout);
            QApplication::quit();
        });
        poll->start(100);
    }

    MainWindow& main;
    SettingsModel& model;
    int runsLeft;
    const bool hour;
    const bool changes;
    std::mt19937 random{20261214};
    int ticks = 0;
    int round = 0;
    bool awaitingTick = false;
    bool plugged = false;
    bool unplugging = false;
    bool quarterDone = false;
    bool storing = false;
    Clock::time_point plugAt;
    Clock::time_point tickAt;
    Clock::time_point storeStart;
    TickTimer ticker;
};

// Processor time of the calling thread, in seconds.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A device event as long as a real one with its zone and a running number.
QString eventText(long long number) {
    return QStringLiteral("E130 Z1 alarm zone 01 #%1").arg(number, 7, 10, QLatin1Char('0'));
}

// "visit MINUTES": a commissioning visit at a hard pace, with the event log window open. After
// the log-in, the log is first filled to its bound with entries like the ones to come; then a
// thread of the benchmark plays the device for the given minutes of real time: 1000 status
// reports a second (the nine status texts in turn, the GSM level changing every five seconds,
// so that nearly all of them repeat a text) and 100 events a second, each on its own deadline
// so that the rates hold however the thread is woken. The tool's own 200 ms tick runs as it
// does at a desk. Prints the ticks against the clock, the longest gap between two ticks, the UI
// thread's processor time, the memory before the log filled and at its bound, and the time to
// save the whole log as CSV.
class VisitBench : public QObject {
public:
    VisitBench(MainWindow& window, int visitMinutes)
        : main(window), minutes(visitMinutes), ticker(window.session(), [this] {
              const auto now = Clock::now();
              if (running) {
                  ++ticks;
                  worstGap = std::max(worstGap, now - lastTick);
              }
              lastTick = now;
          }) {
        main.toolBar()->installEventFilter(this);
        QTimer::singleShot(300, this, [] { simulator().plug(); });
    }
    ~VisitBench() override {
        stopFeeding = true;
        if (feeder.joinable())
            feeder.join();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == main.toolBar() && event->type() == QEvent::Show && !started) {
            started = true;
            // The firmware version is read after the toolbar shows; let it come first.
            QTimer::singleShot(500, this, [this] { start(); });
        }
        return false;
    }

private:
    void start() {
        main.showEventLog();
        QApplication::processEvents();
        EventLog& log = main.session().log();
        const long long baseKb = procStatusKb("VmRSS");
        const long long baseAnonKb = procStatusKb("RssAnon");
        const auto fillStart = Clock::now();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::vector<LogEntry> fill;
        const int missing = log.capacity() - log.count();
        for (int i = 0; i < missing; ++i)
            fill.push_back({now - (missing - i) * 10, LogKind::DeviceEvent, eventText(-i - 1)});
        log.add(std::move(fill));
        QApplication::processEvents();
        const double fillMs = milliseconds(Clock::now() - fillStart);
        std::printf("visit-start base_rss_kb=%lld base_anon_kb=%lld full_rss_kb=%lld "
                    "full_anon_kb=%lld fill_ms=%.0f entries=%d\n",
                    baseKb, baseAnonKb, procStatusKb("VmRSS"), procStatusKb("RssAnon"), fillMs,
                    log.count());
        std::fflush(stdout);

        startSequence = log.nextSequence();
        running = true;
        runStart = lastTick = Clock::now();
        uiCpuStart = threadCpuSeconds();
        feeder = std::thread([this] { feed(); });
        QTimer::singleShot(std::chrono::minutes(minutes), this, [this] { finish(); });
    }

    // The benchmark's device thread.
    void feed() {
        static const std::pair<uint8_t, const char*> statuses[] = {
            {InputZ1Code, "IDLE"},     {InputZ2Code, "IDLE"},    {SimStatusCode, "READY"},
            {LineStateCode, "ONHOOK"}, {LastStationCode, "MS1"}, {Station1StateCode, "OK"},
            {Station2StateCode, "OK"}, {GprsStateCode, "OK"},    {GsmSignalCode, nullptr},
        };
        constexpr auto StatusEvery = std::chrono::microseconds(1000);
        constexpr auto EventEvery = std::chrono::microseconds(10000);
        const auto start = Clock::now();
        auto nextStatus = start;
        auto nextEvent = start;
        long long turn = 0;
        while (!stopFeeding) {
            const auto now = Clock::now();
            if (now >= nextStatus) {
                const auto& [code, text] = statuses[turn % std::size(statuses)];
                // The GSM level moves between 18 and 22 every five seconds.
                const long long level =
                    18 +
                    std::chrono::duration_cast<std::chrono::seconds>(now - start).count() / 5 % 5;
                simulator().sendStatus(code, text ? QByteArray(text) : QByteArray::number(level));
                ++turn;
                ++statusSent;
                nextStatus += StatusEvery;
            }
            if (now >= nextEvent) {
                simulator().sendEvent(eventText(++eventsSent).toLatin1());
                nextEvent += EventEvery;
            }
            std::this_thread::sleep_until(std::min(nextStatus, nextEvent));
        }
    }

    void finish() {
        running = false;
        const double elapsed = std::chrono::duration<double>(Clock::now() - runStart).count();
        const double uiCpu = threadCpuSeconds() - uiCpuStart;
        stopFeeding = true;
        feeder.join();
        EventLog& log = main.session().log();
        log.catchUp();
        const long long endKb = procStatusKb("VmRSS");
        const long long endAnonKb = procStatusKb("RssAnon");

        // Saving the whole log as the window's "Save as CSV..." does, best of three.
        QTemporaryDir dir;
        double csvMs = 1e9;
        qint64 csvBytes = 0;
        for (int run = 0; run < 3; ++run) {
            OutputFile file(dir.filePath(QStringLiteral("visit.csv")));
            const auto start = Clock::now();
            const bool written = file.open() && writeLogCsv(log, file.device()) && file.commit();
            csvMs = std::min(csvMs, milliseconds(Clock::now() - start));
            csvBytes = written ? QFileInfo(dir.filePath(QStringLiteral("visit.csv"))).size() : -1;
        }
        std::printf("visit ticks=%d elapsed_s=%.1f worst_gap_ms=%.1f ui_cpu_s=%.2f "
                    "status_sent=%lld events_sent=%lld logged=%lld entries=%d end_rss_kb=%lld "
                    "end_anon_kb=%lld peak_kb=%lld csv_ms=%.1f csv_rows=%d csv_bytes=%lld "
                    "following=%d\n",
                    ticks, elapsed, milliseconds(worstGap), uiCpu, statusSent.load(),
                    eventsSent.load(), static_cast<long long>(log.nextSequence() - startSequence),
                    log.count(), endKb, endAnonKb, procStatusKb("VmHWM"), csvMs, log.count(),
                    static_cast<long long>(csvBytes),
                    main.eventLogWindow() && main.eventLogWindow()->following() ? 1 : 0);
        std::fflush(stdout);
        QApplication::quit();
    }

    MainWindow& main;
    const int minutes;
    bool started = false;
    bool running = false;
    int ticks = 0;
    Clock::time_point runStart;
    Clock::time_point lastTick;
    Clock::duration worstGap{};
    double uiCpuStart = 0;
    qint64 startSequence = 0;
    std::thread feeder;
    // Written by the feeder thread, read by the UI thread at the end.
    std::atomic<long long> statusSent{0};
    std::atomic<long long> eventsSent{0};
    // Set by the UI thread to end the feeder thread.
    std::atomic<bool> stopFeeding{false};
    TickTimer ticker;
};

// Sets the process's peak resident memory (VmHWM) back to what it holds now, so that the peak
// of what follows can be read. False where the kernel does not allow it.
bool resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// "report events" and "report status": the configuration report of a full log. After the log-in
// the log is filled to its bound: with device events alone, which do not fit on the report's
// pages, so that some are left out; or with the GSM level changing in every entry and an event
// every 100, so that the changes are summed up. Then File > Save report... writes the report
// three times; prints the time of the first and of the best, and the peak memory above what the
// tool held before.
class ReportBench : public QObject {
public:
    ReportBench(MainWindow& window, bool eventsAlone) : main(window), events(eventsAlone) {
        main.toolBar()->installEventFilter(this);
        QTimer::singleShot(300, this, [] { simulator().plug(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == main.toolBar() && event->type() == QEvent::Show && !started) {
            started = true;
            // The firmware version is read after the toolbar shows; let it come first.
            QTimer::singleShot(500, this, [this] { run(); });
        }
        return false;
    }

private:
    void run() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("report.pdf"));
        main.setFileChooser(MainWindow::FileQuestion::Report, [file] { return file; });
        EventLog& log = main.session().log();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::vector<LogEntry> fill;
        const int count = log.capacity();
        for (int i = 0; i < count; ++i) {
            const qint64 stamp = now - (count - i) * 10;
            if (events || i % 100 == 0) {
                fill.emplace_back(stamp, LogKind::DeviceEvent, eventText(i));
                continue;
            }
            const int level = 12 + i % 12;
            LogEntry entry(stamp, LogKind::StatusChange,
                           QStringLiteral("GSM signal: %1, -%2 dBm, fair (was %3)")
                               .arg(level)
                               .arg(113 - 2 * level)
                               .arg(level == 12 ? 23 : level - 1));
            entry.status = GsmSignalCode;
            entry.valueFrom = 12;
            entry.valueLength = 2;
            fill.push_back(std::move(entry));
        }
        log.add(std::move(fill));
        QApplication::processEvents();
        const long long beforeKb = procStatusKb("VmRSS");
        const bool peakReset = resetPeakMemory();
        double firstMs = 0;
        double bestMs = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto start = Clock::now();
            main.saveReport();
            const double ms = milliseconds(Clock::now() - start);
            firstMs = run == 0 ? ms : firstMs;
            bestMs = std::min(bestMs, ms);
        }
        std::printf("report fill=%s entries=%d first_ms=%.1f best_ms=%.1f before_kb=%lld "
                    "peak_kb=%lld peak_reset=%d pdf_bytes=%lld saved=%d\n",
                    events ? "events" : "status", log.count(), firstMs, bestMs, beforeKb,
                    procStatusKb("VmHWM"), peakReset ? 1 : 0,
                    static_cast<long long>(QFileInfo(file).size()),
                    log.at(log.count() - 1).text.startsWith(QStringLiteral("Report saved")) ? 1
                                                                                            : 0);
        std::fflush(stdout);
        QApplication::quit();
    }

    MainWindow& main;
    const bool events;
    bool started = false;
};

} // namespace

int main(int argc, char** argv) {
    Application app(argc, argv);
    const QStringList args = Application::arguments();
    const ReadyBench::Mode mode = args.value(1) == QLatin1String("hour") ? ReadyBench::HourMode
                                  : args.value(1) == QLatin1String("changes")
                                      ? ReadyBench::ChangesMode
                                      : ReadyBench::ReadyMode;
    simulator().reset();
    simulator().addDevice();
    simulator().setLatency(1ms);
    if (args.value(1) == QLatin1String("report")) {
        {
            MainWindow window;
            window.show();
            ReportBench bench(window, args.value(2) != QLatin1String("status"));
            Application::exec();
        }
        simulator().reset();
        return 0;
    }
    if (args.value(1) == QLatin1String("visit")) {
        {
            MainWindow window;
            window.show();
            VisitBench bench(window, args.value(2, QStringLiteral("10")).toInt());
            Application::exec();
        }
        simulator().reset();
        return 0;
    }
    {
        MainWindow window;
        window.show();
        ReadyBench bench(
            window, mode == ReadyBench::HourMode ? 1 : args.value(2, QStringLiteral("10")).toInt(),
            mode);
        Application::exec();
    }
    simulator().reset();
    return 0;
}
