#include "Catalogue.h"
#include "CpuTime.h"
#include "DeviceRequests.h"
#include "HidConnection.h"
#include "IniFile.h"
#include "SettingsFile.h"
#include "SimCommunicator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The keys the tool reads after a log-in: the 28 settings, "PW" and "VSTR".
QStringList allKeys() {
    QStringList keys;
    for (const CatalogueTable& table : catalogue()) {
        for (const SettingRow& row : table.rows)
            keys << QString::fromLatin1(row.key);
    }
    return keys << "PW"
                << "VSTR";
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::ranges::sort(values);
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double value : values)
        sum += value;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Makes `count` get requests of `keys` in turn, each one written from the callback of the one
// before, as the tool's readings chain them, inside a running event loop; returns the time from
// the first request to the last callback, in milliseconds. A request not answered, or answered
// empty for a key that the simulated communicator fills, adds to `unanswered`.
double chainedGets(DeviceRequests& requests, const QStringList& keys, int count, int& unanswered) {
    static const QStringList MayBeEmpty = {"APNUN", "APNPW", "PHNR1", "PHNR2"};
    // Shared with the callbacks, so that one that comes after a run given up finds it ended.
    struct Chain {
        QEventLoop loop;
        int made = 0;
        int unanswered = 0;
        bool ended = false;
        Clock::time_point start;
        Clock::time_point end;
        std::function<void()> next;
    };
    auto chain = std::make_shared<Chain>();
    chain->next = [&requests, &keys, count, weak = std::weak_ptr<Chain>(chain)] {
        const std::shared_ptr<Chain> current = weak.lock();
        const QString key = keys.at(current->made % keys.size());
        requests.get(key, [weak, key, count](const SettingReply& reply) {
            const std::shared_ptr<Chain> now = weak.lock();
            if (!now || now->ended)
                return;
            now->unanswered += reply.result != GetResult::Answered ||
                               (reply.value.isEmpty() && !MayBeEmpty.contains(key));
            if (++now->made < count) {
                now->next();
                return;
            }
            now->end = Clock::now();
            now->ended = true;
            now->loop.quit();
        });
    };
    QTimer::singleShot(0, &chain->loop, [&chain] {
        chain->start = Clock::now();
        chain->next();
    });
    // However the device behaves, the benchmark goes on.
    QTimer::singleShot(std::chrono::milliseconds(10 * count) + 10s, &chain->loop, [&chain, count] {
        chain->end = Clock::now();
        chain->unanswered += count - chain->made;
        chain->ended = true;
        chain->loop.quit();
    });
    chain->loop.exec();
    unanswered += chain->unanswered;
    return milliseconds(chain->end - chain->start);
}

// The "key=value" pairs of every line a child printed, one map per line.
using Fields = std::map<QByteArray, QByteArray>;
std::vector<std::pair<QByteArray, Fields>> parseLines(const QByteArray& output) {
    std::vector<std::pair<QByteArray, Fields>> lines;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (line.trimmed().isEmpty())
            continue;
        Fields fields;
        for (const QByteArray& word : words) {
            if (const qsizetype at = word.indexOf('='); at > 0)
                fields[word.left(at)] = word.mid(at + 1);
        }
        lines.emplace_back(words.value(0), fields);
    }
    return lines;
}

// Where the window programs draw: on the display when there is one, as the tool does on a
// desktop, else off screen. Off screen the empty window has no display connection to make, so
// every fixed cost of the tool weighs more against it.
bool drawsOffScreen() {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains("QT_QPA_PLATFORM"))
        return environment.value("QT_QPA_PLATFORM") == QLatin1String("offscreen");
    return !environment.contains("DISPLAY") && !environment.contains("WAYLAND_DISPLAY");
}

// Runs a window program of the benchmark to its end; returns its output and when it was
// started.
QByteArray runChild(const QString& program, const QStringList& arguments,
                    Clock::time_point* started = nullptr, int timeoutMs = 120000) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (drawsOffScreen())
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime directory; a session without one gets a temporary one.
    static const QTemporaryDir runtimeDir;
    if (!environment.contains("XDG_RUNTIME_DIR") && runtimeDir.isValid())
        environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto startedAt = Clock::now();
    child.start(program, arguments);
    if (started)
        *started = startedAt;
    if (!child.waitForFinished(timeoutMs) || child.exitCode() != 0)
        std::fprintf(stderr, "%s did not finish cleanly\n", qPrintable(program));
    return child.readAllStandardOutput();
}

