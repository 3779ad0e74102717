#include "CliCommands.h"
#include "CliExit.h"
#include "DemoCommunicator.h"
#include "SimCommunicator.h"
#include "SimOptions.h"
#include "Terminal.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

// The command-line tool against the simulated communicator with the demo's sample device: the
// same program, linked against the simulator instead of hidapi, and set up by its own leading
// --sim- options.
int main(int argc, char** argv) {
    requireStandardOutput(argv[0]);
    QCoreApplication app(argc, argv);
    QStringList arguments;
    QString error;
    const std::optional<SimOptions> sim =
        takeSimOptions(systemArguments(argc, argv), arguments, error);
    if (!sim) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        endProcess(ExitUsage);
    }

    DemoCommunicator device;
    if (!sim->nodeDir.isEmpty()) {
        // Plugged in again, so that its node is made in the folder.
        device.setPlugged(false);
        simulator().setNodeDir(sim->nodeDir);
        device.setPlugged(true);
    }
    device.setPassword(sim->password);
    for (const auto& [key, value] : sim->values)
        simulator().setValue(key, value);
    simulator().setLatency(sim->latency);
    simulator().setIgnoredKey(sim->ignoredKey);
    if (sim->unplugged)
        device.setPlugged(false);
    if (sim->noAccess)
        simulator().setAccessDenied(0, true);
    if (sim->secondCommunicator)
        simulator().plug(simulator().addDevice(SimCommunicator::CommunicatorVendor, 0x0061));
    if (sim->plugAfter)
        QTimer::singleShot(*sim->plugAfter, &device, [&device] { device.setPlugged(true); });
    if (sim->unplugAfter)
        QTimer::singleShot(*sim->unplugAfter, &device, [&device] { device.setPlugged(false); });
    // What falls due after 0 ms is there from the start, before the program looks.
    const auto atTime = [&device](std::chrono::milliseconds after, std::function<void()> act) {
        if (after.count() == 0)
            act();
        else
            QTimer::singleShot(after, &device, std::move(act));
    };
    for (const SimOptions::Timed& event : sim->events)
        atTime(event.after, [&device, text = event.text] { device.sendEvent(text); });
    for (const SimOptions::Timed& status : sim->statuses)
        atTime(status.after, [&device, code = static_cast<uint8_t>(status.code),
                              text = status.text] { device.setStatus(code, text); });
    QStringList received;
    QObject::connect(&device, &DemoCommunicator::requestReceived,
                     [&received](const QString& request) { received << request; });

    const int code = runCli(arguments);

    if (!sim->recordFile.isEmpty()) {
        device.collectRequests();
        QFile record(sim->recordFile);
        const QByteArray text =
            received.isEmpty() ? QByteArray() : received.join(u'\n').toLatin1() + '\n';
        if (!record.open(QIODevice::WriteOnly) || record.write(text) != text.size())
            std::fprintf(stderr, "cannot write the record %s\n", qPrintable(sim->recordFile));
    }
    endProcess(code);
}
