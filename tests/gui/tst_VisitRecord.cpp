#include "Catalogue.h"
#include "EventLogModel.h"
#include "EventLogWindow.h"
#include "MainWindowFixture.h"
#include "ModalAnswer.h"
#include "PasswordDialog.h"
#include "PdfText.h"
#include "ReportPdf.h"
#include "Reports.h"
#include "SaveFileDialog.h"
#include "SettingsGrid.h"
#include "StatusBar.h"
#include "VisitReport.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

QStringList texts(const EventLog& log, LogKind kind, int from = 0) {
    QStringList texts;
    for (int i = from; i < log.count(); ++i) {
        if (log.at(i).kind == kind)
            texts << log.at(i).text;
    }
    return texts;
}

// A visit's entries from short texts, a second apart from 14:00:00 on the day of `day`:
// "E text" a device event, "T text" a moment of the tool, "Z1=ALARM" or "GSM=12" a status change
// as the session logs it (the first after "T Device attached" without what it replaced).
std::vector<LogEntry> visit(const QDate& day, const QStringList& texts) {
    std::vector<LogEntry> entries;
    const qint64 start = QDateTime(day, QTime(14, 0)).toMSecsSinceEpoch();
    QMap<QString, QString> last;
    for (const QString& text : texts) {
        const qint64 stamp = start + static_cast<qint64>(entries.size()) * 1000;
        if (text.startsWith("E "))
            entries.emplace_back(stamp, LogKind::DeviceEvent, text.mid(2));
        else if (text.startsWith("T ")) {
            entries.emplace_back(stamp, LogKind::Tool, text.mid(2));
            if (text == "T Device attached")
                last.clear();
        } else {
            const QString name =
                text.section('=', 0, 0) == "GSM" ? "GSM signal" : text.section('=', 0, 0);
            const QString value = text.section('=', 1);
            QString logged = name + ": " + value;
            if (last.contains(name))
                logged += " (was " + last[name] + ")";
            last[name] = value;
            LogEntry entry(stamp, LogKind::StatusChange, logged);
            entry.status = name == "GSM signal" ? GsmSignalCode
                           : name == "Z1"       ? InputZ1Code
                                                : InputZ2Code;
            entry.valueFrom = static_cast<quint16>(name.size() + 2);
            entry.valueLength = static_cast<quint16>(value.size());
            entries.push_back(entry);
        }
    }
    return entries;
}

// Rows as "kind|text", "*" before the text of a bold one.
QStringList shownTexts(const std::vector<ReportLogRow>& rows) {
    QStringList shown;
    for (const ReportLogRow& row : rows)
        shown << row.kind + '|' + (row.bold ? "*" : "") + row.text;
    return shown;
}

QStringList repeated(const QString& text, int times) {
    QStringList texts;
    for (int i = 1; i <= times; ++i)
        texts << QString(text).replace("#", QString::number(i));
    return texts;
}

// GSM levels from 12 to 23 and back, `changes` of them.
QStringList gsmChanges(int changes) {
    QStringList texts;
    for (int i = 0; i < changes; ++i)
        texts << QString("GSM=%1").arg(12 + (i % 22 < 12 ? i % 22 : 22 - i % 22));
    return texts;
}

// A report of the simulated communicator's settings, logged in, with these entries.
VisitReport fullReport(const std::vector<LogEntry>& entries) {
    const SimFixture sim;
    VisitReport report;
    report.made = QDateTime::currentDateTime();
    report.visitBegan = report.made.toMSecsSinceEpoch() - 3600000;
    report.firmware = "KT5 2.14";
    report.firmwareCurrent = true;
    report.device = VisitReport::Link::LoggedIn;
    report.deviceState = {{"SIM status", "READY"}, {"GSM signal (0-31)", "23"}};
    report.groups = {{"Modem and GPRS", {}},
                     {"Monitoring station 1", {}},
                     {"Monitoring station 2", {}},
                     {"Z1", {}},
                     {"Z2", {}}};
    for (const CatalogueSetting& setting : settingsInOrder()) {
        const QString value = QString::fromLatin1(simulator().value(setting.row->key));
        report.groups[static_cast<size_t>(setting.table)].rows.push_back(
            {QString::fromLatin1(setting.row->caption),
             QString::fromLatin1(setting.row->key),
             value,
             {DeviceKnowledge::State::Holds, value, {}}});
    }
    report.entries = entries;
    return report;
}

// The gray levels of a PDF's page as pdftoppm draws it, 100 dots an inch.
QImage pageImage(const QString& pdf, int page, QString& error) {
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty()) {
        error = "pdftoppm missing: scripts/deps poppler-utils installs it";
        return {};
    }
    QProcess draw;
    draw.start(pdftoppm, {"-gray", "-r", "100", "-f", QString::number(page), "-l",
                          QString::number(page), pdf});
    if (!draw.waitForFinished(30000) || draw.exitCode() != 0) {
        error = "pdftoppm failed: " + QString::fromUtf8(draw.readAllStandardError());
        return {};
    }
    QImage image;
    image.loadFromData(draw.readAllStandardOutput(), "PGM");
    if (image.isNull())
        error = "pdftoppm gave no picture";
    return image;
}

} // namespace

