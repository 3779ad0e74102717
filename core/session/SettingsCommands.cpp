/*
 * Runs the user's commands on the session's device, one at a time: begin() holds the session so
 * that no log-in starts meanwhile, and end() emits finished() before it lets the session go.
 * Store, Store changes and Open go through send(), which builds a RequestSequence of sets to the
 * given mark and records each set's result in the model and in `sending`. When the sequence ends,
 * send() turns the keys it never sent into failures or a not-sent list. Reading again and the
 * password change go straight to the session. The static texts turn an outcome into the log's line
 * and the message for the user.
 */
#include "SettingsCommands.h"

#include "Catalogue.h"
#include "SettingsModel.h"

namespace {

// The outcome of a command that sends no sequence of sets, as reading again and the password
// change.
CommandOutcome outcomeOf(CommandOutcome::Kind what, int total, bool done) {
    CommandOutcome outcome;
    outcome.what = what;
    outcome.total = total;
    outcome.done = done;
    return outcome;
}

} // namespace

SettingsCommands::SettingsCommands(DeviceSession& deviceSession, QObject* parent)
    : QObject(parent), session(deviceSession), model(deviceSession.model()) {}

SettingsCommands::~SettingsCommands() {
    // A command that can no longer end would hold the session's log-in for good.
    if (runningCommand && heldSession)
        heldSession->endCommand();
}

void SettingsCommands::begin() {
    runningCommand = true;
    heldSession = &session;
    session.beginCommand();
}

// The running flag is cleared before finished() so that a caller's slot may start the next command
// at once; heldSession is cleared too, so the destructor cannot end this command a second time.
void SettingsCommands::end(const CommandOutcome& outcome) {
    runningCommand = false;
    heldSession = nullptr;
    // The command has ended for its caller before a log-in it held up starts.
    emit finished(outcome);
    session.endCommand();
}

bool SettingsCommands::storeAll(std::optional<DeviceMark> from) {
    if (runningCommand)
        return false;
    // The mark falls back to the device logged into now only here, as the command starts, so every
    // set goes to that device; each value is read from the model only at its set's turn.
    send(CommandOutcome::Kind::Store, from.value_or(session.mark()), model.storableKeys(),
         [this](const QString& key) { return model.value(key); });
    return true;
}

bool SettingsCommands::storeChanges(std::optional<DeviceMark> from) {
    if (runningCommand)
        return false;
    send(CommandOutcome::Kind::StoreChanges, from.value_or(session.mark()), model.changedKeys(),
         [this](const QString& key) { return model.value(key); });
    return true;
}

bool SettingsCommands::open(const SettingValues& values, std::optional<DeviceMark> from) {
    if (runningCommand)
        return false;
    QStringList keys;
    // Walks the model's keys rather than the file's, so the sets go out in the settings' order and
    // a file key the model lacks is skipped.
    for (const QString& key : model.keys()) {
        if (values.contains(key))
            keys << key;
    }
    // Each value is shown as it goes out, as the file is worked through.
    send(CommandOutcome::Kind::Open, from.value_or(session.mark()), keys,
         [this, values](const QString& key) {
             model.setValue(key, values.value(key));
             return values.value(key);
         });
    return true;
}

