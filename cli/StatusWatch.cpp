#include "StatusWatch.h"

#include "CliDevice.h"
#include "CliExit.h"
#include "CliOutput.h"
#include "Terminal.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// What the connection's event queue gives when it holds nothing.
const QString NoEvent = QStringLiteral("0");

} // namespace

StatusWatch::StatusWatch(CliDevice& cliDevice, CliOutput& output, bool asJson)
    : device(cliDevice), out(output), json(asJson) {
    timer.setInterval(PollMs);
    connect(&timer, &QTimer::timeout, this, &StatusWatch::poll);
}

int StatusWatch::Run() {
    catchInterrupt();
    if (!device.waitAttached(CliDevice::ShortestWait))
        out.message(QStringLiteral("no communicator attached; waiting for one (Ctrl+C ends)"));
    poll();
    // An event loop that is not running yet cannot be told to quit.
    if (!ended) {
        timer.start();
        QCoreApplication::exec();
    }
    // A reader that has gone ends the watch as Ctrl+C does; any other failure is said.
    if (out.Closed() && !out.broken()) {
        out.message(out.failure());
        return ExitFileRefused;
    }
    return ExitDone;
}

void StatusWatch::poll() {
    const auto end = [this] {
        ended = true;
        timer.stop();
        QCoreApplication::quit();
    };
    if (interrupted() || standardOutputGone())
        return end();
    ConnHIDCOM& conn = *device.conn();
    const bool nowAttached = device.Attached();
    if (nowAttached != attached) {
        attached = nowAttached;
        if (!print(attached ? QStringLiteral("attached") : QStringLiteral("detached")))
            return end();
    }
    const StatusTexts status = conn.Status();
    const auto& fields = stateFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QString& text = status.*fields[i].text;
        if (text == shown[i])
            continue;
        shown[i] = text;
        if (!print(QStringLiteral("status"), QLatin1String(fields[i].name),
                   QLatin1String(fields[i].caption), text))
            return end();
    }
    for (QString event = conn.NextEventText(); event != NoEvent; event = conn.NextEventText()) {
        if (!print(QStringLiteral("event"), QString(), QString(), event))
            return end();
    }
}

bool StatusWatch::print(const QString& type, const QString& name, const QString& caption,
                        const QString& text) {
    const QString time = timeStamp();
    if (json) {
        QJsonObject line{{QStringLiteral("time"), time}, {QStringLiteral("type"), type}};
        if (!name.isEmpty())
            line.insert(QStringLiteral("name"), name);
        if (type != QLatin1String("attached") && type != QLatin1String("detached"))
            line.insert(QStringLiteral("text"), text);
        return out.jsonLine(QJsonDocument(line).toJson(QJsonDocument::Compact));
    }
    if (type == QLatin1String("status"))
        return out.Line(QStringLiteral("%1 %2: %3").arg(time, caption, text));
    if (type == QLatin1String("event"))
        return out.Line(QStringLiteral("%1 event: %2").arg(time, text));
    return out.Line(QStringLiteral("%1 %2").arg(time, type));
}
