#include "CliDevice.h"

#include "Terminal.h"

#include <algorithm>

#include <QCoreApplication>
#include <QStringList>

void CliDevice::AttachWake::StateChanged(const QString&) {
    { std::lock_guard lock(Lock); }
    Woken.notify_all();
}

void CliDevice::AttachWake::Wait(std::chrono::milliseconds most, const ConnHIDCOM& device) {
    std::unique_lock lock(Lock);
    Woken.wait_for(lock, most, [&device] { return device.Device && device.Device->IsAttached(); });
}

CliDevice::CliDevice() : link(new Link) {
    link->Conn.ChangeListeners.append(&link->Wake);
    link->Conn.Start();
}

CliDevice::~CliDevice() = default;

bool CliDevice::WaitAttached(std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    // Events are processed every so often meanwhile, for timers that may plug a device in.
    constexpr std::chrono::milliseconds EventPause{10};
    const auto deadline = Clock::now() + std::max(wait, ShortestWait);
    ConnHIDCOM& conn = link->Conn;
    while (!conn.IsConnected()) {
        const auto now = Clock::now();
        if (now >= deadline || Interrupted())
            return false;
        QCoreApplication::processEvents();
        link->Wake.Wait(
            std::min(EventPause, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)),
            conn);
    }
    attachments = conn.Device->Attachments();
    return true;
}

bool CliDevice::StillOn() const {
    return link->Conn.IsConnected() && link->Conn.Device->Attachments() == attachments;
}

QString CliDevice::DeniedPath() const {
    const HID* device = link->Conn.Device;
    return device ? QString::fromLocal8Bit(device->DeniedPath()) : QString();
}

std::optional<QString> CliDevice::SeveralAttached() const {
    const HID* device = link->Conn.Device;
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
            QStringLiteral("\n  ") + QString::fromLocal8Bit(communicator.Path) +
            QCoreApplication::translate("CliDevice", " (product %1, serial %2)")
                .arg(communicator.ProductId, 4, 16, QLatin1Char('0'))
                .arg(communicator.Serial.isEmpty() ? QStringLiteral("-") : communicator.Serial);
    }
    return message;
}
