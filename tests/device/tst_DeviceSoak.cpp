#include "DeviceRequests.h"
#include "HidConnection.h"
#include "SimFixture.h"

#include <atomic>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include <QEventLoop>
#include <QtTest>

using namespace std::chrono_literals;

// The communicator is plugged in and pulled out many times while the UI thread makes
// requests and the device sends status and events. Built with ThreadSanitizer too.
class TestDeviceSoak : public QObject {
    Q_OBJECT
private slots:
    void plugAndUnplugDuringRequests();
};

void TestDeviceSoak::plugAndUnplugDuringRequests() {
    SimFixture sim;
    simulator().setLatency(200us);
    simulator().setWriteTime(300us);
    simulator().setStatusRate(1ms);
    simulator().setEventRate(3ms);
    HidConnection conn;
    StateRecorder recorder(conn);
    DeviceRequests deviceRequests(conn);
    conn.start();

    std::atomic<bool> done{false}; // set by the plugging thread when its rounds are over
    constexpr int Rounds = 60;
    std::thread plugger([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> hold(0, 20000);
        const auto waitFor = [&](bool attached) {
            for (int i = 0; i < 2000 && conn.isAttached() != attached; ++i)
                std::this_thread::sleep_for(1ms);
        };
        for (int round = 0; round < Rounds; ++round) {
            simulator().plug();
            // Every fourth plug is pulled out at once, before or during the search.
            if (round % 4 != 3)
                waitFor(true);
            std::this_thread::sleep_for(std::chrono::microseconds(hold(random)));
            simulator().unplug();
            waitFor(false);
            std::this_thread::sleep_for(std::chrono::microseconds(hold(random) / 4));
        }
        done = true;
    });

    // A get and a set in turn, each asked for when the one before has ended, as the tick and
    // the commands do.
    const QStringList keys{"PORT1", "APN", "PW", "VSTR", "IN1EVC"};
    int requests = 0;
    int answered = 0;
    bool onlyRightValues = true;
    // Run in a loop of its own: QTest's waits sleep between turns and would let through only a
    // few requests.
    QEventLoop loop;
    std::function<void()> next = [&] {
        if (done) {
            loop.quit();
            return;
        }
        const QString key = keys[(requests / 2) % keys.size()];
        ++requests;
        deviceRequests.get(key, [&, key](const SettingReply& reply) {
            // Never another key's value: either the right one or nothing.
            if (reply.result == GetResult::Answered) {
                ++answered;
                onlyRightValues =
                    onlyRightValues && reply.value.toLatin1() == simulator().value(key.toLatin1());
            } else {
                onlyRightValues = onlyRightValues && reply.value.isEmpty();
            }
            ++requests;
            deviceRequests.set("PORT2", "5001", [&](const SetReply& set) {
                onlyRightValues = onlyRightValues && set.result != SetResult::TooLong &&
                                  set.result != SetResult::CannotTravel;
                conn.nextEvent();
                conn.status();
                // Pauses while nothing is attached, as the tick does.
                QTimer::singleShot(conn.isAttached() ? 0 : 1, next);
            });
        });
    };
    next();
    QTimer::singleShot(240000, &loop, [&] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
    plugger.join();
    QVERIFY(onlyRightValues);
    qInfo("%d requests, %d gets answered, %d notices", requests, answered,
          int(recorder.texts().size()));

    // Notices alternate, one per plug and one per unplug that the reader thread saw.
    const QStringList texts = recorder.texts();
    QVERIFY2(texts.size() >= Rounds, "the reader thread saw too few plugs to soak anything");
    for (qsizetype i = 0; i < texts.size(); ++i)
        QCOMPARE(texts[i], QString(i % 2 ? "Detached" : "Attached"));

    // The link comes back whole.
    simulator().plug();
    QTRY_VERIFY(conn.isAttached());
    std::optional<SettingReply> reply;
    deviceRequests.get("PORT1", [&](const SettingReply& got) { reply = got; });
    QTRY_VERIFY(reply);
    QCOMPARE(reply->value, QString("5000"));
    QTRY_VERIFY(!conn.status()[StateField::GprsConnection].isEmpty());
    conn.stop();
    QVERIFY(!conn.device());
    QCOMPARE(simulator().openHandles(), 0);
    QCOMPARE(recorder.texts().size() % 2, 0);
    QCOMPARE(simulator().misuses(), QList<QByteArray>());
}

QTEST_GUILESS_MAIN(TestDeviceSoak)
#include "tst_DeviceSoak.moc"
