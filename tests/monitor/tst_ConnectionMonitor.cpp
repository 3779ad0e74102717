/*
 * Tests ConnectionMonitor and its free helpers RefreshLiveState and AddEventText against FakeHost,
 * a MonitorHost whose device is a handful of public fields that each test sets and then reads
 * back. MonitorRig owns a host and a monitor and ticks the monitor every 20 ms, so the QTRY and
 * qWait macros spin the event loop while the monitor logs in, reads tables and refreshes labels.
 * Some tests instead call Timer1Timer by hand to count ticks exactly. PasswordScript from
 * MonitorTestData.h answers each modal showing of the host's dialog. FakeHost::onRequest runs code
 * inside a request, which lets a test detach or re-plug the device partway through a read.
 */
#include "Catalogue.h"
#include "HidConnection.h"
#include "ConnectionMonitor.h"
#include "LiveState.h"
#include "MonitorHost.h"
#include "MonitorTestData.h"
#include "PasswordDialog.h"
#include "SettingsGrid.h"
#include "TTableRule.h"

#include <memory>
#include <optional>
#include <utility>

#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QSet>
#include <QTimer>
#include <QtTest>

namespace {

// Stands in for the main window: the device is a few fields, each request returns the value
// set for its key at once unless a test hooks it, and the controls are plain widgets.
class FakeHost : public MonitorHost {
public:
    // Every widget is parented to window, so the host owns them all. Each setting starts as "value
    // of KEY". PW starts at 907381, the value logIn_data treats as needing no password, so a plain
    // attach opens without showing the dialog.
    FakeHost() {
        // Pointers to the LiveStateLabels members, so that one loop can create all nine labels and
        // leave them showing "-".
        QLabel** const valueLabels[] = {&labels.stINPUT1,      &labels.stINPUT2, &labels.stPIN,
                                        &labels.stGSM,         &labels.stGPRS,   &labels.stLINE,
                                        &labels.stLASTSTATION, &labels.stMS1,    &labels.stMS2};
        for (QLabel** label : valueLabels)
            *label = new QLabel(QStringLiteral("-"), &window);
        labels.lbEvents = new QListWidget(&window);
        const auto& catalogue = catalogue();
        // Builds one grid per catalogue table, sized to that table's row count, wraps it in a
        // TTableRule with the table's caption width and fills it. value() and settingTables()
        // later walk these in the same order.
        for (int index = 0; index < TableCount; ++index) {
            auto* grid =
                new tStringGrid(static_cast<int>(catalogue[index].rows.size()), 100, &window);
            tables.push_back(std::make_unique<TTableRule>(grid, catalogue[index].CaptionWidth));
            FillTable(*tables.back(), catalogue[index]);
        }
        for (const QString& key : SettingKeysInReadOrder)
            settings[key] = QStringLiteral("value of ") + key;
        settings[QStringLiteral("PW")] = QStringLiteral("907381");
        settings[QStringLiteral("VSTR")] = QStringLiteral("2.07");
    }

    // An empty state means there is no device object, which is reported as nullopt. A detached
    // device still yields a sample, so deniedPath can reach the monitor while nothing is attached.
    std::optional<deviceSample> sampleDevice() override {
        if (!attached.state)
            return std::nullopt;
        return deviceSample{*attached.state, attached.count, deniedPath};
    }
    StatusTexts deviceStatus() override { return status; }
    // Takes one queued event per call. An empty queue gives "0" with stamp 0, the same text
    // eventList_data expects to add nothing to the list.
    StampedText nextEvent() override {
        if (events.isEmpty())
            return {QStringLiteral("0"), 0};
        return {events.takeFirst(), eventStamp};
    }
    // Hands over the records and the lost count and clears both, so the next tick sees neither
    // again.
    std::deque<DeviceRecord> takeDeviceRecords(qint64& lost) override {
        lost = std::exchange(recordsLost, 0);
        return std::exchange(records, {});
    }
    // Logs every key, including keys asked while detached. activeRequests is raised only around
    // onRequest, so maxActiveRequests above 1 would mean that a tick running inside a request
    // started a request of its own.
    SettingReply requestSetting(const QString& key) override {
        requests << key;
        if (!attached.value_or(false))
            return {GetResult::NoDevice, {}};
        ++activeRequests;
        maxActiveRequests = std::max(maxActiveRequests, activeRequests);
        // pwRequestsWhileSettingsShown is indexed by the bool: 0 while the settings are hidden, 1
        // while they are shown.
        if (key == QStringLiteral("PW"))
            ++pwRequestsWhileSettingsShown[settingsShown];
        if (onRequest)
            onRequest(key);
        --activeRequests;
        // A device that went away during the wait gives nothing back.
        if (!attached.value_or(false))
            return {GetResult::NoDevice, {}};
        if (silentKeys.contains(key))
            return {GetResult::NoAnswer, {}};
        // A key missing from the map answers with an empty text. That is how logIn_data's empty-PW
        // row is produced, because there the map entry is set to "".
        return {GetResult::Answered, settings.value(key)};
    }
    // Only records "key=value" and reports whether it was acknowledged. settings is left
    // unchanged, so a later PW read still returns the old value.
    bool setSetting(const QString& key, const QString& value) override {
        sets << key + QStringLiteral("=") + value;
        return acknowledges;
    }
    void commitEdits() override { ++commits; }
    void deviceValueRead(const QString& key, const QString& value) override {
        deviceValues[key] = value;
    }
    SettingValues unsentChanges() override { return unsent; }
    void offerToKeep(const SettingValues& replaced) override { offered << replaced; }
    // Tests read panel 0 for the USB state and panel 1 for the log-in or firmware text.
    void setPanelText(int panel, const QString& text, const QString& toolTip) override {
        panels[panel] = text;
        panelTips[panel] = toolTip;
    }
    void showSettings(bool shown) override { settingsShown = shown; }
    void showToolBar(bool shown) override { toolBarShown = shown; }
    LiveStateLabels stateLabels() override { return labels; }
    // Returns non-owning pointers; the host keeps ownership through tables.
    std::vector<TTableRule*> settingTables() override {
        std::vector<TTableRule*> list;
        for (const auto& table : tables)
            list.push_back(table.get());
        return list;
    }
    TPasswdFrm* PasswordDialog() override { return &dialog; }

    // Searches each table's caption-to-key map for the key and returns the value shown under that
    // caption. A key that no table holds returns a text no test expects, so the compare fails and
    // prints it.
    QString value(const QString& key) const {
        for (const auto& table : tables) {
            for (const auto& [caption, tableKey] : table->KeyOf()) {
                if (tableKey == key)
                    return table->GetValue(caption);
            }
        }
        return QStringLiteral("<no such key>");
    }

