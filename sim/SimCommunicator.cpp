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
#include <sys/prctl.h>
#include <thread>
#include <utility>

#include <QFile>

#include <hidapi.h>

// The handle hidapi hands out. Handles stay allocated until the next Reset, so that a use
// after close is seen and reported rather than undefined.
struct hid_device_ {
    int Device;
    int Generation;
    // Threads inside a call on this handle; counted outside the model's lock, so that two
    // threads in one handle at once are seen. Changed by whichever thread calls.
    std::atomic<int> Callers{0};
    // Set by hid_close on the reader thread; read by any later call on the handle.
    std::atomic<bool> Closed{false};
};

namespace {

using Clock = std::chrono::steady_clock;

struct TimedReport {
    Clock::time_point Due;
    Report64 Bytes;
};

struct SimDevice {
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    bool Plugged = false;
    bool UnplugWhenRead = false; // pulled out once the queued input has been read
    int Generation = 0;          // raised by every plug; handles of an earlier one are dead
    QByteArray Path;
    QString Node; // its hidraw node while plugged in with a node folder set
    bool SingleOpen = false;
    bool AccessDenied = false;
    bool FailRead = false; // the next read fails
    int OpenHandles = 0;
    std::vector<TimedReport> Input; // ordered by due time
    Clock::time_point NextStatus;
    Clock::time_point NextEvent;
    int StatusTurn = 0;
};

// Everything the model holds; guarded by Lock. Both the reader thread and the UI thread reach
// it through the hidapi side, the test through the scripting side.
struct SimState {
    std::mutex Lock; // guards every field below; taken by every thread that calls the sim
    std::condition_variable Changed; // wakes a waiting read when input arrives or a device goes
    std::vector<SimDevice> Devices;
    // The device behind the reports: its settings, and its answers to requests.
    CommunicatorModel Model;
    std::chrono::microseconds Latency{0};
    std::chrono::microseconds WriteTime{0};
    SimCommunicator::Answer AnswerMode = SimCommunicator::Answer::Normal;
    std::vector<std::pair<int, Report64>> Held; // late answers: device and report
    std::chrono::milliseconds StatusInterval{0};
    std::chrono::milliseconds EventInterval{0};
    int EventNumber = 0;
    bool WritesFail = false;
    bool WritesThrow = false;
    QByteArray UnplugAfterKey;
    int Enumerations = 0;
    int MissedEnumerations = 0;    // readings of the list still to miss
    int PlugAfterEnumeration = -1; // the device the next reading of the list plugs in, or -1
    QString NodeDir;               // empty: the devices have no nodes
    int PlugCount = 0;
    std::vector<SimCommunicator::Request> Record;
    std::vector<std::unique_ptr<hid_device>> Handles;
    QList<QByteArray> Misuses;

    void PullOut(int device);

    void Queue(int device, const Report64& report, Clock::time_point due) {
        SimDevice& target = Devices.at(device);
        if (!target.Plugged)
            return;
        const auto at = std::upper_bound(
            target.Input.begin(), target.Input.end(), due,
            [](Clock::time_point when, const TimedReport& queued) { return when < queued.Due; });
        target.Input.insert(at, {due, report});
        Changed.notify_all();
    }

    void Plug(int device) {
        SimDevice& target = Devices.at(device);
        if (target.Plugged)
            return;
        target.Plugged = true;
        ++target.Generation;
        target.OpenHandles = 0;
        target.Path = "/dev/hidraw-sim" + QByteArray::number(++PlugCount);
        target.NextStatus = target.NextEvent = Clock::now();
        if (!NodeDir.isEmpty()) {
            target.Node = NodeDir + QStringLiteral("/hidraw") + QString::number(PlugCount);
            QFile node(target.Node);
            if (!node.open(QIODevice::WriteOnly))
                target.Node.clear();
        }
    }

    // Status and events that fell due while a handle reads.
    void Generate(int device, Clock::time_point now) {
        SimDevice& target = Devices[device];
        if (StatusInterval.count() > 0 && now >= target.NextStatus) {
            const auto& [code, text] =
                CommunicatorModel::StatusCycle()[target.StatusTurn++ %
                                                 CommunicatorModel::StatusCycle().size()];
            Queue(device, CommunicatorModel::TextReport(code, text), now);
            target.NextStatus = now + StatusInterval;
        }
        if (EventInterval.count() > 0 && now >= target.NextEvent) {
            Queue(device,
                  CommunicatorModel::TextReport(EventCode,
                                                "Event " + QByteArray::number(++EventNumber)),
                  now);
            target.NextEvent = now + EventInterval;
        }
    }

