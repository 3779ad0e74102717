#include "StatusCommand.h"

#include "CliExit.h"
#include "CommandTexts.h"
#include "StateFields.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

StatusCommand::StatusCommand(const CliOptions& cliOptions, const CliOutput& output)
    : options(cliOptions), out(output) {
    wait.setSingleShot(true);
    // Never shorter than told: a coarse timer may end early.
    wait.setTimerType(Qt::PreciseTimer);
    connect(&wait, &QTimer::timeout, this, &StatusCommand::waitEnded);
    reportsLook.setInterval(ReportsLook);
    connect(&reportsLook, &QTimer::timeout, this, &StatusCommand::lookAtReports);
    // Emitted on the reader thread.
    connect(&connection, &HidConnection::attachedChanged, this, &StatusCommand::attachedChanged,
            Qt::QueuedConnection);
}

void StatusCommand::start() {
    connection.start();
    wait.start(attachWait(options));
}

void StatusCommand::finish(int code) {
    if (std::exchange(ended, true))
        return;
    wait.stop();
    reportsLook.stop();
    QCoreApplication::exit(code);
}

int StatusCommand::outputFailed() {
    out.message(out.failure());
    return ExitFileRefused;
}

void StatusCommand::attachedChanged() {
    if (ended || attachedSeen || !connection.isAttached())
        return;
    attachedSeen = true;
    attachment = connection.attachments();
    wait.stop();
    if (const std::optional<QString> several =
            severalCommunicatorsMessage(connection.communicators())) {
        out.message(*several);
        return finish(ExitNoDevice);
    }
    requests.get(QStringLiteral("VSTR"), [this](const SettingReply& reply) { versionRead(reply); });
}

void StatusCommand::waitEnded() {
    // Attached, and the notice on its way.
    if (ended || attachedSeen || connection.isAttached())
        return;
    const bool written =
        options.json ? out.jsonLine(QJsonDocument(QJsonObject{{QStringLiteral("attached"), false}})
                                        .toJson(QJsonDocument::Compact))
                     : out.line(tr("Communicator: not attached"));
    if (!written)
        return finish(outputFailed());
    if (const QByteArray denied = connection.deniedPath(); !denied.isEmpty())
        out.message(noAccessMessage(QString::fromLocal8Bit(denied)));
    finish(ExitNoDevice);
}

bool StatusCommand::stillOn() const {
    return connection.isAttached() && connection.attachments() == attachment;
}

bool StatusCommand::allReported() const {
    const StatusTexts status = connection.status();
    for (const StateFieldInfo& field : stateFields()) {
        if (status[field.field].isEmpty())
            return false;
    }
    return true;
}

void StatusCommand::versionRead(const SettingReply& reply) {
    version = reply;
    // The status reports come on their own; the first few may still be on their way.
    reportsUntil = std::chrono::steady_clock::now() + StatusReportsWait;
    lookAtReports();
    if (!ended)
        reportsLook.start();
}

void StatusCommand::lookAtReports() {
    if (stillOn() && !allReported() && std::chrono::steady_clock::now() < reportsUntil)
        return;
    report();
}

void StatusCommand::report() {
    if (version.result == GetResult::NoDevice || !stillOn()) {
        out.message(unpluggedMessage());
        return finish(ExitNoDevice);
    }
    const StatusTexts status = connection.status();
    if (options.json) {
        QJsonObject state;
        for (const StateFieldInfo& field : stateFields())
            state.insert(QLatin1String(field.jsonName), status[field.field]);
        const QJsonObject all{{QStringLiteral("attached"), true},
                              {QStringLiteral("firmware"), version.value},
                              {QStringLiteral("state"), state}};
        return finish(out.jsonLine(QJsonDocument(all).toJson(QJsonDocument::Compact))
                          ? ExitDone
                          : outputFailed());
    }
    constexpr int CaptionWidth = -22;
    QString text = QStringLiteral("%1%2\n%3%4\n")
                       .arg(tr("Communicator:"), CaptionWidth)
                       .arg(tr("attached"))
                       .arg(tr("Firmware version:"), CaptionWidth)
                       .arg(version.value);
    for (const StateFieldInfo& field : stateFields())
        text += QStringLiteral("%1%2\n")
                    .arg(stateCaption(field.field) + u':', CaptionWidth)
                    .arg(status[field.field]);
    finish(out.data(text.toLocal8Bit()) ? ExitDone : outputFailed());
}
