#include "ConnHIDCOM.h"
#include "CpuTime.h"

#include <cstdio>

using namespace std::chrono_literals;

namespace {

// The reader thread's share of one core over 5 s of searching.
double SearchShare(bool watchNodes, bool& attached) {
    HID::WatchDeviceNodes.store(watchNodes);
    ConnHIDCOM conn;
    conn.Start();
    std::this_thread::sleep_for(500ms);
    const double share = CpuShareWhileSleeping(5s);
    attached = conn.IsConnected();
    conn.Stop();
    return share;
}

} // namespace

// The reader thread's processor time while it searches for the communicator with the real
// hidapi library (hidraw back end), and the cost of one reading of the HID device list. Run
// by talvora-bench, or on its own; an optional argument gives the cost per HID device node
// (ms) for the estimate with 20 devices present.
int main(int argc, char** argv) {
    const double perNodeMs = argc > 1 ? std::atof(argv[1]) : 0.16;
    constexpr int Lists = 200;
    HID lister;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Lists; ++i)
        lister.FindDevicePath();
    const double listMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count() /
        Lists;
    std::printf("(e) one reading of the HID device list, real hidapi, here: %.3f ms\n", listMs);

    bool attached = false;
    const double everyPass = SearchShare(false, attached);
    const double watched = SearchShare(true, attached);
    const char* state = attached ? "attached to a real communicator" : "searching with no device";
    std::printf("(f) reader thread CPU while %s, real hidapi, reading the list every 10 ms: "
                "%.3f%% of a core\n",
                state, everyPass * 100);
    std::printf("(g) reader thread CPU while %s, real hidapi, reading the list only when a "
                "hidraw node changed: %.3f%% of a core (target: at most 1%%)\n",
                state, watched * 100);
    constexpr int Devices = 20;
    const double perPass = Devices * perNodeMs + listMs;
    std::printf("(h) estimate with %d HID devices at %.2f ms each: one reading of the list "
                "%.2f ms; reading it every 10 ms: %.1f%% of a core; only on a change: %.3f%% "
                "(the watch's cost above) plus %.2f ms per plug or unplug\n",
                Devices, perNodeMs, perPass, perPass / 10 * 100, watched * 100, perPass);
    return 0;
}
