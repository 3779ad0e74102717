#include "CpuTime.h"
#include "HidConnection.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

struct SearchFigures {
    double share = 0;   // of one core
    double wakeups = 0; // per second
    bool attached = false;
    double stopMeanMs = 0;
    double stopWorstMs = 0;
};

// The reader thread's share of one core and its wake-ups per second over 5 s of searching, and
// the time Stop takes at random points of the search (mean and worst of 20).
SearchFigures search(bool watchNodes) {
    HidDevice::setWatchDeviceNodes(watchNodes);
    SearchFigures figures;
    {
        const QStringList before = otherThreads();
        HidConnection conn;
        conn.start();
        std::this_thread::sleep_for(500ms);
        const QStringList reader = threadsStartedSince(before);
        const long long switches = voluntarySwitches(reader);
        const double share = cpuShareWhileSleeping(5s);
        figures.wakeups = static_cast<double>(voluntarySwitches(reader) - switches) / 5.0;
        figures.share = share;
        figures.attached = conn.isAttached();
    }
    std::mt19937 random(3);
    std::vector<double> stops;
    for (int run = 0; run < 20; ++run) {
        HidConnection conn;
        conn.start();
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution(50, 300)(random)));
        const auto start = Clock::now();
        conn.stop();
        stops.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    double sum = 0;
    for (double stop : stops)
        sum += stop;
    figures.stopMeanMs = sum / static_cast<double>(stops.size());
    figures.stopWorstMs = *std::ranges::max_element(stops);
    return figures;
}

} // namespace

// The reader thread's processor time and wake-ups while it searches for the communicator with
// the real hidapi library (hidraw back end) and the real /dev, the time Stop takes meanwhile,
// and the cost of one reading of the HID device list. Run by talvora-bench, or on its own; an
// optional argument gives the cost per HID device node (ms) for the estimate with 20 devices
// present.
int main(int argc, char** argv) {
    const double perNodeMs = argc > 1 ? std::atof(argv[1]) : 0.16;
    constexpr int Lists = 200;
    HidDevice lister;
    const auto start = Clock::now();
    for (int i = 0; i < Lists; ++i)
        lister.findDevicePath();
    const double listMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / Lists;
    std::printf("(e) one reading of the HID device list, real hidapi, here: %.3f ms\n", listMs);

    const SearchFigures everyPass = search(false);
    const SearchFigures watched = search(true);
    const char* state =
        watched.attached ? "attached to a real communicator" : "searching with no device";
    std::printf("(f) reader thread while %s, real hidapi, reading the list every 10 ms: "
                "%.3f%% of a core, %.1f wake-ups per second\n",
                state, everyPass.share * 100, everyPass.wakeups);
    std::printf("(g) reader thread while %s, real hidapi, sleeping on the watch of /dev and "
                "reading the list when a hidraw node changed and once a second: %.3f%% of a "
                "core (target: at most 1%%), %.1f wake-ups per second (target: at most 2)\n",
                state, watched.share * 100, watched.wakeups);
    // The sweep reads the list once a second: with more devices each reading costs more.
    constexpr int Devices = 20;
    const double perPass = Devices * perNodeMs + listMs;
    const double sweepShare = watched.share * 100 + Devices * perNodeMs / 1000 * 100;
    std::printf("(h) estimate with %d HID devices at %.2f ms each: one reading of the list "
                "%.2f ms; reading it every 10 ms: %.1f%% of a core; with the watch: %.3f%% (the "
                "share above plus the dearer reading once a second), plus %.2f ms per plug or "
                "unplug\n",
                Devices, perNodeMs, perPass, perPass / 10 * 100, sweepShare, perPass);
    std::printf("(i) Stop while searching, real hidapi, 20 stops at random points: mean %.2f ms, "
                "worst %.2f ms with the watch; mean %.2f ms, worst %.2f ms reading every 10 ms "
                "(target: under 100 ms)\n",
                watched.stopMeanMs, watched.stopWorstMs, everyPass.stopMeanMs,
                everyPass.stopWorstMs);
    return 0;
}