struct StartFigures {
    std::vector<double> startMs;
    std::vector<double> cpuMs;
    std::vector<double> peakKb;
    // Loading up to main(), the application object, building the window, showing to painted.
    std::array<std::vector<double>, 4> phaseMs;
    int width = 814;
    int height = 475;
};

void runStart(const QString& program, const QStringList& arguments, StartFigures& figures) {
    Clock::time_point started;
    const QByteArray output = runChild(program, arguments, &started);
    for (const auto& [name, fields] : parseLines(output)) {
        if (!fields.contains("painted_ns"))
            continue;
        const Clock::time_point painted{
            std::chrono::nanoseconds(fields.at("painted_ns").toLongLong())};
        figures.startMs.push_back(milliseconds(painted - started));
        const auto at = [&](const char* mark) {
            return Clock::time_point{std::chrono::nanoseconds(fields.at(mark).toLongLong())};
        };
        if (fields.contains("main_ns") && fields.contains("app_ns") &&
            fields.contains("built_ns")) {
            figures.phaseMs[0].push_back(milliseconds(at("main_ns") - started));
            figures.phaseMs[1].push_back(milliseconds(at("app_ns") - at("main_ns")));
            figures.phaseMs[2].push_back(milliseconds(at("built_ns") - at("app_ns")));
            figures.phaseMs[3].push_back(milliseconds(painted - at("built_ns")));
        }
        figures.cpuMs.push_back(fields.at("cpu_ns").toDouble() / 1e6);
        figures.peakKb.push_back(fields.at("peak_kb").toDouble());
        figures.width = fields.at("width").toInt();
        figures.height = fields.at("height").toInt();
    }
}

// 1 and 2: start-up to the first paint and the peak memory after it, the tool (with the real
// hidapi library) against an empty window of its size, alternating, after one unmeasured run
// of each to fill the system's caches. Returns the empty window's median peak memory.
double startAndMemory() {
    constexpr int Runs = 21;
    StartFigures tool;
    StartFigures bare;
    StartFigures text;
    StartFigures warmUp;
    std::printf("windows drawn %s\n",
                drawsOffScreen() ? "off screen (no display; under xvfb-run they are drawn on one)"
                                 : "on the display");
    runStart(TALVORA_BENCH_START, {}, warmUp);
    runStart(TALVORA_BENCH_BARE, {}, warmUp);
    for (int run = 0; run < Runs; ++run) {
        runStart(TALVORA_BENCH_START, {}, tool);
        const QStringList size = {QString::number(tool.width), QString::number(tool.height)};
        runStart(TALVORA_BENCH_BARE, size, bare);
        runStart(TALVORA_BENCH_BARE, size + QStringList{"text"}, text);
    }
    const double toolMs = median(tool.startMs);
    const double bareMs = median(bare.startMs);
    std::printf("(1) start-up to the first paint, median of %d: main window %.1f ms, empty "
                "%dx%d window %.1f ms: %.3f x (target: at most 1.3)\n",
                Runs, toolMs, tool.width, tool.height, bareMs, toolMs / bareMs);
    const auto phases = [](const StartFigures& figures) {
        return QString::asprintf("loading %.1f, application %.1f, window %.1f, first paint %.1f",
                                 median(figures.phaseMs[0]), median(figures.phaseMs[1]),
                                 median(figures.phaseMs[2]), median(figures.phaseMs[3]));
    };
    std::printf("     phases (medians, ms): main window %s; empty window %s\n",
                qPrintable(phases(tool)), qPrintable(phases(bare)));
    const double toolCpu = median(tool.cpuMs);
    const double bareCpu = median(bare.cpuMs);
    std::printf("     best of %d: main window %.1f ms, empty window %.1f ms: %.3f x\n", Runs,
                *std::ranges::min_element(tool.startMs), *std::ranges::min_element(bare.startMs),
                *std::ranges::min_element(tool.startMs) / *std::ranges::min_element(bare.startMs));
    std::printf("(1') processor time up to the first paint, median of %d: main window %.1f ms, "
                "empty window %.1f ms: %.3f x (less disturbed by a busy machine)\n",
                Runs, toolCpu, bareCpu, toolCpu / bareCpu);
    const double toolKb = median(tool.peakKb);
    const double bareKb = median(bare.peakKb);
    std::printf("(2a) peak resident memory after start-up, median of %d: main window %.0f kB, "
                "empty window %.0f kB: %.3f x (target: at most 1.3)\n",
                Runs, toolKb, bareKb, toolKb / bareKb);
    std::printf("     for comparison, the empty window with one line of text in the tool's "
                "font: start-up %.1f ms (main window %.3f x), processor time %.1f ms (%.3f x), "
                "peak memory %.0f kB (%.3f x)\n",
                median(text.startMs), toolMs / median(text.startMs), median(text.cpuMs),
                toolCpu / median(text.cpuMs), median(text.peakKb), toolKb / median(text.peakKb));
    return bareKb;
}

