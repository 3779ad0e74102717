#include "FormMain.h"

#include "Catalogue.h"
#include "CellEditing.h"
#include "ComboSet.h"
#include "ConnHIDCOM.h"
#include "ConnectionMonitor.h"
#include "IniFile.h"
#include "MonitorHost.h"
#include "Passwd.h"
#include "SettingsTransfer.h"
#include "TApplication.h"
#include "TStatusBar.h"
#include "TStringGrid.h"
#include "TTableRule.h"
#include "ToolFont.h"
#include "ToolStyle.h"
#include "VisitRecord.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QColor WindowColour(215, 228, 242);
constexpr int ContentWidth = 810;
constexpr int ContentHeight = 471;
constexpr int EventRowHeight = 13;

// The list of last events: no type-ahead search, so typing never moves the selection.
class TEventList : public QListWidget {
public:
    using QListWidget::QListWidget;
    void keyboardSearch(const QString&) override {}
};

// Rows 13 pixels high. A delegate rather than a style sheet: a style sheet gives the list a
// style of its own, which costs start-up over a megabyte and a few milliseconds.
class TEventRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), EventRowHeight};
    }
};

QGroupBox* MakeGroupBox(const QString& title, const QRect& geometry, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setGeometry(geometry);
    return box;
}

// The main window as the connection monitor sees it.
class FormMonitorLink : public MonitorHost {
public:
    explicit FormMonitorLink(TFormMain& form) : Form(form) {}

    std::optional<DeviceSample> SampleDevice() override {
        if (!Form.DeviceConn || !Form.DeviceConn->Device)
            return std::nullopt;
        const HID& device = *Form.DeviceConn->Device;
        // The count first: a device that is attached now has been counted.
        const int attachments = device.Attachments();
        return DeviceSample{device.IsAttached(), attachments};
    }
    StatusTexts DeviceStatus() override {
        return Form.DeviceConn ? Form.DeviceConn->Status() : StatusTexts{};
    }
    StampedText NextEvent() override {
        return Form.DeviceConn ? Form.DeviceConn->NextEvent() : StampedText{EmptyEventText, 0};
    }
    std::deque<DeviceRecord> TakeDeviceRecords(qint64& lost) override {
        lost = 0;
        return Form.DeviceConn ? Form.DeviceConn->TakeRecords(lost) : std::deque<DeviceRecord>{};
    }
    std::optional<QString> ReadSetting(const QString& key) override {
        return ::ReadSetting(Form.DeviceConn.get(), key);
    }
    bool SetSetting(const QString& key, const QString& value) override {
        return Form.SetSetting(key, value) == SetResult::Acknowledged;
    }
    void SetPanelText(int panel, const QString& text) override {
        Form.sb1->SetPanelText(panel, text);
    }
    void ShowSettings(bool shown) override { Form.gbMset->setVisible(shown); }
    void ShowToolBar(bool shown) override { Form.ToolBar1->setVisible(shown); }
    LiveStateLabels StateLabels() override {
        return {Form.stINPUT1, Form.stINPUT2,      Form.stPIN, Form.stGSM, Form.stGPRS,
                Form.stLINE,   Form.stLASTSTATION, Form.stMS1, Form.stMS2, Form.lbEvents};
    }
    void CommitEdits() override { Form.CommitEdits(); }
    std::vector<TTableRule*> SettingTables() override {
        if (!Form.trGPRSConnection)
            return {};
        return {Form.trGPRSConnection.get(), Form.trMS.get(), Form.trBS.get(), Form.trIN1.get(),
                Form.trIN2.get()};
    }
    TPasswdFrm* PasswordDialog() override { return Form.PasswdFrm ? &Form.PasswdFrm() : nullptr; }

private:
    TFormMain& Form;
};

} // namespace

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
    setFixedSize(814, 475);
    move(0, 0);

    ScrollBox1 = new QScrollArea(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ScrollBox1);
    auto* content = new QWidget;
    content->setFixedSize(ContentWidth, ContentHeight);
    ScrollBox1->setWidget(content);
    ScrollBox1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    ScrollBox1->setLineWidth(2);
    ScrollBox1->widget()->setAutoFillBackground(false);
    ScrollBox1->viewport()->setAutoFillBackground(false);

    BuildToolBar(content);
    BuildDeviceState(content);
    BuildSettings(content);
    for (TStringGrid* grid : {sgGPRSConnection, sgMS, sgBS, sgIN1, sgIN2})
        connect(grid, &TStringGrid::Click, this, [this, grid] { sgClick(grid); });
    connect(tbtnSave, &QToolButton::clicked, this, &TFormMain::tbtnSaveClick);
    connect(tbtnOpen, &QToolButton::clicked, this, &TFormMain::tbtnOpenClick);
    connect(tbtnStoreCfg, &QToolButton::clicked, this, &TFormMain::tbtnStoreCfgClick);
    connect(btnPwd, &QToolButton::clicked, this, &TFormMain::btnPwdClick);
    ChooseOpenFile = [this] { return Od1.Choose(this); };
    ChooseSaveFile = [this] { return Sd1.Choose(this); };

    sb1 = new TStatusBar({150, 200, 50}, content);
    sb1->setGeometry(0, 452, ContentWidth, 19);
    sb1->SetPanelText(0, QStringLiteral("USB: Disconnected"));
    // Right of panel 2: three panels of 150, 200 and 50 pixels, 2 pixels apart.
    stProgress = new QLabel(sb1);
    stProgress->setGeometry(406, 0, 80, 19);
    stProgress->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    stProgress->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    Timer1->start();
    Visit = std::make_unique<TVisitRecord>(*this);
}

