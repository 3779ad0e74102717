/*
 * Runs the status command without logging in. It opens the connection, waits up to --wait for a
 * communicator and asks for its firmware version with VSTR. It then gives the device's status
 * reports a while to arrive, and prints one JSON line or a block of captioned text. Every way out
 * goes through finish, which counts only once; notReported writes the short line for each case
 * where no full report is made.
 */
#include "StatusCommand.h"

#include "CliExit.h"
#include "CommandTexts.h"
#include "DeviceText.h"
#include "EventLog.h"
#include "HidDevice.h"
#include "StateFields.h"

#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Negative, so arg pads on the right: each caption fills 22 characters and every value starts in
// the same column.
constexpr int CaptionWidth = -22;

QString now() {
    return logTimeIso(QDateTime::currentMSecsSinceEpoch());
}

} // namespace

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
    // std::exchange sets ended and gives its old value, so only the first call stops the timers
    // and quits the loop.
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
    // Only the first attach counts; attachedSeen also keeps waitEnded from reporting after it.
    if (ended || attachedSeen || !connection.isAttached())
        return;
    attachedSeen = true;
    // Kept so that stillOn can see a replug: the count changes even though a device is attached
    // again.
    attachment = connection.attachments();
    wait.stop();
    const QList<ListedCommunicator> listed = connection.communicators();
    if (const std::optional<QString> several = severalCommunicatorsMessage(listed)) {
        QJsonArray communicators;
        // The JSON gets each communicator's node, its product as four hex digits and its serial;
        // the text line gets only the count.
        for (const ListedCommunicator& communicator : listed)
            communicators.append(QJsonObject{
                {QStringLiteral("node"), QString::fromLocal8Bit(communicator.path)},
                {QStringLiteral("product"),
                 QStringLiteral("%1").arg(communicator.productId, 4, 16, QLatin1Char('0'))},
                {QStringLiteral("serial"), communicator.serial}});
        return notReported(
            tr("%1 attached").arg(listed.size()),
            {{QStringLiteral("attached"), true}, {QStringLiteral("communicators"), communicators}},
            *several);
    }
    // The version request is the only answer waited for; its reply goes on to versionRead.
    requests.get(QStringLiteral("VSTR"), [this](const SettingReply& reply) { versionRead(reply); });
}

void StatusCommand::waitEnded() {
    // Attached, and the notice on its way.
    if (ended || attachedSeen || connection.isAttached())
        return;
    // Listed, but closed to this user: not "not attached", which would send them looking for a
    // loose cable.
    if (const ClosedCommunicator closed = connection.closedCommunicator(); !closed.path.isEmpty()) {
        const QString node = QString::fromLocal8Bit(closed.path);
        // InUse is told through closedMessage; any other reason is told as no access, with
        // noAccessMessage's advice.
        if (closed.why == ClosedCommunicator::Why::InUse)
            return notReported(tr("in use by another program (%1)").arg(node),
                               {{QStringLiteral("attached"), false},
                                {QStringLiteral("in_use"), true},
                                {QStringLiteral("node"), node}},
                               closedMessage(closed));
        return notReported(tr("no access (%1)").arg(node),
                           {{QStringLiteral("attached"), false},
                            {QStringLiteral("access"), false},
                            {QStringLiteral("node"), node}},
                           noAccessMessage(node));
    }
    notReported(tr("not attached"), {{QStringLiteral("attached"), false}}, QString());
}

// Adds the time, writes the line, then gives the message and ends with ExitNoDevice. When the line
// cannot be written, it ends with ExitFileRefused and the message is not given.
void StatusCommand::notReported(const QString& shown, QJsonObject fields, const QString& message) {
    fields.insert(QStringLiteral("time"), now());
    const bool written =
        options.json
            ? out.jsonLine(QJsonDocument(fields).toJson(QJsonDocument::Compact))
            : out.line(QStringLiteral("%1%2").arg(tr("Communicator:"), CaptionWidth).arg(shown));
    if (!written)
        return finish(outputFailed());
    if (!message.isEmpty())
        out.message(message);
    finish(ExitNoDevice);
}

