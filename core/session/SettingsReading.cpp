/*
 * Reads every setting from the device of a mark through a RequestSequence and feeds each reply
 * into the model: an answer through setDeviceValue, no answer through setNotRead together with
 * settingNotAnswered. With offerToKeep, the model's changed values are taken before the sequence
 * starts; once it finishes, whether completed or not, those the reading overwrote are offered back
 * through SessionPrompts and put back with setValues if kept. Only after that is `done` called.
 */
#include "SettingsReading.h"

#include "Catalogue.h"
#include "DeviceAttachment.h"
#include "GuardedCallback.h"
#include "RequestSequence.h"
#include "SessionPrompts.h"
#include "SettingsModel.h"

#include <utility>

SettingsReading::SettingsReading(SettingsModel& model, SessionPrompts& sessionPrompts,
                                 DeviceRequests& deviceRequests,
                                 const DeviceAttachment& deviceAttachment, QObject* parent)
    : QObject(parent), settings(model), prompts(sessionPrompts), requests(deviceRequests),
      attachment(deviceAttachment) {}

// readingSettings is emitted first and synchronously, so text still being typed reaches the model
// before changedKeys is taken.
void SettingsReading::readAll(const DeviceMark& mark, bool offerToKeep, const QObject* context,
                              Done done) {
    // Text still being typed goes into the model before anything replaces it.
    emit readingSettings();
    done = guardedBy(context, std::move(done));
    SettingValues unsent;
    if (offerToKeep) {
        for (const QString& key : settings.changedKeys())
            unsent.insert(key, settings.value(key));
    }
    auto* sequence = new RequestSequence(requests, attachment, mark, this);
    for (const QString& key : settings.keys()) {
        // `key` is captured by value, so each reply updates its own setting.
        sequence->addGet(key, [this, key](const SettingReply& reply) {
            // No answer is no value: what the device holds stays unknown.
            if (reply.result == GetResult::NoAnswer) {
                settings.setNotRead(key);
                emit settingNotAnswered(key);
            } else {
                settings.setDeviceValue(key, reply.value);
            }
        });
    }
    // After the last request, or when the device went: what the reading replaced of the values
    // not stored is offered back, also when it stopped half-way, since someone typed them.
    connect(sequence, &RequestSequence::finished, this,
            [this, unsent, done](const RequestSequence::Outcome& outcome) {
                // Only a sequence that completed counts as read; a device that went leaves the
                // rows not reached with the values they had.
                const bool read = outcome.end == RequestSequence::End::Completed;
                SettingValues replaced;
                for (auto entry = unsent.cbegin(); entry != unsent.cend(); ++entry) {
                    // A value the reading did not reach still equals its snapshot and is left out.
                    // Example: "7" was typed, the device answers "5", so "7" is offered back.
                    if (settings.value(entry.key()) != entry.value())
                        replaced.insert(entry.key(), entry.value());
                }
                if (replaced.isEmpty()) {
                    done(read, outcome.answered, outcome.notAnswered);
                    return;
                }
                prompts.askKeepChanges(
                    static_cast<int>(replaced.size()),
                    guardedBy(this, std::function<void(bool)>(
                                        [this, done, replaced, read, outcome](bool keep) {
                                            // Through setValues, a kept value for a key that was
                                            // not read is marked as given after the miss and is
                                            // stored.
                                            if (keep)
                                                settings.setValues(replaced);
                                            done(read, outcome.answered, outcome.notAnswered);
                                        })));
            });
    sequence->start();
}

QString SettingsReading::notAnsweredText(const QStringList& notAnswered) {
    if (notAnswered.isEmpty())
        return QString();
    QStringList names;
    for (const QString& key : notAnswered)
        names << settingName(key);
    // Example: with a total of 28 and 3 keys not answered, the text begins "Read 25 of 28".
    const int total = static_cast<int>(settingKeys().size());
    return tr("Read %1 of %2: no answer for %3")
        .arg(total - static_cast<int>(notAnswered.size()))
        .arg(total)
        .arg(names.join(QStringLiteral(", ")));
}
