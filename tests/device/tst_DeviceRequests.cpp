/*
 * Drives DeviceRequests over a started HidConnection whose device is the simulated communicator
 * from SimFixture. Each test checks both the reply a get or set callback receives and what reached
 * the wire through simulator().requests(). Each test builds a fresh Link, and prepare turns a
 * Scenario into an unplugged, failing, silent or vanishing device, or hands back requests over a
 * connection never started. getNow and setNow wait on the event loop, so timers and the connection
 * keep running while a request is out. Most tests end by checking that the requests are idle
 * again.
 */
#include "DeviceRequests.h"
#include "HidConnection.h"
#include "SimFixture.h"

#include <optional>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

// Registered so the result enums can serve as QTest table columns and be fetched and compared.
Q_DECLARE_METATYPE(SetResult)
Q_DECLARE_METATYPE(GetResult)

namespace {

// A connection over a fresh simulated communicator, started, with the device plugged in or not,
// and the requests over it.
struct Link {
    // Members are built in declaration order, so the fixture exists before the connection and the
    // requests. The body then plugs in, if asked, and only after that starts the connection.
    // Destruction runs the other way, so the requests go before the connection they were built
    // over.
    explicit Link(bool plugged = true) {
        if (plugged)
            simulator().plug();
        conn.start();
    }
    bool attached() {
        // Waits up to QTest's default timeout for the connection to report the device attached,
        // and gives false if it never does.
        return QTest::qWaitFor([this] { return conn.isAttached(); });
    }
    SimFixture sim;
    HidConnection conn;
    DeviceRequests requests{conn};
};

// A request's end, waited for on the event loop; nothing when it never came.
std::optional<SettingReply> getNow(DeviceRequests& requests, const QString& key) {
    // Waits at most 5000 ms. The optional stays empty when no callback came, which callers check
    // before reading it.
    std::optional<SettingReply> reply;
    requests.get(key, [&](const SettingReply& got) { reply = got; });
    (void)QTest::qWaitFor([&] { return reply.has_value(); }, 5000);
    return reply;
}

std::optional<SetResult> setNow(DeviceRequests& requests, const QString& key,
                                const QString& value) {
    std::optional<SetResult> result;
    // Only the result is kept, so the reply's other fields are not checked here.
    requests.set(key, value, [&](const SetReply& got) { result = got.result; });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 5000);
    return result;
}

enum Scenario { NeverStarted, Unplugged, WritesFail, Silent, PulledOutWhileWaiting, Acknowledging };

// Sets a scenario up and gives the requests to use; null when the set-up failed.
DeviceRequests* prepare(Link& link, DeviceRequests& overNeverStarted, Scenario scenario) {
    // Scenarios are set up on the shared simulator after the link is attached, so the request
    // under test is the first thing written.
    switch (scenario) {
    case NeverStarted:
        return &overNeverStarted;
    case Unplugged:
        // The detach is only seen once the connection reports it, so prepare waits for it, or the
        // request could still find the device attached.
        simulator().unplug();
        if (!QTest::qWaitFor([&] { return !link.conn.isAttached(); }))
            return nullptr;
        break;
    case WritesFail:
        simulator().setWritesFail(true);
        break;
    case Silent:
        simulator().setAnswer(SimCommunicator::Answer::Never);
        break;
    case PulledOutWhileWaiting:
        simulator().setAnswer(SimCommunicator::Answer::Never);
        // The device is pulled out 100 ms into a wait for an answer that never comes, so only the
        // unplug can end the request early.
        QTimer::singleShot(100, [] { simulator().unplug(); });
        break;
    case Acknowledging:
        break;
    }
    return &link.requests;
}

} // namespace

class TestDeviceRequests : public QObject {
    Q_OBJECT
private slots:
    void get_data();
    void get();
    void getFailures_data();
    void getFailures();
    void set_data();
    void set();
    void silentDeviceWaitEndsAfterTheAnswerWait();
    void refusedRequestIsToldLater();
    void requestToAnEndedAttachmentIsNotWritten();
    void staleAnswerIsNotTaken_data();
    void staleAnswerIsNotTaken();
    void replyForAnotherKeyIsNotTaken_data();
    void replyForAnotherKeyIsNotTaken();
    void statusDuringGetIsApplied();
    void queuedRequestsGetTheirOwnAnswers();
};

