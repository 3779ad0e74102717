#include "Catalogue.h"
#include "DevicePassword.h"
#include "DeviceSession.h"
#include "IniFile.h"
#include "SessionRig.h"
#include "SettingsCommands.h"
#include "SettingsFile.h"
#include "SettingsModel.h"
#include "SimFixture.h"

#include <atomic>
#include <optional>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

// The session and its commands with no widget and no QApplication, against the simulated
// communicator: the log-in, the reading, Store, Store changes, Open, reading again and the
// password change, and a re-plug after every request of each.

namespace {

// A log-in that opens: the password, every setting, the firmware version.
QStringList logInRequests() {
    return QStringList{QStringLiteral("get PW")} + gets(settingKeys()) +
           QStringList{QStringLiteral("get VSTR")};
}

// A value of the file for each key: one the setting's checks accept, other than the device's.
QString fileValue(const QString& key) {
    static const QMap<QString, QString> values{{"PORT1", "6001"},        {"PORT2", "6002"},
                                               {"APN", "site.apn"},      {"IP1", "10.0.0.1"},
                                               {"IP2", "10.0.0.2"},      {"PHNR1", "+48111222333"},
                                               {"PHNR2", "+48111222444"}};
    return values.value(key, QString::fromLatin1(simulator().value(key.toLatin1())));
}

// A settings file with other values than the device's; without the entries `lacking`.
IniFile fileWith(const QStringList& lacking) {
    QByteArray text = "[" + SettingsSection.toLatin1() + "]\r\n";
    for (const QString& key : settingKeys()) {
        if (!lacking.contains(key))
            text += key.toLatin1() + "=" + fileValue(key).toLatin1() + "\r\n";
    }
    return IniFile(QStringLiteral("site.kt5"), text);
}

enum class Command {
    LogIn,
    LogInWithPassword,
    ReadAgain,
    Store,
    StoreChanges,
    OpenEmptyingMissing,
    OpenLeavingMissing,
    PasswordChange,
};

const QStringList Lacking{"APNUN", "SIAPRE2", "IN2S"};
const QStringList Changed{"APN", "PORT1", "IN1T"};

// Makes the changes a command works on, and starts it; false when it would not start.
bool startCommand(Rig& rig, Command command) {
    switch (command) {
    case Command::LogIn:
    case Command::LogInWithPassword:
        return true; // the log-in starts with the connection
    case Command::ReadAgain:
        return rig.commands.readAgain();
    case Command::Store:
        return rig.commands.storeAll();
    case Command::StoreChanges:
        for (const QString& key : Changed)
            rig.model.setValue(key, key == "APN" ? "other.apn" : key == "PORT1" ? "7000" : "2");
        return rig.commands.storeChanges();
    case Command::OpenEmptyingMissing:
        return rig.commands.open(valuesToOpen(fileWith(Lacking), MissingEntries::Empty));
    case Command::OpenLeavingMissing:
        return rig.commands.open(valuesToOpen(fileWith(Lacking), MissingEntries::LeaveAlone));
    case Command::PasswordChange:
        rig.prompts.passwords << 4321;
        return rig.commands.changePassword();
    }
    return false;
}

// How many requests a command makes when nothing goes wrong.
int requestCount(Command command) {
    switch (command) {
    case Command::LogIn:
    case Command::LogInWithPassword:
        return static_cast<int>(logInRequests().size());
    case Command::ReadAgain:
    case Command::Store:
    case Command::OpenEmptyingMissing:
        return static_cast<int>(settingKeys().size());
    case Command::StoreChanges:
        return static_cast<int>(Changed.size());
    case Command::OpenLeavingMissing:
        return static_cast<int>(settingKeys().size() - Lacking.size());
    case Command::PasswordChange:
        return 1;
    }
    return 0;
}

bool isLogIn(Command command) {
    return command == Command::LogIn || command == Command::LogInWithPassword;
}

} // namespace

Q_DECLARE_METATYPE(Command)

class TestSettingsCommands : public QObject {
    Q_OBJECT
private slots:
    void logIn_data();
    void logIn();
    void commands_data();
    void commands();
    void oneCommandAtATime();
    void rePlug_data();
    void rePlug();
};

