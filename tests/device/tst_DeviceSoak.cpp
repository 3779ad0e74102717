#include "HidConnection.h"
#include "DeviceRequests.h"
#include "SimFixture.h"

#include <atomic>
#include <random>
#include <thread>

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
    Sim().SetLatency(200us);
    Sim().SetWriteTime(300us);
    Sim().SetStatusRate(1ms);
    Sim().SetEventRate(3ms);
    StateRecorder recorder;
    ConnHIDCOM conn;
    conn.ChangeListeners.append(&recorder);
    conn.Start();

    std::atomic<bool> done{false}; // set by the plugging thread when its rounds are over
    constexpr int Rounds = 60;
    std::thread plugger([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> hold(0, 20000);
        const auto waitFor = [&](bool attached) {
            for (int i = 0; i < 2000 && conn.IsConnected() != attached; ++i)
                std::this_thread::sleep_for(1ms);
        };
        for (int round = 0; round < Rounds; ++round) {
            Sim().Plug();
            // Every fourth plug is pulled out at once, before or during the search.
            if (round % 4 != 3)
                waitFor(true);
            std::this_thread::sleep_for(std::chrono::microseconds(hold(random)));
            Sim().Unplug();
            waitFor(false);
            std::this_thread::sleep_for(std::chrono::microseconds(hold(random) / 4));
        }
        done = true;
    });

    const QStringList keys{"PORT1", "APN", "PW", "VSTR", "IN1EVC"};
    int requests = 0;
    int answered = 0;
    bool onlyRightValues = true;
    while (!done) {
        if (!conn.IsConnected())
            QTest::qWait(1);
        const QString key = keys[requests % keys.size()];
        const QString value = GetSetting(&conn, key);
        // Never another key's value: either the right one or nothing.
        if (!value.isEmpty()) {
            ++answered;
            onlyRightValues = onlyRightValues && value.toLatin1() == Sim().Value(key.toLatin1());
        }
        const SetResult result = SetSetting(&conn, "PORT2", "5001");
        onlyRightValues =
            onlyRightValues && result != SetResult::TooLong && result != SetResult::NoDevice;
        conn.NextEventText();
        conn.Status();
        requests += 2;
    }
    plugger.join();
    QVERIFY(onlyRightValues);
    qInfo("%d requests, %d gets answered, %d notices", requests, answered,
          int(recorder.Texts().size()));

    // Notices alternate, one per plug and one per unplug that the reader thread saw.
    const QStringList texts = recorder.Texts();
    QVERIFY2(texts.size() >= Rounds, "the reader thread saw too few plugs to soak anything");
    for (qsizetype i = 0; i < texts.size(); ++i)
        QCOMPARE(texts[i], QString(i % 2 ? "Detached" : "Attached"));

    // The link comes back whole.
    Sim().Plug();
    QTRY_VERIFY(conn.IsConnected());
    QCOMPARE(GetSetting(&conn, "PORT1"), QString("5000"));
    QTRY_VERIFY(!conn.Status().GprsState.isEmpty());
    conn.Stop();
    QVERIFY(conn.ThreadDone);
    QVERIFY(!conn.Device);
    QCOMPARE(Sim().OpenHandles(), 0);
    QCOMPARE(recorder.Texts().size() % 2, 0);
    QCOMPARE(Sim().Misuses(), QList<QByteArray>());
}

QTEST_GUILESS_MAIN(TestDeviceSoak)
#include "tst_DeviceSoak.moc"
