#pragma once

#include "ConnectionMonitor.h"
#include "SettingChecks.h"
#include "SettingRequests.h"
#include "SettingsFileDialog.h"
#include "SettingsTransfer.h"

#include <functional>
#include <memory>

#include <QWidget>

class ConnHIDCOM;
class MonitorHost;
class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenuBar;
class QScrollArea;
class QTimer;
class QToolButton;
class TChangeMarks;
class TIniFile;
class TPasswdFrm;
class TSetFrm;
class TStatusBar;
class TStringGrid;
class TTableRule;
class TVisitRecord;

// The main window. Its controls are public so that the windows and tests that work with it
// reach them directly, as the other forms of the program do.
class TFormMain : public QWidget {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // The value editor and the password dialog, which their owner creates on first use.
    void UseDialogs(std::function<TSetFrm&()> setFrm, std::function<TPasswdFrm&()> passwdFrm);

    // Above the client area, which keeps its size: the window grows by the menu's height.
    QMenuBar* MainMenu;
    QAction* actOpen;
    QAction* actSave;
    QAction* actCompare;
    QAction* actSaveReport;
    QAction* actQuit;
    QAction* actStoreAll;
    QAction* actStoreChanges;
    QAction* actReadAgain;
    QAction* actLogIn;
    QAction* actChangePassword;
    QAction* actEventLog;
    QAction* actShortcuts;
    QAction* actUsbAccess;
    QAction* actAbout;

    QScrollArea* ScrollBox1;
    QWidget* ToolBar1;
    QToolButton* tbtnOpen;
    QToolButton* tbtnSave;
    QToolButton* tbtnStoreCfg;
    QToolButton* btnPwd;

    QGroupBox* GroupBox6;
    QLabel* stPIN;
    QLabel* stGSM;
    QLabel* stGPRS;
    QLabel* stMS1;
    QLabel* stMS2;
    QLabel* stLINE;
    QLabel* stLASTSTATION;
    QLabel* stINPUT1;
    QLabel* stINPUT2;
    QListWidget* lbEvents;

    QGroupBox* gbMset;
    QGroupBox* GroupBox2;
    QGroupBox* gbIN1;
    QGroupBox* GroupBox7;
    QGroupBox* gbMonstation;
    QGroupBox* GroupBox4;
    TStringGrid* sgGPRSConnection;
    TStringGrid* sgIN1;
    TStringGrid* sgIN2;
    TStringGrid* sgMS;
    TStringGrid* sgBS;

    TStatusBar* sb1;
    QTimer* Timer1;

    std::unique_ptr<TTableRule> trGPRSConnection;
    std::unique_ptr<TTableRule> trMS;
    std::unique_ptr<TTableRule> trBS;
    std::unique_ptr<TTableRule> trIN1;
    std::unique_ptr<TTableRule> trIN2;

private:
    // Declared before the monitor, which is built on it.
    std::unique_ptr<MonitorHost> monitorLink;

public:
    // The connection monitor behind Timer1Timer, ReadTable and btnPwdClick; its edge detector
    // under the window's own names.
    std::unique_ptr<ConnectionMonitor> Monitor;
    bool& WasConnected;
    int& DevicePresent;
    int& AttachTicks;
    // The device connection: created and started by FormShow, stopped when the window goes.
    std::unique_ptr<ConnHIDCOM> DeviceConn;
    // The event log window and the configuration report; declared after the monitor, whose log
    // they show.
    std::unique_ptr<TVisitRecord> Visit;

    // Setting requests through DeviceConn (UI thread; pending events are processed while a
    // request waits). SetSetting shows its progress in status panel 2.
    QString GetSetting(const QString& key);
    SetResult SetSetting(const QString& key, const QString& value);
    SetResult SendValue(const TTableRule& table, const QString& caption, const QString& value);
    // Fills the table's value column from the device.
    void ReadTable(TTableRule& table);

    std::function<TSetFrm&()> SetFrm;
    std::function<TPasswdFrm&()> PasswdFrm;

    // The settings-file dialogs; each keeps the file last chosen in it.
    TSettingsFileDialog Od1{TSettingsFileDialog::Open};
    TSettingsFileDialog Sd1{TSettingsFileDialog::Save};
    // Ask for the file to open, to save into or to compare with; the empty text when the user
    // cancels. They show Od1 and Sd1; tests put their own in place.
    std::function<QString()> ChooseOpenFile;
    std::function<QString()> ChooseSaveFile;
    std::function<QString()> ChooseCompareFile;

    // The device's values and the marks of the values not stored or failing a check; created
    // with the tables.
    std::unique_ptr<TChangeMarks> Marks;
    // Enables the commands that can run now: none before the log-in has read the settings,
    // and none of Open, Save, Store and the others inside one another.
    void UpdateCommands();

    // Puts the text of every open in-place editor into its cell.
    void CommitEdits();

    void LoadTable(const TIniFile& file, TTableRule& table);
    void StoreTable(const TTableRule& table);

    // "n of 28" beside status panel 2 while Open or Store sends the settings.
    QLabel* stProgress;
    // "N changes not stored" beside it while there are any: status panel 2 is too narrow for
    // the text.
    QLabel* stChanges;
    // "2 communicators" at the right end while more than one is plugged in: the tool works with
    // the first it found, which need not be the one the technician means. Its tool tip names
    // them all.
    QLabel* stCommunicators;

public slots:
    void Timer1Timer();
    void btnPwdClick();
    void sgClick(QObject* Sender);
    void tbtnSaveClick();
    void tbtnOpenClick();
    void tbtnStoreCfgClick();
    void StoreChangesClick();
    void CompareClick();
    void ReadAgainClick();
    void ShortcutsClick();
    void LogInClick();
    void UsbAccessClick();
    void AboutClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class CommandScope;

    void FormShow();
    void BuildToolBar(QWidget* box);
    void BuildDeviceState(QWidget* box);
    void BuildSettings(QWidget* box);
    void BuildMenu();
    void SendAll(const std::function<void()>& walk, int total);
    void ShowCommunicators();
    // Save: asks for a file and writes the values shown into it; true when it was written.
    bool SaveSettingsFile();
    // Lists the values of `keys` that fail their checks and asks whether to send anyway; true
    // when nothing fails or the user says so. A value of `emptied` is one a file lacks.
    bool ConfirmSending(const SettingValues& values, const QStringList& keys,
                        const QStringList& emptied = {});
    // Asks before something replaces values not stored yet; true when there are none or the
    // user goes on.
    bool ConfirmReplacing(const QString& what);
    // Says why and gives false for a file that cannot be read or has no settings section.
    bool UsableSettingsFile(const TIniFile& file, const QString& shownName);

public:
    // After a read replaced values not stored: keep them, or discard them.
    void OfferToKeep(const SettingValues& unsent);

private:
    SetResult SendWithProgress(const TTableRule& table, const QString& caption,
                               const QString& value);

    bool shown = false;
    // The state of a running Open, Save or Store.
    bool commandRunning = false;
    // Closing was asked for while a command ran: it goes on when the command has ended.
    bool closeAfterCommand = false;
    // The device a running Open or Store started on; nothing is sent to any other.
    DeviceMark commandDevice;
    int requestsSent = 0;
    int requestsTotal = 0;
    std::vector<SendFailure> sendFailures;
};
