/*
 * Builds the tool's main window and runs its commands. The window is a fixed-size scrolled area
 * holding a tool bar, a device-state panel, five setting grids and a status bar, with File, Device
 * and Help menus above. A 200 ms timer drives the ConnectionMonitor, which reads the device
 * connection and writes to the window's labels, grids and change marks through the FormMonitorLink
 * adapter. The connection, the five table rules and the change marks are created on the first show
 * only, so each command first checks trGPRSConnection. Every command that sends, reads or writes a
 * file runs under a CommandScope, and each value it sends goes through SendWithProgress.
 */
#include "FormMain.h"

#include "Catalogue.h"
#include "CellEditing.h"
#include "ChangeMarks.h"
#include "CheckFrm.h"
#include "ComboSet.h"
#include "CompareFrm.h"
#include "ConnHIDCOM.h"
#include "ConnectionMonitor.h"
#include "IniFile.h"
#include "MonitorHost.h"
#include "OutputFile.h"
#include "Passwd.h"
#include "SettingsFile.h"
#include "SettingsTransfer.h"
#include "TApplication.h"
#include "TStatusBar.h"
#include "TStringGrid.h"
#include "TTableRule.h"
#include "ToolFont.h"
#include "ToolStyle.h"
#include "ToolVersion.h"
#include "VisitRecord.h"
#include "WindowModal.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Background of the window. The scroll area's content and viewport do not fill their own
// backgrounds, so this colour shows through behind all the group boxes.
constexpr QColor WindowColour(215, 228, 242);
// The client area is 4 pixels wider and taller than the content: 2 pixels on each side, matching
// the scroll area's frame line width of 2. The menu bar's height is added on top in the
// constructor.
constexpr int ClientWidth = 814;
constexpr int ClientHeight = 475;
constexpr int ContentWidth = 810;
constexpr int ContentHeight = 471;
// Height of each row in the list of last events, applied through TEventRowDelegate.
constexpr int EventRowHeight = 13;

// The list of last events: no type-ahead search, so typing never moves the selection.
class TEventList : public QListWidget {
public:
    using QListWidget::QListWidget;
    // The empty body replaces the search that QAbstractItemView would otherwise run on each key
    // typed.
    void keyboardSearch(const QString&) override {}
};

// Rows 13 pixels high. A delegate rather than a style sheet: a style sheet gives the list a
// style of its own, which costs start-up over a megabyte and a few milliseconds.
class TEventRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Keeps the width the base delegate computes and fixes only the height. With uniform item
    // sizes set on the list, the first row's hint stands for all rows.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), EventRowHeight};
    }
};

// Creates a group box at an absolute position inside its parent, which owns it. Nothing here sets
// a layout; every widget is placed by geometry.
QGroupBox* MakeGroupBox(const QString& title, const QRect& geometry, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setGeometry(geometry);
    return box;
}

// The main window as the connection monitor sees it.
class FormMonitorLink : public MonitorHost {
public:
    // Holds only a reference to the form. The form owns this adapter through monitorLink, which is
    // built before the ConnectionMonitor that is given it.
    explicit FormMonitorLink(TFormMain& form) : Form(form) {}

    // Gives no sample before FormShow has created the connection, or while the connection has no
    // device object.
    std::optional<DeviceSample> SampleDevice() override {
        if (!Form.DeviceConn || !Form.DeviceConn->Device)
            return std::nullopt;
        const HID& device = *Form.DeviceConn->Device;
        // The flag first: the reader thread raises the count before the flag, so a count read
        // after a raised flag is at least that attachment's. Read the other way round, a re-plug
        // between the two reads would pass as the old attachment, still attached.
        const bool attached = device.IsAttached();
        return DeviceSample{attached, device.Attachments(),
                            QString::fromLocal8Bit(device.DeniedPath())};
    }
    // Empty status texts until the connection exists.
    StatusTexts DeviceStatus() override {
        return Form.DeviceConn ? Form.DeviceConn->Status() : StatusTexts{};
    }
    // Before the connection exists, this returns EmptyEventText stamped 0.
    StampedText NextEvent() override {
        return Form.DeviceConn ? Form.DeviceConn->NextEvent() : StampedText{EmptyEventText, 0};
    }
    // lost is set to 0 first, so a caller reads 0 when there is no connection. Otherwise
    // TakeRecords is given it to fill.
    std::deque<DeviceRecord> TakeDeviceRecords(qint64& lost) override {
        lost = 0;
        return Form.DeviceConn ? Form.DeviceConn->TakeRecords(lost) : std::deque<DeviceRecord>{};
    }
    // Passes the raw connection pointer, which is null before the first show.
    SettingReply RequestSetting(const QString& key) override {
        return ::RequestSetting(Form.DeviceConn.get(), key);
    }
    // Only an acknowledged write counts as success; every other SetResult gives false.
    bool SetSetting(const QString& key, const QString& value) override {
        return Form.SetSetting(key, value) == SetResult::Acknowledged;
    }
    void SetPanelText(int panel, const QString& text, const QString& toolTip) override {
        Form.sb1->SetPanelText(panel, text, toolTip);
    }
    void ShowSettings(bool shown) override { Form.gbMset->setVisible(shown); }
    // The tool bar's visibility is one of the inputs to UpdateCommands, so the commands are
    // refreshed each time it changes.
    void ShowToolBar(bool shown) override {
        Form.ToolBar1->setVisible(shown);
        Form.UpdateCommands();
    }
    // The labels are listed in the order of LiveStateLabels' fields, and the events list comes
    // last.
    LiveStateLabels StateLabels() override {
        return {Form.stINPUT1, Form.stINPUT2,      Form.stPIN, Form.stGSM, Form.stGPRS,
                Form.stLINE,   Form.stLASTSTATION, Form.stMS1, Form.stMS2, Form.lbEvents};
    }
    void CommitEdits() override { Form.CommitEdits(); }
    // Before the first show there are no change marks, and a value read then is dropped.
    void DeviceValueRead(const QString& key, const QString& value) override {
        if (Form.Marks)
            Form.Marks->SetDeviceValue(key, value);
    }
    // Collects the current cell value of each key that the change marks report as changed, keyed
    // by setting key.
    SettingValues UnsentChanges() override {
        SettingValues unsent;
        if (Form.Marks) {
            for (const QString& key : Form.Marks->Changed())
                unsent[key] = Form.Marks->Value(key);
        }
        return unsent;
    }
    void OfferToKeep(const SettingValues& unsent) override { Form.OfferToKeep(unsent); }
    // FormShow creates all five rules together, so a non-null trGPRSConnection means the other
    // four exist too.
    std::vector<TTableRule*> SettingTables() override {
        if (!Form.trGPRSConnection)
            return {};
        return {Form.trGPRSConnection.get(), Form.trMS.get(), Form.trBS.get(), Form.trIN1.get(),
                Form.trIN2.get()};
    }
    // PasswdFrm is a std::function. It is empty once AppWindows' destructor has cleared the
    // dialogs; while it is set, calling it creates the dialog on first use.
    TPasswdFrm* PasswordDialog() override { return Form.PasswdFrm ? &Form.PasswdFrm() : nullptr; }

private:
    TFormMain& Form;
};

} // namespace

