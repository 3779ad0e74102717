#include "WriteCommand.h"

#include "Catalogue.h"
#include "CliExit.h"
#include "CommandTexts.h"
#include "IniFile.h"
#include "SettingsFile.h"
#include "Terminal.h"

#include <csignal>

#include <QFile>
#include <QFileInfo>

namespace {

// The exit code of a command stopped by a signal, as a shell gives it: 128 and the signal.
int interruptExit() {
    return interruptSignal() == SIGTERM ? ExitTerminated : ExitInterrupted;
}

QString interruptName() {
    return interruptSignal() == SIGTERM ? WriteCommand::tr("terminated (SIGTERM)")
                                        : WriteCommand::tr("interrupted (Ctrl+C)");
}

} // namespace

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
    std::optional<IniFile> file;
    if (fromInput) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return refuse(tr("cannot read standard input"));
        file.emplace(options.file, input.readAll());
    } else {
        const QFileInfo info(options.file);
        if (!info.exists() || info.isDir())
            return refuse(
                tr("cannot read %1: %2")
                    .arg(shownName, info.isDir() ? tr("it is a folder") : tr("no such file")));
        file.emplace(options.file);
        if (!file->readable())
            return refuse(tr("cannot read %1").arg(shownName));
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
            const QString why =
                missing.contains(failure.key)
                    ? tr("not in the file, so it would be sent empty: %1").arg(failure.why)
                    : failure.why;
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
    QStringList notAcknowledged;
    QStringList failures;
    bool gone = false;
    for (const SendFailure& failure : outcome.failures) {
        notAcknowledged << failure.key;
        failures << QStringLiteral("%1: %2").arg(settingName(failure.key),
                                                 setResultReason(failure.result, failure.value));
        gone = gone || failure.result == SetResult::DeviceChanged;
    }
    QStringList acknowledged = keys;
    acknowledged.removeIf([&](const QString& key) {
        return notAcknowledged.contains(key) || outcome.notSent.contains(key);
    });
    const qsizetype total = keys.size();
    if (interrupted()) {
        if (acknowledged.isEmpty() && failures.isEmpty())
            return stoppedBeforeSending();
        QString message = tr("%1 after %2 of %3 settings; the communicator holds the file's "
                             "values of those acknowledged only:")
                              .arg(interruptName())
                              .arg(total - outcome.notSent.size())
                              .arg(total);
        if (!acknowledged.isEmpty())
            message += u'\n' + tr("  sent and acknowledged:") +
                       listedSettings(acknowledged, QStringLiteral("    "));
        if (!failures.isEmpty())
            message += u'\n' + tr("  sent, not acknowledged:") + QStringLiteral("\n    ") +
                       failures.join(QStringLiteral("\n    "));
        if (!outcome.notSent.isEmpty())
            message +=
                u'\n' + tr("  not sent:") + listedSettings(outcome.notSent, QStringLiteral("    "));
        out.message(message);
        return finish(interruptExit());
    }
    if (!failures.isEmpty()) {
        out.message(tr("%1 of %2 settings did not reach the communicator:\n  %3")
                        .arg(failures.size())
                        .arg(total)
                        .arg(failures.join(QStringLiteral("\n  "))));
        return finish(gone ? ExitNoDevice : ExitNotAcknowledged);
    }
    out.message(total == 1 ? tr("1 setting sent and acknowledged")
                           : tr("%1 settings sent and acknowledged").arg(total));
    finish(ExitDone);
}
