#include "DeviceSession.h"

#include "Catalogue.h"
#include "DeviceAccess.h"
#include "DevicePassword.h"
#include "DeviceText.h"
#include "SettingsModel.h"
#include "SignalLevel.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include <QDateTime>

namespace {

// "Z1: ALARM (was IDLE)"; the GSM signal also in dBm and a word. The entry also keeps the status
// code and where its new text stands.
LogEntry statusChangeEntry(const DeviceRecord& record) {
    const QString name = stateLogName(record.code);
    QString text = name + QStringLiteral(": ") +
                   (record.text.isEmpty() ? DeviceSession::tr("(empty)") : record.text);
    if (record.code == GsmSignalCode) {
        if (const QString signal = describeSignal(record.text); !signal.isEmpty())
            text += QStringLiteral(", ") + signal;
    }
    if (!record.previous.isEmpty())
        text += DeviceSession::tr(" (was %1)").arg(record.previous);
    LogEntry entry(record.stamp, LogKind::StatusChange, std::move(text));
    entry.status = record.code;
    entry.valueFrom = static_cast<quint16>(name.size() + 2);
    entry.valueLength = static_cast<quint16>(record.text.size());
    return entry;
}

} // namespace

DeviceSession::DeviceSession(SettingsModel& model, SessionPrompts& prompts, SessionPace sessionPace,
                             QObject* parent)
    : QObject(parent), settings(model), sessionPrompts(prompts), pace(sessionPace),
      deviceRequests(hidConnection) {
    ticker.setInterval(TickMs);
    connect(&ticker, &QTimer::timeout, this, &DeviceSession::tick);
    // Whatever the device did before one of the tool's own moments goes into the log before it.
    eventLog.setCatchUp([this] { takeDeviceRecords(); });
    if (pace.attachAtOnce)
        connect(&hidConnection, &HidConnection::attachedChanged, this, &DeviceSession::tick,
                Qt::QueuedConnection);
}

DeviceSession::~DeviceSession() {
    stop();
}

void DeviceSession::start() {
    hidConnection.start();
    ticker.start();
}

void DeviceSession::stop() {
    ticker.stop();
    hidConnection.stop();
}

void DeviceSession::tick() {
    // A tick that fails ends silently; the next one starts afresh.
    try {
        if (hidConnection.device()) {
            // The flag first: the reader thread raises the count before the flag, so a count
            // read after a raised flag is at least that attachment's. Read the other way round,
            // a re-plug between the two reads would pass as the old attachment, still attached.
            const bool isAttached = hidConnection.isAttached();
            const int attachments = hidConnection.attachments();
            // What the device answered before it went is its answer: the going waits a tick for
            // the notice of that answer, which is on its way.
            if (wasConnected && (!isAttached || attachments != connectedAttachments) &&
                deviceRequests.answerWaiting())
                return;
            if (isAttached) {
                // Pulled out and plugged in since the last tick: that device was never logged
                // into, so it is handled as a detach and a fresh attach.
                if (wasConnected && attachments != connectedAttachments) {
                    disconnectHandling();
                    attachTicks = 0;
                }
                devicePresent = true;
                if (attachTicks >= TicksBeforeRefresh) {
                    const LiveStateView view = refreshLiveState(hidConnection.status());
                    emit liveStateRefreshed(view);
                    if (view.takesEvent) {
                        const StampedText event = hidConnection.nextEvent();
                        if (!event.text.isEmpty() && event.text != HidConnection::NoEventText)
                            emit eventTaken(event);
                    }
                } else {
                    ++attachTicks;
                }
            } else {
                devicePresent = false;
                attachTicks = 0;
                if (!wasConnected)
                    showAccess(hidConnection.closedCommunicator());
            }
            if (devicePresent && !wasConnected)
                attachHandling(attachments);
            else if (!devicePresent && wasConnected)
                disconnectHandling();
            if (QList<ListedCommunicator> listed = hidConnection.communicators();
                listed.size() != communicatorsShown.size() ||
                !std::equal(listed.cbegin(), listed.cend(), communicatorsShown.cbegin(),
                            [](const ListedCommunicator& a, const ListedCommunicator& b) {
                                return a.path == b.path && a.inUse == b.inUse;
                            })) {
                communicatorsShown = std::move(listed);
                emit communicatorsChanged(communicatorsShown);
            }
        }
        takeDeviceRecords();
    } catch (...) {
    }
}

