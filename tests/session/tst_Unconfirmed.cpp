#include "Catalogue.h"
#include "SessionRig.h"

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Nothing the device did not confirm is taken for its value: an acknowledgement that may be an
// earlier set's, a reading the device did not answer, a device another program of ours holds.
// The session and its commands without widgets, over the simulated communicator.

using namespace std::chrono_literals;

namespace {

// How the simulated device answers in a case.
enum class Device {
    InTime,          // at once
    Slow,            // after 1.2 s, over the wait of a request
    FirstAnswerLate, // the first answer comes only with the next request, the rest at once
};

void prepare(Device device) {
    switch (device) {
    case Device::InTime:
        break;
    case Device::Slow:
        simulator().setLatency(1200ms);
        break;
    case Device::FirstAnswerLate:
        simulator().setAnswer(SimCommunicator::Answer::Late);
        break;
    }
}

// Runs the command to its end; for a device whose first answer is late, the answers after the
// first come at once.
std::optional<CommandOutcome> runCommand(Rig& rig, Device device,
                                         const std::function<bool()>& start) {
    const qsizetype before = rig.outcomes.size();
    if (!start())
        return std::nullopt;
    if (device == Device::FirstAnswerLate &&
        !waitUntil([] { return !simulator().requests().empty(); }))
        return std::nullopt;
    simulator().setAnswer(SimCommunicator::Answer::Normal);
    if (!waitUntil([&] { return rig.outcomes.size() > before; }))
        return std::nullopt;
    return rig.outcomes.last();
}

QStringList failed(const CommandOutcome& outcome) {
    QStringList lines;
    for (const SendFailure& failure : outcome.failures)
        lines << failure.key + u' ' + setResultReason(failure.result, failure.value);
    return lines;
}

QString knownText(const SettingsModel& model, const QString& key) {
    const DeviceKnowledge known = model.knowledge(key);
    switch (known.state) {
    case DeviceKnowledge::State::NeverTold:
        return QStringLiteral("never told");
    case DeviceKnowledge::State::Holds:
        return QStringLiteral("holds ") + known.value;
    case DeviceKnowledge::State::NotRead:
        return QStringLiteral("not read");
    case DeviceKnowledge::State::EitherOf:
        return QStringLiteral("%1 or %2").arg(known.value, known.before.value_or("?"));
    }
    return QString();
}

const QString NotAcknowledged = QStringLiteral("not acknowledged by the device");
const QString NotTaken = QStringLiteral("read back, the device still holds another value");

} // namespace

Q_DECLARE_METATYPE(Device)

class TestUnconfirmed : public QObject {
    Q_OBJECT
private slots:
    void lateAcknowledgement_data();
    void lateAcknowledgement();
    void passwordChangeIsReadBack_data();
    void passwordChangeIsReadBack();
    void readingWithoutAnswers_data();
    void readingWithoutAnswers();
    void failedWriteDuringTheReadingIsReadAgain();
    void deviceHeldByAnotherProgram();
};

void TestUnconfirmed::lateAcknowledgement_data() {
    QTest::addColumn<Device>("device");
    QTest::addColumn<QByteArray>("ignoredSet"); // sets of this key neither stored nor answered
    QTest::addColumn<QByteArray>("ignored");    // requests of this key never answered
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QStringList>("known");  // PORT1, PORT2
    QTest::addColumn<QByteArray>("port2");   // what the device holds at the end
    QTest::addColumn<bool>("readBackAfter"); // whether the next sets are still read back

    QTest::newRow("in time: nothing read back")
        << Device::InTime << QByteArray() << QByteArray()
        << QStringList{"set PORT1=6001", "set PORT2=6002"} << QStringList{}
        << QStringList{"holds 6001", "holds 6002"} << QByteArray("6002") << false;
    // PORT1's acknowledgement comes while PORT2 waits, and PORT2 gets none of its own.
    QTest::newRow("slow device ignoring PORT2: neither counted stored")
        << Device::Slow << QByteArray() << QByteArray("PORT2")
        << QStringList{"set PORT1=6001", "set PORT2=6002", "get PORT2"}
        << QStringList{"PORT1 " + NotAcknowledged, "PORT2 " + NotAcknowledged}
        << QStringList{"6001 or 5000", "6002 or 5001"} << QByteArray("5001") << true;
    QTest::newRow("an earlier set's acknowledgement, read back the old value")
        << Device::FirstAnswerLate << QByteArray("PORT2") << QByteArray()
        << QStringList{"set PORT1=6001", "set PORT2=6002", "get PORT2"}
        << QStringList{"PORT1 " + NotAcknowledged, "PORT2 " + NotTaken}
        << QStringList{"6001 or 5000", "holds 5001"} << QByteArray("5001") << true;
    QTest::newRow("an earlier set's acknowledgement, read back the value sent")
        << Device::FirstAnswerLate << QByteArray() << QByteArray()
        << QStringList{"set PORT1=6001", "set PORT2=6002", "get PORT2"}
        << QStringList{"PORT1 " + NotAcknowledged} << QStringList{"6001 or 5000", "holds 6002"}
        << QByteArray("6002") << false;
}

