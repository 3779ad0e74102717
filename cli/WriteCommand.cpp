#include "WriteCommand.h"

#include "Catalogue.h"
#include "CliExit.h"
#include "CommandTexts.h"
#include "IniFile.h"
#include "SettingsCommands.h"
#include "SettingsFile.h"
#include "Terminal.h"

#include <optional>
#include <vector>

#include <QRegularExpression>

WriteCommand::WriteCommand(const CliOptions& cliOptions, const CliOutput& output)
    : SessionCommand(cliOptions, output, cliOptions.changedOnly) {
    connect(&session, &DeviceSession::settingNotAnswered, this,
            [this](const QString& key) { unanswered << key; });
    connect(&commands, &SettingsCommands::finished, this, &WriteCommand::sent);
}

bool WriteCommand::prepare() {
    // From here a signal does not end the program at once: the request on the wire ends, and
    // the user learns which settings went out.
    catchInterrupt(this, [this] { interruptArrived(); });
    const auto refuse = [this](const QString& message) {
        out.message(message);
        finish(ExitFileRefused);
        return false;
    };
    const bool fromInput = options.file == QLatin1String("-");
    shownName = fromInput ? tr("standard input") : options.file;
    // Only a regular file or standard input, and only as much as a settings file holds: a pipe
    // named here would wait for a writer, /dev/zero would never end.
    QString unreadable;
    std::optional<IniFile> file =
        IniFile::load(options.file, unreadable, IniFile::Dash::NamesStandardInput);
    if (!file) {
        // A Ctrl+C that ended the wait for standard input.
        if (interrupted()) {
            stoppedBeforeSending();
            return false;
        }
        return refuse(tr("cannot read %1: %2; nothing was sent").arg(shownName, unreadable));
    }
    // Without the section every setting of the device would be emptied.
    if (!file->sectionExists(SettingsSection))
        return refuse(tr("%1 is not a settings file: it has no [%2] section; nothing was sent")
                          .arg(shownName, SettingsSection));
    // Read as the window reads it, passing over what it passes over; said, not silent.
    for (const QString& warning : settingsFileWarnings(*file))
        out.message(tr("warning: %1: %2").arg(shownName, warning));
    const QStringList missing = missingSettings(*file);
    const qsizetype all = model.keys().size();
    if (missing.size() == all)
        return refuse(
            tr("%1 holds none of the %2 settings; nothing was sent").arg(shownName).arg(all));
    // A setting the file lacks is left alone unless told: an empty value would wipe it.
    values = valuesToOpen(*file, options.emptyMissing ? MissingEntries::Empty
                                                      : MissingEntries::LeaveAlone);
    if (!missing.isEmpty()) {
        out.message((options.emptyMissing
                         ? tr("%1 lacks %2 of the %3 settings; they are sent empty "
                              "(--empty-missing):")
                         : tr("%1 lacks %2 of the %3 settings; they are left as they are on the "
                              "communicator (--empty-missing sends them empty):"))
                        .arg(shownName)
                        .arg(missing.size())
                        .arg(all) +
                    listedSettings(missing));
    }
    const std::vector<CheckFailure> failing =
        checkSettings(values, options.emptyMissing ? MissingValue::Empty : MissingValue::Unknown);
    if (!failing.empty()) {
        QString message = options.force ? tr("%1 holds values that fail their checks; sent all "
                                             "the same (--force):")
                                        : tr("%1 holds values that fail their checks, so nothing "
                                             "was sent (--force sends them all the same):");
        message = message.arg(shownName);
        for (const CheckFailure& failure : failing) {
            QString why =
                missing.contains(failure.key)
                    ? tr("not in the file, so it would be sent empty: %1").arg(failure.why)
                    : failure.why;
            // The APN password's characters are not quoted: a script's log may keep the message.
            if (isSecret(failure.key))
                why.replace(QRegularExpression(QStringLiteral("\u201C[^\u201D]*\u201D")),
                            tr("a character"));
            message += QStringLiteral("\n  %1: %2").arg(settingName(failure.key), why);
        }
        if (!options.force)
            return refuse(message);
        out.message(message);
    }
    return true;
}