void DeviceSession::takeDeviceRecords() {
    std::vector<LogEntry> entries = deviceEntries();
    if (!entries.empty())
        eventLog.add(std::move(entries));
}

std::vector<LogEntry> DeviceSession::deviceEntries() {
    qint64 lost = 0;
    const std::deque<DeviceRecord> records = hidConnection.takeRecords(lost);
    std::vector<LogEntry> entries;
    if (records.empty() && lost == 0)
        return entries;
    entries.reserve(records.size() + 1);
    if (lost > 0) {
        const qint64 stamp =
            records.empty() ? QDateTime::currentMSecsSinceEpoch() : records.front().stamp;
        entries.emplace_back(stamp, LogKind::Tool, lostReportsText(lost));
    }
    for (const DeviceRecord& record : records) {
        // The comings and goings as the reader thread saw them, also those between two ticks,
        // which the session never acts on: each attachment's reports stand under its own.
        if (record.code == DeviceRecord::AttachedCode) {
            if (record.attachment > attachLogged) {
                attachLogged = record.attachment;
                entries.emplace_back(record.stamp, LogKind::Tool, AttachedEntryText);
            }
        } else if (record.code == DeviceRecord::DetachedCode) {
            if (record.attachment > detachLogged) {
                detachLogged = record.attachment;
                entries.emplace_back(record.stamp, LogKind::Tool, DetachedEntryText);
            }
        } else if (record.code == EventCode) {
            // A copy made here rather than the reader thread's text: the allocator keeps a
            // thread's blocks in an arena of its own, and a log that holds them for hours would
            // pin memory of the reader thread's arena while the UI thread's freed blocks went
            // unused.
            entries.emplace_back(record.stamp, LogKind::DeviceEvent,
                                 QString(record.text.constData(), record.text.size()));
        } else {
            entries.push_back(statusChangeEntry(record));
        }
    }
    return entries;
}

void DeviceSession::attachHandling(int attachments) {
    wasConnected = true;
    ++session;
    connectedAttachments = attachments;
    // The attachment's story starts with the reader thread's record of it; one lost with the
    // reports that gave way is said now.
    takeDeviceRecords();
    if (attachLogged < attachments) {
        attachLogged = attachments;
        eventLog.addToolEntry(AttachedEntryText);
    }
    detachedStamp = 0;
    if (!std::exchange(deniedShown, {}).path.isEmpty())
        setMessage(QString());
    shownLink = Link::Connected;
    emit linkChanged();
    silentLogged = false;
    retryPending = false;
    // A password question still open belongs to an ended session: it is closed, so that this
    // log-in can ask afresh.
    withdrawPassword();
    if (commandRunning)
        logInPending = true;
    else
        startLogIn();
}

void DeviceSession::disconnectHandling() {
    wasConnected = false;
    ++session;
    logInPending = false;
    readingPending = false;
    retryPending = false;
    logInRunning = false;
    takeDeviceRecords();
    if (detachLogged < connectedAttachments) {
        detachLogged = connectedAttachments;
        eventLog.addToolEntry(DetachedEntryText);
    }
    detachedStamp = QDateTime::currentMSecsSinceEpoch();
    shownLink = Link::Disconnected;
    emit linkChanged();
    emit settingsShown(false);
    emit readyChanged(false);
    // Nothing the gone device last said may read as its state now.
    setMessage(QString());
    emit liveStateCleared();
    emit lockedChanged();
}

