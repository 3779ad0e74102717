#include "CliCommands.h"
#include "CliExit.h"
#include "DemoCommunicator.h"
#include "SimCommunicator.h"
#include "SimOptions.h"
#include "Terminal.h"

#include <cstdio>
#include <functional>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

// The command-line tool against the simulated communicator with the demo's sample device: the
// same program, linked against the simulator instead of hidapi, and set up by its own leading
// --sim- options.
int main(int argc, char** argv) {
    RequireStandardOutput(argv[0]);
    QCoreApplication app(argc, argv);
    QStringList arguments;
    QString error;
    const std::optional<SimOptions> sim =
        TakeSimOptions(QCoreApplication::arguments(), arguments, error);
    if (!sim) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        EndProcess(ExitUsage);
    }

    DemoCommunicator device;
    device.SetPassword(sim->Password);
    for (const auto& [key, value] : sim->Values)
        Sim().SetValue(key, value);
    Sim().SetLatency(sim->Latency);
    Sim().SetIgnoredKey(sim->IgnoredKey);
    if (sim->Unplugged)
        device.SetPlugged(false);
    if (sim->NoAccess)
        Sim().SetAccessDenied(0, true);
    if (sim->PlugAfter)
        QTimer::singleShot(*sim->PlugAfter, &device, [&device] { device.SetPlugged(true); });
    if (sim->UnplugAfter)
        QTimer::singleShot(*sim->UnplugAfter, &device, [&device] { device.SetPlugged(false); });
    // What falls due after 0 ms is there from the start, before the program looks.
    const auto atTime = [&device](std::chrono::milliseconds after, std::function<void()> act) {
        if (after.count() == 0)
            act();
        else
            QTimer::singleShot(after, &device, std::move(act));
    };
    for (const SimOptions::Timed& event : sim->Events)
        atTime(event.After, [&device, text = event.Text] { device.SendEvent(text); });
    for (const SimOptions::Timed& status : sim->Statuses)
        atTime(status.After, [&device, code = static_cast<uint8_t>(status.Code),
                              text = status.Text] { device.SetStatus(code, text); });
    QStringList received;
    QObject::connect(&device, &DemoCommunicator::RequestReceived,
                     [&received](const QString& request) { received << request; });

    const int code = RunCli(arguments);

    if (!sim->RecordFile.isEmpty()) {
        device.CollectRequests();
        QFile record(sim->RecordFile);
        const QByteArray text =
            received.isEmpty() ? QByteArray() : received.join(u'\n').toLatin1() + '\n';
        if (!record.open(QIODevice::WriteOnly) || record.write(text) != text.size())
            std::fprintf(stderr, "cannot write the record %s\n", qPrintable(sim->RecordFile));
    }
    EndProcess(code);
}