// The monitor is built from monitorLink, and the three members after it are initialised from the
// monitor's members of the same name. Both must therefore exist before those initialisers run.
TFormMain::TFormMain(QWidget* parent)
    : QWidget(parent), monitorLink(std::make_unique<FormMonitorLink>(*this)),
      Monitor(std::make_unique<ConnectionMonitor>(*monitorLink)),
      WasConnected(Monitor->WasConnected), DevicePresent(Monitor->DevicePresent),
      AttachTicks(Monitor->AttachTicks) {
    setWindowTitle(QStringLiteral("Talvora GPRS"));
    setWindowIcon(QIcon(ReadPng(QStringLiteral(":/icons/window.png"))));
    setFont(ToolFont());
    QPalette background = palette();
    background.setColor(QPalette::Window, WindowColour);
    setPalette(background);
    setAutoFillBackground(true);
    // Opens the window at the top-left corner of the screen.
    move(0, 0);

    // The scroll area fills the whole window through a layout with no margins or spacing. The
    // content widget has a fixed size, and every child is placed on it at absolute coordinates.
    ScrollBox1 = new QScrollArea(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ScrollBox1);
    auto* content = new QWidget;
    content->setFixedSize(ContentWidth, ContentHeight);
    ScrollBox1->setWidget(content);
    ScrollBox1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    ScrollBox1->setLineWidth(2);
    // Neither the content nor the viewport paints a background, so the form's WindowColour is seen
    // behind them.
    ScrollBox1->widget()->setAutoFillBackground(false);
    ScrollBox1->viewport()->setAutoFillBackground(false);

    // The tool bar, the device state panel and the settings panel all land on the content widget.
    // The grids exist after BuildSettings, so their Click signals can be connected next.
    BuildToolBar(content);
    BuildDeviceState(content);
    BuildSettings(content);
    // Each grid's Click calls sgClick with that grid as the sender, so one handler serves all five
    // grids.
    for (TStringGrid* grid : {sgGPRSConnection, sgMS, sgBS, sgIN1, sgIN2})
        connect(grid, &TStringGrid::Click, this, [this, grid] { sgClick(grid); });
    connect(tbtnSave, &QToolButton::clicked, this, &TFormMain::tbtnSaveClick);
    connect(tbtnOpen, &QToolButton::clicked, this, &TFormMain::tbtnOpenClick);
    connect(tbtnStoreCfg, &QToolButton::clicked, this, &TFormMain::tbtnStoreCfgClick);
    connect(btnPwd, &QToolButton::clicked, this, &TFormMain::btnPwdClick);
    // Commands call these choosers rather than the dialogs themselves and take an empty name as
    // cancelled. Compare uses the same chooser as Open.
    ChooseOpenFile = [this] { return Od1.Choose(this); };
    ChooseSaveFile = [this] { return Sd1.Choose(this); };
    ChooseCompareFile = ChooseOpenFile;
    // The menu is built before the fixed size is set, because the window's height adds the menu
    // bar's size hint to the client height.
    BuildMenu();
    layout->setMenuBar(MainMenu);
    setFixedSize(ClientWidth, ClientHeight + MainMenu->sizeHint().height());

    // Panel 2 is wide enough for "Settings changing...".
    sb1 = new TStatusBar({150, 200, 120}, content);
    // Placed at y 452 with a height of 19, so the bar ends at 471, the bottom of the 471-high
    // content.
    sb1->setGeometry(0, 452, ContentWidth, 19);
    sb1->SetPanelText(0, QStringLiteral("USB: Disconnected"));
    // Right of panel 2: three panels of 150, 200 and 120 pixels, 2 pixels apart.
    stProgress = new QLabel(sb1);
    stProgress->setGeometry(476, 0, 80, 19);
    stProgress->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    stProgress->hide();
    stChanges = new QLabel(sb1);
    stChanges->setGeometry(558, 0, 160, 19);
    stChanges->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    stChanges->hide();
    stCommunicators = new QLabel(sb1);
    stCommunicators->setGeometry(720, 0, 88, 19);
    stCommunicators->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    stCommunicators->hide();

    // Every 200 ms this polls the monitor and the list of attached communicators through
    // Timer1Timer.
    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    Timer1->start();
    // Built last, after the menu. The Save report and Event log actions only reach Visit once they
    // are triggered.
    Visit = std::make_unique<TVisitRecord>(*this);
}

// Stopping is needed only if the first show ever created the connection.
TFormMain::~TFormMain() {
    // The reader thread must not outlive the window that owns its connection.
    if (DeviceConn)
        DeviceConn->Stop();
}

// Empty functions turn dialog use off. sgClick and PasswordDialog test these before calling them,
// so nothing is created after that point.
void TFormMain::UseDialogs(std::function<TSetFrm&()> setFrm,
                           std::function<TPasswdFrm&()> passwdFrm) {
    SetFrm = std::move(setFrm);
    PasswdFrm = std::move(passwdFrm);
}

