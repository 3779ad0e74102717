#include "SimCommunicator.h"

#include "CommunicatorModel.h"
#include "HidDevice.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <QFile>

#include <hidapi.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

// The handle hidapi hands out. Handles stay allocated until the next reset(), so that a use
// after close is seen and reported rather than undefined.
struct hid_device_ {
    int device;
    int generation;
    // Threads inside a call on this handle; counted outside the model's lock, so that two
    // threads in one handle at once are seen. Changed by whichever thread calls.
    std::atomic<int> callers{0};
    // Set by hid_close on the reader thread; read by any later call on the handle.
    std::atomic<bool> closed{false};
};

namespace {

using Clock = std::chrono::steady_clock;

struct TimedReport {
    Clock::time_point due;
    Report64 bytes;
};

struct SimDevice {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool plugged = false;
    bool unplugWhenRead = false; // pulled out once the queued input has been read
    bool replugWhenRead = false; // pulled out and plugged in again once it has been read
    int generation = 0;          // raised by every plug; handles of an earlier one are dead
    QByteArray path;
    QString node; // its hidraw node while plugged in with a node folder set
    bool singleOpen = false;
    bool accessDenied = false;
    bool failRead = false; // the next read fails
    int openHandles = 0;
    std::vector<TimedReport> input; // ordered by due time
    Clock::time_point nextStatus;
    Clock::time_point nextEvent;
    int statusTurn = 0;
};

// Everything the model holds; guarded by lock. Both the reader thread and the UI thread reach
// it through the hidapi side, the test through the scripting side.
struct SimState {
    std::mutex lock; // guards every field below; taken by every thread that calls the sim
    std::condition_variable changed; // wakes a waiting read when input arrives or a device goes
    std::vector<SimDevice> devices;
    // The device behind the reports: its settings, and its answers to requests.
    CommunicatorModel model;
    std::chrono::microseconds latency{0};
    std::chrono::microseconds writeTime{0};
    SimCommunicator::Answer answerMode = SimCommunicator::Answer::Normal;
    std::vector<std::pair<int, Report64>> held; // late answers: device and report
    std::chrono::milliseconds statusInterval{0};
    std::chrono::milliseconds eventInterval{0};
    int eventNumber = 0;
    bool writesFail = false;
    bool writesThrow = false;
    QByteArray unplugAfterKey;
    int replugAfterRequest = 0;
    int enumerations = 0;
    int missedEnumerations = 0;    // readings of the list still to miss
    int plugAfterEnumeration = -1; // the device the next reading of the list plugs in, or -1
    QString nodeDir;               // empty: the devices have no nodes
    int plugCount = 0;
    std::vector<SimCommunicator::Request> record;
    std::vector<std::unique_ptr<hid_device>> handles;
    QList<QByteArray> misuses;

    void pullOut(int device);

    void queue(int device, const Report64& report, Clock::time_point due) {
        SimDevice& target = devices.at(device);
        if (!target.plugged)
            return;
        const auto at = std::upper_bound(
            target.input.begin(), target.input.end(), due,
            [](Clock::time_point when, const TimedReport& queued) { return when < queued.due; });
        target.input.insert(at, {due, report});
        changed.notify_all();
    }

    void plug(int device) {
        SimDevice& target = devices.at(device);
        if (target.plugged)
            return;
        target.plugged = true;
        ++target.generation;
        target.openHandles = 0;
        target.path = "/dev/hidraw-sim" + QByteArray::number(++plugCount);
        target.nextStatus = target.nextEvent = Clock::now();
        if (!nodeDir.isEmpty()) {
            target.node = nodeDir + QStringLiteral("/hidraw") + QString::number(plugCount);
            QFile node(target.node);
            // The node is the device's path, as /dev/hidrawN is on Linux: what locks it locks
            // the device.
            if (node.open(QIODevice::WriteOnly))
                target.path = QFile::encodeName(target.node);
            else
                target.node.clear();
        }
    }

