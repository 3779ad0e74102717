/*
 * Tests the message the main window shows after a command ends, and that showing it delays nothing
 * else. Some tests emit the command runner's finished signal with a hand-built CommandOutcome, so
 * the message is checked apart from any device traffic. Others run real commands against the
 * simulator and disturb them by ignoring a key, unplugging after an answer, or re-plugging in
 * mid-store. Each test collects what was shown through a MessageWatch or a modal answerer, then
 * compares the text and details word for word.
 */
#include "MainWindowFixture.h"
#include "ModalAnswer.h"
#include "PasswordDialog.h"

#include <chrono>
#include <optional>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace std::chrono_literals;

// Lets addColumn and QFETCH carry the enum by value; main also registers it at run time before the
// tests run.
Q_DECLARE_METATYPE(CommandOutcome::Kind)

namespace {

// The 28 settings as messages name them, in the settings' order.
QStringList names(const QStringList& keys) {
    QStringList named;
    // Maps each key through settingName, so for KeyOrder this is the list the details must equal,
    // joined one per line.
    for (const QString& key : keys)
        named << settingName(key);
    return named;
}

} // namespace

// What the window says after a command, and that saying it holds nothing up.
class TestCommandMessages : public QObject {
    Q_OBJECT
private slots:
    void messageAfterACommand_data();
    void messageAfterACommand();
    void longListGoesToTheDetails();
    void passwordChangeNotAcknowledged();
    void readAgainStoppedByAPullOut_data();
    void readAgainStoppedByAPullOut();
    void deviceBackDuringAStoreIsLoggedIntoWhileTheMessageIsRead();
};

void TestCommandMessages::messageAfterACommand_data() {
    // Each column mirrors a CommandOutcome field that the test copies into the outcome before
    // emitting it.
    QTest::addColumn<CommandOutcome::Kind>("kind");
    QTest::addColumn<bool>("done");
    QTest::addColumn<int>("passwordResult"); // -1: none
    QTest::addColumn<int>("read");
    QTest::addColumn<QStringList>("notAnswered");
    QTest::addColumn<QString>("text"); // empty: no message
    QTest::addColumn<QString>("details");
    using Kind = CommandOutcome::Kind;
    QTest::newRow("password changed: nothing to say")
        << Kind::PasswordChange << true << int(SetResult::Acknowledged) << 0 << QStringList{} << ""
        << "";
    QTest::newRow("password change declined: nothing to say")
        << Kind::PasswordChange << false << -1 << 0 << QStringList{} << ""
        << "";
    // With no acknowledgement the device's password is unknown, so the text offers both and says
    // to try the new one first.
    QTest::newRow("password not acknowledged: either may hold")
        << Kind::PasswordChange << false << int(SetResult::NoAcknowledgement) << 0 << QStringList{}
        << "The device did not acknowledge the new password. It may hold the new password or the "
           "old one: log in again to find out which (unplug the device, plug it in again and try "
           "the new password first)."
        << "";
    QTest::newRow("password not written: the old one holds")
        << Kind::PasswordChange << false << int(SetResult::WriteFailed) << 0 << QStringList{}
        << "The new password was not set: could not be written to the device. The device keeps "
           "its old password."
        << "";
    QTest::newRow("read again whole: nothing to say")
        << Kind::ReadAgain << true << -1 << 28 << QStringList{} << ""
        << "";
    QTest::newRow("read again stopped by a pull-out")
        << Kind::ReadAgain << false << -1 << 12 << QStringList{}
        << "Read 12 of 28 settings: the device was unplugged. The settings not read keep the "
           "values they had."
        << "";
    // When done is true, the unanswered settings follow a colon, one per line, as "Group: Caption
    // (KEY)", in the order given.
    QTest::newRow("read again, two not answered")
        << Kind::ReadAgain << true << -1 << 26 << QStringList{"PORT1", "IN2S"}
        << "Read 26 of 28 settings: no answer for these, which show empty though the device may "
           "hold values; read the settings again to try once more:\n"
           "Monitoring station 1: Port (PORT1)\n"
           "Z2: Sensitivity (IN2S)"
        << "";
    // After a pull-out, the unplug sentence comes first; the unanswered list follows a blank line
    // and drops the hint to read again.
    QTest::newRow("read again, one not answered, then a pull-out")
        << Kind::ReadAgain << false << -1 << 4 << QStringList{"APN"}
        << "Read 4 of 28 settings: the device was unplugged. The settings not read keep the values "
           "they had.\n\n"
           "No answer for these, which show empty though the device may hold values:\n"
           "Modem and GPRS: GPRS APN (APN)"
        << "";
    // With all 28 unanswered, the text ends in a full stop instead of a colon, and the names move
    // to the details.
    QTest::newRow("read again, none answered: named in the details")
        << Kind::ReadAgain << true << -1 << 0 << KeyOrder
        << "Read 0 of 28 settings: no answer for these, which show empty though the device may "
           "hold values; read the settings again to try once more."
        << names(KeyOrder).join(u'\n');
    QTest::newRow("store with nothing left out: nothing to say")
        << Kind::Store << true << -1 << 0 << QStringList{} << ""
        << "";
}