// The tool bar starts hidden. While it is hidden, UpdateCommands treats the device commands as not
// free, so the monitor's ShowToolBar acts as the gate for them.
void TFormMain::BuildToolBar(QWidget* box) {
    ToolBar1 = new QWidget(box);
    ToolBar1->setGeometry(9, 0, 218, 52);
    ToolBar1->hide();
    // Buttons are 39 pixels wide at x 20, 59, 98 and 137, so they sit edge to edge.
    const auto makeButton = [this](int left, const QString& icon) {
        auto* button = new QToolButton(ToolBar1);
        button->setGeometry(left, 0, 39, 51);
        button->setIcon(QIcon(ReadPng(icon)));
        button->setIconSize(QSize(32, 32));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return button;
    };
    tbtnOpen = makeButton(20, QStringLiteral(":/icons/open.png"));
    tbtnSave = makeButton(59, QStringLiteral(":/icons/save.png"));
    tbtnStoreCfg = makeButton(98, QStringLiteral(":/icons/store.png"));
    btnPwd = makeButton(137, QStringLiteral(":/icons/password.png"));
    // The buttons show no captions, so each says what it does when the mouse rests on it.
    tbtnOpen->setToolTip(QStringLiteral("Open settings file"));
    tbtnSave->setToolTip(QStringLiteral("Save settings file"));
    tbtnStoreCfg->setToolTip(QStringLiteral("Store settings to the device"));
    btnPwd->setToolTip(QStringLiteral("Change device password"));
}

void TFormMain::BuildDeviceState(QWidget* box) {
    GroupBox6 = MakeGroupBox(QStringLiteral(" Device State "), {9, 58, 218, 388}, box);
    QFont bold = font();
    bold.setBold(true);
    GroupBox6->setFont(bold);

    // Pairs each caption with the address of the member that will hold its value label, so the
    // loop fills stPIN and the other state labels as it goes.
    struct Row {
        const char* caption;
        QLabel** value;
    };
    const Row rows[] = {
        {"SIM status:", &stPIN},
        {"GSM signal (0-31):", &stGSM},
        {"GPRS connection:", &stGPRS},
        {"Monitoring station 1:", &stMS1},
        {"Monitoring station 2:", &stMS2},
        {"Line state:", &stLINE},
        {"Last station:", &stLASTSTATION},
        {"Z1:", &stINPUT1},
        {"Z2:", &stINPUT2},
    };
    // Every value label starts with its text in GoodColour.
    QPalette good = palette();
    good.setColor(QPalette::WindowText, GoodColour);
    int top = 20;
    // Rows are placed 22 pixels apart, starting at y 20. The ninth row is at 20 + 8 × 22 = 196,
    // and its 23-high bevel ends at 219. Each bevel overlaps the next one by one pixel.
    for (const Row& row : rows) {
        auto* bevel = new QFrame(GroupBox6);
        bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bevel->setGeometry(7, top, 202, 23);
        auto* caption = new QLabel(QString::fromLatin1(row.caption), GroupBox6);
        caption->move(13, top + 5);
        auto* value = new QLabel(QStringLiteral("-"), GroupBox6);
        value->setGeometry(140, top + 4, 66, 15);
        value->setPalette(good);
        *row.value = value;
        top += 22;
    }
    // A column bevel behind the value labels (x 133 to 209, y 20 to 220) that covers all nine
    // rows. lower() puts it beneath the row bevels and labels created before it.
    auto* bevel10 = new QFrame(GroupBox6);
    bevel10->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel10->setGeometry(133, 20, 76, 200);
    bevel10->lower();

    auto* label11 = new QLabel(QStringLiteral("Last events:"), GroupBox6);
    label11->move(13, 224);
    // The list of last events sits below the nine rows. Uniform item sizes let the list take the
    // height from the delegate's hint for the first row only.
    lbEvents = new TEventList(GroupBox6);
    lbEvents->setGeometry(7, 242, 202, 135);
    lbEvents->setUniformItemSizes(true);
    lbEvents->setItemDelegate(new TEventRowDelegate(lbEvents));
}

void TFormMain::BuildSettings(QWidget* box) {
    // The settings panel stays hidden until the monitor's ShowSettings makes it visible.
    gbMset = MakeGroupBox(QStringLiteral(" Device settings "), {231, 1, 571, 445}, box);
    QFont bold = font();
    bold.setBold(true);
    gbMset->setFont(bold);
    gbMset->hide();

    // One entry per grid: where to store the box and the grid, which catalogue table gives the
    // caption and hint, where to place them, how many rows the grid has, and how wide its value
    // column is.
    struct GridBox {
        QGroupBox** box;
        TStringGrid** grid;
        TableIndex table;
        QRect boxGeometry;
        QSize gridSize;
        int rows;
        int valueWidth;
    };
    const GridBox grids[] = {
        {&GroupBox2, &sgGPRSConnection, GPRSConnectionTable, {7, 16, 228, 126}, {220, 80}, 4, 125},
        {&gbIN1, &sgIN1, IN1Table, {7, 164, 228, 106}, {215, 80}, 4, 125},
        {&GroupBox7, &sgIN2, IN2Table, {7, 295, 228, 106}, {215, 80}, 4, 125},
        {&gbMonstation, &sgMS, MSTable, {240, 16, 324, 183}, {310, 156}, 8, 160},
        {&GroupBox4, &sgBS, BSTable, {240, 222, 324, 179}, {310, 156}, 8, 160},
    };
    // Each group box and grid is created and then written back through the entry's pointers, so
    // the named members such as sgMS are set as the loop runs.
    for (const GridBox& entry : grids) {
        // Captioned as messages name the group.
        QGroupBox* groupBox = MakeGroupBox(
            QString::fromLatin1(Catalogue()[entry.table].GroupCaption), entry.boxGeometry, gbMset);
        // The hint is the first part of the value editor's message line, never a tooltip.
        groupBox->setProperty("Hint", QString::fromLatin1(Catalogue()[entry.table].Hint));
        // The grid sits 19 pixels below the box's top edge, leaving room for the caption.
        auto* grid = new TStringGrid(entry.rows, entry.valueWidth, groupBox);
        grid->setGeometry(QRect(QPoint(3, 19), entry.gridSize));
        *entry.box = groupBox;
        *entry.grid = grid;
    }
}

// Runs FormShow once only. Later show events, such as after a minimise, reach only the base class.
void TFormMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown) {
        shown = true;
        FormShow();
    }
}