// 2: the memory after an hour's reporting of the simulated communicator, compressed in time.
void memoryOverAnHour(double bareKb) {
    Fields login;
    Fields quarter;
    Fields hour;
    for (const auto& [name, fields] : parseLines(runChild(TALVORA_BENCH_READY, {"hour"}))) {
        if (name == "login")
            login = fields;
        else if (name == "quarter")
            quarter = fields;
        else if (name == "hour")
            hour = fields;
    }
    if (login.empty() || quarter.empty() || hour.empty()) {
        std::printf("(2b) the hour of reporting did not run\n");
        return;
    }
    const auto kb = [](const Fields& fields, const char* key) { return fields.at(key).toDouble(); };
    const double hourPeak = kb(hour, "peak_kb");
    std::printf(
        "(2b) an hour of reporting compressed into %.1f s (%s ticks, a status report "
        "per tick, an event per 50 ticks; %s events listed): resident memory after the "
        "log-in %.0f kB; growth in the first quarter hour %+.0f kB (heap %+.0f kB), in "
        "the three after it %+.0f kB (heap %+.0f kB); peak %.0f kB, %.3f x the empty "
        "window (targets: at most 1.3, no growth beyond the %d listed events)\n",
        kb(hour, "elapsed_ms") / 1000, hour.at("ticks").constData(), hour.at("listed").constData(),
        kb(login, "rss_kb"), kb(quarter, "rss_kb") - kb(login, "rss_kb"),
        kb(quarter, "anon_kb") - kb(login, "anon_kb"), kb(hour, "rss_kb") - kb(quarter, "rss_kb"),
        kb(hour, "anon_kb") - kb(quarter, "anon_kb"), hourPeak, hourPeak / bareKb, 10);
}

// 3: from the simulated communicator being plugged in to the toolbar shown with every setting
// read, against the floor of this design: the wait to the next tick, the 100 ms pause before
// the log-in and 30 requests of 1 ms.
void plugToReady() {
    constexpr int Runs = 12;
    constexpr double PauseMs = 100;
    constexpr double RequestsMs = 30 * 1.0;
    std::vector<double> ready;
    std::vector<double> floor;
    std::vector<double> ratio;
    int shortReads = 0;
    for (const auto& [name, fields] :
         parseLines(runChild(TALVORA_BENCH_READY, {"ready", QString::number(Runs)}))) {
        if (name != "run")
            continue;
        ready.push_back(fields.at("ready_ms").toDouble());
        floor.push_back(fields.at("tick_ms").toDouble() + PauseMs + RequestsMs);
        ratio.push_back(ready.back() / floor.back());
        shortReads += fields.at("gets").toInt() < 29;
    }
    std::printf("(3) plug-in to the toolbar with all 28 values, %zu plug-ins at random points of "
                "the tick: mean %.1f ms against a floor of %.1f ms (next tick + %.0f ms + %.0f "
                "ms): %.3f x, worst plug-in %.3f x (target: at most 1.2)\n",
                ready.size(), mean(ready), mean(floor), PauseMs, RequestsMs,
                mean(ready) / mean(floor), ratio.empty() ? 0 : *std::ranges::max_element(ratio));
    if (shortReads)
        std::printf("warning: %d plug-ins showed the toolbar before every setting was read\n",
                    shortReads);
}

