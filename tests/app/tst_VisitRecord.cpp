#include "Catalogue.h"
#include "EventLogModel.h"
#include "LogFrm.h"
#include "MainWindowFixture.h"
#include "PdfText.h"
#include "TStatusBar.h"
#include "TStringGrid.h"
#include "VisitRecord.h"
#include "VisitReport.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

QStringList Texts(const EventLog& log, LogKind kind, int from = 0) {
    QStringList texts;
    for (int i = from; i < log.Count(); ++i) {
        if (log.At(i).Kind == kind)
            texts << log.At(i).Text;
    }
    return texts;
}

} // namespace

class TestVisitRecord : public QObject {
    Q_OBJECT
private slots:
    void logHoldsTheWholeVisit();
    void lastEventsAndSignalShowMore();
    void eventLogWindow();
    void reportOfALongVisitKeepsToTwoPages();
    void saveReportFromTheMenu_data();
    void saveReportFromTheMenu();
};

void TestVisitRecord::logHoldsTheWholeVisit() {
    MainWindowFixture window;
    TFormMain& form = window.Form();
    const EventLog& log = form.Monitor->Log;
    // Slow answers, so that the reading of the settings takes over a second while the device
    // sends a status report every millisecond (its nine texts, over and over) and an event every
    // 10 ms.
    Sim().SetLatency(40ms);
    Sim().SetStatusRate(1ms);
    Sim().SetEventRate(10ms);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    Sim().Plug();
    QVERIFY(QTest::qWaitFor([&] { return form.ToolBar1->isVisible(); }, 20000));
    const qint64 readEnd = log.NextSequence();
    QTest::qWait(200);
    Sim().SetEventRate(0ms);
    Sim().SetStatusRate(0ms);
    // Z1 goes to alarm and back, and the signal drops.
    Sim().SendStatus(InputZ1Code, "ALARM");
    QTest::qWait(50);
    Sim().SendStatus(InputZ1Code, "IDLE");
    Sim().SendStatus(GsmSignalCode, "12");
    Sim().SendEvent("the last event");
    QTRY_VERIFY(Texts(log, LogKind::DeviceEvent).contains("the last event"));
    const qint64 end = QDateTime::currentMSecsSinceEpoch();

    // Every event in order, none twice, none missing.
    QStringList events = Texts(log, LogKind::DeviceEvent);
    QCOMPARE(events.takeLast(), QString("the last event"));
    QVERIFY(events.size() > 50);
    for (int i = 0; i < events.size(); ++i)
        QCOMPARE(events[i], QString("Event %1").arg(i + 1));
    // Events reached the log while the settings were read, between the log-in and the toolbar.
    const int loggedIn = log.IndexOf(form.Monitor->LastLogInEntry());
    QCOMPARE(log.At(loggedIn).Text, QString("Logged in (no password)"));
    QVERIFY(Texts(log, LogKind::DeviceEvent, loggedIn).size() >
            Texts(log, LogKind::DeviceEvent, log.IndexOf(readEnd)).size() + 10);
    // Thousands of status reports, each text recorded when it changed and only then.
    QCOMPARE(Texts(log, LogKind::StatusChange),
             (QStringList{"GSM signal: 23, -67 dBm, excellent", "Z1: IDLE", "Z2: IDLE",
                          "SIM status: READY", "Line state: ONHOOK", "Last station: MS1",
                          "Monitoring station 1: OK", "Monitoring station 2: OK",
                          "GPRS connection: OK", "Z1: ALARM (was IDLE)", "Z1: IDLE (was ALARM)",
                          "GSM signal: 12, -89 dBm, fair (was 23)"}));
    QCOMPARE(Texts(log, LogKind::Tool).mid(0, 2),
             (QStringList{"Device attached", "Logged in (no password)"}));
    // Times from the tool's start on that never go backwards.
    for (int i = 0; i < log.Count(); ++i) {
        QVERIFY(log.At(i).Stamp >= start && log.At(i).Stamp <= end);
        if (i > 0)
            QVERIFY(log.At(i).Stamp >= log.At(i - 1).Stamp);
    }

    Sim().Unplug();
    QTRY_COMPARE(Texts(log, LogKind::Tool).last(), QString("Device detached"));
}

void TestVisitRecord::lastEventsAndSignalShowMore() {
    MainWindowFixture window;
    TFormMain& form = window.Form();
    QVERIFY(window.Attach());
    Sim().SendStatus(GsmSignalCode, "23");
    Sim().SendEvent("E130 Z1 alarm");
    Sim().SendEvent("R130 Z1 restore");
    QTRY_COMPARE(form.lbEvents->count(), 2);
    const EventLog& log = form.Monitor->Log;
    for (int row = 0; row < form.lbEvents->count(); ++row) {
        const QListWidgetItem* item = form.lbEvents->item(row);
        int index = log.Count() - 1;
        while (index >= 0 && log.At(index).Text != item->text())
            --index;
        QVERIFY(index >= 0);
        QCOMPARE(item->toolTip(), LogTimeShown(log.At(index).Stamp));
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                    .match(item->toolTip())
                    .hasMatch());
    }
    QCOMPARE(form.stGSM->text(), QString("23"));
    QCOMPARE(form.stGSM->toolTip(), QString("-67 dBm, excellent"));
    Sim().SendStatus(GsmSignalCode, "99");
    QTRY_COMPARE(form.stGSM->toolTip(), QString("unknown"));
}

