#pragma once

#include "CliOutput.h"
#include "HidConnection.h"
#include "StateFields.h"

#include <array>

#include <QObject>
#include <QTimer>

// The watch command: looks at the connection every PollMs and prints one line for each plug-in
// and pull-out, each state text that changed and each event, until interrupted or until
// standard output is closed. The first look after a plug-in prints every text the device has
// reported so far.
//
// Threads: the main thread; the connection's reader thread attaches the device and reads its
// reports.
class StatusWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int PollMs = 50;
    // How long the first look waits for a communicator plugged in already to be opened.
    static constexpr int FirstLookMs = 100;

    StatusWatch(const CliOutput& out, bool json);

    // From the event loop: starts the connection; the first look follows the plug-in, or
    // FirstLookMs, whichever comes first.
    void start();

private:
    void firstLook();
    void poll();
    void end();
    bool print(const QString& type, const QString& name = QString(),
               const QString& caption = QString(), const QString& text = QString());

    CliOutput out;
    bool json;
    HidConnection connection;
    QTimer timer;
    bool looking = false;
    bool attached = false;
    bool ended = false;
    std::array<QString, StateFieldCount>
        shown; // the texts printed last, in the order of stateFields()
};
