/*
 * Builds the session's parts, wires their signals to its own, and runs the tick that drives them.
 * The tick samples the attachment, whose edges reach the log-in, the detach handling and the
 * live-state refresh, and then moves the reader thread's records into the event log. Messages from
 * the attachment and the log-in meet in one deduplicated status text. A command holds the log-in
 * between beginCommand and endCommand, and endCommand lets a log-in that fell due meanwhile go on.
 */
#include "DeviceSession.h"

#include "SettingsModel.h"

// The members are made in their declared order, so each part given to a later one is already
// constructed.
DeviceSession::DeviceSession(SettingsModel& model, SessionPrompts& prompts, SessionPace sessionPace,
                             QObject* parent)
    : QObject(parent), settings(model), sessionPrompts(prompts), pace(sessionPace),
      deviceRequests(hidConnection), feed(hidConnection, eventLog),
      attachment(hidConnection, deviceRequests, feed, eventLog), password(prompts),
      reading(model, prompts, deviceRequests, attachment),
      logIn(pace, attachment, deviceRequests, password, reading, eventLog) {
    // 200 ms; the refresh comes after TicksBeforeRefresh of these.
    ticker.setInterval(TickMs);
    connect(&ticker, &QTimer::timeout, this, &DeviceSession::tick);
    // Whatever the device did before one of the tool's own moments goes into the log before it.
    eventLog.setCatchUp([this] { feed.take(); });
    // Queued, so an attach change schedules an extra tick through this object's event loop instead
    // of running it inside the connection's emission.
    if (pace.attachAtOnce)
        connect(&hidConnection, &HidConnection::attachedChanged, this, &DeviceSession::tick,
                Qt::QueuedConnection);

    connect(&attachment, &DeviceAttachment::refreshDue, this, &DeviceSession::showLiveState);
    connect(&attachment, &DeviceAttachment::linkChanged, this, &DeviceSession::linkChanged);
    connect(&attachment, &DeviceAttachment::accessMessage, this, &DeviceSession::setMessage);
    connect(&attachment, &DeviceAttachment::communicatorsChanged, this,
            &DeviceSession::communicatorsChanged);
    // An attach starts the log-in; a detach goes through detachHandling, which also hides what the
    // window shows.
    connect(&attachment, &DeviceAttachment::attached, &logIn, &LogIn::attached);
    connect(&attachment, &DeviceAttachment::detached, this, &DeviceSession::detachHandling);

    connect(&logIn, &LogIn::message, this, &DeviceSession::setMessage);
    connect(&logIn, &LogIn::settingsShown, this, &DeviceSession::settingsShown);
    connect(&logIn, &LogIn::readyChanged, this, &DeviceSession::readyChanged);
    connect(&logIn, &LogIn::lockedChanged, this, &DeviceSession::lockedChanged);
    connect(&logIn, &LogIn::settingsNotAnswered, this, &DeviceSession::settingsNotAnswered);

    connect(&reading, &SettingsReading::readingSettings, this, &DeviceSession::readingSettings);
    connect(&reading, &SettingsReading::settingNotAnswered, this,
            &DeviceSession::settingNotAnswered);
}

DeviceSession::~DeviceSession() {
    // The reader thread must end before the parts it hands reports through are destroyed.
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
        // False leaves the records in the feed for this tick, so an answer that arrived before the
        // device went is handled before its going.
        if (!attachment.sample())
            return;
        feed.take();
    } catch (...) {
    }
}

void DeviceSession::showLiveState() {
    const LiveStateView view = refreshLiveState(hidConnection.status());
    emit liveStateRefreshed(view);
    // At most one event per refresh, and only when the view asks for one.
    if (view.takesEvent) {
        const StampedText event = hidConnection.nextEvent();
        // An empty text or the connection's no-event text is not an event.
        if (!event.text.isEmpty() && event.text != HidConnection::NoEventText)
            emit eventTaken(event);
    }
}

void DeviceSession::detachHandling() {
    // The log-in is ended first, then the settings, the commands, the message and the live state
    // are hidden.
    logIn.detached();
    emit settingsShown(false);
    emit readyChanged(false);
    // Nothing the gone device last said may read as its state now.
    setMessage(QString());
    emit liveStateCleared();
    emit lockedChanged();
}

void DeviceSession::setMessage(const QString& text, const QString& toolTip) {
    // Emits messageChanged only when the text or its tool tip actually differs.
    if (text == messageText && toolTip == messageTip)
        return;
    messageText = text;
    messageTip = toolTip;
    emit messageChanged();
}

void DeviceSession::beginCommand() {
    logIn.setHeld(true);
    emit busyChanged(true);
}

void DeviceSession::endCommand() {
    // The hold is released before resume, so a log-in that fell due during the command can start
    // now.
    logIn.setHeld(false);
    emit busyChanged(false);
    logIn.resume();
}

void DeviceSession::readAll(const DeviceMark& deviceMark, bool offerToKeep, ReadDone done) {
    // Without a context the session itself is used, so `done` is dropped once the session is
    // destroyed.
    readAll(deviceMark, offerToKeep, this, std::move(done));
}

void DeviceSession::readAll(const DeviceMark& deviceMark, bool offerToKeep, const QObject* context,
                            ReadDone done) {
    reading.readAll(deviceMark, offerToKeep, context, std::move(done));
}

void DeviceSession::promptPassword(SessionPrompts::PasswordQuestion question,
                                   std::function<void(std::optional<int>)> answer) {
    // As with readAll, the session stands in as the context.
    promptPassword(question, this, std::move(answer));
}

void DeviceSession::promptPassword(SessionPrompts::PasswordQuestion question,
                                   const QObject* context,
                                   std::function<void(std::optional<int>)> answer) {
    password.ask(question, context, std::move(answer));
}
