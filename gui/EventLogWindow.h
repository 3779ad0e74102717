#pragma once

#include <functional>

#include <QWidget>

class EventLog;
class QCheckBox;
class QPushButton;
class QTableView;
class EventLogModel;

// The event log window: the log as a table, newest at the bottom, which follows new entries
// while it is scrolled to the bottom and stays where it is while the user reads further up.
// Filters for device events, status changes and the tool's own entries; Copy puts the selected
// rows on the clipboard; "Save as CSV..." writes the rows shown. Not modal.
class EventLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit EventLogWindow(EventLog& log, QWidget* parent = nullptr);

    // Asks for the CSV file to write, its name ending in ".csv"; the empty text when the user
    // cancels. Tests put their own in place.
    std::function<QString()> ChooseCsvFile;

    EventLogModel* model;
    QTableView* tvLog;
    QCheckBox* cbEvents;
    QCheckBox* cbStatus;
    QCheckBox* cbTool;
    QPushButton* btnCopy;
    QPushButton* btnSaveCsv;
    QPushButton* btnClose;

    // Whether new entries are followed: the view was at its bottom when the user last moved it.
    bool following() const { return followNew; }

public slots:
    void copyClick();
    void saveCsvClick();

private:
    void modelChanging();
    void modelChanged();

    EventLog& log;
    bool followNew = true;
    bool changing = false;
    // The entry at the top of the view when the model began to change.
    qint64 readingFrom = -1;
};