    // Status and events that fell due while a handle reads.
    void generate(int device, Clock::time_point now) {
        SimDevice& target = devices[device];
        if (statusInterval.count() > 0 && now >= target.nextStatus) {
            const auto& [code, text] =
                CommunicatorModel::statusCycle()[target.statusTurn++ %
                                                 CommunicatorModel::statusCycle().size()];
            queue(device, CommunicatorModel::textReport(code, text), now);
            target.nextStatus = now + statusInterval;
        }
        if (eventInterval.count() > 0 && now >= target.nextEvent) {
            queue(device,
                  CommunicatorModel::textReport(EventCode,
                                                "Event " + QByteArray::number(++eventNumber)),
                  now);
            target.nextEvent = now + eventInterval;
        }
    }

    Clock::time_point nextGenerated(const SimDevice& device, Clock::time_point until) const {
        if (statusInterval.count() > 0)
            until = std::min(until, device.nextStatus);
        if (eventInterval.count() > 0)
            until = std::min(until, device.nextEvent);
        return until;
    }

    void answerRequest(int device, const Report64& request) {
        const std::optional<Report64> answer = model.answerTo(request);
        // A held answer comes with the next request, whether the device answers that one or not.
        if (!answer) {
            if (answerMode != SimCommunicator::Answer::Never) {
                for (const auto& [heldDevice, heldAnswer] : held)
                    queue(heldDevice, heldAnswer, Clock::now() + latency);
                held.clear();
            }
            return;
        }
        if (request[0] == GetRequestCode && !unplugAfterKey.isEmpty() &&
            CommunicatorModel::requestText(request) == unplugAfterKey) {
            devices[device].unplugWhenRead = true;
            unplugAfterKey.clear();
        }
        if (replugAfterRequest > 0 && std::ssize(record) == replugAfterRequest) {
            devices[device].replugWhenRead = true;
            replugAfterRequest = 0;
        }
        if (answerMode == SimCommunicator::Answer::Never)
            return;
        auto due = Clock::now() + latency;
        // A device late with one answer is no quicker with the next: its own answer follows the
        // late one by a clear gap, rather than in the same instant.
        const bool released = !held.empty();
        for (const auto& [heldDevice, heldAnswer] : held)
            queue(heldDevice, heldAnswer, due);
        held.clear();
        if (released)
            due += std::chrono::milliseconds(300);
        if (answerMode == SimCommunicator::Answer::Late)
            held.emplace_back(device, *answer);
        else
            queue(device, *answer, due);
    }
};

SimState& state() {
    static SimState state;
    return state;
}

} // namespace

QByteArray SimCommunicator::Request::text() const {
    return CommunicatorModel::requestText(bytes);
}

SimCommunicator::SimCommunicator() = default;

namespace {

// The simulated devices come and go without device nodes, so every search reads the device list
// unless a test gives them a node folder.
const bool NodesUnwatched = (HidDevice::setWatchDeviceNodes(false), true);

} // namespace

SimCommunicator& simulator() {
    static SimCommunicator sim;
    return sim;
}

void SimCommunicator::reset() {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    for (const SimDevice& device : s.devices) {
        if (!device.node.isEmpty())
            QFile::remove(device.node);
    }
    s.nodeDir.clear();
    HidDevice::setWatchDeviceNodes(false);
    HidDevice::setDeviceNodeDir("/dev");
    HidDevice::setWatchMaker(nullptr);
    s.devices.clear();
    s.model = CommunicatorModel();
    s.latency = {};
    s.writeTime = {};
    s.answerMode = Answer::Normal;
    s.held.clear();
    s.statusInterval = {};
    s.eventInterval = {};
    s.eventNumber = 0;
    s.writesFail = false;
    s.writesThrow = false;
    s.unplugAfterKey.clear();
    s.replugAfterRequest = 0;
    s.enumerations = 0;
    s.missedEnumerations = 0;
    s.plugAfterEnumeration = -1;
    s.record.clear();
    s.handles.clear();
    s.misuses.clear();
    s.changed.notify_all();
}

