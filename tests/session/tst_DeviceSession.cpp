#include "DevicePassword.h"
#include "DeviceSession.h"
#include "Reports.h"
#include "SessionPrompts.h"
#include "SettingsCommands.h"
#include "SettingsModel.h"
#include "SimFixture.h"

#include <functional>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The 28 setting keys in the order every reading goes: table by table, each table in the byte
// order of its captions.
const QStringList SettingKeysInReadOrder{
    "APN",       "SIMPIN",    "APNPW",  "APNUN",   "PHNR1",   "IP1",     "TESTP1",
    "SIAOBJID1", "PORT1",     "PROTO1", "SIAREP1", "SIAPRE1", "PHNR2",   "IP2",
    "TESTP2",    "SIAOBJID2", "PORT2",  "PROTO2",  "SIAREP2", "SIAPRE2", "IN1T",
    "IN1EVC",    "IN1REP",    "IN1S",   "IN2T",    "IN2EVC",  "IN2REP",  "IN2S",
};

// The requests of a log-in with `logInAttempts` "PW" requests that opens: every setting, then
// the firmware version.
QStringList openingRequests(int logInAttempts = 1) {
    QStringList requests;
    for (int i = 0; i < logInAttempts; ++i)
        requests << QStringLiteral("PW");
    return requests + SettingKeysInReadOrder + QStringList{QStringLiteral("VSTR")};
}

// The device's "PW" text for a password entered as `digits`.
QByteArray storedPassword(const QString& digits) {
    return QByteArray::number(*passwordValue(digits));
}

const QString Firmware = QStringLiteral("Firmware version KT5 2.14");

// Runs the event loop until `done`, looking every few milliseconds: the session's requests go on
// while it waits, and a table of dozens of rows does not pay QTRY_VERIFY's 50 ms steps each time.
bool settle(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.hasExpired(5000))
            return false;
        QTest::qWait(5);
    }
    return true;
}

// The user, as the session meets them through its prompts: each question takes the next answer
// of a script, on the event loop as a dialog gives it. An answer is four digits, "cancel" (the
// question declined), or "late": the question stays open until the test answers it (or never).
// A question beyond the script is declined. A withdrawn question gives no answer of its own;
// its answer is kept, so that a test can give it all the same, as a window that answered too
// late would.
class ScriptedPrompts : public SessionPrompts {
public:
    using Answer = std::function<void(std::optional<int>)>;

    void askPassword(PasswordQuestion question, Answer answer) override {
        questions << question;
        const QString step = script.value(static_cast<int>(questions.size()) - 1, "cancel");
        if (step == "late") {
            openAnswer = std::move(answer);
            return;
        }
        const std::optional<int> entered = step == "cancel" ? std::nullopt : passwordValue(step);
        // Answered on the event loop, unless withdrawn before.
        openAnswer = std::move(answer);
        const int asked = static_cast<int>(questions.size());
        QTimer::singleShot(0, &context, [this, asked, entered] {
            if (asked == static_cast<int>(questions.size()) && openAnswer)
                std::exchange(openAnswer, nullptr)(entered);
        });
    }
    void withdrawPassword() override {
        if (openAnswer)
            withdrawn << std::exchange(openAnswer, nullptr);
    }
    void askKeepChanges(int count, std::function<void(bool)> answer) override {
        keepAsked << count;
        QTimer::singleShot(0, &context, [this, answer = std::move(answer)] { answer(keep); });
    }

    bool questionOpen() const { return static_cast<bool>(openAnswer); }
    // Answers the open question: four digits, or "cancel".
    void answer(const QString& step) {
        std::exchange(openAnswer, nullptr)(step == "cancel" ? std::nullopt : passwordValue(step));
    }

    QStringList script;
    QList<PasswordQuestion> questions;
    // The answers of the questions withdrawn while open.
    QList<Answer> withdrawn;
    QList<int> keepAsked;
    bool keep = true;

private:
    Answer openAnswer;
    QObject context;
};

// What the session told its view, in order, with the view's state as it stands.
struct SessionWatch {
    explicit SessionWatch(DeviceSession& session) {
        QObject::connect(&session, &DeviceSession::settingsShown, &context,
                         [this](bool shown) { settingsShown = shown; });
        QObject::connect(&session, &DeviceSession::readyChanged, &context,
                         [this](bool isReady) { ready = isReady; });
        QObject::connect(&session, &DeviceSession::liveStateRefreshed, &context,
                         [this](const LiveStateView& view) {
                             views << view;
                             if (settingsShown)
                                 viewsWhileShown << view;
                             story << QStringLiteral("refreshed");
                         });
        QObject::connect(&session, &DeviceSession::liveStateCleared, &context, [this] {
            ++cleared;
            story << QStringLiteral("cleared");
        });
        QObject::connect(&session, &DeviceSession::eventTaken, &context,
                         [this](const StampedText& event) { events << event; });
    }
    QString lastShown(StateField field) const {
        return views.isEmpty() ? QStringLiteral("<none>") : views.last()[field].text;
    }
    QStringList eventTexts() const {
        QStringList texts;
        for (const StampedText& event : events)
            texts << event.text;
        return texts;
    }

    bool settingsShown = false;
    bool ready = false;
    QList<LiveStateView> views;
    // Those refreshed while the settings were shown.
    QList<LiveStateView> viewsWhileShown;
    int cleared = 0;
    QStringList story;
    QList<StampedText> events;
    QObject context;
};

// The session over a fresh simulated communicator (unplugged, no password), its connection
// started, ticked by a timer of its own at a quicker pace than the window's, exactly as the
// session's own timer calls it; or not at all, for the tests that tick by hand.
struct Rig {
    explicit Rig(bool ticking = true) {
        session.connection().start();
        QObject::connect(&ticker, &QTimer::timeout, &session, &DeviceSession::tick);
        if (ticking)
            ticker.start(20);
    }
    bool open() const {
        return session.attached() && session.link() == DeviceSession::Link::Connected &&
               watch.settingsShown && watch.ready && session.ready();
    }
    bool locked() const {
        return session.attached() && session.locked() && !session.loggingIn() &&
               !watch.settingsShown && !watch.ready &&
               session.link() == DeviceSession::Link::Connected;
    }
    // Pulls the device out and plugs it in again with no tick in between.
    bool replugBetweenTicks() {
        const bool wasTicking = ticker.isActive();
        ticker.stop();
        const int before = session.connection().attachments();
        simulator().unplug();
        bool done = settle([this] { return !session.connection().isAttached(); });
        simulator().plug();
        done = done && settle([this, before] {
                   return session.connection().isAttached() &&
                          session.connection().attachments() == before + 1;
               });
        if (wasTicking)
            ticker.start();
        return done;
    }

