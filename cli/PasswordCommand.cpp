/*
 * Runs the password command. A new password from a file or the environment is checked in prepare,
 * before the device is looked for; otherwise it is typed twice when the session's password change
 * asks for it. The change starts from loggedIn, and its finished signal ends the command in
 * changed.
 */
#include "PasswordCommand.h"

#include "CliExit.h"
#include "DevicePassword.h"

// false: the log-in reads no settings, since a password change needs none of them.
PasswordCommand::PasswordCommand(const CliOptions& cliOptions, const CliOutput& output)
    : SessionCommand(cliOptions, output, false),
      newSource(cliOptions.newPasswordFile, "--new-password-file", "TALVORA_NEW_PASSWORD",
                tr("New password (four digits): ")) {
    connect(&commands, &SettingsCommands::finished, this, &PasswordCommand::changed);
}

std::optional<int> PasswordCommand::take(PasswordSource& source) {
    QString error;
    const std::optional<QString> entry = source.take(error);
    if (!entry) {
        out.message(tr("no new password: ") + error);
        return std::nullopt;
    }
    const std::optional<int> value = passwordValue(*entry);
    if (!value)
        out.message(tr("the new password must be four digits; nothing was sent"));
    return value;
}

bool PasswordCommand::prepare() {
    // One from a file or the environment is checked before the device is touched.
    if (newSource.fromTerminal())
        return true;
    // A bad entry ends the command with ExitUsage here, so nothing is sent.
    newValue = take(newSource);
    if (!newValue)
        finish(ExitUsage);
    return newValue.has_value();
}

void PasswordCommand::loggedIn() {
    commands.changePassword();
}

void PasswordCommand::askNewPassword(std::function<void(std::optional<int> entered)> answer) {
    // Empty only when the entry is to be typed: for any other source, prepare either set it or
    // ended the command.
    if (!newValue) {
        newValue = take(newSource);
        std::optional<int> repeated;
        if (newValue) {
            // With no file and the variable empty, the repeated entry can only be typed.
            PasswordSource again(QString(), "--new-password-file", "TALVORA_NEW_PASSWORD",
                                 tr("New password again: "));
            repeated = take(again);
            if (repeated && repeated != newValue)
                out.message(tr("the two entries differ; nothing was sent"));
        }
        // A failed second take has already given its message; both cases decline the change with
        // nothing.
        if (!repeated || repeated != newValue) {
            finish(ExitUsage);
            answer(std::nullopt);
            return;
        }
    }
    answer(newValue);
}

void PasswordCommand::changed(const CommandOutcome& outcome) {
    // Declined by the prompts, which have said why.
    if (hasEnded())
        return;
    if (outcome.done) {
        out.message(tr("password changed"));
        finish(ExitDone);
    } else if (!outcome.passwordResult) {
        // Not sent: the device went before it could be.
        unplugged();
    } else {
        out.message(tr("the new password did not reach the communicator: %1; it keeps the old "
                       "one")
                        .arg(setResultReason(*outcome.passwordResult, QString())));
        // NotAttached is told as a missing device, and any other result as not acknowledged.
        finish(*outcome.passwordResult == SetResult::NotAttached ? ExitNoDevice
                                                                 : ExitNotAcknowledged);
    }
}
