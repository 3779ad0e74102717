#pragma once

#include "DeviceMark.h"

#include <functional>

#include <QObject>
#include <QStringList>

class DeviceAttachment;
class DeviceRequests;
class SessionPrompts;
class SettingsModel;

// Reads every setting in its order into the model, from the device of a mark: an answer is the
// device's value, no answer leaves the setting not read (what the device holds stays unknown),
// and a device that went leaves the rows not reached with the values they had. The log-in reads
// so, and so does the command that reads again.
//
// Threads: UI thread.
class SettingsReading : public QObject {
    Q_OBJECT
public:
    // Whether the reading went through to its end, how many settings the device answered, and
    // those the device, still there, did not answer.
    using Done = std::function<void(bool read, int answered, const QStringList& notAnswered)>;

    SettingsReading(SettingsModel& model, SessionPrompts& prompts, DeviceRequests& requests,
                    const DeviceAttachment& attachment, QObject* parent = nullptr);

    // With `offerToKeep`, values not stored that the reading replaced are offered back (the
    // log-in's reading). `done` is not called once `context` has been destroyed.
    void readAll(const DeviceMark& mark, bool offerToKeep, const QObject* context, Done done);

    // "Read 25 of 28: no answer for …", or the empty text when every setting was answered.
    static QString notAnsweredText(const QStringList& notAnswered);

signals:
    // A reading is about to replace the values shown: text still being typed goes into the
    // model first.
    void readingSettings();
    // The device, still there, gave no answer for this setting: the model holds it as not read.
    void settingNotAnswered(const QString& key);

private:
    SettingsModel& settings;
    SessionPrompts& prompts;
    DeviceRequests& requests;
    const DeviceAttachment& attachment;
};