    SimFixture sim;
    SettingsModel model;
    ScriptedPrompts prompts;
    DeviceSession session{model, prompts};
    SessionWatch watch{session};
    QTimer ticker;
};

// The keys of the get requests the device received, and the texts of the set requests.
QStringList gets(size_t from = 0) {
    QStringList keys;
    const std::vector<SimCommunicator::Request> requests = simulator().requests();
    for (size_t i = from; i < requests.size(); ++i) {
        if (requests[i].code() == GetRequestCode)
            keys << QString::fromLatin1(requests[i].text());
    }
    return keys;
}

QStringList sets() {
    QStringList texts;
    for (const SimCommunicator::Request& request : simulator().requests()) {
        if (request.code() == SetRequestCode)
            texts << QString::fromLatin1(request.text());
    }
    return texts;
}

// The texts of the log's entries of one kind, oldest first; all of them without a kind.
QStringList logTexts(const EventLog& log, std::optional<LogKind> kind = std::nullopt) {
    QStringList texts;
    for (int i = 0; i < log.count(); ++i) {
        if (!kind || log.at(i).kind == *kind)
            texts << log.at(i).text;
    }
    return texts;
}

// Waits until the connection holds the device's latest reports: the status text of `code`
// (or the event text) reads `text`.
bool statusArrived(HidConnection& connection, uint8_t code, const QString& text) {
    return settle([&] {
        const StatusTexts status = connection.status();
        if (code == EventCode)
            return status.eventText == text;
        return status[stateFieldOfCode(code)->field] == text;
    });
}

// Waits without running the event loop, so that nothing the reader thread tells the session
// meanwhile reaches it before the wait ends.
bool holdUntil(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.hasExpired(5000))
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace

class TestDeviceSession : public QObject {
    Q_OBJECT
private slots:
    void liveStateWaitsFourAttachedTicks();
    void tickWithoutDeviceObjectChangesNothing();
    void eventsTaken();
    void deviceWithoutPassword();
    void logIn_data();
    void logIn();
    void logInAgainAfterCancel();
    void detachClearsTheState_data();
    void detachClearsTheState();
    void noAccessIsSaid();
    void lockedSessionKeepsRefreshingUntilDetach();
    void detachWhileQuestionOpen();
    void detachWhileSettingsAreRead();
    void reattachDuringLogInRequest_data();
    void reattachDuringLogInRequest();
    void reattachWhileQuestionOpen_data();
    void reattachWhileQuestionOpen();
    void detachedAtEachRequest_data();
    void detachedAtEachRequest();
    void answerBeforeAPullOutIsKept_data();
    void answerBeforeAPullOutIsKept();
    void replugBetweenTicksAfterEachRequest_data();
    void replugBetweenTicksAfterEachRequest();
    void passwordChange_data();
    void passwordChange();
    void logTakesDeviceRecords();
    void lostRecordsAreSaid();
    void attachedComesBeforeTheDevicesReports_data();
    void attachedComesBeforeTheDevicesReports();
};

void TestDeviceSession::liveStateWaitsFourAttachedTicks() {
    Rig rig(false);
    DeviceSession& session = rig.session;
    simulator().plug();
    QVERIFY(settle([&] { return session.connection().isAttached(); }));
    simulator().sendStatus(GsmSignalCode, "20");
    simulator().sendStatus(InputZ1Code, "IDLE");
    for (const char* event : {"E1", "E2", "E3"})
        simulator().sendEvent(event);
    QVERIFY(statusArrived(session.connection(), EventCode, "E3"));
    // Ticks called one by one: nothing is refreshed before the fifth attached tick.
    for (int tick = 1; tick <= 4; ++tick) {
        session.tick();
        QVERIFY(rig.watch.views.isEmpty());
    }
    QVERIFY(session.attached());
    QCOMPARE(session.link(), DeviceSession::Link::Connected);
    session.tick();
    QCOMPARE(rig.watch.views.size(), 1);
    QCOMPARE(rig.watch.lastShown(StateField::GsmSignal), QString("20"));
    QCOMPARE(rig.watch.eventTexts(), QStringList{"E1"});
    session.tick();
    QCOMPARE(rig.watch.eventTexts(), (QStringList{"E1", "E2"}));

    simulator().unplug();
    QVERIFY(settle([&] { return !session.connection().isAttached(); }));
    session.tick();
    QVERIFY(!session.attached());
    QCOMPARE(session.link(), DeviceSession::Link::Disconnected);
    QCOMPARE(rig.watch.cleared, 1);
    simulator().plug();
    QVERIFY(settle([&] { return session.connection().isAttached(); }));
    simulator().sendStatus(GsmSignalCode, "21");
    QVERIFY(statusArrived(session.connection(), GsmSignalCode, "21"));
    const qsizetype viewsBefore = rig.watch.views.size();
    // A detach starts the count again.
    for (int tick = 1; tick <= 4; ++tick)
        session.tick();
    QCOMPARE(rig.watch.views.size(), viewsBefore);
    session.tick();
    QCOMPARE(rig.watch.lastShown(StateField::GsmSignal), QString("21"));
    // The event the earlier device sent and nobody took yet is taken now.
    QCOMPARE(rig.watch.eventTexts(), (QStringList{"E1", "E2", "E3"}));
}

void TestDeviceSession::tickWithoutDeviceObjectChangesNothing() {
    Rig rig(false);
    DeviceSession& session = rig.session;
    session.connection().stop();
    session.tick();
    QVERIFY(!session.attached());
    QCOMPARE(session.link(), DeviceSession::Link::Disconnected);

    simulator().plug();
    session.connection().start();
    QVERIFY(settle([&] { return session.connection().isAttached(); }));
    session.tick();
    session.tick();
    const int sessionNumber = session.sessionNumber();
    QVERIFY(session.attached());
    // Without a device object the tick samples nothing and changes nothing.
    session.connection().stop();
    QVERIFY(!session.connection().device());
    session.tick();
    QVERIFY(session.attached());
    QCOMPARE(session.sessionNumber(), sessionNumber);
    QCOMPARE(session.link(), DeviceSession::Link::Connected);
    QCOMPARE(rig.watch.cleared, 0);
}

