#include "AppWindows.h"
#include "ChangeMarks.h"
#include "EventLog.h"
#include "FirstPaint.h"
#include "EventLogWindow.h"
#include "OutputFile.h"
#include "SimCommunicator.h"
#include "Application.h"
#include "TTableRule.h"
#include "VisitRecord.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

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
// tables) and Store changes; prints the time of each Store changes and its set requests, and
// the mean time of one edit with the re-check of all 28 values it sets off.
class ReadyBench : public QObject {
public:
    static constexpr int HourTicks = 18000;
    enum Mode { ReadyMode, HourMode, ChangesMode };

    ReadyBench(TFormMain& form, int runs, Mode mode)
        : Form(form), RunsLeft(runs), Hour(mode == ReadyBench::HourMode),
          Changes(mode == ReadyBench::ChangesMode) {
        Form.ToolBar1->installEventFilter(this);
        connect(Form.Timer1, &QTimer::timeout, this, [this] {
            ++Ticks;
            if (AwaitingTick) {
                AwaitingTick = false;
                TickAt = Clock::now();
            }
        });
        PlugAfter(std::uniform_int_distribution(300, 500)(Random));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Form.ToolBar1 && event->type() == QEvent::Show && Plugged) {
            const auto readyAt = Clock::now();
            int gets = 0;
            for (const auto& request : Sim().Requests())
                gets += request.Code() == 5;
            std::printf("run tick_ms=%.3f ready_ms=%.3f gets=%d\n", Milliseconds(TickAt - PlugAt),
                        Milliseconds(readyAt - PlugAt), gets);
            std::fflush(stdout);
            Plugged = false;
            // The firmware version is read after the toolbar shows; let it come first.
            QTimer::singleShot(100, this, [this] {
                if (Hour)
                    StartHour();
                else if (Changes)
                    StoreChanges();
                else
                    Unplug();
            });
        } else if (watched == Form.ToolBar1 && event->type() == QEvent::Hide && Unplugging) {
            Unplugging = false;
            if (--RunsLeft > 0)
                PlugAfter(std::uniform_int_distribution(0, 199)(Random));
            else
                QApplication::quit();
        }
        return false;
    }

