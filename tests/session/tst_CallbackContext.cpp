#include "DevicePassword.h"
#include "DeviceSession.h"
#include "RequestSequence.h"
#include "SessionRig.h"
#include "SettingsCommands.h"
#include "SettingsModel.h"
#include "SettingsReading.h"
#include "SimFixture.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QTimer>
#include <QtTest>

// Every object that leaves a callback with another owner (the request queue, the prompts) is
// destroyed while that callback is pending; the callback then comes, and must reach nothing:
// no crash, nothing of the gone object called, nothing more sent. Run under AddressSanitizer,
// a call into the gone object is reported even where it happens not to crash.

using namespace std::chrono_literals;

namespace {

// Keeps each answer the session asks for, to give it when the test says.
class HeldPrompts : public SessionPrompts {
public:
    void askPassword(PasswordQuestion, std::function<void(std::optional<int>)> answer) override {
        passwordAnswer = std::move(answer);
    }
    void withdrawPassword() override {}
    void askKeepChanges(int, std::function<void(bool)> answer) override {
        keepAnswer = std::move(answer);
    }

    std::function<void(std::optional<int>)> passwordAnswer;
    std::function<void(bool)> keepAnswer;
};

enum class Owner {
    RequestGet,
    RequestSet,
    Sequence,
    Reading,
    Store,
    PasswordChange,
    SessionLogIn,
    SessionKeepChanges,
};

constexpr int DevicePassword = 1234;

} // namespace

Q_DECLARE_METATYPE(Owner)

class TestCallbackContext : public QObject {
    Q_OBJECT
private slots:
    void ownerDestroyedWhilePending_data();
    void ownerDestroyedWhilePending();
};

void TestCallbackContext::ownerDestroyedWhilePending_data() {
    QTest::addColumn<Owner>("owner");
    QTest::newRow("request queue: get whose context went") << Owner::RequestGet;
    QTest::newRow("request queue: set whose context went") << Owner::RequestSet;
    QTest::newRow("request sequence, get on the wire") << Owner::Sequence;
    QTest::newRow("settings reading, get on the wire") << Owner::Reading;
    QTest::newRow("settings commands, Store's set on the wire") << Owner::Store;
    QTest::newRow("settings commands, new password asked") << Owner::PasswordChange;
    QTest::newRow("session, log-in's password asked") << Owner::SessionLogIn;
    QTest::newRow("session, keeping the changes asked") << Owner::SessionKeepChanges;
}

void TestCallbackContext::ownerDestroyedWhilePending() {
    QFETCH(Owner, owner);
    const bool logInAsks = owner == Owner::SessionLogIn;
    SimFixture sim;
    simulator().setValue(
        "PW", QByteArray::number(logInAsks ? DevicePassword + PasswordOffset : NoPasswordValue));
    simulator().plug();
    // The prompts and the model outlive the session, as the window's and the command line's do.
    HeldPrompts prompts;
    SettingsModel model;
    auto session = std::make_unique<DeviceSession>(model, prompts, SessionPace{0, false});
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, session.get(), &DeviceSession::tick);
    session->connection().start();
    ticker.start(10);
    if (logInAsks) {
        QVERIFY(waitUntil([&] { return bool(prompts.passwordAnswer); }));
    } else {
        QVERIFY(waitUntil([&] { return session->ready() && !session->loggingIn(); }));
    }
    // Each request now waits long enough for its maker to go first.
    simulator().setLatency(150ms);
    simulator().clearRequests();

    int called = 0;
    const auto count = [&called] { ++called; };
    std::unique_ptr<QObject> made;
    switch (owner) {
    case Owner::RequestGet: {
        auto context = std::make_unique<QObject>();
        session->requests().get("APN", context.get(), [&](const SettingReply&) { count(); });
        made = std::move(context);
        break;
    }
    case Owner::RequestSet: {
        auto context = std::make_unique<QObject>();
        session->requests().set("PORT1", "6100", context.get(), [&](const SetReply&) { count(); });
        made = std::move(context);
        break;
    }
    case Owner::Sequence: {
        auto sequence = std::make_unique<RequestSequence>(
            session->requests(), session->deviceAttachment(), session->mark());
        sequence->addGet("APN", [&](const SettingReply&) { count(); });
        sequence->addGet("PORT1", [&](const SettingReply&) { count(); });
        connect(sequence.get(), &RequestSequence::finished, this, count);
        sequence->start();
        made = std::move(sequence);
        break;
    }
    case Owner::Reading: {
        auto reading = std::make_unique<SettingsReading>(model, prompts, session->requests(),
                                                         session->deviceAttachment());
        connect(reading.get(), &SettingsReading::settingNotAnswered, this, count);
        reading->readAll(session->mark(), false, reading.get(),
                         [&](bool, int, const QStringList&) { count(); });
        made = std::move(reading);
        break;
    }
    case Owner::Store: {
        auto commands = std::make_unique<SettingsCommands>(*session);
        connect(commands.get(), &SettingsCommands::finished, this, count);
        QVERIFY(commands->storeAll());
        made = std::move(commands);
        break;
    }
    case Owner::PasswordChange: {
        auto commands = std::make_unique<SettingsCommands>(*session);
        connect(commands.get(), &SettingsCommands::finished, this, count);
        QVERIFY(commands->changePassword());
        QVERIFY(prompts.passwordAnswer);
        made = std::move(commands);
        break;
    }
    case Owner::SessionLogIn:
        break;
    case Owner::SessionKeepChanges:
        // A value typed and not stored, then a re-plug: the new log-in's reading replaces it and
        // asks whether to keep it.
        model.setValue("APN", "typed.apn");
        simulator().setLatency(0us);
        simulator().unplug();
        QVERIFY(waitUntil([&] { return !session->attached(); }));
        simulator().plug();
        QVERIFY(waitUntil([&] { return bool(prompts.keepAnswer); }));
        break;
    }

    const bool sessionGoes = owner == Owner::SessionLogIn || owner == Owner::SessionKeepChanges;
    if (sessionGoes) {
        session.reset();
    } else {
        // Pending: a request on the wire, or the new password's question.
        QVERIFY(owner == Owner::PasswordChange || !session->requests().idle());
        made.reset();
    }
    // The answers the prompts still hold are given after all.
    if (prompts.passwordAnswer)
        prompts.passwordAnswer(DevicePassword + PasswordOffset);
    if (prompts.keepAnswer)
        prompts.keepAnswer(true);
    if (sessionGoes) {
        // Kept, the typed value would be back in the model, written by a session that has gone.
        if (owner == Owner::SessionKeepChanges)
            QCOMPARE(model.value("APN"), QString::fromLatin1(simulator().value("APN")));
        return;
    }
    QVERIFY(waitUntil([&] { return session->requests().idle(); }));
    QTest::qWait(50);
    QCOMPARE(called, 0);
    // What was on the wire when its maker went ended, and nothing after it went out.
    QVERIFY(wire().size() <= 1);
    QVERIFY(!wire().contains(QStringLiteral("set PW=%1").arg(DevicePassword + PasswordOffset)));
    // A command gone half-way holds the session no more: a log-in may start again.
    QVERIFY(!session->busy());
    // The queue goes on for those still there.
    bool answered = false;
    session->requests().get("APN", session.get(), [&](const SettingReply&) { answered = true; });
    QVERIFY(waitUntil([&] { return answered; }));
}

QTEST_GUILESS_MAIN(TestCallbackContext)
#include "tst_CallbackContext.moc"
