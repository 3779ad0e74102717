#include "HidConnection.h"
#include "SimFixture.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QElapsedTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Windows' device notifications as the search sees them, in place of the window that
// RegisterDeviceNotification tells: the test raises a notice where Windows would send one (a HID
// interface arrived or was removed), which wakes the reader thread, and the search takes it
// with changed(). It counts how often the search looked, which is how often the reader thread
// woke while it searched.
class FakeNotifier {
public:
    explicit FakeNotifier(bool works = true) {
        state->works = works;
        HidDevice::setWatchDeviceNodes(true);
        // Long, so that whatever a test's few seconds find came through a notice or a short
        // retry, unless the test shortens it.
        HidDevice::setSweepPeriod(60s);
        HidDevice::setWatchMaker([state = state](std::function<void()> wake) {
            std::lock_guard lock(state->wakeLock);
            state->wake = std::move(wake);
            return std::make_unique<Watch>(state);
        });
    }
    ~FakeNotifier() {
        HidDevice::setWatchMaker(nullptr);
        HidDevice::setWatchDeviceNodes(false);
        HidDevice::setSweepPeriod(1s);
    }
    Q_DISABLE_COPY_MOVE(FakeNotifier)

    // Test thread: as Windows sends WM_DEVICECHANGE to the reader thread's window.
    void notify() {
        state->pending.store(true);
        std::lock_guard lock(state->wakeLock);
        if (state->wake)
            state->wake();
    }
    int looks() const { return state->looks.load(); }

private:
    struct State {
        bool works = true;                // set before the reader thread starts
        std::atomic<bool> pending{false}; // raised by the test's thread, taken by the reader's
        std::atomic<int> looks{0};        // counted by the reader thread, read by the test's
        // Guards wake: set and cleared on the reader thread with its watch, called by the test's.
        std::mutex wakeLock;
        std::function<void()> wake;
    };

    class Watch final : public DeviceWatch {
    public:
        explicit Watch(std::shared_ptr<State> shared) : state(std::move(shared)) {}
        ~Watch() override {
            std::lock_guard lock(state->wakeLock);
            state->wake = nullptr;
        }
        Q_DISABLE_COPY_MOVE(Watch)
        bool works() const override { return state->works; }
        bool changed() override {
            state->looks.fetch_add(1);
            return state->pending.exchange(false) || !state->works;
        }

    private:
        std::shared_ptr<State> state;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};

int readings() {
    return simulator().enumerationCount();
}

QStringList listedPaths(const HidConnection& conn) {
    QStringList paths;
    for (const ListedCommunicator& communicator : conn.communicators())
        paths << QString::fromLatin1(communicator.path);
    return paths;
}

} // namespace

// The device search as Windows drives it: the reader thread reads the list of HID devices at
// start, when Windows tells of a device that came or went, at the sweep, and after a detach, and
// otherwise sleeps.
class TestHidNotifications : public QObject {
    Q_OBJECT
private slots:
    void sleepsUntilANotice();
    void sweepFindsWhatNoNoticeTold();
    void detachReadsTheListAgain();
    void noticeWhileAttachedListsTheOthers_data();
    void noticeWhileAttachedListsTheOthers();
    void heldDeviceIsTriedAtTheSweep();
    void withoutNotificationsEverySearchReadsTheList();
};

void TestHidNotifications::sleepsUntilANotice() {
    SimFixture sim;
    FakeNotifier notifier;
    HidConnection conn;
    conn.start();
    QTRY_COMPARE(readings(), 1);

    // Plugged in without a notice (a notice is what Windows sends): nothing wakes the search,
    // which would otherwise read the list at its short pause, a hundred times a second.
    simulator().plug();
    const int looksBefore = notifier.looks();
    QElapsedTimer quiet;
    quiet.start();
    QTest::qWait(1500);
    const double wakeups = (notifier.looks() - looksBefore) * 1000.0 / double(quiet.elapsed());
    qInfo("reader thread's wake-ups while searching without a notice: %.1f a second", wakeups);
    QVERIFY2(wakeups <= 1, qPrintable(QString::number(wakeups)));
    QCOMPARE(readings(), 1);
    QVERIFY(!conn.isAttached());

    notifier.notify();
    QTRY_VERIFY(conn.isAttached());
    QCOMPARE(readings(), 2);

    // A stop does not wait for the sweep a minute away.
    simulator().unplug();
    QTRY_VERIFY(!conn.isAttached());
    QTest::qWait(100);
    QElapsedTimer stopping;
    stopping.start();
    conn.stop();
    QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
}

