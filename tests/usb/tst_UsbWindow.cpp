#include "Catalogue.h"
#include "ModalAnswer.h"
#include "PasswordDialog.h"
#include "StatusBar.h"
#include "UsbTestSupport.h"
#include "UsbWindow.h"

#include <time.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

using namespace usb;

namespace {

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

// The main window, built with the real hidapi, on an X server inside the virtual machine,
// against the communicator on a USB gadget: the kernel makes and removes the hidraw node, and
// the window's reader thread finds it through its watch of /dev.
class TestUsbWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void plugInToLoggedInWithEverySettingRead_data();
    void plugInToLoggedInWithEverySettingRead();
    void unplugShowsDisconnected();
    void replugDuringASlowStoreSendsNothingMore();

private:
    std::unique_ptr<Gadget> gadget;
};

void TestUsbWindow::init() {
    gadget = std::make_unique<Gadget>();
    QVERIFY(gadget->started());
}

void TestUsbWindow::cleanup() {
    gadget.reset();
}

void TestUsbWindow::plugInToLoggedInWithEverySettingRead_data() {
    QTest::addColumn<QString>("password"); // empty: none
    QTest::newRow("no password") << QString();
    QTest::newRow("password asked and given") << QStringLiteral("2468");
}

void TestUsbWindow::plugInToLoggedInWithEverySettingRead() {
    QFETCH(QString, password);
    QVERIFY(gadget->run(QStringLiteral("password ") + password));
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.window));
    bool asked = false;
    if (!password.isEmpty()) {
        answerModal(
            &window.window, [](QWidget* modal) { return qobject_cast<PasswordDialog*>(modal); },
            [&](QWidget* modal) {
                asked = true;
                auto* dialog = static_cast<PasswordDialog*>(modal);
                dialog->entryEdit()->setText(password);
                dialog->okButton()->click();
            });
    }

    const QString plugged = gadget->command(QStringLiteral("plug"));
    QVERIFY2(plugged.startsWith(QLatin1String("ok ")), qPrintable(plugged));
    QVERIFY(QTest::qWaitFor([&] { return window.ready(); }, AttachTimeoutMs));
    const double ms = (monotonicNs() - plugged.mid(3).toLongLong()) / 1e6;
    figure(QStringLiteral("window, plug-in to logged in with all 28 settings read (%1): %2 ms")
               .arg(QString::fromLatin1(QTest::currentDataTag()))
               .arg(ms, 0, 'f', 0));

    QCOMPARE(window.values(), sampleValues());
    QCOMPARE(asked, !password.isEmpty());
    QCOMPARE(window.window.statusBar()->panelText(0), QString("USB: Connected"));
    QCOMPARE(window.window.statusBar()->panelText(1), QString("Firmware version KT5 2.14"));
    // The log-in's PW, then every setting once in the window's order, then the version.
    QStringList gets;
    for (const QString& key : settingKeys())
        gets << QStringLiteral("get ") + key;
    QStringList record = gadget->record();
    QCOMPARE(record.takeFirst(), QString("get PW"));
    QCOMPARE(record.mid(0, gets.size()), gets);
}

void TestUsbWindow::unplugShowsDisconnected() {
    Window window;
    QVERIFY(gadget->run(QStringLiteral("plug")));
    QVERIFY(QTest::qWaitFor([&] { return window.ready(); }, AttachTimeoutMs));
    QVERIFY(gadget->run(QStringLiteral("unplug")));
    QTRY_COMPARE_WITH_TIMEOUT(window.window.statusBar()->panelText(0), QString("USB: Disconnected"),
                              AttachTimeoutMs);
    QVERIFY(!window.window.settingsBox()->isVisible());
    QVERIFY(!window.window.toolBar()->isVisible());

    // And back: a new log-in and reading.
    gadget->run(QStringLiteral("clear"));
    QVERIFY(gadget->run(QStringLiteral("plug")));
    QVERIFY(QTest::qWaitFor([&] { return window.ready(); }, AttachTimeoutMs));
    QCOMPARE(window.window.statusBar()->panelText(0), QString("USB: Connected"));
    QCOMPARE(gadget->record().value(0), QString("get PW"));
}

void TestUsbWindow::replugDuringASlowStoreSendsNothingMore() {
    Window window;
    QVERIFY(gadget->run(QStringLiteral("plug")));
    QVERIFY(QTest::qWaitFor([&] { return window.ready(); }, AttachTimeoutMs));
    // Slow answers; the device goes, unanswered, when the third setting arrives and is back at
    // once, while the Store still runs.
    QVERIFY(gadget->run(QStringLiteral("latency 150")));
    QVERIFY(gadget->run(QStringLiteral("clear")));
    QVERIFY(gadget->run(QStringLiteral("unplug-after-sets 3 0")));

    MessageWatch messages;
    window.window.storeAll();
    QVERIFY(window.commandDone(AttachTimeoutMs));
    // The device came back as a new one: logged into afresh after the Store.
    QVERIFY(QTest::qWaitFor(
        [&] { return window.ready() && gadget->record().count(QStringLiteral("get PW")) == 1; },
        AttachTimeoutMs));
    QVERIFY(QTest::qWaitFor([&] { return window.ready(); }, AttachTimeoutMs));
    QTest::qWait(1000);

    const QStringList keys = settingKeys();
    const SettingValues values = sampleValues();
    QStringList sent;
    for (const QString& key : keys.first(3))
        sent << key + u'=' + values.value(key);
    QCOMPARE(gadget->sets(), sent);
    // A list this long is in the message's details.
    const QString said = messages.texts.join(u'\n') + u'\n' + messages.details.join(u'\n');
    QVERIFY2(said.contains(QLatin1String("unplugged")), qPrintable(said));
    QVERIFY2(said.contains(u'(' + keys.last() + u')'), qPrintable(said));
}

QTEST_MAIN(TestUsbWindow)
#include "tst_UsbWindow.moc"
