#include "Catalogue.h"
#include "IniFile.h"
#include "SettingsFile.h"
#include "UsbTestSupport.h"
#include "UsbWindow.h"

#include <csignal>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace usb;

namespace {

using Environment = QMap<QString, QString>;

// A settings file of the gadget's sample values with some changed.
QByteArray settingsFileWith(const SettingValues& changes) {
    SettingValues values = sampleValues();
    values.insert(changes);
    IniFile file{QString(), QByteArray()};
    writeSettings(file, values);
    return file.contents();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The cli's wait for the communicator, long enough for an emulated host to enumerate it.
const QStringList Wait{"--wait", "30"};

} // namespace

// talvora-gprs-cli, built with the real hidapi, against the communicator on a USB gadget: each
// request goes through hidraw, usbhid, the virtual host and device controllers and the HID
// gadget function, and the gadget's record says what arrived.
class TestUsbCli : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void statusShowsWhatTheDeviceReports_data();
    void statusShowsWhatTheDeviceReports();
    void readGivesTheFileOfTheWindowsSave_data();
    void readGivesTheFileOfTheWindowsSave();
    void writeChangedOnlySendsExactlyTheChanged_data();
    void writeChangedOnlySendsExactlyTheChanged();
    void password_data();
    void password();
    void watchPrintsWhatTheDeviceSends();
    void unansweredSettingIsNamed();
    void unplugDuringWriteStopsIt();
    void secondProgramIsRefused();
    void lateAcknowledgementsAreNotCountedStored_data();
    void lateAcknowledgementsAreNotCountedStored();

private:
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::unique_ptr<Gadget> gadget;
};

void TestUsbCli::init() {
    gadget = std::make_unique<Gadget>();
    QVERIFY(gadget->started());
    QVERIFY(gadget->run(QStringLiteral("plug")));
    QVERIFY(waitForNode());
}

void TestUsbCli::cleanup() {
    gadget.reset();
}

void TestUsbCli::statusShowsWhatTheDeviceReports_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("JSON") << true;
}

void TestUsbCli::statusShowsWhatTheDeviceReports() {
    QFETCH(bool, json);
    QVERIFY(gadget->run(QStringLiteral("status 202 ALARM")));
    QVERIFY(gadget->run(QStringLiteral("status 200 17")));

    const Run run =
        runCli(QStringList{"status"} + Wait + (json ? QStringList{"--json"} : QStringList{}));
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.described()));
    if (json) {
        const QJsonObject status = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(status.value("attached").toBool(), true);
        QCOMPARE(status.value("firmware").toString(), QString("KT5 2.14"));
        const QJsonObject state = status.value("state").toObject();
        QCOMPARE(state.value("z1").toString(), QString("ALARM"));
        QCOMPARE(state.value("gsm_signal").toString(), QString("17"));
        QCOMPARE(state.value("sim").toString(), QString("READY"));
    } else {
        const QString out = QString::fromLocal8Bit(run.out);
        QVERIFY2(out.contains(QLatin1String("Communicator:         attached\n")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("Firmware version:     KT5 2.14\n")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("Z1:                   ALARM\n")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("Monitoring station 2: OK\n")), qPrintable(out));
    }
}

void TestUsbCli::readGivesTheFileOfTheWindowsSave_data() {
    QTest::addColumn<QStringList>("values"); // set on the gadget first

    QTest::newRow("sample settings") << QStringList();
    QTest::newRow("blanks, quotes and an empty value")
        << QStringList{"APNUN  alarm ", "APNPW \"kt5demo\"", "PHNR1"};
}

void TestUsbCli::readGivesTheFileOfTheWindowsSave() {
    QFETCH(QStringList, values);
    for (const QString& value : values)
        QVERIFY(gadget->run(QStringLiteral("value ") + value));

    QByteArray saved;
    {
        Window window;
        QVERIFY(QTest::qWaitFor([&] { return window.ready(); }, AttachTimeoutMs));
        window.saveName = path(QStringLiteral("window.kt5"));
        MessageWatch messages;
        window.window.saveFile();
        QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(u'\n')));
        saved = readAll(window.saveName);
    }
    const Run run = runCli(QStringList{"read"} + Wait);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.described()));
    QCOMPARE(run.out, saved);
}

void TestUsbCli::writeChangedOnlySendsExactlyTheChanged_data() {
    QTest::addColumn<SettingValues>("changes");
    QTest::addColumn<QStringList>("sets"); // in the window's order

    QTest::newRow("nothing changed") << SettingValues() << QStringList();
    QTest::newRow("one port") << SettingValues{{"PORT1", "10005"}} << QStringList{"PORT1=10005"};
    QTest::newRow("three across the tables, one emptied")
        << SettingValues{{"IN2S", "2 sec"}, {"APN", "m2m.other"}, {"PHNR2", ""}}
        << QStringList{"APN=m2m.other", "PHNR2=", "IN2S=2 sec"};
}