void TestSettingsCommands::logIn_data() {
    QTest::addColumn<int>("password"); // the device's "PW"
    QTest::addColumn<QList<std::optional<int>>>("typed");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("questions"); // each asks the device's password afresh first
    QTest::newRow("no password: opens without a question")
        << NoPasswordValue << QList<std::optional<int>>{} << true << 0;
    QTest::newRow("password typed right")
        << 1234 + PasswordOffset << QList<std::optional<int>>{1234} << true << 1;
    QTest::newRow("wrong, then right: asked again")
        << 1234 + PasswordOffset << QList<std::optional<int>>{1111, 1234} << true << 2;
    QTest::newRow("declined: locked, nothing read")
        << 1234 + PasswordOffset << QList<std::optional<int>>{std::nullopt} << false << 1;
}

void TestSettingsCommands::logIn() {
    QFETCH(int, password);
    QFETCH(QList<std::optional<int>>, typed);
    QFETCH(bool, opens);
    QFETCH(int, questions);
    Rig rig(password);
    rig.prompts.passwords = typed;
    rig.start();
    if (opens) {
        QVERIFY(rig.ready());
        QCOMPARE(wire(), QStringList(std::max(questions - 1, 0), "get PW") + logInRequests());
        for (const QString& key : settingKeys()) {
            QCOMPARE(rig.model.value(key), QString::fromLatin1(simulator().value(key.toLatin1())));
            QVERIFY(rig.model.deviceValue(key));
        }
        QCOMPARE(rig.model.changeCount(), 0);
        QCOMPARE(rig.session.firmware(), QString("KT5 2.14"));
        QCOMPARE(rig.session.message(), QString("Firmware version KT5 2.14"));
    } else {
        QVERIFY(waitUntil([&] { return rig.session.locked(); }));
        QCOMPARE(wire(), QStringList{"get PW"});
        QVERIFY(!rig.model.anyRead());
        QCOMPARE(rig.session.message(), QString("Locked: no password entered"));
    }
    QCOMPARE(rig.prompts.passwordQuestions, questions);
}

void TestSettingsCommands::commands_data() {
    QTest::addColumn<Command>("command");
    QTest::newRow("Store: every setting") << Command::Store;
    QTest::newRow("Store changes: the changed ones") << Command::StoreChanges;
    QTest::newRow("Open, lacking entries emptied") << Command::OpenEmptyingMissing;
    QTest::newRow("Open, lacking entries left alone") << Command::OpenLeavingMissing;
    QTest::newRow("read again: the device's values replace the changes") << Command::ReadAgain;
    QTest::newRow("password change") << Command::PasswordChange;
}

void TestSettingsCommands::commands() {
    QFETCH(Command, command);
    Rig rig;
    rig.start();
    QVERIFY(rig.ready());
    // A change not stored, which reading again replaces: the user was asked before.
    if (command == Command::ReadAgain)
        rig.model.setValue("PORT2", "7001");
    simulator().clearRequests();
    const SettingValues before = rig.model.values();
    QVERIFY(startCommand(rig, command));
    QVERIFY(rig.finished());
    const CommandOutcome& outcome = rig.outcomes.first();
    QVERIFY2(outcome.failures.empty(),
             qPrintable(SettingsCommands::failureMessage(outcome.failures)));

    QStringList expected;
    SettingValues after = rig.model.values();
    switch (command) {
    case Command::Store:
        expected = sets(before, settingKeys());
        break;
    case Command::StoreChanges:
        expected = sets(after, Changed);
        QCOMPARE(outcome.total, Changed.size());
        break;
    case Command::OpenEmptyingMissing:
    case Command::OpenLeavingMissing: {
        const bool emptying = command == Command::OpenEmptyingMissing;
        for (const QString& key : settingKeys()) {
            if (!Lacking.contains(key))
                expected << QStringLiteral("set %1=%2").arg(key, fileValue(key));
            else if (emptying)
                expected << QStringLiteral("set %1=").arg(key);
        }
        // Shown as sent; what was left alone keeps the device's value.
        for (const QString& key : Lacking)
            QCOMPARE(after.value(key), emptying ? QString() : before.value(key));
        QCOMPARE(after.value("PORT1"), QString("6001"));
        break;
    }
    case Command::ReadAgain:
        expected = gets(settingKeys());
        QVERIFY(outcome.done);
        QCOMPARE(rig.prompts.keepQuestions, 0);
        QCOMPARE(after.value("PORT2"), QString("5001"));
        break;
    case Command::PasswordChange:
        expected = QStringList{QStringLiteral("set PW=%1").arg(4321 + PasswordOffset)};
        QVERIFY(outcome.done);
        break;
    default:
        break;
    }
    QCOMPARE(wire(), expected);
    // Every value sent was acknowledged, or read back.
    QCOMPARE(rig.model.changeCount(), 0);
}