int SimCommunicator::addDevice(uint16_t vendorId, uint16_t productId) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    SimDevice device;
    device.vendorId = vendorId;
    device.productId = productId;
    s.devices.push_back(device);
    return static_cast<int>(s.devices.size()) - 1;
}

void SimCommunicator::plug(int device) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.plug(device);
}

void SimCommunicator::unplug(int device) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.pullOut(device);
}

void SimCommunicator::setWritesThrow(bool doThrow) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.writesThrow = doThrow;
}

void SimCommunicator::setUnplugAfterAnswer(const QByteArray& key) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.unplugAfterKey = key;
}

void SimCommunicator::setReplugAfterAnswer(int request) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.replugAfterRequest = request;
}

void SimState::pullOut(int device) {
    SimDevice& target = devices.at(device);
    target.plugged = false;
    target.unplugWhenRead = false;
    target.replugWhenRead = false;
    target.openHandles = 0;
    target.input.clear();
    if (!target.node.isEmpty())
        QFile::remove(target.node);
    target.node.clear();
    std::erase_if(held, [device](const auto& waiting) { return waiting.first == device; });
    changed.notify_all();
}

bool SimCommunicator::isPlugged(int device) const {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    return s.devices.at(device).plugged;
}

QByteArray SimCommunicator::pathOf(int device) const {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    return s.devices.at(device).path;
}

int SimCommunicator::openHandles(int device) const {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    return s.devices.at(device).openHandles;
}

void SimCommunicator::setSingleOpen(int device, bool singleOpen) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.devices.at(device).singleOpen = singleOpen;
}

void SimCommunicator::setAccessDenied(int device, bool denied) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    SimDevice& target = s.devices.at(device);
    target.accessDenied = denied;
    if (!target.node.isEmpty()) {
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QFile::setPermissions(
            target.node, denied ? owner : owner | QFileDevice::ReadOther | QFileDevice::WriteOther);
    }
}

void SimCommunicator::setWritesFail(bool fail) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.writesFail = fail;
}

void SimCommunicator::failNextRead(int device) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.devices.at(device).failRead = true;
    s.changed.notify_all();
}

int SimCommunicator::enumerationCount() const {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    return s.enumerations;
}

void SimCommunicator::missEnumerations(int count) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.missedEnumerations = count;
}

void SimCommunicator::plugAfterNextEnumeration(int device) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.plugAfterEnumeration = device;
}

void SimCommunicator::setNodeDir(const QString& dir) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.nodeDir = dir;
    HidDevice::setDeviceNodeDir(dir.toLocal8Bit());
    HidDevice::setWatchDeviceNodes(true);
}

QString SimCommunicator::nodeOf(int device) const {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    return s.devices.at(device).node;
}

void SimCommunicator::setValue(const QByteArray& key, const QByteArray& value) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.model.settings[key] = value;
}

QByteArray SimCommunicator::value(const QByteArray& key) const {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    const auto found = s.model.settings.find(key);
    return found == s.model.settings.end() ? QByteArray() : found->second;
}

void SimCommunicator::setLatency(std::chrono::microseconds latency) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.latency = latency;
}

void SimCommunicator::setWriteTime(std::chrono::microseconds writeTime) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.writeTime = writeTime;
}

void SimCommunicator::setAnswer(Answer answer) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.answerMode = answer;
}

void SimCommunicator::setReplyKey(const QByteArray& key) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.model.replyKey = key;
}

void SimCommunicator::setIgnoredKey(const QByteArray& key) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.model.ignoredKey = key;
}

void SimCommunicator::setIgnoredSetKey(const QByteArray& key) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.model.ignoredSetKey = key;
}

void SimCommunicator::sendReport(const Report64& report, int device) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.queue(device, report, Clock::now());
}

