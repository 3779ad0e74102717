#include "DeviceAttachment.h"

#include "DeviceAccess.h"
#include "DeviceRequests.h"
#include "EventLog.h"
#include "HidConnection.h"
#include "RecordFeed.h"

#include <algorithm>
#include <utility>

#include <QDateTime>

DeviceAttachment::DeviceAttachment(HidConnection& hidConnection,
                                   const DeviceRequests& deviceRequests, RecordFeed& recordFeed,
                                   EventLog& log, QObject* parent)
    : QObject(parent), connection(hidConnection), requests(deviceRequests), feed(recordFeed),
      eventLog(log) {}

bool DeviceAttachment::sample() {
    if (!connection.device())
        return true;
    // The flag first: the reader thread raises the count before the flag, so a count read after
    // a raised flag is at least that attachment's. Read the other way round, a re-plug between
    // the two reads would pass as the old attachment, still attached.
    const bool isAttached = connection.isAttached();
    const int attachments = connection.attachments();
    // What the device answered before it went is its answer: the going waits a tick for the
    // notice of that answer, which is on its way.
    if (wasConnected && (!isAttached || attachments != connectedAttachments) &&
        requests.answerWaiting())
        return false;
    if (isAttached) {
        // Pulled out and plugged in since the last tick: that device was never logged into, so
        // it is handled as a detach and a fresh attach.
        if (wasConnected && attachments != connectedAttachments) {
            detach();
            attachTicks = 0;
        }
        devicePresent = true;
        if (attachTicks >= TicksBeforeRefresh)
            emit refreshDue();
        else
            ++attachTicks;
    } else {
        devicePresent = false;
        attachTicks = 0;
        if (!wasConnected)
            showAccess(connection.closedCommunicator());
    }
    if (devicePresent && !wasConnected)
        attach(attachments);
    else if (!devicePresent && wasConnected)
        detach();
    if (QList<ListedCommunicator> listed = connection.communicators();
        listed.size() != communicatorsShown.size() ||
        !std::equal(listed.cbegin(), listed.cend(), communicatorsShown.cbegin(),
                    [](const ListedCommunicator& a, const ListedCommunicator& b) {
                        return a.path == b.path && a.inUse == b.inUse;
                    })) {
        communicatorsShown = std::move(listed);
        emit communicatorsChanged(communicatorsShown);
    }
    return true;
}

bool DeviceAttachment::stillOn(const DeviceMark& mark) const {
    return mark.loggedIn && sessionNumber == mark.session && connection.isAttached() &&
           connection.attachments() == mark.attachments;
}

void DeviceAttachment::attach(int attachments) {
    wasConnected = true;
    ++sessionNumber;
    connectedAttachments = attachments;
    feed.attached(attachments);
    detachedStamp = 0;
    if (!std::exchange(deniedShown, {}).path.isEmpty())
        emit accessMessage(QString(), QString());
    shownLink = Link::Connected;
    emit linkChanged();
    emit attached();
}

void DeviceAttachment::detach() {
    wasConnected = false;
    ++sessionNumber;
    detachedStamp = feed.detached(connectedAttachments);
    shownLink = Link::Disconnected;
    emit linkChanged();
    emit detached();
}

void DeviceAttachment::showAccess(const ClosedCommunicator& closed) {
    if (closed == deniedShown)
        return;
    deniedShown = closed;
    const QString path = deniedPath();
    if (closed.path.isEmpty()) {
        shownLink = Link::Disconnected;
        emit accessMessage(QString(), QString());
    } else if (closed.why == ClosedCommunicator::Why::InUse) {
        shownLink = Link::InUse;
        const QString holder = closed.holder > 0 ? tr("process %1").arg(closed.holder)
                                                 : tr("its process is not known");
        emit accessMessage(
            tr("In use by another program (%1)").arg(holder),
            tr("The communicator at %1 is in use by another program of this tool (%2). Nothing "
               "is sent to it from here until that program lets it go.")
                .arg(path, holder));
        eventLog.addToolEntry(
            tr("The communicator at %1 is in use by another program (%2)").arg(path, holder));
    } else {
        shownLink = Link::NoAccess;
        emit accessMessage(QString(), QString());
        if (platformAccessRefusal() == AccessRefusal::HeldByAnotherProgram)
            eventLog.addToolEntry(
                tr("The communicator at %1 is held by another program").arg(path));
        else
            eventLog.addToolEntry(tr("No access to the communicator at %1").arg(path));
    }
    emit linkChanged();
}