void SettingsCommands::send(CommandOutcome::Kind kind, const DeviceMark& mark,
                            const QStringList& keys,
                            std::function<QString(const QString& key)> valueOf) {
    begin();
    // Reset for each command, so the failures of the one before do not carry into this outcome.
    sending = CommandOutcome();
    sending.what = kind;
    sending.total = static_cast<int>(keys.size());
    // A set refused because the device went is one the device it started on, logged into then,
    // lost: it was pulled out meanwhile.
    const auto gone = [loggedIn = mark.loggedIn](SetResult result) {
        // A mark taken while logged in turns a NotAttached set into DeviceChanged; with loggedIn
        // false, NotAttached stays as it is.
        return result == SetResult::NotAttached && loggedIn ? SetResult::DeviceChanged : result;
    };
    // Parented to this object and held through a QPointer, since the sequence deletes itself once
    // it has finished.
    sequence = new RequestSequence(session.requests(), session.deviceAttachment(), mark, this);
    for (int index = 0; index < keys.size(); ++index) {
        const QString& key = keys.at(index);
        sequence->addSet(
            key,
            [this, key, index, valueOf] {
                // Progress is told as each value is taken, just before its set goes out: index 2
                // of 5 reports 3 of 5.
                emit progress(index + 1, sending.total);
                return valueOf(key);
            },
            [this, key, gone](const SetReply& reply, const QString& value) {
                // Only an acknowledged set makes the value the device's; NotTaken records what the
                // device said it holds, and an unacknowledged set is marked so, since the device
                // may hold either value.
                switch (reply.result) {
                case SetResult::Acknowledged:
                    model.setDeviceValue(key, value);
                    break;
                case SetResult::NotTaken:
                    model.setDeviceHolds(key, reply.held.value_or(QString()));
                    sending.failures.push_back({key, value, reply.result});
                    break;
                case SetResult::NoAcknowledgement:
                    model.setUnacknowledged(key, value);
                    sending.failures.push_back({key, value, reply.result});
                    break;
                default:
                    sending.failures.push_back({key, value, gone(reply.result)});
                    break;
                }
            });
    }
    connect(sequence, &RequestSequence::finished, this,
            [this, valueOf, gone](const RequestSequence::Outcome& sent) {
                if (sent.end == RequestSequence::End::Stopped) {
                    // Stopped: the request before has ended, and no other goes out.
                    sending.notSent = sent.notSent;
                } else if (sent.end == RequestSequence::End::DeviceGone) {
                    // Only to the device the command started on, logged into then: once it has
                    // been pulled out, nothing more is sent, whether it is back or not. Each
                    // value not sent is still taken at its turn (Open shows it).
                    int reached = sending.total - static_cast<int>(sent.notSent.size());
                    for (const QString& key : sent.notSent) {
                        emit progress(++reached, sending.total);
                        const QString value = valueOf(key);
                        sending.failures.push_back({key, value, gone(SetResult::NotAttached)});
                    }
                }
                // A copy: a caller told of the end may start the next command at once.
                const CommandOutcome outcome = sending;
                // Logged before end(), so the line stands in the log before anything a log-in held
                // up by this command adds.
                session.log().addToolEntry(storedText(outcome));
                end(outcome);
            });
    sequence->start();
}

QString SettingsCommands::storedText(const CommandOutcome& outcome) {
    // Splits the failures by wasSent: those whose request went out count as unacknowledged, and
    // the rest, with the keys stopped, as not sent. For a total of 28, 3 failures of which 1 was
    // sent, and no stop, the result is 25 stored, 1 unacknowledged and 2 not sent.
    int unacknowledged = 0;
    for (const SendFailure& failure : outcome.failures) {
        if (wasSent(failure.result))
            ++unacknowledged;
    }
    const int notSent = static_cast<int>(outcome.failures.size()) - unacknowledged +
                        static_cast<int>(outcome.notSent.size());
    const int stored = outcome.total - static_cast<int>(outcome.failures.size()) -
                       static_cast<int>(outcome.notSent.size());
    QString text = tr("Settings stored: %1 of %2 acknowledged").arg(stored).arg(outcome.total);
    // Refused before sending is not the device's doing: said apart from what it left unanswered.
    if (unacknowledged > 0)
        text += tr(", %n sent and not acknowledged", nullptr, unacknowledged);
    if (notSent > 0)
        text += tr(", %n not sent", nullptr, notSent);
    return text;
}

bool SettingsCommands::readAgain(std::optional<DeviceMark> from) {
    if (runningCommand)
        return false;
    begin();
    const DeviceMark mark = from.value_or(session.mark());
    // A device already gone ends the command at once with nothing read, still through end(), so
    // the caller hears finished() and the session is let go.
    if (!session.stillOn(mark)) {
        end(outcomeOf(CommandOutcome::Kind::ReadAgain, 0, false));
        return true;
    }
    session.readAll(
        mark, false, this, [this](bool read, int answered, const QStringList& notAnswered) {
            // The reading's reply gives whether every setting was read, how many answered and
            // which did not; total stays 0, as nothing is set.
            CommandOutcome outcome = outcomeOf(CommandOutcome::Kind::ReadAgain, 0, read);
            outcome.read = answered;
            outcome.notAnswered = notAnswered;
            end(outcome);
        });
    return true;
}

