/*
 * Runs the window and the command-line tool against two USB gadgets at once, the second with
 * product 0061 and its own name, controller and serial. Each test starts both gadget processes but
 * plugs only the first, waiting for its hidraw node. plugSecond adds the other before or after the
 * window attaches, as the data row says. Each gadget's record of requests shows which communicator
 * a program spoke to, and cleanup resets both.
 */
#include "StatusBar.h"
#include "UsbTestSupport.h"
#include "UsbWindow.h"

#include <QLabel>

using namespace usb;

// Two communicators on the two virtual controllers at once, one of each product: the window
// works with one and says that another is attached; the command line picks neither.
class TestUsbTwoCommunicators : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowWorksWithOneAndSaysASecondIsAttached_data();
    void windowWorksWithOneAndSaysASecondIsAttached();
    void commandLineRefusesListingBoth_data();
    void commandLineRefusesListingBoth();

private:
    // Waits for a node of vendor 04D8 and product 0061, so the test goes on only once the host has
    // enumerated the second gadget.
    bool plugSecond() {
        return second->run(QStringLiteral("plug")) && waitForNode(QStringLiteral("04D8:0061"));
    }

    std::unique_ptr<Gadget> first;
    std::unique_ptr<Gadget> second;
};

void TestUsbTwoCommunicators::init() {
    first = std::make_unique<Gadget>();
    // The second gadget needs its own configfs name and controller to sit beside the first; the
    // vendor stays at the default, and the distinct serial is what the tool's error is checked to
    // name.
    second = std::make_unique<Gadget>(QStringList{"--name", "talvora1", "--udc", "dummy_udc.1",
                                                  "--product", "0061", "--serial", "KT5-0002"});
    QVERIFY(first->started() && second->started());
    QVERIFY(first->run(QStringLiteral("plug")));
    QVERIFY(waitForNode());
}

void TestUsbTwoCommunicators::cleanup() {
    first.reset();
    second.reset();
}

void TestUsbTwoCommunicators::windowWorksWithOneAndSaysASecondIsAttached_data() {
    QTest::addColumn<bool>("secondLater"); // plugged in once the window works with the first
    QTest::newRow("both there when the window starts") << false;
    QTest::newRow("second plugged in while the first is in use") << true;
}

void TestUsbTwoCommunicators::windowWorksWithOneAndSaysASecondIsAttached() {
    QFETCH(bool, secondLater);
    // With secondLater false, both are attached before the Window exists; with true, the second
    // comes only after window.ready(), so the label must appear while the first is in use.
    if (!secondLater)
        QVERIFY(plugSecond());
    Window window;
    QVERIFY(QTest::qWaitFor([&] { return window.ready(); }, AttachTimeoutMs));
    if (secondLater)
        QVERIFY(plugSecond());
    auto* label = window.window.findChild<QLabel*>(QStringLiteral("communicatorsLabel"));
    QVERIFY(label);
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), AttachTimeoutMs);
    QCOMPARE(label->text(), QString("2 communicators"));
    const QStringList nodes = hidrawNodes() + hidrawNodes(QStringLiteral("04D8:0061"));
    for (const QString& node : nodes)
        QVERIFY2(label->toolTip().contains(node), qPrintable(label->toolTip()));
    // Exactly one node in the tooltip is marked in use: the window holds one communicator, not
    // both.
    QCOMPARE(label->toolTip().count(QLatin1String("(in use)")), 1);

    // One was logged into and read; the other was left alone.
    QTest::qWait(1000);
    // Which gadget the window chose is not fixed, so the check only asks that exactly one of the
    // two records is non-empty.
    const QStringList firstRecord = first->record();
    const QStringList secondRecord = second->record();
    QVERIFY2(firstRecord.isEmpty() != secondRecord.isEmpty(),
             qPrintable(firstRecord.join(u',') + u'|' + secondRecord.join(u',')));
    QCOMPARE(window.values(), sampleValues());
    QCOMPARE(window.window.statusBar()->panelText(0), QString("USB: Connected"));

    // Down to one: nothing more to say.
    QVERIFY((secondRecord.isEmpty() ? second : first)->run(QStringLiteral("unplug")));
    // The unplugged gadget is the one with the empty record, so the window keeps its connection
    // while the label must hide.
    QTRY_VERIFY_WITH_TIMEOUT(label->isHidden(), AttachTimeoutMs);
}

void TestUsbTwoCommunicators::commandLineRefusesListingBoth_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("status") << "status";
    QTest::newRow("read") << "read";
}

void TestUsbTwoCommunicators::commandLineRefusesListingBoth() {
    QFETCH(QString, command);
    QVERIFY(plugSecond());
    const Run run = runCli({command, "--wait", "30"});
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 2, qPrintable(run.described()));
    // status tells it as the communicator's state too; read writes no data.
    QCOMPARE(run.out, command == QLatin1String("status")
                          ? QByteArray("Communicator:         2 attached\n")
                          : QByteArray());
    QVERIFY2(run.err.contains(QLatin1String("2 communicators are attached")), qPrintable(run.err));
    for (const QString& node : hidrawNodes() + hidrawNodes(QStringLiteral("04D8:0061")))
        QVERIFY2(run.err.contains(node), qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("serial KT5-0002")), qPrintable(run.err));
    // Nothing was asked of either.
    QCOMPARE(first->record(), QStringList());
    QCOMPARE(second->record(), QStringList());
}

QTEST_MAIN(TestUsbTwoCommunicators)
#include "tst_UsbTwoCommunicators.moc"