TFormMain::~TFormMain() {
    // The reader thread must not outlive the window that owns its connection.
    if (DeviceConn)
        DeviceConn->Stop();
}

void TFormMain::UseDialogs(std::function<TSetFrm&()> setFrm,
                           std::function<TPasswdFrm&()> passwdFrm) {
    SetFrm = std::move(setFrm);
    PasswdFrm = std::move(passwdFrm);
}

void TFormMain::BuildToolBar(QWidget* box) {
    ToolBar1 = new QWidget(box);
    ToolBar1->setGeometry(9, 0, 218, 52);
    ToolBar1->hide();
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

    struct Row {
        const char* caption;
        QLabel** value;
    };
    const Row rows[] = {
        {"SIM status:", &stPIN},
        {"GSM signal (0-31):", &stGSM},
        {"GPRS connetion:", &stGPRS},
        {"Monitoring station 1:", &stMS1},
        {"Monitoring station 2:", &stMS2},
        {"Line state:", &stLINE},
        {"Last station:", &stLASTSTATION},
        {"Z1:", &stINPUT1},
        {"Z2:", &stINPUT2},
    };
    QPalette good = palette();
    good.setColor(QPalette::WindowText, GoodColour);
    int top = 20;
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
    auto* bevel10 = new QFrame(GroupBox6);
    bevel10->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel10->setGeometry(133, 20, 76, 200);
    bevel10->lower();

    auto* label11 = new QLabel(QStringLiteral("Last events:"), GroupBox6);
    label11->move(13, 224);
    lbEvents = new TEventList(GroupBox6);
    lbEvents->setGeometry(7, 242, 202, 135);
    lbEvents->setUniformItemSizes(true);
    lbEvents->setItemDelegate(new TEventRowDelegate(lbEvents));
}