// 3b: Store changes with 3 of the 28 settings changed, against the floor of 3 set requests of
// the device's 1 ms; and the re-check of every value that each edit sets off, against a frame.
void storeChanges() {
    constexpr int Rounds = 40;
    constexpr double FloorMs = 3 * 1.0;
    std::vector<double> store;
    int wrongCounts = 0;
    double recheckUs = -1;
    for (const auto& [name, fields] :
         parseLines(runChild(TALVORA_BENCH_READY, {"changes", QString::number(Rounds)}))) {
        if (name == "store") {
            store.push_back(fields.at("ms").toDouble());
            wrongCounts += fields.at("sets").toInt() != 3 || fields.at("left").toInt() != 0;
        } else if (name == "recheck") {
            recheckUs = fields.at("us").toDouble();
        }
    }
    std::printf("(3b) Store changes with 3 of 28 changed, device answering after 1 ms, %zu "
                "rounds: median %.2f ms, mean %.2f ms, against %.0f ms: %.3f x (target: at most "
                "1.3)\n",
                store.size(), median(store), mean(store), FloorMs, median(store) / FloorMs);
    std::printf("(3c) one edit with the re-check of all 28 values: %.1f us (target: well under a "
                "frame, 16 ms)\n",
                recheckUs);
    if (wrongCounts)
        std::printf("warning: %d rounds did not send exactly the 3 changes\n", wrongCounts);
}

// 4: a visit at a hard pace with the event log window open and the log at its bound: whether
// the tick keeps its pace, what the full log costs in memory, and how long the whole log takes
// to save as CSV.
void visit(int minutes) {
    Fields start;
    Fields end;
    const int timeoutMs = (minutes * 60 + 120) * 1000;
    for (const auto& [name, fields] : parseLines(runChild(
             TALVORA_BENCH_READY, {"visit", QString::number(minutes)}, nullptr, timeoutMs))) {
        if (name == "visit-start")
            start = fields;
        else if (name == "visit")
            end = fields;
    }
    if (start.empty() || end.empty()) {
        std::printf("(4) the visit did not run\n");
        return;
    }
    const auto number = [](const Fields& fields, const char* key) {
        return fields.at(key).toDouble();
    };
    const double elapsed = number(end, "elapsed_s");
    const double expectedTicks = elapsed / 0.2;
    std::printf("(4) a visit of %.0f s with the event log window open (%.0f status reports and "
                "%.0f events a second): %.0f ticks of 200 ms against %.0f by the clock (%.1f%%), "
                "longest gap between two ticks %.0f ms; the UI thread busy %.1f%% of the time; "
                "%.0f entries logged, the window %s\n",
                elapsed, number(end, "status_sent") / elapsed, number(end, "events_sent") / elapsed,
                number(end, "ticks"), expectedTicks, 100 * number(end, "ticks") / expectedTicks,
                number(end, "worst_gap_ms"), 100 * number(end, "ui_cpu_s") / elapsed,
                number(end, "logged"),
                number(end, "following") > 0 ? "following the newest" : "NOT following");
    const double baseKb = number(start, "base_rss_kb");
    std::printf("    memory: the tool with an empty log and its window open %.1f MB; the log "
                "filled to its bound of %.0f entries (in %.0f ms) %+.1f MB; after the visit "
                "%+.1f MB (heap %+.1f MB), peak %+.1f MB (target: at most 40 MB above the "
                "tool without a log)\n",
                baseKb / 1024, number(start, "entries"), number(start, "fill_ms"),
                (number(start, "full_rss_kb") - baseKb) / 1024,
                (number(end, "end_rss_kb") - baseKb) / 1024,
                (number(end, "end_anon_kb") - number(start, "base_anon_kb")) / 1024,
                (number(end, "peak_kb") - baseKb) / 1024);
    std::printf("    saving the log as CSV: %.0f rows, %.1f MB, in %.0f ms, best of 3 (target: "
                "under a second)\n",
                number(end, "csv_rows"), number(end, "csv_bytes") / 1e6, number(end, "csv_ms"));
}

