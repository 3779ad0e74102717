#include "DeviceSession.h"
#include "EventLog.h"
#include "SettingsCommands.h"
#include "SettingsModel.h"
#include "SimCommunicator.h"

#include <memory>
#include <optional>

#include <QtTest>

namespace {

// A communicator without a password, so that the log-in asks nothing; a password change gets
// newPassword.
class Prompts : public SessionPrompts {
public:
    std::optional<int> newPassword;

    void askPassword(PasswordQuestion, std::function<void(std::optional<int>)> answer) override {
        answer(newPassword);
    }
    void withdrawPassword() override {}
    void askKeepChanges(int, std::function<void(bool)> answer) override { answer(false); }
};

// The set requests the communicator received, as key "=" value, in order.
QStringList setRequests() {
    QStringList texts;
    for (const SimCommunicator::Request& request : simulator().requests()) {
        if (request.code() == SetRequestCode)
            texts << QString::fromLatin1(request.text());
    }
    return texts;
}

} // namespace

// What a command's outcome tells beyond what failed: the settings a stopped command did not send,
// and how a password change's request ended.
class TestCommandOutcome : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stopEndsTheSendingAfterTheRequestOnTheWire_data();
    void stopEndsTheSendingAfterTheRequestOnTheWire();
    void passwordChangeTellsHowItsRequestEnded_data();
    void passwordChangeTellsHowItsRequestEnded();

private:
    // The outcome of the command that `run` starts, once it has finished.
    std::optional<CommandOutcome> outcomeOf(const std::function<bool()>& run);

    std::unique_ptr<SettingsModel> model;
    Prompts prompts;
    std::unique_ptr<DeviceSession> session;
    std::unique_ptr<SettingsCommands> commands;
};

void TestCommandOutcome::init() {
    simulator().reset();
    simulator().addDevice();
    // Slow enough that the test's stop comes while the request is on the wire.
    simulator().setLatency(std::chrono::milliseconds(5));
    simulator().plug();
    prompts.newPassword.reset();
    model = std::make_unique<SettingsModel>();
    session = std::make_unique<DeviceSession>(*model, prompts, SessionPace{0, true});
    commands = std::make_unique<SettingsCommands>(*session);
    session->start();
    QVERIFY(QTest::qWaitFor([this] { return session->ready() && !session->loggingIn(); }, 20000));
    simulator().clearRequests();
}

void TestCommandOutcome::cleanup() {
    commands.reset();
    session.reset();
    model.reset();
    simulator().reset();
}

std::optional<CommandOutcome> TestCommandOutcome::outcomeOf(const std::function<bool()>& run) {
    std::optional<CommandOutcome> outcome;
    const QMetaObject::Connection taken =
        connect(commands.get(), &SettingsCommands::finished, this,
                [&outcome](const CommandOutcome& ended) { outcome = ended; });
    // Nothing when it did not start or did not finish in time.
    if (run() && !QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 20000))
        outcome.reset();
    disconnect(taken);
    return outcome;
}

void TestCommandOutcome::stopEndsTheSendingAfterTheRequestOnTheWire_data() {
    QTest::addColumn<bool>("open");     // Open with new values; else Store of changed values
    QTest::addColumn<int>("stopAfter"); // stop() while this set is on the wire; 0: before
    QTest::newRow("Store, stopped during the first request") << false << 1;
    QTest::newRow("Store, stopped half-way") << false << 14;
    QTest::newRow("Store, stopped during the last request: nothing left") << false << 28;
    QTest::newRow("Open, stopped during the third request") << true << 3;
    QTest::newRow("a stop while nothing runs does nothing") << false << 0;
}

void TestCommandOutcome::stopEndsTheSendingAfterTheRequestOnTheWire() {
    QFETCH(bool, open);
    QFETCH(int, stopAfter);
    const QStringList keys = model->keys();
    const SettingValues before = model->values();
    SettingValues values;
    for (qsizetype i = 0; i < keys.size(); ++i)
        values.insert(keys[i], QStringLiteral("v%1").arg(i));
    if (!open)
        model->setValues(values);

    int onWire = 0;
    connect(&session->requests(), &DeviceRequests::settingChanging, this, [&](bool changing) {
        if (changing && ++onWire == stopAfter)
            commands->stop();
    });
    if (stopAfter == 0)
        commands->stop();
    std::optional<CommandOutcome> outcome =
        outcomeOf([&] { return open ? commands->open(values) : commands->storeAll(); });
    QVERIFY(outcome);

    const int sent = stopAfter == 0 ? 28 : stopAfter;
    QStringList expected;
    for (int i = 0; i < sent; ++i)
        expected << keys[i] + u'=' + values.value(keys[i]);
    QCOMPARE(setRequests(), expected);
    QCOMPARE(outcome->total, 28);
    QVERIFY(outcome->failures.empty());
    QCOMPARE(outcome->notSent, keys.mid(sent));
    // The request on the wire ended with its acknowledgement.
    QCOMPARE(model->deviceValue(keys[sent - 1]).value_or("<none>"), values.value(keys[sent - 1]));
    for (const QString& key : outcome->notSent) {
        // Not shown when opened; when stored, still a change not stored.
        QCOMPARE(model->value(key), open ? before.value(key) : values.value(key));
        QCOMPARE(model->deviceValue(key).value_or("<none>"), before.value(key));
    }
    const EventLog& log = session->log();
    // What was not sent is said apart from what the device left unanswered.
    QCOMPARE(log.at(log.count() - 1).text,
             QStringLiteral("Settings stored: %1 of 28 acknowledged").arg(sent) +
                 (sent < 28 ? QStringLiteral(", %1 not sent").arg(28 - sent) : QString()));

    // The stop was for that command alone: the next one sends everything.
    simulator().clearRequests();
    outcome = outcomeOf([this] { return commands->storeAll(); });
    QVERIFY(outcome);
    QCOMPARE(setRequests().size(), 28);
    QVERIFY(outcome->notSent.isEmpty());
}

void TestCommandOutcome::passwordChangeTellsHowItsRequestEnded_data() {
    QTest::addColumn<std::optional<int>>("entered");
    QTest::addColumn<bool>("answered"); // the device acknowledges sets of PW
    QTest::addColumn<bool>("done");
    QTest::addColumn<std::optional<SetResult>>("result");
    QTest::newRow("acknowledged") << std::optional<int>(11234) << true << true
                                  << std::optional<SetResult>(SetResult::Acknowledged);
    QTest::newRow("not acknowledged") << std::optional<int>(11234) << false << false
                                      << std::optional<SetResult>(SetResult::NoAcknowledgement);
    QTest::newRow("declined: nothing sent")
        << std::optional<int>() << true << false << std::optional<SetResult>();
}

void TestCommandOutcome::passwordChangeTellsHowItsRequestEnded() {
    QFETCH(std::optional<int>, entered);
    QFETCH(bool, answered);
    QFETCH(bool, done);
    QFETCH(std::optional<SetResult>, result);
    prompts.newPassword = entered;
    if (!answered)
        simulator().setIgnoredKey("PW");
    const std::optional<CommandOutcome> outcome =
        outcomeOf([this] { return commands->changePassword(); });
    QVERIFY(outcome);
    QCOMPARE(outcome->done, done);
    QVERIFY(outcome->passwordResult == result);
    QCOMPARE(setRequests(),
             entered ? QStringList{QStringLiteral("PW=%1").arg(*entered)} : QStringList());
}

QTEST_GUILESS_MAIN(TestCommandOutcome)
#include "tst_CommandOutcome.moc"
