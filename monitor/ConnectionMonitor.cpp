#include "ConnectionMonitor.h"

#include "ConnHIDCOM.h"
#include "LiveState.h"
#include "MonitorHost.h"
#include "Passwd.h"
#include "TTableRule.h"

#include <QScopeGuard>
#include <QThread>
#include <QTimer>

namespace {

// A dialog closed at an attach may still be unwinding its modal loop further down the stack;
// the pending connect handling looks again after this pause.
constexpr int DialogBusyRetryMs = 20;

} // namespace

ConnectionMonitor::ConnectionMonitor(MonitorHost& monitorHost) : host(monitorHost) {}

void ConnectionMonitor::Timer1Timer() {
    // A tick that fails ends silently; the next one starts afresh.
    try {
        if (const std::optional<bool> attached = host.DeviceAttached()) {
            if (*attached) {
                DevicePresent = 1;
                if (AttachTicks >= TicksBeforeRefresh)
                    Refresh();
                else
                    ++AttachTicks;
            } else {
                DevicePresent = 0;
                AttachTicks = 0;
            }
        }
        if (DevicePresent == 1 && !WasConnected)
            AttachHandling();
        else if (DevicePresent == 0 && WasConnected)
            DisconnectHandling();
    } catch (...) {
    }
}

void ConnectionMonitor::Refresh() {
    ::RefreshLiveState(
        host.DeviceStatus(), [this] { return host.NextEventText(); }, host.StateLabels());
}

void ConnectionMonitor::AttachHandling() {
    WasConnected = true;
    ++session;
    host.SetPanelText(0, QStringLiteral("USB: Connected"));
    // A password dialog still open belongs to an ended session; close it so that it cannot
    // hold up this log-in.
    if (TPasswdFrm* dialog = host.PasswordDialog(); dialog && dialog->Asking())
        dialog->CancelAsk();
    connectPending = true;
    ScheduleConnect(0);
}

void ConnectionMonitor::DisconnectHandling() {
    WasConnected = false;
    ++session;
    connectPending = false;
    host.SetPanelText(0, QStringLiteral("USB: Disconnected"));
    host.ShowSettings(false);
    host.ShowToolBar(false);
}

void ConnectionMonitor::ScheduleConnect(int delayMs) {
    QTimer::singleShot(delayMs, this, &ConnectionMonitor::ConnectHandling);
}

void ConnectionMonitor::ConnectHandling() {
    // A running handling starts the pending one itself when it has unwound.
    if (!connectPending || connectRunning)
        return;
    if (TPasswdFrm* dialog = host.PasswordDialog(); dialog && dialog->Asking()) {
        ScheduleConnect(DialogBusyRetryMs);
        return;
    }
    connectPending = false;
    connectRunning = true;
    const auto unwound = qScopeGuard([this] {
        connectRunning = false;
        if (connectPending)
            ScheduleConnect(0);
    });
    const int connectSession = session;
    // Like the tick it belongs to, a failing connect handling ends silently; the monitor is
    // then left locked until the next detach.
    try {
        QThread::msleep(ConnectPauseMs);
        if (!LogIn(connectSession))
            return;
        host.ShowSettings(true);
        for (TTableRule* table : host.SettingTables()) {
            if (!ReadTableIn(*table, connectSession))
                return;
        }
        host.ShowToolBar(true);
        const QString version = host.GetSetting(QStringLiteral("VSTR"));
        if (session != connectSession)
            return;
        host.SetPanelText(1, QStringLiteral("Firmware version ") + version);
    } catch (...) {
    }
}

bool ConnectionMonitor::LogIn(int loginSession) {
    for (;;) {
        int deviceValue = 0;
        const QString reply = host.GetSetting(QStringLiteral("PW"));
        if (session != loginSession)
            return false;
        // A reply that is not a number leaves the monitor locked.
        if (!reply.isEmpty() && !ReadWholeNumber(reply, deviceValue))
            return false;
        if (deviceValue == NoPasswordValue)
            return true;
        TPasswdFrm* dialog = host.PasswordDialog();
        if (!dialog)
            return false;
        if (dialog->Asking()) {
            // Still held by a password change of an ended session: try the log-in again later.
            connectPending = true;
            return false;
        }
        const int entered =
            dialog->Ask(QStringLiteral("Password"), QStringLiteral("Enter password:"));
        if (session != loginSession || entered == TPasswdFrm::CancelResult)
            return false;
        if (entered == deviceValue)
            return true;
    }
}

void ConnectionMonitor::ReadTable(TTableRule& table) {
    ReadTableIn(table, session);
}

bool ConnectionMonitor::ReadTableIn(TTableRule& table, int readSession) {
    for (const auto& [caption, key] : table.KeyOf()) {
        const QString value = host.GetSetting(key);
        if (session != readSession)
            return false;
        table.SetValue(caption, value);
    }
    return true;
}

void ConnectionMonitor::btnPwdClick() {
    TPasswdFrm* dialog = host.PasswordDialog();
    if (!dialog || dialog->Asking())
        return;
    const int changeSession = session;
    const int entered =
        dialog->Ask(QStringLiteral("New password"), QStringLiteral("Enter new password:"));
    // A detach while the dialog was open: the device it was meant for is gone.
    if (entered == TPasswdFrm::CancelResult || session != changeSession)
        return;
    host.SetSetting(QStringLiteral("PW"), QString::number(entered));
}
