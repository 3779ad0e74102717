#pragma once

#include "CommunicatorModel.h"
#include "UsbGadget.h"

#include <deque>
#include <vector>

#include <QObject>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

// The communicator on the far end of a USB gadget: it reads the requests the host writes to
// the device from /dev/hidgN, answers them with the shared device model, and sends its status
// reports and events. A test steers it with command lines (see Command), for example from the
// gadget program's standard input.
//
// One thread, its event loop: the node is read and written without blocking, since the host
// takes input reports only while a program holds its hidraw node open.
class GadgetCommunicator : public QObject {
    Q_OBJECT
public:
    // Input reports kept while the host takes none; beyond that the oldest give way, as in a
    // device whose buffer is full.
    static constexpr int MaxQueuedReports = 256;
    // How often every status text is sent again at first, as the demos' device does. The host
    // drops what a device sent while no program held its node open (usbhid lets the first
    // 50 ms after an open pass unread), so a program learns the state from these repeats.
    static constexpr int StatusIntervalMs = 1000;

    explicit GadgetCommunicator(UsbGadget::Identity identity, QObject* parent = nullptr);
    ~GadgetCommunicator() override;

    // Makes the gadget, unplugged, holding the model's sample settings. False with the reason.
    bool create(QString& error);

    // Runs one command line and gives its reply: "ok", "ok " and a result, or "error " and
    // why; the reply to "record" goes on with one line per request. Commands:
    //   plug                      plugs in; the reply gives the monotonic clock at the plug-in
    //                             in nanoseconds
    //   unplug                    pulls out
    //   latency MS                answers every request after MS milliseconds
    //   set-latency MS            acknowledges set requests after MS milliseconds, whatever
    //                             the latency of the others
    //   password DIGITS           the four digits that open the device; none: no password
    //   value KEY [VALUE]         sets a setting; value-of KEY gives it
    //   ignore-set [KEY]          sets of KEY are taken but neither stored nor acknowledged;
    //                             its gets are answered
    //   ignore [KEY]              requests of KEY are taken but never answered; none: all are
    //   status CODE [TEXT]        reports TEXT under the status code, with Z1 and Z2 events
    //   event TEXT                sends an event
    //   status-every MS           sends every status text every MS milliseconds (at first
    //                             StatusIntervalMs), and at each plug-in; 0: never
    //   unplug-after-sets N MS    pulls out when the Nth set request from now arrives, before
    //                             answering it, and plugs in again MS milliseconds later
    //   record                    every get and set request received: "get KEY", "set K=V"
    //   clear                     empties the record and the turnarounds
    //   turnaround                count, mean and median in microseconds from reading a get
    //                             request to having written its answer, when answered at once
    //   quit                      pulls out, removes the gadget and ends the program
    QStringList command(const QString& line);

signals:
    void quitRequested();

private:
    struct Outgoing {
        Report64 bytes;
        qint64 requestRead = 0; // a get answered at once: when the request was read, else 0
    };

    bool plug(QString& error);
    void unplug();
    void readRequests();
    void handle(const Report64& request, qint64 readAt);
    void send(const Report64& report, qint64 requestRead = 0);
    void flush();

    UsbGadget gadget;
    CommunicatorModel model{
        {CommunicatorModel::sampleSettings().begin(), CommunicatorModel::sampleSettings().end()}};
    int fd = -1;
    // Raised by every plug and pull-out, so that an answer delayed past one is dropped.
    int generation = 0;
    QSocketNotifier* readable = nullptr;
    QSocketNotifier* writable = nullptr;
    // Retries a write the gadget refused because the host has not configured it yet.
    QTimer retry;
    QTimer statusTimer;
    std::deque<Outgoing> outgoing;
    int latencyMs = 0;
    int setLatencyMs = -1;    // -1: sets are answered after latencyMs
    int unplugAfterSets = -1; // set requests still to come before the pull-out; -1: none
    int replugAfterMs = 0;
    QStringList record;
    std::vector<qint64> turnarounds; // nanoseconds
};