// 6: File > Save report... with the event log at its bound of 100,000 entries: the time and the
// peak memory above what the tool held before, with device events alone (more than the pages
// hold) and with the GSM level changing in nearly every entry.
void reportOfAFullLog() {
    std::vector<Fields> fills;
    // Each in a process of its own, so that neither finds the heap the other left.
    for (const char* fill : {"events", "status"}) {
        for (const auto& [name, fields] :
             parseLines(runChild(TALVORA_BENCH_READY, {"report", fill}))) {
            if (name == "report")
                fills.push_back(fields);
        }
    }
    if (fills.size() != 2) {
        std::printf("(6) the report of a full log did not run\n");
        return;
    }
    for (const Fields& fill : fills) {
        const auto number = [&fill](const char* key) { return fill.at(key).toDouble(); };
        std::printf(
            "(6%s) the report of a full log of %.0f entries, %s: best of 3 %.0f ms (the "
            "first %.0f ms), peak memory %+.1f MB above the tool before it%s, a PDF of %.0f "
            "kB (targets: under a second, at most 20 MB more)\n",
            fill.at("fill") == "events" ? "a" : "b", number("entries"),
            fill.at("fill") == "events" ? "device events alone"
                                        : "the GSM level changing, an event per 100",
            number("best_ms"), number("first_ms"), (number("peak_kb") - number("before_kb")) / 1024,
            number("peak_reset") > 0 ? "" : " (the peak could not be reset: the process's)",
            number("pdf_bytes") / 1024);
        if (number("saved") < 1)
            std::printf("warning: the report was not saved\n");
    }
}

// The time from the device being plugged in to the reader thread attaching it.
void plugToAttach(const HidConnection& conn) {
    constexpr int Runs = 50;
    std::mt19937 random(8);
    std::vector<double> attach;
    for (int run = 0; run < Runs; ++run) {
        simulator().unplug();
        for (auto until = Clock::now() + 5s; conn.isAttached() && Clock::now() < until;)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution(0, 10000)(random)));
        const auto plugged = Clock::now();
        simulator().plug();
        for (auto until = plugged + 5s; !conn.isAttached() && Clock::now() < until;)
            std::this_thread::sleep_for(100us);
        attach.push_back(milliseconds(Clock::now() - plugged));
    }
    std::printf("(d) plug-in to attached, simulated communicator with hidraw nodes in a watched "
                "folder, %d plug-ins: mean %.2f ms, worst %.2f ms (target: about 10 ms or less)\n",
                Runs, mean(attach), *std::ranges::max_element(attach));
}

// The time Stop takes, 20 times at random points while the reader thread searches and 20
// times while it is attached.
void stopTimes() {
    std::mt19937 random(5);
    for (const bool attached : {false, true}) {
        std::vector<double> stops;
        for (int run = 0; run < 20; ++run) {
            if (attached)
                simulator().plug();
            else
                simulator().unplug();
            HidConnection conn;
            conn.start();
            for (auto until = Clock::now() + 5s;
                 conn.isAttached() != attached && Clock::now() < until;)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution(20, 300)(random)));
            const auto start = Clock::now();
            conn.stop();
            stops.push_back(milliseconds(Clock::now() - start));
        }
        std::printf("(%s) Stop while %s, simulated communicator, 20 stops: mean %.2f ms, worst "
                    "%.2f ms (target: under 100 ms)\n",
                    attached ? "d3" : "d2", attached ? "attached" : "searching", mean(stops),
                    *std::ranges::max_element(stops));
    }
}

// The search with the device nodes watched, in a folder where the simulated communicator makes
// its node: wake-ups while no device is present, plug-in to attached and Stop.
void searchWithNodes() {
    QTemporaryDir nodes;
    simulator().setNodeDir(nodes.path());
    simulator().unplug();
    {
        const QStringList before = otherThreads();
        HidConnection conn;
        conn.start();
        std::this_thread::sleep_for(500ms);
        const QStringList reader = threadsStartedSince(before);
        const int readings = simulator().enumerationCount();
        const double wakeups = wakeupsWhileSleeping(reader, 5s);
        std::printf("(d1) reader thread while searching with no device, simulated communicator "
                    "with a watched node folder: %.1f wake-ups per second, %.1f readings of "
                    "the list per second (target: at most 2 wake-ups)\n",
                    wakeups, (simulator().enumerationCount() - readings) / 5.0);
        simulator().plug();
        for (auto until = Clock::now() + 5s; !conn.isAttached() && Clock::now() < until;)
            std::this_thread::sleep_for(1ms);
        plugToAttach(conn);
    }
    stopTimes();
}

