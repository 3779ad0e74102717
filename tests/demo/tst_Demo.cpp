#include "Application.h"
#include "Catalogue.h"
#include "Controls.h"
#include "DemoWindows.h"
#include "EventLogWindow.h"
#include "ModalAnswer.h"
#include "PasswordDialog.h"
#include "PdfText.h"
#include "Reports.h"
#include "SettingsGrid.h"
#include "SimCommunicator.h"
#include "StatusBar.h"

#include <map>
#include <set>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <hidapi.h>

namespace {

// Generous: the log-in and the reading of all settings take about a second, more on a
// loaded machine or under a sanitizer.
constexpr int ConnectTimeoutMs = 30000;

QString sampleValue(const QByteArray& key) {
    for (const auto& [sampleKey, value] : DemoCommunicator::sampleSettings()) {
        if (sampleKey == key)
            return QString::fromLatin1(value);
    }
    return QString();
}

QStringList items(const QListWidget* list) {
    QStringList items;
    for (int row = 0; row < list->count(); ++row)
        items << list->item(row)->text();
    return items;
}

// Types into a line edit as a user would: select what is there, type over it, press Enter.
void typeOver(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Answers the password dialog with four digits and OK.
void answerPassword(PasswordDialog& dialog, const QString& digits, int& shown) {
    answerDialog(&dialog, [&dialog, digits, &shown](QWidget*) {
        ++shown;
        dialog.entryEdit()->clear();
        QTest::keyClicks(dialog.entryEdit(), digits);
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
}

// Until the tool has logged in, read every setting and shown the firmware version.
bool waitConnected(DemoWindows& demo) {
    MainWindow& window = demo.Window;
    return QTest::qWaitFor(
        [&] {
            return window.toolBar()->isVisible() && window.session().ready() &&
                   !window.session().loggingIn() && !window.statusBar()->panelText(1).isEmpty();
        },
        ConnectTimeoutMs);
}

} // namespace

class TestDemo : public QObject {
    Q_OBJECT
private slots:
    void startsConnectedWithEverySettingShown();
    void sampleSettingsFitTheirRows_data();
    void sampleSettingsFitTheirRows();
    void sampleSettingsHoldEveryKeyOnce();
    void passwordStoredAsTheToolStoresIt_data();
    void passwordStoredAsTheToolStoresIt();
    void storedValuesOpeningWithNoDigits_data();
    void storedValuesOpeningWithNoDigits();
    void passwordEntriesRefused_data();
    void passwordEntriesRefused();
    void panelPasswordOpensTheTool();
    void passwordChangedByTheToolShowsInPanel();
    void simulatorStaysUsableWhileThePasswordIsAsked();
    void inputEventText_data();
    void inputEventText();
    void eventsReachTheTool();
    void statusReportsRepeatWhilePlugged();
    void unplugAndPlugAgain();
    void unplugDuringSlowStore();
    void slowAndSilentDevice_data();
    void slowAndSilentDevice();
    void reportOfTheDemoDevice();
    void options_data();
    void options();
    void closingTheToolEndsTheDemo();
};

void TestDemo::startsConnectedWithEverySettingShown() {
    DemoWindows demo;
    MainWindow& window = demo.Window;
    demo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->panelText(0), QString("USB: Connected"),
                              ConnectTimeoutMs);
    QVERIFY(waitConnected(demo));
    QVERIFY(window.settingsBox()->isVisible());
    QCOMPARE(window.statusBar()->panelText(1), QString("Firmware version KT5 2.14"));

    int shown = 0;
    for (const QString& key : window.model().keys()) {
        const QString value = window.model().value(key);
        QVERIFY2(!value.isEmpty(), qPrintable(key));
        QCOMPARE(value, sampleValue(key.toLatin1()));
        ++shown;
    }
    QCOMPARE(shown, 28);

    // The labels come alive with the sample live state.
    QTRY_COMPARE(window.stateLabel(StateField::GsmSignal)->text(), QString("23"));
    QCOMPARE(window.stateLabel(StateField::GsmSignal)->palette().color(QPalette::WindowText),
             QColor(0, 55, 0));
    QCOMPARE(window.stateLabel(StateField::SimStatus)->text(), QString("READY"));
    QCOMPARE(window.stateLabel(StateField::LineState)->text(), QString("ONHOOK"));
    QCOMPARE(window.stateLabel(StateField::InputZ1)->text(), QString("IDLE"));

    // The panel stands beside the tool, and shows what the tool asked for.
    QVERIFY(demo.panel.isVisible());
    QVERIFY(demo.panel.frameGeometry().left() > window.frameGeometry().right());
    QTRY_VERIFY(demo.panel.lbRequests->count() >= 30);
    QCOMPARE(demo.panel.lbRequests->item(0)->text(), QString("get PW"));
    QVERIFY(items(demo.panel.lbRequests).contains("get VSTR"));
}

void TestDemo::sampleSettingsFitTheirRows_data() {
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("requiredLength");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<bool>("forceUpper");
    const char* const tableNames[] = {"modem", "MS1", "MS2", "Z1", "Z2"};
    for (int table = 0; table < TableCount; ++table) {
        for (const SettingRow& row : catalogue()[table].rows) {
            QTest::addRow("%s %s", tableNames[table], row.caption)
                << QString::fromLatin1(row.allowed) << QString::fromLatin1(row.key)
                << row.requiredLength << row.maxLength << row.forceUpper;
        }
    }
}

// Every sample value is one the tool's own editors would accept, so that storing the sample
// back to the device or saving it to a file gives nothing a user could not have typed.
void TestDemo::sampleSettingsFitTheirRows() {
    QFETCH(QString, allowed);
    QFETCH(QString, key);
    QFETCH(int, requiredLength);
    QFETCH(int, maxLength);
    QFETCH(bool, forceUpper);
    const QString value = sampleValue(key.toLatin1());
    QVERIFY2(!value.isEmpty(), "every row shows a value");
    const QStringList lines = allowed.split('\n');
    if (lines.size() > 1) {
        QVERIFY2(lines.contains(value), qPrintable(value));
        return;
    }
    if (!allowed.isEmpty()) {
        for (const QChar c : value)
            QVERIFY2(allowed.contains(c), qPrintable(value));
        if (requiredLength > 0)
            QCOMPARE(value.size(), requiredLength);
        if (forceUpper)
            QCOMPARE(value, value.toUpper());
    }
    QVERIFY(value.size() <= maxLength);
}

void TestDemo::sampleSettingsHoldEveryKeyOnce() {
    std::set<QByteArray> keys;
    for (const auto& [key, value] : DemoCommunicator::sampleSettings())
        QVERIFY2(keys.insert(key).second, key.constData());
    QCOMPARE(keys.size(), size_t(30));
    QVERIFY(keys.count("PW"));
    QVERIFY(keys.count("VSTR"));
    QCOMPARE(sampleValue("PW"), QString("907381"));
}

void TestDemo::passwordStoredAsTheToolStoresIt_data() {
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("none") << "" << QByteArray("907381");
    QTest::newRow("four digits") << "1234" << QByteArray::number(1234 + PasswordOffset);
    QTest::newRow("leading zeros") << "0042" << QByteArray::number(42 + PasswordOffset);
    QTest::newRow("all zeros") << "0000" << QByteArray::number(PasswordOffset);
    QTest::newRow("all nines") << "9999" << QByteArray::number(9999 + PasswordOffset);
}

void TestDemo::passwordStoredAsTheToolStoresIt() {
    QFETCH(QString, digits);
    QFETCH(QByteArray, stored);
    DemoCommunicator communicator;
    QVERIFY(communicator.setPassword(digits));
    QCOMPARE(simulator().value("PW"), stored);
    QCOMPARE(communicator.password(), std::optional<QString>(digits));
}

void TestDemo::storedValuesOpeningWithNoDigits_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("below the offset") << QByteArray::number(PasswordOffset - 1);
    QTest::newRow("above the range") << QByteArray::number(PasswordOffset + 10000);
    QTest::newRow("zero") << QByteArray("0");
    QTest::newRow("not a number") << QByteArray("abc");
    QTest::newRow("empty") << QByteArray();
}

// A "PW" value that no four digits give, as another tool might have stored it: the panel
// says so rather than showing digits that would not open the device.
void TestDemo::storedValuesOpeningWithNoDigits() {
    QFETCH(QByteArray, stored);
    DemoCommunicator communicator;
    SimPanel panel(communicator);
    simulator().setValue("PW", stored);
    QCOMPARE(communicator.password(), std::nullopt);
    QTRY_VERIFY(panel.stPassword->text().contains("no four digits"));
}

void TestDemo::passwordEntriesRefused_data() {
    QTest::addColumn<QString>("entry");
    QTest::newRow("three digits") << "123";
    QTest::newRow("five digits") << "12345";
    QTest::newRow("a letter") << "12a4";
    QTest::newRow("a sign") << "-123";
    QTest::newRow("a blank") << " 123";
}

void TestDemo::passwordEntriesRefused() {
    QFETCH(QString, entry);
    DemoCommunicator communicator;
    QVERIFY(communicator.setPassword("1234"));
    QVERIFY(!communicator.setPassword(entry));
    QCOMPARE(communicator.password(), std::optional<QString>("1234"));
    QCOMPARE(storedPasswordOf(entry), std::nullopt);
}

// The digits typed into the panel are the digits that open the tool; a wrong entry is asked
// again.
void TestDemo::panelPasswordOpensTheTool() {
    DemoWindows demo;
    MainWindow& window = demo.Window;
    typeOver(demo.panel.edPassword, "0042");
    QTRY_VERIFY(demo.panel.stPassword->text().contains("0042"));
    QCOMPARE(simulator().value("PW"), QByteArray::number(42 + PasswordOffset));

    int shown = 0;
    PasswordDialog& dialog = demo.Window.passwordDialog();
    answerDialog(&dialog, [&](QWidget*) {
        ++shown;
        QTest::keyClicks(dialog.entryEdit(), "1111");
        answerPassword(dialog, "0042", shown);
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    demo.show();
    QVERIFY(waitConnected(demo));
    QCOMPARE(shown, 2);
    QVERIFY(window.settingsBox()->isVisible());
}

void TestDemo::passwordChangedByTheToolShowsInPanel() {
    DemoWindows demo;
    MainWindow& window = demo.Window;
    demo.show();
    QVERIFY(waitConnected(demo));
    QVERIFY(demo.panel.stPassword->text().contains("No password"));

    int shown = 0;
    answerPassword(demo.Window.passwordDialog(), "5678", shown);
    QTest::mouseClick(control<QToolButton>(window, "passwordButton"), Qt::LeftButton);
    QTRY_COMPARE(shown, 1);
    QTRY_COMPARE(simulator().value("PW"), QByteArray::number(5678 + PasswordOffset));
    QCOMPARE(demo.communicator.password(), std::optional<QString>("5678"));
    QTRY_VERIFY(demo.panel.stPassword->text().contains("5678"));
}

// The tool's questions hold up the tool's own window only: with the password asked, the
// simulator's window still takes clicks, so the device can be pulled out from it.
void TestDemo::simulatorStaysUsableWhileThePasswordIsAsked() {
    DemoWindows demo;
    MainWindow& window = demo.Window;
    typeOver(demo.panel.edPassword, "1234");
    PasswordDialog& dialog = demo.Window.passwordDialog();
    bool windowModal = false;
    answerDialog(&dialog, [&](QWidget*) {
        windowModal = dialog.windowModality() == Qt::WindowModal;
        QVERIFY(simulator().isPlugged());
        // On its box, at the left: the check box is wider than its text.
        QTest::mouseClick(demo.panel.cbPlugged, Qt::LeftButton, {},
                          QPoint(6, demo.panel.cbPlugged->height() / 2));
        QTRY_VERIFY(!simulator().isPlugged());
        QTRY_COMPARE(window.statusBar()->panelText(0), QString("USB: Disconnected"));
    });
    demo.show();
    QTRY_VERIFY_WITH_TIMEOUT(!simulator().isPlugged(), ConnectTimeoutMs);
    QVERIFY(windowModal);
    QTRY_COMPARE(window.statusBar()->panelText(0), QString("USB: Disconnected"));
    QTRY_VERIFY(!dialog.isVisible());
    QVERIFY(!window.settingsBox()->isVisible());
}

void TestDemo::inputEventText_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("eventCode");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("event"); // empty: none
    QTest::newRow("leaving idle is an alarm") << "Z1"
                                              << "130"
                                              << "IDLE"
                                              << "ALARM"
                                              << "E130 Z1 alarm";
    QTest::newRow("back to idle is a restore") << "Z2"
                                               << "131"
                                               << "TAMPER"
                                               << "IDLE"
                                               << "R131 Z2 restore";
    QTest::newRow("the input's own code") << "Z1"
                                          << "13A"
                                          << "IDLE"
                                          << "TAMPER"
                                          << "E13A Z1 alarm";
    QTest::newRow("alarm to tamper sends nothing") << "Z1"
                                                   << "130"
                                                   << "ALARM"
                                                   << "TAMPER"
                                                   << "";
    QTest::newRow("idle again sends nothing") << "Z1"
                                              << "130"
                                              << "IDLE"
                                              << "IDLE"
                                              << "";
    // The tool compares with case, so a device reporting "idle" is not idle.
    QTest::newRow("lower-case idle is an alarm") << "Z2"
                                                 << "131"
                                                 << "IDLE"
                                                 << "idle"
                                                 << "E131 Z2 alarm";
}

void TestDemo::inputEventText() {
    QFETCH(QString, input);
    QFETCH(QString, eventCode);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, event);
    const auto text = ::inputEventText(input, eventCode, before, after);
    QCOMPARE(text.value_or(QString()), event);
}

// Events from the start-up options, from the panel's Send button and from an input that
// goes into alarm all reach the tool's list, in the order they were sent.
void TestDemo::eventsReachTheTool() {
    DemoOptions options;
    options.events << "E305 System reset";
    DemoWindows demo(options);
    MainWindow& window = demo.Window;
    demo.show();
    QVERIFY(waitConnected(demo));
    QTRY_COMPARE(items(window.eventList()), QStringList{"E305 System reset"});

    typeOver(demo.panel.cbEvent->lineEdit(), "E602 Periodic test");
    QTest::mouseClick(demo.panel.btnEvent, Qt::LeftButton);
    QTRY_COMPARE(window.eventList()->count(), 2);

    typeOver(demo.panel.cbStatus.at(InputZ1Code)->lineEdit(), "ALARM");
    QTRY_COMPARE(window.stateLabel(StateField::InputZ1)->text(), QString("ALARM"));
    QCOMPARE(window.stateLabel(StateField::InputZ1)->palette().color(QPalette::WindowText),
             QColor(Qt::red));
    QTRY_COMPARE(items(window.eventList()),
                 (QStringList{"E305 System reset", "E602 Periodic test", "E130 Z1 alarm"}));

    typeOver(demo.panel.cbStatus.at(InputZ1Code)->lineEdit(), "IDLE");
    QTRY_COMPARE(window.eventList()->count(), 4);
    QCOMPARE(window.eventList()->item(3)->text(), QString("R130 Z1 restore"));
}

// The device sends every status report again and again while plugged in, with the panel's
// texts, so that the tool's labels stay current: read straight from the simulated device.
void TestDemo::statusReportsRepeatWhilePlugged() {
    DemoCommunicator communicator;
    SimPanel panel(communicator);
    panel.seGSM->setValue(9);
    hid_device_info* found =
        hid_enumerate(SimCommunicator::CommunicatorVendor, SimCommunicator::CommunicatorProduct);
    QVERIFY(found);
    hid_device* device = hid_open_path(found->path);
    hid_free_enumeration(found);
    QVERIFY(device);

    std::map<uint8_t, QStringList> seen;
    QElapsedTimer clock;
    clock.start();
    const auto allSeenTwice = [&] {
        for (const uint8_t code : DemoCommunicator::statusCodes()) {
            if (seen[code].size() < 2)
                return false;
        }
        return true;
    };
    while (!allSeenTwice() && clock.elapsed() < ConnectTimeoutMs) {
        QCoreApplication::processEvents();
        Report65 report{};
        if (hid_read_timeout(device, report.data() + 1, 64, 20) > 0)
            seen[inputCode(report)] << QString::fromLatin1(inputText(report));
    }
    hid_close(device);
    QVERIFY(allSeenTwice());
    QCOMPARE(seen[GsmSignalCode].constLast(), QString("9"));
    QCOMPARE(seen[LineStateCode].constLast(), QString("ONHOOK"));
    QCOMPARE(seen[InputZ2Code].constLast(), QString("IDLE"));
    QCOMPARE(simulator().misuses(), QList<QByteArray>());
}

void TestDemo::unplugAndPlugAgain() {
    DemoWindows demo;
    MainWindow& window = demo.Window;
    demo.show();
    QVERIFY(waitConnected(demo));

    QTest::keyClick(demo.panel.cbPlugged, Qt::Key_Space);
    QVERIFY(!simulator().isPlugged());
    QTRY_COMPARE(window.statusBar()->panelText(0), QString("USB: Disconnected"));
    QVERIFY(!window.toolBar()->isVisible());
    QVERIFY(!window.settingsBox()->isVisible());

    window.statusBar()->setPanelText(1, QString());
    QTest::keyClick(demo.panel.cbPlugged, Qt::Key_Space);
    QVERIFY(simulator().isPlugged());
    QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->panelText(0), QString("USB: Connected"),
                              ConnectTimeoutMs);
    QVERIFY(waitConnected(demo));
}