// Starts the device connection, then builds the table rules over the grids. The change marks are
// created only after all five rules exist, because they are given all five.
void TFormMain::FormShow() {
    DeviceConn = std::make_unique<ConnHIDCOM>();
    DeviceConn->Start();
    const auto& catalogue = Catalogue();
    const auto makeTable = [&](TStringGrid* grid, TableIndex index) {
        auto table = std::make_unique<TTableRule>(grid, catalogue[index].CaptionWidth);
        FillTable(*table, catalogue[index]);
        return table;
    };
    trGPRSConnection = makeTable(sgGPRSConnection, GPRSConnectionTable);
    trMS = makeTable(sgMS, MSTable);
    trBS = makeTable(sgBS, BSTable);
    trIN1 = makeTable(sgIN1, IN1Table);
    trIN2 = makeTable(sgIN2, IN2Table);
    // The APN password is shown masked; the value itself stays as it is.
    for (int row = 0; row < sgGPRSConnection->RowCount(); ++row) {
        const QString caption = sgGPRSConnection->Cells(0, row);
        if (IsSecret(trGPRSConnection->KeyFor(caption)))
            sgGPRSConnection->SetMasked(row, true);
    }
    Marks = std::make_unique<TChangeMarks>(std::vector<TTableRule*>{
        trGPRSConnection.get(), trMS.get(), trBS.get(), trIN1.get(), trIN2.get()});
    // Each new count of changes updates the status label, hides it at zero, and refreshes the
    // commands, which depend on whether anything is unstored.
    connect(Marks.get(), &TChangeMarks::ChangesCounted, this, [this](int changes) {
        stChanges->setText(TChangeMarks::ChangesText(changes));
        stChanges->setVisible(changes > 0);
        UpdateCommands();
    });
    UpdateCommands();
}

void TFormMain::BuildMenu() {
    MainMenu = new QMenuBar(this);
    MainMenu->setFont(ToolFont());
    // Creates a menu action with a tooltip and an optional shortcut, and connects it to one of the
    // form's slots. The action is returned so that UpdateCommands can enable or disable it.
    const auto add = [this](QMenu* menu, const QString& text, const QString& tip,
                            void (TFormMain::*slot)(), const QKeySequence& keys = {}) {
        QAction* action = menu->addAction(text);
        action->setToolTip(tip);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    QMenu* file = MainMenu->addMenu(QStringLiteral("&File"));
    file->setToolTipsVisible(true);
    actOpen = add(file, QStringLiteral("&Open..."),
                  QStringLiteral("Open a settings file and send its values to the device"),
                  &TFormMain::tbtnOpenClick, QKeySequence::Open);
    actSave = add(file, QStringLiteral("&Save..."),
                  QStringLiteral("Save the values shown to a settings file"),
                  &TFormMain::tbtnSaveClick, QKeySequence::Save);
    actCompare = add(file, QStringLiteral("&Compare with file..."),
                     QStringLiteral("See a settings file beside the tool and the device"),
                     &TFormMain::CompareClick);
    file->addSeparator();
    // The visit record is built after the menu, so these reach it when triggered.
    actSaveReport = file->addAction(QStringLiteral("Save &report..."));
    actSaveReport->setToolTip(QStringLiteral("Write a PDF report of the settings, the device "
                                             "state and the events since the log-in"));
    connect(actSaveReport, &QAction::triggered, this, [this] { Visit->SaveReport(); });
    file->addSeparator();
    actQuit = file->addAction(QStringLiteral("&Quit"));
    actQuit->setToolTip(QStringLiteral("Close the tool"));
    actQuit->setShortcut(QKeySequence::Quit);
    // Quit goes through close(), so closeEvent's questions about unstored changes and a running
    // command still apply.
    connect(actQuit, &QAction::triggered, this, &QWidget::close);

    QMenu* device = MainMenu->addMenu(QStringLiteral("&Device"));
    device->setToolTipsVisible(true);
    actStoreAll = add(device, QStringLiteral("Store &all"),
                      QStringLiteral("Send all 28 values shown to the device"),
                      &TFormMain::tbtnStoreCfgClick);
    actStoreChanges =
        add(device, QStringLiteral("Store &changes"),
            QStringLiteral("Send only the values not stored yet"), &TFormMain::StoreChangesClick);
    actReadAgain = add(device, QStringLiteral("&Read settings again"),
                       QStringLiteral("Read the 28 settings from the device again"),
                       &TFormMain::ReadAgainClick, QKeySequence::Refresh);
    device->addSeparator();
    actLogIn = add(device, QStringLiteral("&Log in"),
                   QStringLiteral("Ask for the password of a device left locked again"),
                   &TFormMain::LogInClick);
    actChangePassword =
        add(device, QStringLiteral("Change &password..."),
            QStringLiteral("Set a new four-digit password on the device"), &TFormMain::btnPwdClick);
    device->addSeparator();
    actEventLog = device->addAction(QStringLiteral("&Event log..."));
    actEventLog->setToolTip(
        QStringLiteral("Every event, status change and step of the tool since it started"));
    connect(actEventLog, &QAction::triggered, this, [this] { Visit->ShowEventLog(); });

    QMenu* help = MainMenu->addMenu(QStringLiteral("&Help"));
    help->setToolTipsVisible(true);
    actShortcuts = add(help, QStringLiteral("&Keyboard shortcuts"),
                       QStringLiteral("The keys of the tool's commands and grids"),
                       &TFormMain::ShortcutsClick);
    actUsbAccess = add(help, QStringLiteral("USB &access"),
                       QStringLiteral("What to do when the communicator cannot be opened"),
                       &TFormMain::UsbAccessClick);
    actAbout = add(help, QStringLiteral("&About"),
                   QStringLiteral("The tool's version and the versions of Qt and hidapi"),
                   &TFormMain::AboutClick);
    // The File and Device menus refresh their actions' enabled state just before they open.
    for (QMenu* menu : {file, device})
        connect(menu, &QMenu::aboutToShow, this, &TFormMain::UpdateCommands);
}

// A command is free when the rules exist, the tool bar is shown and no command is running.
// Example: the device is unplugged, the tool bar is hidden, and 3 changes are unstored. Open and
// Store are then off, but Save stays on.
void TFormMain::UpdateCommands() {
    const bool free = trGPRSConnection && !ToolBar1->isHidden() && !commandRunning;
    const bool unstored = Marks && !Marks->Changed().isEmpty();
    for (QAction* action : {actOpen, actCompare, actStoreAll, actReadAgain, actChangePassword})
        action->setEnabled(free);
    // Values not stored can still go to a file once the device has gone.
    actSave->setEnabled(free || (trGPRSConnection && !commandRunning && unstored));
    actStoreChanges->setEnabled(free && unstored);
    // Log in depends only on the monitor reporting a locked device and on no command running.
    actLogIn->setEnabled(!commandRunning && Monitor->Locked());
    actSaveReport->setEnabled(!commandRunning);
    // The tool bar buttons follow only commandRunning; while the tool bar is hidden, they cannot
    // be reached anyway.
    for (QToolButton* button : {tbtnOpen, tbtnSave, tbtnStoreCfg, btnPwd})
        button->setEnabled(!commandRunning);
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // A value still being typed is committed first, so it counts among the changes asked about
    // below.
    CommitEdits();
    // A command waits in its requests with the window's events going on: the window closes
    // when it has ended.
    if (commandRunning) {
        closeAfterCommand = true;
        sb1->SetPanelText(2, QStringLiteral("Closing..."),
                          QStringLiteral("The tool closes when the running command has ended"));
        event->ignore();
        return;
    }
    // Before the first show there are no marks, and the window closes without a question.
    const QStringList changed = Marks ? Marks->Changed() : QStringList();
    if (!changed.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                        QStringLiteral("%1 on the device. Store them before closing?")
                            .arg(TChangeMarks::ChangesText(static_cast<int>(changed.size()))),
                        QMessageBox::NoButton, this);
        // Without a device to store them on, they can still go to a file.
        QPushButton* store = nullptr;
        QPushButton* save = nullptr;
        // The Store button is offered when Store changes would be enabled: a free device and
        // unstored changes. Otherwise Save to file is offered in its place.
        if (actStoreChanges->isEnabled())
            store = box.addButton(QStringLiteral("Store changes"), QMessageBox::AcceptRole);
        else
            save = box.addButton(QStringLiteral("Save to file..."), QMessageBox::AcceptRole);
        QPushButton* discard =
            box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        ExecWindowModal(box);
        // StoreChangesClick runs the whole command before returning. Any key that is still changed
        // afterwards keeps the window open.
        if (store && box.clickedButton() == store) {
            StoreChangesClick();
            // What did not go through is named in the message after the command.
            if (!Marks->Changed().isEmpty()) {
                event->ignore();
                return;
            }
        } else if (save && box.clickedButton() == save) {
            // A cancelled or failed save keeps the window open.
            if (!SaveSettingsFile()) {
                event->ignore();
                return;
            }
        } else if (box.clickedButton() != discard) {
            event->ignore();
            return;
        }
    }
    QWidget::closeEvent(event);
}