    // Whether the device is attached, or nothing without a device object. Every plug-in counts
    // as a new attachment, as the device link counts them.
    struct Attachment {
        // Empty means no device object. tickWithoutDeviceObjectKeepsItsFields resets it to show
        // that such a tick changes nothing.
        std::optional<bool> state;
        // Counts plug-ins, not assignments. For example, true, true gives 1, and true, false, true
        // gives 2. Tests compare this count with the attachment number carried by a DeviceRecord.
        int count = 0;
        // Counts a change to attached only when the device was detached before or there was no
        // state yet.
        Attachment& operator=(bool on) {
            if (on && !state.value_or(false))
                ++count;
            state = on;
            return *this;
        }
        // Drops the device object and leaves count as it is.
        void reset() { state.reset(); }
        bool value_or(bool otherwise) const { return state.value_or(otherwise); }
    } attached;
    // A communicator listed but closed to this user, while detached.
    QString deniedPath;
    int commits = 0;
    // Filled by deviceValueRead, keyed by setting key.
    SettingValues deviceValues;
    // Returned as is by unsentChanges().
    SettingValues unsent;
    QList<SettingValues> offered;
    StatusTexts status;
    // A queue that nextEvent drains from the front.
    QStringList events;
    // A single stamp shared by every queued event.
    qint64 eventStamp = 0;
    std::deque<DeviceRecord> records;
    // Passed out and reset by takeDeviceRecords; logTakesDeviceRecords expects the monitor to log
    // it as a lost-report count.
    qint64 recordsLost = 0;
    // The result setSetting returns, so a test can make the device refuse a change.
    bool acknowledges = true;
    // Keyed by setting key, including PW and VSTR. requestSetting answers from this map.
    QMap<QString, QString> settings;
    // Called inside each request, as the device's wait would be.
    std::function<void(const QString&)> onRequest;

    // Every requested key in order. Tests compare it with openingRequests() to pin both the order
    // and the point where the reading stopped.
    QStringList requests;
    QStringList sets;
    int activeRequests = 0;
    int maxActiveRequests = 0;
    // Index 0 counts PW requests made while the settings were hidden, index 1 those made while
    // they were shown.
    int pwRequestsWhileSettingsShown[2] = {0, 0};
    // Panel 0 starts as "USB: Disconnected", so it reads as detached before the first tick.
    QString panels[3] = {QStringLiteral("USB: Disconnected"), QString(), QString()};
    QString panelTips[3];
    // Requests of these keys are taken but never answered.
    QSet<QString> silentKeys;
    bool settingsShown = false;
    bool toolBarShown = false;

    // Declared first, so it exists when the constructor body parents widgets to it, and it is
    // destroyed last, after the TTableRule objects that hold its grids.
    QWidget window;
    // Value-initialised to null pointers until the constructor creates the widgets.
    LiveStateLabels labels{};
    std::vector<std::unique_ptr<TTableRule>> tables;
    TPasswdFrm dialog;
};

// The monitor over the fake host, ticked by its own timer at a quicker pace than the window's,
// exactly as the window's timer calls it.
struct MonitorRig {
    // The monitor is declared after the host because it takes a reference to it. The ticker is
    // declared last, so it is destroyed first and stops before the monitor goes. Ticks only arrive
    // while a test spins the event loop.
    MonitorRig() {
        QObject::connect(&ticker, &QTimer::timeout, &monitor, &ConnectionMonitor::Timer1Timer);
        ticker.start(20);
    }
    // Opened means connected, with the settings and the toolbar shown and panel 0 saying
    // connected.
    bool Open() const {
        return monitor.WasConnected && host.settingsShown && host.toolBarShown &&
               host.panels[0] == QStringLiteral("USB: Connected");
    }
    // Locked means connected with no connect run going, and the settings and toolbar still hidden.
    bool locked() const {
        return monitor.WasConnected && !monitor.ConnectRunning() && !host.settingsShown &&
               !host.toolBarShown && host.panels[0] == QStringLiteral("USB: Connected");
    }

    FakeHost host;
    ConnectionMonitor monitor{host};
    QTimer ticker;
};

// Reads the WindowText role, the colour that refresh compares against GoodColour, AlarmColour and
// Untouched.
QColor Colour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// The texts of the log's entries of one kind, oldest first.
QStringList logTexts(const EventLog& log, LogKind kind) {
    // Walks the log oldest first and keeps the texts of entries of the given kind, so tests can
    // compare the tool's own entries without the device's.
    QStringList texts;
    for (int i = 0; i < log.count(); ++i) {
        if (log.at(i).kind == kind)
            texts << log.at(i).text;
    }
    return texts;
}

// A colour no refresh ever sets, to tell which labels a refresh recoloured.
const QColor Untouched(0, 0, 200);

} // namespace

// Each slot that has a _data companion runs once per row that the companion adds.
class TestConnectionMonitor : public QObject {
    Q_OBJECT
private slots:
    void refresh_data();
    void refresh();
    void eventList_data();
    void eventList();
    void labelsWaitFourAttachedTicks();
    void tickWithoutDeviceObjectKeepsItsFields();
    void deviceWithoutPassword();
    void logIn_data();
    void logIn();
    void logInAgainAfterCancel();
    void detachClearsTheState_data();
    void detachClearsTheState();
    void noAccessIsSaid();
    void lockedMonitorKeepsRefreshingUntilDetach();
    void detachWhileDialogOpen();
    void detachWhileTablesAreRead();
    void reattachDuringLogInRequest();
    void reattachWhileDialogOpen();
    void detachedAtEachRequest_data();
    void detachedAtEachRequest();
    void passwordChange_data();
    void passwordChange();
    void logTakesDeviceRecords();
    void attachedComesBeforeTheDevicesReports_data();
    void attachedComesBeforeTheDevicesReports();
};

// One row per case. The colours string has one character per label, in the order of the status
// list.
void TestConnectionMonitor::refresh_data() {
    // Status texts and label texts in the order Z1, Z2, SIM, GSM, GPRS, line, last station,
    // station 1, station 2. Colours: G good, A alarm, - not recoloured.
    QTest::addColumn<QStringList>("status");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("colours");
    QTest::addColumn<bool>("eventTaken");

    // The baseline row. SIM and last station are never recoloured, as the '-' at their positions
    // shows.
    const QStringList good{"IDLE", "IDLE", "READY", "16", "OK", "ONHOOK", "MS1", "OK", "OK"};
    QTest::newRow("all good") << good << good << "GG-GGG-GG" << true;

    QStringList inputs = good;
    inputs[0] = "ALARM";
    inputs[1] = "idle";
    QTest::newRow("an input other than IDLE is alarm, lower-case idle too")
        << inputs << inputs << "AA-GGG-GG" << true;

    QStringList lowerOk = good;
    lowerOk[4] = "ok";
    lowerOk[7] = "ok";
    lowerOk[8] = "Ok";
    // "ok" and "Ok" count as alarm, so GPRS and station texts are compared with the exact case of
    // "OK".
    QTest::newRow("lower-case ok is alarm") << lowerOk << lowerOk << "GG-GAG-AA" << true;

    QStringList offHook = good;
    offHook[5] = "OFFHOOK";
    QTest::newRow("a line other than ONHOOK is alarm") << offHook << offHook << "GG-GGA-GG" << true;

    // GSM rows pin that 15 and 99 are alarm while 16 and 31 are good.
    QStringList gsm15 = good;
    gsm15[3] = "15";
    QTest::newRow("GSM 15 is alarm") << gsm15 << gsm15 << "GG-AGG-GG" << true;

    QStringList gsm31 = good;
    gsm31[3] = "31";
    QTest::newRow("GSM 31 is good") << gsm31 << gsm31 << "GG-GGG-GG" << true;

    QStringList gsm99 = good;
    gsm99[3] = "99";
    QTest::newRow("GSM 99, not known, is alarm") << gsm99 << gsm99 << "GG-AGG-GG" << true;

    // The texts FakeHost gives the labels at start.
    const QStringList before{"-", "-", "-", "-", "-", "-", "-", "-", "-"};
    // Builds a row whose GSM text is not a whole number. Only the first five labels (Z1, Z2, SIM,
    // GSM, GPRS) get texts; only Z1 and Z2 are recoloured, and no event is taken. The base is
    // offHook, so if the line were still updated it would show "OFFHOOK" in alarm instead of "-".
    const auto stopped = [&](const QString& gsm) {
        QStringList status = offHook;
        status[3] = gsm;
        QStringList shown = before;
        for (int i = 0; i < 5; ++i)
            shown[i] = status[i];
        return std::pair{status, shown};
    };
    const auto [emptyStatus, emptyShown] = stopped("");
    QTest::newRow("empty GSM stops after the GPRS text")
        << emptyStatus << emptyShown << "GG-------" << false;
    const auto [wordStatus, wordShown] = stopped("n/a");
    QTest::newRow("non-numeric GSM stops after the GPRS text")
        << wordStatus << wordShown << "GG-------" << false;
    const auto [fractionStatus, fractionShown] = stopped("15.5");
    QTest::newRow("a fraction is not a whole number")
        << fractionStatus << fractionShown << "GG-------" << false;

    // The markup text must appear as written; refresh checks that the label's format is PlainText.
    QStringList markup = good;
    markup[6] = "<b>MS2</b>";
    QTest::newRow("device texts are shown as plain text")
        << markup << markup << "GG-GGG-GG" << true;
}

