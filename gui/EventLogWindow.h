#pragma once

#include <functional>

#include <QWidget>

class EventLog;
class EventLogModel;
class QCheckBox;
class QPushButton;
class QTableView;

// The event log window: the log as a table, newest at the bottom, which follows new entries
// while it is scrolled to the bottom and stays where it is while the user reads further up.
// Filters for device events, status changes and the tool's own entries; Copy puts the selected
// rows on the clipboard; "Save as CSV..." writes the rows shown. Not modal.
//
// Threads: UI thread.
class EventLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit EventLogWindow(EventLog& log, QWidget* parent = nullptr);

    // Asks for the CSV file to write instead of the file dialog: its name ending in ".csv", the
    // empty text when the user cancels.
    void setCsvFileChooser(std::function<QString()> choose);

    EventLogModel* logModel() const { return entries; }
    QTableView* logView() const { return view; }
    QCheckBox* deviceEventsBox() const { return eventsBox; }
    QCheckBox* statusChangesBox() const { return statusBox; }
    QCheckBox* toolEntriesBox() const { return toolBox; }
    QPushButton* copyButton() const { return copyRows; }
    QPushButton* saveCsvButton() const { return saveRows; }
    QPushButton* closeButton() const { return closeWindow; }

    // Whether new entries are followed: the view was at its bottom when the user last moved it.
    bool following() const { return followNew; }

public slots:
    // Puts the selected rows on the clipboard.
    void copySelected();
    // Writes the rows shown into a CSV file, asking for its name.
    void saveAsCsv();

private:
    void modelChanging();
    void modelChanged();

    EventLog& log;
    EventLogModel* entries;
    QTableView* view;
    QCheckBox* eventsBox;
    QCheckBox* statusBox;
    QCheckBox* toolBox;
    QPushButton* copyRows;
    QPushButton* saveRows;
    QPushButton* closeWindow;
    std::function<QString()> chooseCsvFile;
    bool followNew = true;
    bool changing = false;
    // The entry at the top of the view when the model began to change.
    qint64 readingFrom = -1;
};