void TFormMain::BuildSettings(QWidget* box) {
    gbMset = MakeGroupBox(QStringLiteral(" Device settings "), {231, 1, 571, 445}, box);
    QFont bold = font();
    bold.setBold(true);
    gbMset->setFont(bold);
    gbMset->hide();

    struct GridBox {
        QGroupBox** box;
        TStringGrid** grid;
        const char* caption;
        TableIndex table;
        QRect boxGeometry;
        QSize gridSize;
        int rows;
        int valueWidth;
    };
    const GridBox grids[] = {
        {&GroupBox2,
         &sgGPRSConnection,
         " Modem and GPRS ",
         GPRSConnectionTable,
         {7, 16, 228, 126},
         {220, 80},
         4,
         125},
        {&gbIN1, &sgIN1, " Z1 ", IN1Table, {7, 164, 228, 106}, {215, 80}, 4, 125},
        {&GroupBox7, &sgIN2, " Z2 ", IN2Table, {7, 295, 228, 106}, {215, 80}, 4, 125},
        {&gbMonstation,
         &sgMS,
         " Monitoring station 1 ",
         MSTable,
         {240, 16, 324, 183},
         {310, 156},
         8,
         160},
        {&GroupBox4,
         &sgBS,
         " Monitoring station 2 ",
         BSTable,
         {240, 222, 324, 179},
         {310, 156},
         8,
         160},
    };
    for (const GridBox& entry : grids) {
        QGroupBox* groupBox =
            MakeGroupBox(QString::fromLatin1(entry.caption), entry.boxGeometry, gbMset);
        // The hint is the first part of the value editor's message line, never a tooltip.
        groupBox->setProperty("Hint", QString::fromLatin1(Catalogue()[entry.table].Hint));
        auto* grid = new TStringGrid(entry.rows, entry.valueWidth, groupBox);
        grid->setGeometry(QRect(QPoint(3, 19), entry.gridSize));
        *entry.box = groupBox;
        *entry.grid = grid;
    }
}

void TFormMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown) {
        shown = true;
        FormShow();
    }
}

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
        if (sgGPRSConnection->Cells(0, row) == QStringLiteral("Password"))
            sgGPRSConnection->SetMasked(row, true);
    }
}

void TFormMain::closeEvent(QCloseEvent* event) {
    CommitEdits();
    QWidget::closeEvent(event);
}

void TFormMain::CommitEdits() {
    for (TStringGrid* grid : {sgGPRSConnection, sgMS, sgBS, sgIN1, sgIN2})
        grid->CommitEdit();
}

void TFormMain::sgClick(QObject* Sender) {
    TTableRule* const tables[] = {trGPRSConnection.get(), trMS.get(), trBS.get(), trIN1.get(),
                                  trIN2.get()};
    for (TTableRule* table : tables) {
        if (table && SetFrm && table->Grid == Sender) {
            EditCurrentCell(*table, SetFrm(), QCursor::pos(), frameGeometry());
            return;
        }
    }
}

void TFormMain::SaveTable(TIniFile& file, const TTableRule& table) {
    SaveRows(file, table);
}

void TFormMain::LoadTable(const TIniFile& file, TTableRule& table) {
    LoadRows(
        file, table,
        [this](const TTableRule& rows, const QString& caption, const QString& value) {
            return SendWithProgress(rows, caption, value);
        },
        sendFailures);
}

void TFormMain::StoreTable(const TTableRule& table) {
    StoreRows(
        table,
        [this](const TTableRule& rows, const QString& caption, const QString& value) {
            return SendWithProgress(rows, caption, value);
        },
        sendFailures);
}

// What Open, Save and Store hold while they run. Each request waits while processing UI
// events, so the three commands stay off until the command has returned, however it returns,
// so that none runs inside another; a log-in that falls due meanwhile waits for the command,
// so that its reading cannot replace the values being saved or sent; and text still being
// typed into a cell is put into the cell first.
class TFormMain::CommandScope {
public:
    explicit CommandScope(TFormMain& form) : Form(form), Hold(form.Monitor->HoldConnect()) {
        Form.commandRunning = true;
        for (QToolButton* button : {Form.tbtnOpen, Form.tbtnSave, Form.tbtnStoreCfg})
            button->setEnabled(false);
        Form.commandDevice = Form.Monitor->Mark();
        Form.CommitEdits();
    }
    ~CommandScope() {
        Form.stProgress->hide();
        Form.stProgress->clear();
        for (QToolButton* button : {Form.tbtnOpen, Form.tbtnSave, Form.tbtnStoreCfg})
            button->setEnabled(true);
        Form.commandRunning = false;
    }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    TFormMain& Form;
    ConnectionMonitor::ConnectHold Hold;
};