    Clock::time_point NextGenerated(const SimDevice& device, Clock::time_point until) const {
        if (StatusInterval.count() > 0)
            until = std::min(until, device.NextStatus);
        if (EventInterval.count() > 0)
            until = std::min(until, device.NextEvent);
        return until;
    }

    void AnswerRequest(int device, const Report64& request) {
        const std::optional<Report64> answer = Model.Answer(request);
        if (!answer)
            return;
        if (request[0] == GetRequestCode && !UnplugAfterKey.isEmpty() &&
            CommunicatorModel::RequestText(request) == UnplugAfterKey) {
            Devices[device].UnplugWhenRead = true;
            UnplugAfterKey.clear();
        }
        if (AnswerMode == SimCommunicator::Answer::Never)
            return;
        const auto due = Clock::now() + Latency;
        for (const auto& [heldDevice, heldAnswer] : Held)
            Queue(heldDevice, heldAnswer, due);
        Held.clear();
        if (AnswerMode == SimCommunicator::Answer::Late)
            Held.emplace_back(device, *answer);
        else
            Queue(device, *answer, due);
    }
};

SimState& State() {
    static SimState state;
    return state;
}

} // namespace

QByteArray SimCommunicator::Request::Text() const {
    return CommunicatorModel::RequestText(Bytes);
}

SimCommunicator::SimCommunicator() = default;

namespace {

// The simulated devices come and go without device nodes, so every search reads the device list
// unless a test gives them a node folder.
const bool NodesUnwatched = (HidDevice::WatchDeviceNodes.store(false), true);

} // namespace

SimCommunicator& Sim() {
    static SimCommunicator sim;
    return sim;
}

void SimCommunicator::Reset() {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    for (const SimDevice& device : s.Devices) {
        if (!device.Node.isEmpty())
            QFile::remove(device.Node);
    }
    s.NodeDir.clear();
    HidDevice::WatchDeviceNodes.store(false);
    HidDevice::DeviceNodeDir = "/dev";
    s.Devices.clear();
    s.Model = CommunicatorModel();
    s.Latency = {};
    s.WriteTime = {};
    s.AnswerMode = Answer::Normal;
    s.Held.clear();
    s.StatusInterval = {};
    s.EventInterval = {};
    s.EventNumber = 0;
    s.WritesFail = false;
    s.WritesThrow = false;
    s.UnplugAfterKey.clear();
    s.Enumerations = 0;
    s.MissedEnumerations = 0;
    s.PlugAfterEnumeration = -1;
    s.Record.clear();
    s.Handles.clear();
    s.Misuses.clear();
    s.Changed.notify_all();
}

int SimCommunicator::AddDevice(uint16_t vendorId, uint16_t productId) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    SimDevice device;
    device.VendorId = vendorId;
    device.ProductId = productId;
    s.Devices.push_back(device);
    return static_cast<int>(s.Devices.size()) - 1;
}

void SimCommunicator::Plug(int device) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.Plug(device);
}

void SimCommunicator::Unplug(int device) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.PullOut(device);
}

void SimCommunicator::SetWritesThrow(bool doThrow) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.WritesThrow = doThrow;
}

void SimCommunicator::SetUnplugAfterAnswer(const QByteArray& key) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.UnplugAfterKey = key;
}

void SimState::PullOut(int device) {
    SimDevice& target = Devices.at(device);
    target.Plugged = false;
    target.UnplugWhenRead = false;
    target.OpenHandles = 0;
    target.Input.clear();
    if (!target.Node.isEmpty())
        QFile::remove(target.Node);
    target.Node.clear();
    std::erase_if(Held, [device](const auto& held) { return held.first == device; });
    Changed.notify_all();
}

bool SimCommunicator::IsPlugged(int device) const {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    return s.Devices.at(device).Plugged;
}

QByteArray SimCommunicator::PathOf(int device) const {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    return s.Devices.at(device).Path;
}

int SimCommunicator::OpenHandles(int device) const {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    return s.Devices.at(device).OpenHandles;
}

void SimCommunicator::SetSingleOpen(int device, bool singleOpen) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.Devices.at(device).SingleOpen = singleOpen;
}

void SimCommunicator::SetAccessDenied(int device, bool denied) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    SimDevice& target = s.Devices.at(device);
    target.AccessDenied = denied;
    if (!target.Node.isEmpty()) {
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QFile::setPermissions(
            target.Node, denied ? owner : owner | QFileDevice::ReadOther | QFileDevice::WriteOther);
    }
}