void TestDeviceRequests::get_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("PORT1 gives 5000") << "PORT1"
                                      << "5000";
    QTest::newRow("no-password value") << "PW"
                                       << "907381";
    QTest::newRow("firmware version") << "VSTR"
                                      << "KT5 2.14";
    QTest::newRow("empty value") << "APNUN"
                                 << "";
    // An unknown key is still Answered, with an empty value, just as APNUN's empty value is.
    QTest::newRow("key the device does not know") << "NOSUCH"
                                                  << "";
}

void TestDeviceRequests::get() {
    QFETCH(QString, key);
    QFETCH(QString, expected);
    Link link;
    QVERIFY(link.attached());
    const auto reply = getNow(link.requests, key);
    QVERIFY(reply);
    QCOMPARE(reply->result, GetResult::Answered);
    QCOMPARE(reply->value, expected);
    const auto requests = simulator().requests();
    // Exactly one report is written per get, carrying the get code and the key in Latin-1.
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].code(), GetRequestCode);
    QCOMPARE(requests[0].text(), key.toLatin1());
    QVERIFY(link.requests.idle());
}

void TestDeviceRequests::getFailures_data() {
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("key");
    QTest::addColumn<GetResult>("result");
    QTest::addColumn<int>("written");
    QTest::newRow("connection never started")
        << int(NeverStarted) << "PORT1" << GetResult::NoDevice << 0;
    QTest::newRow("device not attached") << int(Unplugged) << "PORT1" << GetResult::NoDevice << 0;
    QTest::newRow("write fails") << int(WritesFail) << "PORT1" << GetResult::NoDevice << 0;
    // A 60-character key is refused before anything is written, yet the get ends as NoAnswer, not
    // NoDevice.
    QTest::newRow("key too long for a report")
        << int(Acknowledging) << QString(60, 'K') << GetResult::NoAnswer << 0;
    QTest::newRow("key outside Latin-1")
        << int(Acknowledging) << "PŁRT" << GetResult::NoAnswer << 0;
    QTest::newRow("no reply within the wait") << int(Silent) << "PORT1" << GetResult::NoAnswer << 1;
    // The get was written, but the device left before answering, so the reply is NoDevice.
    QTest::newRow("pulled out while waiting: no device left that failed to answer")
        << int(PulledOutWhileWaiting) << "PORT1" << GetResult::NoDevice << 1;
}

void TestDeviceRequests::getFailures() {
    QFETCH(int, scenario);
    QFETCH(QString, key);
    QFETCH(GetResult, result);
    QFETCH(int, written);
    Link link;
    QVERIFY(link.attached());
    // A connection that is never started backs the NeverStarted scenario. It is built in every row
    // but used only in that one.
    HidConnection neverStarted;
    DeviceRequests overNeverStarted(neverStarted);
    DeviceRequests* requests = prepare(link, overNeverStarted, Scenario(scenario));
    QVERIFY(requests);
    QElapsedTimer elapsed;
    elapsed.start();
    const auto reply = getNow(*requests, key);
    QVERIFY(reply);
    QCOMPARE(reply->result, result);
    QCOMPARE(reply->value, QString());
    QCOMPARE(simulator().requests().size(), size_t(written));
    // The going of the device ends the wait at once.
    if (scenario == PulledOutWhileWaiting)
        QVERIFY2(elapsed.elapsed() < DeviceRequests::AnswerWait.count(),
                 qPrintable(QString::number(elapsed.elapsed())));
    // Every failure path also leaves no request pending.
    QVERIFY(requests->idle());
}

