#include "HidConnection.h"
#include "MainWindowFixture.h"
#include "ModalAnswer.h"
#include "PasswordDialog.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

// Every file written by this process may grow to at most `bytes` while it lives, so that a
// write beyond fails part-way, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Without this the process would be killed instead of the write failing.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        applied = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool applied = false;

private:
    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
};

// Runs while a command waits in its requests: calls `act` with the number of set requests
// recorded so far, each time that number changes and once at the start.
class RequestWatch : public QObject {
public:
    explicit RequestWatch(std::function<void(int)> act) : Act(std::move(act)) {
        Act(0);
        connect(&poll, &QTimer::timeout, this, [this] {
            const int count = static_cast<int>(setRequests().size());
            if (count != seen) {
                seen = count;
                Act(count);
            }
        });
        poll.start(0);
    }

private:
    std::function<void(int)> Act;
    int seen = 0;
    QTimer poll;
};

// Each setting as messages name it, by the group box of its grid, in file order.
const QStringList& messageNames() {
    static const QStringList names = [] {
        const QString g = QStringLiteral("Modem and GPRS");
        const QString m1 = QStringLiteral("Monitoring station 1");
        const QString m2 = QStringLiteral("Monitoring station 2");
        const QString i1 = QStringLiteral("Z1");
        const QString i2 = QStringLiteral("Z2");
        const QStringList station{"Dialed number by alarm system",
                                  "IP address",
                                  "Link test period",
                                  "Object identifier",
                                  "Port",
                                  "Protocol",
                                  "Replace obtained identifier",
                                  "SIA prefix"};
        const QStringList input{"Contact type", "Event code", "Reporting", "Sensitivity"};
        QStringList list;
        const QStringList modem{"GPRS APN", "PIN code", "Password", "User"};
        for (const QString& caption : modem)
            list << g + ": " + caption;
        for (const QString& caption : station)
            list << m1 + ": " + caption;
        for (const QString& caption : station)
            list << m2 + ": " + caption;
        for (const QString& caption : input)
            list << i1 + ": " + caption;
        for (const QString& caption : input)
            list << i2 + ": " + caption;
        return list;
    }();
    return names;
}

QString failureLine(int index, const QString& reason = {}) {
    const QString setting = messageNames().at(index) + " (" + KeyOrder.at(index) + ")";
    return reason.isEmpty() ? setting : setting + ": " + reason;
}

// The lines of the message after Open or Store: the settings not sent, with why, then those
// sent but not acknowledged.
QStringList storeMessage(const QStringList& notSent, const QStringList& unacknowledged) {
    QStringList lines{"Not every setting was stored on the device."};
    if (!notSent.isEmpty())
        lines << ""
              << "Not sent:" << notSent;
    if (!unacknowledged.isEmpty())
        lines << ""
              << "Sent, not acknowledged (the device may have taken them or not; store them "
                 "again to be sure):"
              << unacknowledged;
    return lines;
}

// The whole list of a message: a list too long for the message's text is in its details.
QStringList listed(const MessageWatch& messages, int index) {
    const QString details = messages.details.value(index);
    return (details.isEmpty() ? messages.texts.value(index) : details).split(u'\n');
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void saveFailingPartWayKeepsTheOldFile_data();
    void saveFailingPartWayKeepsTheOldFile();
    void storeNamesTheRequestsLeftUnanswered_data();
    void storeNamesTheRequestsLeftUnanswered();
    void openGoesOnWhenTheDeviceIsPulledOut_data();
    void openGoesOnWhenTheDeviceIsPulledOut();
    void nothingReachesADevicePluggedInAgain_data();
    void nothingReachesADevicePluggedInAgain();
    void nothingReachesADeviceReplugedBetweenTicks_data();
    void nothingReachesADeviceReplugedBetweenTicks();
    void passwordChangeRunsAlone();
    void questionsCloseWithTheirDevice_data();
    void questionsCloseWithTheirDevice();
    void commandsComeBackAfterAThrow_data();
    void commandsComeBackAfterAThrow();
};

void TestFaults::saveFailingPartWayKeepsTheOldFile_data() {
    QTest::addColumn<int>("limit");
    // The settings text Save writes is some 400 bytes long.
    QTest::newRow("disk full before the first byte") << 0;
    QTest::newRow("disk full after a few entries") << 100;
    QTest::newRow("disk full at the last entry") << 380;
}