// The edge the demo is for: with a slow device there is time to pull it out while Store runs.
// The tool ends the Store, says that settings did not arrive, and logs in afresh on re-plug.
void TestDemo::unplugDuringSlowStore() {
    DemoWindows demo;
    MainWindow& window = demo.Window;
    demo.show();
    QVERIFY(waitConnected(demo));
    QTest::keyClick(demo.panel.cbSlow, Qt::Key_Space);
    QVERIFY(demo.communicator.isSlow());
    window.model().setValue(QStringLiteral("PORT1"), "20001");
    window.model().setValue(QStringLiteral("PORT2"), "20002");

    QString shownMessage;
    answerModal(
        &window, [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; },
        [&](QWidget* modal) {
            // The settings not stored, named in the message or, too many for it, in its details.
            auto* box = static_cast<QMessageBox*>(modal);
            shownMessage = box->detailedText().isEmpty() ? box->text() : box->detailedText();
        });
    // Unplugged while the first settings are still on their way.
    QTimer::singleShot(3 * DemoCommunicator::SlowLatencyMs, demo.panel.cbPlugged,
                       [&] { QTest::keyClick(demo.panel.cbPlugged, Qt::Key_Space); });
    QTest::mouseClick(control<QToolButton>(window, "storeButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.commands().running(), ConnectTimeoutMs);

    QVERIFY(!simulator().isPlugged());
    QTRY_COMPARE(window.statusBar()->panelText(0), QString("USB: Disconnected"));
    QVERIFY(!window.toolBar()->isVisible());
    QTRY_VERIFY(!shownMessage.isEmpty());
    QVERIFY(shownMessage.contains("Not sent:"));
    // Only some of the modem rows, which go first, went out: neither station's port arrived.
    QCOMPARE(simulator().value("PORT1"), QByteArray("10001"));
    QCOMPARE(simulator().value("PORT2"), QByteArray("10002"));

    // Plugged in again: the log-in's read offers to keep the ports that were not stored.
    QString offered;
    answerModal(
        &window, [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; },
        [&](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            offered = box->text();
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QStringLiteral("Keep my changes"))
                    button->click();
            }
        });
    QTest::keyClick(demo.panel.cbSlow, Qt::Key_Space);
    QTest::keyClick(demo.panel.cbPlugged, Qt::Key_Space);
    QVERIFY(waitConnected(demo));
    QVERIFY2(offered.contains("2 changes that were not stored"), qPrintable(offered));
    QCOMPARE(window.model().value(QStringLiteral("PORT2")), QString("20002"));
    QCOMPARE(window.model().changedKeys(), (QStringList{"PORT1", "PORT2"}));
}