void TestUsbCli::writeChangedOnlySendsExactlyTheChanged() {
    QFETCH(SettingValues, changes);
    QFETCH(QStringList, sets);
    const QString file = path(QStringLiteral("site.kt5"));
    QVERIFY(writeAll(file, settingsFileWith(changes)));

    const Run run = runCli(QStringList{"write", file, "--changed-only"} + Wait);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.described()));
    QCOMPARE(gadget->sets(), sets);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        QCOMPARE(gadget->valueOf(it.key()), it.value());
}

void TestUsbCli::password_data() {
    QTest::addColumn<QString>("devicePassword"); // empty: none
    QTest::addColumn<QString>("command");
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("storedAfter"); // the device's PW afterwards

    QTest::newRow("read with the right password")
        << "1234"
        << "read" << Environment{{"TALVORA_PASSWORD", "1234"}} << 0 << "11234";
    QTest::newRow("read with a wrong one")
        << "1234"
        << "read" << Environment{{"TALVORA_PASSWORD", "4321"}} << 3 << "11234";
    QTest::newRow("new password set")
        << "1234"
        << "password" << Environment{{"TALVORA_PASSWORD", "1234"}, {"TALVORA_NEW_PASSWORD", "0042"}}
        << 0 << "10042";
}

void TestUsbCli::password() {
    QFETCH(QString, devicePassword);
    QFETCH(QString, command);
    QFETCH(Environment, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, storedAfter);
    QVERIFY(gadget->run(QStringLiteral("password ") + devicePassword));

    const Run run = runCli(QStringList{command} + Wait, environment);
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.described()));
    QCOMPARE(gadget->valueOf(QStringLiteral("PW")), storedAfter);
    if (exitCode == 3) {
        QVERIFY2(run.err.contains(QLatin1String("wrong password")), qPrintable(run.err));
        // Only the password is asked for: nothing read, nothing written.
        const QStringList record = gadget->record();
        QVERIFY(!record.isEmpty());
        for (const QString& request : record)
            QCOMPARE(request, QStringLiteral("get PW"));
    }
}

void TestUsbCli::watchPrintsWhatTheDeviceSends() {
    QProcess watch;
    watch.setChildProcessModifier([] { setsid(); });
    watch.start(QStringLiteral(TALVORA_CLI), {"watch", "--json"});
    QVERIFY(watch.waitForStarted(ProgramTimeoutMs));
    QByteArray out;
    const auto printed = [&](const QString& type, const QString& text) {
        return QTest::qWaitFor(
            [&] {
                out += watch.readAllStandardOutput();
                for (const QByteArray& line : out.split('\n')) {
                    const QJsonObject object = QJsonDocument::fromJson(line).object();
                    if (object.value("type").toString() == type &&
                        object.value("text").toString() == text)
                        return true;
                }
                return false;
            },
            AttachTimeoutMs);
    };
    QVERIFY2(printed(QStringLiteral("status"), QStringLiteral("READY")), out.constData());
    QVERIFY(gadget->run(QStringLiteral("event R401 opened by user 3")));
    QVERIFY2(printed(QStringLiteral("event"), QStringLiteral("R401 opened by user 3")),
             out.constData());
    // Z1 leaving IDLE sends its state and its alarm event, with the event code of IN1EVC.
    QVERIFY(gadget->run(QStringLiteral("status 202 ALARM")));
    QVERIFY2(printed(QStringLiteral("status"), QStringLiteral("ALARM")), out.constData());
    QVERIFY2(printed(QStringLiteral("event"), QStringLiteral("E130 Z1 alarm")), out.constData());

    ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
    QVERIFY(watch.waitForFinished(ProgramTimeoutMs));
    QCOMPARE(watch.exitCode(), 0);
}

void TestUsbCli::unansweredSettingIsNamed() {
    // The request of PORT2 goes out and waits its second for an answer that never comes.
    QVERIFY(gadget->run(QStringLiteral("ignore PORT2")));
    const Run run = runCli(QStringList{"read"} + Wait);
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 4, qPrintable(run.described()));
    QVERIFY2(run.err.contains(QLatin1String("(PORT2)")), qPrintable(run.err));
    QCOMPARE(run.out, QByteArray());
    QVERIFY(gadget->record().contains(QStringLiteral("get PORT2")));
}