// Paints every label Untouched first, so each compare can tell a recoloured label from one that
// refresh left alone.
void TestConnectionMonitor::refresh() {
    QFETCH(QStringList, status);
    QFETCH(QStringList, shown);
    QFETCH(QString, colours);
    QFETCH(bool, eventTaken);
    FakeHost host;
    const LiveStateLabels& l = host.labels;
    QLabel* const labels[] = {l.stINPUT1, l.stINPUT2,      l.stPIN, l.stGSM, l.stGPRS,
                              l.stLINE,   l.stLASTSTATION, l.stMS1, l.stMS2};
    for (QLabel* label : labels) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Untouched);
        label->setPalette(palette);
    }
    StatusTexts texts;
    texts.InputZ1 = status[0];
    texts.InputZ2 = status[1];
    texts.SimStatus = status[2];
    texts.GsmSignal = status[3];
    texts.GprsState = status[4];
    texts.LineState = status[5];
    texts.LastStation = status[6];
    texts.Station1State = status[7];
    texts.Station2State = status[8];
    texts.eventText = QStringLiteral("not shown");
    // A single event. The lambda returns "0" once it is empty, as FakeHost::nextEvent does, so a
    // second take would be visible.
    QStringList ring{"E1"};

    RefreshLiveState(
        texts,
        [&] {
            return StampedText{ring.isEmpty() ? QString("0") : ring.takeFirst(), 0};
        },
        host.labels);

    for (int i = 0; i < 9; ++i) {
        QCOMPARE(labels[i]->text(), shown[i]);
        // Labels that were set switch to PlainText; labels left at "-" keep AutoText.
        QCOMPARE(labels[i]->textFormat(), shown[i] == "-" ? Qt::AutoText : Qt::PlainText);
        const QColor expected = colours[i] == 'G'   ? GoodColour
                                : colours[i] == 'A' ? AlarmColour
                                                    : Untouched;
        QVERIFY2(Colour(labels[i]) == expected, qPrintable(QString("label %1").arg(i)));
    }
    // When the event is taken, the ring is empty and the list holds it; otherwise both are
    // unchanged.
    QCOMPARE(l.lbEvents->count(), eventTaken ? 1 : 0);
    QCOMPARE(ring.isEmpty(), eventTaken);
}

// The list keeps the ten latest events, and entries reading "0" or empty are skipped.
void TestConnectionMonitor::eventList_data() {
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("the empty-ring text adds nothing") << QStringList{"0", "0"} << QStringList{};
    QTest::newRow("an empty text adds nothing") << QStringList{""} << QStringList{};
    QTest::newRow("an event reading 0 is never listed")
        << QStringList{"E1", "0", "E2"} << QStringList{"E1", "E2"};
    // Builds E1 to E10, E1 to E11 and E1 to E12 in a single pass.
    QStringList ten, eleven, twelve;
    for (int i = 1; i <= 12; ++i) {
        if (i <= 10)
            ten << QString("E%1").arg(i);
        if (i <= 11)
            eleven << QString("E%1").arg(i);
        twelve << QString("E%1").arg(i);
    }
    QTest::newRow("ten events are all listed, oldest on top") << ten << ten;
    // mid(1) drops E1, the oldest; with twelve events mid(2) drops E1 and E2.
    QTest::newRow("after the eleventh the ten latest stay") << eleven << eleven.mid(1);
    QTest::newRow("after the twelfth the ten latest stay") << twelve << twelve.mid(2);
}

// Each listed item's tool tip must equal logTimeShown of the stamp under which its text arrived.
// For example, the third event is stamped start plus 2002 ms.
void TestConnectionMonitor::eventList() {
    QFETCH(QStringList, taken);
    QFETCH(QStringList, listed);
    QListWidget list;
    // Each event arrived a second and a millisecond after the one before.
    const qint64 start = QDateTime(QDate(2025, 5, 14), QTime(9, 41, 7, 250)).toMSecsSinceEpoch();
    // Keyed by text. Repeated "0" texts overwrite each other, which is harmless because they are
    // never listed.
    QMap<QString, QString> arrived;
    for (int i = 0; i < taken.size(); ++i) {
        const qint64 stamp = start + i * 1001;
        arrived[taken[i]] = logTimeShown(stamp);
        AddEventText(list, {taken[i], stamp});
    }
    QStringList items;
    for (int i = 0; i < list.count(); ++i) {
        items << list.item(i)->text();
        QCOMPARE(list.item(i)->toolTip(), arrived[list.item(i)->text()]);
    }
    QCOMPARE(items, listed);
    // Checks the tool-tip format itself, but only when the first event taken is still on top and
    // was not dropped by the cap or skipped.
    if (!listed.isEmpty() && listed.first() == taken.first())
        QCOMPARE(list.item(0)->toolTip(), QString("2025-05-14 09:41:07.250"));
}

