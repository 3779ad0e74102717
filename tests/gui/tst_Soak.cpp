#include "MainWindowFixture.h"
#include "PasswordDialog.h"
#include "StatusBar.h"
#include "TickWatch.h"

#include <chrono>
#include <random>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

// The number of a simulated event text "Event n", or -1.
int eventNumber(const QString& text) {
    if (!text.startsWith(QStringLiteral("Event ")))
        return -1;
    bool ok = false;
    const int number = text.mid(6).toInt(&ok);
    return ok ? number : -1;
}

} // namespace

// The main window against a busy communicator for a while: status reports every millisecond,
// an event every 10 ms, the device pulled out and plugged in again at random moments while the
// tool logs in, reads the settings, stores them and saves and opens settings files. The run
// takes TALVORA_SOAK_SECONDS (30 by default) and its moments come from TALVORA_SOAK_SEED (a
// fresh seed by default); both are printed, so that a failing run can be repeated.
class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void windowUnderLoad();
};

void TestSoak::windowUnderLoad() {
    const int seconds = qEnvironmentVariableIsSet("TALVORA_SOAK_SECONDS")
                            ? qEnvironmentVariableIntValue("TALVORA_SOAK_SECONDS")
                            : 30;
    const quint32 seed = qEnvironmentVariableIsSet("TALVORA_SOAK_SEED")
                             ? quint32(qEnvironmentVariable("TALVORA_SOAK_SEED").toULong())
                             : QRandomGenerator::system()->generate();
    qInfo("soak: %d s, seed %u (TALVORA_SOAK_SEED=%u repeats it)", seconds, seed, seed);
    std::mt19937 random(seed);
    const auto between = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };

    QTemporaryDir dir;
    MainWindowFixture rig;
    MainWindow& window = rig.window;
    // The device has a password, so every log-in goes through the password dialog.
    simulator().setValue("PW", QByteArray::number(PasswordOffset + 1234));
    simulator().setLatency(200us);
    simulator().setStatusRate(1ms);
    simulator().setEventRate(10ms);

    int logins = 0;
    QTimer password;
    connect(&password, &QTimer::timeout, this, [&] {
        PasswordDialog& dialog = window.passwordDialog();
        if (!dialog.isVisible() || QApplication::activeModalWidget() != &dialog)
            return;
        dialog.entryEdit()->clear();
        QTest::keyClicks(dialog.entryEdit(), QStringLiteral("1234"));
        ++logins;
        dialog.okButton()->click();
    });
    password.start(10);
    MessageWatch messages;

    // Counted while the run goes: every tick of the window's timer, and whether the event list
    // ever held more than ten texts or took them out of order.
    int attachedTicks = 0;
    QStringList listFaults;
    QListWidget* events = window.eventList();
    TickWatch ticks(window.session());
    ticks.onTick = [&] {
        if (window.session().connection().isAttached())
            ++attachedTicks;
        const int count = events->count();
        if (count > 10)
            listFaults << QStringLiteral("%1 texts listed").arg(count);
        for (int i = 1; i < count; ++i) {
            if (eventNumber(events->item(i)->text()) <= eventNumber(events->item(i - 1)->text()))
                listFaults << events->item(i - 1)->text() + " before " + events->item(i)->text();
        }
    };

    bool running = true;
    int plugs = 0;
    int unplugs = 0;
    QTimer plugger;
    plugger.setSingleShot(true);
    connect(&plugger, &QTimer::timeout, this, [&] {
        if (!running)
            return;
        if (simulator().isPlugged()) {
            simulator().unplug();
            ++unplugs;
            plugger.start(between(20, 500));
        } else {
            simulator().plug();
            ++plugs;
            plugger.start(between(300, 4000));
        }
    });

    const QString fileName = dir.filePath(QStringLiteral("soak.kt5"));
    rig.saveName = fileName;
    rig.openName = fileName;
    int stores = 0;
    int saves = 0;
    int opens = 0;
    QTimer commander;
    commander.setSingleShot(true);
    connect(&commander, &QTimer::timeout, this, [&] {
        if (!running)
            return;
        // The commands are used as the user can: from the toolbar, when it shows.
        if (window.toolBar()->isVisible()) {
            switch (between(0, 2)) {
            case 0:
                ++stores;
                control<QToolButton>(window, "storeButton")->click();
                break;
            case 1:
                ++saves;
                control<QToolButton>(window, "saveButton")->click();
                break;
            default:
                if (QFile::exists(fileName)) {
                    ++opens;
                    control<QToolButton>(window, "openButton")->click();
                }
                break;
            }
        }
        if (running)
            commander.start(between(50, 600));
    });

    QElapsedTimer elapsed;
    elapsed.start();
    simulator().plug();
    ++plugs;
    plugger.start(between(300, 4000));
    commander.start(between(50, 600));
    QTest::qWait(seconds * 1000);
    running = false;
    plugger.stop();
    commander.stop();
    const qint64 soakMs = elapsed.elapsed();
    const int soakTicks = ticks.ticks();
    const int soakAttachedTicks = attachedTicks;

    // The tool comes back whole: plugged in once more, it logs in and reads the settings.
    if (!simulator().isPlugged()) {
        simulator().plug();
        ++plugs;
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.readyOnThisDevice(), 30000);
    simulator().setStatusRate(0ms);
    simulator().setEventRate(0ms);
    QTest::qWait(50);
    // Events still queued from the run are taken here, where the highest number tells how many
    // the device sent.
    int sentEvents = 0;
    HidConnection& connection = window.session().connection();
    for (QString text = connection.nextEvent().text; text != HidConnection::NoEventText;
         text = connection.nextEvent().text)
        sentEvents = std::max(sentEvents, eventNumber(text));
    for (int i = 0; i < events->count(); ++i)
        sentEvents = std::max(sentEvents, eventNumber(events->item(i)->text()));
    const int requests = static_cast<int>(simulator().requests().size());

    // The list shows the ten latest events, oldest first.
    for (int i = 1; i <= 12; ++i)
        simulator().sendEvent("Event " + QByteArray::number(sentEvents + i));
    const QString lastEvent = QStringLiteral("Event %1").arg(sentEvents + 12);
    QTRY_VERIFY_WITH_TIMEOUT(events->count() == 10 && events->item(9)->text() == lastEvent, 15000);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(events->item(i)->text(), QStringLiteral("Event %1").arg(sentEvents + 3 + i));

    // A store now reaches the device whole.
    simulator().clearRequests();
    const int messagesBefore = static_cast<int>(messages.texts.size());
    window.storeAll();
    QVERIFY(rig.commandDone());
    QCOMPARE(setRequests().size(), KeyOrder.size());
    QTest::qWait(50);
    QCOMPARE(messages.texts.size(), messagesBefore);

    qInfo("soak counts: %lld ms, %d ticks (%d attached), %d status reports (about, 1 per ms "
          "attached), %d events, %d plugs, %d unplugs, %d requests, %d log-ins, %d stores, "
          "%d saves, %d opens, %d messages",
          soakMs, soakTicks, soakAttachedTicks, soakAttachedTicks * 200, sentEvents, plugs, unplugs,
          requests, logins, stores, saves, opens, int(messages.texts.size()));
    QVERIFY2(listFaults.isEmpty(), qPrintable(listFaults.mid(0, 5).join("; ")));
    // Every tick ran: one per 200 ms of the run, however busy, with room for a loaded machine.
    const qint64 due = soakMs / 200;
    QVERIFY2(soakTicks >= due / 2 && soakTicks <= due + 2,
             qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(soakTicks).arg(soakMs)));
    QVERIFY2(plugs >= 2 && stores + saves + opens > 0, "the run exercised too little");
    QVERIFY(logins > 0);
    QCOMPARE(simulator().misuses(), QList<QByteArray>());
}

QTEST_MAIN(TestSoak)
#include "tst_Soak.moc"
