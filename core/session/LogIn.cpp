/*
 * Runs a device log-in as a state machine in current. After an attach it may pause, then asks the
 * device for its password and asks the user to enter it. It then optionally reads all settings and
 * the firmware version. Each asynchronous step captures the attachment's session number and drops
 * its result once the session has changed. Success is recorded by storing that number in
 * loggedInSession, readSession or firmwareSession, which the queries compare with the current
 * session. While setHeld(true) holds, a step that would start waits in Due or ReadingDue until
 * resume().
 */
#include "LogIn.h"

#include "DeviceAttachment.h"
#include "DevicePassword.h"
#include "DeviceRequests.h"
#include "DeviceText.h"
#include "EventLog.h"
#include "PasswordPrompt.h"
#include "SettingsReading.h"

#include <QTimer>

LogIn::LogIn(const SessionPace& sessionPace, DeviceAttachment& deviceAttachment,
             DeviceRequests& deviceRequests, PasswordPrompt& passwordPrompt,
             SettingsReading& settingsReading, EventLog& log, QObject* parent)
    : QObject(parent), pace(sessionPace), attachment(deviceAttachment), requests(deviceRequests),
      password(passwordPrompt), reading(settingsReading), eventLog(log) {}

bool LogIn::running() const {
    // Gated by the attachment: between a detach's count and its handling nothing runs.
    if (!attachment.isOn())
        return false;
    // Idle, Due and Silent are waits with no request or question outstanding; every other state is
    // a step under way.
    switch (current) {
    case State::Idle:
    case State::Due:
    case State::Silent:
        return false;
    default:
        return true;
    }
}

bool LogIn::loggedIn() const {
    return attachment.isOn() && loggedInSession == attachment.session();
}

bool LogIn::read() const {
    return loggedIn() && readSession == attachment.session();
}

bool LogIn::locked() const {
    // Locked means plugged in, not logged in on this session, and at rest in Idle. lock() and a
    // NoDevice reply leave the log-in in this state, and again() requires it.
    return attachment.isOn() && loggedInSession != attachment.session() && current == State::Idle;
}

DeviceMark LogIn::mark() const {
    // The attachment the session's log-in was made on, not the one attached now: a device
    // plugged in since, which no tick has seen yet, has not been asked for its password, and
    // stillOn fails for it.
    return {attachment.session(), attachment.attachments(),
            loggedInSession == attachment.session()};
}

bool LogIn::firmwareCurrent() const {
    return attachment.isOn() && firmwareSession == attachment.session();
}

void LogIn::attached() {
    // Cleared so the first silence of this attach is logged again.
    silentLogged = false;
    current = State::Idle;
    // A password question still open belongs to an ended session: it is closed, so that this
    // log-in can ask afresh.
    password.withdraw();
    // A command in progress defers the log-in: Due waits for resume().
    if (commandRunning)
        current = State::Due;
    else
        start();
}

void LogIn::detached() {
    current = State::Idle;
}

void LogIn::again() {
    // Only a locked log-in restarts; one that is under way or done is left alone.
    if (!locked())
        return;
    if (commandRunning)
        current = State::Due;
    else
        start();
    emit lockedChanged();
}

void LogIn::setHeld(bool held) {
    commandRunning = held;
}

void LogIn::resume() {
    // Due passes through Idle so start() runs afresh, and only when something is attached;
    // otherwise it stays Idle.
    if (current == State::Due) {
        current = State::Idle;
        if (attachment.isOn())
            start();
    } else if (current == State::ReadingDue) {
        current = State::Reading;
        if (attachment.stillOn(mark()))
            readSettings();
    }
}

void LogIn::start() {
    current = State::Pausing;
    emit lockedChanged();
    // The timer's lambda carries this session number and does nothing if an attach or detach has
    // changed it by then.
    const int forSession = attachment.session();
    if (pace.connectPauseMs > 0)
        QTimer::singleShot(pace.connectPauseMs, this, [this, forSession] {
            if (forSession == attachment.session())
                askPassword(forSession);
        });
    else
        askPassword(forSession);
}

void LogIn::askPassword(int forSession) {
    current = State::AskingDevice;
    requests.get(
        QStringLiteral("PW"), this,
        [this, forSession](const SettingReply& reply) { passwordReply(forSession, reply); },
        attachment.attachments());
}

void LogIn::passwordReply(int forSession, const SettingReply& reply) {
    // The device this log-in was for has gone; the next attach starts its own.
    if (forSession != attachment.session())
        return;
    // NoDevice ends at Idle without a message or log entry.
    if (reply.result == GetResult::NoDevice) {
        end();
        return;
    }
    // No answer is not a password to ask for: no entry could ever match it.
    if (reply.result == GetResult::NoAnswer) {
        retry(forSession);
        return;
    }
    // It answers after all: what was said of its silence no longer holds.
    emit message(QString(), QString());
    // Nor is a password that is not a whole number, an empty one included.
    int deviceValue = 0;
    if (!readWholeNumber(reply.value, deviceValue)) {
        lock(tr("The device's password cannot be read"),
             tr("The device gave a password that is not a number, so no entry can open it. Plug "
                "it in again to try once more."),
             tr("Locked: the device's password cannot be read"));
        return;
    }
    // The device's no-password value logs in at once without asking the user.
    if (deviceValue == NoPasswordValue) {
        done(tr("Logged in (no password)"));
        return;
    }
    current = State::AskingUser;
    password.ask(SessionPrompts::PasswordQuestion::LogIn, this,
                 [this, forSession, deviceValue](std::optional<int> entered) {
                     passwordEntered(forSession, deviceValue, entered);
                 });
}