void TestDeviceSession::eventsTaken() {
    // One event per tick once the device has stayed attached, each with the time its report
    // arrived; the ring's "no event" text and an event reading "0" are never taken.
    Rig rig;
    simulator().plug();
    QTRY_VERIFY(rig.open());
    // The refresh takes an event only with a GSM level to show.
    simulator().sendStatus(GsmSignalCode, "20");
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    for (const char* event : {"E1", "0", "", "E2"})
        simulator().sendEvent(event);
    simulator().sendStatus(SimStatusCode, "READY");
    QVERIFY(statusArrived(rig.session.connection(), SimStatusCode, "READY"));
    QTRY_COMPARE(rig.watch.eventTexts(), (QStringList{"E1", "E2"}));
    QTest::qWait(100);
    QCOMPARE(rig.watch.eventTexts(), (QStringList{"E1", "E2"}));
    for (const StampedText& event : rig.watch.events) {
        QVERIFY(event.stamp >= sent);
        QVERIFY(event.stamp <= QDateTime::currentMSecsSinceEpoch());
    }
}

void TestDeviceSession::deviceWithoutPassword() {
    Rig rig;
    for (const QString& key : SettingKeysInReadOrder)
        simulator().setValue(key.toLatin1(), "value of " + key.toLatin1());
    // Each moment as the number of requests the device had received by then.
    QStringList moments;
    const auto note = [&](const QString& what) {
        moments << QString("%1 after %2").arg(what).arg(simulator().requests().size());
    };
    QObject::connect(&rig.session, &DeviceSession::settingsShown, &rig.watch.context,
                     [&](bool shown) { note(shown ? "shown" : "hidden"); });
    QObject::connect(&rig.session, &DeviceSession::readingSettings, &rig.watch.context,
                     [&] { note("reading"); });
    QObject::connect(&rig.session, &DeviceSession::readyChanged, &rig.watch.context,
                     [&](bool ready) { note(ready ? "ready" : "not ready"); });
    simulator().plug();
    QTRY_VERIFY(rig.open());
    QTRY_COMPARE(rig.session.message(), Firmware);
    QCOMPARE(gets(), openingRequests());
    QVERIFY(sets().isEmpty());
    // The settings appear after the log-in, the text still typed goes in before the reading,
    // and the commands come after the reading, before the firmware version.
    QCOMPARE(moments, (QStringList{"shown after 1", "reading after 1", "ready after 29"}));
    for (const QString& key : SettingKeysInReadOrder) {
        QCOMPARE(rig.model.value(key), "value of " + key);
        QCOMPARE(rig.model.deviceValue(key), std::optional<QString>("value of " + key));
    }
    QVERIFY(rig.model.changedKeys().isEmpty());
    QVERIFY(rig.prompts.questions.isEmpty());
    QVERIFY(rig.prompts.keepAsked.isEmpty());
    QCOMPARE(rig.session.firmware(), QString("KT5 2.14"));
    QVERIFY(!rig.session.loggingIn());
    QCOMPARE(logTexts(rig.session.log(), LogKind::Tool),
             (QStringList{"Device attached", "Logged in (no password)"}));
}

void TestDeviceSession::logIn_data() {
    // The device's reply to "PW": a text it answered with, or one of these.
    const QString noDevice = "<gone while asked>";
    const QString noAnswer = "<no answer>";
    QTest::addColumn<QString>("pw");
    QTest::addColumn<QStringList>("answers");
    // What the session does: "opens", "locked", "stops" (the device went), "retries" (no
    // answer: asks nothing, and asks the device again a few seconds later).
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("pwRequests");
    QTest::addColumn<QString>("logged");  // the tool's entry after "Device attached"
    QTest::addColumn<QString>("message"); // status panel 1 afterwards

    const QString cannotRead = "Locked: the device's password cannot be read";
    const QString notEntered = "Locked: the password was not entered";
    QTest::newRow("no device: the device went while asked")
        << noDevice << QStringList{} << "stops" << 1 << "Device detached"
        << "";
    QTest::newRow("no answer: nothing asked, tried again")
        << noAnswer << QStringList{} << "retries" << 1
        << "The device does not answer; the log-in is tried again every 3 s"
        << "The device does not answer";
    QTest::newRow("an empty PW cannot be read, nothing asked")
        << "" << QStringList{} << "locked" << 1 << cannotRead
        << "The device's password cannot be read";
    QTest::newRow("a PW that is not a number cannot be read, nothing asked")
        << "12ab" << QStringList{} << "locked" << 1 << cannotRead
        << "The device's password cannot be read";
    QTest::newRow("a PW beyond 32 bits cannot be read, nothing asked")
        << "4294977296" << QStringList{} << "locked" << 1 << cannotRead
        << "The device's password cannot be read";
    QTest::newRow("the no-password value opens without asking")
        << "907381" << QStringList{} << "opens" << 1 << "Logged in (no password)" << Firmware;
    QTest::newRow("a password is asked for, the right entry opens")
        << QString(storedPassword("1234")) << QStringList{"1234"} << "opens" << 1 << "Logged in"
        << Firmware;
    QTest::newRow("a wrong entry asks again after a fresh PW request")
        << QString(storedPassword("1234")) << QStringList{"4321", "1234"} << "opens" << 2
        << "Logged in" << Firmware;
    QTest::newRow("entries with leading zeros")
        << QString(storedPassword("0042")) << QStringList{"0042"} << "opens" << 1 << "Logged in"
        << Firmware;
    QTest::newRow("Cancel locks and says so")
        << QString(storedPassword("1234")) << QStringList{"cancel"} << "locked" << 1 << notEntered
        << "Locked: no password entered";
    QTest::newRow("Cancel after wrong entries locks")
        << QString(storedPassword("1234")) << QStringList{"0000", "9999", "cancel"} << "locked" << 3
        << notEntered << "Locked: no password entered";
    QTest::newRow("a PW of -1 is not opened by Cancel")
        << "-1" << QStringList{"cancel"} << "locked" << 1 << notEntered
        << "Locked: no password entered";
    QTest::newRow("a PW of 0 is never matched") << "0" << QStringList{"0000", "cancel"} << "locked"
                                                << 2 << notEntered << "Locked: no password entered";
}