void TestDemo::slowAndSilentDevice_data() {
    QTest::addColumn<bool>("slow");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("atLeastMs");
    QTest::newRow("normal") << false << false << "m2m.alarm" << 0;
    QTest::newRow("slow answers late")
        << true << false << "m2m.alarm" << DemoCommunicator::SlowLatencyMs;
    QTest::newRow("silent never answers") << false << true << "" << 0;
}

void TestDemo::slowAndSilentDevice() {
    QFETCH(bool, slow);
    QFETCH(bool, silent);
    QFETCH(QString, answer);
    QFETCH(int, atLeastMs);
    DemoWindows demo;
    MainWindow& window = demo.Window;
    demo.show();
    QVERIFY(waitConnected(demo));
    if (slow)
        QTest::keyClick(demo.panel.cbSlow, Qt::Key_Space);
    if (silent)
        QTest::keyClick(demo.panel.cbSilent, Qt::Key_Space);
    QCOMPARE(demo.communicator.isSlow(), slow);
    QCOMPARE(demo.communicator.isSilent(), silent);

    QElapsedTimer clock;
    clock.start();
    std::optional<SettingReply> reply;
    qint64 tookMs = 0;
    window.session().requests().get("APN", [&](const SettingReply& got) {
        tookMs = clock.elapsed();
        reply = got;
    });
    QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), ConnectTimeoutMs);
    QCOMPARE(reply->value, answer);
    QCOMPARE(reply->result, silent ? GetResult::NoAnswer : GetResult::Answered);
    QVERIFY(tookMs >= atLeastMs);
}

