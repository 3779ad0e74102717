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
// against the files in tests/reliability/requests/: a change in what the tool asks of the device,
// or in which order, shows here. TALVORA_WRITE_REQUEST_FIXTURES=1 writes the file of a row that
// has none, for a new row; it never replaces one.

namespace {

constexpr int Patience = 20000;

// "get KEY" and "set KEY=VALUE", in the order received.
QStringList Received() {
    QStringList lines;
    for (const SimCommunicator::Request& request : Sim().Requests()) {
        const QString text = QString::fromLatin1(request.Text());
        if (request.Code() == GetRequestCode)
            lines << "get " + text;
        else if (request.Code() == SetRequestCode)
            lines << "set " + text;
        else
            lines << QStringLiteral("code %1 %2").arg(request.Code()).arg(text);
    }
    return lines;
}

QString FixturePath(const QString& name) {
    return QStringLiteral(TALVORA_REQUEST_FIXTURES "/") + name + QStringLiteral(".txt");
}

// Answers every showing of the password dialog with the next of `entries`; Cancel beyond them.
void AnswerPasswords(TPasswdFrm& dialog, QStringList entries) {
    auto* poll = new QTimer(&dialog);
    QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, entries]() mutable {
        if (QApplication::activeModalWidget() != &dialog || !dialog.isVisible())
            return;
        if (entries.isEmpty()) {
            dialog.Button1->click();
            return;
        }
        dialog.edpw->setText(entries.takeFirst());
        dialog.pbtOK->click();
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
            const qsizetype sent = Received().filter(QRegularExpression("^set ")).size();
            if (sent == sets && !silenced) {
                silenced = true;
                Sim().SetAnswer(SimCommunicator::Answer::Never);
            }
            if (sent == sets + 1 && !done) {
                done = true;
                Sim().Unplug();
                Sim().SetAnswer(SimCommunicator::Answer::Normal);
                QTimer::singleShot(50, [] { Sim().Plug(); });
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
        Sim().SetUnplugAfterAnswer(key);
        connect(&poll, &QTimer::timeout, this, [this] {
            if (Sim().IsPlugged() || done)
                return;
            done = true;
            Sim().SetUnplugAfterAnswer({});
            QTimer::singleShot(50, [] { Sim().Plug(); });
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
    MainWindowFixture window;
    TFormMain& form = window.Form();
    MessageWatch messages(
        {"Keep my changes", "Continue",
         scenario.endsWith("emptied") ? "Empty them on the device" : "Leave them as they are"});
    window.openName = dir.filePath("site.kt5");
    // Every setting of the device's own, changed.
    QByteArray whole = "[KT5]\r\n";
    for (const QString& key : KeyOrder)
        whole += (key + "=" + key.toLower() + "-file").toLatin1() + "\r\n";

    const bool withPassword = scenario.contains("with a password");
    if (withPassword) {
        Sim().SetValue("PW", QByteArray::number(1234 + PasswordOffset));
        AnswerPasswords(window.windows.PasswdFrm(), {"0000", "1234"});
    }
    const bool logInOnly = scenario.startsWith("log-in") || scenario.contains("log-in's read");
    if (logInOnly) {
        std::optional<ReplugAfterGet> replug;
        if (scenario.startsWith("re-plug"))
            replug.emplace("PHNR1");
        Sim().SetLatency(1ms);
        Sim().Plug();
        QTRY_VERIFY_WITH_TIMEOUT(form.ToolBar1->isVisible() && !form.Monitor->ConnectRunning() &&
                                     form.sb1->PanelText(1).startsWith("Firmware"),
                                 Patience);
    } else {
        QVERIFY(window.Attach());
        Sim().SetLatency(1ms);
    }

    if (scenario == "store all") {
        form.actStoreAll->trigger();
    } else if (scenario == "store changes") {
        form.trMS->SetValue("Port", "6000");
        form.trIN2->SetValue("Sensitivity", "2 min");
        form.actStoreChanges->trigger();
    } else if (scenario == "open a whole file") {
        QVERIFY(WriteAll(window.openName, whole));
        form.actOpen->trigger();
    } else if (scenario.startsWith("open a file lacking entries")) {
        QVERIFY(WriteAll(window.openName, "[KT5]\r\nPORT1=6000\r\nIN1S=2 min\r\n"));
        form.actOpen->trigger();
    } else if (scenario == "compare and take the file's values") {
        QVERIFY(WriteAll(window.openName, "[KT5]\r\nPORT1=6000\r\nIN1S=2 min\r\n"));
        form.ChooseCompareFile = [&] { return window.openName; };
        AnswerModal(
            &form, [](QWidget* modal) { return qobject_cast<QDialog*>(modal) != nullptr; },
            [](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
        form.actCompare->trigger();
        form.actStoreChanges->trigger();
    } else if (scenario == "password change") {
        AnswerPasswords(window.windows.PasswdFrm(), {"2580"});
        form.actChangePassword->trigger();
    } else if (scenario == "read again") {
        form.actReadAgain->trigger();
    } else if (scenario == "re-plug during a store") {
        Sim().SetLatency(20ms);
        ReplugDuringSet replug(4);
        form.actStoreAll->trigger();
    } else if (scenario == "re-plug during an open") {
        QVERIFY(WriteAll(window.openName, whole));
        Sim().SetLatency(20ms);
        ReplugDuringSet replug(4);
        form.actOpen->trigger();
    } else if (scenario == "re-plug between two ticks, then store") {
        const HID& device = *form.DeviceConn->Device;
        const int attachments = device.Attachments();
        Sim().Unplug();
        QVERIFY(QTest::qWaitFor([&] { return !device.IsAttached(); }, 5000));
        Sim().Plug();
        while (!device.IsAttached() || device.Attachments() == attachments)
            QThread::msleep(1);
        form.actStoreAll->trigger();
    }
    // Whatever log-in a re-plug started has ended.
    QTRY_VERIFY_WITH_TIMEOUT(form.ToolBar1->isVisible() && !form.Monitor->ConnectRunning(),
                             Patience);
    QTest::qWait(300);

    const QStringList received = Received();
    const QString name =
        QString(QTest::currentDataTag()).replace(' ', '-').remove(',').remove('\'');
    QFile fixture(FixturePath(name));
    if (!fixture.exists() && qEnvironmentVariableIntValue("TALVORA_WRITE_REQUEST_FIXTURES")) {
        QVERIFY(fixture.open(QIODevice::WriteOnly));
        fixture.write((received.join('\n') + '\n').toLatin1());
        QSKIP("fixture written");
    }
    QVERIFY2(fixture.open(QIODevice::ReadOnly), qPrintable(fixture.fileName()));
    const QStringList expected = QString::fromLatin1(fixture.readAll()).trimmed().split('\n');
    QCOMPARE(received, expected);
}

QTEST_MAIN(TestRequestOrder)
#include "tst_RequestOrder.moc"