private:
    void PlugAfter(int delayMs) {
        QTimer::singleShot(delayMs, this, [this] {
            Sim().ClearRequests();
            AwaitingTick = true;
            Plugged = true;
            PlugAt = Clock::now();
            Sim().Plug();
        });
    }

    void Unplug() {
        Unplugging = true;
        Sim().Unplug();
    }

    void StoreChanges() {
        const int rounds = RunsLeft;
        for (int round = 0; round < rounds; ++round) {
            const QString port = QString::number(6000 + round);
            Form.trGPRSConnection->SetValue("GPRS APN", "apn" + port);
            Form.trMS->SetValue("Port", port);
            Form.trIN2->SetValue("Sensitivity", round % 2 ? "2 min" : "10 min");
            Sim().ClearRequests();
            const auto start = Clock::now();
            Form.StoreChangesClick();
            const double storeMs = Milliseconds(Clock::now() - start);
            int sets = 0;
            for (const auto& request : Sim().Requests())
                sets += request.Code() == 4;
            std::printf("store ms=%.3f sets=%d left=%lld\n", storeMs, sets,
                        static_cast<long long>(Form.Marks->Changed().size()));
        }
        constexpr int Edits = 2000;
        const auto start = Clock::now();
        for (int edit = 0; edit < Edits; ++edit)
            Form.trMS->SetValue("Port", QString::number(7000 + edit % 2));
        std::printf("recheck us=%.1f\n", Milliseconds(Clock::now() - start) * 1000 / Edits);
        // Back to the device's value: closing asks about changes not stored.
        Form.trMS->SetValue("Port", Form.Marks->DeviceValue("PORT1").value_or(QString()));
        std::fflush(stdout);
        QApplication::quit();
    }

    void StartHour() {
        std::printf("login rss_kb=%lld anon_kb=%lld peak_kb=%lld\n", ProcStatusKb("VmRSS"),
                    ProcStatusKb("RssAnon"), ProcStatusKb("VmHWM"));
        std::fflush(stdout);
        const int startTicks = Ticks;
        const auto start = Clock::now();
        Form.Timer1->setInterval(1);
        Sim().SetStatusRate(1ms);
        Sim().SetEventRate(50ms);
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll, startTicks, start] {
            const int ticks = Ticks - startTicks;
            // The first quarter fills the list to its ten events and runs every path once;
            // the rest shows whether anything still grows.
            if (!QuarterDone && ticks >= HourTicks / 4) {
                QuarterDone = true;
                std::printf("quarter rss_kb=%lld anon_kb=%lld\n", ProcStatusKb("VmRSS"),
                            ProcStatusKb("RssAnon"));
            }
            if (ticks < HourTicks)
                return;
            poll->stop();
            Sim().SetStatusRate(0ms);
            Sim().SetEventRate(0ms);
            Form.Timer1->setInterval(200);
            std::printf("hour ticks=%d elapsed_ms=%.0f listed=%d rss_kb=%lld anon_kb=%lld "
                        "peak_kb=%lld\n",
                        ticks, Milliseconds(Clock::now() - start), Form.lbEvents->count(),
                        ProcStatusKb("VmRSS"), ProcStatusKb("RssAnon"), ProcStatusKb("VmHWM"));
            std::fflush(stdout);
            QApplication::quit();
        });
        poll->start(100);
    }

    TFormMain& Form;
    int RunsLeft;
    const bool Hour;
    const bool Changes;
    std::mt19937 Random{20261214};
    int Ticks = 0;
    bool AwaitingTick = false;
    bool Plugged = false;
    bool Unplugging = false;
    bool QuarterDone = false;
    Clock::time_point PlugAt;
    Clock::time_point TickAt;
};

// Processor time of the calling thread, in seconds.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A device event as long as a real one with its zone and a running number.
QString EventText(long long number) {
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
    VisitBench(TFormMain& form, int minutes) : Form(form), Minutes(minutes) {
        Form.ToolBar1->installEventFilter(this);
        connect(Form.Timer1, &QTimer::timeout, this, [this] {
            const auto now = Clock::now();
            if (Running) {
                ++Ticks;
                WorstGap = std::max(WorstGap, now - LastTick);
            }
            LastTick = now;
        });
        QTimer::singleShot(300, this, [] { Sim().Plug(); });
    }
    ~VisitBench() override {
        StopFeeding = true;
        if (Feeder.joinable())
            Feeder.join();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Form.ToolBar1 && event->type() == QEvent::Show && !Started) {
            Started = true;
            // The firmware version is read after the toolbar shows; let it come first.
            QTimer::singleShot(500, this, [this] { Start(); });
        }
        return false;
    }

