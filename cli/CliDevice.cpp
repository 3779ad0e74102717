/*
 * Lets the main thread block until the connection's reader thread attaches a device, then records
 * that attachment's count so that a later replug can be noticed. The reader thread calls
 * AttachWake on each state change; the waiter wakes and checks for itself whether a device is
 * attached.
 */
#include "CliDevice.h"

#include "Terminal.h"

#include <algorithm>

#include <QCoreApplication>
#include <QStringList>

void CliDevice::AttachWake::stateChanged(const QString&) {
    { std::lock_guard lock(lock); }
    woken.notify_all();
}

void CliDevice::AttachWake::Wait(std::chrono::milliseconds most, const ConnHIDCOM& device) {
    std::unique_lock lock(lock);
    woken.wait_for(lock, most, [&device] { return device.device && device.device->IsAttached(); });
}

CliDevice::CliDevice() : link(new Link) {
    link->conn.ChangeListeners.append(&link->wake);
    link->conn.start();
}

CliDevice::~CliDevice() = default;

bool CliDevice::waitAttached(std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    // Events are processed every so often meanwhile, for timers that may plug a device in.
    constexpr std::chrono::milliseconds EventPause{10};
    // A wait of zero still gets ShortestWait. Each pass sleeps for at most 10 ms, or less near the
    // deadline, and wakes earlier on an attach, so that events and signals are looked at between
    // sleeps.
    const auto deadline = Clock::now() + std::max(wait, ShortestWait);
    ConnHIDCOM& conn = link->conn;
    while (!conn.IsConnected()) {
        const auto now = Clock::now();
        if (now >= deadline || interrupted())
            return false;
        QCoreApplication::processEvents();
        link->wake.Wait(
            std::min(EventPause, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)),
            conn);
    }
    // stillOn compares the count later: a different count shows the device was attached again in
    // the meantime.
    attachments = conn.device->attachments();
    return true;
}

bool CliDevice::stillOn() const {
    return link->conn.IsConnected() && link->conn.device->attachments() == attachments;
}

QString CliDevice::deniedPath() const {
    const HID* device = link->conn.device;
    return device ? QString::fromLocal8Bit(device->deniedPath()) : QString();
}

std::optional<QString> CliDevice::severalAttached() const {
    const HID* device = link->conn.device;
    const QList<ListedCommunicator> listed =
        device ? device->Communicators() : QList<ListedCommunicator>();
    if (listed.size() <= 1)
        return std::nullopt;
    QString message = QCoreApplication::translate(
                          "CliDevice", "%1 communicators are attached, and this tool does not "
                                       "choose between them; unplug all but one:")
                          .arg(listed.size());
    for (const ListedCommunicator& communicator : listed) {
        message +=
            QStringLiteral("\n  ") + QString::fromLocal8Bit(communicator.path) +
            QCoreApplication::translate("CliDevice", " (product %1, serial %2)")
                .arg(communicator.productId, 4, 16, QLatin1Char('0'))
                .arg(communicator.serial.isEmpty() ? QStringLiteral("-") : communicator.serial);
    }
    return message;
}
