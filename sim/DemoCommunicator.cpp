/*
 * Drives the global simulator as one demo device. The constructor resets it, adds one device,
 * loads the sample settings, starts request polling and plugs the device in. While plugged, a
 * timer resends every status text from the local texts map; setStatus changes that map, and
 * unplugging stops the timer. Password, slow and silent go straight to the simulator's settings,
 * latency and answer mode. collectRequests turns recorded get and set requests into
 * requestReceived signals.
 */
#include "DemoCommunicator.h"

#include "Reports.h"
#include "SimCommunicator.h"

#include <chrono>

namespace {

std::map<uint8_t, QString> sampleStatusTexts() {
    std::map<uint8_t, QString> texts;
    for (const auto& [code, text] : CommunicatorModel::sampleStatus())
        texts[code] = QString::fromLatin1(text);
    return texts;
}

} // namespace

const std::vector<uint8_t>& DemoCommunicator::statusCodes() {
    return CommunicatorModel::statusCodes();
}

const std::vector<std::pair<QByteArray, QByteArray>>& DemoCommunicator::sampleSettings() {
    return CommunicatorModel::sampleSettings();
}

DemoCommunicator::DemoCommunicator(QObject* parent) : QObject(parent), texts(sampleStatusTexts()) {
    // The reset must come first: it clears the devices, so the device added next is the only one.
    simulator().reset();
    simulator().addDevice();
    for (const auto& [key, value] : sampleSettings())
        simulator().setValue(key, value);

    statusTimer.setInterval(StatusIntervalMs);
    connect(&statusTimer, &QTimer::timeout, this, &DemoCommunicator::sendAllStatus);
    requestTimer.setInterval(RequestPollMs);
    connect(&requestTimer, &QTimer::timeout, this, &DemoCommunicator::collectRequests);
    requestTimer.start();
    // Last, so the device is fully set up before its first status reports. The new device starts
    // unplugged, so this call is not skipped.
    setPlugged(true);
}

DemoCommunicator::~DemoCommunicator() = default;

void DemoCommunicator::setPlugged(bool plugged) {
    // No change means no signal.
    if (plugged == simulator().isPlugged())
        return;
    if (plugged) {
        simulator().plug();
        // Sent before the timer starts, so the labels fill at once rather than after
        // StatusIntervalMs.
        sendAllStatus();
        statusTimer.start();
    } else {
        statusTimer.stop();
        simulator().unplug();
    }
    emit pluggedChanged(plugged);
}

bool DemoCommunicator::plugged() const {
    return simulator().isPlugged();
}

// A refused entry leaves "PW" as it was.
bool DemoCommunicator::setPassword(const QString& digits) {
    const auto stored = storedPasswordOf(digits);
    if (stored)
        simulator().setValue("PW", *stored);
    return stored.has_value();
}

std::optional<QString> DemoCommunicator::password() const {
    return passwordDigits(storedPassword());
}

QByteArray DemoCommunicator::storedPassword() const {
    return simulator().value("PW");
}

void DemoCommunicator::setStatus(uint8_t code, const QString& text) {
    // Texts change even while unplugged, so the next plug or timer tick sends them. The event
    // compares against this local previous text.
    QString& current = texts[code];
    const QString before = current;
    current = text;
    if (plugged())
        simulator().sendStatus(code, text.toLatin1());
    if (code == InputZ1Code || code == InputZ2Code) {
        const bool z1 = code == InputZ1Code;
        // Read from the simulator on each change, so an event code the tool has just set is used.
        const QString eventCode = QString::fromLatin1(simulator().value(z1 ? "IN1EVC" : "IN2EVC"));
        if (const auto event = inputEventText(z1 ? QStringLiteral("Z1") : QStringLiteral("Z2"),
                                              eventCode, before, text))
            sendEvent(*event);
    }
}

QString DemoCommunicator::status(uint8_t code) const {
    const auto found = texts.find(code);
    return found == texts.end() ? QString() : found->second;
}

void DemoCommunicator::sendEvent(const QString& text) {
    // Events while unplugged are dropped, not queued for later.
    if (plugged())
        simulator().sendEvent(text.toLatin1());
}

void DemoCommunicator::setSlow(bool isSlow) {
    slow = isSlow;
    simulator().setLatency(std::chrono::milliseconds(slow ? SlowLatencyMs : 0));
}

void DemoCommunicator::setSilent(bool isSilent) {
    silent = isSilent;
    // In Never mode, requests are still recorded and sets still stored, but no answer is queued.
    simulator().setAnswer(silent ? SimCommunicator::Answer::Never
                                 : SimCommunicator::Answer::Normal);
}

void DemoCommunicator::sendAllStatus() {
    for (const uint8_t code : statusCodes())
        simulator().sendStatus(code, status(code).toLatin1());
}

void DemoCommunicator::collectRequests() {
    // Requests are written on this thread only, so none can slip in between these two calls;
    // clearing also keeps the simulator's record from growing for as long as the demo runs.
    const auto requests = simulator().requests();
    simulator().clearRequests();
    // Requests with any other code are dropped without a signal.
    for (const SimCommunicator::Request& request : requests) {
        const QString text = QString::fromLatin1(request.text());
        if (request.code() == GetRequestCode)
            emit requestReceived(QStringLiteral("get ") + text);
        else if (request.code() == SetRequestCode)
            emit requestReceived(QStringLiteral("set ") + text);
    }
}