void SimCommunicator::SetWritesFail(bool fail) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.WritesFail = fail;
}

void SimCommunicator::FailNextRead(int device) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.Devices.at(device).FailRead = true;
    s.Changed.notify_all();
}

int SimCommunicator::EnumerationCount() const {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    return s.Enumerations;
}

void SimCommunicator::MissEnumerations(int count) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.MissedEnumerations = count;
}

void SimCommunicator::PlugAfterNextEnumeration(int device) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.PlugAfterEnumeration = device;
}

void SimCommunicator::SetNodeDir(const QString& dir) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.NodeDir = dir;
    HidDevice::DeviceNodeDir = dir.toLocal8Bit();
    HidDevice::WatchDeviceNodes.store(true);
}

QString SimCommunicator::NodeOf(int device) const {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    return s.Devices.at(device).Node;
}

void SimCommunicator::SetValue(const QByteArray& key, const QByteArray& value) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.Model.Settings[key] = value;
}

QByteArray SimCommunicator::Value(const QByteArray& key) const {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    const auto found = s.Model.Settings.find(key);
    return found == s.Model.Settings.end() ? QByteArray() : found->second;
}

void SimCommunicator::SetLatency(std::chrono::microseconds latency) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.Latency = latency;
}

void SimCommunicator::SetWriteTime(std::chrono::microseconds writeTime) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.WriteTime = writeTime;
}

void SimCommunicator::SetAnswer(Answer answer) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.AnswerMode = answer;
}

void SimCommunicator::SetReplyKey(const QByteArray& key) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.Model.ReplyKey = key;
}

void SimCommunicator::SetIgnoredKey(const QByteArray& key) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.Model.IgnoredKey = key;
}

void SimCommunicator::SendReport(const Report64& report, int device) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.Queue(device, report, Clock::now());
}

void SimCommunicator::SendStatus(uint8_t code, const QByteArray& text, int device) {
    SendReport(CommunicatorModel::TextReport(code, text), device);
}

void SimCommunicator::SendEvent(const QByteArray& text, int device) {
    SendStatus(EventCode, text, device);
}

void SimCommunicator::SetStatusRate(std::chrono::milliseconds interval) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.StatusInterval = interval;
    s.Changed.notify_all();
}

void SimCommunicator::SetEventRate(std::chrono::milliseconds eventInterval) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.EventInterval = eventInterval;
    s.Changed.notify_all();
}

std::vector<SimCommunicator::Request> SimCommunicator::Requests() const {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    return s.Record;
}

QList<QByteArray> SimCommunicator::Misuses() const {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    return s.Misuses;
}

void SimCommunicator::ClearRequests() {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.Record.clear();
}