class TestVisitRecord : public QObject {
    Q_OBJECT
private slots:
    void logHoldsTheWholeVisit();
    void lastEventsAndSignalShowMore();
    void eventLogWindow();
    void reportCases_data();
    void reportCases();
    void logCondensing_data();
    void logCondensing();
    void longLogOnTwoPages_data();
    void longLogOnTwoPages();
    void logTimesAcrossAClockChange();
    void wrapText_data();
    void wrapText();
};

void TestVisitRecord::logHoldsTheWholeVisit() {
    MainWindowFixture rig;
    MainWindow& window = rig.window;
    const EventLog& log = window.session().log();
    // Slow answers, so that the reading of the settings takes over a second while the device
    // sends a status report every millisecond (its nine texts, over and over) and an event every
    // 10 ms.
    simulator().setLatency(40ms);
    simulator().setStatusRate(1ms);
    simulator().setEventRate(10ms);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    simulator().plug();
    QVERIFY(QTest::qWaitFor([&] { return window.toolBar()->isVisible(); }, 20000));
    const qint64 readEnd = log.nextSequence();
    QTest::qWait(200);
    simulator().setEventRate(0ms);
    simulator().setStatusRate(0ms);
    // Z1 goes to alarm and back, and the signal drops.
    simulator().sendStatus(InputZ1Code, "ALARM");
    QTest::qWait(50);
    simulator().sendStatus(InputZ1Code, "IDLE");
    simulator().sendStatus(GsmSignalCode, "12");
    simulator().sendEvent("the last event");
    QTRY_VERIFY(texts(log, LogKind::DeviceEvent).contains("the last event"));
    const qint64 end = QDateTime::currentMSecsSinceEpoch();

    // Every event in order, none twice, none missing.
    QStringList events = texts(log, LogKind::DeviceEvent);
    QCOMPARE(events.takeLast(), QString("the last event"));
    QVERIFY(events.size() > 50);
    for (int i = 0; i < events.size(); ++i)
        QCOMPARE(events[i], QString("Event %1").arg(i + 1));
    // Events reached the log while the settings were read, between the log-in and the toolbar.
    const int loggedIn = log.indexOf(window.session().lastLogInEntry());
    QCOMPARE(log.at(loggedIn).text, QString("Logged in (no password)"));
    QVERIFY(texts(log, LogKind::DeviceEvent, loggedIn).size() >
            texts(log, LogKind::DeviceEvent, log.indexOf(readEnd)).size() + 10);
    // Thousands of status reports, each text recorded when it changed and only then.
    QCOMPARE(texts(log, LogKind::StatusChange),
             (QStringList{"GSM signal: 23, -67 dBm, excellent", "Z1: IDLE", "Z2: IDLE",
                          "SIM status: READY", "Line state: ONHOOK", "Last station: MS1",
                          "Monitoring station 1: OK", "Monitoring station 2: OK",
                          "GPRS connection: OK", "Z1: ALARM (was IDLE)", "Z1: IDLE (was ALARM)",
                          "GSM signal: 12, -89 dBm, fair (was 23)"}));
    QCOMPARE(texts(log, LogKind::Tool).mid(0, 2),
             (QStringList{"Device attached", "Logged in (no password)"}));
    // Times from the tool's start on that never go backwards.
    for (int i = 0; i < log.count(); ++i) {
        QVERIFY(log.at(i).stamp >= start && log.at(i).stamp <= end);
        if (i > 0)
            QVERIFY(log.at(i).stamp >= log.at(i - 1).stamp);
    }

    simulator().unplug();
    QTRY_COMPARE(texts(log, LogKind::Tool).last(), QString("Device detached"));
}

void TestVisitRecord::lastEventsAndSignalShowMore() {
    MainWindowFixture rig;
    MainWindow& window = rig.window;
    QVERIFY(rig.attach());
    simulator().sendStatus(GsmSignalCode, "23");
    simulator().sendEvent("E130 Z1 alarm");
    simulator().sendEvent("R130 Z1 restore");
    QListWidget* events = window.eventList();
    QTRY_COMPARE(events->count(), 2);
    const EventLog& log = window.session().log();
    for (int row = 0; row < events->count(); ++row) {
        const QListWidgetItem* item = events->item(row);
        int index = log.count() - 1;
        while (index >= 0 && log.at(index).text != item->text())
            --index;
        QVERIFY(index >= 0);
        QCOMPARE(item->toolTip(), logTimeShown(log.at(index).stamp));
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                    .match(item->toolTip())
                    .hasMatch());
    }
    QLabel* signal = window.stateLabel(StateField::GsmSignal);
    QCOMPARE(signal->text(), QString("23"));
    QCOMPARE(signal->toolTip(), QString("-67 dBm, excellent"));
    simulator().sendStatus(GsmSignalCode, "99");
    QTRY_COMPARE(signal->toolTip(), QString("unknown"));
}