void TestUnconfirmed::lateAcknowledgement() {
    QFETCH(Device, device);
    QFETCH(QByteArray, ignoredSet);
    QFETCH(QByteArray, ignored);
    QFETCH(QStringList, wire);
    QFETCH(QStringList, failures);
    QFETCH(QStringList, known);
    QFETCH(QByteArray, port2);
    QFETCH(bool, readBackAfter);
    Rig rig;
    rig.start();
    QVERIFY(rig.ready());
    simulator().clearRequests();
    prepare(device);
    simulator().setIgnoredSetKey(ignoredSet);
    simulator().setIgnoredKey(ignored);
    rig.model.setValue("PORT1", "6001");
    rig.model.setValue("PORT2", "6002");
    const auto outcome = runCommand(rig, device, [&] { return rig.commands.storeChanges(); });
    QVERIFY(outcome);
    QCOMPARE(::wire(), wire);
    QCOMPARE(failed(*outcome), failures);
    QCOMPARE((QStringList{knownText(rig.model, "PORT1"), knownText(rig.model, "PORT2")}), known);
    QCOMPARE(simulator().value("PORT2"), port2);
    // Whatever is not known stored stays a change, to be stored again.
    QCOMPARE(rig.model.changedKeys().size(), failures.size());

    // Once every acknowledgement owed has come, the next is taken as it comes; while one is
    // owed (a set the device ignored, until the late-answer window has passed), every set is
    // read back.
    simulator().setIgnoredSetKey({});
    simulator().setIgnoredKey({});
    simulator().setLatency(0ms);
    QTest::qWait(600); // answers still on their way arrive first
    simulator().clearRequests();
    rig.model.setValue("PORT1", "6003");
    rig.model.setValue("PORT2", "6004");
    QVERIFY(runCommand(rig, Device::InTime, [&] { return rig.commands.storeChanges(); }));
    QStringList next{"set PORT1=6003", "set PORT2=6004"};
    if (readBackAfter)
        next = QStringList{"set PORT1=6003", "get PORT1", "set PORT2=6004", "get PORT2"};
    QCOMPARE(::wire(), next);
    QCOMPARE(rig.model.changedKeys(), QStringList());
}

void TestUnconfirmed::passwordChangeIsReadBack_data() {
    QTest::addColumn<bool>("deviceTakesIt");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QByteArray>("held");
    QTest::newRow("device ignores the new password") << false << false
                                                     << "Password not changed: read back, the "
                                                        "device still holds its old one"
                                                     << QByteArray::number(NoPasswordValue);
    QTest::newRow("device takes it")
        << true << true << "Password changed" << QByteArray::number(4321 + PasswordOffset);
}

void TestUnconfirmed::passwordChangeIsReadBack() {
    QFETCH(bool, deviceTakesIt);
    QFETCH(bool, done);
    QFETCH(QString, logged);
    QFETCH(QByteArray, held);
    Rig rig;
    rig.start();
    QVERIFY(rig.ready());
    // The last set of a Store is acknowledged late, as the password change goes out.
    prepare(Device::FirstAnswerLate);
    rig.model.setValue("PORT1", "6001");
    QVERIFY(runCommand(rig, Device::FirstAnswerLate, [&] { return rig.commands.storeChanges(); }));
    if (!deviceTakesIt)
        simulator().setIgnoredSetKey("PW");
    simulator().clearRequests();
    rig.prompts.passwords << 4321;
    const auto outcome =
        runCommand(rig, Device::InTime, [&] { return rig.commands.changePassword(); });
    QVERIFY(outcome);
    QCOMPARE(outcome->done, done);
    QCOMPARE(::wire(), (QStringList{"set PW=" + QString::number(4321 + PasswordOffset), "get PW"}));
    const EventLog& log = rig.session.log();
    QCOMPARE(log.at(log.count() - 1).text, logged);
    QCOMPARE(simulator().value("PW"), held);
}

void TestUnconfirmed::readingWithoutAnswers_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("sent"); // beside the 27 the device did answer
    QTest::newRow("Store all leaves it out") << "store all" << QStringList{};
    QTest::newRow("Store changes leaves it out") << "store changes" << QStringList{};
    QTest::newRow("a value typed for it is stored") << "typed" << QStringList{"SIMPIN"};
}

