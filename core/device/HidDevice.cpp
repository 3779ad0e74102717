#include "HidDevice.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include <hidapi.h>

#ifdef __linux__
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <dbt.h>
#endif

// Linux: watches the hidraw nodes in deviceNodeDir, which come and go with the devices and whose
// permissions change when udev grants access. Elsewhere it watches nothing. Reader thread only.
class HidDevice::NodeWatch final : public DeviceWatch {
public:
    NodeWatch() {
#ifdef __linux__
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0 &&
            inotify_add_watch(fd, deviceNodeDir.constData(),
                              IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO) < 0)
            stopWatching();
#endif
    }
    ~NodeWatch() override {
        stopWatching();
    }
    Q_DISABLE_COPY_MOVE(NodeWatch)

    bool works() const override {
        return descriptor() >= 0;
    }

    int descriptor() const override {
#ifdef __linux__
        return fd;
#else
        return -1;
#endif
    }

    bool changed() override {
#ifdef __linux__
        bool changed = false;
        alignas(inotify_event) char buffer[4096];
        while (fd >= 0) {
            const ssize_t length = read(fd, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length < 0 && errno == EAGAIN)
                return changed;
            if (length <= 0) {
                stopWatching();
                break;
            }
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // A lost event or a lost watch may hide a change.
                if (event->mask & IN_Q_OVERFLOW)
                    changed = true;
                if (event->mask & IN_IGNORED)
                    stopWatching();
                if (event->len && std::strncmp(event->name, "hidraw", 6) == 0)
                    changed = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
#endif
        return true;
    }

private:
    void stopWatching() {
#ifdef __linux__
        if (fd >= 0)
            close(fd);
        fd = -1;
#endif
    }

#ifdef __linux__
    int fd = -1; // the inotify descriptor; -1 when nothing is watched
#endif
};

#ifdef _WIN32
// Windows: the system tells a window of each HID interface that arrives or is removed
// (RegisterDeviceNotification for the HID interface class). The window is a message-only one of
// the reader thread, so the notices are sent to that thread: its wait ends for them
// (SearchWake), and changed() has them delivered. CM_Register_Notification would call back on a
// pool thread without a window, but Wine 8 lacks it, and RegisterDeviceNotification serves every
// Windows. Reader thread only.
class HidDevice::InterfaceWatch final : public DeviceWatch {
public:
    InterfaceWatch() {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &InterfaceWatch::windowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = ClassName;
        // Fails harmlessly when an earlier watch registered the class.
        RegisterClassExW(&windowClass);
        window = CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                                 nullptr);
        if (!window)
            return;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = HidInterfaceClass;
        notification = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    ~InterfaceWatch() override {
        if (notification)
            UnregisterDeviceNotification(notification);
        if (window)
            DestroyWindow(window);
    }
    Q_DISABLE_COPY_MOVE(InterfaceWatch)

    bool works() const override { return notification != nullptr; }

