#include "CpuTime.h"
#include "StatusBar.h"
#include "UsbTestSupport.h"
#include "UsbWindow.h"

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace usb;

namespace {

// The unprivileged user the programs run as: nobody, with no groups.
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// This process's threads named as its main thread: those the tool started itself, the reader
// thread among them, and none of Qt's own, which carry names of their own.
QStringList toolThreads(const QStringList& tasks) {
    const auto comm = [](const QString& task) {
        QFile file(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray mine = comm(QString::number(gettid()));
    QStringList named;
    for (const QString& task : tasks) {
        if (comm(task) == mine)
            named << task;
    }
    return named;
}

} // namespace

// A communicator whose hidraw node only root may open, as without the package's udev rule or
// for a user away from the seat: the programs, run as an unprivileged user, say so instead of
// waiting for a device, and the window's search does not spin on the node it cannot open.
class TestUsbNoAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowSaysNoAccess();
    void commandLineNamesTheNodeAndTheFix_data();
    void commandLineNamesTheNodeAndTheFix();

private:
    std::unique_ptr<Gadget> gadget;
    QString node;
};

void TestUsbNoAccess::initTestCase() {
    QCOMPARE(geteuid(), uid_t(0));
    // Made by root, before the privileges go; steered through its pipe afterwards.
    gadget = std::make_unique<Gadget>();
    QVERIFY(gadget->started());
    QVERIFY(gadget->run(QStringLiteral("plug")));
    QVERIFY(waitForNode());
    node = hidrawNodes().value(0);
    struct stat status {};
    QVERIFY(stat(node.toLocal8Bit().constData(), &status) == 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0600));
    QCOMPARE(status.st_uid, uid_t(0));

    QVERIFY(setgroups(0, nullptr) == 0);
    QVERIFY(setresgid(NoGroup, NoGroup, NoGroup) == 0);
    QVERIFY(setresuid(Nobody, Nobody, Nobody) == 0);
    // A process whose credentials changed is not dumpable, and its /proc files are root's.
    QVERIFY(prctl(PR_SET_DUMPABLE, 1) == 0);
    QVERIFY(!QFileInfo(node).isReadable());
}

void TestUsbNoAccess::cleanupTestCase() {
    gadget.reset();
}

void TestUsbNoAccess::windowSaysNoAccess() {
    const QStringList before = otherThreads();
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.window));
    QTRY_COMPARE_WITH_TIMEOUT(window.window.statusBar()->panelText(0), QString("USB: No access"),
                              AttachTimeoutMs);
    const QStringList reader = toolThreads(threadsStartedSince(before));
    QCOMPARE(reader.size(), 1);
    const double wakeups = wakeupsWhileSleeping(reader, std::chrono::seconds(5));
    figure(QStringLiteral("window, no access: the reader thread woke %1 times a second")
               .arg(wakeups, 0, 'f', 1));
    QVERIFY2(wakeups <= 2, qPrintable(QString::number(wakeups)));
    QCOMPARE(window.window.statusBar()->panelText(0), QString("USB: No access"));
    QCOMPARE(gadget->record(), QStringList());
}

void TestUsbNoAccess::commandLineNamesTheNodeAndTheFix_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("status") << "status";
    QTest::newRow("read") << "read";
}

void TestUsbNoAccess::commandLineNamesTheNodeAndTheFix() {
    QFETCH(QString, command);
    const Run run = runCli({command, "--wait", "5"});
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 2, qPrintable(run.described()));
    QVERIFY2(run.err.trimmed().count(u'\n') == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains(node), qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("udev")), qPrintable(run.err));
    QCOMPARE(gadget->record(), QStringList());
}

QTEST_MAIN(TestUsbNoAccess)
#include "tst_UsbNoAccess.moc"
