#include "UsbTestSupport.h"

#include <QProcess>

using namespace usb;

namespace {

const QString RulesDir = QStringLiteral("/run/udev/rules.d");

// Runs udevadm; its standard output and error, and whether it succeeded.
QString udevadm(const QStringList& arguments, bool* succeeded = nullptr) {
    QProcess udevadm;
    udevadm.start(QStringLiteral("udevadm"), arguments);
    const bool ended = udevadm.waitForFinished(ProgramTimeoutMs);
    if (succeeded)
        *succeeded =
            ended && udevadm.exitStatus() == QProcess::NormalExit && udevadm.exitCode() == 0;
    return QString::fromLocal8Bit(udevadm.readAllStandardOutput() + udevadm.readAllStandardError());
}

} // namespace

// The package's udev rule, as systemd-udevd applies it: the hidraw node of the communicator,
// of either product, carries the uaccess tag that opens it to the user at the seat; a node of
// another vendor or product does not.
class TestUsbUdevRule : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void uaccessForTheCommunicatorOnly_data();
    void uaccessForTheCommunicatorOnly();

private:
    QProcess udevd;
};

void TestUsbUdevRule::initTestCase() {
    // The rule of this build; a file of the same name under /run overrides an installed one.
    QVERIFY(QDir().mkpath(RulesDir));
    const QString rule = RulesDir + QStringLiteral("/70-talvora-gprs.rules");
    QFile::remove(rule);
    QVERIFY(QFile::copy(QStringLiteral(TALVORA_UDEV_RULE), rule));
    udevd.setProcessChannelMode(QProcess::ForwardedChannels);
    udevd.start(QStringLiteral("/lib/systemd/systemd-udevd"), {});
    QVERIFY2(udevd.waitForStarted(ProgramTimeoutMs), "systemd-udevd did not start");
    QString said;
    const bool answers = QTest::qWaitFor(
        [&] {
            bool ok = false;
            said = udevadm({"control", "--ping"}, &ok);
            return ok;
        },
        ProgramTimeoutMs);
    QVERIFY2(answers, qPrintable(QStringLiteral("systemd-udevd does not answer: ") + said));
}

void TestUsbUdevRule::cleanupTestCase() {
    udevd.terminate();
    udevd.waitForFinished(ProgramTimeoutMs);
    QFile::remove(RulesDir + QStringLiteral("/70-talvora-gprs.rules"));
}

void TestUsbUdevRule::uaccessForTheCommunicatorOnly_data() {
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("product");
    QTest::addColumn<bool>("tagged");
    QTest::newRow("04d8:003f, the communicator") << "04d8"
                                                 << "003f" << true;
    QTest::newRow("04d8:0061, the communicator") << "04d8"
                                                 << "0061" << true;
    QTest::newRow("04d8:0062, another product of the vendor") << "04d8"
                                                              << "0062" << false;
    QTest::newRow("1209:003f, another vendor") << "1209"
                                               << "003f" << false;
}

void TestUsbUdevRule::uaccessForTheCommunicatorOnly() {
    QFETCH(QString, vendor);
    QFETCH(QString, product);
    QFETCH(bool, tagged);
    Gadget gadget({"--vendor", vendor, "--product", product});
    QVERIFY(gadget.started());
    QVERIFY(gadget.run(QStringLiteral("plug")));
    const QString id = (vendor + u':' + product).toUpper();
    QVERIFY(waitForNode(id));
    const QStringList nodes = hidrawNodes(id);
    QCOMPARE(nodes.size(), 1);
    // The node is there before udevd has taken the kernel's event; its database entry, with
    // the time it was initialised, says that the rules have been applied.
    QString properties;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     properties = udevadm({"info", "--query=property", "--name=" + nodes.first()});
                     return properties.contains(QLatin1String("USEC_INITIALIZED="));
                 },
                 ProgramTimeoutMs),
             qPrintable(properties));
    // Tags read ":uaccess:" or ":seat:uaccess:"; the property is there only when there is a tag.
    QString tags;
    for (const QString& line : properties.split(u'\n')) {
        if (line.startsWith(QLatin1String("TAGS=")))
            tags = line.mid(5);
    }
    QVERIFY2(properties.contains(QLatin1String("DEVNAME=") + nodes.first()),
             qPrintable(properties));
    QVERIFY2(tags.contains(QLatin1String(":uaccess:")) == tagged, qPrintable(properties));
}

QTEST_MAIN(TestUsbUdevRule)
#include "tst_UsbUdevRule.moc"
