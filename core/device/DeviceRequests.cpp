#include "DeviceRequests.h"

#include "DeviceText.h"
#include "GuardedCallback.h"
#include "HidConnection.h"
#include "Reports.h"

#include <QCoreApplication>

QString setResultReason(SetResult result, const QString& value) {
    switch (result) {
    case SetResult::Acknowledged:
        break;
    case SetResult::NoAcknowledgement:
        return QCoreApplication::translate("DeviceRequests", "not acknowledged by the device");
    case SetResult::NotTaken:
        return QCoreApplication::translate("DeviceRequests",
                                           "read back, the device still holds another value");
    case SetResult::TooLong:
        return QCoreApplication::translate("DeviceRequests", "too long for one request, not sent");
    case SetResult::WriteFailed:
        return QCoreApplication::translate("DeviceRequests", "could not be written to the device");
    case SetResult::NotAttached:
        return QCoreApplication::translate("DeviceRequests", "not sent, no device attached");
    case SetResult::DeviceChanged:
        return QCoreApplication::translate("DeviceRequests", "not sent: the device was unplugged");
    case SetResult::CannotTravel:
        return untravelableReason(untravelable(value)) +
               QCoreApplication::translate("DeviceRequests", ", not sent");
    }
    return QString();
}

bool wasSent(SetResult result) {
    return result == SetResult::Acknowledged || result == SetResult::NoAcknowledgement ||
           result == SetResult::NotTaken;
}

DeviceRequests::DeviceRequests(HidConnection& hidConnection, QObject* parent)
    : QObject(parent), connection(hidConnection) {
    wait.setSingleShot(true);
    wait.setInterval(AnswerWait);
    wait.setTimerType(Qt::PreciseTimer);
    connect(&wait, &QTimer::timeout, this, &DeviceRequests::waitEnded);
    // Both are emitted on the reader thread.
    connect(&connection, &HidConnection::answerArrived, this, &DeviceRequests::answerArrived,
            Qt::QueuedConnection);
    connect(&connection, &HidConnection::attachedChanged, this, &DeviceRequests::attachedChanged,
            Qt::QueuedConnection);
}

DeviceRequests::~DeviceRequests() {
    // The reader thread must never fill in a reply that no longer exists.
    if (onWire) {
        if (HidDevice* device = connection.device())
            device->withdraw(pending);
    }
}

void DeviceRequests::get(const QString& key, const QObject* context, GetDone done, int attachment) {
    get(key, guardedBy(context, std::move(done)), attachment);
}

void DeviceRequests::set(const QString& key, const QString& value, const QObject* context,
                         SetDone done, int attachment) {
    set(key, value, guardedBy(context, std::move(done)), attachment);
}

void DeviceRequests::get(const QString& key, GetDone done, int attachment) {
    queue.push_back({true, key, QString(), std::move(done), {}, attachment});
    writeNext();
}

void DeviceRequests::set(const QString& key, const QString& value, SetDone done, int attachment) {
    queue.push_back({false, key, value, {}, std::move(done), attachment});
    writeNext();
}

bool DeviceRequests::idle() const {
    return !onWire && queue.empty();
}

void DeviceRequests::writeNext() {
    while (!onWire && !queue.empty()) {
        Request& request = queue.front();
        std::optional<Report64> report;
        SettingReply refused{GetResult::NoAnswer, {}};
        SetResult setRefused = SetResult::NotAttached;
        if (request.isGet) {
            // A key that cannot be asked for gets no answer, as if the device had given none.
            if (untravelable(request.key).isEmpty())
                report = makeGetRequest(request.key.toLatin1());
        } else if (!untravelable(request.key + request.value).isEmpty()) {
            setRefused = SetResult::CannotTravel;
        } else {
            report = makeSetRequest(request.key.toLatin1(), request.value.toLatin1());
            setRefused = SetResult::TooLong;
        }
        HidDevice* device = connection.device();
        RequestStart start = RequestStart::NotAttached;
        if (report && device) {
            pending = PendingReply();
            pending.isGet = request.isGet;
            pending.key = request.key.toLatin1();
            attachmentsAtWrite = device->attachments();
            writtenAt = Clock::now();
            if (!request.isGet)
                settleOwed();
            // A fault deep inside the write is a write that failed: the request ends, and the
            // command that made it goes on to its end, rather than waiting for good.
            try {
                start = device->startRequest(*report, pending, request.attachment);
            } catch (...) {
                device->withdraw(pending);
                start = RequestStart::WriteFailed;
            }
        }
        if (start == RequestStart::Waiting) {
            if (!request.isGet)
                owed.push_back(writtenAt);
            onWire = true;
            wait.start();
            if (!request.isGet)
                emit settingChanging(true);
            return;
        }
        if (report) {
            refused = {GetResult::NoDevice, {}};
            setRefused = start == RequestStart::WriteFailed ? SetResult::WriteFailed
                                                            : SetResult::NotAttached;
        }
        // Told on a later turn of the event loop, as an answer would be, so that a caller is
        // never called back from inside its own request.
        Request refusedRequest = std::move(request);
        queue.pop_front();
        QMetaObject::invokeMethod(
            this,
            [this, refusedRequest = std::move(refusedRequest), refused, setRefused]() mutable {
                complete(std::move(refusedRequest), refused, {setRefused, {}});
            },
            Qt::QueuedConnection);
    }
}