void TestDeviceSession::logIn() {
    QFETCH(QString, pw);
    QFETCH(QStringList, answers);
    QFETCH(QString, outcome);
    QFETCH(int, pwRequests);
    QFETCH(QString, logged);
    QFETCH(QString, message);
    Rig rig;
    DeviceSession& session = rig.session;
    if (pw == "<no answer>" || pw == "<gone while asked>")
        simulator().setIgnoredKey("PW");
    else
        simulator().setValue("PW", pw.toLatin1());
    rig.prompts.script = answers;
    simulator().plug();
    if (pw == "<gone while asked>") {
        QTRY_VERIFY(gets().contains("PW"));
        simulator().unplug();
    }
    const EventLog& log = session.log();
    QTRY_COMPARE(logTexts(log, LogKind::Tool), (QStringList{"Device attached", logged}));
    if (outcome == "opens") {
        QTRY_VERIFY(rig.open());
        QCOMPARE(log.at(log.indexOf(session.lastLogInEntry())).text, logged);
    } else if (outcome == "locked") {
        QTRY_VERIFY(rig.locked());
        QTest::qWait(100);
        QVERIFY(rig.locked());
        QCOMPARE(session.lastLogInEntry(), qint64{-1});
    } else if (outcome == "stops") {
        QTRY_COMPARE(session.link(), DeviceSession::Link::Disconnected);
        QVERIFY(!session.locked());
    } else {
        QTRY_VERIFY(!session.loggingIn());
        QVERIFY(!session.locked());
        QVERIFY(!rig.watch.settingsShown);
    }
    QTRY_COMPARE(session.message(), message);
    QCOMPARE(rig.prompts.questions.size(), answers.size());
    for (const SessionPrompts::PasswordQuestion question : rig.prompts.questions)
        QVERIFY(question == SessionPrompts::PasswordQuestion::LogIn);
    QVERIFY(!rig.prompts.questionOpen());
    QCOMPARE(gets().count("PW"), pwRequests);
    QCOMPARE(gets().size(), outcome == "opens" ? pwRequests + 29 : pwRequests);
    QVERIFY(sets().isEmpty());
    if (outcome == "retries") {
        // Asked again a few seconds later, without a password question; once the device
        // answers, the log-in goes on as usual.
        simulator().setIgnoredKey({});
        QTRY_VERIFY_WITH_TIMEOUT(rig.open(), DeviceSession::LogInRetryMs + 3000);
        QVERIFY(rig.prompts.questions.isEmpty());
        QCOMPARE(gets().count("PW"), 2);
        QCOMPARE(logTexts(log, LogKind::Tool),
                 (QStringList{"Device attached", logged, "Logged in (no password)"}));
        QTRY_COMPARE(session.message(), Firmware);
    }
}

void TestDeviceSession::logInAgainAfterCancel() {
    // Locked by Cancel: logging in again asks once more without a re-plug.
    Rig rig;
    simulator().setValue("PW", storedPassword("1234"));
    rig.prompts.script = {"cancel", "1234"};
    QSignalSpy lockedChanged(&rig.session, &DeviceSession::lockedChanged);
    simulator().plug();
    QTRY_VERIFY(rig.locked());
    QVERIFY(!lockedChanged.isEmpty());
    rig.session.logInAgain();
    QTRY_VERIFY(rig.open());
    QVERIFY(!rig.session.locked());
    QCOMPARE(rig.prompts.questions.size(), 2);
    QCOMPARE(gets(), QStringList{"PW"} + openingRequests());
    // Open: asking again does nothing.
    rig.session.logInAgain();
    QTest::qWait(200);
    QCOMPARE(gets().count("PW"), 2);
    QCOMPARE(rig.prompts.questions.size(), 2);
}

void TestDeviceSession::detachClearsTheState_data() {
    QTest::addColumn<bool>("replugWithoutLogIn");
    QTest::newRow("pulled out") << false;
    QTest::newRow("plugged in again, not logged into") << true;
}

void TestDeviceSession::detachClearsTheState() {
    // Nothing a gone device last said may read as its state: the live state is cleared and the
    // firmware version goes from status panel 1; a re-plugged device that never logs in shows
    // none of the old one's.
    QFETCH(bool, replugWithoutLogIn);
    Rig rig;
    DeviceSession& session = rig.session;
    simulator().plug();
    QTRY_VERIFY(session.connection().isAttached());
    simulator().sendStatus(GsmSignalCode, "23");
    simulator().sendStatus(GprsStateCode, "OK");
    simulator().sendStatus(InputZ1Code, "ALARM");
    simulator().sendStatus(Station1StateCode, "OK");
    QTRY_COMPARE(session.message(), Firmware);
    QTRY_COMPARE(rig.watch.lastShown(StateField::GsmSignal), QString("23"));
    QCOMPARE(rig.watch.views.last()[StateField::InputZ1].shade, LiveStateView::Colour::Alarm);
    QCOMPARE(rig.watch.cleared, 0);

    // The texts of any state shown since the device went; a gone device's would be among them.
    const auto shownSinceCleared = [&] {
        QStringList shown;
        const qsizetype from = rig.watch.story.lastIndexOf("cleared");
        if (from < 0)
            return QStringList{"never cleared"};
        int view = static_cast<int>(rig.watch.story.mid(0, from).count("refreshed"));
        for (; view < rig.watch.views.size(); ++view) {
            for (const LiveStateView::Field& field : rig.watch.views[view].fields) {
                if (!field.text.isEmpty())
                    shown << field.text;
            }
        }
        return shown;
    };
    simulator().unplug();
    QTRY_VERIFY(!session.attached());
    QCOMPARE(rig.watch.cleared, 1);
    QCOMPARE(session.message(), QString());
    QVERIFY(!rig.watch.settingsShown);
    QVERIFY(!rig.watch.ready);
    if (replugWithoutLogIn) {
        simulator().setValue("PW", storedPassword("1234"));
        rig.prompts.script = {"late"};
        simulator().plug();
        QTRY_VERIFY(rig.prompts.questionOpen());
        // Looked at while the new device's password is asked, after a few ticks of it...
        QTest::qWait(200);
        QVERIFY(!rig.watch.views.isEmpty());
        QCOMPARE(shownSinceCleared(), QStringList());
        QCOMPARE(session.message(), QString());
        // ...and once it is declined.
        rig.prompts.answer("cancel");
        QTRY_VERIFY(rig.locked());
        QCOMPARE(session.message(), QString("Locked: no password entered"));
    } else {
        QTest::qWait(200);
    }
    QCOMPARE(shownSinceCleared(), QStringList());
    QCOMPARE(rig.watch.cleared, 1);
}