void SimCommunicator::sendStatus(uint8_t code, const QByteArray& text, int device) {
    sendReport(CommunicatorModel::textReport(code, text), device);
}

void SimCommunicator::sendEvent(const QByteArray& text, int device) {
    sendStatus(EventCode, text, device);
}

void SimCommunicator::setStatusRate(std::chrono::milliseconds interval) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.statusInterval = interval;
    s.changed.notify_all();
}

void SimCommunicator::setEventRate(std::chrono::milliseconds eventInterval) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.eventInterval = eventInterval;
    s.changed.notify_all();
}

std::vector<SimCommunicator::Request> SimCommunicator::requests() const {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    return s.record;
}

QList<QByteArray> SimCommunicator::misuses() const {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    return s.misuses;
}

void SimCommunicator::clearRequests() {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.record.clear();
}

namespace {

// A handle whose device is still the one it was opened on; null when it has gone since.
SimDevice* live(SimState& s, const hid_device* handle) {
    if (!handle || handle->closed || handle->device >= static_cast<int>(s.devices.size()))
        return nullptr;
    SimDevice& device = s.devices[handle->device];
    return device.plugged && device.generation == handle->generation ? &device : nullptr;
}

void reportMisuse(const QByteArray& what) {
    SimState& s = state();
    std::lock_guard lock(s.lock);
    s.misuses << what;
}

// Watches hidapi's threading rules for the length of one call: one handle is used by one
// thread at a time and not after its close, and enumerating, opening and closing never run on
// two threads at once.
class CallGuard {
public:
    CallGuard(std::atomic<int>& inside, const char* call, const hid_device* handle = nullptr)
        : callers(inside) {
        if (callers.fetch_add(1) != 0)
            reportMisuse(QByteArray(call) + ": another thread is inside the same hidapi call");
        if (handle && handle->closed)
            reportMisuse(QByteArray(call) + ": handle used after hid_close");
    }
    ~CallGuard() { callers.fetch_sub(1); }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    std::atomic<int>& callers;
};

// Threads inside hid_enumerate, hid_open_path or hid_close; changed by whichever thread calls.
std::atomic<int> DeviceListCallers{0};

wchar_t* copyWide(const wchar_t* text) {
    auto* copy = static_cast<wchar_t*>(std::calloc(std::wcslen(text) + 1, sizeof(wchar_t)));
    std::wcscpy(copy, text);
    return copy;
}

} // namespace

extern "C" {

int hid_init(void) {
    return 0;
}

int hid_exit(void) {
    return 0;
}

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    CallGuard guard(DeviceListCallers, "hid_enumerate");
    SimState& s = state();
    std::lock_guard lock(s.lock);
    ++s.enumerations;
    hid_device_info* first = nullptr;
    hid_device_info** next = &first;
    if (s.missedEnumerations > 0) {
        --s.missedEnumerations;
        return first;
    }
    const int plugAfter = std::exchange(s.plugAfterEnumeration, -1);
    for (const SimDevice& device : s.devices) {
        if (!device.plugged || (vendor_id && device.vendorId != vendor_id) ||
            (product_id && device.productId != product_id))
            continue;
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(device.path.constData());
        info->vendor_id = device.vendorId;
        info->product_id = device.productId;
        info->serial_number = copyWide(L"");
        info->manufacturer_string = copyWide(L"Talvora");
        info->product_string = copyWide(L"GPRS communicator");
        info->bus_type = HID_API_BUS_USB;
        *next = info;
        next = &info->next;
    }
    if (plugAfter >= 0)
        s.plug(plugAfter);
    return first;
}