SetResult TFormMain::SendWithProgress(const TTableRule& table, const QString& caption,
                                      const QString& value) {
    ++requestsSent;
    stProgress->setText(QStringLiteral("%1 of %2").arg(requestsSent).arg(requestsTotal));
    // Only to the device the command started on, logged into then: once it has been pulled
    // out, nothing more is sent, whether it is back or not.
    if (!Monitor->StillOn(commandDevice))
        return commandDevice.LoggedIn ? SetResult::DeviceChanged : SetResult::NotAttached;
    const SetResult result = SendValue(table, caption, value);
    if (result == SetResult::NotAttached && commandDevice.LoggedIn)
        return SetResult::DeviceChanged;
    return result;
}

void TFormMain::SendAll(const std::function<void()>& walk) {
    requestsSent = 0;
    requestsTotal = 0;
    for (const auto* table :
         {trGPRSConnection.get(), trMS.get(), trBS.get(), trIN1.get(), trIN2.get()})
        requestsTotal += static_cast<int>(table->KeyOf().size());
    sendFailures.clear();
    stProgress->show();
    walk();
    Monitor->Log.AddToolEntry(QStringLiteral("Settings stored: %1 of %2 acknowledged")
                                  .arg(requestsTotal - static_cast<int>(sendFailures.size()))
                                  .arg(requestsTotal));
    stProgress->hide();
    stProgress->clear();
    const QString message = SendFailureMessage(sendFailures);
    sendFailures.clear();
    if (!message.isEmpty())
        QMessageBox::warning(this, QApplication::applicationName(), message);
}

void TFormMain::tbtnOpenClick() {
    if (commandRunning || !trGPRSConnection)
        return;
    const CommandScope command(*this);
    const QString fileName = ChooseOpenFile ? ChooseOpenFile() : QString();
    if (fileName.isEmpty())
        return;
    const TIniFile file(fileName);
    const QString shownName = QDir::toNativeSeparators(fileName);
    if (!file.Readable()) {
        TApplication::ShowException(QStringLiteral("Unable to read %1").arg(shownName));
        return;
    }
    // Without the section every grid would be emptied and every setting of the device wiped.
    if (!file.SectionExists(SettingsSection)) {
        QMessageBox::warning(this, QApplication::applicationName(),
                             QStringLiteral("%1 is not a settings file: it has no [%2] section. "
                                            "Nothing was changed.")
                                 .arg(shownName, SettingsSection));
        return;
    }
    SendAll([&] {
        for (auto* table :
             {trGPRSConnection.get(), trMS.get(), trBS.get(), trIN1.get(), trIN2.get()})
            LoadTable(file, *table);
    });
}

void TFormMain::tbtnStoreCfgClick() {
    if (commandRunning || !trGPRSConnection)
        return;
    const CommandScope command(*this);
    SendAll([&] {
        for (const auto* table :
             {trGPRSConnection.get(), trMS.get(), trBS.get(), trIN1.get(), trIN2.get()})
            StoreTable(*table);
    });
}

void TFormMain::tbtnSaveClick() {
    if (commandRunning || !trGPRSConnection)
        return;
    const CommandScope command(*this);
    const QString fileName = ChooseSaveFile ? ChooseSaveFile() : QString();
    if (fileName.isEmpty())
        return;
    TIniFile file(fileName);
    for (const auto* table :
         {trGPRSConnection.get(), trMS.get(), trBS.get(), trIN1.get(), trIN2.get()})
        SaveTable(file, *table);
    // The file is replaced whole or not at all, so a failure leaves the old one intact.
    if (!file.UpdateFile())
        TApplication::ShowException(
            QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(fileName)));
}

void TFormMain::Timer1Timer() {
    Monitor->Timer1Timer();
}

void TFormMain::ReadTable(TTableRule& table) {
    Monitor->ReadTable(table);
}

void TFormMain::btnPwdClick() {
    Monitor->btnPwdClick();
}

QString TFormMain::GetSetting(const QString& key) {
    return ::GetSetting(DeviceConn.get(), key);
}

SetResult TFormMain::SetSetting(const QString& key, const QString& value) {
    return ::SetSetting(DeviceConn.get(), key, value,
                        [this](const QString& text) { sb1->SetPanelText(2, text); });
}

SetResult TFormMain::SendValue(const TTableRule& table, const QString& caption,
                               const QString& value) {
    return ::SendValue(table, DeviceConn.get(), caption, value,
                       [this](const QString& text) { sb1->SetPanelText(2, text); });
}