void TestUsbCli::unplugDuringWriteStopsIt() {
    // The device goes, unanswered, when the fifth setting arrives, and is back 300 ms later: a
    // new attachment, to which nothing more may be sent.
    QVERIFY(gadget->run(QStringLiteral("unplug-after-sets 5 300")));
    const QString file = path(QStringLiteral("site.kt5"));
    QVERIFY(writeAll(file, settingsFileWith({})));

    const Run run = runCli(QStringList{"write", file} + Wait);
    QVERIFY(run.finished);
    const QStringList keys = settingKeys();
    // Unplugged while in use, whatever the settings that went before it.
    QVERIFY2(run.exitCode == 2, qPrintable(run.described()));
    for (const QString& key : keys.mid(4))
        QVERIFY2(run.err.contains(u'(' + key + u')'), qPrintable(key + u'\n' + run.err));
    for (const QString& key : keys.first(4))
        QVERIFY2(!run.err.contains(u'(' + key + u')'), qPrintable(key + u'\n' + run.err));

    // Plugged in again: whatever the tool still had to send stays unsent.
    QVERIFY(waitForNode());
    QTest::qWait(1500);
    QStringList expected;
    const SettingValues values = sampleValues();
    for (const QString& key : keys.first(5))
        expected << key + u'=' + values.value(key);
    QCOMPARE(gadget->sets(), expected);
}

// Every hidraw reader gets every input report: two programs on one device would take each
// other's acknowledgements. The first holds the node; the second is refused and sends nothing.
void TestUsbCli::secondProgramIsRefused() {
    QProcess first;
    first.setChildProcessModifier([] { setsid(); });
    first.start(QStringLiteral(TALVORA_CLI), {"watch"});
    QVERIFY(first.waitForStarted(ProgramTimeoutMs));
    QByteArray out;
    QVERIFY(QTest::qWaitFor(
        [&] {
            out += first.readAllStandardOutput();
            return out.contains("attached");
        },
        AttachTimeoutMs));
    const qint64 holder = first.processId();
    const QString file = path(QStringLiteral("site.kt5"));
    QVERIFY(writeAll(file, settingsFileWith({{"PORT1", "6001"}})));

    // The device is there: a short wait is enough to see it held.
    const Run run = runCli(QStringList{"write", file, "--wait", "5"});
    ::kill(static_cast<pid_t>(holder), SIGINT);
    QVERIFY(first.waitForFinished(ProgramTimeoutMs));
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 2, qPrintable(run.described()));
    QVERIFY2(
        run.err.contains(QStringLiteral("is in use by another program (process %1)").arg(holder)),
        qPrintable(run.err));
    QCOMPARE(gadget->record(), QStringList());
}

void TestUsbCli::lateAcknowledgementsAreNotCountedStored_data() {
    QTest::addColumn<int>("latencyMs");
    QTest::newRow("acknowledged after 1000 ms") << 1000;
    QTest::newRow("acknowledged after 1100 ms") << 1100;
}

// Acknowledgements that come after the wait of their request end the wait of the next one; the
// device keeps PORT2 as it was. No setting may be reported stored that the device does not
// hold: an acknowledgement that may be an earlier set's is read back first.
void TestUsbCli::lateAcknowledgementsAreNotCountedStored() {
    QFETCH(int, latencyMs);
    const SettingValues sent{{"APN", "late.apn"}, {"PORT1", "6001"}, {"PORT2", "6002"},
                             {"IP1", "10.1.1.1"}, {"IN1T", "NC"},    {"SIAPRE1", "A1"}};
    const QByteArray before = gadget->command(QStringLiteral("value-of PORT2")).mid(3).toLatin1();
    QVERIFY(gadget->run(QStringLiteral("set-latency %1").arg(latencyMs)));
    QVERIFY(gadget->run(QStringLiteral("ignore-set PORT2")));
    QByteArray text = "[KT5]\r\n";
    for (auto entry = sent.cbegin(); entry != sent.cend(); ++entry)
        text += (entry.key() + u'=' + entry.value()).toLatin1() + "\r\n";
    const QString file = path(QStringLiteral("late.kt5"));
    QVERIFY(writeAll(file, text));

    const Run run = runCli(QStringList{"write", file} + Wait);
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 4, qPrintable(run.described()));
    QVERIFY2(run.err.contains(QLatin1String("(PORT2)")), qPrintable(run.err));
    QCOMPARE(gadget->command(QStringLiteral("value-of PORT2")), QStringLiteral("ok ") + before);
    // Whatever the program did not name, the device holds.
    for (auto entry = sent.cbegin(); entry != sent.cend(); ++entry) {
        if (run.err.contains(u'(' + entry.key() + u')'))
            continue;
        QCOMPARE(gadget->command(QStringLiteral("value-of ") + entry.key()),
                 QStringLiteral("ok ") + entry.value());
    }
}

QTEST_MAIN(TestUsbCli)
#include "tst_UsbCli.moc"
