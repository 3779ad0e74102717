/*
 * Tests GetSetting and setSetting against a simulated communicator. Each test builds a Link, waits
 * until the connection reports it is attached, and may put the simulator into a failure scenario
 * through prepare. It then checks the returned value or SetResult against the requests the
 * simulator recorded. Each data-driven slot is paired with a _data method that fills its rows.
 * Several tests fire timers during a request's wait to show that events keep being processed
 * inside it, that late or mismatched replies are not taken, and that requests made from inside the
 * wait get their own answers.
 */
#include "HidConnection.h"
#include "DeviceRequests.h"
#include "SimFixture.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

// Registers SetResult with the meta-type system so it can serve as a QTest data column and be
// fetched with QFETCH in setSetting.
Q_DECLARE_METATYPE(SetResult)

namespace {

// A connection over a fresh simulated communicator, started, with the device plugged in or not.
struct Link {
    // Plugging happens before start, so the device is already present when the connection starts;
    // with plugged false the connection starts with no device.
    explicit Link(bool plugged = true) {
        if (plugged)
            simulator().plug();
        conn.start();
    }
    // qWaitFor keeps processing events until IsConnected holds or its default timeout passes;
    // callers wrap it in QVERIFY so a link that never attaches fails the test.
    bool Attached() {
        return QTest::qWaitFor([this] { return conn.IsConnected(); });
    }
    // Declared before conn, so the fixture is constructed before the connection and destroyed
    // after it.
    SimFixture sim;
    ConnHIDCOM conn;
};

// Each failure row names one of these, and prepare turns it into simulator state before the
// request is made.
enum Scenario { NoDeviceObject, Unplugged, WritesFail, Silent, Acknowledging };

// Sets a scenario up and gives the connection to use; null when the set-up failed.
ConnHIDCOM* prepare(Link& link, ConnHIDCOM& neverStarted, Scenario scenario) {
    switch (scenario) {
    case NoDeviceObject:
        // A connection that was never started; rows using it expect SetResult::NoDevice, zero
        // written requests and no progress text.
        return &neverStarted;
    case Unplugged:
        // The connection notices the unplug only as events run, so this waits until it reports
        // detached; if it never does, null makes the caller's QVERIFY fail rather than run the
        // request on an attached link.
        simulator().unplug();
        if (!QTest::qWaitFor([&] { return !link.conn.IsConnected(); }))
            return nullptr;
        break;
    case WritesFail:
        // Writes fail while the link stays attached; rows with this scenario expect no request
        // recorded.
        simulator().setWritesFail(true);
        break;
    case Silent:
        // The simulator records the request but never answers, so the request runs until its wait
        // ends.
        simulator().setAnswer(SimCommunicator::Answer::Never);
        break;
    case Acknowledging:
        // Normal answering on the started link.
        break;
    }
    return &link.conn;
}

} // namespace

// Each slot runs once per row of its _data counterpart, building a fresh Link for every row.
class TestSettingRequests : public QObject {
    Q_OBJECT
private slots:
    void getSetting_data();
    void getSetting();
    void getSettingFailures_data();
    void getSettingFailures();
    void setSetting_data();
    void setSetting();
    void silentDeviceWaitEndsAtPassBound();
    void staleAnswerIsNotTaken_data();
    void staleAnswerIsNotTaken();
    void replyForAnotherKeyIsNotTaken_data();
    void replyForAnotherKeyIsNotTaken();
    void statusDuringGetIsApplied();
    void nestedRequestsGetTheirOwnAnswers();
};

// An empty expected value covers both a stored empty value and a key the simulator does not know;
// GetSetting returns the same empty string for both.
void TestSettingRequests::getSetting_data() {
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
    QTest::newRow("key the device does not know") << "NOSUCH"
                                                  << "";
}