void DeviceSession::showAccess(const ClosedCommunicator& closed) {
    if (closed == deniedShown)
        return;
    deniedShown = closed;
    const QString path = deniedPath();
    if (closed.path.isEmpty()) {
        shownLink = Link::Disconnected;
        setMessage(QString());
    } else if (closed.why == ClosedCommunicator::Why::InUse) {
        shownLink = Link::InUse;
        const QString holder = closed.holder > 0 ? tr("process %1").arg(closed.holder)
                                                 : tr("its process is not known");
        setMessage(tr("In use by another program (%1)").arg(holder),
                   tr("The communicator at %1 is in use by another program of this tool (%2). "
                      "Nothing is sent to it from here until that program lets it go.")
                       .arg(path, holder));
        eventLog.addToolEntry(
            tr("The communicator at %1 is in use by another program (%2)").arg(path, holder));
    } else {
        shownLink = Link::NoAccess;
        setMessage(QString());
        if (platformAccessRefusal() == AccessRefusal::HeldByAnotherProgram)
            eventLog.addToolEntry(
                tr("The communicator at %1 is held by another program").arg(path));
        else
            eventLog.addToolEntry(tr("No access to the communicator at %1").arg(path));
    }
    emit linkChanged();
}

void DeviceSession::setMessage(const QString& text, const QString& toolTip) {
    if (text == messageText && toolTip == messageTip)
        return;
    messageText = text;
    messageTip = toolTip;
    emit messageChanged();
}

DeviceMark DeviceSession::mark() const {
    // The attachment the session's log-in was made on, not the one attached now: a device
    // plugged in since, which no tick has seen yet, has not been asked for its password, and
    // stillOn fails for it.
    return {session, connectedAttachments, loggedInSession == session};
}

bool DeviceSession::stillOn(const DeviceMark& deviceMark) const {
    return deviceMark.loggedIn && session == deviceMark.session && hidConnection.isAttached() &&
           hidConnection.attachments() == deviceMark.attachments;
}

bool DeviceSession::locked() const {
    return wasConnected && loggedInSession != session && !logInRunning && !logInPending &&
           !retryPending;
}

void DeviceSession::logInAgain() {
    if (!locked())
        return;
    if (commandRunning)
        logInPending = true;
    else
        startLogIn();
    emit lockedChanged();
}

void DeviceSession::beginCommand() {
    commandRunning = true;
    emit busyChanged(true);
}

void DeviceSession::endCommand() {
    commandRunning = false;
    emit busyChanged(false);
    if (std::exchange(logInPending, false) && wasConnected)
        startLogIn();
    else if (std::exchange(readingPending, false) && stillOn(mark()))
        readSettingsOfLogIn();
}

void DeviceSession::startLogIn() {
    logInRunning = true;
    emit lockedChanged();
    const int forSession = session;
    if (pace.connectPauseMs > 0)
        QTimer::singleShot(pace.connectPauseMs, this, [this, forSession] {
            if (forSession == session)
                askPassword(forSession);
        });
    else
        askPassword(forSession);
}

void DeviceSession::askPassword(int forSession) {
    deviceRequests.get(
        QStringLiteral("PW"),
        [this, forSession](const SettingReply& reply) { passwordReply(forSession, reply); },
        connectedAttachments);
}

void DeviceSession::passwordReply(int forSession, const SettingReply& reply) {
    // The device this log-in was for has gone; the next attach starts its own.
    if (forSession != session)
        return;
    if (reply.result == GetResult::NoDevice) {
        endLogIn();
        return;
    }
    // No answer is not a password to ask for: no entry could ever match it.
    if (reply.result == GetResult::NoAnswer) {
        retryLogIn(forSession);
        return;
    }
    // It answers after all: what was said of its silence no longer holds.
    setMessage(QString());
    // Nor is a password that is not a whole number, an empty one included.
    int deviceValue = 0;
    if (!readWholeNumber(reply.value, deviceValue)) {
        lock(tr("The device's password cannot be read"),
             tr("The device gave a password that is not a number, so no entry can open it. Plug "
                "it in again to try once more."),
             tr("Locked: the device's password cannot be read"));
        return;
    }
    if (deviceValue == NoPasswordValue) {
        logInDone(tr("Logged in (no password)"));
        return;
    }
    promptPassword(SessionPrompts::PasswordQuestion::LogIn,
                   [this, forSession, deviceValue](std::optional<int> entered) {
                       passwordEntered(forSession, deviceValue, entered);
                   });
}