// Ticks are called directly, so AttachTicks can be followed one step at a time. Labels stay "-"
// for four attached ticks and are first filled on the fifth, and each tick takes at most one
// event.
void TestConnectionMonitor::labelsWaitFourAttachedTicks() {
    FakeHost host;
    ConnectionMonitor monitor(host);
    host.status.GsmSignal = "20";
    host.status.InputZ1 = "IDLE";
    host.events = {"E1", "E2", "E3"};
    host.attached = true;
    // Ticks called one by one, with no event processing: the connect handling stays posted.
    for (int tick = 1; tick <= 4; ++tick) {
        monitor.Timer1Timer();
        QCOMPARE(monitor.AttachTicks, tick);
        QCOMPARE(host.labels.stGSM->text(), QString("-"));
    }
    QCOMPARE(monitor.DevicePresent, 1);
    QVERIFY(monitor.WasConnected);
    QCOMPARE(host.panels[0], QString("USB: Connected"));
    monitor.Timer1Timer();
    // AttachTicks stays at 4 once the labels are live.
    QCOMPARE(monitor.AttachTicks, 4);
    QCOMPARE(host.labels.stGSM->text(), QString("20"));
    QCOMPARE(host.labels.lbEvents->count(), 1);
    monitor.Timer1Timer();
    QCOMPARE(host.labels.lbEvents->count(), 2);

    host.status.GsmSignal = "21";
    host.attached = false;
    monitor.Timer1Timer();
    // A detach resets AttachTicks and DevicePresent and returns the labels to "-".
    QCOMPARE(monitor.AttachTicks, 0);
    QCOMPARE(monitor.DevicePresent, 0);
    QCOMPARE(host.panels[0], QString("USB: Disconnected"));
    // The labels went back to "-" with the device; the events of the earlier attach stay.
    QCOMPARE(host.labels.stGSM->text(), QString("-"));
    host.attached = true;
    // A re-attach waits four ticks again. E3, still queued from before, is taken on the fifth tick
    // and joins the two kept entries.
    for (int tick = 1; tick <= 4; ++tick)
        monitor.Timer1Timer();
    QCOMPARE(host.labels.stGSM->text(), QString("-"));
    monitor.Timer1Timer();
    QCOMPARE(host.labels.stGSM->text(), QString("21"));
    QCOMPARE(host.labels.lbEvents->count(), 3);
}

// A tick with no device object must leave every field as it was: presence, tick count, connection,
// session and panel.
void TestConnectionMonitor::tickWithoutDeviceObjectKeepsItsFields() {
    FakeHost host;
    ConnectionMonitor monitor(host);
    monitor.Timer1Timer();
    QCOMPARE(monitor.DevicePresent, 0);
    QVERIFY(!monitor.WasConnected);
    QCOMPARE(host.panels[0], QString("USB: Disconnected"));

    host.attached = true;
    monitor.Timer1Timer();
    monitor.Timer1Timer();
    // Recorded so that the tick after reset() can be shown to start no new session.
    const int session = monitor.Session();
    host.attached.reset();
    monitor.Timer1Timer();
    QCOMPARE(monitor.DevicePresent, 1);
    QCOMPARE(monitor.AttachTicks, 2);
    QVERIFY(monitor.WasConnected);
    QCOMPARE(monitor.Session(), session);
    QCOMPARE(host.panels[0], QString("USB: Connected"));
}

// With the no-password PW, attaching opens the monitor without showing the dialog and reads
// everything exactly once, in openingRequests order.
void TestConnectionMonitor::deviceWithoutPassword() {
    MonitorRig rig;
    FakeHost& host = rig.host;
    QStringList shownWhileReading;
    // Records "key:settings toolbar" as 0 or 1 at each request, for example "APN:10" when the
    // settings are shown and the toolbar hidden.
    host.onRequest = [&](const QString& key) {
        shownWhileReading
            << QString("%1:%2%3").arg(key).arg(host.settingsShown).arg(host.toolBarShown);
    };
    host.attached = true;
    QTRY_VERIFY(rig.Open());
    QTRY_COMPARE(host.panels[1], QString("Firmware version 2.07"));
    QCOMPARE(host.requests, openingRequests());
    // The settings appear after the log-in and before the reading, the toolbar after it.
    QCOMPARE(shownWhileReading.first(), QString("PW:00"));
    // Index 0 is the PW request, so setting i-1 sits at index i.
    for (int i = 1; i <= SettingKeysInReadOrder.size(); ++i)
        QCOMPARE(shownWhileReading[i], SettingKeysInReadOrder[i - 1] + ":10");
    QCOMPARE(shownWhileReading.last(), QString("VSTR:11"));
    for (const QString& key : SettingKeysInReadOrder)
        QCOMPARE(host.value(key), "value of " + key);
    // 1 means no request started inside another.
    QCOMPARE(host.maxActiveRequests, 1);
    QCOMPARE(host.dialog.isVisible(), false);
    QCOMPARE(logTexts(rig.monitor.Log, LogKind::Tool),
             (QStringList{"Device attached", "Logged in (no password)"}));
}

// The two sentinel texts are not PW values. logIn maps them to a silent PW key and to a detach
// inside the request.
void TestConnectionMonitor::logIn_data() {
    // The device's reply to "PW": a text it answered with, or one of these.
    const QString noDevice = "<gone while asked>";
    const QString noAnswer = "<no answer>";
    QTest::addColumn<QString>("pw");
    QTest::addColumn<QStringList>("answers");
    // What the tool does: "opens", "locked", "stops" (the device went), "retries" (no answer:
    // asks nothing, and asks the device again a few seconds later).
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("pwRequests");
    QTest::addColumn<QString>("logged"); // the tool's entry after "Device attached"
    QTest::addColumn<QString>("panel");  // status panel 1 afterwards

    const QString cannotRead = "Locked: the device's password cannot be read";
    const QString notEntered = "Locked: the password was not entered";
    QTest::newRow("no device: the device went while asked")
        << noDevice << QStringList{} << "stops" << 1 << "Device detached"
        << "";
    QTest::newRow("no answer: nothing asked, tried again")
        << noAnswer << QStringList{} << "retries" << 1
        << "The device does not answer; the log-in is tried again every 3 s"
        << "The device does not answer";
    QTest::newRow("an empty PW cannot be read, nothing asked")
        << "" << QStringList{} << "locked" << 1 << cannotRead
        << "The device's password cannot be read";
    QTest::newRow("a PW that is not a number cannot be read, nothing asked")
        << "12ab" << QStringList{} << "locked" << 1 << cannotRead
        << "The device's password cannot be read";
    QTest::newRow("the no-password value opens without asking")
        << "907381" << QStringList{} << "opens" << 1 << "Logged in (no password)"
        << "Firmware version 2.07";
    QTest::newRow("a password is asked for, the right entry opens")
        << storedPassword("1234") << QStringList{"1234"} << "opens" << 1 << "Logged in"
        << "Firmware version 2.07";
    // Each showing comes after its own PW request, so a wrong entry followed by the right one
    // makes two requests.
    QTest::newRow("a wrong entry asks again after a fresh PW request")
        << storedPassword("1234") << QStringList{"4321", "1234"} << "opens" << 2 << "Logged in"
        << "Firmware version 2.07";
    // "0042" is stored as 42 plus PasswordOffset, so an entry with leading zeros must be compared
    // as a number.
    QTest::newRow("entries with leading zeros")
        << storedPassword("0042") << QStringList{"0042"} << "opens" << 1 << "Logged in"
        << "Firmware version 2.07";
    QTest::newRow("Cancel locks and says so")
        << storedPassword("1234") << QStringList{"cancel"} << "locked" << 1 << notEntered
        << "Locked: no password entered";
    QTest::newRow("Cancel after wrong entries locks")
        << storedPassword("1234") << QStringList{"0000", "9999", "cancel"} << "locked" << 3
        << notEntered << "Locked: no password entered";
    QTest::newRow("a PW of -1 is not opened by Cancel")
        << "-1" << QStringList{"cancel"} << "locked" << 1 << notEntered
        << "Locked: no password entered";
    // The entry "0000" does not open a PW of 0, so the row asks again and then ends with Cancel.
    QTest::newRow("a PW of 0 is never matched") << "0" << QStringList{"0000", "cancel"} << "locked"
                                                << 2 << notEntered << "Locked: no password entered";
}