void TestDeviceSession::noAccessIsSaid() {
    // A communicator listed but closed to this user: the link says so, with the node, and the
    // log once; once it is gone, "USB: Disconnected" again.
    Rig rig;
    DeviceSession& session = rig.session;
    QSignalSpy linkChanged(&session, &DeviceSession::linkChanged);
    simulator().setAccessDenied(0, true);
    simulator().plug();
    const QString node = QString::fromLatin1(simulator().pathOf());
    QTRY_COMPARE(session.link(), DeviceSession::Link::NoAccess);
    QCOMPARE(session.deniedPath(), node);
    QVERIFY(!linkChanged.isEmpty());
    QTest::qWait(100);
    QCOMPARE(logTexts(session.log(), LogKind::Tool),
             QStringList{"No access to the communicator at " + node});
    simulator().unplug();
    QTRY_COMPARE(session.link(), DeviceSession::Link::Disconnected);
    QCOMPARE(session.deniedPath(), QString());
    // Plugged in again, still closed; then access granted: attached as usual.
    simulator().plug();
    const QString second = QString::fromLatin1(simulator().pathOf());
    QTRY_COMPARE(session.link(), DeviceSession::Link::NoAccess);
    QCOMPARE(session.deniedPath(), second);
    simulator().setAccessDenied(0, false);
    QTRY_VERIFY(rig.open());
    QCOMPARE(session.deniedPath(), QString());
    QCOMPARE(logTexts(session.log(), LogKind::Tool),
             (QStringList{"No access to the communicator at " + node,
                          "No access to the communicator at " + second, "Device attached",
                          "Logged in (no password)"}));
}

void TestDeviceSession::lockedSessionKeepsRefreshingUntilDetach() {
    Rig rig;
    DeviceSession& session = rig.session;
    simulator().setValue("PW", storedPassword("1234"));
    rig.prompts.script = {"cancel", "1234"};
    simulator().plug();
    QTRY_VERIFY(rig.locked());
    simulator().sendStatus(GsmSignalCode, "12");
    simulator().sendEvent("E1");
    QTRY_COMPARE(rig.watch.lastShown(StateField::GsmSignal), QString("12"));
    QTRY_COMPARE(rig.watch.eventTexts(), QStringList{"E1"});
    QVERIFY(rig.locked());
    QCOMPARE(gets(), QStringList{"PW"});

    simulator().unplug();
    QTRY_COMPARE(session.link(), DeviceSession::Link::Disconnected);
    QVERIFY(!session.locked());
    simulator().plug();
    QTRY_VERIFY(rig.open());
    QCOMPARE(rig.prompts.questions.size(), 2);
    QCOMPARE(gets(), QStringList{"PW"} + openingRequests());
}

void TestDeviceSession::detachWhileQuestionOpen() {
    // Pulled out while its password is asked: the session lets go at once, the question stays
    // open, and the right entry given after the detach opens nothing.
    Rig rig;
    DeviceSession& session = rig.session;
    simulator().setValue("PW", storedPassword("1234"));
    rig.prompts.script = {"late"};
    simulator().plug();
    QTRY_VERIFY(rig.prompts.questionOpen());
    simulator().sendStatus(GsmSignalCode, "22");
    QTRY_COMPARE(rig.watch.lastShown(StateField::GsmSignal), QString("22"));
    simulator().unplug();
    QTRY_COMPARE(session.link(), DeviceSession::Link::Disconnected);
    QVERIFY(!session.attached());
    QVERIFY(rig.prompts.questionOpen());
    rig.prompts.answer("1234");
    QTest::qWait(100);
    QVERIFY(!session.attached());
    QVERIFY(!session.loggingIn());
    QVERIFY(!session.locked());
    QVERIFY(!rig.watch.settingsShown);
    QVERIFY(!rig.watch.ready);
    QCOMPARE(gets(), QStringList{"PW"});
    QCOMPARE(session.message(), QString());
    QCOMPARE(logTexts(session.log(), LogKind::Tool),
             (QStringList{"Device attached", "Device detached"}));
}

void TestDeviceSession::detachWhileSettingsAreRead() {
    Rig rig;
    DeviceSession& session = rig.session;
    simulator().setValue("PW", storedPassword("1234"));
    for (const QString& key : SettingKeysInReadOrder)
        simulator().setValue(key.toLatin1(), "value of " + key.toLatin1());
    rig.prompts.script = {"1234"};
    rig.model.setValue("PORT1", "old port");
    rig.model.setValue("PROTO1", "old protocol");
    // Each request waits long enough for a few ticks, as a real one does.
    simulator().setLatency(25ms);
    // Pulled out as soon as it has answered SIAOBJID1, before PORT1 and PROTO1.
    simulator().setUnplugAfterAnswer("SIAOBJID1");
    simulator().plug();
    QTRY_VERIFY(session.connection().isAttached());
    simulator().sendStatus(GsmSignalCode, "25");
    QTRY_VERIFY(gets().contains("SIAOBJID1"));
    QTRY_COMPARE(session.link(), DeviceSession::Link::Disconnected);
    QTRY_VERIFY(!session.loggingIn());
    QTest::qWait(100);
    QCOMPARE(gets().last(), QString("SIAOBJID1"));
    QVERIFY(!rig.watch.settingsShown);
    QVERIFY(!rig.watch.ready);
    QVERIFY(!session.ready());
    QCOMPARE(session.message(), QString());
    QCOMPARE(rig.model.value("SIAOBJID1"), QString("value of SIAOBJID1"));
    QCOMPARE(rig.model.value("PORT1"), QString("old port"));
    QCOMPARE(rig.model.value("PROTO1"), QString("old protocol"));
    // The live state came alive while the settings were being read.
    bool shownWhileReading = false;
    for (const LiveStateView& view : rig.watch.viewsWhileShown)
        shownWhileReading = shownWhileReading || view[StateField::GsmSignal].text == "25";
    QVERIFY(shownWhileReading);
}

void TestDeviceSession::reattachDuringLogInRequest_data() {
    QTest::addColumn<bool>("betweenTicks");
    QTest::newRow("the ticks see it go and come") << false;
    QTest::newRow("pulled out and plugged in between two ticks") << true;
}

void TestDeviceSession::reattachDuringLogInRequest() {
    // Re-plugged while the log-in's "PW" request waits: that log-in ends with its device, and
    // the new device gets a log-in of its own before any of its settings is read.
    QFETCH(bool, betweenTicks);
    Rig rig;
    DeviceSession& session = rig.session;
    simulator().setIgnoredKey("PW");
    simulator().plug();
    QTRY_COMPARE(gets(), QStringList{"PW"});
    simulator().setIgnoredKey({});
    const size_t before = simulator().requests().size();
    if (betweenTicks) {
        QVERIFY(rig.replugBetweenTicks());
    } else {
        simulator().unplug();
        QTRY_COMPARE(session.link(), DeviceSession::Link::Disconnected);
        simulator().plug();
    }
    QTRY_VERIFY(rig.open());
    QTRY_COMPARE(session.message(), Firmware);
    QCOMPARE(gets(before), openingRequests());
    QCOMPARE(gets(), QStringList{"PW"} + openingRequests());
    QCOMPARE(logTexts(session.log(), LogKind::Tool),
             (QStringList{"Device attached", "Device detached", "Device attached",
                          "Logged in (no password)"}));
}