void TestSettingsCommands::oneCommandAtATime() {
    Rig rig;
    rig.start();
    QVERIFY(rig.ready());
    simulator().clearRequests();
    QVERIFY(rig.commands.storeAll());
    QVERIFY(!rig.commands.storeChanges());
    QVERIFY(!rig.commands.readAgain());
    QVERIFY(!rig.commands.changePassword());
    QVERIFY(rig.finished());
    QCOMPARE(rig.outcomes.size(), 1);
    QCOMPARE(wire(), sets(rig.model.values(), settingKeys()));
}

void TestSettingsCommands::rePlug_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<int>("after"); // the request after whose answer the device is re-plugged
    const std::pair<Command, const char*> commands[] = {
        {Command::LogIn, "log-in without a password"},
        {Command::LogInWithPassword, "log-in with a password"},
        {Command::ReadAgain, "read again"},
        {Command::Store, "Store"},
        {Command::StoreChanges, "Store changes"},
        {Command::OpenEmptyingMissing, "Open, lacking entries emptied"},
        {Command::OpenLeavingMissing, "Open, lacking entries left alone"},
        {Command::PasswordChange, "password change"},
    };
    for (const auto& [command, name] : commands) {
        // 0: while nothing runs, just before the command.
        for (int after = isLogIn(command) ? 1 : 0; after <= requestCount(command); ++after) {
            QTest::addRow("%s, re-plugged %s %d", name, after ? "after request" : "before", after)
                << command << after;
        }
    }
}

void TestSettingsCommands::rePlug() {
    QFETCH(Command, command);
    QFETCH(int, after);
    const bool logIn = isLogIn(command);
    Rig rig(command == Command::LogInWithPassword ? 1234 + PasswordOffset : NoPasswordValue);
    rig.prompts.passwords = {1234, 1234}; // enough for both log-ins
    // Store pressed as soon as the device is back, before any tick has seen that it went: it
    // must reach neither the old device nor the new one. Refused while a command runs.
    std::optional<bool> storePressed;
    const auto pressStore = [&] { storePressed = rig.commands.storeAll(); };
    std::optional<bool> started;
    if (logIn) {
        rig.onTick = pressStore;
        simulator().setReplugAfterAnswer(after);
        rig.start();
    } else {
        rig.start();
        QVERIFY(rig.ready());
        simulator().clearRequests();
        if (after == 0) {
            // Re-plugged while nothing runs; the command starts before a tick sees it.
            rig.onTick = [&] { started = startCommand(rig, command); };
            simulator().unplug();
            simulator().plug();
        } else {
            rig.onTick = pressStore;
            simulator().setReplugAfterAnswer(after);
            started = startCommand(rig, command);
        }
        QVERIFY(waitUntil([&] { return started.has_value(); }));
        QVERIFY(*started);
        QVERIFY(rig.finished());
    }
    // The new device is logged into and read: the tool goes on.
    QVERIFY(rig.ready(2));
    if (storePressed && *storePressed)
        QVERIFY(rig.finished(logIn ? 1 : 2));

    // The old device got the command's requests up to the re-plug, and nothing more; the new
    // one its log-in, and not one set before it.
    if (logIn)
        QCOMPARE(wire(1), logInRequests().mid(0, after));
    else
        QCOMPARE(wire(1).size(), after);
    QCOMPARE(wire(2), logInRequests());

    if (command == Command::PasswordChange) {
        QCOMPARE(rig.outcomes.first().done, after == 1);
    } else if (!logIn && command != Command::ReadAgain) {
        const CommandOutcome& outcome = rig.outcomes.first();
        // Whatever was not sent is named, each with why.
        QCOMPARE(static_cast<int>(outcome.failures.size()) + after, requestCount(command));
        const QString message = SettingsCommands::failureMessage(outcome.failures);
        for (const SendFailure& failure : outcome.failures) {
            QVERIFY2(!wasSent(failure.result), qPrintable(failure.key));
            QVERIFY2(message.contains(settingName(failure.key)), qPrintable(message));
        }
    }
    if (storePressed && *storePressed)
        QCOMPARE(rig.outcomes.last().failures.size(), size_t(settingKeys().size()));

    // Once logged in again, Store reaches the new device, all of it.
    simulator().clearRequests();
    rig.outcomes.clear();
    QVERIFY(rig.commands.storeAll());
    QVERIFY(rig.finished());
    QVERIFY(rig.outcomes.first().failures.empty());
    QCOMPARE(wire(2), sets(rig.model.values(), settingKeys()));
}

QTEST_GUILESS_MAIN(TestSettingsCommands)
#include "tst_SettingsCommands.moc"