void DeviceRequests::answerArrived() {
    // A late notice of an answer that the end of the wait already took finds another request,
    // or none, on the wire: only an answer this one has got ends it.
    if (!onWire || !connection.device() || !connection.device()->hasAnswer(pending))
        return;
    finish(false);
}

bool DeviceRequests::answerWaiting() const {
    return onWire && connection.device() && connection.device()->hasAnswer(pending);
}

void DeviceRequests::attachedChanged(bool attached) {
    if (!attached && onWire)
        finish(true);
}

void DeviceRequests::waitEnded() {
    if (onWire)
        finish(false);
}

void DeviceRequests::finish(bool deviceGone) {
    wait.stop();
    HidDevice* device = connection.device();
    const bool answered = device ? device->withdraw(pending) : pending.replyArrived;
    onWire = false;
    Request request = std::move(queue.front());
    queue.pop_front();
    if (!request.isGet)
        emit settingChanging(false);
    const bool stayed = !deviceGone && device && device->isAttached() &&
                        device->attachments() == attachmentsAtWrite;
    SettingReply reply{GetResult::NoAnswer, {}};
    SetResult result = SetResult::NoAcknowledgement;
    if (answered) {
        reply = {GetResult::Answered, QString::fromLatin1(replyValue(
                                          pending.reply, static_cast<int>(pending.key.size())))};
        result = SetResult::Acknowledged;
        if (!request.isGet) {
            // This acknowledgement pays the oldest set owed; if another is owed still, it may
            // have been that one's.
            settleOwed();
            if (!owed.empty())
                owed.pop_front();
            if (!owed.empty()) {
                readBack(std::move(request));
                writeNext();
                return;
            }
        }
    } else if (!stayed) {
        // Pulled out while the request waited: no device is left that failed to answer. A set
        // was written all the same, and may have reached it.
        reply = {GetResult::NoDevice, {}};
    }
    complete(std::move(request), reply, {result, {}});
    writeNext();
}

bool DeviceRequests::lateAnswerPossible() {
    settleOwed();
    return !owed.empty();
}

void DeviceRequests::settleOwed() {
    HidDevice* device = connection.device();
    const int attachment = device ? device->attachments() : 0;
    if (attachment != owedAttachment) {
        owed.clear();
        owedAttachment = attachment;
    }
    for (int paid = device ? device->takeUnmatchedAcknowledgements() : 0; paid > 0 && !owed.empty();
         --paid)
        owed.pop_front();
    const Clock::time_point forgotten = Clock::now() - LateAnswerWindow;
    while (!owed.empty() && owed.front() < forgotten)
        owed.pop_front();
}

void DeviceRequests::readBack(Request set) {
    const QString key = set.key;
    const int attachment = set.attachment;
    // Next on the wire, before whatever was queued behind the set.
    Request get{true, key, QString(), {}, {}, attachment};
    get.getDone = [this, set = std::move(set)](const SettingReply& read) mutable {
        SetReply outcome{SetResult::NoAcknowledgement, {}};
        if (read.result == GetResult::Answered && read.value == set.value)
            outcome.result = SetResult::Acknowledged;
        else if (read.result == GetResult::Answered)
            outcome = {SetResult::NotTaken, read.value};
        // Unanswered, or the device went: the acknowledgement may have been its own or not.
        complete(std::move(set), {}, outcome);
    };
    queue.push_front(std::move(get));
}

void DeviceRequests::complete(Request request, const SettingReply& reply, const SetReply& result) {
    if (request.isGet) {
        if (request.getDone)
            request.getDone(reply);
    } else if (request.setDone) {
        request.setDone(result);
    }
}
