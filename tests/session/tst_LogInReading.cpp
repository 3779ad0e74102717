#include "DeviceSession.h"
#include "SettingsModel.h"
#include "SimCommunicator.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A communicator without a password: nothing is ever asked.
class NoPrompts : public SessionPrompts {
public:
    void askPassword(PasswordQuestion, std::function<void(std::optional<int>)> answer) override {
        answer(std::nullopt);
    }
    void withdrawPassword() override {}
    void askKeepChanges(int, std::function<void(bool)> answer) override { answer(false); }
};

// Every request the communicator received, as "get KEY" or "set KEY=VALUE".
QStringList requests() {
    QStringList texts;
    for (const SimCommunicator::Request& request : simulator().requests()) {
        const QString text = QString::fromLatin1(request.text());
        texts << (request.code() == SetRequestCode ? QStringLiteral("set ") + text
                                                   : QStringLiteral("get ") + text);
    }
    return texts;
}

} // namespace

// What the log-in reads after the password: every setting and the firmware version, or, for a
// program that needs neither, nothing; and which settings a device that stayed did not answer.
class TestLogInReading : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void logInReadsWhatThePaceSays_data();
    void logInReadsWhatThePaceSays();
    void settingsNotAnsweredAreNamed();
};

void TestLogInReading::init() {
    simulator().reset();
    simulator().addDevice();
}

void TestLogInReading::cleanup() {
    simulator().reset();
}

void TestLogInReading::logInReadsWhatThePaceSays_data() {
    QTest::addColumn<bool>("readSettings");
    QTest::newRow("every setting and the firmware version") << true;
    QTest::newRow("nothing, for a program that needs none") << false;
}

void TestLogInReading::logInReadsWhatThePaceSays() {
    QFETCH(bool, readSettings);
    SettingsModel model;
    NoPrompts prompts;
    DeviceSession session(model, prompts, SessionPace{0, true, readSettings});
    session.start();
    simulator().plug();
    QVERIFY(
        QTest::qWaitFor([&session] { return session.loggedIn() && !session.loggingIn(); }, 20000));

    QStringList expected{"get PW"};
    if (readSettings) {
        for (const QString& key : model.keys())
            expected << QStringLiteral("get ") + key;
        expected << QStringLiteral("get VSTR");
    }
    QCOMPARE(requests(), expected);
    QCOMPARE(session.ready(), readSettings);
    QCOMPARE(model.anyRead(), readSettings);
    QCOMPARE(session.firmware().isEmpty(), !readSettings);
    // Logged in all the same: a command may send to it.
    QVERIFY(session.stillOn(session.mark()));
}

void TestLogInReading::settingsNotAnsweredAreNamed() {
    // PORT2 is taken but never answered; SIAPRE1 is answered, and empty.
    simulator().setIgnoredKey("PORT2");
    simulator().setValue("SIAPRE1", "");
    SettingsModel model;
    NoPrompts prompts;
    DeviceSession session(model, prompts, SessionPace{0, true});
    QSignalSpy notAnswered(&session, &DeviceSession::settingNotAnswered);
    session.start();
    simulator().plug();
    QVERIFY(QTest::qWaitFor([&session] { return session.ready() && !session.loggingIn(); }, 20000));
    QCOMPARE(notAnswered.count(), 1);
    QCOMPARE(notAnswered.first().first().toString(), QStringLiteral("PORT2"));
    // Shown empty, as the window always showed a setting the device did not answer for.
    QCOMPARE(model.value(QStringLiteral("PORT2")), QString());
    QCOMPARE(model.value(QStringLiteral("SIAPRE1")), QString());
}

QTEST_GUILESS_MAIN(TestLogInReading)
#include "tst_LogInReading.moc"
