#include "ConnectionMonitor.h"

#include "ConnHIDCOM.h"
#include "DevicePassword.h"
#include "LiveState.h"
#include "MonitorHost.h"
#include "Passwd.h"
#include "SignalLevel.h"
#include "TTableRule.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <QDateTime>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

namespace {

// A dialog closed at an attach may still be unwinding its modal loop further down the stack;
// the pending connect handling looks again after this pause.
constexpr int DialogBusyRetryMs = 20;

// What the device state panel calls each status text.
QString StatusName(uint8_t code) {
    switch (code) {
    case GsmSignalCode:
        return QStringLiteral("GSM signal");
    case GprsStateCode:
        return QStringLiteral("GPRS connection");
    case InputZ1Code:
        return QStringLiteral("Z1");
    case InputZ2Code:
        return QStringLiteral("Z2");
    case SimStatusCode:
        return QStringLiteral("SIM status");
    case LineStateCode:
        return QStringLiteral("Line state");
    case LastStationCode:
        return QStringLiteral("Last station");
    case Station1StateCode:
        return QStringLiteral("Monitoring station 1");
    case Station2StateCode:
        return QStringLiteral("Monitoring station 2");
    default:
        return QStringLiteral("Status %1").arg(code);
    }
}

// "Z1: ALARM (was IDLE)"; the GSM signal also in dBm and a word. The entry also keeps the status
// code and where its new text stands.
LogEntry StatusChangeEntry(const DeviceRecord& record) {
    const QString name = StatusName(record.Code);
    QString text = name + QStringLiteral(": ") +
                   (record.Text.isEmpty() ? QStringLiteral("(empty)") : record.Text);
    if (record.Code == GsmSignalCode) {
        if (const QString signal = DescribeSignal(record.Text); !signal.isEmpty())
            text += QStringLiteral(", ") + signal;
    }
    if (!record.Previous.isEmpty())
        text += QStringLiteral(" (was %1)").arg(record.Previous);
    LogEntry entry(record.Stamp, LogKind::StatusChange, std::move(text));
    entry.Status = record.Code;
    entry.ValueFrom = static_cast<quint16>(name.size() + 2);
    entry.ValueLength = static_cast<quint16>(record.Text.size());
    return entry;
}

} // namespace

ConnectionMonitor::ConnectHold::ConnectHold(ConnectionMonitor& monitor) : Monitor(monitor) {
    ++Monitor.holds;
}

ConnectionMonitor::ConnectHold::~ConnectHold() {
    if (--Monitor.holds == 0 && Monitor.connectPending)
        Monitor.ScheduleConnect(0);
}

ConnectionMonitor::ConnectionMonitor(MonitorHost& monitorHost) : host(monitorHost) {
    // Whatever the device did before one of the tool's own moments goes into the log before it.
    Log.SetCatchUp([this] { TakeDeviceRecords(); });
}

