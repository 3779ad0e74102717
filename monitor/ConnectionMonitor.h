#pragma once

#include "ConnHIDCOM.h"
#include "EventLog.h"

#include <QObject>

class MonitorHost;
class TTableRule;

// Which device a command works on: the monitor's session and the attachment that session's
// log-in was made on. A command checks it before every request, so that nothing it sends
// reaches a device that was pulled out and plugged in (or replaced) since that log-in.
struct DeviceMark {
    int Session = 0;
    int Attachments = 0;
    bool LoggedIn = false; // the session's log-in had succeeded when the mark was taken
};

// Watches the device from the main window's 200 ms timer: samples whether it is attached,
// refreshes the device state labels and the event list, and acts on attach and detach. It keeps
// the event log: every tick brings in all the events and status changes the connection recorded
// since the last one, and the monitor adds its own moments (attached, detached, logged in,
// locked, password changed).
//
// The connect handling (log-in, reading every setting, firmware version) waits in device
// requests and in the modal password dialog, and ticks must go on meanwhile: the labels stay
// alive and a detach is handled at once. Qt does not deliver a timer's timeout again while its
// slot runs, so the tick only marks the attach as handled and posts the connect handling as a
// call of its own; the tick returns and later ticks run inside the handling's waits.
//
// Every attach and every detach starts a new session, and so does a pull-out and plug-in that
// fell between two ticks. A connect handling belongs to the session it started in and gives up
// as soon as a wait returns into a later one, so the settings and the toolbar are shown only
// between a successful log-in and the next detach. One connect handling runs at a time: an
// attach while an older one still waits closes the password dialog and leaves the new handling
// pending until the old one has unwound. While a command of the window holds it
// (HoldConnect), a pending connect handling waits for the command to end, so that a log-in's
// read never replaces the values that a running Store or Open is sending.
class ConnectionMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int TicksBeforeRefresh = 4;
    static constexpr int ConnectPauseMs = 100;
    // How soon the log-in asks a device that did not answer its password request again.
    static constexpr int LogInRetryMs = 3000;

    // Keeps the connect handling from starting while it lives; see HoldConnect.
    class ConnectHold {
    public:
        explicit ConnectHold(ConnectionMonitor& monitor);
        ~ConnectHold();
        ConnectHold(const ConnectHold&) = delete;
        ConnectHold& operator=(const ConnectHold&) = delete;

    private:
        ConnectionMonitor& Monitor;
    };

    explicit ConnectionMonitor(MonitorHost& host);

    // The tick. Nothing escapes it.
    void Timer1Timer();
    // Fills the table's value column from the device, in the table's key order.
    void ReadTable(TTableRule& table);
    // Reads every setting of every table from the device of the mark, as the log-in does,
    // then, with `offerToKeep`, offers to keep what it replaced of the values not stored.
    // False when the device went before all were read; the rows not read keep their values.
    bool ReadSettings(const DeviceMark& mark, bool offerToKeep = true);
    // Asks for a new password and writes it to the device as "PW".
    void btnPwdClick();
    // The same for the device of the mark; nothing is sent once it has gone.
    void ChangePassword(const DeviceMark& mark);

    // Changes on every attach and detach handled.
    int Session() const { return session; }
    bool ConnectRunning() const { return connectRunning; }
    // The device logged into in this session, for a command about to talk to it.
    DeviceMark Mark() const;
    // Whether the device of the mark, logged into when the mark was taken, is still the one
    // attached: same session, not pulled out since, and attached.
    bool StillOn(const DeviceMark& mark);
    // A log-in that falls due while the hold lives starts when the last hold ends.
    [[nodiscard]] ConnectHold HoldConnect() { return ConnectHold(*this); }
    // Attached, and the log-in ended without opening the device (Cancel, or a password that
    // cannot be read); LogInAgain asks once more.
    bool Locked() const;
    void LogInAgain();

    // The attached state the monitor last acted on.
    bool WasConnected = false;
    // 1 when the latest sample found the device attached, else 0.
    int DevicePresent = 0;
    // Ticks counted while attached, up to TicksBeforeRefresh; 0 while absent.
    int AttachTicks = 0;

    // The record of the visit, from the tool's start.
    EventLog Log;
    // The firmware version the device last told; kept when it goes, as the version last read.
    QString Firmware() const { return firmware; }
    // The sequence number in Log of the latest successful log-in's entry; -1 before the first.
    qint64 LastLogInEntry() const { return lastLogInEntry; }

signals:
    // Locked() may have changed.
    void LockedChanged();

private:
    void AttachHandling(int attachments);
    // Status panel 0 while no device is attached: "USB: No access" for a communicator that is
    // listed but cannot be opened (its path given), "USB: Disconnected" once it is not.
    void ShowAccess(const QString& denied);
    // A device that gave no answer to its password request: said, and asked again later.
    void RetryLogIn(const DeviceMark& mark);
    void ShowLocked(const QString& panel, const QString& toolTip, const QString& logged);
    void ConnectHandling();
    void DisconnectHandling();
    void Refresh();
    void TakeDeviceRecords();
    // The records waiting in the connection as log entries, in their order.
    std::vector<LogEntry> DeviceEntries();
    void ScheduleConnect(int delayMs);
    bool LogIn(const DeviceMark& mark);
    bool ReadTableOn(TTableRule& table, const DeviceMark& mark);

    MonitorHost& host;
    int session = 0;
    // The device's attachment count when the attach was handled.
    int connectedAttachments = 0;
    // The session whose log-in succeeded; -1 while none has.
    int loggedInSession = -1;
    bool connectPending = false;
    bool connectRunning = false;
    int holds = 0;
    qint64 lastLogInEntry = -1;
    QString firmware;
    // The denied path status panel 0 shows; empty while it shows none.
    QString deniedShown;
    // This attachment's silence has been logged already.
    bool silentLogged = false;
    // A log-in the device did not answer is to be tried again.
    bool retryPending = false;
    // Records taken from the connection that came from an attachment no tick has acted on
    // yet, oldest first, and how many gave way before them.
    std::deque<DeviceRecord> heldRecords;
    qint64 heldLost = 0;
};
