#pragma once

#include "DeviceMark.h"
#include "HidDevice.h"

#include <QList>
#include <QObject>
#include <QString>

class DeviceRequests;
class EventLog;
class HidConnection;
class RecordFeed;

// Whether the communicator is attached, as the session's tick samples it: the edges (every
// attach and every detach starts a new session, and so does a pull-out and plug-in between two
// ticks), the list of communicators found, and the link that status panel 0 shows, with the
// node of one listed but closed to this user or held by another program of ours. It counts the
// session and tells whether the device of a mark is still the one attached.
//
// Each sample emits what it found in the order it acts on it: a detach's linkChanged() and
// detached() before an attach's linkChanged() and attached(), so that a re-plug between two
// ticks ends one session before the next starts.
//
// Threads: UI thread; what a sample reads the connection's reader thread writes.
class DeviceAttachment : public QObject {
    Q_OBJECT
public:
    static constexpr int TicksBeforeRefresh = 4;

    // Status panel 0: the device's link.
    enum class Link { Disconnected, NoAccess, InUse, Connected };

    DeviceAttachment(HidConnection& connection, const DeviceRequests& requests, RecordFeed& feed,
                     EventLog& log, QObject* parent = nullptr);

    // One sample, as the tick takes it. Returns false when the tick is to end here: the going of
    // a device whose answer has arrived and not yet been handled waits a tick for that answer.
    bool sample();

    // Whether the last sample found the device attached.
    bool isOn() const { return wasConnected; }
    // The session: counted up at every attach and every detach.
    int session() const { return sessionNumber; }
    // The device's attachment count when the attach was handled.
    int attachments() const { return connectedAttachments; }
    // The time the device was last detached; null while attached or before any attach.
    qint64 detachedAt() const { return detachedStamp; }

    Link link() const { return shownLink; }
    QString deniedPath() const { return QString::fromLocal8Bit(deniedShown.path); }
    qint64 deviceHolder() const { return deniedShown.holder; }

    // Whether the device of the mark, logged into when the mark was taken, is still the one
    // attached: same session, not pulled out since, and attached.
    bool stillOn(const DeviceMark& mark) const;

signals:
    // After the session counted the edge and the log told it.
    void attached();
    void detached();
    // Attached for TicksBeforeRefresh ticks: this tick refreshes the live state.
    void refreshDue();
    // link() changed, or the node of a denied device.
    void linkChanged();
    // What status panel 1 says of a device closed to this program; the empty text when it says
    // nothing more of one.
    void accessMessage(const QString& text, const QString& toolTip);
    void communicatorsChanged(const QList<ListedCommunicator>& communicators);

private:
    void attach(int attachments);
    void detach();
    void showAccess(const ClosedCommunicator& closed);

    HidConnection& connection;
    const DeviceRequests& requests;
    RecordFeed& feed;
    EventLog& eventLog;

    // The edge detector: the attached state it last acted on, the latest sample, and the ticks
    // counted while attached (up to TicksBeforeRefresh).
    bool wasConnected = false;
    bool devicePresent = false;
    int attachTicks = 0;
    int sessionNumber = 0;
    int connectedAttachments = 0;
    qint64 detachedStamp = 0;

    Link shownLink = Link::Disconnected;
    ClosedCommunicator deniedShown;
    QList<ListedCommunicator> communicatorsShown;
};