private:
    void Start() {
        Form.Visit->ShowEventLog();
        QApplication::processEvents();
        EventLog& log = Form.Monitor->Log;
        const long long baseKb = ProcStatusKb("VmRSS");
        const long long baseAnonKb = ProcStatusKb("RssAnon");
        const auto fillStart = Clock::now();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::vector<LogEntry> fill;
        const int missing = log.Capacity() - log.Count();
        for (int i = 0; i < missing; ++i)
            fill.push_back({now - (missing - i) * 10, LogKind::DeviceEvent, EventText(-i - 1)});
        log.Add(std::move(fill));
        QApplication::processEvents();
        const double fillMs = Milliseconds(Clock::now() - fillStart);
        std::printf("visit-start base_rss_kb=%lld base_anon_kb=%lld full_rss_kb=%lld "
                    "full_anon_kb=%lld fill_ms=%.0f entries=%d\n",
                    baseKb, baseAnonKb, ProcStatusKb("VmRSS"), ProcStatusKb("RssAnon"), fillMs,
                    log.Count());
        std::fflush(stdout);

        StartSequence = log.NextSequence();
        Running = true;
        RunStart = LastTick = Clock::now();
        UiCpuStart = ThreadCpuSeconds();
        Feeder = std::thread([this] { Feed(); });
        QTimer::singleShot(std::chrono::minutes(Minutes), this, [this] { Finish(); });
    }

    // The benchmark's device thread.
    void Feed() {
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
        while (!StopFeeding) {
            const auto now = Clock::now();
            if (now >= nextStatus) {
                const auto& [code, text] = statuses[turn % std::size(statuses)];
                // The GSM level moves between 18 and 22 every five seconds.
                const long long level =
                    18 +
                    std::chrono::duration_cast<std::chrono::seconds>(now - start).count() / 5 % 5;
                Sim().SendStatus(code, text ? QByteArray(text) : QByteArray::number(level));
                ++turn;
                ++StatusSent;
                nextStatus += StatusEvery;
            }
            if (now >= nextEvent) {
                Sim().SendEvent(EventText(++EventsSent).toLatin1());
                nextEvent += EventEvery;
            }
            std::this_thread::sleep_until(std::min(nextStatus, nextEvent));
        }
    }

    void Finish() {
        Running = false;
        const double elapsed = std::chrono::duration<double>(Clock::now() - RunStart).count();
        const double uiCpu = ThreadCpuSeconds() - UiCpuStart;
        StopFeeding = true;
        Feeder.join();
        EventLog& log = Form.Monitor->Log;
        log.CatchUp();
        const long long endKb = ProcStatusKb("VmRSS");
        const long long endAnonKb = ProcStatusKb("RssAnon");

        // Saving the whole log as the window's "Save as CSV..." does, best of three.
        QTemporaryDir dir;
        double csvMs = 1e9;
        qint64 csvBytes = 0;
        for (int run = 0; run < 3; ++run) {
            OutputFile file(dir.filePath(QStringLiteral("visit.csv")));
            const auto start = Clock::now();
            const bool written = file.Open() && WriteLogCsv(log, file.Device()) && file.Commit();
            csvMs = std::min(csvMs, Milliseconds(Clock::now() - start));
            csvBytes = written ? QFileInfo(dir.filePath(QStringLiteral("visit.csv"))).size() : -1;
        }
        std::printf("visit ticks=%d elapsed_s=%.1f worst_gap_ms=%.1f ui_cpu_s=%.2f "
                    "status_sent=%lld events_sent=%lld logged=%lld entries=%d end_rss_kb=%lld "
                    "end_anon_kb=%lld peak_kb=%lld csv_ms=%.1f csv_rows=%d csv_bytes=%lld "
                    "following=%d\n",
                    Ticks, elapsed, Milliseconds(WorstGap), uiCpu, StatusSent.load(),
                    EventsSent.load(), static_cast<long long>(log.NextSequence() - StartSequence),
                    log.Count(), endKb, endAnonKb, ProcStatusKb("VmHWM"), csvMs, log.Count(),
                    static_cast<long long>(csvBytes),
                    Form.Visit->LogFrm() && Form.Visit->LogFrm()->Following() ? 1 : 0);
        std::fflush(stdout);
        QApplication::quit();
    }

    TFormMain& Form;
    const int Minutes;
    bool Started = false;
    bool Running = false;
    int Ticks = 0;
    Clock::time_point RunStart;
    Clock::time_point LastTick;
    Clock::duration WorstGap{};
    double UiCpuStart = 0;
    qint64 StartSequence = 0;
    std::thread Feeder;
    // Written by the feeder thread, read by the UI thread at the end.
    std::atomic<long long> StatusSent{0};
    std::atomic<long long> EventsSent{0};
    // Set by the UI thread to end the feeder thread.
    std::atomic<bool> StopFeeding{false};
};

