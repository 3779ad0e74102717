/*
 * DemoCommunicator plays a working communicator on the shared simulator for demonstrations. The
 * constructor resets the simulator, adds one device, loads the sample settings and plugs it in.
 * While it is plugged, one timer resends every status code from the local `texts` map, and another
 * timer drains the simulator's request record into RequestReceived signals. SetStatus keeps the
 * local text and forwards it to the simulator, and a change of an input into or out of IDLE also
 * sends an alarm or restore event. The free functions at the end convert between the password
 * digits a user types and the number stored under PW.
 */
#include "DemoCommunicator.h"

#include "DevicePassword.h"
#include "DeviceText.h"
#include "Reports.h"
#include "SimCommunicator.h"

#include <chrono>

namespace {

// The live state a working installation reports: registered, good signal, both stations
// reachable, the alarm system's line idle and both inputs quiet.
const std::map<uint8_t, QString>& SampleStatus() {
    static const std::map<uint8_t, QString> status = {
        {SimStatusCode, QStringLiteral("READY")},  {GsmSignalCode, QStringLiteral("23")},
        {GprsStateCode, QStringLiteral("OK")},     {Station1StateCode, QStringLiteral("OK")},
        {Station2StateCode, QStringLiteral("OK")}, {LineStateCode, QStringLiteral("ONHOOK")},
        {LastStationCode, QStringLiteral("MS1")},  {InputZ1Code, QStringLiteral("IDLE")},
        {InputZ2Code, QStringLiteral("IDLE")},
    };
    return status;
}

} // namespace

// Holds the same nine codes as SampleStatus; SendAllStatus sends them in this order.
const std::vector<uint8_t>& DemoCommunicator::StatusCodes() {
    static const std::vector<uint8_t> codes = {
        SimStatusCode, GsmSignalCode,   GprsStateCode, Station1StateCode, Station2StateCode,
        LineStateCode, LastStationCode, InputZ1Code,   InputZ2Code,
    };
    return codes;
}

// Stations on documentation addresses, both reporting to the same account, and every row
// filled so that each editor of the tool has something to show.
const std::vector<std::pair<QByteArray, QByteArray>>& DemoCommunicator::SampleSettings() {
    // PW holds NoPasswordValue, so the demo starts with no password and PasswordDigits reads it
    // back as the empty text.
    static const std::vector<std::pair<QByteArray, QByteArray>> settings = {
        {"SIMPIN", "1234"},
        {"APN", "m2m.alarm"},
        {"APNUN", "alarm"},
        {"APNPW", "kt5demo"},
        {"IP1", "203.0.113.10"},
        {"PORT1", "10001"},
        {"PROTO1", "TCP"},
        {"SIAPRE1", "01"},
        {"SIAOBJID1", "4A21"},
        {"SIAREP1", "NO"},
        {"PHNR1", "0611112222"},
        {"TESTP1", "10 min"},
        {"IP2", "198.51.100.20"},
        {"PORT2", "10002"},
        {"PROTO2", "UDP"},
        {"SIAPRE2", "02"},
        {"SIAOBJID2", "4A21"},
        {"SIAREP2", "NO"},
        {"PHNR2", "0611113333"},
        {"TESTP2", "1 hour"},
        {"IN1S", "0.5 sec"},
        {"IN1T", "NC"},
        {"IN1EVC", "130"},
        {"IN1REP", "MS1 or MS2"},
        {"IN2S", "1 sec"},
        {"IN2T", "NC"},
        {"IN2EVC", "131"},
        {"IN2REP", "MS1 and MS2"},
        {"PW", QByteArray::number(NoPasswordValue)},
        {"VSTR", "KT5 2.14"},
    };
    return settings;
}

// `texts` starts from SampleStatus. Settings are loaded before plugging, so the device answers
// with them from its first request. The request timer runs whether or not the device is plugged.
// SetPlugged comes last because it sends the whole status and starts statusTimer.
DemoCommunicator::DemoCommunicator(QObject* parent) : QObject(parent), texts(SampleStatus()) {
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
    // Returning early keeps a repeated call from emitting PluggedChanged again or resending the
    // status.
    if (plugged == Sim().IsPlugged())
        return;
    if (plugged) {
        Sim().Plug();
        // The whole status goes out at once on plugging, rather than only after the first
        // interval.
        SendAllStatus();
        statusTimer.start();
    } else {
        // The timer stops before unplugging, so no periodic send is aimed at an unplugged device.
        statusTimer.stop();
        Sim().Unplug();
    }
    emit PluggedChanged(plugged);
}