// 5: the command line's read of the 28 settings against the simulated communicator answering
// after 1 ms, the whole process from start to exit, against its floor: an empty
// QCoreApplication program's start to exit plus 30 requests of 1 ms (the window's reading with
// PW and VSTR). Alternating, after one unmeasured run of each to fill the system's caches.
void commandLineRead() {
    constexpr int Runs = 21;
    constexpr double RequestsMs = 30 * 1.0;
    const QStringList readArguments = {"--sim-latency-ms", "1", "read"};
    const auto timed = [](const QString& program, const QStringList& arguments,
                          QByteArray* output = nullptr) {
        Clock::time_point started;
        const QByteArray printed = runChild(program, arguments, &started);
        const double ms = milliseconds(Clock::now() - started);
        if (output)
            *output = printed;
        return ms;
    };
    timed(TALVORA_BENCH_CLI, readArguments);
    timed(TALVORA_BENCH_CORE, {});
    std::vector<double> read;
    std::vector<double> empty;
    int incomplete = 0;
    for (int run = 0; run < Runs; ++run) {
        QByteArray file;
        read.push_back(timed(TALVORA_BENCH_CLI, readArguments, &file));
        incomplete += file.count("\r\n") != 29;
        empty.push_back(timed(TALVORA_BENCH_CORE, {}));
    }
    const double readMs = median(read);
    const double emptyMs = median(empty);
    const double floorMs = emptyMs + RequestsMs;
    std::printf("(5) command line's read of the 28 settings, device answering after 1 ms, start "
                "to exit, median of %d: %.1f ms against a floor of %.1f ms (empty "
                "QCoreApplication program %.1f ms + 30 requests of 1 ms: PW, the 28 and "
                "VSTR): %.3f x (target: at most 1.3)\n",
                Runs, readMs, floorMs, emptyMs, readMs / floorMs);
    std::printf("     best of %d: read %.1f ms, empty program %.1f ms\n", Runs,
                *std::ranges::min_element(read), *std::ranges::min_element(empty));
    if (incomplete)
        std::printf("warning: %d reads did not give the whole file\n", incomplete);
}

// The peak resident memory of this process so far, in MB.
double peakResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

// The warnings about what reading a settings file passes over, for two files no one writes by
// hand: 40,000 entries none of the settings, and 100 MB (a million lines of 100 bytes, 10,000
// names given 100 times each). The reader refuses a file over 1 MiB before reading it, so the
// second reaches the warnings only here; they cost a look-up per line either way.
void settingsFileWarningsCost() {
    struct Case {
        const char* what;
        int lines;
        int names;
        int valueLength;
    };
    const Case cases[] = {{"40,000 unknown entries", 40000, 40000, 6},
                          {"100 MB, 1,000,000 lines of 10,000 names", 1000000, 10000, 82}};
    for (const Case& test : cases) {
        QByteArray contents("[KT5]\r\n");
        contents.reserve(static_cast<qsizetype>(test.lines) * (test.valueLength + 20));
        const QByteArray value(test.valueLength, 'v');
        for (int i = 0; i < test.lines; ++i)
            contents +=
                "Unknown" + QByteArray::number(100000 + i % test.names) + '=' + value + "\r\n";
        double best = 0;
        double parseBest = 0;
        qsizetype warnings = 0;
        for (int round = 0; round < 3; ++round) {
            const auto start = Clock::now();
            const IniFile file(QString(), contents);
            const auto parsed = Clock::now();
            warnings = settingsFileWarnings(file).size();
            const double took = milliseconds(Clock::now() - parsed);
            const double parsing = milliseconds(parsed - start);
            best = round == 0 ? took : std::min(best, took);
            parseBest = round == 0 ? parsing : std::min(parseBest, parsing);
        }
        std::printf("(7) warnings about a settings file of %s (%.1f MB): %.0f ms, best of 3, "
                    "%lld warnings (reading the file into lines: %.0f ms); peak resident "
                    "memory so far %.0f MB\n",
                    test.what, static_cast<double>(contents.size()) / 1e6, best,
                    static_cast<long long>(warnings), parseBest, peakResidentMb());
        std::fflush(stdout);
    }
}

} // namespace