void TestVisitRecord::eventLogWindow() {
    MainWindowFixture rig;
    MainWindow& window = rig.window;
    QVERIFY(!window.eventLogWindow());
    QVERIFY(rig.attach());
    // The list of last events takes events once the signal level is known.
    simulator().sendStatus(GsmSignalCode, "20");
    const EventLog& log = window.session().log();
    QTRY_VERIFY(texts(log, LogKind::StatusChange).contains("GSM signal: 20, -73 dBm, excellent"));
    rig.action("eventLogAction")->trigger();
    EventLogWindow* logWindow = window.eventLogWindow();
    QVERIFY(logWindow);
    QVERIFY(logWindow->isVisible());
    QVERIFY(!logWindow->isModal());
    QCOMPARE(logWindow->windowTitle(), QString("Event log"));
    const int rows = logWindow->logModel()->rowCount();
    QCOMPARE(rows, log.count());
    // New entries come in while it is open, and the main window goes on working.
    simulator().sendEvent("E602 Periodic test");
    QTRY_COMPARE(logWindow->logModel()->rowCount(), rows + 1);
    QCOMPARE(logWindow->logModel()->entryAt(rows).text, QString("E602 Periodic test"));
    QTRY_COMPARE(window.eventList()->count(), 1);
    // Shown again, it is the same window.
    logWindow->close();
    rig.action("eventLogAction")->trigger();
    QCOMPARE(window.eventLogWindow(), logWindow);
    QVERIFY(logWindow->isVisible());
}

// Plays a visit through the main window and the simulated communicator, step by step:
//   plug              plugs the device in and waits until the settings and firmware are read
//   plug, cancel      with the password 1234, and the password dialog cancelled
//   plug, reading     plugs it in and waits until it is logged in, its settings still being read
//   plug, pulled out after KEY
//                     plugs it in and pulls it out once it has answered the reading of KEY
//   unplug            pulls it out and waits until the tool has seen it go
//   ignore KEY        the device takes requests of KEY and answers none of them
//   latency MS        the device answers each request after MS milliseconds
//   set KEY=VALUE     changes a value in the tool, not stored
//   store             Store changes, to its end, its message closed
//   status NAME TEXT  the device reports a status text (NAME: Z1, Z2, GSM) and it is logged
//   event TEXT        the device sends an event and it is logged
//   gsm N             the device reports N changes of its GSM level, between 12 and 23
//   report NAME       File > Save report... into the test's folder as NAME
class VisitPlay {
public:
    VisitPlay(MainWindowFixture& fixture, const QString& folder)
        : rig(fixture), window(fixture.window), log(window.session().log()), dir(folder) {}

    bool Run(const QString& step) {
        const QString command = step.section(' ', 0, 0);
        const QString rest = step.section(' ', 1);
        if (step == "plug")
            return plug();
        if (step == "plug, cancel")
            return plugAndCancel();
        if (step == "plug, reading") {
            simulator().plug();
            return QTest::qWaitFor(
                [&] { return window.session().loggedIn() && !window.session().ready(); }, 20000);
        }
        if (step.startsWith("plug, pulled out after ")) {
            simulator().setUnplugAfterAnswer(step.section(' ', -1).toLatin1());
            simulator().plug();
            // The log has the going as the reader thread saw it; the session acts on it at its
            // next tick.
            return logged([](const LogEntry& entry) { return entry.text == "Device detached"; }) &&
                   QTest::qWaitFor([&] { return !window.session().attached(); }, 5000);
        }
        if (command == "ignore") {
            simulator().setIgnoredKey(rest.toLatin1());
            return true;
        }
        if (command == "latency") {
            simulator().setLatency(std::chrono::milliseconds(rest.toInt()));
            return true;
        }
        if (step == "store") {
            rig.action("storeChangesAction")->trigger();
            return rig.commandDone() && logged([](const LogEntry& entry) {
                       return entry.text.startsWith("Settings stored");
                   });
        }
        if (command == "unplug") {
            simulator().unplug();
            return QTest::qWaitFor([&] { return !window.session().attached(); }, 5000);
        }
        if (command == "set") {
            window.model().setValue(rest.section('=', 0, 0), rest.section('=', 1));
            return true;
        }
        if (command == "status") {
            const QString name = rest.section(' ', 0, 0);
            const QString text = rest.section(' ', 1);
            const uint8_t code = name == "Z1"   ? InputZ1Code
                                 : name == "Z2" ? InputZ2Code
                                                : GsmSignalCode;
            const QString change =
                (code == GsmSignalCode ? QString("GSM signal") : name) + ": " + text;
            simulator().sendStatus(code, text.toLatin1());
            return logged([&](const LogEntry& entry) { return entry.text.startsWith(change); });
        }
        if (command == "event") {
            simulator().sendEvent(rest.toLatin1());
            return logged([&](const LogEntry& entry) { return entry.text == rest; });
        }
        if (command == "gsm") {
            const int changes = rest.toInt();
            const int before = gsmChanges();
            for (int i = 1; i <= changes; ++i) {
                simulator().sendStatus(GsmSignalCode, QByteArray::number(12 + i % 12));
                // Each report its own, so that none replaces another before the reader
                // thread has seen it.
                QTest::qWait(2);
            }
            return QTest::qWaitFor(
                [&] {
                    log.catchUp();
                    return gsmChanges() >= before + changes;
                },
                10000);
        }
        if (command == "report") {
            // Named as the report's dialog names the file it is given.
            window.setFileChooser(MainWindow::FileQuestion::Report, [this, rest] {
                return rest.isEmpty()
                           ? QString()
                           : SaveFileDialog::withSuffix(dir + '/' + rest, QStringLiteral("pdf"));
            });
            rig.action("saveReportAction")->trigger();
            return true;
        }
        qWarning("unknown step %s", qPrintable(step));
        return false;
    }

