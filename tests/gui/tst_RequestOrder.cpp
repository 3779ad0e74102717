#include "HidConnection.h"
#include "MainWindowFixture.h"
#include "ModalAnswer.h"
#include "PasswordDialog.h"
#include "StatusBar.h"

#include <chrono>
#include <functional>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace std::chrono_literals;

// The requests each command makes, in their order, as the simulated communicator received them,
// against the files in tests/gui/requests/: a change in what the tool asks of the device,
// or in which order, shows here. TALVORA_WRITE_REQUEST_FIXTURES=1 writes the file of a row that
// has none, for a new row; it never replaces one.

namespace {

constexpr int Patience = 20000;

// "get KEY" and "set KEY=VALUE", in the order received.
QStringList received() {
    QStringList lines;
    for (const SimCommunicator::Request& request : simulator().requests()) {
        const QString text = QString::fromLatin1(request.text());
        if (request.code() == GetRequestCode)
            lines << "get " + text;
        else if (request.code() == SetRequestCode)
            lines << "set " + text;
        else
            lines << QStringLiteral("code %1 %2").arg(request.code()).arg(text);
    }
    return lines;
}

QString fixturePath(const QString& name) {
    return QStringLiteral(TALVORA_REQUEST_FIXTURES "/") + name + QStringLiteral(".txt");
}

// Answers every showing of the password dialog with the next of `entries`; Cancel beyond them.
void answerPasswords(PasswordDialog& dialog, QStringList entries) {
    auto* poll = new QTimer(&dialog);
    QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, entries]() mutable {
        if (QApplication::activeModalWidget() != &dialog || !dialog.isVisible())
            return;
        if (entries.isEmpty()) {
            dialog.cancelButton()->click();
            return;
        }
        dialog.entryEdit()->setText(entries.takeFirst());
        dialog.okButton()->click();
    });
    poll->start(10);
}

// Pulls the device out while the request after `sets` set requests waits for an answer that
// never comes, and plugs it in again 50 ms later, so that where it goes does not depend on how
// quickly the tool asks.
class ReplugDuringSet : public QObject {
public:
    explicit ReplugDuringSet(int sets) {
        connect(&poll, &QTimer::timeout, this, [this, sets] {
            const qsizetype sent = received().filter(QRegularExpression("^set ")).size();
            if (sent == sets && !silenced) {
                silenced = true;
                simulator().setAnswer(SimCommunicator::Answer::Never);
            }
            if (sent == sets + 1 && !done) {
                done = true;
                simulator().unplug();
                simulator().setAnswer(SimCommunicator::Answer::Normal);
                QTimer::singleShot(50, [] { simulator().plug(); });
            }
        });
        poll.start(0);
    }

private:
    QTimer poll;
    bool silenced = false;
    bool done = false;
};

// Pulls the device out as soon as its answer to a get of `key` has been read, and plugs it in
// again 50 ms later.
class ReplugAfterGet : public QObject {
public:
    explicit ReplugAfterGet(const QByteArray& key) {
        simulator().setUnplugAfterAnswer(key);
        connect(&poll, &QTimer::timeout, this, [this] {
            if (simulator().isPlugged() || done)
                return;
            done = true;
            simulator().setUnplugAfterAnswer({});
            QTimer::singleShot(50, [] { simulator().plug(); });
        });
        poll.start(1);
    }

private:
    QTimer poll;
    bool done = false;
};

} // namespace

class TestRequestOrder : public QObject {
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
};