void TestDeviceRequests::set_data() {
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("value");
    QTest::addColumn<SetResult>("result");
    QTest::addColumn<int>("written");
    QTest::newRow("acknowledged") << int(Acknowledging) << "6000" << SetResult::Acknowledged << 1;
    QTest::newRow("connection never started")
        << int(NeverStarted) << "6000" << SetResult::NotAttached << 0;
    QTest::newRow("not attached") << int(Unplugged) << "6000" << SetResult::NotAttached << 0;
    QTest::newRow("write fails") << int(WritesFail) << "6000" << SetResult::WriteFailed << 0;
    // The wire text is "PORT1=" plus the value. 6 + 53 = 59 characters fit, 6 + 54 = 60 do not,
    // and the longer value is refused whole rather than cut.
    QTest::newRow("text of 59 fits")
        << int(Acknowledging) << QString(53, '1') << SetResult::Acknowledged << 1;
    QTest::newRow("text of 60 neither cut nor sent")
        << int(Acknowledging) << QString(54, '1') << SetResult::TooLong << 0;
    QTest::newRow("no acknowledgement within the wait")
        << int(Silent) << "6000" << SetResult::NoAcknowledgement << 1;
    // A set that was written ends as NoAcknowledgement when the device goes, not as NotAttached,
    // since the value may already be stored.
    QTest::newRow("pulled out while waiting: written, so perhaps stored")
        << int(PulledOutWhileWaiting) << "6000" << SetResult::NoAcknowledgement << 1;
    // "ó" and "ß" are in Latin-1, so each travels as one byte and the stored value equals
    // value.toLatin1().
    QTest::newRow("Latin-1 beyond ASCII travels as its own byte")
        << int(Acknowledging) << "Kraków ß" << SetResult::Acknowledged << 1;
    QTest::newRow("outside Latin-1: not turned into ? and not sent")
        << int(Acknowledging) << "Łódź" << SetResult::CannotTravel << 0;
    // NUL, tab, DEL and the C1 character U+0085 are each refused as CannotTravel, and nothing is
    // written.
    QTest::newRow("a NUL would cut the value: not sent")
        << int(Acknowledging) << QString("50") + QChar(0) + "00" << SetResult::CannotTravel << 0;
    QTest::newRow("a tab: not sent")
        << int(Acknowledging) << "50\t00" << SetResult::CannotTravel << 0;
    QTest::newRow("DEL: not sent")
        << int(Acknowledging) << "5000\x7f" << SetResult::CannotTravel << 0;
    QTest::newRow("a C1 control character: not sent")
        << int(Acknowledging) << QString("5000") + QChar(0x85) << SetResult::CannotTravel << 0;
}

void TestDeviceRequests::set() {
    QFETCH(int, scenario);
    QFETCH(QString, value);
    QFETCH(SetResult, result);
    QFETCH(int, written);
    Link link;
    QVERIFY(link.attached());
    HidConnection neverStarted;
    DeviceRequests overNeverStarted(neverStarted);
    DeviceRequests* requests = prepare(link, overNeverStarted, Scenario(scenario));
    QVERIFY(requests);
    // Records each settingChanging emission with its bool argument.
    QSignalSpy changing(requests, &DeviceRequests::settingChanging);
    QCOMPARE(setNow(*requests, "PORT1", value), result);
    // "Settings changing..." shows while a request is on the wire, and only then.
    QCOMPARE(changing.size(), written ? 2 : 0);
    // A written set must emit true and then false, in that order.
    if (written) {
        QCOMPARE(changing[0][0].toBool(), true);
        QCOMPARE(changing[1][0].toBool(), false);
    }
    const auto sent = simulator().requests();
    QCOMPARE(sent.size(), size_t(written));
    if (written) {
        QCOMPARE(sent[0].code(), SetRequestCode);
        // The wire text is the key, "=", and the value in Latin-1.
        QCOMPARE(sent[0].text(), "PORT1=" + value.toLatin1());
    }
    // The device stores what reached it, acknowledged or not.
    QCOMPARE(simulator().value("PORT1"), written ? value.toLatin1() : QByteArray("5000"));
}

void TestDeviceRequests::silentDeviceWaitEndsAfterTheAnswerWait() {
    Link link;
    QVERIFY(link.attached());
    // The device never answers, so only the answer wait ends the get.
    simulator().setAnswer(SimCommunicator::Answer::Never);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // A 5 ms timer counts event-loop turns while the get is out.
    timer.start(5);
    QElapsedTimer elapsed;
    elapsed.start();
    const auto reply = getNow(link.requests, "PORT1");
    QVERIFY(reply);
    QCOMPARE(reply->result, GetResult::NoAnswer);
    // The reply must not come before AnswerWait has passed.
    QVERIFY2(elapsed.elapsed() >= DeviceRequests::AnswerWait.count(),
             qPrintable(QString::number(elapsed.elapsed())));
    // Nothing waited: the event loop went on all the while.
    QVERIFY2(ticks > 20, qPrintable(QString::number(ticks)));
}

