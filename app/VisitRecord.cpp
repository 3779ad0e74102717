/*
 * Gives the main window its event log window and its PDF configuration report, both built on the
 * connection monitor's log. Report gathers the log's entries, then either the device's live status
 * when it is attached or the time of its last detachment when it is not, then each settings
 * table's rows beside the values the device holds. SaveReport commits open cell edits, asks for a
 * file through ChooseReportFile, hands Report's result to WriteVisitReport and logs the file's
 * name on success. The file choosers are function members so that tests can put their own in
 * place.
 */
#include "VisitRecord.h"

#include "ChangeMarks.h"
#include "ConnHIDCOM.h"
#include "ConnectionMonitor.h"
#include "FormMain.h"
#include "LogFrm.h"
#include "ReportPdf.h"
#include "SettingsFileDialog.h"
#include "SignalLevel.h"
#include "TApplication.h"
#include "TStatusBar.h"
#include "TStringGrid.h"
#include "TTableRule.h"
#include "VisitReport.h"
#include "WindowModal.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>

namespace {

// Beside the site's settings files, named for the day of the visit.
QString SuggestedFile(const QString& name, const QString& suffix) {
    // Name "Report" and suffix "pdf" give "Report YYYY-MM-DD.pdf" in the start folder, with the
    // current date in ISO form.
    return QDir(TSettingsFileDialog::StartFolder())
        .filePath(QStringLiteral("%1 %2.%3")
                      .arg(name, QDate::currentDate().toString(Qt::ISODate), suffix));
}

} // namespace

TVisitRecord::TVisitRecord(TFormMain& form) : Form(form) {
    // The default chooser; it captures this, so it is valid for the object's lifetime.
    ChooseReportFile = [this] {
        return AskSaveFileName(&Form, QStringLiteral("Save report"),
                               SuggestedFile(QStringLiteral("Report"), QStringLiteral("pdf")),
                               QStringLiteral("PDF files (*.pdf)"));
    };
}

TVisitRecord::~TVisitRecord() = default;

void TVisitRecord::ShowEventLog() {
    // Built on the first call only and parented to the main window; later calls show the same
    // window again, keeping its state.
    if (!logFrm) {
        logFrm = std::make_unique<TLogFrm>(Form.Monitor->Log, &Form);
        TLogFrm* frm = logFrm.get();
        // The window owns this chooser, so the captured pointer lives exactly as long as the
        // chooser does.
        frm->ChooseCsvFile = [frm] {
            return AskSaveFileName(
                frm, QStringLiteral("Save event log"),
                SuggestedFile(QStringLiteral("Event log"), QStringLiteral("csv")),
                QStringLiteral("CSV files (*.csv)"));
        };
    }
    logFrm->show();
    logFrm->raise();
    logFrm->activateWindow();
}

VisitReport TVisitRecord::Report() {
    VisitReport report;
    report.Made = QDateTime::currentDateTime();
    EventLog& log = Form.Monitor->Log;
    // Caught up before counting, so the entries copied and the sequence read after them describe
    // the same log.
    log.CatchUp();
    report.VisitBegan = log.Began();
    report.Entries.reserve(static_cast<size_t>(log.Count()));
    for (int i = 0; i < log.Count(); ++i)
        report.Entries.push_back(log.At(i));
    report.EntriesGivenWay = log.FirstSequence();

    // Each test guards the pointer the next one dereferences; any of them failing counts as not
    // attached.
    const bool attached = Form.Monitor->WasConnected && Form.DeviceConn &&
                          Form.DeviceConn->Device && Form.DeviceConn->Device->IsAttached();
    if (!attached) {
        report.Device = VisitReport::Link::NotAttached;
        // Searching from the newest entry finds the latest detachment; when there is none,
        // DetachedAt keeps its default.
        for (int i = log.Count() - 1; i >= 0; --i) {
            const LogEntry& entry = log.At(i);
            if (entry.Kind == LogKind::Tool && entry.Text == DetachedEntryText) {
                report.DetachedAt = entry.Stamp;
                break;
            }
        }
    } else {
        report.Device = Form.Monitor->Mark().LoggedIn ? VisitReport::Link::LoggedIn
                                                      : VisitReport::Link::Attached;
        // What the device reports now, not what the labels showed at the last refresh.
        const StatusTexts status = Form.DeviceConn->Status();
        // Pointers into status let the loop find the GSM row by address instead of by its
        // translated caption.
        const std::pair<QString, const QString*> states[] = {
            {tr("SIM status"), &status.SimStatus},
            {tr("GSM signal (0-31)"), &status.GsmSignal},
            {tr("GPRS connection"), &status.GprsState},
            {tr("Monitoring station 1"), &status.Station1State},
            {tr("Monitoring station 2"), &status.Station2State},
            {tr("Line state"), &status.LineState},
            {tr("Last station"), &status.LastStation},
            {tr("Z1"), &status.InputZ1},
            {tr("Z2"), &status.InputZ2},
        };
        for (const auto& [caption, text] : states) {
            // A field the device has not reported is shown as a placeholder, and DescribeSignal's
            // text is appended to the GSM row only when it is not empty.
            QString value = text->isEmpty() ? tr("(not reported yet)") : *text;
            if (text == &status.GsmSignal) {
                if (const QString signal = DescribeSignal(*text); !signal.isEmpty())
                    value += QStringLiteral(" (%1)").arg(signal);
            }
            report.DeviceState.push_back({caption, value});
        }
    }
    report.Firmware = Form.Monitor->Firmware();

    // A table not created yet is skipped with no group added, so the groups after it move up one
    // place.
    for (const TTableRule* table : {Form.trGPRSConnection.get(), Form.trMS.get(), Form.trBS.get(),
                                    Form.trIN1.get(), Form.trIN2.get()}) {
        if (!table)
            continue;
        VisitReport::Group group;
        // Captioned as the grid's group box is.
        if (const auto* box = qobject_cast<const QGroupBox*>(table->Grid->parentWidget()))
            group.Caption = box->title().trimmed();
        for (int row = 0; row < table->Grid->RowCount(); ++row) {
            const QString caption = table->Grid->Cells(0, row);
            const QString key = table->KeyFor(caption);
            // Rows whose caption maps to no key carry no setting and are left out.
            if (key.isEmpty())
                continue;
            // The device's value is left empty while Marks does not exist.
            group.Rows.push_back({caption, key, table->GetValue(caption),
                                  Form.Marks ? Form.Marks->DeviceValue(key) : std::nullopt});
        }
        report.Groups.push_back(std::move(group));
    }
    return report;
}

void TVisitRecord::SaveReport() {
    // Text still being typed into a cell belongs to what the report shows.
    Form.CommitEdits();
    QString fileName = ChooseReportFile ? ChooseReportFile() : QString();
    if (fileName.isEmpty())
        return;
    // A name of the user's may hold dots of its own ("Smith 14.12.2026"): anything but ".pdf" at
    // its end is part of the name.
    if (!fileName.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".pdf");
    // On a failed write the error is shown and nothing goes into the log.
    if (!WriteVisitReport(Report(), fileName)) {
        TApplication::ShowException(
            QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(fileName)));
        return;
    }
    // The name alone: the log goes into the customer's next report, the technician's folders
    // do not.
    Form.Monitor->Log.AddToolEntry(tr("Report saved to %1").arg(QFileInfo(fileName).fileName()));
}