void TestDeviceSession::reattachWhileQuestionOpen_data() {
    QTest::addColumn<bool>("betweenTicks");
    QTest::newRow("the ticks see it go and come") << false;
    QTest::newRow("pulled out and plugged in between two ticks") << true;
}

void TestDeviceSession::reattachWhileQuestionOpen() {
    // Re-plugged while its password is asked: the question is withdrawn, an answer to it that
    // comes all the same opens nothing, and the new device is asked afresh.
    QFETCH(bool, betweenTicks);
    Rig rig;
    DeviceSession& session = rig.session;
    simulator().setValue("PW", storedPassword("1234"));
    rig.prompts.script = {"late", "late"};
    simulator().plug();
    QTRY_VERIFY(rig.prompts.questionOpen());
    const size_t before = simulator().requests().size();
    if (betweenTicks) {
        QVERIFY(rig.replugBetweenTicks());
    } else {
        simulator().unplug();
        QTRY_COMPARE(session.link(), DeviceSession::Link::Disconnected);
        // A detach alone leaves the question open.
        QVERIFY(rig.prompts.questionOpen());
        simulator().plug();
    }
    QTRY_COMPARE(rig.prompts.withdrawn.size(), 1);
    // The old question answered late, with the password that opens both.
    rig.prompts.withdrawn.first()(passwordValue("1234"));
    QTRY_COMPARE(rig.prompts.questions.size(), 2);
    QVERIFY(!rig.watch.settingsShown);
    QCOMPARE(gets(before), QStringList{"PW"});
    rig.prompts.answer("1234");
    QTRY_VERIFY(rig.open());
    QTRY_COMPARE(session.message(), Firmware);
    QCOMPARE(gets(before), openingRequests());
    QCOMPARE(logTexts(session.log(), LogKind::Tool),
             (QStringList{"Device attached", "Device detached", "Device attached", "Logged in"}));
}

void TestDeviceSession::detachedAtEachRequest_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("answered"); // pulled out after its answer, else while it waits
    const auto rows = [](const QString& key, const char* where) {
        QTest::addRow("%s %s, while it waits", qPrintable(key), where) << key << false;
        QTest::addRow("%s %s, after its answer", qPrintable(key), where) << key << true;
    };
    rows("PW", "in the log-in");
    for (const QString& key : SettingKeysInReadOrder)
        rows(key, "in the reading");
    rows("VSTR", "in the firmware version");
}

void TestDeviceSession::detachedAtEachRequest() {
    QFETCH(QString, key);
    QFETCH(bool, answered);
    Rig rig;
    DeviceSession& session = rig.session;
    if (answered)
        simulator().setUnplugAfterAnswer(key.toLatin1());
    else
        simulator().setIgnoredKey(key.toLatin1());
    simulator().plug();
    QVERIFY(settle([&] { return gets().contains(key); }));
    if (!answered)
        simulator().unplug();
    QVERIFY(settle([&] { return !session.attached() && !session.loggingIn(); }));
    QTest::qWait(60);
    QCOMPARE(gets().last(), key);
    QVERIFY(!session.attached());
    QVERIFY(!rig.watch.settingsShown);
    QVERIFY(!rig.watch.ready);
    QCOMPARE(session.message(), QString());

    // The next attach logs in afresh and opens.
    simulator().setIgnoredKey({});
    simulator().clearRequests();
    simulator().plug();
    QVERIFY(settle([&] { return rig.open() && !session.loggingIn(); }));
    QCOMPARE(session.message(), Firmware);
    QCOMPARE(gets(), openingRequests());
    QVERIFY(sets().isEmpty());
}

void TestDeviceSession::answerBeforeAPullOutIsKept_data() {
    QTest::addColumn<QString>("key"); // answered, and the device pulled out right after
    QTest::newRow("the first setting") << "APN";
    QTest::newRow("midway through station 1") << "PORT1";
    QTest::newRow("near the end, in input Z2") << "IN2T";
}

void TestDeviceSession::answerBeforeAPullOutIsKept() {
    // The reader thread tells of an answer and of the pull-out right after it by two queued
    // signals. A tick that runs between them sees the device gone before the answer's notice,
    // and the answer must still be the setting's value.
    QFETCH(QString, key);
    Rig rig(false);
    for (const QString& each : SettingKeysInReadOrder)
        simulator().setValue(each.toLatin1(), "device " + each.toLatin1());
    simulator().setLatency(std::chrono::milliseconds(50));
    simulator().setUnplugAfterAnswer(key.toLatin1());
    simulator().plug();
    QVERIFY(settle([&] {
        rig.session.tick();
        return gets().contains(key);
    }));
    QVERIFY(holdUntil([&] { return !rig.session.connection().isAttached(); }));
    rig.session.tick();
    QVERIFY(settle([&] {
        rig.session.tick();
        return !rig.session.attached() && !rig.session.loggingIn();
    }));
    const qsizetype last = SettingKeysInReadOrder.indexOf(key);
    for (qsizetype i = 0; i < SettingKeysInReadOrder.size(); ++i) {
        const QString& each = SettingKeysInReadOrder[i];
        QCOMPARE(rig.model.value(each), i <= last ? "device " + each : QString());
    }
}

void TestDeviceSession::replugBetweenTicksAfterEachRequest_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("PW, in the log-in") << "PW";
    for (const QString& key : SettingKeysInReadOrder)
        QTest::addRow("%s, in the reading", qPrintable(key)) << key;
    QTest::newRow("VSTR, in the firmware version") << "VSTR";
}

void TestDeviceSession::replugBetweenTicksAfterEachRequest() {
    // Pulled out right after a request of the log-in has been answered and plugged in again
    // before the session has heard of either: the answer is the old device's, and the log-in
    // it belongs to asks the new device nothing. Only the next tick's log-in talks to it.
    QFETCH(QString, key);
    Rig rig(false);
    DeviceSession& session = rig.session;
    HidConnection& connection = session.connection();
    simulator().plug();
    QVERIFY(settle([&] { return connection.isAttached(); }));
    simulator().setUnplugAfterAnswer(key.toLatin1());
    session.tick();
    QVERIFY(settle([&] { return gets().contains(key); }));
    // The answer waits for the event loop; the device goes and comes back before it runs.
    QVERIFY(holdUntil([&] { return !connection.isAttached(); }));
    QCOMPARE(gets().last(), key);
    for (const QString& setting : SettingKeysInReadOrder)
        simulator().setValue(setting.toLatin1(), "new device's " + setting.toLatin1());
    simulator().plug();
    QVERIFY(holdUntil([&] { return connection.isAttached() && connection.attachments() == 2; }));
    const size_t before = simulator().requests().size();
    QTest::qWait(100);
    QCOMPARE(gets(before), QStringList());
    QVERIFY(!session.loggingIn());
    QCOMPARE(session.message(), QString());
    for (const QString& setting : SettingKeysInReadOrder)
        QVERIFY2(!rig.model.value(setting).startsWith("new device's"), qPrintable(setting));

    session.tick();
    QVERIFY(settle([&] { return session.ready() && !session.loggingIn(); }));
    QCOMPARE(gets(before), openingRequests());
    QCOMPARE(session.message(), Firmware);
}

