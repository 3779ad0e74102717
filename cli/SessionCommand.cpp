#include "SessionCommand.h"

#include "CliExit.h"
#include "CommandTexts.h"
#include "DevicePassword.h"
#include "HidConnection.h"
#include "Terminal.h"

#include <utility>

#include <QCoreApplication>

SessionCommand::SessionCommand(const CliOptions& cliOptions, const CliOutput& output,
                               bool readSettings)
    : options(cliOptions), out(output), session(model, *this, SessionPace{0, true, readSettings}),
      commands(session), readsSettings(readSettings),
      passwordSource(cliOptions.passwordFile, "--password-file", "TALVORA_PASSWORD",
                     tr("Password of the communicator: ")) {
    wait.setSingleShot(true);
    // Never shorter than told: a coarse timer may end early.
    wait.setTimerType(Qt::PreciseTimer);
    connect(&wait, &QTimer::timeout, this, &SessionCommand::waitEnded);
    connect(&session, &DeviceSession::linkChanged, this, &SessionCommand::linkChanged);
    // Queued: the session has finished its step (a log-in that has just ended, a retry it has
    // set up) when the command looks.
    connect(&session, &DeviceSession::linkChanged, this, &SessionCommand::logInChanged,
            Qt::QueuedConnection);
    connect(&session, &DeviceSession::lockedChanged, this, &SessionCommand::logInChanged,
            Qt::QueuedConnection);
    connect(&session, &DeviceSession::readyChanged, this, &SessionCommand::logInChanged,
            Qt::QueuedConnection);
    connect(&session, &DeviceSession::messageChanged, this, &SessionCommand::logInChanged,
            Qt::QueuedConnection);
}

void SessionCommand::start() {
    if (!prepare())
        return;
    session.start();
    wait.start(attachWait(options));
}

void SessionCommand::finish(int code) {
    if (std::exchange(ended, true))
        return;
    wait.stop();
    QCoreApplication::exit(code);
}

void SessionCommand::unplugged() {
    out.message(unpluggedMessage());
    finish(ExitNoDevice);
}

void SessionCommand::waitEnded() {
    // Attached, and the session not told yet: it will be at once.
    if (ended || attachedSeen || session.connection().isAttached())
        return;
    out.message(noCommunicatorMessage(options, session.connection().closedCommunicator()));
    finish(ExitNoDevice);
}

void SessionCommand::linkChanged() {
    if (ended || attachedSeen || !session.attached())
        return;
    attachedSeen = true;
    attachment = session.mark().attachments;
    wait.stop();
    if (const std::optional<QString> several =
            severalCommunicatorsMessage(session.connection().communicators())) {
        // Held as by a command, so that the log-in does not start: nothing goes to either.
        session.beginCommand();
        out.message(*several);
        finish(ExitNoDevice);
    }
}

void SessionCommand::logInChanged() {
    if (ended || working || !attachedSeen)
        return;
    const HidConnection& connection = session.connection();
    if (!session.attached() || !connection.isAttached() || connection.attachments() != attachment)
        return unplugged();
    if (session.loggingIn())
        return;
    if (session.loggedIn()) {
        // The reading stops before its end only when the device goes.
        if (readsSettings && !session.ready())
            return unplugged();
        working = true;
        loggedIn();
        return;
    }
    // Not for want of a password, which the prompts said and ended with: the device gave none
    // that an entry could match, or no answer at all.
    out.message(tr("cannot log in: the communicator gave no usable answer for its password "
                   "setting PW"));
    finish(ExitNoDevice);
}

void SessionCommand::askPassword(PasswordQuestion question,
                                 std::function<void(std::optional<int> entered)> answer) {
    if (ended)
        return answer(std::nullopt);
    if (question == PasswordQuestion::NewPassword)
        return askNewPassword(std::move(answer));
    for (;;) {
        ++attempts;
        QString error;
        const std::optional<QString> entry = passwordSource.take(error);
        // A Ctrl+C that ended the wait on a password FIFO, for a command that catches it.
        if (!entry && interrupted()) {
            out.message(interruptName() + tr("; nothing was sent"));
            finish(interruptExit());
            return answer(std::nullopt);
        }
        if (!entry) {
            out.message(tr("cannot log in: ") + error);
            finish(ExitLogInFailed);
            return answer(std::nullopt);
        }
        const bool lastTry = !passwordSource.typed() || attempts == TypedAttempts;
        if (const std::optional<int> value = passwordValue(*entry)) {
            const int asked = session.sessionNumber();
            answer(value);
            // A right entry opens the device at once; after a wrong one the session reads the
            // device's password again and asks anew.
            if (session.sessionNumber() != asked || session.loggedIn())
                return;
            out.message(lastTry ? tr("wrong password") : tr("wrong password, try again"));
            if (lastTry)
                finish(ExitLogInFailed);
            return;
        }
        // No device's password is anything but four digits: the entry is not tried.
        if (lastTry) {
            out.message(tr("wrong password: it is four digits"));
            finish(ExitLogInFailed);
            return answer(std::nullopt);
        }
        out.message(tr("wrong password, try again"));
    }
}

void SessionCommand::askNewPassword(std::function<void(std::optional<int> entered)> answer) {
    answer(std::nullopt);
}

void SessionCommand::askKeepChanges(int, std::function<void(bool keep)> answer) {
    // Only a device plugged in again while a command runs is read over values not stored, and
    // the command has ended by then.
    answer(false);
}
