#include "SettingsCommands.h"

#include "Catalogue.h"
#include "SettingsModel.h"

#include <memory>

SettingsCommands::SettingsCommands(DeviceSession& deviceSession, QObject* parent)
    : QObject(parent), session(deviceSession), model(deviceSession.model()) {}

void SettingsCommands::begin() {
    runningCommand = true;
    session.beginCommand();
}

void SettingsCommands::end(const CommandOutcome& outcome) {
    runningCommand = false;
    // The command has ended for its caller before a log-in it held up starts.
    emit finished(outcome);
    session.endCommand();
}

bool SettingsCommands::storeAll() {
    if (runningCommand)
        return false;
    send(CommandOutcome::Kind::Store, model.keys(),
         [this](const QString& key) { return model.value(key); });
    return true;
}

bool SettingsCommands::storeChanges() {
    if (runningCommand)
        return false;
    send(CommandOutcome::Kind::StoreChanges, model.changedKeys(),
         [this](const QString& key) { return model.value(key); });
    return true;
}

bool SettingsCommands::open(const SettingValues& values) {
    if (runningCommand)
        return false;
    QStringList keys;
    for (const QString& key : model.keys()) {
        if (values.contains(key))
            keys << key;
    }
    // Each value is shown as it goes out, as the file is worked through.
    send(CommandOutcome::Kind::Open, keys, [this, values](const QString& key) {
        model.setValue(key, values.value(key));
        return values.value(key);
    });
    return true;
}

void SettingsCommands::send(CommandOutcome::Kind kind, const QStringList& keys,
                            std::function<QString(const QString& key)> valueOf) {
    begin();
    // The state of the command lives as long as a request of it is on its way.
    struct Walk {
        DeviceMark Mark;
        QStringList Keys;
        std::function<QString(const QString&)> ValueOf;
        CommandOutcome Outcome;
        int Next = 0;
        std::function<void()> Step;
    };
    auto walk = std::make_shared<Walk>();
    walk->Mark = session.mark();
    walk->Keys = keys;
    walk->ValueOf = std::move(valueOf);
    walk->Outcome.What = kind;
    walk->Outcome.Total = static_cast<int>(keys.size());
    const auto failed = [](Walk& current, const QString& key, const QString& value,
                           SetResult result) {
        current.Outcome.Failures.push_back({key, value, result});
    };
    walk->Step = [this, failed, weak = std::weak_ptr<Walk>(walk)] {
        const std::shared_ptr<Walk> current = weak.lock();
        if (!current)
            return;
        if (current->Next >= current->Keys.size()) {
            const CommandOutcome& outcome = current->Outcome;
            session.log().AddToolEntry(tr("Settings stored: %1 of %2 acknowledged")
                                           .arg(outcome.Total - static_cast<int>(outcome.Failures.size()))
                                           .arg(outcome.Total));
            end(outcome);
            return;
        }
        const QString key = current->Keys.at(current->Next++);
        emit progress(current->Next, current->Outcome.Total);
        const QString value = current->ValueOf(key);
        // Only to the device the command started on, logged into then: once it has been pulled
        // out, nothing more is sent, whether it is back or not.
        if (!session.stillOn(current->Mark)) {
            failed(*current, key, value,
                   current->Mark.LoggedIn ? SetResult::DeviceChanged : SetResult::NotAttached);
            current->Step();
            return;
        }
        session.requests().set(key, value, [this, failed, current, key, value](SetResult result) {
            if (result == SetResult::Acknowledged)
                model.setDeviceValue(key, value);
            else
                failed(*current, key, value,
                       result == SetResult::NotAttached && current->Mark.LoggedIn
                           ? SetResult::DeviceChanged
                           : result);
            current->Step();
        });
    };
    walk->Step();
}

bool SettingsCommands::readAgain() {
    if (runningCommand)
        return false;
    begin();
    const DeviceMark mark = session.mark();
    if (!session.stillOn(mark)) {
        end({CommandOutcome::Kind::ReadAgain, 0, {}, false});
        return true;
    }
    session.readAll(mark, false, [this](bool read) {
        end({CommandOutcome::Kind::ReadAgain, 0, {}, read});
    });
    return true;
}

bool SettingsCommands::changePassword() {
    if (runningCommand)
        return false;
    begin();
    const DeviceMark mark = session.mark();
    session.prompts().askPassword(
        SessionPrompts::PasswordQuestion::NewPassword, [this, mark](std::optional<int> entered) {
            const CommandOutcome declined{CommandOutcome::Kind::PasswordChange, 0, {}, false};
            // Declined, or the device it was meant for has gone meanwhile.
            if (!entered || !session.stillOn(mark)) {
                end(declined);
                return;
            }
            const QString value = QString::number(*entered);
            session.requests().set(QStringLiteral("PW"), value, [this](SetResult result) {
                const bool acknowledged = result == SetResult::Acknowledged;
                session.log().AddToolEntry(
                    acknowledged ? tr("Password changed")
                                 : tr("Password change not acknowledged by the device"));
                end({CommandOutcome::Kind::PasswordChange, 1, {}, acknowledged});
            });
        });
    return true;
}

QString SettingsCommands::failureMessage(const std::vector<SendFailure>& failures) {
    if (failures.empty())
        return QString();
    // A setting whose request was written but not acknowledged may have reached the device all
    // the same; the others certainly did not.
    QStringList notSent;
    QStringList unacknowledged;
    for (const SendFailure& failure : failures) {
        if (wasSent(failure.Result))
            unacknowledged << SettingName(failure.Key);
        else
            notSent << SettingName(failure.Key) + QStringLiteral(": ") +
                           setResultReason(failure.Result, failure.Value);
    }
    QStringList parts{tr("Not every setting was stored on the device.")};
    if (!notSent.isEmpty())
        parts << tr("Not sent:") + u'\n' + notSent.join(u'\n');
    if (!unacknowledged.isEmpty())
        parts << tr("Sent, not acknowledged (the device may have taken them or not; store them "
                    "again to be sure):") +
                     u'\n' + unacknowledged.join(u'\n');
    return parts.join(QStringLiteral("\n\n"));
}