void TFormMain::CommitEdits() {
    for (TStringGrid* grid : {sgGPRSConnection, sgMS, sgBS, sgIN1, sgIN2})
        grid->CommitEdit();
}

// Finds the rule whose grid sent the click and opens the value editor for its current cell.
// Nothing happens before the first show, when the rules are null, or when no dialog factory is
// set.
void TFormMain::sgClick(QObject* Sender) {
    TTableRule* const tables[] = {trGPRSConnection.get(), trMS.get(), trBS.get(), trIN1.get(),
                                  trIN2.get()};
    for (TTableRule* table : tables) {
        if (table && SetFrm && table->Grid == Sender) {
            // The cursor position and the window's frame are passed to EditCurrentCell along with
            // the editor.
            EditCurrentCell(*table, SetFrm(), QCursor::pos(), frameGeometry());
            return;
        }
    }
}

// Loads one table's rows from the file, sending each value through SendWithProgress. Failures are
// collected in sendFailures.
void TFormMain::LoadTable(const TIniFile& file, TTableRule& table) {
    LoadRows(
        file, table,
        [this](const TTableRule& rows, const QString& caption, const QString& value) {
            return SendWithProgress(rows, caption, value);
        },
        sendFailures);
}

// Stores one table's rows the same way: each value goes through SendWithProgress, and failures go
// into sendFailures.
void TFormMain::StoreTable(const TTableRule& table) {
    StoreRows(
        table,
        [this](const TTableRule& rows, const QString& caption, const QString& value) {
            return SendWithProgress(rows, caption, value);
        },
        sendFailures);
}

// What Open, Save, Store and the other commands hold while they run. Each request waits while
// processing UI events, so the commands stay off until the command has returned, however it
// returns,
// so that none runs inside another; a log-in that falls due meanwhile waits for the command,
// so that its reading cannot replace the values being saved or sent; and text still being
// typed into a cell is put into the cell first.
class TFormMain::CommandScope {
public:
    // The connect hold is taken in the initialiser, before the flag is set. The device is marked
    // before edits are committed, so SendWithProgress and the commands compare against the device
    // that was current when the command began.
    explicit CommandScope(TFormMain& form) : Form(form), Hold(form.Monitor->HoldConnect()) {
        Form.commandRunning = true;
        Form.UpdateCommands();
        Form.commandDevice = Form.Monitor->Mark();
        Form.CommitEdits();
    }
    // Runs however the command returns, including the early returns after a cancelled dialog. Hold
    // is a member, so it is released after this body, once the commands are enabled again.
    ~CommandScope() {
        Form.stProgress->hide();
        Form.stProgress->clear();
        Form.commandRunning = false;
        Form.UpdateCommands();
        // Asked for while the command ran: closing goes on now, with its usual question.
        if (std::exchange(Form.closeAfterCommand, false)) {
            Form.sb1->SetPanelText(2, QString());
            // Deferred to the event loop: this destructor still runs inside the command's handler,
            // and closing here would rerun closeEvent inside it.
            QTimer::singleShot(0, &Form, &QWidget::close);
        }
    }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    TFormMain& Form;
    ConnectionMonitor::ConnectHold Hold;
};

