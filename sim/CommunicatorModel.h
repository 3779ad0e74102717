#pragma once

#include "Reports.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

// What a Talvora communicator does behind its reports, whatever carries them: its settings
// store, its answers to get and set requests, and the status and event reports it sends. The
// simulated communicator (the hidapi stand-in of the tests and demos) and the USB gadget
// program of the real-path tests both run it, so that the tool meets one device either way.
//
// Not thread-safe: each carrier calls it under its own lock or from one thread.
class CommunicatorModel {
public:
    // Plausible values of every setting, "PW" 907381 (no password) and "VSTR".
    static const std::map<QByteArray, QByteArray>& defaultSettings();
    // The demos' device: the settings of a plausible installation, every row filled so that
    // each editor of the tool has something to show, and no password.
    static const std::vector<std::pair<QByteArray, QByteArray>>& sampleSettings();
    // The live state of a working installation, by status code.
    static const std::map<uint8_t, QByteArray>& sampleStatus();
    // The status codes in the order the device reports them.
    static const std::vector<uint8_t>& statusCodes();
    // Status texts a busy device sends in turn: codes 200 to 210 other than 201 and 206.
    static const std::vector<std::pair<uint8_t, QByteArray>>& statusCycle();

    // An input report of the code with its text from byte 4, cut to 60 characters.
    static Report64 textReport(uint8_t code, const QByteArray& text);
    // The NUL-terminated text of an output report, from byte 4.
    static QByteArray requestText(const Report64& request);

    explicit CommunicatorModel(std::map<QByteArray, QByteArray> initial = defaultSettings());

    // What the device does with an output report: a set request stores its value, and the
    // answer is the acknowledgement (code 4, repeating the text); a get request is answered
    // with code 5 and the text key "=" value. Nothing for any other report and for requests
    // of IgnoredKey, which are taken but never answered (a set of it is not stored either).
    std::optional<Report64> answerTo(const Report64& request);

    // The reports a change of a status text sends: the status report, and for an input that
    // leaves or returns to "IDLE" also its alarm or restore event, with the input's event code
    // from the settings. Keeps the text as the current one.
    std::vector<Report64> changeStatus(uint8_t code, const QByteArray& text);
    // A status report of every code, in statusCodes() order, with the current texts.
    std::vector<Report64> allStatus() const;

    std::map<QByteArray, QByteArray> settings;
    // Get replies repeat this key, with its value, instead of the key asked for; empty: the key
    // asked for.
    QByteArray replyKey;
    // Requests of this key are taken but never answered, as by a device that does not know
    // it; empty: every key is answered.
    QByteArray ignoredKey;
    // Set requests of this key are taken but neither stored nor answered, while its gets are
    // answered, as by a device that keeps the key read-only; empty: none.
    QByteArray ignoredSetKey;
    // The current status texts, the sample live state at first.
    std::map<uint8_t, QByteArray> Status = sampleStatus();
};

// The event a change of an input's state sends: "E130 Z1 alarm" when the input leaves "IDLE",
// "R130 Z1 restore" when it returns to it, with the input's event code; nothing otherwise.
std::optional<QString> inputEventText(const QString& input, const QString& eventCode,
                                      const QString& before, const QString& after);

// The four digits behind a stored "PW" value, the empty text for the no-password value, or
// nothing for any other value.
std::optional<QString> passwordDigits(const QByteArray& stored);
// The "PW" value that four digits, or the empty text for none, are stored as; nothing for any
// other entry.
std::optional<QByteArray> storedPasswordOf(const QString& digits);