void TestUnconfirmed::readingWithoutAnswers() {
    QFETCH(QString, command);
    QFETCH(QStringList, sent);
    Rig rig;
    simulator().setValue("SIMPIN", "1234");
    simulator().setIgnoredKey("SIMPIN");
    QSignalSpy notAnswered(&rig.session, &DeviceSession::settingsNotAnswered);
    rig.start();
    QVERIFY(rig.ready());
    QCOMPARE(notAnswered.size(), 1);
    QCOMPARE(notAnswered[0][0].toStringList(), QStringList{"SIMPIN"});
    // Unknown, not empty: no value of the device's, no change, nothing failing.
    QVERIFY(rig.model.isNotRead("SIMPIN"));
    QCOMPARE(rig.model.deviceValue("SIMPIN"), std::nullopt);
    QCOMPARE(rig.model.changedKeys(), QStringList());
    QCOMPARE(rig.model.failure("SIMPIN"), QString());
    QVERIFY(!rig.model.storableKeys().contains("SIMPIN"));
    const EventLog& log = rig.session.log();
    bool said = false;
    for (int i = 0; i < log.count(); ++i)
        said = said || log.at(i).text == "Read 27 of 28: no answer for Modem and GPRS: PIN code "
                                         "(SIMPIN)";
    QVERIFY(said);

    simulator().setIgnoredKey({});
    simulator().clearRequests();
    if (command == "store all") {
        QVERIFY(runCommand(rig, Device::InTime, [&] { return rig.commands.storeAll(); }));
        QCOMPARE(::wire().size(), 27);
    } else {
        rig.model.setValue("PORT1", "6001");
        if (command == "typed")
            rig.model.setValue("SIMPIN", "4321");
        QVERIFY(runCommand(rig, Device::InTime, [&] { return rig.commands.storeChanges(); }));
        QCOMPARE(::wire(),
                 sets(rig.model.values(),
                      sent.isEmpty() ? QStringList{"PORT1"} : QStringList{"SIMPIN", "PORT1"}));
    }
    QCOMPARE(::wire().filter("SIMPIN").size(), sent.size());
    QCOMPARE(simulator().value("SIMPIN"), QByteArray(sent.isEmpty() ? "1234" : "4321"));
}

void TestUnconfirmed::failedWriteDuringTheReadingIsReadAgain() {
    Rig rig;
    simulator().setLatency(5ms);
    // One request of the reading cannot be written; the device stays.
    QTimer failOnce;
    bool failed = false;
    QObject::connect(&failOnce, &QTimer::timeout, [&] {
        if (!failed && simulator().requests().size() >= 5) {
            simulator().setWritesFail(true);
            failed = true;
            QTimer::singleShot(50, [] { simulator().setWritesFail(false); });
        }
    });
    failOnce.start(1);
    rig.start();
    QVERIFY(waitUntil([&] { return failed; }));
    QVERIFY(waitUntil([&] { return rig.session.message() == "The settings could not be read"; }));
    QVERIFY(!rig.session.ready());
    // Read again a few seconds on, and ready.
    QVERIFY(rig.ready());
    QCOMPARE(rig.session.message(), QString("Firmware version KT5 2.14"));
    QCOMPARE(rig.model.notReadKeys(), QStringList());
}

void TestUnconfirmed::deviceHeldByAnotherProgram() {
    QTemporaryDir nodes;
    Rig rig;
    simulator().unplug();
    simulator().setNodeDir(nodes.path());
    simulator().plug();
    // Another program of ours holds the device's node.
    const QByteArray node = QFile::encodeName(simulator().nodeOf());
    QVERIFY(!node.isEmpty());
    const int other = ::open(node.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(other >= 0);
    QCOMPARE(flock(other, LOCK_EX | LOCK_NB), 0);
    rig.start();
    QVERIFY(waitUntil([&] { return rig.session.link() == DeviceSession::Link::InUse; }));
    QCOMPARE(rig.session.deviceHolder(), qint64(getpid()));
    QCOMPARE(rig.session.message(),
             QStringLiteral("In use by another program (process %1)").arg(getpid()));
    QCOMPARE(rig.session.deniedPath(), QFile::decodeName(node));
    // Nothing of ours went to it, and it was not even opened.
    QTest::qWait(300);
    QVERIFY(simulator().requests().empty());
    QCOMPARE(simulator().openHandles(), 0);

    // Let go: at the next look, it is ours.
    ::close(other);
    QVERIFY(rig.ready());
    QCOMPARE(rig.session.link(), DeviceSession::Link::Connected);
    // And held now against any other program of ours.
    const int second = ::open(node.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(second >= 0);
    QCOMPARE(flock(second, LOCK_EX | LOCK_NB), -1);
    ::close(second);
}

QTEST_GUILESS_MAIN(TestUnconfirmed)
#include "tst_Unconfirmed.moc"