    // The time of the last detach, as the report gives it.
    QString detachedAt() const {
        for (int i = log.count() - 1; i >= 0; --i) {
            if (log.at(i).text == "Device detached")
                return QDateTime::fromMSecsSinceEpoch(log.at(i).stamp).toString("HH:mm:ss");
        }
        return "(never)";
    }

private:
    bool plug() {
        simulator().plug();
        return QTest::qWaitFor(
            [&] { return rig.ready() && window.statusBar()->panelText(1).contains("KT5"); }, 20000);
    }

    bool plugAndCancel() {
        simulator().setValue("PW", "1234");
        answerDialog(&window.passwordDialog(),
                     [](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
        simulator().plug();
        return logged([](const LogEntry& entry) {
            return entry.text == "Locked: the password was not entered";
        });
    }

    bool logged(const std::function<bool(const LogEntry&)>& match) {
        return QTest::qWaitFor(
            [&] {
                log.catchUp();
                for (int i = log.count() - 1; i >= 0; --i) {
                    if (match(log.at(i)))
                        return true;
                }
                return false;
            },
            10000);
    }

    int gsmChanges() const {
        int changes = 0;
        for (int i = 0; i < log.count(); ++i)
            changes += log.at(i).status == GsmSignalCode;
        return changes;
    }

    MainWindowFixture& rig;
    MainWindow& window;
    EventLog& log;
    const QString dir;
    // The message that Store ends with when not every value was stored.
    MessageWatch messages;
};

void TestVisitRecord::reportCases_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("written"); // the last report's file; empty: none
    QTest::addColumn<int>("pages");
    // Texts the report shows, and texts it must not show; {detached} is the time of the last
    // detach, {dir} the folder of the report.
    QTest::addColumn<QStringList>("shows");
    QTest::addColumn<QStringList>("lacks");

    QTest::newRow("unstored edits are marked and listed, secrets masked")
        << QStringList{"plug",
                       "set PORT1=10005",
                       "set SIAPRE1=07",
                       "set APNPW=s3cret",
                       "set IP2=300.1.1.1",
                       "report site"}
        << "site.pdf" << 1
        << QStringList{"Device: attached, logged in",
                       "Firmware version: KT5 2.14 ",
                       "10005 (not stored)",
                       "4 values not stored:",
                       "Monitoring station 1, Port: 10005, not stored: the device holds 5000",
                       "Monitoring station 1, SIA prefix: 07, not stored: the device holds 01",
                       "******** (not stored)",
                       "Modem and GPRS, Password: ********, not stored: the device holds (empty)",
                       "Monitoring station 2, IP address: 300.1.1.1, not stored",
                       "1 of the settings fails its checks"}
        << QStringList{"s3cret", "as last read"};

    QTest::newRow("Z1 and Z2 tested, then 100 GSM changes: the tests stay, the changes that do not "
                  "fit summed up")
        << QStringList{"plug",
                       "status Z1 ALARM",
                       "event E130 Z1 alarm",
                       "status Z1 IDLE",
                       "event R130 Z1 restore",
                       "status Z2 ALARM",
                       "event E131 Z2 alarm",
                       "status Z2 IDLE",
                       "event R131 Z2 restore",
                       "gsm 100",
                       "report tests"}
        << "tests.pdf" << 2
        << QStringList{"E130 Z1 alarm",
                       "R130 Z1 restore",
                       "E131 Z2 alarm",
                       "R131 Z2 restore",
                       "Z1: IDLE (was ALARM)",
                       "Z2: IDLE (was ALARM)",
                       "Logged in (no password)",
                       "Device attached",
                       "GSM signal: 15, -83 dBm, fair (was 14)",
                       "GSM signal changed ",
                       " times, between 12 and 23, until"}
        << QStringList{"left out", "changed 100 times"};

    QTest::newRow("a re-plug after the tests keeps them and is marked")
        << QStringList{"plug", "event E130 Z1 alarm",      "event R130 Z1 restore", "unplug",
                       "plug", "event E602 Periodic test", "report replug"}
        << "replug.pdf" << 1
        << QStringList{"the device was re-plugged once, marked in the event log",
                       "E130 Z1 alarm",
                       "R130 Z1 restore",
                       "Device detached",
                       "Device attached (re-plug 1)",
                       "E602 Periodic test",
                       "Device: attached, logged in"}
        << QStringList{};

    QTest::newRow("no device: no state, the settings as last read")
        << QStringList{"plug", "status GSM 23", "set PORT1=10005", "unplug", "report gone"}
        << "gone.pdf" << 1
        << QStringList{"Device: not attached since {detached}",
                       "Firmware version: KT5 2.14, as last read",
                       "Not known: the device is not attached.",
                       "Settings as last read",
                       "The device is not attached: these are the values last read from it",
                       "10005 (not stored)",
                       "Port: 10005, not stored: the device holds 5000"}
        << QStringList{"GSM signal (0-31)", "23 (-67 dBm", "Device: attached"};

    QTest::newRow("before any log-in: settings not read, nothing checked")
        << QStringList{"report early"} << "early.pdf" << 1
        << QStringList{"Device: not attached ", "Firmware version: not read", "Settings not read",
                       "No entries."}
        << QStringList{"(empty)", "fail", "Checks", "not attached since"};

    QTest::newRow("password not entered: attached, settings not read")
        << QStringList{"plug, cancel", "report locked"} << "locked.pdf" << 1
        << QStringList{"Device: attached, not logged in", "Settings not read",
                       "Locked: the password was not entered"}
        << QStringList{"(empty)", "fail", "Checks", "Logged in"};

    QTest::newRow("a name with a dot gets .pdf")
        << QStringList{"report Smith 14.12.2026"} << "Smith 14.12.2026.pdf" << 1 << QStringList{}
        << QStringList{};
    QTest::newRow("a name with .PDF keeps it")
        << QStringList{"report site.PDF"} << "site.PDF" << 1 << QStringList{} << QStringList{};
    QTest::newRow("cancelled: nothing written")
        << QStringList{"report "} << "" << 0 << QStringList{} << QStringList{};

    QTest::newRow("the log names the report file, never its folder")
        << QStringList{"report first", "report second"} << "second.pdf" << 1
        << QStringList{"Report saved to first.pdf"} << QStringList{"{dir}"};

    QTest::newRow("GSM level 99 is unknown")
        << QStringList{"plug", "status GSM 23", "status GSM 99", "report unknown"} << "unknown.pdf"
        << 1 << QStringList{"99 (unknown)", "GSM signal: 99, unknown (was 23)"}
        << QStringList{"99 (-"};

    // PORT1's set gets no acknowledgement; the APN's cannot be sent at all.
    QTest::newRow("stored: one not acknowledged holds either value, one refused is not stored")
        << QStringList{"plug",  "ignore PORT1", "set PORT1=10009", "set APN=m2m\u20AC",
                       "store", "report stored"}
        << "stored.pdf" << 1
        << QStringList{"1 value sent and not acknowledged (the device may have taken it or not):",
                       "Monitoring station 1, Port: 10009, sent, not acknowledged: the device "
                       "holds 10009 or 5000",
                       "1 value not stored:",
                       "Modem and GPRS, GPRS APN: m2m\u20AC, not stored: the device holds internet",
                       "Settings stored: 0 of 2 acknowledged, 1 sent and not acknowledged, 1 not "
                       "sent"}
        << QStringList{"Port: 10009, not stored", "the device holds 5000", "2 values", "not read"};

    // IP1 unanswered: empty in the tool, which would fail the check of Z1's reporting to it.
    QTest::newRow("a setting the device did not answer is not read, not empty, and fails nothing")
        << QStringList{"ignore IP1", "plug", "report silent"} << "silent.pdf" << 1
        << QStringList{"IP address not read",
                       "1 setting not read: the device gave no answer, so what it holds is not "
                       "known: Monitoring station 1, IP address",
                       "Every value read passes its checks."}
        << QStringList{"IP address (empty)", "which has no IP address", "fail",
                       "not what the device holds"};

    QTest::newRow("saved while a re-plugged device is read: values and firmware as last read")
        << QStringList{"plug", "unplug", "latency 150", "plug, reading", "report reading"}
        << "reading.pdf" << 1
        << QStringList{"Device: attached, logged in, its settings being read",
                       "Firmware version: KT5 2.14, as last read", "Settings as last read",
                       "The device is being read; these are the values last read"}
        << QStringList{"Device: attached, logged in ", "Firmware version: KT5 2.14 "};

    QTest::newRow("pulled out during the reading: the rest never read, not listed as differing")
        << QStringList{"plug, pulled out after PORT1", "report pulled"} << "pulled.pdf" << 1
        << QStringList{"Device: not attached since {detached}",
                       "Firmware version: not read",
                       "Settings as last read",
                       "19 settings not read from a device in this visit:",
                       "Monitoring station 1, Protocol",
                       "Z2, Reporting"}
        << QStringList{"not what the device holds", "from the device", "fail"};

    // Characters a secret may not hold are not named, nor counted.
    QTest::newRow("a secret tells neither its characters nor how many")
        << QStringList{"plug", "set APNPW=p\u0001w\u0002", "set SIMPIN=12ab", "report secret"}
        << "secret.pdf" << 1
        << QStringList{"Modem and GPRS, Password: ********, not stored: the device holds (empty)",
                       "Modem and GPRS, PIN code: ********, not stored: the device holds ********",
                       "Modem and GPRS, Password: one or more characters cannot be sent",
                       "Modem and GPRS, PIN code: one or more characters not allowed here"}
        << QStringList{"U+0001", "U+0002", "a character", "12ab", "\u201C"};
}

// Each case read back from the PDF, as a customer reads it.
void TestVisitRecord::reportCases() {
    QFETCH(QStringList, steps);
    QFETCH(QString, written);
    QFETCH(int, pages);
    QFETCH(QStringList, shows);
    QFETCH(QStringList, lacks);
    QTemporaryDir dir;
    MainWindowFixture rig;
    rig.window.updateCommands();
    QVERIFY(rig.action("saveReportAction")->isEnabled());
    VisitPlay play(rig, dir.path());
    for (const QString& step : steps)
        QVERIFY2(play.Run(step), qPrintable(step));

    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    if (written.isEmpty()) {
        QCOMPARE(files, QStringList());
        return;
    }
    QVERIFY2(files.contains(written), qPrintable(files.join(", ")));
    const EventLog& log = rig.window.session().log();
    QCOMPARE(log.at(log.count() - 1).text, "Report saved to " + written);
    int shownPages = 0;
    QString error;
    const QString text = pdfText(dir.filePath(written), shownPages, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const auto filled = [&](QString expected) {
        return expected.replace("{detached}", play.detachedAt()).replace("{dir}", dir.path());
    };
    for (const QString& expected : shows)
        QVERIFY2(text.contains(filled(expected)), qPrintable(filled(expected) + "\n" + text));
    for (const QString& unexpected : lacks)
        QVERIFY2(!text.contains(filled(unexpected)), qPrintable(filled(unexpected) + "\n" + text));
    QCOMPARE(shownPages, pages);
    // The report holds the whole visit.
    QVERIFY(!rig.action("saveReportAction")->toolTip().contains("log-in"));
}

void TestVisitRecord::logCondensing_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("room"); // the most rows that fit
    QTest::addColumn<QStringList>("rows");

    const QStringList tests{"T Device attached", "T Logged in", "Z1=ALARM",
                            "E E130 Z1 alarm",   "Z1=IDLE",     "E R130 Z1 restore"};
    QTest::newRow("everything fits: every entry as it is")
        << tests << 6 << QStringList{"tool|Device attached",
                                     "tool|Logged in",
                                     "status|Z1: ALARM",
                                     "event|E130 Z1 alarm",
                                     "status|Z1: IDLE (was ALARM)",
                                     "event|R130 Z1 restore"};
    QTest::newRow("the GSM changes after the tests summed up, the tests kept")
        << tests + gsmChanges(70) << 10
        << QStringList{
               "tool|Device attached",
               "tool|Logged in",
               "status|Z1: ALARM",
               "event|E130 Z1 alarm",
               "status|Z1: IDLE (was ALARM)",
               "event|R130 Z1 restore",
               "status|GSM signal first reported, then changed 69 times, between 12 and 23, "
               "until 14:01:15"};
    QTest::newRow("a run of changes ends at an event, one change stays as it is")
        << QStringList{"GSM=12", "E E1", "GSM=14", "GSM=15", "GSM=13", "E E2", "GSM=20"} << 5
        << QStringList{"status|GSM signal: 12", "event|E1",
                       "status|GSM signal changed 3 times, between 13 and 15, until 14:00:04",
                       "event|E2", "status|GSM signal: 20 (was 13)"};
    QTest::newRow("the status that changed most often goes first")
        << QStringList{"E E1", "Z1=ALARM", "GSM=12", "GSM=13", "Z1=IDLE", "GSM=14", "E E2"} << 5
        << QStringList{"event|E1", "status|Z1: ALARM",
                       "status|GSM signal first reported, then changed 2 times, between 12 and 14, "
                       "until 14:00:05",
                       "status|Z1: IDLE (was ALARM)", "event|E2"};
    QTest::newRow("texts of a status are named, and the level 99 as unknown")
        << QStringList{"E E1",      "Z1=ALARM", "Z1=IDLE", "Z1=ALARM", "Z1=TROUBLE",
                       "Z1=BYPASS", "GSM=20",   "GSM=99",  "GSM=17",   "E E2"}
        << 4
        << QStringList{"event|E1",
                       "status|Z1 first reported, then changed 4 times, as ALARM, IDLE, TROUBLE "
                       "and others, until 14:00:05",
                       "status|GSM signal first reported, then changed 2 times, between 17 and 20, "
                       "at times unknown, until 14:00:08",
                       "event|E2"};
    QTest::newRow("runs too many: one row per status for the whole visit heads the table")
        << QStringList{"E E1",    "GSM=12", "Z1=ALARM", "E E2", "GSM=13",
                       "Z1=IDLE", "E E3",   "GSM=14",   "E E4"}
        << 6
        << QStringList{"status|GSM signal first reported, then changed 2 times, between 12 and "
                       "14, until 14:00:07",
                       "status|Z1 first reported, then changed once, as ALARM and IDLE, until "
                       "14:00:05",
                       "event|E1",
                       "event|E2",
                       "event|E3",
                       "event|E4"};
    QTest::newRow("events alone do not fit: the middle of the visit left out, said so")
        << repeated("E E#", 10) << 5
        << QStringList{"event|E1", "event|E2",
                       "|*6 device events and moments of the tool left out here; the event log "
                       "holds them",
                       "event|E9", "event|E10"};
    QTest::newRow("events and status changes do not fit: statuses summed up, events left out")
        << repeated("E E#", 6) + gsmChanges(3) << 4
        << QStringList{"status|GSM signal first reported, then changed 2 times, between 12 and "
                       "14, until 14:00:08",
                       "event|E1",
                       "|*4 device events and moments of the tool left out here; the event log "
                       "holds them",
                       "event|E6"};
    QTest::newRow("most rows of a run fit: they stay, the rest of the run summed up")
        << QStringList{"E E1"} + gsmChanges(10) + QStringList{"E E2"} << 10
        << QStringList{"event|E1",
                       "status|GSM signal: 12",
                       "status|GSM signal: 13 (was 12)",
                       "status|GSM signal: 14 (was 13)",
                       "status|GSM signal: 15 (was 14)",
                       "status|GSM signal: 16 (was 15)",
                       "status|GSM signal: 17 (was 16)",
                       "status|GSM signal: 18 (was 17)",
                       "status|GSM signal changed 3 times, between 19 and 21, until 14:00:10",
                       "event|E2"};
    QTest::newRow("most rows of a run do not fit: the whole run summed up")
        << QStringList{"E E1"} + gsmChanges(10) + QStringList{"E E2"} << 6
        << QStringList{"event|E1",
                       "status|GSM signal first reported, then changed 9 times, between 12 and 21, "
                       "until 14:00:10",
                       "event|E2"};
    QTest::newRow("first reports after re-plugs are no changes")
        << QStringList{"T Device attached", "GSM=23", "E E1", "T Device detached",
                       "T Device attached", "GSM=23", "E E2", "T Device detached",
                       "T Device attached", "GSM=23", "E E3"}
        << 9
        << QStringList{"status|GSM signal first reported on 3 plug-ins, at 23, until 14:00:09",
                       "tool|Device attached",
                       "event|E1",
                       "tool|Device detached",
                       "tool|*Device attached (re-plug 1)",
                       "event|E2",
                       "tool|Device detached",
                       "tool|*Device attached (re-plug 2)",
                       "event|E3"};
    QTest::newRow("lost reports and re-plugs are never left out")
        << repeated("E E#", 5) +
               QStringList{"T Device detached", "T Device attached",
                           "T 7 device reports were lost before they reached the log"} +
               repeated("E E#", 10).mid(5)
        << 6
        << QStringList{"event|E1",
                       "|*5 device events and moments of the tool left out here; the event log "
                       "holds them",
                       "tool|*Device attached (re-plug 1)",
                       "tool|7 device reports were lost before they reached the log",
                       "|*4 device events and moments of the tool left out here; the event log "
                       "holds them",
                       "event|E10"};
    QTest::newRow("each re-plug marked")
        << QStringList{"T Device attached", "E E1",
                       "T Device detached", "T Device attached",
                       "T Device detached", "T Device attached"}
        << 10 << QStringList{"tool|Device attached", "event|E1",
                             "tool|Device detached", "tool|*Device attached (re-plug 1)",
                             "tool|Device detached", "tool|*Device attached (re-plug 2)"};
}

// What the log table keeps when the visit does not fit, with the room given in rows.
void TestVisitRecord::logCondensing() {
    QFETCH(QStringList, entries);
    QFETCH(int, room);
    QFETCH(QStringList, rows);
    VisitReport report;
    report.made = QDateTime(QDate(2026, 12, 14), QTime(15, 0));
    report.entries = visit(report.made.date(), entries);
    LogSpace space;
    space.mostRows = room;
    space.fits = [room](const std::vector<ReportLogRow>& shown) {
        return static_cast<int>(shown.size()) <= room;
    };
    QCOMPARE(shownTexts(visitReportLog(report, space)), rows);
}

void TestVisitRecord::longLogOnTwoPages_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // in the tool and on the device
    QTest::addColumn<bool>("cut");      // shown cut, with an ellipsis
    // No dash: pdftotext joins a line that ends in one to the next as a word cut in two.
    QTest::newRow("a long APN wraps after a dot or a slash")
        << "APN"
        << "m2m.telematics.provider.example.com/alarm/receivers" << false;
    QString endless;
    while (endless.size() < 4303)
        endless += "m2m.example.com/";
    QTest::newRow("a value of 4,303 characters is cut, the settings kept on their page")
        << "APN" << endless.left(4303) << true;
    QTest::newRow("a secret of 4,303 characters is eight mask characters")
        << "APNPW" << QString(4303, 's') << false;
}