void TestDeviceSession::passwordChange_data() {
    QTest::addColumn<QString>("answer");
    // Done while the new password is asked: "out" pulls the device out, "out and in" also
    // plugs it in again, "between ticks" does both with no tick in between.
    QTest::addColumn<QString>("plug");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("logged"); // the log's entries about the password
    const QStringList changed{"Password changed"};
    const QString set2580 = "PW=" + QString(storedPassword("2580"));
    QTest::newRow("four digits are sent with the offset")
        << "2580"
        << "" << true << QStringList{set2580} << changed;
    QTest::newRow("leading zeros are not sent")
        << "0007"
        << "" << true << QStringList{"PW=" + QString::number(7 + PasswordOffset)} << changed;
    QTest::newRow("a change the device does not acknowledge is logged so")
        << "2580"
        << "" << false << QStringList{set2580}
        << QStringList{"Password change not acknowledged by the device"};
    QTest::newRow("Cancel sends nothing") << "cancel"
                                          << "" << true << QStringList{} << QStringList{};
    QTest::newRow("an entry after a detach sends nothing")
        << "2580"
        << "out" << true << QStringList{} << QStringList{};
    QTest::newRow("a re-attach withdraws the question and sends nothing")
        << "2580"
        << "out and in" << true << QStringList{} << QStringList{};
    QTest::newRow("a re-plug between two ticks withdraws the question and sends nothing")
        << "2580"
        << "between ticks" << true << QStringList{} << QStringList{};
}

void TestDeviceSession::passwordChange() {
    QFETCH(QString, answer);
    QFETCH(QString, plug);
    QFETCH(bool, acknowledged);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, logged);
    Rig rig;
    DeviceSession& session = rig.session;
    SettingsCommands commands(session);
    QSignalSpy finished(&commands, &SettingsCommands::finished);
    simulator().plug();
    QTRY_VERIFY(rig.open());
    QTRY_COMPARE(session.message(), Firmware);
    if (!acknowledged)
        simulator().setAnswer(SimCommunicator::Answer::Never);
    rig.prompts.script = {"late"};

    QVERIFY(commands.changePassword());
    QCOMPARE(rig.prompts.questions, QList<SessionPrompts::PasswordQuestion>{
                                        SessionPrompts::PasswordQuestion::NewPassword});
    // The change holds the session as any command does: no other starts meanwhile.
    QVERIFY(session.busy());
    QVERIFY(!commands.storeAll());
    const size_t before = simulator().requests().size();
    if (plug.startsWith("out")) {
        simulator().unplug();
        QTRY_VERIFY(!session.attached());
    }
    if (plug == "out and in") {
        simulator().plug();
        QTRY_COMPARE(rig.prompts.withdrawn.size(), 1);
    } else if (plug == "between ticks") {
        QVERIFY(rig.replugBetweenTicks());
        QTRY_COMPARE(rig.prompts.withdrawn.size(), 1);
    }
    const bool withdrawn = !rig.prompts.withdrawn.isEmpty();
    if (!withdrawn)
        rig.prompts.answer(answer);
    // A withdrawn question ends the change as declined, with no answer.
    QTRY_COMPARE(finished.size(), 1);
    if (withdrawn) {
        QVERIFY(!rig.prompts.questionOpen());
        // An answer that comes all the same sends nothing and ends nothing more.
        rig.prompts.withdrawn.first()(passwordValue(answer));
    }
    QTRY_VERIFY(!session.busy());
    QCOMPARE(sets(), sent);
    const CommandOutcome outcome = finished.first().first().value<CommandOutcome>();
    QCOMPARE(outcome.done, acknowledged && !sent.isEmpty());
    QCOMPARE(logTexts(session.log(), LogKind::Tool).filter(QRegularExpression("^Password")),
             logged);
    if (plug == "out and in" || plug == "between ticks") {
        // The device plugged in again is logged into afresh once the change has ended.
        QTRY_VERIFY(rig.open());
        QCOMPARE(gets(before), openingRequests());
    }
    QTest::qWait(100);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(sets(), sent);
}

void TestDeviceSession::logTakesDeviceRecords() {
    Rig rig(false);
    DeviceSession& session = rig.session;
    const EventLog& log = session.log();
    simulator().plug();
    QVERIFY(settle([&] { return session.connection().isAttached(); }));
    simulator().sendStatus(InputZ1Code, "IDLE");
    simulator().sendStatus(GsmSignalCode, "15");
    simulator().sendStatus(LineStateCode, "ONHOOK");
    QVERIFY(statusArrived(session.connection(), LineStateCode, "ONHOOK"));
    session.tick();
    QVERIFY(settle([&] { return session.ready() && !session.loggingIn(); }));
    const int from = log.count();
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    simulator().sendEvent("E130 Z1 alarm");
    simulator().sendStatus(InputZ1Code, "ALARM");
    simulator().sendStatus(GsmSignalCode, "23");
    simulator().sendStatus(GsmSignalCode, "99");
    // Repeated unchanged: adds nothing.
    simulator().sendStatus(GsmSignalCode, "99");
    simulator().sendStatus(SimStatusCode, "READY");
    simulator().sendStatus(LineStateCode, "");
    simulator().sendEvent("R130 Z1 restore");
    QVERIFY(statusArrived(session.connection(), EventCode, "R130 Z1 restore"));
    session.tick();
    QStringList texts = logTexts(log).mid(from);
    QCOMPARE(texts, (QStringList{"E130 Z1 alarm", "Z1: ALARM (was IDLE)",
                                 "GSM signal: 23, -67 dBm, excellent (was 15)",
                                 "GSM signal: 99, unknown (was 23)", "SIM status: READY",
                                 "Line state: (empty) (was ONHOOK)", "R130 Z1 restore"}));
    QCOMPARE(log.at(from).kind, LogKind::DeviceEvent);
    QCOMPARE(log.at(log.count() - 1).kind, LogKind::DeviceEvent);
    for (int i = from; i < log.count(); ++i) {
        QVERIFY(log.at(i).stamp >= sent);
        if (i > from)
            QVERIFY(log.at(i).stamp >= log.at(i - 1).stamp);
    }
    // Each status change knows its status and its new text, which the report counts on.
    QStringList statuses;
    for (int i = from; i < log.count(); ++i) {
        const LogEntry& entry = log.at(i);
        if (entry.kind == LogKind::StatusChange)
            statuses << QString("%1 %2=%3")
                            .arg(entry.status)
                            .arg(entry.statusName(), entry.statusValue());
        else
            QCOMPARE(entry.status, quint8{0});
    }
    QCOMPARE(statuses, (QStringList{QString("%1 Z1=ALARM").arg(InputZ1Code),
                                    QString("%1 GSM signal=23").arg(GsmSignalCode),
                                    QString("%1 GSM signal=99").arg(GsmSignalCode),
                                    QString("%1 SIM status=READY").arg(SimStatusCode),
                                    QString("%1 Line state=").arg(LineStateCode)}));

    // What the connection recorded before one of the tool's own moments goes in before it,
    // without waiting for the next tick.
    simulator().sendEvent("E602 Periodic test");
    QVERIFY(statusArrived(session.connection(), EventCode, "E602 Periodic test"));
    session.log().addToolEntry("Settings stored: 28 of 28 acknowledged");
    QCOMPARE(log.at(log.count() - 2).text, QString("E602 Periodic test"));
    QCOMPARE(log.at(log.count() - 1).text, QString("Settings stored: 28 of 28 acknowledged"));
    const int count = log.count();
    session.tick();
    QCOMPARE(log.count(), count);
}