void TestSettingRequests::getSetting() {
    QFETCH(QString, key);
    QFETCH(QString, expected);
    Link link;
    QVERIFY(link.Attached());
    QCOMPARE(GetSetting(&link.conn, key), expected);
    // Exactly one request per get, carrying GetRequestCode and the key's Latin-1 bytes with
    // nothing added.
    const auto requests = simulator().requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].code(), GetRequestCode);
    QCOMPARE(requests[0].text(), key.toLatin1());
}

// written counts requests the simulator recorded: every failure before the write leaves zero,
// while a silent device still received one.
void TestSettingRequests::getSettingFailures_data() {
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("written");
    QTest::newRow("no device object") << int(NoDeviceObject) << "PORT1" << 0;
    QTest::newRow("device not attached") << int(Unplugged) << "PORT1" << 0;
    QTest::newRow("write fails") << int(WritesFail) << "PORT1" << 0;
    // A 60-character key yields an empty result with nothing written, so the length is checked
    // before any write.
    QTest::newRow("key too long for a report") << int(Acknowledging) << QString(60, 'K') << 0;
    QTest::newRow("no reply within the wait") << int(Silent) << "PORT1" << 1;
}

void TestSettingRequests::getSettingFailures() {
    QFETCH(int, scenario);
    QFETCH(QString, key);
    QFETCH(int, written);
    Link link;
    QVERIFY(link.Attached());
    ConnHIDCOM neverStarted;
    ConnHIDCOM* conn = prepare(link, neverStarted, Scenario(scenario));
    QVERIFY(conn);
    // Every failure returns an empty QString, the same as a stored empty value, so the request
    // count is what tells the cases apart.
    QCOMPARE(GetSetting(conn, key), QString());
    QCOMPARE(simulator().requests().size(), size_t(written));
}

void TestSettingRequests::setSetting_data() {
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("value");
    QTest::addColumn<SetResult>("result");
    QTest::addColumn<int>("written");
    QTest::addColumn<QStringList>("progress");
    // Expected progress when the request reaches the device stage: the text is shown and then
    // cleared with an empty string. Rows refused earlier (no device object, too long, cannot
    // travel) expect no callback at all.
    const QStringList shown{"Settings changing...", ""};
    QTest::newRow("acknowledged") << int(Acknowledging) << "6000" << SetResult::Acknowledged << 1
                                  << shown;
    QTest::newRow("no device object: nothing shown")
        << int(NoDeviceObject) << "6000" << SetResult::NoDevice << 0 << QStringList();
    QTest::newRow("not attached") << int(Unplugged) << "6000" << SetResult::NotAttached << 0
                                  << shown;
    QTest::newRow("write fails") << int(WritesFail) << "6000" << SetResult::WriteFailed << 0
                                 << shown;
    // The sent text is "PORT1=" plus the value: 6 + 53 = 59 characters fits, while 6 + 54 = 60 is
    // refused whole with TooLong.
    QTest::newRow("text of 59 fits")
        << int(Acknowledging) << QString(53, '1') << SetResult::Acknowledged << 1 << shown;
    QTest::newRow("text of 60 neither cut nor sent")
        << int(Acknowledging) << QString(54, '1') << SetResult::TooLong << 0 << QStringList();
    QTest::newRow("no acknowledgement within the wait")
        << int(Silent) << "6000" << SetResult::NoAcknowledgement << 1 << shown;
    // ó and ß lie in Latin-1, so each goes as one byte; the checks below compare with
    // value.toLatin1().
    QTest::newRow("Latin-1 beyond ASCII travels as its own byte")
        << int(Acknowledging) << "Kraków ß" << SetResult::Acknowledged << 1 << shown;
    // Ł and ź have no Latin-1 byte, so the value is refused with CannotTravel instead of being
    // sent with replacements.
    QTest::newRow("outside Latin-1: not turned into ? and not sent")
        << int(Acknowledging) << "Łódź" << SetResult::CannotTravel << 0 << QStringList();
    // NUL, tab, DEL (0x7F) and the C1 character 0x85 are all in Latin-1 yet refused with
    // CannotTravel.
    QTest::newRow("a NUL would cut the value: not sent")
        << int(Acknowledging) << QString("50") + QChar(0) + "00" << SetResult::CannotTravel << 0
        << QStringList();
    QTest::newRow("a tab: not sent")
        << int(Acknowledging) << "50\t00" << SetResult::CannotTravel << 0 << QStringList();
    QTest::newRow("DEL: not sent")
        << int(Acknowledging) << "5000\x7f" << SetResult::CannotTravel << 0 << QStringList();
    QTest::newRow("a C1 control character: not sent")
        << int(Acknowledging) << QString("5000") + QChar(0x85) << SetResult::CannotTravel << 0
        << QStringList();
}