void TestDeviceRequests::refusedRequestIsToldLater() {
    // A caller is never called back from inside its own request, even when nothing was sent.
    SimFixture sim;
    // The fixture is built even though this connection is never started.
    HidConnection neverStarted;
    DeviceRequests requests(neverStarted);
    // Both requests fail at once, one for lack of a device and one for a value outside Latin-1.
    // Yet told must still be false when the calls return, and QTRY_VERIFY then waits for the
    // callbacks on the event loop.
    bool told = false;
    requests.get("PORT1", [&](const SettingReply&) { told = true; });
    requests.set("PORT1", "Łódź", [&](const SetReply&) { told = true; });
    QVERIFY(!told);
    QTRY_VERIFY(told);
}

void TestDeviceRequests::requestToAnEndedAttachmentIsNotWritten() {
    Link link;
    QVERIFY(link.attached());
    // The first plug seen by this connection counts as attachment 1.
    QCOMPARE(link.conn.attachments(), 1);
    // Pulled out and plugged in again: however quickly, another attachment, perhaps another
    // device.
    simulator().unplug();
    simulator().plug();
    QTRY_VERIFY(link.conn.attachments() == 2 && link.conn.isAttached());
    std::optional<SettingReply> reply;
    std::optional<SetResult> result;
    // The last argument names attachment 1, which has ended, so both requests are refused and
    // nothing is written.
    link.requests.get(
        "PORT1", [&](const SettingReply& got) { reply = got; }, 1);
    link.requests.set(
        "PORT1", "6000", [&](const SetReply& got) { result = got.result; }, 1);
    QTRY_VERIFY(reply && result);
    QCOMPARE(reply->result, GetResult::NoDevice);
    QCOMPARE(*result, SetResult::NotAttached);
    QVERIFY(simulator().requests().empty());
    // The attachment that lasts is reached.
    link.requests.set(
        "PORT1", "6000", [&](const SetReply& got) { result = got.result; }, 2);
    QTRY_COMPARE(*result, SetResult::Acknowledged);
    QCOMPARE(simulator().value("PORT1"), QByteArray("6000"));
}

void TestDeviceRequests::staleAnswerIsNotTaken_data() {
    QTest::addColumn<bool>("firstIsGet");
    QTest::addColumn<bool>("secondIsGet");
    QTest::addColumn<QString>("secondKey");
    QTest::addColumn<QString>("expected"); // value got, or "ack" for a set
    // Each row pairs a first request whose answer comes late with a second request. expected is
    // the second request's value, or "ack" for a set.
    QTest::newRow("late get reply while a get of another key waits") << true << true << "APN"
                                                                     << "internet";
    QTest::newRow("late acknowledgement while a get waits") << false << true << "PORT2"
                                                            << "5001";
    QTest::newRow("late get reply while a set waits") << true << false << "APN"
                                                      << "ack";
}

void TestDeviceRequests::staleAnswerIsNotTaken() {
    QFETCH(bool, firstIsGet);
    QFETCH(bool, secondIsGet);
    QFETCH(QString, secondKey);
    QFETCH(QString, expected);
    Link link;
    QVERIFY(link.attached());
    // The first answer comes late: after its request gave up, just before the next answer.
    simulator().setAnswer(SimCommunicator::Answer::Late);
    // The first request gives up before its answer arrives.
    if (firstIsGet)
        QCOMPARE(getNow(link.requests, "PORT1")->result, GetResult::NoAnswer);
    else
        QCOMPARE(setNow(link.requests, "PORT1", "6000"), SetResult::NoAcknowledgement);
    simulator().setAnswer(SimCommunicator::Answer::Normal);
    if (secondIsGet) {
        const auto reply = getNow(link.requests, secondKey);
        QCOMPARE(reply->result, GetResult::Answered);
        QCOMPARE(reply->value, expected);
    } else {
        QCOMPARE(setNow(link.requests, secondKey, "x"), SetResult::Acknowledged);
    }
    // Each request was written once, and the late answer was not taken by the second request.
    QCOMPARE(simulator().requests().size(), size_t(2));
}