void WriteCommand::loggedIn() {
    if (interrupted())
        return stoppedBeforeSending();
    for (const QString& key : model.keys()) {
        // A setting the device did not answer for may differ: it is sent.
        if (values.contains(key) && (!options.changedOnly || unanswered.contains(key) ||
                                     model.deviceValue(key) != values.value(key)))
            keys << key;
    }
    if (keys.isEmpty()) {
        out.message(tr("the communicator holds every value of %1 already; nothing was sent")
                        .arg(shownName));
        return finish(ExitDone);
    }
    SettingValues sending;
    for (const QString& key : keys)
        sending.insert(key, values.value(key));
    commands.open(sending);
}

void WriteCommand::interruptArrived() {
    if (hasEnded())
        return;
    // The request on the wire ends first; the outcome then names what was not sent.
    if (commands.running())
        commands.stop();
    else
        stoppedBeforeSending();
}

void WriteCommand::stoppedBeforeSending() {
    out.message(interruptName() + tr("; nothing was sent"));
    finish(interruptExit());
}

void WriteCommand::sent(const CommandOutcome& outcome) {
    // A setting sent and not acknowledged may have been taken all the same; the others did not
    // go out, each for its own reason.
    QStringList failed;
    QStringList unacknowledged;
    QStringList refused; // "name: why"
    bool gone = false;
    for (const SendFailure& failure : outcome.failures) {
        failed << failure.key;
        if (wasSent(failure.result))
            unacknowledged << failure.key;
        else
            refused << QStringLiteral("%1: %2").arg(settingName(failure.key),
                                                    SettingsCommands::failureReason(failure));
        gone = gone || failure.result == SetResult::DeviceChanged;
    }
    QStringList acknowledged = keys;
    acknowledged.removeIf(
        [&](const QString& key) { return failed.contains(key) || outcome.notSent.contains(key); });
    const qsizetype total = keys.size();
    if (interrupted()) {
        if (acknowledged.isEmpty() && failed.isEmpty())
            return stoppedBeforeSending();
        QString message =
            (unacknowledged.isEmpty()
                 ? tr("%1 after %2 of %3 settings; the communicator holds the file's values of "
                      "those acknowledged only:")
                 : tr("%1 after %2 of %3 settings; the communicator holds the file's values of "
                      "those acknowledged, and may hold those of the ones not acknowledged:"))
                .arg(interruptName())
                .arg(total - outcome.notSent.size())
                .arg(total);
        if (!acknowledged.isEmpty())
            message += u'\n' + tr("  sent and acknowledged:") +
                       listedSettings(acknowledged, QStringLiteral("    "));
        if (!unacknowledged.isEmpty())
            message += u'\n' + tr("  sent, not acknowledged (the device may have taken them):") +
                       listedSettings(unacknowledged, QStringLiteral("    "));
        if (!refused.isEmpty() || !outcome.notSent.isEmpty()) {
            message += u'\n' + tr("  not sent:");
            for (const QString& line : refused)
                message += QStringLiteral("\n    ") + line;
            message += listedSettings(outcome.notSent, QStringLiteral("    "));
        }
        out.message(message);
        return finish(interruptExit());
    }
    if (!failed.isEmpty()) {
        QStringList parts;
        if (!unacknowledged.isEmpty())
            parts << tr("%1 of %2 settings not acknowledged (the device may have taken them):")
                             .arg(unacknowledged.size())
                             .arg(total) +
                         listedSettings(unacknowledged);
        if (!refused.isEmpty())
            parts << tr("%1 of %2 settings did not reach the communicator:\n  %3")
                         .arg(refused.size())
                         .arg(total)
                         .arg(refused.join(QStringLiteral("\n  ")));
        out.message(parts.join(u'\n'));
        return finish(gone ? ExitNoDevice : ExitNotAcknowledged);
    }
    out.message(total == 1 ? tr("1 setting sent and acknowledged")
                           : tr("%1 settings sent and acknowledged").arg(total));
    finish(ExitDone);
}