void TestSettingRequests::setSetting() {
    QFETCH(int, scenario);
    QFETCH(QString, value);
    QFETCH(SetResult, result);
    QFETCH(int, written);
    QFETCH(QStringList, progress);
    Link link;
    QVERIFY(link.Attached());
    ConnHIDCOM neverStarted;
    ConnHIDCOM* conn = prepare(link, neverStarted, Scenario(scenario));
    QVERIFY(conn);
    QStringList shown;
    // The lambda collects every progress text in order, so the whole sequence can be compared with
    // the row's list.
    QCOMPARE(setSetting(conn, "PORT1", value, [&](const QString& text) { shown << text; }), result);
    QCOMPARE(shown, progress);
    const auto requests = simulator().requests();
    QCOMPARE(requests.size(), size_t(written));
    // Only a written request is inspected: its code must be SetRequestCode and its text key=value
    // in Latin-1.
    if (written) {
        QCOMPARE(requests[0].code(), SetRequestCode);
        QCOMPARE(requests[0].text(), "PORT1=" + value.toLatin1());
    }
    // The device stores what reached it, acknowledged or not.
    QCOMPARE(simulator().value("PORT1"), written ? value.toLatin1() : QByteArray("5000"));
}

// A get to a device that never answers must return empty, and the elapsed time gives a lower bound
// on how long the wait lasted.
void TestSettingRequests::silentDeviceWaitEndsAtPassBound() {
    Link link;
    QVERIFY(link.Attached());
    simulator().setAnswer(SimCommunicator::Answer::Never);
    int ticks = 0;
    QTimer timer;
    // The timer lives in this thread, so ticks can only be counted if GetSetting processes events
    // while it waits.
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(GetSetting(&link.conn, "PORT1"), QString());
    // 1001 passes of at least 1 ms each; UI events went on meanwhile.
    QVERIFY2(elapsed.elapsed() >= 1001, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(ticks > 0);
}

// firstIsGet picks whether the request that gets the late answer is a get or a set; secondIsGet
// and secondKey describe the one that follows. For a set row, expected is not compared; that set
// must be Acknowledged.
void TestSettingRequests::staleAnswerIsNotTaken_data() {
    QTest::addColumn<bool>("firstIsGet");
    QTest::addColumn<bool>("secondIsGet");
    QTest::addColumn<QString>("secondKey");
    QTest::addColumn<QString>("expected"); // value got, or "ack" for a set
    QTest::newRow("late get reply while a get of another key waits") << true << true << "APN"
                                                                     << "internet";
    QTest::newRow("late acknowledgement while a get waits") << false << true << "PORT2"
                                                            << "5001";
    QTest::newRow("late get reply while a set waits") << true << false << "APN"
                                                      << "ack";
}

// The late answer to the first request arrives during the second request's wait; the second must
// still end with its own value or acknowledgement, and exactly two requests must be written, so
// neither was sent twice.
void TestSettingRequests::staleAnswerIsNotTaken() {
    QFETCH(bool, firstIsGet);
    QFETCH(bool, secondIsGet);
    QFETCH(QString, secondKey);
    QFETCH(QString, expected);
    Link link;
    QVERIFY(link.Attached());
    // The first answer comes late: after its request gave up, just before the next answer.
    simulator().setAnswer(SimCommunicator::Answer::Late);
    if (firstIsGet)
        QCOMPARE(GetSetting(&link.conn, "PORT1"), QString());
    else
        QCOMPARE(setSetting(&link.conn, "PORT1", "6000"), SetResult::NoAcknowledgement);
    simulator().setAnswer(SimCommunicator::Answer::Normal);
    if (secondIsGet)
        QCOMPARE(GetSetting(&link.conn, secondKey), expected);
    else
        QCOMPARE(setSetting(&link.conn, secondKey, "x"), SetResult::Acknowledged);
    QCOMPARE(simulator().requests().size(), size_t(2));
}

// The simulator answers under a key other than the one asked: one of the same length, and one that
// begins with the asked key, so matching must compare the whole key rather than a prefix.
void TestSettingRequests::replyForAnotherKeyIsNotTaken_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("repliedKey");
    QTest::newRow("other key of the same length") << "PORT1" << QByteArray("PORT2");
    QTest::newRow("longer key beginning with the key") << "APN" << QByteArray("APNUN");
}