void TestHidNotifications::sweepFindsWhatNoNoticeTold() {
    // A notice lost, or a reading that missed the device: the sweep reads the list again once
    // a second, and that is all the search does meanwhile.
    SimFixture sim;
    FakeNotifier notifier;
    HidDevice::setSweepPeriod(1s);
    HidConnection conn;
    conn.start();
    QTRY_COMPARE(readings(), 1);
    QElapsedTimer plugged;
    plugged.start();
    simulator().plug();
    QTRY_VERIFY_WITH_TIMEOUT(conn.isAttached(), 5000);
    QVERIFY2(plugged.elapsed() <= 2500, qPrintable(QString::number(plugged.elapsed())));
    QVERIFY2(readings() <= 2 + plugged.elapsed() / 1000, qPrintable(QString::number(readings())));
}

void TestHidNotifications::detachReadsTheListAgain() {
    // A read error leaves the device plugged in, and Windows sends no notice: the search after
    // the detach reads the list without one, then goes quiet.
    SimFixture sim;
    FakeNotifier notifier;
    simulator().plug();
    HidConnection conn;
    StateRecorder recorder(conn);
    conn.start();
    QTRY_VERIFY(conn.isAttached());
    const int before = readings();
    simulator().failNextRead();
    QTRY_COMPARE(recorder.texts(), QStringList({"Attached", "Detached", "Attached"}));
    QCOMPARE(readings(), before + 1);
    QTest::qWait(300);
    QCOMPARE(readings(), before + 1);
}

void TestHidNotifications::noticeWhileAttachedListsTheOthers_data() {
    QTest::addColumn<bool>("arrives"); // the other communicator arrives, or is removed
    QTest::newRow("another communicator arrives") << true;
    QTest::newRow("the other communicator is removed") << false;
}

void TestHidNotifications::noticeWhileAttachedListsTheOthers() {
    QFETCH(bool, arrives);
    SimFixture sim;
    FakeNotifier notifier;
    const int second = simulator().addDevice(0x04D8, 0x0061);
    simulator().plug();
    if (!arrives)
        simulator().plug(second);
    HidConnection conn;
    conn.start();
    QTRY_VERIFY(conn.isAttached());
    const QString first = QString::fromLatin1(simulator().pathOf());
    // The other's path, which each plug-in gives anew.
    const auto both = [&first, second] {
        return QStringList{first, QString::fromLatin1(simulator().pathOf(second))};
    };
    QTRY_COMPARE(listedPaths(conn), arrives ? QStringList{first} : both());
    const QStringList before = listedPaths(conn);

    if (arrives)
        simulator().plug(second);
    else
        simulator().unplug(second);
    // Without the notice the list stays as it was read.
    QTest::qWait(300);
    QCOMPARE(listedPaths(conn), before);
    notifier.notify();
    QTRY_COMPARE(listedPaths(conn), arrives ? both() : QStringList{first});
    QCOMPARE(conn.attachments(), 1);
}

void TestHidNotifications::heldDeviceIsTriedAtTheSweep() {
    // Held by another program: nothing comes or goes when that program lets it go, so no
    // notice comes either. The search tries it again at the sweep, not at its short pause.
    SimFixture sim;
    FakeNotifier notifier;
    HidDevice::setSweepPeriod(1s);
    simulator().setAccessDenied(0, true);
    simulator().plug();
    HidConnection conn;
    conn.start();
    QTRY_COMPARE(conn.deniedPath(), simulator().pathOf(0));
    const int before = readings();
    QElapsedTimer held;
    held.start();
    QTest::qWait(1500);
    QVERIFY2(readings() - before <= 1 + held.elapsed() / 1000,
             qPrintable(QString::number(readings() - before)));
    QVERIFY(!conn.isAttached());

    simulator().setAccessDenied(0, false);
    QTRY_VERIFY_WITH_TIMEOUT(conn.isAttached(), 3000);
    QCOMPARE(conn.deniedPath(), QByteArray());
}

void TestHidNotifications::withoutNotificationsEverySearchReadsTheList() {
    // RegisterDeviceNotification refused: the search reads the list at its short pause.
    SimFixture sim;
    FakeNotifier notifier(false);
    HidConnection conn;
    conn.start();
    QTRY_VERIFY(readings() >= 1);
    const int before = readings();
    QTRY_VERIFY(readings() >= before + 5);
    simulator().plug();
    QTRY_VERIFY(conn.isAttached());
}

QTEST_GUILESS_MAIN(TestHidNotifications)
#include "tst_HidNotifications.moc"