void TestFaults::saveFailingPartWayKeepsTheOldFile() {
    QFETCH(int, limit);
    QTemporaryDir dir;
    MainWindowFixture rig;
    MainWindow& window = rig.window;
    QMap<QString, QString> values;
    for (const QString& key : KeyOrder)
        values[key] = key.toLower() + QStringLiteral("-new");
    rig.fill(values);
    rig.saveName = dir.filePath(QStringLiteral("site.kt5"));
    const QByteArray old = "; site 12\r\n[KT5]\r\nAPN=old\r\nPORT1=4000\r\n";
    QVERIFY(writeAll(rig.saveName, old));
    MessageWatch messages;
    {
        FileSizeLimit full(static_cast<rlim_t>(limit));
        QVERIFY(full.applied);
        window.saveFile();
    }
    QTRY_COMPARE(messages.texts,
                 QStringList{"Unable to write to " + QDir::toNativeSeparators(rig.saveName)});
    QCOMPARE(readAll(rig.saveName), old);
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"site.kt5"});

    // With room on the disk again the same save goes through.
    window.saveFile();
    const QByteArray saved = readAll(rig.saveName);
    QVERIFY(saved.startsWith("; site 12\r\n[KT5]\r\nAPN=apn-new\r\nPORT1=port1-new\r\n"));
    QVERIFY(saved.endsWith("IN2S=in2s-new\r\n"));
    QCOMPARE(messages.texts.size(), 1);
}

void TestFaults::storeNamesTheRequestsLeftUnanswered_data() {
    QTest::addColumn<QStringList>("unanswered");
    QTest::newRow("the first") << QStringList{"APN"};
    QTest::newRow("the last") << QStringList{"IN2S"};
    QTest::newRow("two apart, one of each station") << QStringList{"PORT1", "SIAPRE2"};
}

void TestFaults::storeNamesTheRequestsLeftUnanswered() {
    QFETCH(QStringList, unanswered);
    MainWindowFixture rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    MessageWatch messages;
    {
        // The device ignores the next unanswered setting still to come; what it acknowledges
        // after one it ignored is read back, and those reads are answered.
        RequestWatch watch([&](int sent) {
            QByteArray ignored;
            for (int i = sent; i < KeyOrder.size() && ignored.isEmpty(); ++i) {
                if (unanswered.contains(KeyOrder.at(i)))
                    ignored = KeyOrder.at(i).toLatin1();
            }
            simulator().setIgnoredSetKey(ignored);
        });
        window.storeAll();
        QVERIFY(rig.commandDone());
    }
    simulator().setIgnoredSetKey({});

    // Every setting was sent, in order; only the unanswered ones are named.
    const QStringList sent = setRequests();
    QCOMPARE(sent.size(), KeyOrder.size());
    for (int i = 0; i < KeyOrder.size(); ++i)
        QVERIFY2(sent[i].startsWith(KeyOrder[i] + u'='), qPrintable(sent[i]));
    QStringList unacknowledged;
    for (int i = 0; i < KeyOrder.size(); ++i) {
        if (unanswered.contains(KeyOrder[i]))
            unacknowledged << failureLine(i);
    }
    const QStringList expected = storeMessage({}, unacknowledged);
    QTRY_COMPARE(messages.texts.size(), 1);
    QCOMPARE(messages.texts.constFirst().split(u'\n'), expected);
    // The device still answers afterwards: the link was not lost over it.
    QVERIFY(rig.window.session().connection().isAttached());
    QCOMPARE(simulator().misuses(), QList<QByteArray>());
}

void TestFaults::openGoesOnWhenTheDeviceIsPulledOut_data() {
    QTest::addColumn<int>("pulledAt");
    QTest::newRow("while the first value waits") << 1;
    QTest::newRow("midway, station 2's port") << 17;
    QTest::newRow("while the last value waits") << 28;
}

