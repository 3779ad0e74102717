#pragma once

#include "Catalogue.h"
#include "DeviceSession.h"
#include "SessionPrompts.h"
#include "SettingsCommands.h"
#include "SettingsFileDialog.h"
#include "SettingsModel.h"
#include "StateFields.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QWidget>

class DeviceQuestion;
class EventLogWindow;
class IniFile;
class PasswordDialog;
class QAction;
class QBoxLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QMessageBox;
class QMenuBar;
class QToolButton;
class SettingsGrid;
class StatusBar;
class ValueEditorDialog;

// The main window: a view of the session and its settings. It shows the device's link, its
// live state and latest events, and the settings in five grids bound to the model; its menus and
// toolbar start the commands, and it answers the session's questions with its dialogs. It holds
// no values of its own and makes no request itself.
//
// What the first paint does not need (the settings grids, the toolbar, the dialogs) is built
// when first needed.
//
// Threads: UI thread.
class MainWindow : public QWidget, private SessionPrompts {
    Q_OBJECT
public:
    // The questions for a file name that tests answer themselves.
    enum class FileQuestion { Open, Save, Compare, Report };

    // The colours of the device state: good states dark green (14080), alarm states red.
    static constexpr QColor GoodColour{0, 55, 0};
    static constexpr QColor AlarmColour{255, 0, 0};

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    SettingsModel& model() { return settings; }
    DeviceSession& session() { return deviceSession; }
    SettingsCommands& commands() { return settingsCommands; }

    // The controls, for the demo and the tests.
    SettingsGrid* grid(TableIndex table);
    QGroupBox* gridBox(TableIndex table);
    QLabel* stateLabel(StateField field) const { return stateLabels[static_cast<size_t>(field)]; }
    QListWidget* eventList() const { return events; }
    StatusBar* statusBar() const { return statusPanels; }
    QWidget* toolBar();
    QGroupBox* settingsBox();
    ValueEditorDialog& valueEditor();
    PasswordDialog& passwordDialog();
    // Null until first shown.
    EventLogWindow* eventLogWindow() const { return logWindow.get(); }

    // Answers a question for a file name instead of the file dialog; the empty text cancels.
    void setFileChooser(FileQuestion question, std::function<QString()> choose);
    // The settings file given on the command line: opened as Open opens one once a communicator
    // is logged in and its settings are read, after asking whether to; named in the status bar
    // until then. One that cannot be read is said at once.
    void openWhenReady(const QString& fileName);
    QString waitingFile() const { return fileToOpen; }

public slots:
    void openFile();
    void saveFile();
    void compareWithFile();
    void storeAll();
    void storeChanges();
    void readAgain();
    void changePassword();
    void logIn();
    void showEventLog();
    void saveReport();
    void showShortcuts();
    void showUsbAccess();
    void showAbout();
    // Enables the commands that can run now: none before the log-in has read the settings,
    // and none while a command runs.
    void updateCommands();
    // Puts the text of every open in-place editor into its cell.
    void commitEdits();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // SessionPrompts
    void askPassword(PasswordQuestion question,
                     std::function<void(std::optional<int>)> answer) override;
    void withdrawPassword() override;
    void askKeepChanges(int count, std::function<void(bool)> answer) override;

    void buildMenu();
    // Sizes the window to its content, which it never shrinks from.
    void fitToContent();
    QGroupBox* buildDeviceState();
    void buildToolBarPlace(QBoxLayout* column);
    void buildToolBar();
    QGroupBox* buildSettingsPlace();
    void buildSettings();
    void connectSession();
    void showLink();
    void showLiveState(const LiveStateView& view);
    void clearLiveState();
    void addEvent(const StampedText& event);
    void showCommunicators(const QList<ListedCommunicator>& listed);
    // Opens the editor of the grid's current row: the value editor, or for a free-text row the
    // grid's own editor, at once when `inPlaceNow` (a key asked for it), else at the next click.
    void openEditor(SettingsGrid* grid, bool inPlaceNow);
    void commandFinished(const CommandOutcome& outcome);
    // What the window says about how a command ended, not shown yet; null when there is nothing
    // to say.
    QMessageBox* outcomeMessage(const CommandOutcome& outcome);
    QString chooseFile(FileQuestion question);
    // Save: asks for a file and writes the values shown into it; true when it was written.
    bool saveSettingsFile();
    // The settings file to open or compare with, read; nothing, and the reason said, for one
    // that is refused or cannot be read (IniFile::load) or has no settings section.
    // usableSettingsFile also names the lines that reading passes over.
    std::optional<IniFile> readableSettingsFile(const QString& fileName, const QString& shownName);
    std::optional<IniFile> usableSettingsFile(const QString& fileName, const QString& shownName);
    // Open, once the file is chosen, for the device of the question.
    void openSettingsFile(const QString& fileName, DeviceQuestion& question);
    void openWaitingFile();
    // Panel 1: the session's message, and the file that waits to be opened.
    void showSessionMessage();
    // Lists the values of `keys` that fail their checks and asks whether to send anyway; true
    // when nothing fails or the user says so, and the device of the question is still there.
    // `emptied` are keys the file lacks.
    bool confirmSending(const SettingValues& values, const QStringList& keys,
                        DeviceQuestion& question, const QStringList& emptied = {});
    // Asks before something replaces values not stored yet; true when there are none or the
    // user goes on, and the device of the question is still there.
    bool confirmReplacing(const QString& what, DeviceQuestion& question);
    // Says that nothing was sent when the device of a command went while it asked.
    void sayIfDeviceWent(const DeviceQuestion& question);

    SettingsModel settings;
    DeviceSession deviceSession;
    SettingsCommands settingsCommands;

    QMenuBar* menu = nullptr;
    QAction* openAction = nullptr;
    QAction* saveAction = nullptr;
    QAction* compareAction = nullptr;
    QAction* saveReportAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* storeAllAction = nullptr;
    QAction* storeChangesAction = nullptr;
    QAction* readAgainAction = nullptr;
    QAction* logInAction = nullptr;
    QAction* changePasswordAction = nullptr;
    QAction* eventLogAction = nullptr;

    QWidget* content = nullptr;
    QWidget* tools = nullptr;
    QHBoxLayout* toolsLayout = nullptr;
    QToolButton* openButton = nullptr;
    QToolButton* saveButton = nullptr;
    QToolButton* storeButton = nullptr;
    QToolButton* passwordButton = nullptr;
    std::array<QLabel*, StateFieldCount> stateLabels{};
    QListWidget* events = nullptr;
    QGroupBox* settingsGroup = nullptr;
    std::array<QGroupBox*, TableCount> gridBoxes{};
    std::array<SettingsGrid*, TableCount> grids{};
    StatusBar* statusPanels = nullptr;
    QLabel* progressLabel = nullptr;
    QLabel* changesLabel = nullptr;
    QLabel* communicatorsLabel = nullptr;

    std::unique_ptr<ValueEditorDialog> editor;
    std::unique_ptr<PasswordDialog> password;
    std::unique_ptr<EventLogWindow> logWindow;
    // The settings-file dialogs; each keeps the file last chosen in it.
    SettingsFileDialog openDialog{SettingsFileDialog::Open};
    SettingsFileDialog saveDialog{SettingsFileDialog::Save};
    std::array<std::function<QString()>, 4> fileChoosers;

    // The file given on the command line while it waits for the log-in; empty when none does.
    QString fileToOpen;
    bool started = false;
    // Closing was asked for while a command ran: it goes on when the command has ended.
    bool closeAfterCommand = false;
};
