#pragma once

#include "CliOptions.h"
#include "CliOutput.h"
#include "DeviceRequests.h"
#include "HidConnection.h"

#include <chrono>

#include <QJsonObject>
#include <QObject>
#include <QTimer>

// status: whether a communicator is attached, its firmware version and its state texts. It
// logs into nothing: it asks for the firmware version alone, and takes the state from the
// status reports the device sends on its own, waiting a little for those not come yet. Whatever
// keeps it from telling the state (none attached, none this user may open, several, an unplug,
// no answer) is printed as the state of the communicator too, on standard output, and said on
// standard error, with exit code 2.
//
// Threads: the main thread; the connection's reader thread attaches the device and reads its
// reports.
class StatusCommand : public QObject {
    Q_OBJECT
public:
    // How long the command waits for the device's status reports after the firmware version.
    static constexpr std::chrono::milliseconds StatusReportsWait{2000};
    // How often it looks whether they have come.
    static constexpr std::chrono::milliseconds ReportsLook{10};

    StatusCommand(const CliOptions& options, const CliOutput& out);

    // From the event loop: starts the connection and waits for a communicator.
    void start();

private:
    void attachedChanged();
    void waitEnded();
    void versionRead(const SettingReply& reply);
    void lookAtReports();
    bool allReported() const;
    bool stillOn() const;
    void report();
    // Prints the line "Communicator: shown", or in JSON these fields and the time; says the
    // message and ends with 2.
    void notReported(const QString& shown, QJsonObject fields, const QString& message);
    // The node and serial of the communicator attached, for JSON.
    void addCommunicator(QJsonObject& fields) const;
    void finish(int code);
    int outputFailed();

    const CliOptions options;
    CliOutput out;
    HidConnection connection;
    DeviceRequests requests{connection};
    QTimer wait;
    QTimer reportsLook;
    std::chrono::steady_clock::time_point reportsUntil;
    SettingReply version;
    bool attachedSeen = false;
    int attachment = 0; // the device's attachment count when it was seen
    bool ended = false;
};