// A log of more events than two pages hold: the report keeps to two pages, with the first and
// the latest events, says how many it left out, repeats the log's column headings on page 2 and
// closes page 1's part of the table with its rule. A long value wraps after a dot or a slash;
// one longer than any setting holds is cut, and leaves the log its room.
void TestVisitRecord::longLogOnTwoPages() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, cut);
    VisitReport report = fullReport(
        visit(QDate::currentDate(), QStringList{"T Device attached"} + repeated("E Event #", 500)));
    for (VisitReport::Group& group : report.groups) {
        for (VisitReport::Setting& setting : group.rows) {
            if (setting.key == key)
                setting.value = setting.known.value = value;
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("long.pdf");
    QVERIFY(writeVisitReport(report, path));
    int pages = 0;
    QString error;
    const QString text = pdfText(path, pages, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(pages, 2);
    QCOMPARE(text.count("Time Kind Text"), 2);
    const QRegularExpressionMatch leftOut =
        QRegularExpression("(\\d+) device events and moments of the tool left out here")
            .match(text);
    QVERIFY2(leftOut.hasMatch(), qPrintable(text));
    // The shown and the left out make the whole log, from its first entry to its last.
    int shown = 0;
    for (int i = 1; i <= 500; ++i)
        shown += text.contains(QString("event Event %1 ").arg(i));
    QVERIFY(text.contains("Device attached"));
    QVERIFY(text.contains("event Event 1 "));
    QVERIFY(text.contains("event Event 500 "));
    QVERIFY(shown > 60);
    QCOMPARE(shown + 1 + leftOut.captured(1).toInt(), 501);

    // Page 1: the lowest thing drawn above the footer's line is the table's closing rule, not
    // its last row's text.
    const QImage page = pageImage(path, 1, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const auto drawn = [&page](int y) {
        for (int x = 0; x < page.width(); ++x) {
            if (qGray(page.pixel(x, y)) < 200)
                return true;
        }
        return false;
    };
    int lowest = page.height() - 1;
    for (const bool skipped : {false, true, false}) {
        while (lowest > 0 && drawn(lowest) == skipped)
            --lowest;
    }
    QVERIFY(lowest > page.height() / 2);
    int longestRun = 0;
    for (int y = lowest - 1; y <= lowest; ++y) {
        int run = 0;
        for (int x = 0; x < page.width(); ++x) {
            run = qGray(page.pixel(x, y)) < 240 ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
    }
    QVERIFY2(longestRun > page.width() * 7 / 10,
             qPrintable(QString("longest run %1 of %2").arg(longestRun).arg(page.width())));

    // Every setting is on page 1, the last of each column too.
    QCOMPARE(text.count("Link test period"), 2);
    QCOMPARE(text.count("Reporting"), 2);
    QCOMPARE(text.contains(QChar(0x2026)), cut);
    if (isSecret(key)) {
        QCOMPARE(text.count("********"), 2);
        QVERIFY(!text.contains("sss"));
        return;
    }
    // Read column by column, a cell's lines follow one another: the value is cut only after a
    // dot or a slash.
    const QString start = cut ? value.left(30) : value;
    const QString columns = pdfText(path, pages, error, false);
    QString pattern = QRegularExpression::escape(start.left(1));
    for (const QChar c : start.mid(1))
        pattern += "( ?)" + QRegularExpression::escape(QString(c));
    const QRegularExpressionMatch wrapped = QRegularExpression(pattern).match(columns);
    QVERIFY2(wrapped.hasMatch(), qPrintable(columns));
    int breaks = 0;
    for (int i = 1; i < start.size(); ++i) {
        if (!wrapped.captured(i).isEmpty()) {
            ++breaks;
            QVERIFY2(QString("./").contains(start[i - 1]), qPrintable(wrapped.captured(0)));
        }
    }
    QVERIFY2(breaks >= 1, qPrintable(wrapped.captured(0)));
}

// Two tests 1 min 45 s apart across the end of summer time read as what they are, not as an hour
// apart: a time carries its offset from UTC at the first row and where it changes, and a time of
// the visit where it differs from the report's.
void TestVisitRecord::logTimesAcrossAClockChange() {
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    const qint64 change = QDateTime(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
    std::vector<LogEntry> entries;
    entries.emplace_back(change - 120000, LogKind::DeviceEvent, "E602 Periodic test");
    entries.emplace_back(change - 30000, LogKind::DeviceEvent, "E130 Z1 alarm");
    entries.emplace_back(change + 75000, LogKind::DeviceEvent, "E131 Z2 alarm");
    entries.emplace_back(change + 120000, LogKind::DeviceEvent, "R131 Z2 restore");
    VisitReport report = fullReport(entries);
    report.made = QDateTime::fromMSecsSinceEpoch(change + 600000);
    report.visitBegan = change - 3600000;
    QTemporaryDir dir;
    const QString path = dir.filePath("clock.pdf");
    const bool written = writeVisitReport(report, path);
    qputenv("TZ", previous);
    tzset();
    QVERIFY(written);
    int pages = 0;
    QString error;
    const QString text = pdfText(path, pages, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const QString line :
         {"Made 2026-10-25 02:10:00 (UTC+01:00)", "Visit began 02:00:00 +02:00, when the tool",
          "2026-10-25 02:58:00.000 +02:00 event E602 Periodic test",
          "2026-10-25 02:59:30.000 event E130 Z1 alarm",
          "2026-10-25 02:01:15.000 +01:00 event E131 Z2 alarm",
          "2026-10-25 02:02:00.000 event R131 Z2 restore"})
        QVERIFY2(text.contains(line), qPrintable(line + "\n" + text));
}

void TestVisitRecord::wrapText_data() {
    // Widths in characters, each character one wide.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("fits whole") << "Z1 alarm" << 10 << QStringList{"Z1 alarm"};
    QTest::newRow("at the last blank")
        << "alarm zone restore" << 12 << QStringList{"alarm zone", "restore"};
    QTest::newRow("after a dot of a long name")
        << "m2m.telematics.example.com" << 16 << QStringList{"m2m.telematics.", "example.com"};
    QTest::newRow("after a slash or a dash") << "http://x.invalid/path-to/page" << 19
                                             << QStringList{"http://x.invalid/", "path-to/page"};
    QTest::newRow("a blank early in the line gives way to a dot near its end")
        << "a verylongname.example" << 16 << QStringList{"a verylongname.", "example"};
    QTest::newRow("a blank late in the line before a dot further back")
        << "x.y then some words" << 12 << QStringList{"x.y then", "some words"};
    QTest::newRow("nothing sensible: where the line is full")
        << "ABCDEFGHIJKLMNOPQRST" << 8 << QStringList{"ABCDEFGH", "IJKLMNOP", "QRST"};
    QTest::newRow("never after a leading minus")
        << "-1234567890" << 5 << QStringList{"-1234", "56789", "0"};
    QTest::newRow("its own line breaks")
        << "one\ntwo\r\nthree" << 10 << QStringList{"one", "two", "three"};
    QTest::newRow("empty") << "" << 5 << QStringList{""};
}

void TestVisitRecord::wrapText() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QStringList, lines);
    QCOMPARE(::wrapText(text, width, [](QStringView part) { return qreal(part.size()); }), lines);
}

QTEST_MAIN(TestVisitRecord)
#include "tst_VisitRecord.moc"