bool DemoCommunicator::Plugged() const {
    return Sim().IsPlugged();
}

// Empty digits store NoPasswordValue, which clears the password. Digits that StoredPasswordOf
// rejects leave PW unchanged and return false.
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

// `texts[code]` inserts an empty text for an unknown code, so `before` is empty for it. The local
// text changes even while unplugged, and the next SendAllStatus carries it. For an input, the
// event code is read from the current IN1EVC or IN2EVC setting. For example, Z1 going from IDLE to
// OPEN with IN1EVC 130 sends "E130 Z1 alarm".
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
    // Slow mode delays every answer by SlowLatencyMs; turning it off sets the delay to zero.
    Sim().SetLatency(std::chrono::milliseconds(slow ? SlowLatencyMs : 0));
}

void DemoCommunicator::SetSilent(bool isSilent) {
    silent = isSilent;
    // Silent mode makes the simulator leave requests unanswered.
    Sim().SetAnswer(silent ? SimCommunicator::Answer::Never : SimCommunicator::Answer::Normal);
}

// Sends from `texts` rather than SampleStatus, so values set through SetStatus are repeated at
// each interval.
void DemoCommunicator::SendAllStatus() {
    for (const uint8_t code : StatusCodes())
        Sim().SendStatus(code, Status(code).toLatin1());
}

void DemoCommunicator::CollectRequests() {
    // Requests are written on this thread only, so none can slip in between these two calls;
    // clearing also keeps the simulator's record from growing for as long as the demo runs.
    const auto requests = Sim().Requests();
    Sim().ClearRequests();
    // Only get and set requests are reported, with "get " or "set " put before their text;
    // requests with any other code are dropped.
    for (const SimCommunicator::Request& request : requests) {
        const QString text = QString::fromLatin1(request.Text());
        if (request.Code() == GetRequestCode)
            emit RequestReceived(QStringLiteral("get ") + text);
        else if (request.Code() == SetRequestCode)
            emit RequestReceived(QStringLiteral("set ") + text);
    }
}

// Only a move into or out of IDLE makes an event; IDLE to IDLE, or one non-idle text to another,
// gives none. For example, OPEN to IDLE with code 131 on Z2 gives "R131 Z2 restore".
std::optional<QString> InputEventText(const QString& input, const QString& eventCode,
                                      const QString& before, const QString& after) {
    const QString idle = QStringLiteral("IDLE");
    if (before == idle && after != idle)
        return QStringLiteral("E%1 %2 alarm").arg(eventCode, input);
    if (before != idle && after == idle)
        return QStringLiteral("R%1 %2 restore").arg(eventCode, input);
    return std::nullopt;
}

std::optional<QString> PasswordDigits(const QByteArray& stored) {
    // Read as the log-in reads it, so that the digits shown are the ones that open the tool.
    int value = 0;
    if (!ReadWholeNumber(QString::fromLatin1(stored), value))
        return std::nullopt;
    // This test comes before the range test, so NoPasswordValue reads as "no password" wherever it
    // lies.
    if (value == NoPasswordValue)
        return QString();
    // Valid stored values run from PasswordOffset to PasswordOffset + 9999. The result is padded
    // with zeros to PasswordDigitCount digits, so a stored PasswordOffset + 42 shows as 0042 when
    // that count is four.
    if (value < PasswordOffset || value > PasswordOffset + 9999)
        return std::nullopt;
    return QStringLiteral("%1").arg(value - PasswordOffset, PasswordDigitCount, 10,
                                    QLatin1Char('0'));
}

// The empty text means no password, and PasswordValue decides any other text; nullopt means
// PasswordValue rejected the digits.
std::optional<QByteArray> StoredPasswordOf(const QString& digits) {
    if (digits.isEmpty())
        return QByteArray::number(NoPasswordValue);
    if (const std::optional<int> value = PasswordValue(digits))
        return QByteArray::number(*value);
    return std::nullopt;
}
