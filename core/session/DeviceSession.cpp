#include "DeviceSession.h"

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
                    showAccess(QString::fromLocal8Bit(hidConnection.deniedPath()));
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
    qint64 taken = 0;
    std::deque<DeviceRecord> arrived = hidConnection.takeRecords(taken);
    heldLost += taken;
    heldRecords.insert(heldRecords.end(), std::make_move_iterator(arrived.begin()),
                       std::make_move_iterator(arrived.end()));
    // Reports of a device plugged in since the last attach the ticks acted on wait for its
    // "Device attached"; they are the newest, so they are the tail of the queue.
    const auto newer = std::ranges::find_if(heldRecords, [this](const DeviceRecord& record) {
        return record.attachment > connectedAttachments;
    });
    std::deque<DeviceRecord> records(std::make_move_iterator(heldRecords.begin()),
                                     std::make_move_iterator(newer));
    heldRecords.erase(heldRecords.begin(), newer);
    const qint64 lost = std::exchange(heldLost, 0);
    std::vector<LogEntry> entries;
    if (records.empty() && lost == 0)
        return entries;
    entries.reserve(records.size() + 1);
    if (lost > 0) {
        const qint64 stamp =
            records.empty() ? QDateTime::currentMSecsSinceEpoch() : records.front().stamp;
        entries.emplace_back(
            stamp, LogKind::Tool,
            tr("%1 device reports were lost before they reached the log").arg(lost));
    }
    for (const DeviceRecord& record : records) {
        // A copy made here rather than the reader thread's text: the allocator keeps a thread's
        // blocks in an arena of its own, and a log that holds them for hours would pin memory
        // of the reader thread's arena while the UI thread's freed blocks went unused.
        if (record.code == EventCode)
            entries.emplace_back(record.stamp, LogKind::DeviceEvent,
                                 QString(record.text.constData(), record.text.size()));
        else
            entries.push_back(statusChangeEntry(record));
    }
    return entries;
}

void DeviceSession::attachHandling(int attachments) {
    wasConnected = true;
    ++session;
    // What an earlier attachment sent goes in before this one's story starts.
    takeDeviceRecords();
    connectedAttachments = attachments;
    // The reports waiting now came from this device, which the tick notices up to a tick after
    // the reader thread found it: the entry takes the time of the first of them.
    std::vector<LogEntry> entries = deviceEntries();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    entries.insert(entries.begin(), {entries.empty() ? now : std::min(now, entries.front().stamp),
                                     LogKind::Tool, AttachedEntryText});
    eventLog.add(std::move(entries));
    detachedStamp = 0;
    deniedShown.clear();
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
    retryPending = false;
    logInRunning = false;
    eventLog.addToolEntry(DetachedEntryText);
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

void DeviceSession::showAccess(const QString& denied) {
    if (denied == deniedShown)
        return;
    deniedShown = denied;
    shownLink = denied.isEmpty() ? Link::Disconnected : Link::NoAccess;
    emit linkChanged();
    if (!denied.isEmpty())
        eventLog.addToolEntry(tr("No access to the communicator at %1").arg(denied));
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
    const DeviceMark deviceMark = mark();
    readAll(deviceMark, true, [this, deviceMark](bool read, int) {
        if (!read || !stillOn(deviceMark)) {
            if (deviceMark.session == session)
                endLogIn();
            return;
        }
        readSession = session;
        emit readyChanged(true);
        readVersion(deviceMark);
    });
}

void DeviceSession::readVersion(const DeviceMark& deviceMark) {
    deviceRequests.get(
        QStringLiteral("VSTR"),
        [this, deviceMark](const SettingReply& reply) {
            if (deviceMark.session != session)
                return;
            if (reply.result != GetResult::NoDevice && stillOn(deviceMark)) {
                firmwareVersion = reply.value;
                setMessage(tr("Firmware version %1").arg(reply.value));
            }
            endLogIn();
        },
        deviceMark.attachments);
}

void DeviceSession::readAll(const DeviceMark& deviceMark, bool offerToKeep,
                            std::function<void(bool read, int answered)> done) {
    // Text still being typed goes into the model before anything replaces it.
    emit readingSettings();
    // The reading's state lives as long as a request of it is on its way: each answer's
    // callback holds it, and its next step only looks it up.
    struct Walk {
        DeviceMark mark;
        SettingValues unsent;
        int next = 0;
        int answered = 0;
        std::function<void(bool, int)> done;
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
            ended->done(read, ended->answered);
            return;
        }
        sessionPrompts.askKeepChanges(
            static_cast<int>(replaced.size()),
            [this, done = ended->done, replaced, read, answered = ended->answered](bool keep) {
                if (keep)
                    settings.setValues(replaced);
                done(read, answered);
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
                settings.setDeviceValue(key, reply.value);
                if (reply.result == GetResult::NoAnswer)
                    emit settingNotAnswered(key);
                else
                    ++current->answered;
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