void TestVisitRecord::eventLogWindow() {
    MainWindowFixture window;
    TFormMain& form = window.Form();
    QVERIFY(!form.Visit->LogFrm());
    QVERIFY(window.Attach());
    // The list of last events takes events once the signal level is known.
    Sim().SendStatus(GsmSignalCode, "20");
    QTRY_VERIFY(Texts(form.Monitor->Log, LogKind::StatusChange)
                    .contains("GSM signal: 20, -73 dBm, excellent"));
    form.actEventLog->trigger();
    TLogFrm* frm = form.Visit->LogFrm();
    QVERIFY(frm);
    QVERIFY(frm->isVisible());
    QVERIFY(!frm->isModal());
    QCOMPARE(frm->windowTitle(), QString("Event log"));
    const int rows = frm->Model->rowCount();
    QCOMPARE(rows, form.Monitor->Log.Count());
    // New entries come in while it is open, and the main window goes on working.
    Sim().SendEvent("E602 Periodic test");
    QTRY_COMPARE(frm->Model->rowCount(), rows + 1);
    QCOMPARE(frm->Model->EntryAt(rows).Text, QString("E602 Periodic test"));
    QTRY_COMPARE(form.lbEvents->count(), 1);
    // Shown again, it is the same window.
    frm->close();
    form.actEventLog->trigger();
    QCOMPARE(form.Visit->LogFrm(), frm);
    QVERIFY(frm->isVisible());
}

void TestVisitRecord::reportOfALongVisitKeepsToTwoPages() {
    VisitReport report;
    report.Made = QDateTime::currentDateTime();
    report.Firmware = "KT5 2.14";
    report.Connection = "USB: Connected";
    report.LoggedIn = true;
    for (const CatalogueSetting& setting : SettingsInOrder()) {
        if (report.Groups.size() <= static_cast<size_t>(setting.Table))
            report.Groups.resize(static_cast<size_t>(setting.Table) + 1);
        report.Groups[static_cast<size_t>(setting.Table)].Rows.push_back(
            {QString::fromLatin1(setting.Row->Caption), QString::fromLatin1(setting.Row->Key),
             "value"});
    }
    for (int i = 1; i <= 500; ++i)
        report.Entries.push_back(
            {1747200000000 + i * 1000, LogKind::DeviceEvent, QString("Event %1").arg(i)});
    QTemporaryDir dir;
    const QString path = dir.filePath("long.pdf");
    QVERIFY(WriteVisitReport(report, path));
    int pages = 0;
    QString error;
    const QString text = PdfText(path, pages, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(pages, 2);
    // The latest entries, and a word on the ones left out.
    QVERIFY(text.contains("Event 500"));
    QVERIFY(!text.contains("Event 1 "));
    const QRegularExpressionMatch match =
        QRegularExpression("The latest (\\d+) of 500 entries; the (\\d+) before them are in the "
                           "event log")
            .match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text.left(2000)));
    QCOMPARE(match.captured(1).toInt() + match.captured(2).toInt(), 500);
    QVERIFY(match.captured(1).toInt() > 40);
    QVERIFY(text.contains(QString("Event %1 ").arg(501 - match.captured(1).toInt())));
    QVERIFY(!text.contains(QString("Event %1 ").arg(500 - match.captured(1).toInt())));

    QVERIFY(!WriteVisitReport(report, dir.filePath("no such folder/long.pdf")));
}

void TestVisitRecord::saveReportFromTheMenu_data() {
    QTest::addColumn<QString>("chosen");  // relative to a temporary folder; empty: cancelled
    QTest::addColumn<QString>("written"); // the file expected, empty: none
    QTest::newRow("named with .pdf") << "site.pdf"
                                     << "site.pdf";
    QTest::newRow("named without a suffix") << "site"
                                            << "site.pdf";
    QTest::newRow("cancelled") << ""
                               << "";
}

// The command is there before any device is found, and what it writes is the report of the
// values shown, with the log's note of where it went.
void TestVisitRecord::saveReportFromTheMenu() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir dir;
    MainWindowFixture window;
    TFormMain& form = window.Form();
    const EventLog& log = form.Monitor->Log;
    form.UpdateCommands();
    QVERIFY(form.actSaveReport->isEnabled());
    QVERIFY(form.actEventLog->isEnabled());
    form.Visit->ChooseReportFile = [&] {
        return chosen.isEmpty() ? QString() : dir.filePath(chosen);
    };
    const int entries = log.Count();
    form.actSaveReport->trigger();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             written.isEmpty() ? QStringList() : QStringList{written});
    if (written.isEmpty()) {
        QCOMPARE(log.Count(), entries);
        return;
    }
    QCOMPARE(log.At(log.Count() - 1).Text,
             "Report saved to " + QDir::toNativeSeparators(dir.filePath(written)));
    int pages = 0;
    QString error;
    const QString text = PdfText(dir.filePath(written), pages, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(pages, 1);
    QVERIFY(text.contains("USB: Disconnected"));
}

QTEST_MAIN(TestVisitRecord)
#include "tst_VisitRecord.moc"