void TestFaults::openGoesOnWhenTheDeviceIsPulledOut() {
    QFETCH(int, pulledAt);
    QTemporaryDir dir;
    MainWindowFixture rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    QByteArray file = "[KT5]\r\n";
    QStringList inFile;
    for (const QString& key : KeyOrder) {
        inFile << key.toLower() + QStringLiteral("-file");
        file += (key + u'=' + inFile.last()).toLatin1() + "\r\n";
    }
    rig.openName = dir.filePath(QStringLiteral("site.kt5"));
    QVERIFY(writeAll(rig.openName, file));
    simulator().setLatency(10ms);
    MessageWatch messages;
    {
        // Pulled out while the request waits for its answer, which never comes: the device
        // keeps it back, so that the moment does not depend on how quickly it would answer.
        RequestWatch watch([&](int sent) {
            if (sent == pulledAt - 1)
                simulator().setAnswer(SimCommunicator::Answer::Never);
            if (sent == pulledAt)
                simulator().unplug();
        });
        window.openFile();
        QVERIFY(rig.commandDone());
    }

    QCOMPARE(rig.values(), inFile);
    QCOMPARE(setRequests().size(), pulledAt);
    QStringList notSent;
    for (int i = pulledAt; i < KeyOrder.size(); ++i)
        notSent << failureLine(i, QStringLiteral("not sent: the device was unplugged"));
    const QStringList expected = storeMessage(notSent, {failureLine(pulledAt - 1)});
    QTRY_COMPARE(messages.texts.size(), 1);
    QCOMPARE(listed(messages, 0), expected);
    QTRY_VERIFY(!window.toolBar()->isVisible());
    QCOMPARE(simulator().openHandles(), 0);
    QCOMPARE(simulator().misuses(), QList<QByteArray>());
}

void TestFaults::nothingReachesADevicePluggedInAgain_data() {
    QTest::addColumn<bool>("open");        // Open of a file, else Store
    QTest::addColumn<QString>("password"); // the device's after the plug-in; empty: none
    QTest::addColumn<QString>("answer");   // typed into the log-in's dialog; empty: Cancel
    QTest::newRow("store, back without a password") << false << ""
                                                    << "";
    QTest::newRow("store, back with a password, Cancel") << false << "1234"
                                                         << "";
    QTest::newRow("store, back with a password, right entry") << false << "1234"
                                                              << "1234";
    QTest::newRow("open, back without a password") << true << ""
                                                   << "";
    QTest::newRow("open, back with a password, right entry") << true << "1234"
                                                             << "1234";
}

void TestFaults::nothingReachesADevicePluggedInAgain() {
    QFETCH(bool, open);
    QFETCH(QString, password);
    QFETCH(QString, answer);
    QTemporaryDir dir;
    MainWindowFixture rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    QStringList mine;
    QMap<QString, QString> values;
    QByteArray file = "[KT5]\r\n";
    for (const QString& key : KeyOrder) {
        mine << key.toLower() + (open ? QStringLiteral("-file") : QStringLiteral("-typed"));
        values[key] = mine.last();
        file += (key + u'=' + mine.last()).toLatin1() + "\r\n";
    }
    if (open) {
        rig.openName = dir.filePath(QStringLiteral("site.kt5"));
        QVERIFY(writeAll(rig.openName, file));
    } else {
        rig.fill(values);
    }
    if (!password.isEmpty())
        simulator().setValue("PW", QByteArray::number(password.toInt() + PasswordOffset));
    // A slow device, pulled out while the third value waits and plugged in again at once,
    // well within that request's wait.
    simulator().setLatency(100ms);
    constexpr int sentBefore = 3;

    QStringList order;
    QStringList message;
    QStringList valuesAtMessage;
    // The message after the command, and later the log-in's offer to keep what its read
    // replaced: kept.
    QTimer boxes;
    connect(&boxes, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Keep my changes")) {
                order << "keep";
                button->click();
                return;
            }
        }
        order << "message";
        message = (box->detailedText().isEmpty() ? box->text() : box->detailedText()).split(u'\n');
        valuesAtMessage = rig.values();
        box->accept();
    });
    boxes.start(10);
    if (!password.isEmpty()) {
        answerDialog(&window.passwordDialog(), [&](QWidget*) {
            order << "password";
            PasswordDialog& dialog = window.passwordDialog();
            if (answer.isEmpty()) {
                dialog.cancelButton()->click();
                return;
            }
            dialog.entryEdit()->setText(answer);
            dialog.okButton()->click();
        });
    }
    {
        RequestWatch watch([&](int sent) {
            if (sent != sentBefore)
                return;
            simulator().unplug();
            QTimer::singleShot(30, [] { simulator().plug(); });
        });
        if (open)
            window.openFile();
        else
            window.storeAll();
        QVERIFY(rig.commandDone());
    }

    QStringList notSent;
    for (int i = sentBefore; i < KeyOrder.size(); ++i)
        notSent << failureLine(i, QStringLiteral("not sent: the device was unplugged"));
    const QStringList expected = storeMessage(notSent, {failureLine(sentBefore - 1)});
    QTRY_COMPARE(message, expected);
    // The log-in of the device that came back waited for the command: nothing it read was sent
    // back as if typed, and nothing typed was replaced before the command had ended.
    QCOMPARE(valuesAtMessage, mine);
    if (answer.isEmpty() && !password.isEmpty()) {
        QTRY_COMPARE(order, (QStringList{"message", "password"}));
        QTRY_VERIFY(!window.session().loggingIn() && window.session().attached());
        QVERIFY(!window.toolBar()->isVisible());
        QCOMPARE(rig.values(), mine);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(rig.readyOnThisDevice(), 20000);
        const QStringList expectedOrder = password.isEmpty()
                                              ? QStringList{"message", "keep"}
                                              : QStringList{"message", "password", "keep"};
        QCOMPARE(order, expectedOrder);
        // Kept over what the device sent, and marked as not stored.
        QCOMPARE(rig.values(), mine);
        QCOMPARE(rig.model().changedKeys().size(), KeyOrder.size() - sentBefore);
    }
    QTest::qWait(300);
    QStringList sentFirst;
    for (int i = 0; i < sentBefore; ++i)
        sentFirst << KeyOrder[i] + u'=' + mine[i];
    QCOMPARE(setRequests(), sentFirst);
    QCOMPARE(simulator().misuses(), QList<QByteArray>());
}