// The script is installed before the attach, so the first showing is already answered when the
// log-in reaches it.
void TestConnectionMonitor::logIn() {
    QFETCH(QString, pw);
    QFETCH(QStringList, answers);
    QFETCH(QString, outcome);
    QFETCH(int, pwRequests);
    QFETCH(QString, logged);
    QFETCH(QString, panel);
    MonitorRig rig;
    FakeHost& host = rig.host;
    // Turns the sentinel texts into a device that never answers PW, or one that goes away while PW
    // is being asked.
    if (pw == "<no answer>")
        host.silentKeys << "PW";
    else if (pw == "<gone while asked>")
        host.onRequest = [&host](const QString&) { host.attached = false; };
    else
        host.settings["PW"] = pw;
    QList<PasswordScript::Step> steps;
    for (const QString& answer : answers)
        steps << (answer == "cancel" ? PasswordScript::cancel() : PasswordScript::enter(answer));
    PasswordScript script(host.dialog, steps);
    host.attached = true;
    const EventLog& log = rig.monitor.Log;
    // Waits until the tool's entries are exactly "Device attached" followed by the expected one,
    // which also rules out extra entries.
    QTRY_COMPARE(logTexts(log, LogKind::Tool), (QStringList{"Device attached", logged}));
    if (outcome == "opens") {
        QTRY_VERIFY(rig.Open());
        QCOMPARE(log.at(log.indexOf(rig.monitor.LastLogInEntry())).text, logged);
    } else if (outcome == "locked") {
        // After locking, 100 ms of ticks must leave the monitor locked, and LastLogInEntry must
        // stay -1.
        QTRY_VERIFY(rig.locked());
        QVERIFY(rig.monitor.locked());
        QTest::qWait(100);
        QVERIFY(rig.locked());
        QCOMPARE(rig.monitor.LastLogInEntry(), qint64{-1});
    } else if (outcome == "stops") {
        QTRY_COMPARE(host.panels[0], QString("USB: Disconnected"));
        QVERIFY(!rig.monitor.locked());
    } else {
        QTRY_VERIFY(!rig.monitor.ConnectRunning());
        QVERIFY(!rig.monitor.locked());
        QVERIFY(!host.settingsShown);
    }
    QTRY_COMPARE(host.panels[1], panel);
    QCOMPARE(script.showings(), answers.size());
    QCOMPARE(host.requests.count("PW"), pwRequests);
    // An opened log-in adds 29 requests, the 28 settings plus VSTR; any other outcome asks nothing
    // but PW.
    QCOMPARE(host.requests.size(), outcome == "opens" ? pwRequests + 29 : pwRequests);
    QVERIFY(!host.dialog.isVisible());
    // The log-in dialog must carry its own title and prompt, which passwordChange contrasts with
    // the ones for a new password.
    if (!answers.isEmpty()) {
        QCOMPARE(host.dialog.windowTitle(), QString("Password"));
        QCOMPARE(host.dialog.lbx1->text(), QString("Enter password:"));
    }
    if (outcome == "retries") {
        // Asked again a few seconds later, without a password question; once the device
        // answers, the log-in goes on as usual.
        host.silentKeys.clear();
        // The wait allows one retry interval plus some slack. The second PW request opens without
        // a dialog and adds a third tool entry.
        QTRY_VERIFY_WITH_TIMEOUT(rig.Open(), ConnectionMonitor::LogInRetryMs + 2000);
        QCOMPARE(script.showings(), 0);
        QCOMPARE(host.requests.count("PW"), 2);
        QCOMPARE(logTexts(log, LogKind::Tool),
                 (QStringList{"Device attached", logged, "Logged in (no password)"}));
    }
}

// The first showing is cancelled and locks the monitor; LogInAgain then shows the dialog a second
// time and the right entry opens.
void TestConnectionMonitor::logInAgainAfterCancel() {
    // Locked by Cancel: Device > Log in asks again without a re-plug; a device that answers
    // no more is not asked.
    MonitorRig rig;
    FakeHost& host = rig.host;
    host.settings["PW"] = storedPassword("1234");
    PasswordScript script(host.dialog, {PasswordScript::cancel(), PasswordScript::enter("1234")});
    QSignalSpy lockedChanged(&rig.monitor, &ConnectionMonitor::LockedChanged);
    host.attached = true;
    QTRY_VERIFY(rig.locked());
    QVERIFY(rig.monitor.locked());
    // LockedChanged must have been emitted at least once by the time the monitor is locked.
    QVERIFY(!lockedChanged.isEmpty());
    rig.monitor.LogInAgain();
    QTRY_VERIFY(rig.Open());
    QVERIFY(!rig.monitor.locked());
    QCOMPARE(script.showings(), 2);
    QCOMPARE(host.requests.count("PW"), 2);
    // Open: asking again does nothing.
    rig.monitor.LogInAgain();
    QTest::qWait(200);
    QCOMPARE(host.requests.count("PW"), 2);
}

void TestConnectionMonitor::detachClearsTheState_data() {
    QTest::addColumn<bool>("replugWithoutLogIn");
    QTest::newRow("pulled out") << false;
    QTest::newRow("plugged in again, not logged into") << true;
}

// Works in both ways, pulling the device out or re-plugging one that is still asking for its
// password.
void TestConnectionMonitor::detachClearsTheState() {
    // Nothing a gone device last said may read as its state: the labels go back to "-" in
    // their first colour, and the firmware version goes; a re-plugged device that never logs
    // in shows none of the old one's.
    QFETCH(bool, replugWithoutLogIn);
    MonitorRig rig;
    FakeHost& host = rig.host;
    host.status.GsmSignal = "23";
    host.status.GprsState = "OK";
    host.status.InputZ1 = "ALARM";
    host.status.Station1State = "OK";
    host.attached = true;
    QTRY_COMPARE(host.panels[1], QString("Firmware version 2.07"));
    QTRY_COMPARE(host.labels.stGSM->text(), QString("23"));
    QCOMPARE(Colour(host.labels.stINPUT1), AlarmColour);
    host.events = {"E130 Z1 alarm"};
    QTRY_COMPARE(host.labels.lbEvents->count(), 1);

    const QLabel* labels[] = {host.labels.stINPUT1,      host.labels.stINPUT2, host.labels.stPIN,
                              host.labels.stGSM,         host.labels.stGPRS,   host.labels.stLINE,
                              host.labels.stLASTSTATION, host.labels.stMS1,    host.labels.stMS2};
    // Collects every mismatch: a non-empty panel 1, or a label that is not "-", not GoodColour or
    // has a tool tip. An empty list means everything was cleared.
    const auto cleared = [&] {
        QStringList wrong;
        if (!host.panels[1].isEmpty())
            wrong << "panel 1: " + host.panels[1];
        for (const QLabel* label : labels) {
            if (label->text() != "-" || Colour(label) != GoodColour || !label->toolTip().isEmpty())
                wrong << label->text();
        }
        return wrong;
    };
    host.attached = false;
    // Starts non-empty, so if the script step never runs the final compare fails.
    QStringList wrong{"not looked at"};
    if (replugWithoutLogIn) {
        QTRY_VERIFY(!rig.monitor.WasConnected);
        // A new PW makes the new device ask for a password, which gives a moment during its log-in
        // in which to inspect the labels.
        host.settings["PW"] = storedPassword("1234");
        // Looked at while the new device's password is asked, then cancelled.
        PasswordScript script(host.dialog, {[&](TPasswdFrm&) { wrong = cleared(); }});
        host.attached = true;
        QTRY_COMPARE(script.showings(), 1);
        QTRY_VERIFY(!host.dialog.isVisible());
    } else {
        QTRY_VERIFY(!rig.monitor.WasConnected);
        wrong = cleared();
    }
    QCOMPARE(wrong, QStringList());
    // The list of last events is a record, not a state: it stays.
    QCOMPARE(host.labels.lbEvents->count(), 1);
}

