#include "ConnHIDCOM.h"

#include <QDateTime>

void HIDChangeStateEvent::StateChanged(const QString& text) {
    Owner->NotifyStateChange(text);
}

ConnHIDCOM::ConnHIDCOM() = default;

ConnHIDCOM::~ConnHIDCOM() {
    Stop();
}

bool ConnHIDCOM::IsOpen() {
    return Device != nullptr;
}

bool ConnHIDCOM::Send(const uint8_t* bytes, int length) {
    if (Device)
        Device->SendData(bytes, length);
    return true;
}

void ConnHIDCOM::SendText(const QString& text) {
    if (!Device)
        return;
    const QByteArray bytes = text.toLatin1();
    Device->SendData(reinterpret_cast<const uint8_t*>(bytes.constData()),
                     static_cast<int>(bytes.size()));
}

bool ConnHIDCOM::Start() {
    if (Reader.joinable())
        return false;
    Device = new HID;
    Forwarder = std::make_unique<HIDChangeStateEvent>(this);
    Device->ChangeListeners.append(Forwarder.get());
    StopRequested.store(false, std::memory_order_release);
    ThreadDone.store(false, std::memory_order_release);
    Reader = std::thread(&ConnHIDCOM::ReaderThread, this);
    return true;
}

void ConnHIDCOM::Stop() {
    if (!Reader.joinable())
        return;
    StopRequested.store(true, std::memory_order_release);
    // Raised after the flag, so that a search woken by it sees the stop.
    Device->WakeSearch();
    Reader.join();
    delete Device;
    Device = nullptr;
}

QString ConnHIDCOM::Name() {
    return QStringLiteral("HID");
}

bool ConnHIDCOM::IsConnected() {
    return IsOpen() && Device->IsAttached();
}

void ConnHIDCOM::NotifyStateChange(const QString& text) {
    const qsizetype count = ChangeListeners.size();
    for (qsizetype i = 0; i < count; ++i)
        ChangeListeners[i]->StateChanged(text);
}

void ConnHIDCOM::QueueEvent(const QString& text) {
    QueueEvent(text, QDateTime::currentMSecsSinceEpoch(), Device ? Device->Attachments() : 0);
}

void ConnHIDCOM::QueueEvent(const QString& text, qint64 stamp, int attachment) {
    if (text.isEmpty())
        return;
    QueueRecord({stamp, EventCode, text, {}, attachment});
    std::lock_guard lock(EventLock);
    if (EventCount == EventRingSize) {
        EventReadPos = (EventReadPos + 1) % EventRingSize;
        --EventCount;
    }
    // Swapped in rather than copy-assigned: Qt's out-of-line assignment would release the old
    // text where ThreadSanitizer cannot see the reference count that guards it.
    StampedText& slot = EventRing[(EventReadPos + EventCount) % EventRingSize];
    QString copy(text);
    slot.Text.swap(copy);
    slot.Stamp = stamp;
    ++EventCount;
}

QString ConnHIDCOM::NextEventText() {
    return NextEvent().Text;
}

StampedText ConnHIDCOM::NextEvent() {
    std::lock_guard lock(EventLock);
    if (EventCount == 0)
        return {QStringLiteral("0"), 0};
    StampedText event;
    event.Text.swap(EventRing[EventReadPos].Text);
    event.Stamp = EventRing[EventReadPos].Stamp;
    EventReadPos = (EventReadPos + 1) % EventRingSize;
    --EventCount;
    return event;
}

void ConnHIDCOM::QueueRecord(DeviceRecord record) {
    std::lock_guard lock(RecordLock);
    if (Records.size() == RecordQueueSize) {
        Records.pop_front();
        ++RecordsLost;
    }
    Records.push_back(std::move(record));
}

std::deque<DeviceRecord> ConnHIDCOM::TakeRecords(qint64& lost) {
    std::deque<DeviceRecord> taken;
    std::lock_guard lock(RecordLock);
    taken.swap(Records);
    lost = RecordsLost;
    RecordsLost = 0;
    return taken;
}

void ConnHIDCOM::DispatchInput(const Report65& report) {
    const uint8_t code = InputCode(report);
    if (code == AckCode || code == GetReplyCode) {
        if (Device)
            Device->DeliverAnswer(report);
        return;
    }
    QString StatusTexts::*field = nullptr;
    switch (code) {
    case GsmSignalCode:
        field = &StatusTexts::GsmSignal;
        break;
    case InputZ1Code:
        field = &StatusTexts::InputZ1;
        break;
    case InputZ2Code:
        field = &StatusTexts::InputZ2;
        break;
    case SimStatusCode:
        field = &StatusTexts::SimStatus;
        break;
    case LineStateCode:
        field = &StatusTexts::LineState;
        break;
    case EventCode:
        field = &StatusTexts::EventText;
        break;
    case LastStationCode:
        field = &StatusTexts::LastStation;
        break;
    case Station1StateCode:
        field = &StatusTexts::Station1State;
        break;
    case Station2StateCode:
        field = &StatusTexts::Station2State;
        break;
    case GprsStateCode:
        field = &StatusTexts::GprsState;
        break;
    default:
        return;
    }
    // Status and events are applied even while a request waits, so that no alarm event is
    // lost to the reading of settings. Stamped here, as they arrive: the UI thread takes them
    // up to a tick later.
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    // The reader thread is the one that counts attachments, so this is the report's own.
    const int attachment = Device ? Device->Attachments() : 0;
    const QString text = QString::fromLatin1(InputText(report));
    QString replaced(text);
    bool changed = false;
    {
        std::lock_guard lock(StatusLock);
        changed = Texts.*field != text;
        (Texts.*field).swap(replaced);
    }
    // A status repeated unchanged, as the device repeats them all the time, costs the log
    // nothing.
    if (code == EventCode)
        QueueEvent(text, stamp, attachment);
    else if (changed)
        QueueRecord({stamp, code, text, std::move(replaced), attachment});
}

StatusTexts ConnHIDCOM::Status() const {
    std::lock_guard lock(StatusLock);
    return Texts;
}

void ConnHIDCOM::ReaderThread() {
    // Start sets Device before this thread begins and Stop clears it only after it has ended.
    HID* device = Device;
    Report65 buffer{};
    // The first search goes at once: a device already plugged in is there for the first
    // request, which a short-lived program makes right after Start.
    bool searchNow = true;
    while (!StopRequested.load(std::memory_order_acquire)) {
        if (!device->IsAttached()) {
            if (!searchNow) {
                device->WaitForSearch();
                if (StopRequested.load(std::memory_order_acquire))
                    break;
            }
            searchNow = false;
            device->TryAttach();
            continue;
        }
        // Any failed read means the device has gone; a stop also ends the read.
        if (!device->ReadReport(buffer, StopRequested)) {
            device->Detach();
            continue;
        }
        device->LastInput = buffer;
        DispatchInput(buffer);
    }
    device->Detach();
    ThreadDone.store(true, std::memory_order_release);
}
