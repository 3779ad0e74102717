#pragma once

#include "CommunicatorModel.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

// The simulated communicator as the demos present it: one device with the settings of a
// plausible installation, which keeps sending its status reports while it is plugged in, and
// the knobs that the window demo's simulator panel and the command-line demo's options turn.
// Everything runs on the UI thread (the main thread of the command line); the simulator
// behind it is thread-safe, so the tool's reader thread may read meanwhile.
class DemoCommunicator : public QObject {
    Q_OBJECT
public:
    // How often every status report is sent again, so that the tool's labels stay current.
    static constexpr int StatusIntervalMs = 1000;
    // How often the requests the device received are collected for the panel.
    static constexpr int RequestPollMs = 100;
    // The answer delay of a slow device: slow enough to watch, within the tool's wait.
    static constexpr int SlowLatencyMs = 400;
    // The status codes in the order the device reports them.
    static const std::vector<uint8_t>& statusCodes();
    // Key and value of every setting the demo device starts with, "PW" and "VSTR" included: the
    // model's sample settings.
    static const std::vector<std::pair<QByteArray, QByteArray>>& sampleSettings();

    // Replaces the simulated communicator's state with one plugged-in device holding the
    // sample settings and reporting the sample live state.
    explicit DemoCommunicator(QObject* parent = nullptr);
    ~DemoCommunicator() override;
    Q_DISABLE_COPY_MOVE(DemoCommunicator)

    void setPlugged(bool plugged);
    bool plugged() const;

    // The four digits that open the device, or the empty text for none; stored on the device
    // the way the tool's password change stores them. Anything else is refused: false.
    bool setPassword(const QString& digits);
    // The four digits that open the device now (the tool may have changed them), the empty
    // text when it has no password, or nothing when its "PW" value is neither.
    std::optional<QString> password() const;
    QByteArray storedPassword() const;

    // The text the device reports under a status code; sent at once. An input that leaves or
    // returns to "IDLE" also sends its alarm or restore event.
    void setStatus(uint8_t code, const QString& text);
    QString status(uint8_t code) const;
    void sendEvent(const QString& text);

    void setSlow(bool slow);
    bool isSlow() const { return slow; }
    // A silent device takes requests but never answers them.
    void setSilent(bool silent);
    bool isSilent() const { return silent; }

    // Emits RequestReceived for every request received since the last collection; also runs
    // every RequestPollMs.
    void collectRequests();

signals:
    void pluggedChanged(bool plugged);
    // A request as the device received it: "get KEY" or "set KEY=VALUE".
    void requestReceived(const QString& request);

private:
    void sendAllStatus();

    QTimer statusTimer;
    QTimer requestTimer;
    std::map<uint8_t, QString> texts;
    bool slow = false;
    bool silent = false;
};
