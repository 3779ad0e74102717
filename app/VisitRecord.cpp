#include "VisitRecord.h"

#include "ConnectionMonitor.h"
#include "FormMain.h"
#include "LogFrm.h"
#include "SettingsFileDialog.h"
#include "SignalLevel.h"
#include "TApplication.h"
#include "TStatusBar.h"
#include "TStringGrid.h"
#include "TTableRule.h"
#include "VisitReport.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>

namespace {

const QString FirmwarePrefix = QStringLiteral("Firmware version ");

// Beside the site's settings files, named for the day of the visit.
QString SuggestedFile(const QString& name, const QString& suffix) {
    return QDir(TSettingsFileDialog::StartFolder())
        .filePath(QStringLiteral("%1 %2.%3")
                      .arg(name, QDate::currentDate().toString(Qt::ISODate), suffix));
}

} // namespace

TVisitRecord::TVisitRecord(TFormMain& form) : Form(form) {
    ChooseReportFile = [this] {
        return QFileDialog::getSaveFileName(
            &Form, QStringLiteral("Save report"),
            SuggestedFile(QStringLiteral("Report"), QStringLiteral("pdf")),
            QStringLiteral("PDF files (*.pdf)"));
    };
}

TVisitRecord::~TVisitRecord() = default;

void TVisitRecord::ShowEventLog() {
    if (!logFrm) {
        logFrm = std::make_unique<TLogFrm>(Form.Monitor->Log, &Form);
        TLogFrm* frm = logFrm.get();
        frm->ChooseCsvFile = [frm] {
            return QFileDialog::getSaveFileName(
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
    const QString version = Form.sb1->PanelText(1);
    if (version.startsWith(FirmwarePrefix))
        report.Firmware = version.mid(FirmwarePrefix.size()).trimmed();
    report.Connection = Form.sb1->PanelText(0);

    const std::pair<const char*, const QLabel*> labels[] = {
        {"SIM status", Form.stPIN},
        {"GSM signal (0-31)", Form.stGSM},
        {"GPRS connection", Form.stGPRS},
        {"Monitoring station 1", Form.stMS1},
        {"Monitoring station 2", Form.stMS2},
        {"Line state", Form.stLINE},
        {"Last station", Form.stLASTSTATION},
        {"Z1", Form.stINPUT1},
        {"Z2", Form.stINPUT2},
    };
    for (const auto& [caption, label] : labels) {
        QString value = label->text();
        if (label == Form.stGSM) {
            if (const QString signal = DescribeSignal(value); !signal.isEmpty())
                value += QStringLiteral(" (%1)").arg(signal);
        }
        report.DeviceState.push_back({QString::fromLatin1(caption), value});
    }

    SettingValues values;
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
            if (key.isEmpty())
                continue;
            const QString value = table->GetValue(caption);
            group.Rows.push_back({caption, key, value});
            values.insert(key, value);
        }
        report.Groups.push_back(std::move(group));
    }
    if (!report.Groups.empty())
        report.Failures = CheckSettings(values);

    EventLog& log = Form.Monitor->Log;
    log.CatchUp();
    const qint64 logIn = Form.Monitor->LastLogInEntry();
    report.LoggedIn = logIn >= 0;
    for (int i = report.LoggedIn ? log.IndexOf(logIn) : 0; i < log.Count(); ++i)
        report.Entries.push_back(log.At(i));
    return report;
}

void TVisitRecord::SaveReport() {
    // Text still being typed into a cell belongs to what the report shows.
    Form.CommitEdits();
    QString fileName = ChooseReportFile ? ChooseReportFile() : QString();
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".pdf");
    const QString shownName = QDir::toNativeSeparators(fileName);
    if (!WriteVisitReport(Report(), fileName)) {
        TApplication::ShowException(QStringLiteral("Unable to write to %1").arg(shownName));
        return;
    }
    Form.Monitor->Log.AddToolEntry(QStringLiteral("Report saved to %1").arg(shownName));
}
