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
    static const std::vector<uint8_t>& StatusCodes();
    // Key and value of every setting the demo device starts with, "PW" and "VSTR" included: the
    // model's sample settings.
    static const std::vector<std::pair<QByteArray, QByteArray>>& SampleSettings();

    // Replaces the simulated communicator's state with one plugged-in device holding the
    // sample settings and reporting the sample live state.
    explicit DemoCommunicator(QObject* parent = nullptr);
    ~DemoCommunicator() override;
    Q_DISABLE_COPY_MOVE(DemoCommunicator)

    void SetPlugged(bool plugged);
    bool Plugged() const;

    // The four digits that open the device, or the empty text for none; stored on the device
    // the way the tool's password change stores them. Anything else is refused: false.
    bool SetPassword(const QString& digits);
    // The four digits that open the device now (the tool may have changed them), the empty
    // text when it has no password, or nothing when its "PW" value is neither.
    std::optional<QString> Password() const;
    QByteArray StoredPassword() const;

    // The text the device reports under a status code; sent at once. An input that leaves or
    // returns to "IDLE" also sends its alarm or restore event.
    void SetStatus(uint8_t code, const QString& text);
    QString Status(uint8_t code) const;
    void SendEvent(const QString& text);

    void SetSlow(bool slow);
    bool Slow() const { return slow; }
    // A silent device takes requests but never answers them.
    void SetSilent(bool silent);
    bool Silent() const { return silent; }

    // Emits RequestReceived for every request received since the last collection; also runs
    // every RequestPollMs.
    void CollectRequests();

signals:
    void PluggedChanged(bool plugged);
    // A request as the device received it: "get KEY" or "set KEY=VALUE".
    void RequestReceived(const QString& request);

private:
    void SendAllStatus();

    QTimer statusTimer;
    QTimer requestTimer;
    std::map<uint8_t, QString> texts;
    bool slow = false;
    bool silent = false;
};