// The report of the demo device, saved by the demo's own option once the tool is ready, with
// its event log window open meanwhile.
void TestDemo::reportOfTheDemoDevice() {
    QTemporaryDir dir;
    DemoOptions options;
    options.EventLog = true;
    options.report = dir.filePath("visit.pdf");
    options.laterEvents = {"E602 Periodic test"};
    DemoWindows demo(options);
    MainWindow& window = demo.Window;
    // Values that show up nowhere else, so that a leak would be seen.
    simulator().setValue("APNPW", "s3cret-apn");
    simulator().setValue("SIMPIN", "4711");
    simulator().setValue("PORT1", "99999");
    demo.show();
    QVERIFY(waitConnected(demo));
    QVERIFY(window.eventLogWindow() && window.eventLogWindow()->isVisible());
    demo.communicator.setStatus(InputZ1Code, "ALARM");
    QTRY_COMPARE(window.stateLabel(StateField::InputZ1)->text(), QString("ALARM"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(options.report), ConnectTimeoutMs);
    QTRY_VERIFY(window.session()
                    .log()
                    .at(window.session().log().count() - 1)
                    .text.startsWith("Report saved"));

    int pages = 0;
    QString error;
    const QString text = pdfText(options.report, pages, error, false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(pages >= 1 && pages <= 2, qPrintable(QString::number(pages)));
    QStringList expected{"Talvora GPRS configuration report",
                         "Firmware version",
                         "KT5 2.14",
                         "Device: attached, logged in",
                         "Device state",
                         "Settings",
                         "Checks"};
    // Every grid's caption and every setting's caption, as in the grids.
    for (const TableIndex table : {GPRSConnectionTable, MSTable, BSTable, IN1Table, IN2Table}) {
        expected << window.gridBox(table)->title().trimmed();
        for (int row = 0; row < window.grid(table)->rowCount(); ++row)
            expected << window.grid(table)->cellText(row, 0);
    }
    // The device state as it reports it, the failing check, and the log of the visit: the input's
    // change and the event it sent.
    expected << "GSM signal (0-31)"
             << "23 (-67 dBm, excellent)"
             << "SIM status"
             << "READY"
             << "Monitoring station 2"
             << "m2m.alarm"
             << "203.0.113.10"
             << "Monitoring station 1, Port: expected a port number from 1 to 65535"
             << "Event log of the visit"
             << "Logged in (no password)"
             << "Z1: ALARM (was IDLE)"
             << "E130 Z1 alarm";
    for (const QString& line : expected)
        QVERIFY2(text.contains(line), qPrintable("the report lacks \"" + line + "\": " + text));
    // The APN password and the SIM PIN are masked; nothing else is.
    QCOMPARE(text.count("********"), 2);
    QVERIFY(!text.contains("s3cret-apn"));
    QVERIFY(!text.contains("4711"));
}

void TestDemo::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("eventLog");
    QTest::addColumn<QString>("report");
    QTest::newRow("none") << QStringList{} << true << "" << QStringList{} << false << "";
    QTest::newRow("event log and report")
        << QStringList{"--event-log", "--report", "/tmp/visit.pdf"} << true << "" << QStringList{}
        << true << "/tmp/visit.pdf";
    QTest::newRow("report without a file")
        << QStringList{"--report"} << false << "" << QStringList{} << false << "";
    QTest::newRow("an event at once and one later")
        << QStringList{"--event", "E602 Periodic test", "--later-event", "E130 Z1 alarm"} << true
        << "" << QStringList{"E602 Periodic test"} << false << "";
    QTest::newRow("password") << QStringList{"--password", "0042"} << true << "0042"
                              << QStringList{} << false << "";
    QTest::newRow("two events") << QStringList{"--event", "E130 Z1 alarm", "--event",
                                               "R130 Z1 restore"}
                                << true << "" << QStringList{"E130 Z1 alarm", "R130 Z1 restore"}
                                << false << "";
    QTest::newRow("short password")
        << QStringList{"--password", "123"} << false << "" << QStringList{} << false << "";
    QTest::newRow("password with a letter")
        << QStringList{"--password", "12a4"} << false << "" << QStringList{} << false << "";
    QTest::newRow("unknown option")
        << QStringList{"--usb"} << false << "" << QStringList{} << false << "";
    QTest::newRow("stray argument")
        << QStringList{"settings.kt5"} << false << "" << QStringList{} << false << "";
}

void TestDemo::options() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(QString, password);
    QFETCH(QStringList, events);
    QString error;
    const auto options = parseDemoOptions(QStringList{"talvora-gprs-demo"} + arguments, error);
    QCOMPARE(options.has_value(), valid);
    QCOMPARE(error.isEmpty(), valid);
    if (!valid)
        return;
    QCOMPARE(options->password, password);
    QCOMPARE(options->events, events);
    QFETCH(bool, eventLog);
    QFETCH(QString, report);
    QCOMPARE(options->laterEvents,
             arguments.contains("--later-event") ? QStringList{"E130 Z1 alarm"} : QStringList{});
    QCOMPARE(options->EventLog, eventLog);
    QCOMPARE(options->report, report);
}

// The panel is a window of its own, but only the tool's window keeps the demo running: the
// event loop ends when the tool is closed with the panel still shown. Runs the application's
// own loop, as the demo's main does, so it comes last.
void TestDemo::closingTheToolEndsTheDemo() {
    DemoWindows demo;
    demo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&demo.panel));
    QTimer::singleShot(100, &demo.Window, &QWidget::close);
    constexpr int StillRunning = 1;
    QTimer::singleShot(ConnectTimeoutMs, qApp, [] { QCoreApplication::exit(StillRunning); });
    QCOMPARE(QApplication::exec(), 0);
}

int main(int argc, char** argv) {
    Application app(argc, argv);
    TestDemo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Demo.moc"