// The message after each kind of command, for an outcome as the commands give it.
void TestCommandMessages::messageAfterACommand() {
    QFETCH(CommandOutcome::Kind, kind);
    QFETCH(bool, done);
    QFETCH(int, passwordResult);
    QFETCH(int, read);
    QFETCH(QStringList, notAnswered);
    QFETCH(QString, text);
    QFETCH(QString, details);
    MainWindowFixture rig;
    CommandOutcome outcome;
    outcome.what = kind;
    outcome.done = done;
    // A row's -1 leaves passwordResult unset, so the window sees no password result at all.
    if (passwordResult >= 0)
        outcome.passwordResult = static_cast<SetResult>(passwordResult);
    outcome.read = read;
    outcome.notAnswered = notAnswered;
    MessageWatch messages;
    // Emitting finished by hand runs no command, so only the window's reaction to the outcome is
    // under test.
    emit rig.window.commands().finished(outcome);
    if (text.isEmpty()) {
        // Waits 100 ms so that a message posted from the event loop after the emit would still be
        // caught before asserting there is none.
        QTest::qWait(100);
        QCOMPARE(messages.texts, QStringList());
        return;
    }
    // Polls the event loop, because the message need not appear while the emit is still running.
    QTRY_COMPARE(messages.texts.size(), 1);
    QCOMPARE(messages.texts.constFirst(), text);
    QCOMPARE(messages.details.constFirst(), details);
}

// A message that would name every setting names them in its details: it fits any screen.
void TestCommandMessages::longListGoesToTheDetails() {
    MainWindowFixture rig;
    CommandOutcome outcome;
    outcome.what = CommandOutcome::Kind::Open;
    // Every one of the 28 keys fails with NoAcknowledgement, which gives the "28 sent and not
    // acknowledged" sentence.
    outcome.total = static_cast<int>(KeyOrder.size());
    for (const QString& key : KeyOrder)
        outcome.failures.push_back({key, QStringLiteral("1"), SetResult::NoAcknowledgement});
    QString text;
    QString details;
    int height = 0;
    int screenHeight = 0;
    answerModal(
        &rig.window, [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; },
        [&](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            text = box->text();
            details = box->detailedText();
            // Read inside the modal callback while the box is shown; the screen height is only
            // used in the failure text.
            height = box->frameGeometry().height();
            screenHeight = box->screen()->availableGeometry().height();
            box->accept();
        });
    emit rig.window.commands().finished(outcome);
    QTRY_VERIFY(height > 0);
    QCOMPARE(text, QString("Not every setting was stored on the device: 28 sent and not "
                           "acknowledged (the device may have taken them or not; store them "
                           "again to be sure). The details name each setting, and why."));
    // The full per-setting list lives in the details, exactly as failureMessage formats it.
    QCOMPARE(details, SettingsCommands::failureMessage(outcome.failures));
    // A few lines, however many settings the list names.
    QVERIFY2(height < 200, qPrintable(QStringLiteral("%1 of %2").arg(height).arg(screenHeight)));
}