void TestRequestOrder::requests_data() {
    QTest::addColumn<QString>("scenario");
    for (const char* name :
         {"log-in without a password", "log-in with a password, wrong then right", "store all",
          "store changes", "open a whole file", "open a file lacking entries, left alone",
          "open a file lacking entries, emptied", "compare and take the file's values",
          "password change", "read again", "re-plug during a store",
          "re-plug during the log-in's read", "re-plug during an open",
          "re-plug between two ticks, then store"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestRequestOrder::requests() {
    QFETCH(QString, scenario);
    QTemporaryDir dir;
    MainWindowFixture rig;
    MainWindow& window = rig.window;
    MessageWatch messages(
        {"Keep my changes", "Continue",
         scenario.endsWith("emptied") ? "Empty them on the device" : "Leave them as they are"});
    rig.openName = dir.filePath("site.kt5");
    // Every setting of the device's own, changed.
    QByteArray whole = "[KT5]\r\n";
    for (const QString& key : KeyOrder)
        whole += (key + "=" + key.toLower() + "-file").toLatin1() + "\r\n";

    const bool withPassword = scenario.contains("with a password");
    if (withPassword) {
        simulator().setValue("PW", QByteArray::number(1234 + PasswordOffset));
        answerPasswords(window.passwordDialog(), {"0000", "1234"});
    }
    const bool logInOnly = scenario.startsWith("log-in") || scenario.contains("log-in's read");
    if (logInOnly) {
        std::optional<ReplugAfterGet> replug;
        if (scenario.startsWith("re-plug"))
            replug.emplace("PHNR1");
        simulator().setLatency(1ms);
        simulator().plug();
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.ready() && window.statusBar()->panelText(1).startsWith("Firmware"), Patience);
    } else {
        QVERIFY(rig.attach());
        simulator().setLatency(1ms);
    }

    // Commands end later than they are started: whatever pulls the device out during one lives
    // until it has ended.
    std::optional<ReplugDuringSet> replug;

    if (scenario == "store all") {
        rig.action("storeAllAction")->trigger();
    } else if (scenario == "store changes") {
        rig.model().setValue("PORT1", "6000");
        rig.model().setValue("IN2S", "2 min");
        rig.action("storeChangesAction")->trigger();
    } else if (scenario == "open a whole file") {
        QVERIFY(writeAll(rig.openName, whole));
        rig.action("openAction")->trigger();
    } else if (scenario.startsWith("open a file lacking entries")) {
        QVERIFY(writeAll(rig.openName, "[KT5]\r\nPORT1=6000\r\nIN1S=2 min\r\n"));
        rig.action("openAction")->trigger();
    } else if (scenario == "compare and take the file's values") {
        QVERIFY(writeAll(rig.openName, "[KT5]\r\nPORT1=6000\r\nIN1S=2 min\r\n"));
        window.setFileChooser(MainWindow::FileQuestion::Compare, [&] { return rig.openName; });
        answerModal(
            &window, [](QWidget* modal) { return qobject_cast<QDialog*>(modal) != nullptr; },
            [](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
        rig.action("compareAction")->trigger();
        rig.action("storeChangesAction")->trigger();
    } else if (scenario == "password change") {
        answerPasswords(window.passwordDialog(), {"2580"});
        rig.action("changePasswordAction")->trigger();
    } else if (scenario == "read again") {
        rig.action("readAgainAction")->trigger();
    } else if (scenario == "re-plug during a store") {
        simulator().setLatency(20ms);
        replug.emplace(4);
        rig.action("storeAllAction")->trigger();
    } else if (scenario == "re-plug during an open") {
        QVERIFY(writeAll(rig.openName, whole));
        simulator().setLatency(20ms);
        replug.emplace(4);
        rig.action("openAction")->trigger();
    } else if (scenario == "re-plug between two ticks, then store") {
        const HidConnection& device = window.session().connection();
        const int attachments = device.attachments();
        simulator().unplug();
        QVERIFY(QTest::qWaitFor([&] { return !device.isAttached(); }, 5000));
        simulator().plug();
        while (!device.isAttached() || device.attachments() == attachments)
            QThread::msleep(1);
        rig.action("storeAllAction")->trigger();
    }
    // The command has ended, and the log-in of the device attached now, whatever re-plug came
    // before it.
    QVERIFY(rig.commandDone());
    QTRY_VERIFY_WITH_TIMEOUT(rig.readyOnThisDevice(), Patience);
    QTest::qWait(300);

    const QStringList requests = received();
    const QString name =
        QString(QTest::currentDataTag()).replace(' ', '-').remove(',').remove('\'');
    QFile fixture(fixturePath(name));
    if (!fixture.exists() && qEnvironmentVariableIntValue("TALVORA_WRITE_REQUEST_FIXTURES")) {
        QVERIFY(fixture.open(QIODevice::WriteOnly));
        fixture.write((requests.join('\n') + '\n').toLatin1());
        QSKIP("fixture written");
    }
    QVERIFY2(fixture.open(QIODevice::ReadOnly), qPrintable(fixture.fileName()));
    const QStringList expected = QString::fromLatin1(fixture.readAll()).trimmed().split('\n');
    QCOMPARE(requests, expected);
}

QTEST_MAIN(TestRequestOrder)
#include "tst_RequestOrder.moc"