void DeviceSession::promptPassword(SessionPrompts::PasswordQuestion question,
                                   std::function<void(std::optional<int>)> answer) {
    auto pending = std::make_shared<std::function<void(std::optional<int>)>>(std::move(answer));
    openQuestion = pending;
    sessionPrompts.askPassword(question, [pending](std::optional<int> entered) {
        if (const auto given = std::exchange(*pending, nullptr))
            given(entered);
    });
}

void DeviceSession::withdrawPassword() {
    sessionPrompts.withdrawPassword();
    const auto question = std::exchange(openQuestion, nullptr);
    if (!question || !*question)
        return;
    // The prompts give no answer to a withdrawn question, and a password change waiting on one
    // would hold the session, and so the new device's log-in, for ever. Told later, as an answer
    // is: the attach under way has then settled whether its log-in waits for that command.
    QTimer::singleShot(0, this,
                       [declined = std::exchange(*question, nullptr)] { declined(std::nullopt); });
}

void DeviceSession::passwordEntered(int forSession, int deviceValue, std::optional<int> entered) {
    if (forSession != session || !logInRunning)
        return;
    if (!entered) {
        lock(tr("Locked: no password entered"),
             tr("The settings stay hidden until the password is entered. Device > Log in asks "
                "for it again."),
             tr("Locked: the password was not entered"));
        return;
    }
    if (*entered == deviceValue) {
        logInDone(tr("Logged in"));
        return;
    }
    // A wrong entry: the device's password is asked for afresh, and the user again.
    askPassword(forSession);
}

void DeviceSession::retryLogIn(int forSession) {
    if (!silentLogged) {
        silentLogged = true;
        eventLog.addToolEntry(tr("The device does not answer; the log-in is tried again every %1 s")
                                  .arg(LogInRetryMs / 1000));
    }
    setMessage(tr("The device does not answer"),
               tr("The device takes requests but answers none. The log-in is tried again every "
                  "%1 seconds while it stays plugged in.")
                   .arg(LogInRetryMs / 1000));
    logInRunning = false;
    retryPending = true;
    QTimer::singleShot(LogInRetryMs, this, [this, forSession] {
        if (forSession != session || !std::exchange(retryPending, false))
            return;
        if (commandRunning)
            logInPending = true;
        else
            startLogIn();
    });
}

void DeviceSession::lock(const QString& text, const QString& toolTip, const QString& logged) {
    setMessage(text, toolTip);
    eventLog.addToolEntry(logged);
    endLogIn();
}

void DeviceSession::endLogIn() {
    logInRunning = false;
    emit lockedChanged();
}

void DeviceSession::logInDone(const QString& logged) {
    loggedInSession = session;
    logInEntry = eventLog.addToolEntry(logged);
    setMessage(QString());
    emit settingsShown(true);
    if (!pace.readSettings) {
        endLogIn();
        return;
    }
    readSettingsOfLogIn();
}

void DeviceSession::readSettingsOfLogIn() {
    const DeviceMark deviceMark = mark();
    readAll(deviceMark, true, [this, deviceMark](bool read, int, const QStringList& notAnswered) {
        if (deviceMark.session != session)
            return;
        if (!stillOn(deviceMark)) {
            endLogIn();
            return;
        }
        // Stopped by a request that could not be written to a device still there: read again
        // shortly, rather than leave it logged into and never ready.
        if (!read) {
            eventLog.addToolEntry(tr("The settings could not be read; reading them again in %1 s")
                                      .arg(LogInRetryMs / 1000));
            setMessage(tr("The settings could not be read"),
                       tr("A request to the device could not be written. The settings are read "
                          "again every %1 seconds while it stays plugged in.")
                           .arg(LogInRetryMs / 1000));
            QTimer::singleShot(LogInRetryMs, this, [this, deviceMark] {
                if (deviceMark.session != session || !stillOn(deviceMark))
                    return;
                if (commandRunning)
                    readingPending = true;
                else
                    readSettingsOfLogIn();
            });
            return;
        }
        if (!notAnswered.isEmpty()) {
            eventLog.addToolEntry(notAnsweredText(notAnswered));
            emit settingsNotAnswered(notAnswered);
        }
        setMessage(QString());
        readSession = session;
        emit readyChanged(true);
        readVersion(deviceMark);
    });
}