void hid_free_enumeration(hid_device_info* devs) {
    while (devs) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

hid_device* hid_open_path(const char* path) {
    CallGuard guard(DeviceListCallers, "hid_open_path");
    SimState& s = state();
    std::lock_guard lock(s.lock);
    for (int index = 0; index < static_cast<int>(s.devices.size()); ++index) {
        SimDevice& device = s.devices[index];
        if (!device.plugged || device.path != path)
            continue;
        if (device.accessDenied || (device.singleOpen && device.openHandles > 0))
            return nullptr;
        ++device.openHandles;
        auto handle = std::make_unique<hid_device>();
        handle->device = index;
        handle->generation = device.generation;
        s.handles.push_back(std::move(handle));
        return s.handles.back().get();
    }
    return nullptr;
}

void hid_close(hid_device* dev) {
    if (!dev)
        return;
    CallGuard listGuard(DeviceListCallers, "hid_close");
    CallGuard guard(dev->callers, "hid_close", dev);
    SimState& s = state();
    std::lock_guard lock(s.lock);
    if (SimDevice* device = live(s, dev))
        --device->openHandles;
    dev->closed = true;
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
    CallGuard guard(dev->callers, "hid_read_timeout", dev);
#ifdef __linux__
    // A real answer wakes the read at once; the simulated one is a timed wait, which the
    // kernel may put off by the thread's timer slack (50 us by default). Keep it small.
    thread_local const bool precise = prctl(PR_SET_TIMERSLACK, 1UL) == 0;
    Q_UNUSED(precise)
#endif
    SimState& s = state();
    std::unique_lock lock(s.lock);
    // A blocking read wakes every hour to look again, which it would do anyway on any change.
    const auto deadline =
        Clock::now() + (milliseconds < 0 ? std::chrono::milliseconds(3600000)
                                         : std::chrono::milliseconds(milliseconds));
    for (;;) {
        SimDevice* device = live(s, dev);
        if (!device)
            return -1;
        if (device->failRead) {
            device->failRead = false;
            return -1;
        }
        const auto now = Clock::now();
        s.generate(dev->device, now);
        if (!device->input.empty() && device->input.front().due <= now) {
            const size_t count = std::min(length, device->input.front().bytes.size());
            std::memcpy(data, device->input.front().bytes.data(), count);
            device->input.erase(device->input.begin());
            if (device->unplugWhenRead && device->input.empty())
                s.pullOut(dev->device);
            if (device->replugWhenRead && device->input.empty()) {
                s.pullOut(dev->device);
                s.plug(dev->device);
            }
            return static_cast<int>(count);
        }
        if (now >= deadline)
            return milliseconds < 0 ? hid_read_timeout(dev, data, length, -1) : 0;
        auto wake = s.nextGenerated(*device, deadline);
        if (!device->input.empty())
            wake = std::min(wake, device->input.front().due);
        s.changed.wait_until(lock, wake);
    }
}

int hid_read(hid_device* dev, unsigned char* data, size_t length) {
    return hid_read_timeout(dev, data, length, -1);
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    CallGuard guard(dev->callers, "hid_write", dev);
    SimState& s = state();
    std::unique_lock lock(s.lock);
    if (s.writesThrow)
        throw std::runtime_error("simulated fault inside a write");
    if (s.writeTime.count() > 0) {
        // The transfer takes its time outside the model's lock, as a real one blocks in the
        // kernel; the device may go meanwhile.
        const auto writeTime = s.writeTime;
        lock.unlock();
        std::this_thread::sleep_for(writeTime);
        lock.lock();
    }
    // The communicator has one unnumbered report: 65 bytes, report-ID byte 0 first.
    if (!live(s, dev) || s.writesFail || length != 65 || data[0] != 0)
        return -1;
    Report64 report{};
    std::memcpy(report.data(), data + 1, report.size());
    s.record.push_back({dev->device, s.devices[dev->device].generation, report});
    s.answerRequest(dev->device, report);
    return static_cast<int>(length);
}

const char* hid_version_str(void) {
    return "simulated communicator";
}

const wchar_t* hid_error(hid_device*) {
    return L"simulated communicator";
}

} // extern "C"