void TestConnectionMonitor::noAccessIsSaid() {
    // A communicator listed but closed to this user: status panel 0 says so, with the node in
    // its tool tip, and the log once; once it is gone, "USB: Disconnected" again.
    MonitorRig rig;
    FakeHost& host = rig.host;
    host.attached = false;
    host.deniedPath = "/dev/hidraw3";
    QTRY_COMPARE(host.panels[0], QString("USB: No access"));
    QVERIFY2(host.panelTips[0].contains("/dev/hidraw3"), qPrintable(host.panelTips[0]));
    // Lets several ticks pass, so the single log entry shows that no access is logged once, not
    // once per tick.
    QTest::qWait(100);
    QCOMPARE(logTexts(rig.monitor.Log, LogKind::Tool),
             QStringList{"No access to the communicator at /dev/hidraw3"});
    host.deniedPath.clear();
    QTRY_COMPARE(host.panels[0], QString("USB: Disconnected"));
    QCOMPARE(host.panelTips[0], QString());
    // Access granted: attached as usual.
    host.deniedPath = "/dev/hidraw3";
    QTRY_COMPARE(host.panels[0], QString("USB: No access"));
    host.deniedPath.clear();
    host.attached = true;
    QTRY_VERIFY(rig.Open());
    QCOMPARE(host.panelTips[0], QString());
}

// A locked monitor keeps refreshing labels and events while asking nothing more than the first PW.
// A re-plug starts a new log-in, which the second script step opens.
void TestConnectionMonitor::lockedMonitorKeepsRefreshingUntilDetach() {
    MonitorRig rig;
    FakeHost& host = rig.host;
    host.settings["PW"] = storedPassword("1234");
    PasswordScript script(host.dialog, {PasswordScript::cancel(), PasswordScript::enter("1234")});
    host.status.GsmSignal = "17";
    host.attached = true;
    QTRY_VERIFY(rig.locked());
    host.status.GsmSignal = "12";
    host.events = {"E1"};
    QTRY_COMPARE(host.labels.stGSM->text(), QString("12"));
    QTRY_COMPARE(host.labels.lbEvents->count(), 1);
    QVERIFY(rig.locked());
    QCOMPARE(host.requests, QStringList{"PW"});

    host.attached = false;
    QTRY_COMPARE(host.panels[0], QString("USB: Disconnected"));
    host.attached = true;
    QTRY_VERIFY(rig.Open());
    QCOMPARE(script.showings(), 2);
    QCOMPARE(host.requests.count("PW"), 2);
}

void TestConnectionMonitor::detachWhileDialogOpen() {
    MonitorRig rig;
    FakeHost& host = rig.host;
    host.settings["PW"] = storedPassword("1234");
    bool openAfterDetach = false;
    QString panelWhileOpen;
    // The step runs while the dialog is modal. Its QTRY waits spin the event loop, so ticks
    // refresh labels and notice the detach while the dialog stays on screen.
    PasswordScript script(host.dialog, {[&](TPasswdFrm& dialog) {
                              host.status.GsmSignal = "22";
                              QTRY_COMPARE(host.labels.stGSM->text(), QString("22"));
                              host.attached = false;
                              QTRY_COMPARE(host.panels[0], QString("USB: Disconnected"));
                              panelWhileOpen = host.panels[0];
                              openAfterDetach = dialog.isVisible();
                              // The right entry after the detach opens nothing.
                              PasswordScript::enter("1234")(dialog);
                          }});
    host.attached = true;
    QTRY_COMPARE(script.showings(), 1);
    QTRY_VERIFY(!rig.monitor.ConnectRunning());
    QTest::qWait(100);
    QVERIFY(openAfterDetach);
    QCOMPARE(panelWhileOpen, QString("USB: Disconnected"));
    QCOMPARE(host.panels[0], QString("USB: Disconnected"));
    QVERIFY(!rig.monitor.WasConnected);
    QVERIFY(!host.settingsShown);
    QVERIFY(!host.toolBarShown);
    // Entering the right password after the detach must start no settings reads, leave panel 1
    // empty and keep the monitor closed.
    QCOMPARE(host.requests, QStringList{"PW"});
    QVERIFY(host.panels[1].isEmpty());
}

// Detaches during the PORT1 request. Settings read earlier keep their new values, while PORT1 and
// the settings after it keep the old ones set here.
void TestConnectionMonitor::detachWhileTablesAreRead() {
    MonitorRig rig;
    FakeHost& host = rig.host;
    host.settings["PW"] = storedPassword("1234");
    PasswordScript script(host.dialog, {PasswordScript::enter("1234")});
    host.tables[1]->setValue("Port", "old port");
    host.tables[1]->setValue("Protocol", "old protocol");
    QStringList gsmWhileReading;
    host.onRequest = [&](const QString& key) {
        // Each request waits long enough for a few ticks, as a real one does.
        QTest::qWait(25);
        gsmWhileReading << host.labels.stGSM->text();
        if (key == "PORT1") {
            // The wait for the panel spins ticks inside the request, so the monitor sees the
            // detach before the request returns NoDevice.
            host.attached = false;
            QTRY_COMPARE(host.panels[0], QString("USB: Disconnected"));
        }
    };
    host.status.GsmSignal = "25";
    host.attached = true;
    QTRY_VERIFY(host.requests.contains("PORT1"));
    QTRY_VERIFY(!rig.monitor.ConnectRunning());
    QTest::qWait(100);
    // PORT1 is the last request, so nothing was asked after the detach.
    QCOMPARE(host.requests.last(), QString("PORT1"));
    QVERIFY(!host.settingsShown);
    QVERIFY(!host.toolBarShown);
    QVERIFY(host.panels[1].isEmpty());
    QCOMPARE(host.value("SIAOBJID1"), QString("value of SIAOBJID1"));
    QCOMPARE(host.value("PORT1"), QString("old port"));
    QCOMPARE(host.value("PROTO1"), QString("old protocol"));
    // The labels came alive while the tables were being read.
    QVERIFY2(gsmWhileReading.contains("25"), qPrintable(gsmWhileReading.join(',')));
}

