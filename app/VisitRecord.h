#pragma once

#include <functional>
#include <memory>

#include <QObject>

class TFormMain;
class TLogFrm;
struct VisitReport;

// The record of a visit as the main window offers it: the event log window and the
// configuration report. The log itself is the connection monitor's.
class TVisitRecord : public QObject {
    Q_OBJECT
public:
    explicit TVisitRecord(TFormMain& form);
    ~TVisitRecord() override;

    // The log window; null until it is first shown.
    TLogFrm* LogFrm() const { return logFrm.get(); }
    // The report as it would be made now, with the log brought up to date first.
    VisitReport Report();

    // Asks for the PDF file to write; the empty text when the user cancels. Tests put their own
    // in place.
    std::function<QString()> ChooseReportFile;

public slots:
    // Device > Event log...: shows the log window, not modal, and brings it to the front.
    void ShowEventLog();
    // File > Save report...: asks for a PDF file name and writes the configuration report.
    void SaveReport();

private:
    TFormMain& Form;
    // Built when first shown, as the main window's dialogs are.
    std::unique_ptr<TLogFrm> logFrm;
};