void TestFaults::nothingReachesADeviceReplugedBetweenTicks_data() {
    QTest::addColumn<bool>("open"); // Open of a file, else Store
    QTest::addColumn<int>("latencyMs");
    QTest::newRow("store, device answering at once") << false << 0;
    QTest::newRow("store, device answering after 40 ms") << false << 40;
    QTest::newRow("open, device answering at once") << true << 0;
    QTest::newRow("open, device answering after 40 ms") << true << 40;
}

// Pulled out and plugged in again between two ticks, with no event handled meanwhile: the
// device that came back was never asked for its password, so nothing may reach it, however
// quickly it answers (answering at once, it would let no tick run during the whole command).
void TestFaults::nothingReachesADeviceReplugedBetweenTicks() {
    QFETCH(bool, open);
    QFETCH(int, latencyMs);
    QTemporaryDir dir;
    MainWindowFixture rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    QByteArray file = "[KT5]\r\n";
    QMap<QString, QString> values;
    for (const QString& key : KeyOrder) {
        values[key] = key.toLower() + QStringLiteral("-mine");
        file += (key + u'=' + values[key]).toLatin1() + "\r\n";
    }
    if (open) {
        rig.openName = dir.filePath(QStringLiteral("site.kt5"));
        QVERIFY(writeAll(rig.openName, file));
    } else {
        rig.fill(values);
    }
    simulator().setLatency(std::chrono::milliseconds(latencyMs));

    // The re-plug, waited for on the reader thread's own flags, with the event loop held.
    const HidConnection& device = window.session().connection();
    const int attachments = device.attachments();
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 5000 && !done(); ++i)
            std::this_thread::sleep_for(1ms);
        return done();
    };
    simulator().unplug();
    QVERIFY(waitFor([&] { return !device.isAttached(); }));
    simulator().plug();
    QVERIFY(waitFor([&] { return device.isAttached() && device.attachments() > attachments; }));

    MessageWatch messages({"Keep my changes"});
    if (open)
        window.openFile();
    else
        window.storeAll();
    QVERIFY(rig.commandDone());
    QCOMPARE(setRequests(), QStringList());
    // The command was the device's that was pulled out before its question: it asks nothing,
    // sends nothing, and says so.
    QTRY_VERIFY(!messages.texts.isEmpty());
    QVERIFY2(messages.texts.first().contains("nothing was sent"),
             qPrintable(messages.texts.first()));

    // The next tick logs into the device that came back; still nothing was set.
    QTRY_VERIFY_WITH_TIMEOUT(rig.readyOnThisDevice(), 20000);
    QCOMPARE(setRequests(), QStringList());
}