namespace {

// A handle whose device is still the one it was opened on; null when it has gone since.
SimDevice* Live(SimState& s, const hid_device* handle) {
    if (!handle || handle->Closed || handle->Device >= static_cast<int>(s.Devices.size()))
        return nullptr;
    SimDevice& device = s.Devices[handle->Device];
    return device.Plugged && device.Generation == handle->Generation ? &device : nullptr;
}

void ReportMisuse(const QByteArray& what) {
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    s.Misuses << what;
}

// Watches hidapi's threading rules for the length of one call: one handle is used by one
// thread at a time and not after its close, and enumerating, opening and closing never run on
// two threads at once.
class CallGuard {
public:
    CallGuard(std::atomic<int>& callers, const char* call, const hid_device* handle = nullptr)
        : Callers(callers) {
        if (Callers.fetch_add(1) != 0)
            ReportMisuse(QByteArray(call) + ": another thread is inside the same hidapi call");
        if (handle && handle->Closed)
            ReportMisuse(QByteArray(call) + ": handle used after hid_close");
    }
    ~CallGuard() { Callers.fetch_sub(1); }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    std::atomic<int>& Callers;
};

// Threads inside hid_enumerate, hid_open_path or hid_close; changed by whichever thread calls.
std::atomic<int> DeviceListCallers{0};

wchar_t* CopyWide(const wchar_t* text) {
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
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    ++s.Enumerations;
    hid_device_info* first = nullptr;
    hid_device_info** next = &first;
    if (s.MissedEnumerations > 0) {
        --s.MissedEnumerations;
        return first;
    }
    const int plugAfter = std::exchange(s.PlugAfterEnumeration, -1);
    for (const SimDevice& device : s.Devices) {
        if (!device.Plugged || (vendor_id && device.VendorId != vendor_id) ||
            (product_id && device.ProductId != product_id))
            continue;
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(device.Path.constData());
        info->vendor_id = device.VendorId;
        info->product_id = device.ProductId;
        info->serial_number = CopyWide(L"");
        info->manufacturer_string = CopyWide(L"Talvora");
        info->product_string = CopyWide(L"GPRS communicator");
        info->bus_type = HID_API_BUS_USB;
        *next = info;
        next = &info->next;
    }
    if (plugAfter >= 0)
        s.Plug(plugAfter);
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
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    for (int index = 0; index < static_cast<int>(s.Devices.size()); ++index) {
        SimDevice& device = s.Devices[index];
        if (!device.Plugged || device.Path != path)
            continue;
        if (device.AccessDenied || (device.SingleOpen && device.OpenHandles > 0))
            return nullptr;
        ++device.OpenHandles;
        auto handle = std::make_unique<hid_device>();
        handle->Device = index;
        handle->Generation = device.Generation;
        s.Handles.push_back(std::move(handle));
        return s.Handles.back().get();
    }
    return nullptr;
}

void hid_close(hid_device* dev) {
    if (!dev)
        return;
    CallGuard listGuard(DeviceListCallers, "hid_close");
    CallGuard guard(dev->Callers, "hid_close", dev);
    SimState& s = State();
    std::lock_guard lock(s.Lock);
    if (SimDevice* device = Live(s, dev))
        --device->OpenHandles;
    dev->Closed = true;
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
    CallGuard guard(dev->Callers, "hid_read_timeout", dev);
    // A real answer wakes the read at once; the simulated one is a timed wait, which the
    // kernel may put off by the thread's timer slack (50 us by default). Keep it small.
    thread_local const bool precise = prctl(PR_SET_TIMERSLACK, 1UL) == 0;
    Q_UNUSED(precise)
    SimState& s = State();
    std::unique_lock lock(s.Lock);
    // A blocking read wakes every hour to look again, which it would do anyway on any change.
    const auto deadline =
        Clock::now() + (milliseconds < 0 ? std::chrono::milliseconds(3600000)
                                         : std::chrono::milliseconds(milliseconds));
    for (;;) {
        SimDevice* device = Live(s, dev);
        if (!device)
            return -1;
        if (device->FailRead) {
            device->FailRead = false;
            return -1;
        }
        const auto now = Clock::now();
        s.Generate(dev->Device, now);
        if (!device->Input.empty() && device->Input.front().Due <= now) {
            const size_t count = std::min(length, device->Input.front().Bytes.size());
            std::memcpy(data, device->Input.front().Bytes.data(), count);
            device->Input.erase(device->Input.begin());
            if (device->UnplugWhenRead && device->Input.empty())
                s.PullOut(dev->Device);
            return static_cast<int>(count);
        }
        if (now >= deadline)
            return milliseconds < 0 ? hid_read_timeout(dev, data, length, -1) : 0;
        auto wake = s.NextGenerated(*device, deadline);
        if (!device->Input.empty())
            wake = std::min(wake, device->Input.front().Due);
        s.Changed.wait_until(lock, wake);
    }
}

int hid_read(hid_device* dev, unsigned char* data, size_t length) {
    return hid_read_timeout(dev, data, length, -1);
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    CallGuard guard(dev->Callers, "hid_write", dev);
    SimState& s = State();
    std::unique_lock lock(s.Lock);
    if (s.WritesThrow)
        throw std::runtime_error("simulated fault inside a write");
    if (s.WriteTime.count() > 0) {
        // The transfer takes its time outside the model's lock, as a real one blocks in the
        // kernel; the device may go meanwhile.
        const auto writeTime = s.WriteTime;
        lock.unlock();
        std::this_thread::sleep_for(writeTime);
        lock.lock();
    }
    // The communicator has one unnumbered report: 65 bytes, report-ID byte 0 first.
    if (!Live(s, dev) || s.WritesFail || length != 65 || data[0] != 0)
        return -1;
    Report64 report{};
    std::memcpy(report.data(), data + 1, report.size());
    s.Record.push_back({dev->Device, report});
    s.AnswerRequest(dev->Device, report);
    return static_cast<int>(length);
}

const char* hid_version_str(void) {
    return "simulated communicator";
}

const wchar_t* hid_error(hid_device*) {
    return L"simulated communicator";
}

} // extern "C"