QString DeviceSession::notAnsweredText(const QStringList& notAnswered) {
    if (notAnswered.isEmpty())
        return QString();
    QStringList names;
    for (const QString& key : notAnswered)
        names << settingName(key);
    const int total = static_cast<int>(settingKeys().size());
    return tr("Read %1 of %2: no answer for %3")
        .arg(total - static_cast<int>(notAnswered.size()))
        .arg(total)
        .arg(names.join(QStringLiteral(", ")));
}

void DeviceSession::readVersion(const DeviceMark& deviceMark) {
    deviceRequests.get(
        QStringLiteral("VSTR"),
        [this, deviceMark](const SettingReply& reply) {
            if (deviceMark.session != session)
                return;
            if (reply.result != GetResult::NoDevice && stillOn(deviceMark)) {
                firmwareVersion = reply.value;
                firmwareSession = session;
                setMessage(tr("Firmware version %1").arg(reply.value));
            }
            endLogIn();
        },
        deviceMark.attachments);
}

void DeviceSession::readAll(const DeviceMark& deviceMark, bool offerToKeep, ReadDone done) {
    // Text still being typed goes into the model before anything replaces it.
    emit readingSettings();
    // The reading's state lives as long as a request of it is on its way: each answer's
    // callback holds it, and its next step only looks it up.
    struct Walk {
        DeviceMark mark;
        SettingValues unsent;
        QStringList notAnswered;
        int next = 0;
        int answered = 0;
        ReadDone done;
        std::function<void()> step;
    };
    auto walk = std::make_shared<Walk>();
    walk->mark = deviceMark;
    walk->done = std::move(done);
    if (offerToKeep) {
        for (const QString& key : settings.changedKeys())
            walk->unsent.insert(key, settings.value(key));
    }
    // After the last request, or when the device went: what the reading replaced of the values
    // not stored is offered back, also when it stopped half-way, since someone typed them.
    const auto finish = [this](const std::shared_ptr<Walk>& ended, bool read) {
        SettingValues replaced;
        for (auto entry = ended->unsent.cbegin(); entry != ended->unsent.cend(); ++entry) {
            if (settings.value(entry.key()) != entry.value())
                replaced.insert(entry.key(), entry.value());
        }
        if (replaced.isEmpty()) {
            ended->done(read, ended->answered, ended->notAnswered);
            return;
        }
        sessionPrompts.askKeepChanges(static_cast<int>(replaced.size()),
                                      [this, done = ended->done, replaced, read,
                                       answered = ended->answered,
                                       missed = ended->notAnswered](bool keep) {
                                          if (keep)
                                              settings.setValues(replaced);
                                          done(read, answered, missed);
                                      });
    };
    walk->step = [this, finish, weak = std::weak_ptr<Walk>(walk)] {
        const std::shared_ptr<Walk> current = weak.lock();
        if (!current)
            return;
        if (current->next >= settings.keys().size()) {
            finish(current, true);
            return;
        }
        // Each request goes only to the device of the mark: one plugged in since, even before a
        // tick has seen it, has not been logged into.
        if (!stillOn(current->mark)) {
            finish(current, false);
            return;
        }
        const QString key = settings.keys().at(current->next++);
        const int attachment = current->mark.attachments;
        deviceRequests.get(
            key,
            [this, finish, current, key](const SettingReply& reply) {
                // A device that went between two requests, or while one waited: the rows not read
                // keep the values they had. An answer it gave before it went is its value all the
                // same.
                if (reply.result == GetResult::NoDevice || session != current->mark.session) {
                    finish(current, false);
                    return;
                }
                // No answer is no value: what the device holds stays unknown.
                if (reply.result == GetResult::NoAnswer) {
                    settings.setNotRead(key);
                    current->notAnswered << key;
                    emit settingNotAnswered(key);
                } else {
                    settings.setDeviceValue(key, reply.value);
                    ++current->answered;
                }
                if (!stillOn(current->mark)) {
                    finish(current, false);
                    return;
                }
                current->step();
            },
            attachment);
    };
    walk->step();
}