void LogIn::passwordEntered(int forSession, int deviceValue, std::optional<int> entered) {
    // The result is dropped when the session changed, or when the log-in was reset to a waiting
    // state while the question was open.
    if (forSession != attachment.session() || !running())
        return;
    if (!entered) {
        lock(tr("Locked: no password entered"),
             tr("The settings stay hidden until the password is entered. Device > Log in asks "
                "for it again."),
             tr("Locked: the password was not entered"));
        return;
    }
    if (*entered == deviceValue) {
        done(tr("Logged in"));
        return;
    }
    // A wrong entry: the device's password is asked for afresh, and the user again.
    askPassword(forSession);
}

void LogIn::retry(int forSession) {
    // The log entry is made at most once per attach, since only attached() clears silentLogged;
    // the message is emitted on every retry.
    if (!silentLogged) {
        silentLogged = true;
        eventLog.addToolEntry(tr("The device does not answer; the log-in is tried again every %1 s")
                                  .arg(RetryMs / 1000));
    }
    emit message(tr("The device does not answer"),
                 tr("The device takes requests but answers none. The log-in is tried again every "
                    "%1 seconds while it stays plugged in.")
                     .arg(RetryMs / 1000));
    current = State::Silent;
    QTimer::singleShot(RetryMs, this, [this, forSession] {
        // The state check drops the retry if anything moved the log-in out of Silent before the
        // timer fired.
        if (forSession != attachment.session() || current != State::Silent)
            return;
        if (commandRunning)
            current = State::Due;
        else
            start();
    });
}

void LogIn::lock(const QString& text, const QString& toolTip, const QString& logged) {
    emit message(text, toolTip);
    eventLog.addToolEntry(logged);
    // end() sets Idle, which, with no log-in on this session, makes locked() true.
    end();
}

void LogIn::end() {
    current = State::Idle;
    emit lockedChanged();
}

void LogIn::done(const QString& logged) {
    loggedInSession = attachment.session();
    // Stores the sequence number the log-in entry received from the event log.
    logInEntry = eventLog.addToolEntry(logged);
    emit message(QString(), QString());
    emit settingsShown(true);
    // Without the read step the log-in stops here logged in, but readSession is not set, so read()
    // stays false.
    if (!pace.readSettings) {
        end();
        return;
    }
    readSettings();
}

void LogIn::readSettings() {
    current = State::Reading;
    // The mark is taken when the read starts, so any later attach makes the callback's session and
    // stillOn checks fail.
    const DeviceMark deviceMark = mark();
    reading.readAll(deviceMark, true, this,
                    [this, deviceMark](bool read, int, const QStringList& notAnswered) {
                        if (deviceMark.session != attachment.session())
                            return;
                        if (!attachment.stillOn(deviceMark)) {
                            end();
                            return;
                        }
                        // A read that stopped short is tried again after RetryMs rather than
                        // ending the log-in.
                        if (!read) {
                            readLater(deviceMark);
                            return;
                        }
                        if (!notAnswered.isEmpty()) {
                            eventLog.addToolEntry(SettingsReading::notAnsweredText(notAnswered));
                            emit settingsNotAnswered(notAnswered);
                        }
                        emit message(QString(), QString());
                        // read() becomes true only here, after the whole read finished, with any
                        // settings left unanswered logged and signalled.
                        readSession = attachment.session();
                        emit readyChanged(true);
                        readVersion(deviceMark);
                    });
}

void LogIn::readLater(const DeviceMark& deviceMark) {
    // Stopped by a request that could not be written to a device still there: read again
    // shortly, rather than leave it logged into and never ready.
    eventLog.addToolEntry(
        tr("The settings could not be read; reading them again in %1 s").arg(RetryMs / 1000));
    emit message(tr("The settings could not be read"),
                 tr("A request to the device could not be written. The settings are read again "
                    "every %1 seconds while it stays plugged in.")
                     .arg(RetryMs / 1000));
    current = State::ReadingLater;
    QTimer::singleShot(RetryMs, this, [this, deviceMark] {
        if (deviceMark.session != attachment.session() || !attachment.stillOn(deviceMark) ||
            current != State::ReadingLater)
            return;
        // A command running when the timer fires defers the reread to ReadingDue, which resume()
        // picks up.
        if (commandRunning)
            current = State::ReadingDue;
        else
            readSettings();
    });
}

void LogIn::readVersion(const DeviceMark& deviceMark) {
    current = State::ReadingVersion;
    requests.get(
        QStringLiteral("VSTR"), this,
        [this, deviceMark](const SettingReply& reply) {
            if (deviceMark.session != attachment.session())
                return;
            // Any result but NoDevice, from a device still present, is stored as the firmware
            // version. Otherwise nothing is recorded, and the log-in ends at Idle either way.
            if (reply.result != GetResult::NoDevice && attachment.stillOn(deviceMark)) {
                firmwareVersion = reply.value;
                firmwareSession = attachment.session();
                emit message(tr("Firmware version %1").arg(reply.value), QString());
            }
            end();
        },
        deviceMark.attachments);
}
