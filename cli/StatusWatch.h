#pragma once

#include "DeviceState.h"

#include <array>

#include <QObject>
#include <QTimer>

class CliDevice;
class CliOutput;

// The watch command: looks at the connection every PollMs and prints one line for each plug-in
// and pull-out, each state text that changed and each event, until interrupted or until
// standard output is closed. The first look after a plug-in prints every text the device has
// reported so far.
class StatusWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int PollMs = 50;

    StatusWatch(CliDevice& device, CliOutput& out, bool json);

    // Runs the event loop until the watch ends; the exit code.
    int Run();

private:
    void poll();
    bool print(const QString& type, const QString& name = QString(),
               const QString& caption = QString(), const QString& text = QString());

    CliDevice& device;
    CliOutput& out;
    bool json;
    QTimer timer;
    bool attached = false;
    bool ended = false;
    std::array<QString, 9> shown; // the texts printed last, in the order of StateFields()
};