// Inside the first PW request the device is pulled and plugged in again. The second check in
// requestSetting then sees it attached and answers. The expected two PW requests show that the new
// attachment starts its own log-in instead of using that reply.
void TestConnectionMonitor::reattachDuringLogInRequest() {
    MonitorRig rig;
    FakeHost& host = rig.host;
    bool replugged = false;
    host.onRequest = [&](const QString& key) {
        if (key != "PW" || replugged)
            return;
        replugged = true;
        host.attached = false;
        QTRY_COMPARE(host.panels[0], QString("USB: Disconnected"));
        host.attached = true;
        QTRY_COMPARE(host.panels[0], QString("USB: Connected"));
        // The new attach waits for this handling; it does not start inside its request.
        QTest::qWait(100);
    };
    host.attached = true;
    QTRY_VERIFY(rig.Open());
    QTRY_COMPARE(host.panels[1], QString("Firmware version 2.07"));
    // Two PW requests, then the full reading, with no request nested inside another.
    QCOMPARE(host.requests, openingRequests(2));
    QCOMPARE(host.maxActiveRequests, 1);
}

// The first showing is left half typed when the device is pulled out; the dialog stays open until
// the re-plug, and then the monitor closes it. The second showing, for the new attachment, gets
// the right entry.
void TestConnectionMonitor::reattachWhileDialogOpen() {
    MonitorRig rig;
    FakeHost& host = rig.host;
    host.settings["PW"] = storedPassword("1234");
    bool closedByMonitor = false;
    PasswordScript script(host.dialog, {[&](TPasswdFrm& dialog) {
                                            // Two digits only, so closing the dialog cannot be
                                            // mistaken for an OK press.
                                            QTest::keyClicks(dialog.edpw, "12");
                                            host.attached = false;
                                            QTRY_COMPARE(host.panels[0],
                                                         QString("USB: Disconnected"));
                                            QVERIFY(dialog.isVisible());
                                            host.attached = true;
                                            QTRY_VERIFY(!dialog.isVisible());
                                            closedByMonitor = true;
                                        },
                                        PasswordScript::enter("1234")});
    host.attached = true;
    QTRY_VERIFY(rig.Open());
    QVERIFY(closedByMonitor);
    QCOMPARE(script.showings(), 2);
    QCOMPARE(host.requests.count("PW"), 2);
    QCOMPARE(host.maxActiveRequests, 1);
}

// Covers the log-in, the first and last table keys, and the firmware request.
void TestConnectionMonitor::detachedAtEachRequest_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("in the log-in") << "PW";
    QTest::newRow("in the first table") << "APN";
    QTest::newRow("in the last table") << "IN2S";
    QTest::newRow("in the firmware version") << "VSTR";
}

// Detaches inside the request of the given key; after that no request may follow, and the monitor
// must stay closed with panel 1 empty.
void TestConnectionMonitor::detachedAtEachRequest() {
    QFETCH(QString, key);
    MonitorRig rig;
    FakeHost& host = rig.host;
    host.onRequest = [&](const QString& asked) {
        if (asked == key) {
            host.attached = false;
            QTRY_COMPARE(host.panels[0], QString("USB: Disconnected"));
        }
    };
    host.attached = true;
    QTRY_VERIFY(host.requests.contains(key));
    QTRY_VERIFY(!rig.monitor.ConnectRunning());
    // About three ticks, to show that no late request follows the detach.
    QTest::qWait(60);
    QCOMPARE(host.requests.last(), key);
    QVERIFY(!rig.monitor.WasConnected);
    QVERIFY(!host.settingsShown);
    QVERIFY(!host.toolBarShown);
    QVERIFY(host.panels[1].isEmpty());

    // The next attach logs in afresh and opens.
    host.onRequest = nullptr;
    host.requests.clear();
    host.attached = true;
    QTRY_VERIFY(rig.Open());
    QTRY_COMPARE(host.panels[1], QString("Firmware version 2.07"));
    QCOMPARE(host.requests, openingRequests());
}

// plug says what happens inside the dialog: "" stays attached, "out" detaches before the entry,
// and "out and in" also re-attaches.
void TestConnectionMonitor::passwordChange_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("plug");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<QStringList>("sets");
    QTest::addColumn<QStringList>("logged"); // the log's entries about the password
    const QStringList changed{"Password changed"};
    QTest::newRow("four digits are sent with the offset")
        << "2580"
        << "" << true << QStringList{"PW=" + storedPassword("2580")} << changed;
    // "0007" is sent as 7 plus PasswordOffset, a number with the zeros gone.
    QTest::newRow("leading zeros are not sent")
        << "0007"
        << "" << true << QStringList{"PW=" + QString::number(7 + PasswordOffset)} << changed;
    QTest::newRow("a change the device does not acknowledge is logged so")
        << "2580"
        << "" << false << QStringList{"PW=" + storedPassword("2580")}
        << QStringList{"Password change not acknowledged by the device"};
    QTest::newRow("Cancel sends nothing") << "cancel"
                                          << "" << true << QStringList{} << QStringList{};
    QTest::newRow("the close shortcut sends nothing")
        << "close"
        << "" << true << QStringList{} << QStringList{};
    QTest::newRow("an entry after a detach sends nothing")
        << "2580"
        << "out" << true << QStringList{} << QStringList{};
    QTest::newRow("a re-attach closes the dialog and sends nothing")
        << "2580"
        << "out and in" << true << QStringList{} << QStringList{};
}

// The monitor is opened first. btnPwdClick runs the modal dialog, so title, prompt and sets can be
// compared as soon as it returns.
void TestConnectionMonitor::passwordChange() {
    QFETCH(QString, answer);
    QFETCH(QString, plug);
    QFETCH(bool, acknowledged);
    QFETCH(QStringList, sets);
    QFETCH(QStringList, logged);
    MonitorRig rig;
    FakeHost& host = rig.host;
    host.acknowledges = acknowledged;
    host.attached = true;
    QTRY_VERIFY(rig.Open());
    QTRY_COMPARE(host.panels[1], QString("Firmware version 2.07"));

    QString title, prompt;
    PasswordScript script(host.dialog, {[&](TPasswdFrm& dialog) {
                              title = dialog.windowTitle();
                              prompt = dialog.lbx1->text();
                              if (plug.startsWith("out")) {
                                  host.attached = false;
                                  QTRY_VERIFY(!rig.monitor.WasConnected);
                              }
                              // After the re-attach the step only waits for the monitor to close
                              // the dialog and enters nothing.
                              if (plug == "out and in") {
                                  host.attached = true;
                                  QTRY_VERIFY(!dialog.isVisible());
                                  return;
                              }
                              if (answer == "cancel")
                                  PasswordScript::cancel()(dialog);
                              else if (answer == "close")
                                  dialog.close();
                              else
                                  PasswordScript::enter(answer)(dialog);
                          }});
    rig.monitor.btnPwdClick();
    QCOMPARE(title, QString("New password"));
    QCOMPARE(prompt, QString("Enter new password:"));
    QCOMPARE(host.sets, sets);
    QTRY_VERIFY(!rig.monitor.ConnectRunning());
    // Keeps only entries starting with "Password", so other tool entries do not affect the
    // compare.
    QCOMPARE(logTexts(rig.monitor.Log, LogKind::Tool).filter(QRegularExpression("^Password")),
             logged);
}