// Example: the third request of a 28-setting Store shows "3 of 28". The counter is raised before
// the device check, so refused rows still advance the progress.
SetResult TFormMain::SendWithProgress(const TTableRule& table, const QString& caption,
                                      const QString& value) {
    ++requestsSent;
    stProgress->setText(QStringLiteral("%1 of %2").arg(requestsSent).arg(requestsTotal));
    // Only to the device the command started on, logged into then: once it has been pulled
    // out, nothing more is sent, whether it is back or not.
    if (!Monitor->StillOn(commandDevice))
        return commandDevice.LoggedIn ? SetResult::DeviceChanged : SetResult::NotAttached;
    const SetResult result = SendValue(table, caption, value);
    // An acknowledged value becomes the device's value in the marks, which clears its changed mark
    // when it equals the cell.
    if (result == SetResult::Acknowledged)
        Marks->SetDeviceValue(table.KeyFor(caption), value);
    if (result == SetResult::NotAttached && commandDevice.LoggedIn)
        return SetResult::DeviceChanged;
    return result;
}

// Resets the progress and failure list, then runs walk, which sends each row. Afterwards it logs
// the outcome and reports any failures. total must equal the number of rows walk sends, or the
// progress text and the log will not match.
void TFormMain::SendAll(const std::function<void()>& walk, int total) {
    requestsSent = 0;
    requestsTotal = total;
    sendFailures.clear();
    stProgress->show();
    walk();
    // Example: 28 sent with 2 entries in sendFailures logs "Settings stored: 26 of 28
    // acknowledged".
    Monitor->Log.AddToolEntry(QStringLiteral("Settings stored: %1 of %2 acknowledged")
                                  .arg(requestsTotal - static_cast<int>(sendFailures.size()))
                                  .arg(requestsTotal));
    stProgress->hide();
    stProgress->clear();
    const QString message = SendFailureMessage(sendFailures);
    sendFailures.clear();
    // An empty failure message means no dialog is shown.
    if (!message.isEmpty())
        ShowMessage(this, QMessageBox::Warning, QApplication::applicationName(), message);
}

// Three checks, in order: the file can be read, it has the settings section, and any unread lines
// are reported. The first two refuse the file; the third only warns and still accepts it.
bool TFormMain::UsableSettingsFile(const TIniFile& file, const QString& shownName) {
    if (!file.Readable()) {
        TApplication::ShowException(QStringLiteral("Unable to read %1").arg(shownName));
        return false;
    }
    // Without the section every grid would be emptied and every setting of the device wiped.
    if (!file.SectionExists(SettingsSection)) {
        ShowMessage(this, QMessageBox::Warning, QApplication::applicationName(),
                    QStringLiteral("%1 is not a settings file: it has no [%2] section. "
                                   "Nothing was changed.")
                        .arg(shownName, SettingsSection));
        return false;
    }
    // Reading passes over them, as the Windows reader does; the user is told.
    if (const QStringList warnings = SettingsFileWarnings(file); !warnings.isEmpty())
        ShowMessage(this, QMessageBox::Warning, QApplication::applicationName(),
                    tr("Some lines of %1 are not read:\n%2").arg(shownName, warnings.join(u'\n')));
    return true;
}