// Every speed and memory figure in one run, each against its floor measured in the same run:
// the device link against the simulated communicator answering after 1 ms; start-up, memory
// and plug-in to ready of the tool, and the command line's read, in child processes; and (through
// talvora-bench-search) the reader thread's cost while searching with the real hidapi library.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString usage = QStringLiteral(
        "Usage: talvora-bench [start | cli | report | visit [MINUTES] | settings]\n"
        "\n"
        "Prints every speed and memory figure, each against its floor (about twelve minutes),\n"
        "or only those named: start-up and memory after it; the command line's read; the\n"
        "report of a full event log; the visit with the event log (ten minutes unless told);\n"
        "the warnings about a settings file of many entries.\n");
    const QStringList modes{"start", "cli", "report", "visit", "settings"};
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
        std::fputs(qPrintable(usage), stdout);
        return 0;
    }
    if (arguments.size() > 1 && !modes.contains(arguments.value(1))) {
        std::fprintf(stderr, "talvora-bench: unknown argument '%s'\n\n%s",
                     qPrintable(arguments.value(1)), qPrintable(usage));
        return 1;
    }
    // "settings": only the warnings about a settings file of many entries.
    if (arguments.value(1) == QLatin1String("settings")) {
        settingsFileWarningsCost();
        return 0;
    }
    // "start": only start-up and memory after it, for trying a change to start-up quickly.
    if (arguments.value(1) == QLatin1String("start")) {
        startAndMemory();
        return 0;
    }
    // "cli": only the command line's read.
    if (arguments.value(1) == QLatin1String("cli")) {
        commandLineRead();
        return 0;
    }
    // "report": only the report of a full log.
    if (arguments.value(1) == QLatin1String("report")) {
        reportOfAFullLog();
        return 0;
    }
    // "visit [minutes]": only the visit, ten minutes unless told.
    constexpr int VisitMinutes = 10;
    if (arguments.value(1) == QLatin1String("visit")) {
        visit(arguments.size() > 2 ? arguments.value(2).toInt() : VisitMinutes);
        return 0;
    }
    constexpr auto Latency = 1ms;
    simulator().reset();
    simulator().addDevice();
    simulator().setLatency(Latency);
    simulator().plug();
    HidConnection conn;
    conn.start();
    for (auto until = Clock::now() + 5s; !conn.isAttached() && Clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    if (!conn.isAttached()) {
        std::fprintf(stderr, "the simulated communicator did not attach\n");
        return 1;
    }

    DeviceRequests requests(conn);
    int unanswered = 0;
    chainedGets(requests, {"PORT1"}, 20, unanswered);
    unanswered = 0;
    constexpr int Gets = 1000;
    const double getMean = chainedGets(requests, {"PORT1"}, Gets, unanswered) / Gets;
    std::printf("(a) get request, device answering after 1 ms: mean %.3f ms, %.3f x the "
                "latency (target: at most 1.2)\n",
                getMean, getMean / milliseconds(Latency));

    const QStringList keys = allKeys();
    constexpr int Rounds = 30;
    const double readAll =
        chainedGets(requests, keys, Rounds * static_cast<int>(keys.size()), unanswered) / Rounds;
    std::printf("(b) reading all %lld settings with PW and VSTR: %.2f ms, %.3f x %lld x 1 ms "
                "(target: at most 1.3)\n",
                static_cast<long long>(keys.size() - 2), readAll,
                readAll / (keys.size() * milliseconds(Latency)),
                static_cast<long long>(keys.size()));

    const double idle = cpuShareWhileSleeping(3s);
    std::printf("(c) reader thread CPU while attached and idle (simulated communicator): %.3f%% "
                "of wall time (target: close to 0)\n",
                idle * 100);
    conn.stop();
    searchWithNodes();
    simulator().reset();
    if (unanswered)
        std::printf("warning: %d requests went unanswered\n", unanswered);
    std::fflush(stdout);

    const double bareKb = startAndMemory();
    std::fflush(stdout);
    memoryOverAnHour(bareKb);
    std::fflush(stdout);
    plugToReady();
    std::fflush(stdout);
    storeChanges();
    std::fflush(stdout);
    visit(VisitMinutes);
    std::fflush(stdout);
    reportOfAFullLog();
    std::fflush(stdout);
    commandLineRead();
    std::fflush(stdout);
    settingsFileWarningsCost();
    return std::system("\"" TALVORA_BENCH_SEARCH "\"") == 0 ? 0 : 1;
}
