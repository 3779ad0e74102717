#include "HidConnection.h"

#include <QDateTime>

HidConnection::HidConnection(QObject* parent) : QObject(parent) {}

HidConnection::~HidConnection() {
    stop();
}

bool HidConnection::start() {
    if (reader.joinable())
        return false;
    hid = std::make_unique<HidDevice>();
    hid->onAttachedChanged = [this](bool attached) { emit attachedChanged(attached); };
    hid->onAnswer = [this] { emit answerArrived(); };
    hid->onEdge = [this](bool attached, int attachment) {
        queueRecord({QDateTime::currentMSecsSinceEpoch(),
                     attached ? DeviceRecord::AttachedCode : DeviceRecord::DetachedCode,
                     {},
                     {},
                     attachment});
    };
    stopRequested.store(false, std::memory_order_release);
    reader = std::thread(&HidConnection::readerThread, this);
    return true;
}

void HidConnection::stop() {
    if (!reader.joinable())
        return;
    stopRequested.store(true, std::memory_order_release);
    // Raised after the flag, so that a search woken by it sees the stop.
    hid->wakeSearch();
    reader.join();
    hid.reset();
}

bool HidConnection::isAttached() const {
    return hid && hid->isAttached();
}

int HidConnection::attachments() const {
    return hid ? hid->attachments() : 0;
}

QByteArray HidConnection::deniedPath() const {
    return hid ? hid->deniedPath() : QByteArray();
}

ClosedCommunicator HidConnection::closedCommunicator() const {
    return hid ? hid->closedCommunicator() : ClosedCommunicator();
}

QList<ListedCommunicator> HidConnection::communicators() const {
    return hid ? hid->communicators() : QList<ListedCommunicator>();
}

void HidConnection::queueEvent(const QString& text) {
    queueEvent(text, QDateTime::currentMSecsSinceEpoch(), attachments());
}

void HidConnection::queueEvent(const QString& text, qint64 stamp, int attachment) {
    if (text.isEmpty())
        return;
    queueRecord({stamp, EventCode, text, {}, attachment});
    std::lock_guard lock(eventLock);
    if (eventCount == EventRingSize) {
        eventReadPos = (eventReadPos + 1) % EventRingSize;
        --eventCount;
    }
    // Swapped in rather than copy-assigned: Qt's out-of-line assignment would release the old
    // text where ThreadSanitizer cannot see the reference count that guards it.
    StampedText& slot = eventRing[(eventReadPos + eventCount) % EventRingSize];
    QString copy(text);
    slot.text.swap(copy);
    slot.stamp = stamp;
    ++eventCount;
}

StampedText HidConnection::nextEvent() {
    std::lock_guard lock(eventLock);
    if (eventCount == 0)
        return {NoEventText, 0};
    StampedText event;
    event.text.swap(eventRing[eventReadPos].text);
    event.stamp = eventRing[eventReadPos].stamp;
    eventReadPos = (eventReadPos + 1) % EventRingSize;
    --eventCount;
    return event;
}

void HidConnection::queueRecord(DeviceRecord record) {
    std::lock_guard lock(recordLock);
    if (records.size() == RecordQueueSize) {
        records.pop_front();
        ++recordsLost;
    }
    records.push_back(std::move(record));
}

std::deque<DeviceRecord> HidConnection::takeRecords(qint64& lost) {
    std::deque<DeviceRecord> taken;
    std::lock_guard lock(recordLock);
    taken.swap(records);
    lost = recordsLost;
    recordsLost = 0;
    return taken;
}

void HidConnection::dispatchInput(const Report65& report) {
    const uint8_t code = inputCode(report);
    if (code == AckCode || code == GetReplyCode) {
        if (hid)
            hid->deliverAnswer(report);
        return;
    }
    const StateFieldInfo* field = stateFieldOfCode(code);
    if (!field && code != EventCode)
        return;
    // Status and events are applied even while a request waits, so that no alarm event is
    // lost to the reading of settings. Stamped here, as they arrive: the UI thread takes them
    // up to a tick later.
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    // The reader thread is the one that counts attachments, so this is the report's own.
    const int attachment = attachments();
    const QString text = QString::fromLatin1(inputText(report));
    QString replaced(text);
    bool changed = false;
    {
        std::lock_guard lock(statusLock);
        QString& held = field ? texts[field->field] : texts.eventText;
        changed = held != text;
        held.swap(replaced);
    }
    // A status repeated unchanged, as the device repeats them all the time, costs the log
    // nothing.
    if (code == EventCode)
        queueEvent(text, stamp, attachment);
    else if (changed)
        queueRecord({stamp, code, text, std::move(replaced), attachment});
}

StatusTexts HidConnection::status() const {
    std::lock_guard lock(statusLock);
    return texts;
}

void HidConnection::readerThread() {
    // start() makes the device object before this thread begins and stop() deletes it only
    // after it has ended.
    HidDevice* device = hid.get();
    Report65 buffer{};
    // The first search goes at once: a device already plugged in is there for the first
    // request, which a short-lived program makes right after start.
    bool searchNow = true;
    while (!stopRequested.load(std::memory_order_acquire)) {
        if (!device->isAttached()) {
            if (!searchNow) {
                device->waitForSearch();
                if (stopRequested.load(std::memory_order_acquire))
                    break;
            }
            searchNow = false;
            device->tryAttach();
            continue;
        }
        // Any failed read means the device has gone; a stop also ends the read.
        if (!device->readReport(buffer, stopRequested)) {
            // What the device last reported is not the state of one plugged in next. Swapped
            // out, so that the old texts are released after the lock.
            StatusTexts cleared;
            {
                std::lock_guard lock(statusLock);
                std::swap(texts, cleared);
            }
            device->detach();
            continue;
        }
        dispatchInput(buffer);
    }
    device->detach();
    device->endWatch();
}