void TFormMain::tbtnOpenClick() {
    if (commandRunning || !trGPRSConnection)
        return;
    // The scope is taken before the file chooser, so the commands stay off and log-ins wait while
    // the dialog is open.
    const CommandScope command(*this);
    const QString fileName = ChooseOpenFile ? ChooseOpenFile() : QString();
    if (fileName.isEmpty())
        return;
    const TIniFile file(fileName);
    const QString shownName = QDir::toNativeSeparators(fileName);
    if (!UsableSettingsFile(file, shownName))
        return;
    // Asks only when there are unstored changes. With none, ConfirmReplacing returns true at once.
    if (!ConfirmReplacing(QStringLiteral("Opening %1 replaces them.").arg(shownName)))
        return;

    // A missing entry would empty its setting on the device: say which, and ask.
    const QStringList missing = MissingSettings(file);
    QStringList missingNames;
    for (const QString& key : missing)
        missingNames << SettingName(key);
    QStringList leaveAlone;
    if (!missing.isEmpty()) {
        QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                        QStringLiteral("%1 lacks %2 of the %3 settings. Opening it would empty "
                                       "them on the device:\n%4")
                            .arg(shownName)
                            .arg(missing.size())
                            .arg(SettingsInOrder().size())
                            .arg(missingNames.join(u'\n')),
                        QMessageBox::NoButton, this);
        QPushButton* empty =
            box.addButton(QStringLiteral("Empty them on the device"), QMessageBox::AcceptRole);
        QPushButton* leave =
            box.addButton(QStringLiteral("Leave them as they are"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        // Leave is the default and Escape cancels. Only a click on Empty keeps leaveAlone empty,
        // so the missing entries are then sent as they are read from the file.
        box.setDefaultButton(leave);
        box.setEscapeButton(cancel);
        ExecWindowModal(box);
        if (box.clickedButton() == leave)
            leaveAlone = missing;
        else if (box.clickedButton() != empty)
            return;
    }

    // The values as they would be after opening: the current cells, with every key to be sent
    // replaced by its file entry. ConfirmSending checks this whole set but reports only the keys
    // in sent.
    SettingValues after = Marks->Values();
    QStringList sent;
    for (const QString& key : SettingKeys()) {
        if (leaveAlone.contains(key))
            continue;
        after[key] = ReadSettingEntry(file, key);
        sent << key;
    }
    // Missing keys are passed as emptied only when the user chose to empty them; when they are
    // left alone, they are not sent.
    if (!ConfirmSending(after, sent, leaveAlone.isEmpty() ? missing : QStringList()))
        return;
    // The total is the number of keys sent, so with 3 keys left alone the progress runs to 25 of
    // 28 when there are 28 settings.
    SendAll(
        [&] {
            for (auto* table :
                 {trGPRSConnection.get(), trMS.get(), trBS.get(), trIN1.get(), trIN2.get()})
                LoadRows(
                    file, *table,
                    [this](const TTableRule& rows, const QString& caption, const QString& value) {
                        return SendWithProgress(rows, caption, value);
                    },
                    sendFailures, leaveAlone);
        },
        static_cast<int>(sent.size()));
}

// Sends every setting shown, after the check over all keys.
void TFormMain::tbtnStoreCfgClick() {
    if (commandRunning || !trGPRSConnection)
        return;
    const CommandScope command(*this);
    const QStringList keys = SettingKeys();
    if (!ConfirmSending(Marks->Values(), keys))
        return;
    SendAll(
        [&] {
            for (const auto* table :
                 {trGPRSConnection.get(), trMS.get(), trBS.get(), trIN1.get(), trIN2.get()})
                StoreTable(*table);
        },
        static_cast<int>(keys.size()));
}

// Sends only the keys the marks report as changed, and returns without a question when there are
// none.
void TFormMain::StoreChangesClick() {
    if (commandRunning || !trGPRSConnection)
        return;
    const CommandScope command(*this);
    const QStringList changed = Marks->Changed();
    if (changed.isEmpty() || !ConfirmSending(Marks->Values(), changed))
        return;
    SendAll(
        [&] {
            for (const auto* table :
                 {trGPRSConnection.get(), trMS.get(), trBS.get(), trIN1.get(), trIN2.get()})
                StoreRows(
                    *table,
                    [this](const TTableRule& rows, const QString& caption, const QString& value) {
                        return SendWithProgress(rows, caption, value);
                    },
                    sendFailures, changed);
        },
        static_cast<int>(changed.size()));
}

// The result is dropped here; closeEvent is the caller that acts on it.
void TFormMain::tbtnSaveClick() {
    SaveSettingsFile();
}

// Returns true only when the file was written in full. A cancelled chooser, a refused target,
// values the file cannot hold, or a failed write all give false and leave the window open when
// called from closeEvent.
bool TFormMain::SaveSettingsFile() {
    if (commandRunning || !trGPRSConnection)
        return false;
    const CommandScope command(*this);
    const QString fileName = ChooseSaveFile ? ChooseSaveFile() : QString();
    if (fileName.isEmpty())
        return false;
    const QString shownName = QDir::toNativeSeparators(fileName);
    // Before the file is read: reading a pipe would hang, and a device is no settings file.
    if (const QString why = OutputFile::Refusal(fileName); !why.isEmpty()) {
        TApplication::ShowException(tr("Unable to write to %1: %2.").arg(shownName, why));
        return false;
    }
    TIniFile file(fileName);
    // The file holds what the cells hold, or nothing changes.
    if (const std::vector<CheckFailure> refused = WriteSettings(file, Marks->Values());
        !refused.empty()) {
        QStringList lines;
        for (const CheckFailure& failure : refused)
            lines << SettingName(failure.Key) + QStringLiteral(": ") + failure.Why;
        ShowMessage(this, QMessageBox::Warning, QApplication::applicationName(),
                    tr("Nothing was saved: %1 cannot hold these values as they are:\n%2")
                        .arg(shownName, lines.join(u'\n')));
        return false;
    }
    // The file is replaced whole or not at all, so a failure leaves the old one intact.
    if (!file.UpdateFile()) {
        TApplication::ShowException(QStringLiteral("Unable to write to %1").arg(shownName));
        return false;
    }
    return true;
}

// The device side holds only the keys for which the marks know a device value, and the file side
// holds only the keys present in the file. Both can be missing keys.
void TFormMain::CompareClick() {
    if (commandRunning || !trGPRSConnection)
        return;
    const CommandScope command(*this);
    const QString fileName = ChooseCompareFile ? ChooseCompareFile() : QString();
    if (fileName.isEmpty())
        return;
    const TIniFile file(fileName);
    if (!UsableSettingsFile(file, QDir::toNativeSeparators(fileName)))
        return;
    SettingValues device;
    SettingValues inFile;
    for (const QString& key : SettingKeys()) {
        if (const std::optional<QString> value = Marks->DeviceValue(key))
            device[key] = *value;
        if (file.EntryExists(SettingsSection, key))
            inFile[key] = ReadSettingEntry(file, key);
    }
    TCompareFrm compare(fileName, Marks->Values(), device, inFile, this);
    if (ExecWindowModal(compare) != QDialog::Accepted)
        return;
    // Into the grids only, as changes not stored yet: nothing is sent.
    for (auto entry = inFile.cbegin(); entry != inFile.cend(); ++entry)
        Marks->SetValue(entry.key(), entry.value());
}

// Re-reads only from the device the command started on, and asks first when there are unstored
// changes.
void TFormMain::ReadAgainClick() {
    if (commandRunning || !trGPRSConnection)
        return;
    const CommandScope command(*this);
    if (!Monitor->StillOn(commandDevice) ||
        !ConfirmReplacing(QStringLiteral("Reading the settings again replaces them.")))
        return;
    Monitor->ReadSettings(commandDevice, false);
}

// All values are checked, so a rule spanning several settings can see all of them. Only failures
// on the keys being sent are kept, and for a key in emptied the reason is prefixed so the user
// sees why it would be empty.
bool TFormMain::ConfirmSending(const SettingValues& values, const QStringList& keys,
                               const QStringList& emptied) {
    std::vector<CheckFailure> failures = CheckSettings(values);
    std::erase_if(failures,
                  [&keys](const CheckFailure& failure) { return !keys.contains(failure.Key); });
    for (CheckFailure& failure : failures) {
        if (emptied.contains(failure.Key))
            failure.Why = tr("not in the file, so it would be emptied: %1").arg(failure.Why);
    }
    return TCheckFrm::SendAnyway(failures, values, this);
}

// Returns true at once when nothing is unstored. Otherwise Cancel is both the default and the
// escape, so only a click on Continue goes ahead.
bool TFormMain::ConfirmReplacing(const QString& what) {
    const int changes = static_cast<int>(Marks->Changed().size());
    if (changes == 0)
        return true;
    QMessageBox box(
        QMessageBox::Question, QApplication::applicationName(),
        QStringLiteral("%1 on the device. %2").arg(TChangeMarks::ChangesText(changes), what),
        QMessageBox::NoButton, this);
    QPushButton* go = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    ExecWindowModal(box);
    return box.clickedButton() == go;
}

// After a read, only unsent changes whose value differs from the cell now are kept. Example: 3
// unsent, of which 1 already equals the value read, gives "2 changes that were not stored". When
// none differ, nothing is asked.
void TFormMain::OfferToKeep(const SettingValues& unsent) {
    SettingValues replaced;
    for (auto entry = unsent.cbegin(); entry != unsent.cend(); ++entry) {
        if (Marks->Value(entry.key()) != entry.value())
            replaced[entry.key()] = entry.value();
    }
    if (replaced.isEmpty())
        return;
    QMessageBox box(
        QMessageBox::Question, QApplication::applicationName(),
        QStringLiteral("The settings were read from the device over %1. Keep your "
                       "changes? They go back over the device's values and stay "
                       "marked as not stored.")
            .arg(replaced.size() == 1
                     ? QStringLiteral("1 change that was not stored")
                     : QStringLiteral("%1 changes that were not stored").arg(replaced.size())),
        QMessageBox::NoButton, this);
    QPushButton* keep = box.addButton(QStringLiteral("Keep my changes"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Discard them"), QMessageBox::RejectRole);
    // Keep is both the default and the escape, so only a click on Discard drops the changes.
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    ExecWindowModal(box);
    if (box.clickedButton() == discard)
        return;
    // Putting the values back in the cells leaves them marked as changes against the values just
    // read.
    for (auto entry = replaced.cbegin(); entry != replaced.cend(); ++entry)
        Marks->SetValue(entry.key(), entry.value());
}

// A fixed list matching the shortcuts set in BuildMenu and the grids' keys.
void TFormMain::ShortcutsClick() {
    ShowMessage(this, QMessageBox::Information, QStringLiteral("Keyboard shortcuts"),
                QStringLiteral("Ctrl+O\tOpen a settings file\n"
                               "Ctrl+S\tSave the settings to a file\n"
                               "F5\tRead the settings from the device again\n"
                               "Ctrl+Q\tQuit\n\n"
                               "In the grids:\n"
                               "Arrow keys\tGo to another setting; a setting with a choice list or "
                               "allowed characters opens its editor\n"
                               "F2 or typing\tEdit a free-text value in place\n"
                               "Enter\tTake the value typed\n"
                               "Escape\tLeave the value as it was\n"
                               "Ctrl+C\tCopy a value (not the APN password)"));
}

// The monitor decides what a new log-in involves; the action is enabled only while the monitor
// reports the device locked.
void TFormMain::LogInClick() {
    Monitor->LogInAgain();
}

void TFormMain::UsbAccessClick() {
    QMessageBox box(
        QMessageBox::Information, QStringLiteral("USB access"),
        QStringLiteral(
            "When the status bar says \"USB: No access\", the communicator is plugged in but "
            "this user may not open it.\n\n"
            "The tool's package installs a udev rule, "
            "/usr/lib/udev/rules.d/70-talvora-gprs.rules, that lets the user logged in at the "
            "desk open the communicator. After installing it, reload the rules "
            "(udevadm control --reload-rules && udevadm trigger) and plug the device in "
            "again.\n\n"
            "The rule opens the device to the user at the machine's own seat only. Logged in "
            "over SSH or from another seat, give the device to a group of yours with a rule of "
            "your own (see the manual page, talvora-gprs-cli(1)), or run the tool as root."),
        QMessageBox::Ok, this);
    ExecWindowModal(box);
}

// Shows the tool's version, the Qt version at run time and hidapi's version, with the window icon
// at 64 pixels.
void TFormMain::AboutClick() {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About Talvora GPRS"),
                    QStringLiteral("Talvora GPRS %1\n\nConfigures and watches a Talvora "
                                   "GSM/GPRS alarm communicator over USB.\n\nQt %2\n"
                                   "hidapi %3")
                        .arg(QLatin1StringView(ToolVersion), QLatin1StringView(qVersion()),
                             HID::LibraryVersion()),
                    QMessageBox::Ok, this);
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    ExecWindowModal(box);
}

// Runs every 200 ms: first the monitor's poll, then the count of attached communicators.
void TFormMain::Timer1Timer() {
    Monitor->Timer1Timer();
    ShowCommunicators();
}

// The label is shown only when two or more communicators are listed. Example: 3 are attached and
// one is in use. The label reads "3 communicators", and the tooltip lists all three paths, marking
// the one in use.
void TFormMain::ShowCommunicators() {
    const HID* device = DeviceConn ? DeviceConn->Device : nullptr;
    const QList<ListedCommunicator> listed =
        device && device->IsAttached() ? device->Communicators() : QList<ListedCommunicator>();
    stCommunicators->setVisible(listed.size() > 1);
    if (listed.size() <= 1)
        return;
    stCommunicators->setText(tr("%1 communicators").arg(listed.size()));
    QStringList names;
    for (const ListedCommunicator& communicator : listed) {
        const QString path = QString::fromLocal8Bit(communicator.Path);
        names << (communicator.InUse ? tr("%1 (in use)").arg(path) : path);
    }
    stCommunicators->setToolTip(tr("%1 communicators are attached. The tool works with one of "
                                   "them only; unplug the others, so that you know which one you "
                                   "set up:\n%2")
                                    .arg(listed.size())
                                    .arg(names.join(u'\n')));
}

// The monitor does the reading into the table.
void TFormMain::ReadTable(TTableRule& table) {
    Monitor->ReadTable(table);
}

// The password change sends a request and waits, so it takes the CommandScope against the device
// marked when it began.
void TFormMain::btnPwdClick() {
    if (commandRunning || !trGPRSConnection)
        return;
    // Its request waits like a Store's, so it runs under the same guard: no other command, and
    // no log-in, inside its wait.
    const CommandScope command(*this);
    Monitor->ChangePassword(commandDevice);
}

// Before the first show the connection pointer is null.
QString TFormMain::GetSetting(const QString& key) {
    return ::GetSetting(DeviceConn.get(), key);
}

// Progress texts from the request go to status panel 2, the one wide enough for "Settings
// changing...".
SetResult TFormMain::SetSetting(const QString& key, const QString& value) {
    return ::SetSetting(DeviceConn.get(), key, value,
                        [this](const QString& text) { sb1->SetPanelText(2, text); });
}

// The same as SetSetting, but for a row identified by its caption in a table. Its status texts
// also go to panel 2.
SetResult TFormMain::SendValue(const TTableRule& table, const QString& caption,
                               const QString& value) {
    return ::SendValue(table, DeviceConn.get(), caption, value,
                       [this](const QString& text) { sb1->SetPanelText(2, text); });
}
