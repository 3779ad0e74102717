#pragma once

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

// The command-line demo's own options, which set the simulated communicator up for a try or a
// test and record what it received. They all begin with "--sim-" and come before the
// program's own; the program itself knows none of them.
struct SimOptions {
    struct Timed {
        std::chrono::milliseconds after;
        int code; // a status code for a status report; unused for an event
        QString text;
    };

    QString password; // four digits the device starts with; empty: none
    std::vector<std::pair<QByteArray, QByteArray>> values;
    std::chrono::milliseconds latency{0};
    bool unplugged = false;
    bool noAccess = false;           // listed, but this user may not open it
    bool secondCommunicator = false; // another one plugged in as well
    std::optional<std::chrono::milliseconds> plugAfter;
    std::optional<std::chrono::milliseconds> unplugAfter;
    std::vector<Timed> events;
    std::vector<Timed> statuses;
    QByteArray ignoredKey;
    QString recordFile;
    // The folder of the device's node, as /dev is the real one's: programs given the same folder
    // meet on the same node, as two programs meet on one hidraw node.
    QString nodeDir;
};

// Takes the leading --sim- options off the command line (program name first) and leaves the
// rest in remaining, program name first. Nothing, with the reason in error, for an unknown
// --sim- option or a value it cannot take.
std::optional<SimOptions> takeSimOptions(const QStringList& arguments, QStringList& remaining,
                                         QString& error);