void ConnectionMonitor::Timer1Timer() {
    // A tick that fails ends silently; the next one starts afresh.
    try {
        // The device's records are taken after the attachment is handled, so that a device seen
        // for the first time is logged as attached before the reports it has sent.
        const std::optional<DeviceSample> sample = host.SampleDevice();
        if (sample) {
            if (sample->Attached) {
                // Pulled out and plugged in since the last tick: that device was never logged
                // into, so it is handled as a detach and a fresh attach.
                if (WasConnected && sample->Attachments != connectedAttachments) {
                    DisconnectHandling();
                    AttachTicks = 0;
                }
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
        if (sample && !sample->Attached && !WasConnected)
            ShowAccess(sample->DeniedPath);
        if (DevicePresent == 1 && !WasConnected)
            AttachHandling(sample ? sample->Attachments : connectedAttachments);
        else if (DevicePresent == 0 && WasConnected)
            DisconnectHandling();
        TakeDeviceRecords();
    } catch (...) {
    }
}

void ConnectionMonitor::Refresh() {
    ::RefreshLiveState(
        host.DeviceStatus(), [this] { return host.NextEvent(); }, host.StateLabels());
}

void ConnectionMonitor::TakeDeviceRecords() {
    std::vector<LogEntry> entries = DeviceEntries();
    if (!entries.empty())
        Log.Add(std::move(entries));
}

std::vector<LogEntry> ConnectionMonitor::DeviceEntries() {
    qint64 taken = 0;
    std::deque<DeviceRecord> arrived = host.TakeDeviceRecords(taken);
    heldLost += taken;
    heldRecords.insert(heldRecords.end(), std::make_move_iterator(arrived.begin()),
                       std::make_move_iterator(arrived.end()));
    // Reports of a device plugged in since the last attach the ticks acted on wait for its
    // "Device attached"; they are the newest, so they are the tail of the queue.
    const auto newer = std::ranges::find_if(heldRecords, [this](const DeviceRecord& record) {
        return record.Attachment > connectedAttachments;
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
            records.empty() ? QDateTime::currentMSecsSinceEpoch() : records.front().Stamp;
        entries.push_back(
            {stamp, LogKind::Tool,
             QStringLiteral("%1 device reports were lost before they reached the log").arg(lost)});
    }
    for (const DeviceRecord& record : records) {
        // A copy made here rather than the reader thread's text: the allocator keeps a thread's
        // blocks in an arena of its own, and a log that holds them for hours would pin memory
        // of the reader thread's arena while the UI thread's freed blocks went unused.
        if (record.Code == EventCode)
            entries.push_back({record.Stamp, LogKind::DeviceEvent,
                               QString(record.Text.constData(), record.Text.size())});
        else
            entries.push_back(StatusChangeEntry(record));
    }
    return entries;
}

void ConnectionMonitor::AttachHandling(int attachments) {
    WasConnected = true;
    ++session;
    // What an earlier attachment sent goes in before this one's story starts.
    TakeDeviceRecords();
    connectedAttachments = attachments;
    // The reports waiting now came from this device, which the tick notices up to 200 ms after
    // the reader thread found it: the entry takes the time of the first of them.
    std::vector<LogEntry> entries = DeviceEntries();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    entries.insert(entries.begin(), {entries.empty() ? now : std::min(now, entries.front().Stamp),
                                     LogKind::Tool, AttachedEntryText});
    Log.Add(std::move(entries));
    host.SetPanelText(0, QStringLiteral("USB: Connected"), {});
    deniedShown.clear();
    silentLogged = false;
    retryPending = false;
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
    Log.AddToolEntry(DetachedEntryText);
    host.SetPanelText(0, QStringLiteral("USB: Disconnected"), {});
    host.ShowSettings(false);
    host.ShowToolBar(false);
    // Nothing the gone device last said may read as its state now.
    host.SetPanelText(1, {}, {});
    ClearLiveState(host.StateLabels());
    emit LockedChanged();
}

void ConnectionMonitor::ShowAccess(const QString& denied) {
    if (denied == deniedShown)
        return;
    deniedShown = denied;
    if (denied.isEmpty()) {
        host.SetPanelText(0, QStringLiteral("USB: Disconnected"), {});
        return;
    }
    host.SetPanelText(0, tr("USB: No access"),
                      tr("The communicator at %1 cannot be opened: this user has no access to "
                         "it. Help > USB access says how to give it.")
                          .arg(denied));
    Log.AddToolEntry(tr("No access to the communicator at %1").arg(denied));
}

DeviceMark ConnectionMonitor::Mark() const {
    // The attachment the session's log-in was made on, not the one attached now: a device
    // plugged in since, which no tick has seen yet, has not been asked for its password, and
    // StillOn fails for it.
    return {session, connectedAttachments, loggedInSession == session};
}

bool ConnectionMonitor::StillOn(const DeviceMark& mark) {
    const std::optional<DeviceSample> sample = host.SampleDevice();
    return mark.LoggedIn && session == mark.Session && sample && sample->Attached &&
           sample->Attachments == mark.Attachments;
}

void ConnectionMonitor::ScheduleConnect(int delayMs) {
    QTimer::singleShot(delayMs, this, &ConnectionMonitor::ConnectHandling);
}

void ConnectionMonitor::ConnectHandling() {
    // A running handling starts the pending one itself when it has unwound, and the last hold
    // starts it when it ends.
    if (!connectPending || connectRunning || holds > 0)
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
        emit LockedChanged();
    });
    // The attachment this session was started for, which the handling may talk to before the
    // log-in has succeeded: if the device has been pulled out since, the handling gives up at
    // its first request and the next tick starts a new one.
    const DeviceMark mark{session, connectedAttachments, true};
    // Like the tick it belongs to, a failing connect handling ends silently; the monitor is
    // then left locked until the next detach.
    try {
        QThread::msleep(ConnectPauseMs);
        if (!LogIn(mark))
            return;
        loggedInSession = mark.Session;
        host.ShowSettings(true);
        if (!ReadSettings(mark) || !StillOn(mark))
            return;
        host.ShowToolBar(true);
        const SettingReply version = host.RequestSetting(QStringLiteral("VSTR"));
        if (version.Result == GetResult::NoDevice || !StillOn(mark))
            return;
        firmware = version.Value;
        host.SetPanelText(1, QStringLiteral("Firmware version ") + version.Value, {});
    } catch (...) {
    }
}

bool ConnectionMonitor::LogIn(const DeviceMark& mark) {
    for (;;) {
        const SettingReply reply = host.RequestSetting(QStringLiteral("PW"));
        if (reply.Result == GetResult::NoDevice || !StillOn(mark))
            return false;
        // No answer is not a password to ask for: no entry could ever match it.
        if (reply.Result == GetResult::NoAnswer) {
            RetryLogIn(mark);
            return false;
        }
        // Nor is a password that is not a whole number, an empty one included.
        int deviceValue = 0;
        if (!ReadWholeNumber(reply.Value, deviceValue)) {
            ShowLocked(tr("The device's password cannot be read"),
                       tr("The device gave a password that is not a number, so no entry can "
                          "open it. Plug it in again to try once more."),
                       tr("Locked: the device's password cannot be read"));
            return false;
        }
        if (deviceValue == NoPasswordValue) {
            lastLogInEntry = Log.AddToolEntry(QStringLiteral("Logged in (no password)"));
            return true;
        }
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
        if (!StillOn(mark))
            return false;
        if (entered == TPasswdFrm::CancelResult) {
            ShowLocked(tr("Locked: no password entered"),
                       tr("The settings stay hidden until the password is entered. "
                          "Device > Log in asks for it again."),
                       QStringLiteral("Locked: the password was not entered"));
            return false;
        }
        if (entered == deviceValue) {
            lastLogInEntry = Log.AddToolEntry(QStringLiteral("Logged in"));
            return true;
        }
    }
}

void ConnectionMonitor::RetryLogIn(const DeviceMark& mark) {
    if (!silentLogged) {
        silentLogged = true;
        Log.AddToolEntry(tr("The device does not answer; the log-in is tried again every %1 s")
                             .arg(LogInRetryMs / 1000));
    }
    host.SetPanelText(1, tr("The device does not answer"),
                      tr("The device takes requests but answers none. The log-in is tried "
                         "again every %1 seconds while it stays plugged in.")
                          .arg(LogInRetryMs / 1000));
    retryPending = true;
    QTimer::singleShot(LogInRetryMs, this, [this, mark] {
        if (mark.Session != session || !retryPending)
            return;
        retryPending = false;
        connectPending = true;
        ConnectHandling();
    });
}

void ConnectionMonitor::ShowLocked(const QString& panel, const QString& toolTip,
                                   const QString& logged) {
    host.SetPanelText(1, panel, toolTip);
    Log.AddToolEntry(logged);
}

bool ConnectionMonitor::Locked() const {
    return WasConnected && loggedInSession != session && !connectRunning && !connectPending &&
           !retryPending;
}

void ConnectionMonitor::LogInAgain() {
    if (!Locked())
        return;
    connectPending = true;
    ScheduleConnect(0);
}

bool ConnectionMonitor::ReadSettings(const DeviceMark& mark, bool offerToKeep) {
    // An editor still open would write its text over the value read into its cell.
    host.CommitEdits();
    const SettingValues unsent = offerToKeep ? host.UnsentChanges() : SettingValues();
    bool read = true;
    for (TTableRule* table : host.SettingTables()) {
        read = ReadTableOn(*table, mark);
        if (!read)
            break;
    }
    // Also when the read stopped half-way: what it replaced was typed by someone.
    if (!unsent.isEmpty())
        host.OfferToKeep(unsent);
    return read;
}

void ConnectionMonitor::ReadTable(TTableRule& table) {
    ReadTableOn(table, Mark());
}

bool ConnectionMonitor::ReadTableOn(TTableRule& table, const DeviceMark& mark) {
    for (const auto& [caption, key] : table.KeyOf()) {
        const SettingReply value = host.RequestSetting(key);
        // A device that went between two requests, or while one waited: the rows not read
        // keep the values they had. An answer it gave before it went is its value all the same.
        if (value.Result == GetResult::NoDevice || session != mark.Session)
            return false;
        table.SetValue(caption, value.Value);
        host.DeviceValueRead(key, value.Value);
        if (!StillOn(mark))
            return false;
    }
    return true;
}

void ConnectionMonitor::btnPwdClick() {
    ChangePassword(Mark());
}

void ConnectionMonitor::ChangePassword(const DeviceMark& mark) {
    TPasswdFrm* dialog = host.PasswordDialog();
    if (!dialog || dialog->Asking())
        return;
    const int entered =
        dialog->Ask(QStringLiteral("New password"), QStringLiteral("Enter new password:"));
    // A detach while the dialog was open: the device it was meant for is gone.
    if (entered == TPasswdFrm::CancelResult || !StillOn(mark))
        return;
    if (host.SetSetting(QStringLiteral("PW"), QString::number(entered)))
        Log.AddToolEntry(QStringLiteral("Password changed"));
    else
        Log.AddToolEntry(QStringLiteral("Password change not acknowledged by the device"));
}