void TestFaults::questionsCloseWithTheirDevice_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("asking"); // a word of the question, or "check" for the list
    QTest::addColumn<QString>("yes");    // the button that would go on
    QTest::newRow("Open: values that look wrong") << "open failing"
                                                  << "check"
                                                  << "Send anyway";
    QTest::newRow("Open: entries the file lacks") << "open lacking"
                                                  << "lacks"
                                                  << "Empty them on the device";
    QTest::newRow("Open: changes not stored") << "open over changes"
                                              << "replaces"
                                              << "Continue";
    QTest::newRow("Store all: values that look wrong") << "store all"
                                                       << "check"
                                                       << "Send anyway";
    QTest::newRow("Store changes: values that look wrong") << "store changes"
                                                           << "check"
                                                           << "Send anyway";
    QTest::newRow("closing with Store changes: values that look wrong") << "close"
                                                                        << "check"
                                                                        << "Send anyway";
    QTest::newRow("Read again: changes not stored") << "read again"
                                                    << "replaces"
                                                    << "Continue";
}

// A command belongs to the device on which the user started it: its question, left open while
// that device is pulled out and another plugged in (logged into, read, changes kept), closes,
// and answering it after all sends nothing to the device attached since.
void TestFaults::questionsCloseWithTheirDevice() {
    QFETCH(QString, command);
    QFETCH(QString, asking);
    QFETCH(QString, yes);
    QTemporaryDir dir;
    MainWindowFixture rig;
    rig.checks.answering = false;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    rig.openName = dir.filePath(QStringLiteral("site.kt5"));
    QByteArray file = "[KT5]\r\n";
    for (const QString& key : KeyOrder) {
        if (command == "open lacking" && key != "PORT1")
            continue;
        const QByteArray value = key == "PORT1"
                                     ? QByteArray(command == "open failing" ? "70000" : "6000")
                                     : simulator().value(key.toLatin1());
        file += key.toLatin1() + '=' + value + "\r\n";
    }
    QVERIFY(writeAll(rig.openName, file));
    // A change not stored, failing its check where the question is the check list.
    rig.model().setValue("PORT2", asking == "check" ? "70000" : "6002");

    // The question: when it shows, the device is pulled out and another comes; once that one is
    // logged into and read, and only then, the question is answered as if the user came back.
    bool replugged = false;
    bool answeredLate = false;
    QStringList said;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* box = qobject_cast<QMessageBox*>(modal);
        auto* check = qobject_cast<CheckFailuresDialog*>(modal);
        const bool isQuestion =
            (asking == "check" && check) || (box && box->text().contains(asking));
        if (isQuestion && !replugged) {
            replugged = true;
            simulator().unplug();
            simulator().plug();
            return;
        }
        if (isQuestion && rig.readyOnThisDevice()) {
            answeredLate = true;
            if (check)
                check->sendButton()->click();
            for (QAbstractButton* button : box ? box->buttons() : QList<QAbstractButton*>()) {
                if (button->text() == yes)
                    button->click();
            }
            return;
        }
        if (box && !isQuestion && box->isVisible()) {
            said << box->text();
            const QStringList goOn{"Keep my changes", "Store changes", "Continue"};
            for (QAbstractButton* button : box->buttons()) {
                if (goOn.contains(button->text())) {
                    button->click();
                    return;
                }
            }
            box->accept();
        }
    });
    user.start(10);

    if (command.startsWith("open"))
        window.openFile();
    else if (command == "store all")
        window.storeAll();
    else if (command == "store changes")
        window.storeChanges();
    else if (command == "read again")
        window.readAgain();
    else
        window.close();
    QVERIFY(replugged);
    QTRY_VERIFY_WITH_TIMEOUT(rig.readyOnThisDevice(), MainWindowFixture::Patience);
    QVERIFY(rig.commandDone());
    QTRY_VERIFY(std::ranges::any_of(
        said, [](const QString& text) { return text.contains("nothing was sent"); }));
    // The question closed with its device: nothing was left to answer.
    QVERIFY(!answeredLate);
    // The device plugged in since got its log-in and its reading, and nothing more.
    QStringList second;
    for (const SimCommunicator::Request& request : simulator().requests()) {
        if (request.plugIn == 2)
            second << QString::fromLatin1(request.text());
    }
    QCOMPARE(second.size(), 30);
    QVERIFY(second.filter("=").isEmpty());
    QVERIFY(window.isVisible());
}

