#include "DeviceText.h"
#include "HidConnection.h"
#include "HidDevice.h"
#include "Reports.h"
#include "SimCommunicator.h"
#include "StateFields.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QTemporaryDir>

// Registers a request as waiting, as HidDevice::startRequest does around its write, without a
// device to write to.
struct HidDeviceWaitingAccess {
    static void wait(HidDevice& device, PendingReply& pending) {
        std::lock_guard lock(device.replyLock);
        device.waiting.push_back(&pending);
    }
    static void withdraw(HidDevice& device, PendingReply& pending) {
        std::lock_guard lock(device.replyLock);
        std::erase(device.waiting, &pending);
    }
};

namespace {

// Keys the tool asks for, so that well-formed replies to a waiting get are found quickly.
const char* const KnownKeys[] = {
    "APN",   "SIMPIN", "APNPW",   "APNUN",   "PHNR1", "IP1",    "TESTP1", "SIAOBJID1",
    "PORT1", "PROTO1", "SIAREP1", "SIAPRE1", "PHNR2", "IP2",    "TESTP2", "SIAOBJID2",
    "PORT2", "PROTO2", "SIAREP2", "SIAPRE2", "IN1T",  "IN1EVC", "IN1REP", "IN1S",
    "IN2T",  "IN2EVC", "IN2REP",  "IN2S",    "PW",    "VSTR"};

// A started connection, so that answers reach the device object's waiting requests. Its reader
// thread searches for a device that never comes, asleep on a folder where no node appears, and
// so never reads a report of its own: every report comes from the input, on this thread.
HidConnection* connection = nullptr;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_InputReports: %s\n", what);
        std::abort();
    }
}

void checkTexts(const HidConnection& conn) {
    const StatusTexts texts = conn.status();
    for (const QString& text : texts.texts)
        check(text.size() <= MaxInputText, "a status text is longer than 60 characters");
    check(texts.eventText.size() <= MaxInputText, "an event text is longer than 60 characters");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static QTemporaryDir nodes;
    simulator().reset();
    simulator().setNodeDir(nodes.path());
    static HidConnection started;
    started.start();
    connection = &started;
    return 0;
}

// Input: a mode byte (bit 0: a get waits, bit 1: a set waits), a key byte (below 60: that many
// key bytes follow; from 60 on: one of the keys the tool asks for), then 65-byte input reports
// as the reader thread reads them, the last one padded with zeros.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const bool getWaits = data[0] & 1;
    const bool setWaits = data[0] & 2;
    QByteArray key;
    size_t offset = 2;
    if (data[1] < MaxRequestText + 1) {
        const size_t length = std::min<size_t>(data[1], size - offset);
        key = QByteArray(reinterpret_cast<const char*>(data + offset), qsizetype(length));
        offset += length;
    } else {
        key = KnownKeys[(data[1] - 60) % std::size(KnownKeys)];
    }

    HidConnection& conn = *connection;
    HidDevice& device = *conn.device();
    // Each input ends with the event ring and the records taken; its status texts stay, as a
    // device's do between reports.
    qint64 lost = 0;
    StatusTexts held = conn.status();

    PendingReply get;
    get.isGet = true;
    get.key = key;
    PendingReply set;
    if (getWaits)
        HidDeviceWaitingAccess::wait(device, get);
    if (setWaits)
        HidDeviceWaitingAccess::wait(device, set);

    bool ackSeen = false;
    std::vector<QString> events;        // every non-empty event text, in order
    std::vector<DeviceRecord> expected; // what the event log is to get, in order
    for (; offset < size; offset += 65) {
        Report65 report{};
        std::memcpy(report.data(), data + offset, std::min<size_t>(65, size - offset));
        const bool getAnsweredBefore = get.replyArrived;
        conn.dispatchInput(report);
        const uint8_t code = inputCode(report);
        const QString text = QString::fromLatin1(inputText(report));
        ackSeen = ackSeen || code == AckCode;
        if (code == EventCode) {
            held.eventText = text;
            if (!text.isEmpty()) {
                events.push_back(text);
                expected.push_back({0, EventCode, text, {}, 0});
            }
        } else if (const StateFieldInfo* field = stateFieldOfCode(code)) {
            // A status repeated unchanged is not logged again.
            if (held[field->field] != text)
                expected.push_back({0, code, text, held[field->field], 0});
            held[field->field] = text;
        }
        // A get is ended only by a reply that repeats its key.
        if (getWaits && get.replyArrived && !getAnsweredBefore) {
            check(code == GetReplyCode, "a get ended by a report that is no reply");
            check(get.reply == report, "the reply was not copied whole");
            check(replyAnswersKey(get.reply, get.key), "a get ended by another key's reply");
        }
        checkTexts(conn);
    }
    if (setWaits)
        check(set.replyArrived == ackSeen, "a set ended without an acknowledgement, or missed one");
    if (!getWaits)
        check(!get.replyArrived, "a reply went to a get that was not waiting");
    if (get.replyArrived) {
        const QByteArray value = replyValue(get.reply, int(get.key.size()));
        check(value.size() <= MaxInputText, "a reply value is longer than 60 characters");
    }
    HidDeviceWaitingAccess::withdraw(device, get);
    HidDeviceWaitingAccess::withdraw(device, set);
    check(conn.status() == held, "a status text is not the one last reported");

    // Every event and every status that changed reaches the log's records, in order.
    const std::deque<DeviceRecord> records = conn.takeRecords(lost);
    check(lost == 0, "records were lost below the queue's bound");
    check(records.size() == expected.size(), "a record is missing, or one is too many");
    for (size_t i = 0; i < expected.size(); ++i) {
        check(records[i].code == expected[i].code && records[i].text == expected[i].text,
              "a record was changed or reordered");
        check(records[i].code == EventCode || records[i].previous == expected[i].previous,
              "a status record names another text as the one it replaced");
    }

    // The ring gives back the latest 256 events, oldest first. An event text "0" reads like an
    // empty ring, so it is left out on both sides.
    std::vector<QString> ring;
    const size_t kept = std::min<size_t>(events.size(), HidConnection::EventRingSize);
    for (size_t i = events.size() - kept; i < events.size(); ++i) {
        if (events[i] != HidConnection::NoEventText)
            ring.push_back(events[i]);
    }
    std::vector<QString> taken;
    for (int i = 0; i < HidConnection::EventRingSize + 1; ++i) {
        const QString text = conn.nextEvent().text;
        check(text.size() <= MaxInputText, "an event text is longer than 60 characters");
        if (text != HidConnection::NoEventText)
            taken.push_back(text);
    }
    check(taken == ring, "the event ring lost, reordered or changed an event");
    return 0;
}