bool SettingsCommands::changePassword(std::optional<DeviceMark> from) {
    if (runningCommand)
        return false;
    begin();
    const DeviceMark mark = from.value_or(session.mark());
    // The command holds the session while the question is open, so its answer must always come
    // through end(), whether it is declined or not.
    session.promptPassword(
        SessionPrompts::PasswordQuestion::NewPassword, this,
        [this, mark](std::optional<int> entered) {
            const CommandOutcome declined =
                outcomeOf(CommandOutcome::Kind::PasswordChange, 0, false);
            // Declined, or the device it was meant for has gone meanwhile.
            if (!entered || !session.stillOn(mark)) {
                end(declined);
                return;
            }
            // The answer, which already includes the prompts' offset, goes out as its decimal
            // text.
            const QString value = QString::number(*entered);
            session.requests().set(
                QStringLiteral("PW"), value, this,
                [this](const SetReply& reply) {
                    const bool acknowledged = reply.result == SetResult::Acknowledged;
                    QString logged = tr("Password changed");
                    if (reply.result == SetResult::NotTaken)
                        logged = tr("Password not changed: read back, the device still holds "
                                    "its old one");
                    else if (!acknowledged)
                        logged = tr("Password change not acknowledged by the device");
                    session.log().addToolEntry(logged);
                    CommandOutcome outcome =
                        outcomeOf(CommandOutcome::Kind::PasswordChange, 1, acknowledged);
                    // Set only here: a declined change or a gone device leaves passwordResult
                    // empty.
                    outcome.passwordResult = reply.result;
                    end(outcome);
                },
                mark.attachments);
        });
    return true;
}

void SettingsCommands::stop() {
    // Only a sequence of sets can be stopped; reading again and the password change never create
    // one.
    if (runningCommand && sequence)
        sequence->stop();
}

QString SettingsCommands::failureReason(const SendFailure& failure) {
    // For a secret, the reason is given without setResultReason, which is handed the value.
    if (failure.result == SetResult::CannotTravel && isSecret(failure.key))
        return tr("it holds a character that cannot be sent to the device, which takes only "
                  "Latin-1 characters and no control characters, not sent");
    return setResultReason(failure.result, failure.value);
}

QString SettingsCommands::failureMessage(const std::vector<SendFailure>& failures) {
    if (failures.empty())
        return QString();
    // A setting whose request was written but not acknowledged may have reached the device all
    // the same; the others certainly did not.
    QStringList notSent;
    QStringList unacknowledged;
    QStringList notTaken;
    // NotTaken is tested first, so it gets its own part apart from the other results whose request
    // was sent.
    for (const SendFailure& failure : failures) {
        if (failure.result == SetResult::NotTaken)
            notTaken << settingName(failure.key);
        else if (wasSent(failure.result))
            unacknowledged << settingName(failure.key);
        else
            notSent << settingName(failure.key) + QStringLiteral(": ") + failureReason(failure);
    }
    // The heading always comes first; each list after it is added only when it has entries, and
    // the parts are joined with a blank line between them.
    QStringList parts{tr("Not every setting was stored on the device.")};
    if (!notSent.isEmpty())
        parts << tr("Not sent:") + u'\n' + notSent.join(u'\n');
    if (!unacknowledged.isEmpty())
        parts << tr("Sent, not acknowledged (the device may have taken them or not; store them "
                    "again to be sure):") +
                     u'\n' + unacknowledged.join(u'\n');
    if (!notTaken.isEmpty())
        parts << tr("Sent, but read back the device still holds its value before (the "
                    "acknowledgement that came was an earlier request's):") +
                     u'\n' + notTaken.join(u'\n');
    return parts.join(QStringLiteral("\n\n"));
}