void TestDeviceSession::lostRecordsAreSaid() {
    // More reports than the connection keeps for the log arrive between two ticks: the oldest
    // give way, and the log says how many, with the time of the first that was kept.
    Rig rig(false);
    DeviceSession& session = rig.session;
    const EventLog& log = session.log();
    simulator().plug();
    QVERIFY(settle([&] { return session.connection().isAttached(); }));
    session.tick();
    QVERIFY(settle([&] { return session.ready() && !session.loggingIn(); }));
    const int from = log.count();
    constexpr int lost = 3;
    const int sent = HidConnection::RecordQueueSize + lost;
    for (int i = 1; i <= sent; ++i)
        simulator().sendEvent("E" + QByteArray::number(i));
    QVERIFY(statusArrived(session.connection(), EventCode, QString("E%1").arg(sent)));
    session.tick();
    QCOMPARE(log.count() - from, HidConnection::RecordQueueSize + 1);
    QCOMPARE(log.at(from).kind, LogKind::Tool);
    QCOMPARE(log.at(from).text, QString("3 device reports were lost before they reached the log"));
    QCOMPARE(log.at(from + 1).text, QString("E%1").arg(lost + 1));
    QCOMPARE(log.at(from).stamp, log.at(from + 1).stamp);
    QCOMPARE(log.at(log.count() - 1).text, QString("E%1").arg(sent));
}

void TestDeviceSession::attachedComesBeforeTheDevicesReports_data() {
    QTest::addColumn<bool>("reportsWaiting");
    QTest::addColumn<int>("replugs"); // between the first tick and the next
    QTest::newRow("reports sent before the tick noticed the device") << true << 0;
    QTest::newRow("no report yet") << false << 0;
    QTest::newRow("plugged in again between two ticks") << true << 1;
    QTest::newRow("a short attachment between two ticks, with an alarm") << true << 2;
}

// The reader thread records a device's coming and going, and stamps its reports, up to a tick
// before the session sees them; the log tells each attachment's story in its order and at its
// times, also when devices come and go between two ticks: a short attachment's reports stand
// under its own "Device attached", never under the next device's.
void TestDeviceSession::attachedComesBeforeTheDevicesReports() {
    QFETCH(bool, reportsWaiting);
    QFETCH(int, replugs);
    Rig rig(false);
    DeviceSession& session = rig.session;
    const EventLog& log = session.log();
    // The log-in waits at its password question, so that it adds nothing of its own.
    simulator().setValue("PW", storedPassword("1234"));
    rig.prompts.script = {"late", "late", "late"};
    QStringList before;
    qint64 pluggedAt = QDateTime::currentMSecsSinceEpoch();
    simulator().plug();
    QVERIFY(settle([&] { return session.connection().isAttached(); }));
    qint64 foundAt = QDateTime::currentMSecsSinceEpoch();
    if (replugs > 0) {
        session.tick();
        // The old device's last report, then the new one's, all before the next tick.
        simulator().sendStatus(InputZ1Code, "ALARM");
        QVERIFY(statusArrived(session.connection(), InputZ1Code, "ALARM"));
        before = QStringList{"Device attached", "Z1: ALARM"};
        for (int replug = 1; replug <= replugs; ++replug) {
            simulator().unplug();
            QVERIFY(settle([&] { return !session.connection().isAttached(); }));
            pluggedAt = QDateTime::currentMSecsSinceEpoch();
            simulator().plug();
            QVERIFY(settle([&] { return session.connection().isAttached(); }));
            foundAt = QDateTime::currentMSecsSinceEpoch();
            before << "Device detached";
            if (replug < replugs) {
                simulator().sendEvent("E130 Z1 alarm");
                QVERIFY(statusArrived(session.connection(), EventCode, "E130 Z1 alarm"));
                before << "Device attached"
                       << "E130 Z1 alarm";
            }
        }
    }
    QCOMPARE(session.connection().attachments(), replugs + 1);
    if (reportsWaiting) {
        simulator().sendStatus(SimStatusCode, "READY");
        simulator().sendEvent("E602 Periodic test");
        QVERIFY(statusArrived(session.connection(), EventCode, "E602 Periodic test"));
        // The tick comes a while after the reports.
        QTest::qWait(20);
    }
    session.tick();
    const QStringList after =
        reportsWaiting ? QStringList{"Device attached", "SIM status: READY", "E602 Periodic test"}
                       : QStringList{"Device attached"};
    QCOMPARE(logTexts(log), before + after);
    // When the reader thread found it, not when the tick looked, nor when it first reported.
    const LogEntry& attached = log.at(static_cast<int>(before.size()));
    QVERIFY(attached.stamp >= pluggedAt);
    QVERIFY(attached.stamp <= foundAt);
    for (int i = 1; i < log.count(); ++i)
        QVERIFY(log.at(i).stamp >= log.at(i - 1).stamp);
}

QTEST_GUILESS_MAIN(TestDeviceSession)
#include "tst_DeviceSession.moc"