// Sets the process's peak resident memory (VmHWM) back to what it holds now, so that the peak
// of what follows can be read. False where the kernel does not allow it.
bool ResetPeakMemory() {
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
    ReportBench(TFormMain& form, bool eventsAlone) : Form(form), Events(eventsAlone) {
        Form.ToolBar1->installEventFilter(this);
        QTimer::singleShot(300, this, [] { Sim().Plug(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Form.ToolBar1 && event->type() == QEvent::Show && !Started) {
            Started = true;
            // The firmware version is read after the toolbar shows; let it come first.
            QTimer::singleShot(500, this, [this] { Run(); });
        }
        return false;
    }

private:
    void Run() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("report.pdf"));
        Form.Visit->ChooseReportFile = [file] { return file; };
        EventLog& log = Form.Monitor->Log;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::vector<LogEntry> fill;
        const int count = log.Capacity();
        for (int i = 0; i < count; ++i) {
            const qint64 stamp = now - (count - i) * 10;
            if (Events || i % 100 == 0) {
                fill.emplace_back(stamp, LogKind::DeviceEvent, EventText(i));
                continue;
            }
            const int level = 12 + i % 12;
            LogEntry entry(stamp, LogKind::StatusChange,
                           QStringLiteral("GSM signal: %1, -%2 dBm, fair (was %3)")
                               .arg(level)
                               .arg(113 - 2 * level)
                               .arg(level == 12 ? 23 : level - 1));
            entry.Status = GsmSignalCode;
            entry.ValueFrom = 12;
            entry.ValueLength = 2;
            fill.push_back(std::move(entry));
        }
        log.Add(std::move(fill));
        QApplication::processEvents();
        const long long beforeKb = ProcStatusKb("VmRSS");
        const bool peakReset = ResetPeakMemory();
        double firstMs = 0;
        double bestMs = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto start = Clock::now();
            Form.Visit->SaveReport();
            const double ms = Milliseconds(Clock::now() - start);
            firstMs = run == 0 ? ms : firstMs;
            bestMs = std::min(bestMs, ms);
        }
        std::printf("report fill=%s entries=%d first_ms=%.1f best_ms=%.1f before_kb=%lld "
                    "peak_kb=%lld peak_reset=%d pdf_bytes=%lld saved=%d\n",
                    Events ? "events" : "status", log.Count(), firstMs, bestMs, beforeKb,
                    ProcStatusKb("VmHWM"), peakReset ? 1 : 0,
                    static_cast<long long>(QFileInfo(file).size()),
                    log.At(log.Count() - 1).Text.startsWith(QStringLiteral("Report saved")) ? 1
                                                                                            : 0);
        std::fflush(stdout);
        QApplication::quit();
    }

    TFormMain& Form;
    const bool Events;
    bool Started = false;
};

} // namespace

int main(int argc, char** argv) {
    Application app(argc, argv);
    const QStringList args = Application::arguments();
    const ReadyBench::Mode mode = args.value(1) == QLatin1String("hour") ? ReadyBench::HourMode
                                  : args.value(1) == QLatin1String("changes")
                                      ? ReadyBench::ChangesMode
                                      : ReadyBench::ReadyMode;
    Sim().Reset();
    Sim().AddDevice();
    Sim().SetLatency(1ms);
    if (args.value(1) == QLatin1String("report")) {
        {
            AppWindows windows;
            windows.FormMain.show();
            ReportBench bench(windows.FormMain, args.value(2) != QLatin1String("status"));
            Application::exec();
        }
        Sim().Reset();
        return 0;
    }
    if (args.value(1) == QLatin1String("visit")) {
        {
            AppWindows windows;
            windows.FormMain.show();
            VisitBench bench(windows.FormMain, args.value(2, QStringLiteral("10")).toInt());
            Application::exec();
        }
        Sim().Reset();
        return 0;
    }
    {
        AppWindows windows;
        windows.FormMain.show();
        ReadyBench bench(
            windows.FormMain,
            mode == ReadyBench::HourMode ? 1 : args.value(2, QStringLiteral("10")).toInt(), mode);
        Application::exec();
    }
    Sim().Reset();
    return 0;
}