void TestDeviceRequests::replyForAnotherKeyIsNotTaken_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("repliedKey");
    QTest::newRow("other key of the same length") << "PORT1" << QByteArray("PORT2");
    // "APN" is a prefix of "APNUN", so matching only the leading characters would accept the
    // reply.
    QTest::newRow("longer key beginning with the key") << "APN" << QByteArray("APNUN");
}

void TestDeviceRequests::replyForAnotherKeyIsNotTaken() {
    QFETCH(QString, key);
    QFETCH(QByteArray, repliedKey);
    Link link;
    QVERIFY(link.attached());
    // APNUN gets a value unlike APN's, so a wrongly taken reply would show up in the value.
    simulator().setValue("APNUN", "user");
    simulator().setReplyKey(repliedKey);
    // The simulator replies for repliedKey instead, and the get ignores that reply and runs out to
    // NoAnswer.
    QCOMPARE(getNow(link.requests, key)->result, GetResult::NoAnswer);
    simulator().setReplyKey({});
    // With the reply key reset, the same get returns the value the simulator holds for the key.
    QCOMPARE(getNow(link.requests, key)->value,
             QString::fromLatin1(simulator().value(key.toLatin1())));
}

void TestDeviceRequests::statusDuringGetIsApplied() {
    Link link;
    QVERIFY(link.attached());
    // A 300 ms latency keeps the get waiting when the timer fires at 20 ms.
    simulator().setLatency(300ms);
    bool sentWhileWaiting = false;
    QTimer::singleShot(20, [&] {
        QVERIFY(!link.requests.idle());
        // Code 202 carries input Z1's state, as checked below.
        simulator().sendStatus(202, "ALARM");
        simulator().sendEvent("Z1 ALARM");
        sentWhileWaiting = true;
    });
    QCOMPARE(getNow(link.requests, "PORT1")->value, QString("5000"));
    QVERIFY(sentWhileWaiting);
    // Status and event reach the connection while the get waits, and are still there after it
    // ends.
    QTRY_COMPARE(link.conn.status().eventText, QString("Z1 ALARM"));
    QCOMPARE(link.conn.status()[StateField::InputZ1], QString("ALARM"));
    QCOMPARE(link.conn.nextEvent().text, QString("Z1 ALARM"));
}

void TestDeviceRequests::queuedRequestsGetTheirOwnAnswers() {
    Link link;
    QVERIFY(link.attached());
    // A 50 ms latency keeps the first request on the wire while the rest queue up behind it.
    simulator().setLatency(50ms);
    QStringList ended;
    link.requests.get("PORT1", [&](const SettingReply& r) { ended << "PORT1 " + r.value; });
    link.requests.set("PORT2", "7000", [&](const SetReply& r) {
        ended << (r.result == SetResult::Acknowledged ? "PORT2 stored" : "PORT2 failed");
    });
    link.requests.get("APN", [&](const SettingReply& r) { ended << "APN " + r.value; });
    // A request made from inside another's callback joins the queue.
    link.requests.get("PORT2", [&](const SettingReply& r) {
        ended << "PORT2 " + r.value;
        // Made inside PORT2's callback, the VSTR get goes after every request already queued.
        link.requests.get("VSTR", [&](const SettingReply& v) { ended << "VSTR " + v.value; });
    });
    QVERIFY(!link.requests.idle());
    QTRY_COMPARE(ended.size(), 5);
    // PORT2 reads 7000 because the set before it was stored first.
    QCOMPARE(ended, QStringList({"PORT1 5000", "PORT2 stored", "APN internet", "PORT2 7000",
                                 "VSTR KT5 2.14"}));
    // One on the wire at a time, in the order asked.
    QStringList wire;
    for (const auto& request : simulator().requests())
        wire << QString::fromLatin1(request.text());
    QCOMPARE(wire, QStringList({"PORT1", "PORT2=7000", "APN", "PORT2", "VSTR"}));
    QVERIFY(link.requests.idle());
}

QTEST_GUILESS_MAIN(TestDeviceRequests)
#include "tst_DeviceRequests.moc"