// One tick turns the queued records into log entries. The lost count comes first, carrying the
// first record's stamp, and then each record follows in order.
void TestConnectionMonitor::logTakesDeviceRecords() {
    FakeHost host;
    ConnectionMonitor monitor(host);
    const auto record = [](qint64 stamp, uint8_t code, const QString& text,
                           const QString& previous = {}) {
        return DeviceRecord{stamp, code, text, previous};
    };
    host.recordsLost = 3;
    host.records = {
        record(1000, EventCode, "E130 Z1 alarm"),  record(1001, InputZ1Code, "ALARM", "IDLE"),
        record(1002, GsmSignalCode, "23", "15"),   record(1003, GsmSignalCode, "99", "23"),
        record(1004, SimStatusCode, "READY"),      record(1005, LineStateCode, "", "ONHOOK"),
        record(1006, EventCode, "R130 Z1 restore")};
    monitor.Timer1Timer();
    const EventLog& log = monitor.Log;
    // Eight entries: the lost-count entry plus seven records.
    QCOMPARE(log.count(), 8);
    QCOMPARE(log.at(0).kind, LogKind::Tool);
    QCOMPARE(log.at(0).text, QString("3 device reports were lost before they reached the log"));
    QCOMPARE(log.at(0).stamp, qint64{1000});
    QCOMPARE(logTexts(log, LogKind::DeviceEvent),
             (QStringList{"E130 Z1 alarm", "R130 Z1 restore"}));
    // A status change reads "name: value (was previous)" with no "(was" part when there is no
    // previous text, and an empty value reads "(empty)". GSM values also get a reading, such as
    // "23, -67 dBm, excellent".
    QCOMPARE(logTexts(log, LogKind::StatusChange),
             (QStringList{"Z1: ALARM (was IDLE)", "GSM signal: 23, -67 dBm, excellent (was 15)",
                          "GSM signal: 99, unknown (was 23)", "SIM status: READY",
                          "Line state: (empty) (was ONHOOK)"}));
    // Entry i carries record i-1's stamp, because entry 0 is the lost-count notice.
    for (int i = 1; i < log.count(); ++i)
        QCOMPARE(log.at(i).stamp, qint64{1000 + i - 1});
    // Each status change knows its status and its new text, which the report counts on.
    QStringList statuses;
    // Status changes keep their code, name and raw value, so the empty line-state value stays
    // empty; every other entry has status 0.
    for (int i = 0; i < log.count(); ++i) {
        const LogEntry& entry = log.at(i);
        if (entry.kind == LogKind::StatusChange)
            statuses << QString("%1 %2=%3")
                            .arg(entry.status)
                            .arg(entry.statusName(), entry.statusValue());
        else
            QCOMPARE(entry.status, quint8{0});
    }
    QCOMPARE(statuses, (QStringList{QString("%1 Z1=ALARM").arg(InputZ1Code),
                                    QString("%1 GSM signal=23").arg(GsmSignalCode),
                                    QString("%1 GSM signal=99").arg(GsmSignalCode),
                                    QString("%1 SIM status=READY").arg(SimStatusCode),
                                    QString("%1 Line state=").arg(LineStateCode)}));

    // What the connection recorded before one of the tool's own moments goes in before it,
    // without waiting for the next tick.
    host.records = {record(QDateTime::currentMSecsSinceEpoch(), EventCode, "E602 Periodic test")};
    // A tool entry first pulls in the records still waiting, so the periodic test lands just
    // before it, and the next tick finds nothing new: 8 plus 2 makes 10.
    monitor.Log.addToolEntry("Settings stored: 28 of 28 acknowledged");
    QCOMPARE(log.at(log.count() - 2).text, QString("E602 Periodic test"));
    QCOMPARE(log.at(log.count() - 1).text, QString("Settings stored: 28 of 28 acknowledged"));
    monitor.Timer1Timer();
    QCOMPARE(log.count(), 10);
}

// Covers reports waiting at the attach tick, no waiting reports, and a re-plug between two ticks.
void TestConnectionMonitor::attachedComesBeforeTheDevicesReports_data() {
    QTest::addColumn<bool>("reportsWaiting");
    QTest::addColumn<bool>("replugged");
    QTest::newRow("reports sent before the tick noticed the device") << true << false;
    QTest::newRow("no report yet") << false << false;
    QTest::newRow("plugged in again between two ticks") << true << true;
}

// The reader thread stamps a new device's first reports up to a tick before the monitor sees the
// attachment; the log still starts that device's story with "Device attached", also when the
// device before it was pulled out and this one plugged in between two ticks.
void TestConnectionMonitor::attachedComesBeforeTheDevicesReports() {
    QFETCH(bool, reportsWaiting);
    QFETCH(bool, replugged);
    FakeHost host;
    ConnectionMonitor monitor(host);
    const EventLog& log = monitor.Log;
    // Stamped 150 ms in the past, so the reports predate the tick that notices the device.
    const qint64 sent = QDateTime::currentMSecsSinceEpoch() - 150;
    QStringList before;
    // The old device is seen by one tick, leaves one report and is pulled out. The new device's
    // reports are queued and it is plugged in before the next tick, so one tick has to cover both
    // stories.
    if (replugged) {
        host.attached = true;
        monitor.Timer1Timer();
        // The old device's last report, then the new one's first, all before the next tick.
        host.records = {DeviceRecord{sent - 10, InputZ1Code, "ALARM", "IDLE", 1}};
        host.attached = false;
        before = QStringList{"Device attached", "Z1: ALARM (was IDLE)", "Device detached"};
    }
    const int attachment = replugged ? 2 : 1;
    if (reportsWaiting) {
        host.records.push_back(DeviceRecord{sent, SimStatusCode, "READY", {}, attachment});
        host.records.push_back(
            DeviceRecord{sent + 1, EventCode, "E602 Periodic test", {}, attachment});
    }
    host.attached = true;
    // The record's last field is the attachment number, 2 after a re-plug, and it must match the
    // host's plug-in count.
    QCOMPARE(host.attached.count, attachment);
    const qint64 attachedAt = QDateTime::currentMSecsSinceEpoch();
    monitor.Timer1Timer();
    QStringList texts;
    for (int i = 0; i < log.count(); ++i)
        texts << log.at(i).text;
    const QStringList after =
        reportsWaiting ? QStringList{"Device attached", "SIM status: READY", "E602 Periodic test"}
                       : QStringList{"Device attached"};
    QCOMPARE(texts, before + after);
    const LogEntry& attached = log.at(static_cast<int>(before.size()));
    // With waiting reports on a first attach, "Device attached" takes the first report's stamp so
    // that it sorts before that report. Without reports it is stamped at the tick.
    if (reportsWaiting && !replugged) {
        QCOMPARE(attached.stamp, sent);
        QCOMPARE(log.at(1).stamp, sent);
    } else if (!replugged) {
        QVERIFY(attached.stamp >= attachedAt);
    }
}

// QTEST_MAIN supplies main, creates the application object the widgets need and runs every private
// slot.
QTEST_MAIN(TestConnectionMonitor)
#include "tst_ConnectionMonitor.moc"
