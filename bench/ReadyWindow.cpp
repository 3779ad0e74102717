#include "AppWindows.h"
#include "ChangeMarks.h"
#include "FirstPaint.h"
#include "SimCommunicator.h"
#include "TApplication.h"
#include "TTableRule.h"

#include <chrono>
#include <cstdio>
#include <random>

#include <QListWidget>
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

} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    const QStringList args = TApplication::arguments();
    const ReadyBench::Mode mode = args.value(1) == QLatin1String("hour") ? ReadyBench::HourMode
                                  : args.value(1) == QLatin1String("changes")
                                      ? ReadyBench::ChangesMode
                                      : ReadyBench::ReadyMode;
    Sim().Reset();
    Sim().AddDevice();
    Sim().SetLatency(1ms);
    {
        AppWindows windows;
        windows.FormMain.show();
        ReadyBench bench(
            windows.FormMain,
            mode == ReadyBench::HourMode ? 1 : args.value(2, QStringLiteral("10")).toInt(), mode);
        TApplication::exec();
    }
    Sim().Reset();
    return 0;
}