void StatusCommand::addCommunicator(QJsonObject& fields) const {
    for (const ListedCommunicator& communicator : connection.communicators()) {
        // Only a communicator marked in use gives its node and serial; when none is marked,
        // neither field is added.
        if (!communicator.inUse)
            continue;
        fields.insert(QStringLiteral("node"), QString::fromLocal8Bit(communicator.path));
        fields.insert(QStringLiteral("serial"), communicator.serial);
    }
}

bool StatusCommand::stillOn() const {
    // Being attached now is not enough: a different attachment count means the device went away
    // and came back.
    return connection.isAttached() && connection.attachments() == attachment;
}

bool StatusCommand::allReported() const {
    const StatusTexts status = connection.status();
    for (const StateFieldInfo& field : stateFields()) {
        // An empty text is one the device has not reported yet.
        if (status[field.field].isEmpty())
            return false;
    }
    return true;
}

void StatusCommand::versionRead(const SettingReply& reply) {
    version = reply;
    // The status reports come on their own; the first few may still be on their way.
    reportsUntil = std::chrono::steady_clock::now() + StatusReportsWait;
    // A first look at once: the reports may all be in, or the device gone, and then report ends
    // the command. So the timer starts only when the command has not ended.
    lookAtReports();
    if (!ended)
        reportsLook.start();
}

void StatusCommand::lookAtReports() {
    // Waits on only while the same device is on, some text is still empty and the deadline has not
    // passed; when any of these fails, it reports.
    if (stillOn() && !allReported() && std::chrono::steady_clock::now() < reportsUntil)
        return;
    report();
}

void StatusCommand::report() {
    // NoDevice from the version request, or a device that is gone, ends as unplugged before
    // anything of the state is written.
    if (version.result == GetResult::NoDevice || !stillOn())
        return notReported(
            tr("unplugged"),
            {{QStringLiteral("attached"), false}, {QStringLiteral("unplugged"), true}},
            unpluggedMessage());
    // A device that sends its reports but answers no request is told with what it reported;
    // the command still fails, as nothing can be done with it.
    const bool answered = version.result == GetResult::Answered;
    const StatusTexts status = connection.status();
    const int code = answered ? ExitDone : ExitNoDevice;
    bool written = false;
    if (options.json) {
        QJsonObject state;
        for (const StateFieldInfo& field : stateFields())
            state.insert(QLatin1String(field.jsonName), status[field.field]);
        // gsm is the signal text read as a whole number, or null when readWholeNumber finds none
        // in it.
        int level = 0;
        QJsonObject all{
            {QStringLiteral("attached"), true},
            {QStringLiteral("firmware"),
             answered ? QJsonValue(version.value) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("state"), state},
            {QStringLiteral("time"), now()},
            {QStringLiteral("gsm"), readWholeNumber(status[StateField::GsmSignal], level)
                                        ? QJsonValue(level)
                                        : QJsonValue(QJsonValue::Null)}};
        // Present only for a device that did not answer; an answered report leaves it out.
        if (!answered)
            all.insert(QStringLiteral("answering"), false);
        addCommunicator(all);
        written = out.jsonLine(QJsonDocument(all).toJson(QJsonDocument::Compact));
    } else {
        // The device's texts with their control characters shown, not obeyed by the terminal.
        QString text = QStringLiteral("%1%2\n%3%4\n")
                           .arg(tr("Communicator:"), CaptionWidth)
                           .arg(tr("attached"))
                           .arg(tr("Firmware version:"), CaptionWidth)
                           .arg(answered ? escapedControls(version.value) : tr("(no answer)"));
        for (const StateFieldInfo& field : stateFields())
            text += QStringLiteral("%1%2\n")
                        .arg(stateCaption(field.field) + u':', CaptionWidth)
                        .arg(escapedControls(status[field.field]));
        // Encoded to local 8-bit bytes for out.data.
        written = out.data(text.toLocal8Bit());
    }
    if (!written)
        return finish(outputFailed());
    if (!answered)
        out.message(tr("the communicator does not answer"));
    finish(code);
}
