#include "HidConnection.h"
#include "HidDevice.h"
#include "Reports.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <QByteArray>

// Registers a request as waiting, as HID::SendRequest does around its write, without a device
// and without the wait that processes UI events.
struct HIDWaitingAccess {
    static void register(HID& device, PendingReply& pending) {
        std::lock_guard lock(device.ReplyLock);
        device.Waiting.push_back(&pending);
    }
    static void withdraw(HID& device, PendingReply& pending) {
        std::lock_guard lock(device.ReplyLock);
        std::erase(device.Waiting, &pending);
    }
};

namespace {

// Keys the tool asks for, so that well-formed replies to a waiting get are found quickly.
const char* const KnownKeys[] = {
    "APN",   "SIMPIN", "APNPW",   "APNUN",   "PHNR1", "IP1",    "TESTP1", "SIAOBJID1",
    "PORT1", "PROTO1", "SIAREP1", "SIAPRE1", "PHNR2", "IP2",    "TESTP2", "SIAOBJID2",
    "PORT2", "PROTO2", "SIAREP2", "SIAPRE2", "IN1T",  "IN1EVC", "IN1REP", "IN1S",
    "IN2T",  "IN2EVC", "IN2REP",  "IN2S",    "PW",    "VSTR"};

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_InputReports: %s\n", what);
        std::abort();
    }
}

void checkTexts(ConnHIDCOM& conn) {
    const StatusTexts texts = conn.Status();
    for (const QString* text : {&texts.GsmSignal, &texts.GprsState, &texts.InputZ1, &texts.InputZ2,
                                &texts.SimStatus, &texts.LineState, &texts.eventText,
                                &texts.LastStation, &texts.Station1State, &texts.Station2State})
        check(text->size() <= MaxInputText, "a status text is longer than 60 characters");
}

} // namespace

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

    ConnHIDCOM conn; // never started: no reader thread, reports go in through DispatchInput
    HID device;
    conn.device = &device;
    PendingReply get;
    get.isGet = true;
    get.key = key;
    PendingReply set;
    if (getWaits)
        HIDWaitingAccess::register(device, get);
    if (setWaits)
        HIDWaitingAccess::register(device, set);

    bool ackSeen = false;
    std::vector<QString> events; // every non-empty event text, in order
    for (; offset < size; offset += 65) {
        Report65 report{};
        std::memcpy(report.data(), data + offset, std::min<size_t>(65, size - offset));
        const bool getAnsweredBefore = get.replyArrived;
        conn.DispatchInput(report);
        ackSeen = ackSeen || inputCode(report) == AckCode;
        if (inputCode(report) == EventCode && report[1 + TextOffset] != 0)
            events.push_back(QString::fromLatin1(inputText(report)));
        // A get is ended only by a reply that repeats its key.
        if (getWaits && get.replyArrived && !getAnsweredBefore) {
            check(inputCode(report) == GetReplyCode, "a get ended by a report that is no reply");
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
    HIDWaitingAccess::withdraw(device, get);
    HIDWaitingAccess::withdraw(device, set);

    // The ring gives back the latest 256 events, oldest first. An event text "0" reads like an
    // empty ring, so it is left out on both sides.
    std::vector<QString> expected;
    const size_t kept = std::min<size_t>(events.size(), ConnHIDCOM::EventRingSize);
    for (size_t i = events.size() - kept; i < events.size(); ++i) {
        if (events[i] != QStringLiteral("0"))
            expected.push_back(events[i]);
    }
    std::vector<QString> taken;
    for (int i = 0; i < ConnHIDCOM::EventRingSize + 1; ++i) {
        const QString text = conn.NextEventText();
        check(text.size() <= MaxInputText, "an event text is longer than 60 characters");
        if (text != QStringLiteral("0"))
            taken.push_back(text);
    }
    check(taken == expected, "the event ring lost, reordered or changed an event");
    conn.device = nullptr;
    return 0;
}