// A password change waits for its acknowledgement like a Store: no other command runs inside
// it, and no log-in, so that no answer is credited to the wrong request.
void TestFaults::passwordChangeRunsAlone() {
    MainWindowFixture rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    simulator().setLatency(300ms);
    bool commandsOff = false;
    answerDialog(&window.passwordDialog(), [&](QWidget*) {
        PasswordDialog& dialog = window.passwordDialog();
        // Off from the start of the command.
        commandsOff = !rig.action("storeAllAction")->isEnabled() &&
                      !rig.action("openAction")->isEnabled() &&
                      !control<QToolButton>(window, "storeButton")->isEnabled();
        dialog.entryEdit()->setText(QStringLiteral("2580"));
        dialog.okButton()->click();
    });
    bool triedInside = false;
    RequestWatch watch([&](int sent) {
        if (sent != 1 || triedInside)
            return;
        triedInside = true;
        // Inside the wait for the new password's acknowledgement: off, and refused.
        QVERIFY(!rig.action("storeAllAction")->isEnabled() &&
                !control<QToolButton>(window, "storeButton")->isEnabled());
        window.storeAll();
        window.openFile();
    });
    window.changePassword();
    QVERIFY(rig.commandDone());
    QVERIFY(commandsOff);
    QVERIFY(triedInside);
    QCOMPARE(setRequests(), QStringList{"PW=" + QString::number(2580 + PasswordOffset)});
    QStringList logged;
    for (int i = 0; i < window.session().log().count(); ++i) {
        if (window.session().log().at(i).text.startsWith("Password"))
            logged << window.session().log().at(i).text;
    }
    QCOMPARE(logged, QStringList{"Password changed"});
    QVERIFY(rig.action("storeAllAction")->isEnabled());
}

void TestFaults::commandsComeBackAfterAThrow_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("store, thrown inside a request") << "store";
    QTest::newRow("open, thrown inside a request") << "open";
    QTest::newRow("save, thrown by the file dialog") << "save";
}

void TestFaults::commandsComeBackAfterAThrow() {
    QFETCH(QString, command);
    QTemporaryDir dir;
    MainWindowFixture rig;
    QVERIFY(rig.attach());
    MainWindow& window = rig.window;
    rig.openName = dir.filePath(QStringLiteral("site.kt5"));
    QVERIFY(writeAll(rig.openName, "[KT5]\r\nPORT1=4000\r\n"));
    rig.saveName = dir.filePath(QStringLiteral("saved.kt5"));
    MessageWatch messages({"Continue", "Empty them on the device"});
    if (command == "save") {
        window.setFileChooser(MainWindow::FileQuestion::Save,
                              []() -> QString { throw std::runtime_error("no dialog"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, window.saveFile());
        window.setFileChooser(MainWindow::FileQuestion::Save, [&] { return rig.saveName; });
    } else {
        // A throw inside a request is a write that failed: the command ends, naming them.
        simulator().setWritesThrow(true);
        if (command == "open")
            window.openFile();
        else
            window.storeAll();
        QVERIFY(rig.commandDone());
        simulator().setWritesThrow(false);
        QTRY_VERIFY((messages.texts + messages.details)
                        .join(u'\n')
                        .contains("could not be written to the device"));
        messages.texts.clear();
        messages.details.clear();
    }
    QVERIFY(!window.commands().running());
    for (const char* button : {"openButton", "saveButton", "storeButton"})
        QVERIFY2(control<QToolButton>(window, button)->isEnabled(), button);
    QVERIFY(!control<QLabel>(window, "progressLabel")->isVisible());

    // Every command works again, and every answer reaches the request it belongs to.
    simulator().clearRequests();
    window.openFile();
    QVERIFY(rig.commandDone());
    QCOMPARE(setRequests().size(), KeyOrder.size());
    window.storeAll();
    QVERIFY(rig.commandDone());
    QCOMPARE(setRequests().size(), 2 * KeyOrder.size());
    window.saveFile();
    QVERIFY(readAll(rig.saveName).contains("\r\nPORT1=4000\r\n"));
    QTest::qWait(50);
    for (const QString& text : messages.texts + messages.details)
        QVERIFY2(!text.contains("Not every setting was stored"), qPrintable(text));
}

QTEST_MAIN(TestFaults)
#include "tst_Faults.moc"
