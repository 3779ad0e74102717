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
    bool PlugSecond() {
        return second->Do(QStringLiteral("plug")) && WaitForNode(QStringLiteral("04D8:0061"));
    }

    std::unique_ptr<Gadget> first;
    std::unique_ptr<Gadget> second;
};

void TestUsbTwoCommunicators::init() {
    first = std::make_unique<Gadget>();
    second = std::make_unique<Gadget>(QStringList{"--name", "talvora1", "--udc", "dummy_udc.1",
                                                  "--product", "0061", "--serial", "KT5-0002"});
    QVERIFY(first->Started() && second->Started());
    QVERIFY(first->Do(QStringLiteral("plug")));
    QVERIFY(WaitForNode());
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
    if (!secondLater)
        QVERIFY(PlugSecond());
    Window window;
    QVERIFY(QTest::qWaitFor([&] { return window.Ready(); }, AttachTimeoutMs));
    if (secondLater)
        QVERIFY(PlugSecond());
    QLabel* label = window.Form().stCommunicators;
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), AttachTimeoutMs);
    QCOMPARE(label->text(), QString("2 communicators"));
    const QStringList nodes = HidrawNodes() + HidrawNodes(QStringLiteral("04D8:0061"));
    for (const QString& node : nodes)
        QVERIFY2(label->toolTip().contains(node), qPrintable(label->toolTip()));
    QCOMPARE(label->toolTip().count(QLatin1String("(in use)")), 1);

    // One was logged into and read; the other was left alone.
    QTest::qWait(1000);
    const QStringList firstRecord = first->Record();
    const QStringList secondRecord = second->Record();
    QVERIFY2(firstRecord.isEmpty() != secondRecord.isEmpty(),
             qPrintable(firstRecord.join(u',') + u'|' + secondRecord.join(u',')));
    QCOMPARE(window.Values(), SampleValues());
    QCOMPARE(window.Form().sb1->PanelText(0), QString("USB: Connected"));

    // Down to one: nothing more to say.
    QVERIFY((secondRecord.isEmpty() ? second : first)->Do(QStringLiteral("unplug")));
    QTRY_VERIFY_WITH_TIMEOUT(label->isHidden(), AttachTimeoutMs);
}

void TestUsbTwoCommunicators::commandLineRefusesListingBoth_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("status") << "status";
    QTest::newRow("read") << "read";
}

void TestUsbTwoCommunicators::commandLineRefusesListingBoth() {
    QFETCH(QString, command);
    QVERIFY(PlugSecond());
    const Run run = RunCli({command, "--wait", "30"});
    QVERIFY(run.Finished);
    QVERIFY2(run.ExitCode == 2, qPrintable(run.Described()));
    QVERIFY2(run.Out.isEmpty(), run.Out.constData());
    QVERIFY2(run.Err.contains(QLatin1String("2 communicators are attached")), qPrintable(run.Err));
    for (const QString& node : HidrawNodes() + HidrawNodes(QStringLiteral("04D8:0061")))
        QVERIFY2(run.Err.contains(node), qPrintable(run.Err));
    QVERIFY2(run.Err.contains(QLatin1String("serial KT5-0002")), qPrintable(run.Err));
    // Nothing was asked of either.
    QCOMPARE(first->Record(), QStringList());
    QCOMPARE(second->Record(), QStringList());
}

QTEST_MAIN(TestUsbTwoCommunicators)
#include "tst_UsbTwoCommunicators.moc"
