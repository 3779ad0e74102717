#include "DemoCommunicator.h"

#include "Reports.h"
#include "SimCommunicator.h"

#include <chrono>

namespace {

std::map<uint8_t, QString> SampleStatusTexts() {
    std::map<uint8_t, QString> texts;
    for (const auto& [code, text] : CommunicatorModel::SampleStatus())
        texts[code] = QString::fromLatin1(text);
    return texts;
}

} // namespace

const std::vector<uint8_t>& DemoCommunicator::StatusCodes() {
    return CommunicatorModel::StatusCodes();
}

const std::vector<std::pair<QByteArray, QByteArray>>& DemoCommunicator::SampleSettings() {
    return CommunicatorModel::SampleSettings();
}

DemoCommunicator::DemoCommunicator(QObject* parent) : QObject(parent), texts(SampleStatusTexts()) {
    Sim().Reset();
    Sim().AddDevice();
    for (const auto& [key, value] : SampleSettings())
        Sim().SetValue(key, value);

    statusTimer.setInterval(StatusIntervalMs);
    connect(&statusTimer, &QTimer::timeout, this, &DemoCommunicator::SendAllStatus);
    requestTimer.setInterval(RequestPollMs);
    connect(&requestTimer, &QTimer::timeout, this, &DemoCommunicator::CollectRequests);
    requestTimer.start();
    SetPlugged(true);
}

DemoCommunicator::~DemoCommunicator() = default;

void DemoCommunicator::SetPlugged(bool plugged) {
    if (plugged == Sim().IsPlugged())
        return;
    if (plugged) {
        Sim().Plug();
        SendAllStatus();
        statusTimer.start();
    } else {
        statusTimer.stop();
        Sim().Unplug();
    }
    emit PluggedChanged(plugged);
}

bool DemoCommunicator::Plugged() const {
    return Sim().IsPlugged();
}

bool DemoCommunicator::SetPassword(const QString& digits) {
    const auto stored = StoredPasswordOf(digits);
    if (stored)
        Sim().SetValue("PW", *stored);
    return stored.has_value();
}

std::optional<QString> DemoCommunicator::Password() const {
    return PasswordDigits(StoredPassword());
}

QByteArray DemoCommunicator::StoredPassword() const {
    return Sim().Value("PW");
}

void DemoCommunicator::SetStatus(uint8_t code, const QString& text) {
    QString& current = texts[code];
    const QString before = current;
    current = text;
    if (Plugged())
        Sim().SendStatus(code, text.toLatin1());
    if (code == InputZ1Code || code == InputZ2Code) {
        const bool z1 = code == InputZ1Code;
        const QString eventCode = QString::fromLatin1(Sim().Value(z1 ? "IN1EVC" : "IN2EVC"));
        if (const auto event = InputEventText(z1 ? QStringLiteral("Z1") : QStringLiteral("Z2"),
                                              eventCode, before, text))
            SendEvent(*event);
    }
}

QString DemoCommunicator::Status(uint8_t code) const {
    const auto found = texts.find(code);
    return found == texts.end() ? QString() : found->second;
}

void DemoCommunicator::SendEvent(const QString& text) {
    if (Plugged())
        Sim().SendEvent(text.toLatin1());
}

void DemoCommunicator::SetSlow(bool isSlow) {
    slow = isSlow;
    Sim().SetLatency(std::chrono::milliseconds(slow ? SlowLatencyMs : 0));
}

void DemoCommunicator::SetSilent(bool isSilent) {
    silent = isSilent;
    Sim().SetAnswer(silent ? SimCommunicator::Answer::Never : SimCommunicator::Answer::Normal);
}

void DemoCommunicator::SendAllStatus() {
    for (const uint8_t code : StatusCodes())
        Sim().SendStatus(code, Status(code).toLatin1());
}

void DemoCommunicator::CollectRequests() {
    // Requests are written on this thread only, so none can slip in between these two calls;
    // clearing also keeps the simulator's record from growing for as long as the demo runs.
    const auto requests = Sim().Requests();
    Sim().ClearRequests();
    for (const SimCommunicator::Request& request : requests) {
        const QString text = QString::fromLatin1(request.Text());
        if (request.Code() == GetRequestCode)
            emit RequestReceived(QStringLiteral("get ") + text);
        else if (request.Code() == SetRequestCode)
            emit RequestReceived(QStringLiteral("set ") + text);
    }
}
