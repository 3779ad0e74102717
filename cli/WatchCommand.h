#pragma once

#include "CliOutput.h"
#include "HidConnection.h"

#include <QObject>
#include <QTimer>

struct CliOptions;

// watch: prints one line for each plug-in and pull-out, each state text that changed and each
// event, until interrupted or until standard output is closed. The lines come from the
// reader thread's records (HidConnection::takeRecords), as the window's event log does: each
// change and event in the order it arrived, with the time it arrived, none lost to the pace of
// the looks, and times that never go backwards, as the log's never do, also when the clock is
// set back. The first texts of a device count as changes, so a plug-in is followed by every
// text the device reports. Looks every PollMs, and at once when the device comes or goes.
//
// Threads: the main thread; the connection's reader thread attaches the device and reads its
// reports.
class WatchCommand : public QObject {
    Q_OBJECT
public:
    static constexpr int PollMs = 50;
    // How long the first look waits for a communicator plugged in already to be opened.
    static constexpr int FirstLookMs = 100;

    WatchCommand(const CliOptions& options, const CliOutput& out);

    // From the event loop: starts the connection; the first look follows the plug-in, or
    // FirstLookMs, whichever comes first.
    void start();

private:
    void firstLook();
    void poll();
    void end();
    // The record's line: a status text that changed, or an event.
    bool printRecord(const DeviceRecord& record);
    bool print(qint64 stamp, const QString& type, const QString& name = QString(),
               const QString& caption = QString(), const QString& text = QString());

    CliOutput out;
    bool json;
    HidConnection connection;
    QTimer timer;
    bool looking = false;
    bool attached = false;   // as the lines printed so far tell it
    int shownAttachment = 0; // the attachment of the latest "attached" printed
    qint64 lastStamp = 0;    // of the latest line printed
    bool ended = false;
};