    bool changed() override {
        // The notices are sent messages: looking at the queue delivers them to windowProc.
        MSG message;
        while (window && PeekMessageW(&message, window, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        return !works() || std::exchange(noticed, false);
    }

private:
    static constexpr const wchar_t* ClassName = L"TalvoraHidWatch";
    // GUID_DEVINTERFACE_HID, spelled out so that nothing links hid.dll for it.
    static constexpr GUID HidInterfaceClass{
        0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_DEVICECHANGE &&
            (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
            auto* watch =
                reinterpret_cast<InterfaceWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (watch)
                watch->noticed = true;
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND window = nullptr;
    HDEVNOTIFY notification = nullptr;
    bool noticed = false; // set by windowProc, which runs on the reader thread too
};
#endif

// What the reader thread sleeps on between searches, and what a stop raises to wake it. On
// Linux an eventfd, which poll() waits on beside the node watch; on Windows an event, which the
// wait takes together with the thread's messages (the device notices); elsewhere, or when
// neither could be made, a condition variable.
class HidDevice::SearchWake {
public:
    SearchWake() {
#ifdef __linux__
        fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
#endif
#ifdef _WIN32
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
#endif
    }
    ~SearchWake() {
#ifdef __linux__
        if (fd >= 0)
            close(fd);
#endif
#ifdef _WIN32
        if (event)
            CloseHandle(event);
#endif
    }
    Q_DISABLE_COPY_MOVE(SearchWake)

    // Any thread. The wake stays raised until a wait has seen it.
    void raise() {
#ifdef __linux__
        if (fd >= 0) {
            const uint64_t one = 1;
            // Fails only when the counter is full, and then the wake is raised already.
            [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
            return;
        }
#endif
#ifdef _WIN32
        if (event) {
            SetEvent(event);
            return;
        }
#endif
        {
            std::lock_guard guard(raisedLock);
            raised = true;
        }
        woken.notify_all();
    }

    // Reader thread: until raise, until watchFd (or -1) becomes readable or (Windows) a message
    // waits for the thread, or until limit.
    void wait(int watchFd, std::chrono::milliseconds limit) {
#ifdef __linux__
        if (fd >= 0) {
            pollfd waits[] = {{fd, POLLIN, 0}, {watchFd, POLLIN, 0}};
            // An interrupted wait returns early; the caller's next wait goes on.
            if (poll(waits, 2, static_cast<int>(limit.count())) > 0 &&
                (waits[0].revents & POLLIN)) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t taken = read(fd, &count, sizeof count);
            }
            return;
        }
#endif
#ifdef _WIN32
        if (event) {
            // The event resets itself when it ends the wait; a message already waiting ends it
            // at once.
            MsgWaitForMultipleObjectsEx(1, &event, static_cast<DWORD>(limit.count()), QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE);
            return;
        }
#endif
        Q_UNUSED(watchFd)
        // Without a descriptor to wait on, the watch is looked at every pause.
        std::unique_lock guard(raisedLock);
        woken.wait_for(guard, std::min(limit, SearchPause), [this] { return raised; });
        raised = false;
    }

private:
#ifdef __linux__
    int fd = -1; // the eventfd; -1 when none could be made
#endif
#ifdef _WIN32
    HANDLE event = nullptr; // auto-reset; null when none could be made
#endif
    // Guards raised: set by the thread that wakes the search, cleared by the reader thread.
    std::mutex raisedLock;
    std::condition_variable woken;
    bool raised = false;
};

HidDevice::HidDevice() : wake(std::make_unique<SearchWake>()) {}

HidDevice::~HidDevice() {
    // The reader thread closes both handles before it ends; this only covers a device
    // object that was attached and never read.
    detach();
}

QByteArray HidDevice::listCommunicators() {
    hid_device_info* list = hid_enumerate(VendorId, 0);
    QList<ListedCommunicator> found;
    int position = 0;
    for (const hid_device_info* info = list; info && position < MaxInterfaces;
         info = info->next, ++position) {
        const bool ours = info->vendor_id == VendorId &&
                          std::ranges::find(ProductIds, info->product_id) != std::end(ProductIds);
        if (ours && info->path)
            found.append(
                {info->path, info->product_id,
                 info->serial_number ? QString::fromWCharArray(info->serial_number) : QString()});
    }
    hid_free_enumeration(list);
    const QByteArray first = found.isEmpty() ? QByteArray() : found.first().path;
    std::lock_guard lock(listedLock);
    listed.swap(found);
    return first;
}

bool HidDevice::findDevicePath() {
    const QByteArray first = listCommunicators();
    if (first.isEmpty())
        return false;
    foundPath = first;
    return true;
}

DeviceWatch& HidDevice::watch() {
    if (watcher)
        return *watcher;
    if (makeWatch)
        watcher = makeWatch([this] { wake->raise(); });
#ifdef _WIN32
    else
        watcher = std::make_unique<InterfaceWatch>();
#else
    else
        watcher = std::make_unique<NodeWatch>();
#endif
    return *watcher;
}

void HidDevice::endWatch() {
    watcher.reset();
}

void HidDevice::waitForSearch() {
    if (!watchDeviceNodes.load(std::memory_order_relaxed)) {
        // Nothing tells when access is granted, so a denied device is looked at only as often
        // as the sweep.
        wake->wait(-1, denied ? sweepPeriod.load() : SearchPause);
        return;
    }
    DeviceWatch& devices = watch();
    auto limit = SearchPause;
    if (!listAgain && devices.works()) {
        const auto untilSweep = std::chrono::ceil<std::chrono::milliseconds>(
            nextSweep - std::chrono::steady_clock::now());
        limit = std::clamp(untilSweep, std::chrono::milliseconds(0), sweepPeriod.load());
    }
    // A notice that came after the last reading of the list is still queued on the watch, so
    // the wait ends at once for it.
    wake->wait(devices.descriptor(), limit);
}

void HidDevice::wakeSearch() {
    wake->raise();
}

bool HidDevice::searchDue() {
    if (!watchDeviceNodes.load(std::memory_order_relaxed))
        return !denied || std::chrono::steady_clock::now() >= nextSweep;
    // Drained before the list is read, so that a device arriving during the reading leaves a
    // notice for the next wait.
    const bool changed = watch().changed();
    return changed || listAgain || std::chrono::steady_clock::now() >= nextSweep;
}

void HidDevice::tryAttach() {
    if (attached.load(std::memory_order_acquire) || !searchDue())
        return;
    nextSweep = std::chrono::steady_clock::now() + sweepPeriod.load();
    listAgain = false;
    if (!findDevicePath()) {
        setDenied({});
        return;
    }
    // Held by another program of ours: nothing is opened, so that nothing of ours is read or
    // written there, and it is looked at again at the sweep, as a device closed to this user.
    if (nodeLock.take(foundPath) == DeviceLock::Outcome::HeldElsewhere) {
        setDenied(foundPath, ClosedCommunicator::Why::InUse, nodeLock.holder());
        return;
    }
    // listed but closed to this user (Linux) or held by another program (Windows): said, and
    // looked at again when the watch tells of a change (udev granting access changes the node's
    // permissions) or at the sweep. hidapi itself retries an open refused for permissions for a
    // few milliseconds, for a rule still being applied.
    hid_device* reader = hid_open_path(foundPath.constData());
    if (!reader) {
        nodeLock.release();
        setDenied(foundPath);
        return;
    }
    hid_device* writer = hid_open_path(foundPath.constData());
    if (!writer) {
        hid_close(reader);
        nodeLock.release();
        setDenied(foundPath);
        return;
    }
    setDenied({});
    readHandle = reader;
    {
        std::lock_guard lock(writeLock);
        writeHandle = writer;
        attachCount.fetch_add(1, std::memory_order_release);
    }
    {
        std::lock_guard lock(listedLock);
        openPath = foundPath;
    }
    // What another attachment acknowledged pays nothing owed by this one.
    unmatchedAcknowledgements.store(0, std::memory_order_relaxed);
    if (onEdge)
        onEdge(true, attachCount.load(std::memory_order_acquire));
    attached.store(true, std::memory_order_release);
    if (onAttachedChanged)
        onAttachedChanged(true);
}

bool HidDevice::readReport(Report65& buffer, const std::atomic<bool>& cancel) {
    if (!readHandle)
        return false;
    buffer.fill(0);
    while (!cancel.load(std::memory_order_acquire)) {
        // Another communicator plugged in or out meanwhile changes the list; only a watch that
        // works says so, where no watch would mean reading the list at every slice.
        if (watchDeviceNodes.load(std::memory_order_relaxed) && watcher && watcher->works() &&
            watcher->changed())
            listCommunicators();
        // hidapi hands over the 64 report bytes without the report-ID byte of an unnumbered
        // report, so they go in behind index 0.
        const int count = hid_read_timeout(readHandle, buffer.data() + 1, 64, ReadSliceMs);
        if (count < 0)
            return false;
        if (count > 0)
            return true;
    }
    return false;
}

void HidDevice::detach() {
    if (onEdge && attached.load(std::memory_order_acquire))
        onEdge(false, attachCount.load(std::memory_order_acquire));
    const bool wasAttached = attached.exchange(false, std::memory_order_acq_rel);
    {
        std::lock_guard lock(listedLock);
        openPath.clear();
    }
    // A device that failed a read may still be there.
    listAgain = true;
    if (readHandle) {
        hid_close(readHandle);
        readHandle = nullptr;
    }
    {
        std::lock_guard lock(writeLock);
        if (writeHandle) {
            hid_close(writeHandle);
            writeHandle = nullptr;
        }
    }
    nodeLock.release();
    if (wasAttached && onAttachedChanged)
        onAttachedChanged(false);
}

void HidDevice::deliverAnswer(const Report65& report) {
    const uint8_t code = inputCode(report);
    bool answered = false;
    {
        std::lock_guard lock(replyLock);
        for (PendingReply* pending : waiting) {
            if (pending->replyArrived)
                continue;
            if (code == GetReplyCode && pending->isGet && replyAnswersKey(report, pending->key)) {
                pending->reply = report;
            } else if (!(code == AckCode && !pending->isGet)) {
                continue;
            }
            pending->replyArrived = true;
            answered = true;
            break;
        }
        // Counted under the lock, so that a set that takes the next one has seen this one.
        if (!answered && code == AckCode)
            unmatchedAcknowledgements.fetch_add(1, std::memory_order_relaxed);
    }
    if (answered && onAnswer)
        onAnswer();
}

RequestStart HidDevice::writeRequest(const Report64& report, int attachment) {
    const Report65 bytes = withReportId(report);
    std::lock_guard lock(writeLock);
    // Checked under the lock that the reader thread holds to open a handle and count its
    // attachment: the write goes to the attachment asked for or nowhere.
    if (attachment != 0 && attachCount.load(std::memory_order_acquire) != attachment)
        return RequestStart::NotAttached;
    // A write that finds the handle closed by a detach counts as failed.
    return writeHandle && hid_write(writeHandle, bytes.data(), bytes.size()) >= 0
               ? RequestStart::Waiting
               : RequestStart::WriteFailed;
}

RequestStart HidDevice::startRequest(const Report64& request, PendingReply& pending,
                                     int attachment) {
    pending.replyArrived = false;
    if (!isAttached())
        return RequestStart::NotAttached;
    {
        // Registered before the write, so that an answer quicker than the write's return is
        // kept.
        std::lock_guard lock(replyLock);
        waiting.push_back(&pending);
    }
    const RequestStart start = writeRequest(request, attachment);
    if (start != RequestStart::Waiting)
        withdraw(pending);
    return start;
}

bool HidDevice::withdraw(PendingReply& pending) {
    std::lock_guard lock(replyLock);
    std::erase(waiting, &pending);
    return pending.replyArrived;
}

int HidDevice::takeUnmatchedAcknowledgements() {
    return unmatchedAcknowledgements.exchange(0, std::memory_order_relaxed);
}

bool HidDevice::hasAnswer(const PendingReply& pending) {
    std::lock_guard lock(replyLock);
    return pending.replyArrived;
}

QString HidDevice::libraryVersion() {
    return QString::fromLatin1(hid_version_str());
}

QList<ListedCommunicator> HidDevice::communicators() const {
    std::lock_guard lock(listedLock);
    QList<ListedCommunicator> found = listed;
    for (ListedCommunicator& communicator : found)
        communicator.inUse = !openPath.isEmpty() && communicator.path == openPath;
    return found;
}

bool HidDevice::isAttached() const {
    return attached.load(std::memory_order_acquire);
}

int HidDevice::attachments() const {
    return attachCount.load(std::memory_order_acquire);
}

void HidDevice::setDenied(const QByteArray& path, ClosedCommunicator::Why why, qint64 holder) {
    denied = !path.isEmpty();
    ClosedCommunicator closed;
    if (denied)
        closed = {path, why, holder};
    std::lock_guard lock(deniedLock);
    if (deniedNode != closed)
        deniedNode = closed;
}

QByteArray HidDevice::deniedPath() const {
    std::lock_guard lock(deniedLock);
    return deniedNode.path;
}

ClosedCommunicator HidDevice::closedCommunicator() const {
    std::lock_guard lock(deniedLock);
    return deniedNode;
}

void HidDevice::setWatchDeviceNodes(bool watch) {
    watchDeviceNodes.store(watch);
}

void HidDevice::setWatchMaker(WatchMaker maker) {
    makeWatch = std::move(maker);
}

void HidDevice::setDeviceNodeDir(const QByteArray& dir) {
    deviceNodeDir = dir;
}

void HidDevice::setSweepPeriod(std::chrono::milliseconds period) {
    sweepPeriod.store(period);
}