void TestSettingRequests::replyForAnotherKeyIsNotTaken() {
    QFETCH(QString, key);
    QFETCH(QByteArray, repliedKey);
    Link link;
    QVERIFY(link.Attached());
    // Gives APNUN a non-empty value, so the empty result comes from refusing the reply, not from
    // an empty stored value.
    simulator().setValue("APNUN", "user");
    simulator().setReplyKey(repliedKey);
    QCOMPARE(GetSetting(&link.conn, key), QString());
    // With the reply key cleared the simulator answers under the asked key again, and the same get
    // now returns the stored value.
    simulator().setReplyKey({});
    QCOMPARE(GetSetting(&link.conn, key), QString::fromLatin1(simulator().value(key.toLatin1())));
}

// The answer is held back 300 ms while a single-shot at 20 ms pushes a status and an event during
// the wait; the get must still return its value and the connection must apply both.
void TestSettingRequests::statusDuringGetIsApplied() {
    Link link;
    QVERIFY(link.Attached());
    simulator().setLatency(300ms);
    bool sentWhileWaiting = false;
    // Runs inside the wait, as UI events do.
    QTimer::singleShot(20, [&] {
        simulator().sendStatus(202, "ALARM");
        simulator().sendEvent("Z1 ALARM");
        sentWhileWaiting = true;
    });
    QCOMPARE(GetSetting(&link.conn, "PORT1"), QString("5000"));
    QVERIFY(sentWhileWaiting);
    // QTRY allows the event text to be applied after GetSetting returns.
    QTRY_COMPARE(link.conn.Status().eventText, QString("Z1 ALARM"));
    QCOMPARE(link.conn.Status().InputZ1, QString("ALARM"));
    // The same event is also available through NextEventText.
    QCOMPARE(link.conn.NextEventText(), QString("Z1 ALARM"));
}

// A zero-delay single-shot fires inside the outer get's 100 ms wait and makes a get and a set of
// its own; each call must end with its own answer, and the set must reach the simulator's store.
void TestSettingRequests::nestedRequestsGetTheirOwnAnswers() {
    Link link;
    QVERIFY(link.Attached());
    simulator().setLatency(100ms);
    QString inner;
    // Starts at a value a successful inner set never returns, so Acknowledged shows the callback
    // ran.
    SetResult innerSet = SetResult::NoDevice;
    // A timer tick during the wait makes requests of its own.
    QTimer::singleShot(0, [&] {
        inner = GetSetting(&link.conn, "APN");
        innerSet = setSetting(&link.conn, "PORT2", "7000");
    });
    QCOMPARE(GetSetting(&link.conn, "PORT1"), QString("5000"));
    QCOMPARE(inner, QString("internet"));
    QCOMPARE(innerSet, SetResult::Acknowledged);
    QCOMPARE(simulator().value("PORT2"), QByteArray("7000"));
}

// QTEST_GUILESS_MAIN uses a non-GUI application object; timers and event loops still run.
QTEST_GUILESS_MAIN(TestSettingRequests)
#include "tst_SettingRequests.moc"