// The device took the request and did not acknowledge it: the window says that either password
// may open it now.
void TestCommandMessages::passwordChangeNotAcknowledged() {
    MainWindowFixture rig;
    QVERIFY(rig.attach());
    // The simulator leaves the PW request unanswered, which produces the NoAcknowledgement
    // outcome.
    simulator().setIgnoredKey("PW");
    answerDialog(&rig.window.passwordDialog(), [&](QWidget*) {
        PasswordDialog& dialog = rig.window.passwordDialog();
        dialog.entryEdit()->setText(QStringLiteral("2580"));
        dialog.okButton()->click();
    });
    MessageWatch messages;
    rig.window.changePassword();
    QVERIFY(rig.commandDone());
    QTRY_COMPARE(messages.texts.size(), 1);
    QVERIFY2(messages.texts.constFirst().contains(
                 "It may hold the new password or the old one: log in again to find out which"),
             qPrintable(messages.texts.constFirst()));
    // Exactly one request carrying 2580 plus PasswordOffset was sent, so the unanswered change was
    // not sent again.
    QCOMPARE(setRequests(), QStringList{"PW=" + QString::number(2580 + PasswordOffset)});
}

void TestCommandMessages::readAgainStoppedByAPullOut_data() {
    QTest::addColumn<QString>("lastAnswered");
    QTest::addColumn<int>("read");
    // read counts the settings answered up to and including lastAnswered; APN is the first key, so
    // 1.
    QTest::newRow("after the first setting") << "APN" << 1;
    QTest::newRow("midway through station 1") << "PORT1" << 9;
    QTest::newRow("near the end, in input Z2") << "IN2T" << 25;
}

// Read again that a pull-out stops says how far it came.
void TestCommandMessages::readAgainStoppedByAPullOut() {
    QFETCH(QString, lastAnswered);
    QFETCH(int, read);
    MainWindowFixture rig;
    QVERIFY(rig.attach());
    // The simulator unplugs right after answering that key, so no further reads are answered.
    simulator().setUnplugAfterAnswer(lastAnswered.toLatin1());
    MessageWatch messages;
    rig.window.readAgain();
    QVERIFY(rig.commandDone());
    QTRY_COMPARE(messages.texts.size(), 1);
    QCOMPARE(messages.texts.constFirst(),
             QStringLiteral("Read %1 of 28 settings: the device was unplugged. The settings not "
                            "read keep the values they had.")
                 .arg(read));
}

// The message after a Store that a re-plug cut short is read while the device that came back is
// logged into: it holds up neither the end of the command nor the log-in.
void TestCommandMessages::deviceBackDuringAStoreIsLoggedIntoWhileTheMessageIsRead() {
    MainWindowFixture rig;
    QVERIFY(rig.attach());
    // With 100 ms per answer, the store is still waiting on its third request when the replug
    // lands.
    simulator().setLatency(100ms);
    QPointer<QMessageBox> storeMessage;
    // A message that held the window up would hold this test up too: it is closed after a while.
    QElapsedTimer shown;
    QTimer boxes;
    // Polls the active modal widget every 10 ms and answers each box by its role.
    connect(&boxes, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The log-in's offer to keep what its reading replaced: kept.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Keep my changes")) {
                button->click();
                return;
            }
        }
        // The Store's message: left open.
        if (storeMessage != box) {
            storeMessage = box;
            shown.start();
        } else if (shown.elapsed() > 30000) {
            box->accept();
        }
    });
    boxes.start(10);
    QTimer replug;
    connect(&replug, &QTimer::timeout, this, [&] {
        // Once the third set request is recorded, the device is pulled out and plugged back 30 ms
        // later, cutting the store short.
        if (setRequests().size() != 3)
            return;
        replug.stop();
        simulator().unplug();
        QTimer::singleShot(30, [] { simulator().plug(); });
    });
    replug.start(1);
    rig.window.storeAll();
    QVERIFY(rig.commandDone());
    QTRY_VERIFY(storeMessage);
    QVERIFY(storeMessage->text().startsWith("Not every setting was stored on the device"));
    // The log-in must finish while the store's message is still open, which the next line checks.
    QTRY_VERIFY_WITH_TIMEOUT(rig.readyOnThisDevice(), 20000);
    QVERIFY(storeMessage && storeMessage->isVisible());
    storeMessage->accept();
    // Nothing more was set after the replug: the device that came back got no store request.
    QCOMPARE(setRequests().size(), 3);
}

int main(int argc, char** argv) {
    // A QApplication, since the tests show widgets and modal boxes.
    QApplication app(argc, argv);
    qRegisterMetaType<CommandOutcome::Kind>();
    TestCommandMessages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CommandMessages.moc"
