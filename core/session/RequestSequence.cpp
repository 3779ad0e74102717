#include "RequestSequence.h"

#include "DeviceAttachment.h"

#include <utility>

RequestSequence::RequestSequence(DeviceRequests& deviceRequests,
                                 const DeviceAttachment& deviceAttachment,
                                 const DeviceMark& deviceMark, QObject* parent)
    : QObject(parent), requests(deviceRequests), attachment(deviceAttachment), mark(deviceMark) {}

void RequestSequence::addGet(const QString& key, GetDone done) {
    steps.push_back({key, true, {}, std::move(done), {}, {}});
}

void RequestSequence::addSet(const QString& key, Value value, SetDone done) {
    steps.push_back({key, false, std::move(value), {}, std::move(done), {}});
}

void RequestSequence::start() {
    next();
}

void RequestSequence::stop() {
    stopAsked = true;
}

void RequestSequence::next() {
    if (stopAsked && nextStep < count()) {
        finish(End::Stopped);
        return;
    }
    if (nextStep >= count()) {
        finish(End::Completed);
        return;
    }
    // Only to the device of the mark: one plugged in since, even before a tick has seen it, has
    // not been logged into.
    if (!attachment.stillOn(mark)) {
        finish(End::DeviceGone);
        return;
    }
    Step& step = steps[static_cast<size_t>(nextStep++)];
    if (step.isGet) {
        requests.get(
            step.key, this, [this](const SettingReply& reply) { gotten(reply); }, mark.attachments);
    } else {
        step.sent = step.value();
        requests.set(
            step.key, step.sent, this, [this](const SetReply& reply) { setDone(reply); },
            mark.attachments);
    }
}

void RequestSequence::gotten(const SettingReply& reply) {
    const Step& step = steps[static_cast<size_t>(nextStep - 1)];
    // A device that went between two requests, or while one waited: an answer it gave before it
    // went is its value all the same, but nothing after it is.
    if (reply.result == GetResult::NoDevice || attachment.session() != mark.session) {
        finish(End::DeviceGone);
        return;
    }
    if (reply.result == GetResult::NoAnswer)
        outcome.notAnswered << step.key;
    else
        ++outcome.answered;
    if (step.getDone)
        step.getDone(reply);
    if (!attachment.stillOn(mark)) {
        finish(End::DeviceGone);
        return;
    }
    next();
}

void RequestSequence::setDone(const SetReply& reply) {
    const Step& step = steps[static_cast<size_t>(nextStep - 1)];
    // A set may have reached the device whatever else happened meanwhile: its handler always
    // hears how it ended.
    if (reply.result == SetResult::Acknowledged)
        ++outcome.answered;
    else if (reply.result == SetResult::NoAcknowledgement)
        outcome.notAnswered << step.key;
    if (step.setDone)
        step.setDone(reply, step.sent);
    next();
}

void RequestSequence::finish(End end) {
    outcome.end = end;
    for (int index = nextStep; index < count(); ++index)
        outcome.notSent << steps[static_cast<size_t>(index)].key;
    deleteLater();
    emit finished(outcome);
}
