#include "FormMain.h"

#include "Catalogue.h"
#include "TStatusBar.h"
#include "TStringGrid.h"
#include "TTableRule.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QColor GoodColour(0, 55, 0); // 14080 in the device state colours
constexpr QColor WindowColour(215, 228, 242);
constexpr int ContentWidth = 810;
constexpr int ContentHeight = 471;

// The list of last events: no type-ahead search, so typing never moves the selection.
class TEventList : public QListWidget {
public:
    using QListWidget::QListWidget;
    void keyboardSearch(const QString&) override {}
};

QGroupBox* MakeGroupBox(const QString& title, const QRect& geometry, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setGeometry(geometry);
    return box;
}

} // namespace

TFormMain::TFormMain(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Talvora GPRS"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/window.png")));
    // Tahoma where it exists; Liberation Sans has close enough metrics elsewhere.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(11);
    setFont(font);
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

    sb1 = new TStatusBar({150, 200, 50}, content);
    sb1->setGeometry(0, 452, ContentWidth, 19);
    sb1->SetPanelText(0, QStringLiteral("USB: Disconnected"));

    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    Timer1->start();
}

TFormMain::~TFormMain() = default;

void TFormMain::UseDialogs(TSetFrm* setFrm, TPasswdFrm* passwdFrm) {
    SetFrm = setFrm;
    PasswdFrm = passwdFrm;
}

void TFormMain::BuildToolBar(QWidget* box) {
    ToolBar1 = new QWidget(box);
    ToolBar1->setGeometry(9, 0, 218, 52);
    ToolBar1->hide();
    const auto makeButton = [this](int left, const QString& icon) {
        auto* button = new QToolButton(ToolBar1);
        button->setGeometry(left, 0, 39, 51);
        button->setIcon(QIcon(icon));
        button->setIconSize(QSize(32, 32));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return button;
    };
    tbtnOpen = makeButton(20, QStringLiteral(":/icons/open.png"));
    tbtnSave = makeButton(59, QStringLiteral(":/icons/save.png"));
    tbtnStoreCfg = makeButton(98, QStringLiteral(":/icons/store.png"));
    btnPwd = makeButton(137, QStringLiteral(":/icons/password.png"));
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
        {"SIM status:", &stPIN},          {"GSM signal (0-31):", &stGSM},
        {"GPRS connetion:", &stGPRS},     {"Monitoring station 1:", &stMS1},
        {"Monitoring station 2:", &stMS2}, {"Line state:", &stLINE},
        {"Last station:", &stLASTSTATION}, {"Z1:", &stINPUT1},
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
    lbEvents->setStyleSheet(QStringLiteral("QListView::item { height: 13px; padding: 0px; }"));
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
        const char* hint;
        QRect boxGeometry;
        QSize gridSize;
        int rows;
        int valueWidth;
    };
    const GridBox grids[] = {
        {&GroupBox2, &sgGPRSConnection, " Modem and GPRS ", "Connection settings",
         {7, 16, 228, 126}, {220, 80}, 4, 125},
        {&gbIN1, &sgIN1, " Z1 ", "INPUT 1", {7, 164, 228, 106}, {215, 80}, 4, 125},
        {&GroupBox7, &sgIN2, " Z2 ", "INPUT 2", {7, 295, 228, 106}, {215, 80}, 4, 125},
        {&gbMonstation, &sgMS, " Monitoring station 1 ", "Monitoring Station (MS1)",
         {240, 16, 324, 183}, {310, 156}, 8, 160},
        {&GroupBox4, &sgBS, " Monitoring station 2 ", "Monitoring Station (MS2)",
         {240, 222, 324, 179}, {310, 156}, 8, 160},
    };
    for (const GridBox& entry : grids) {
        QGroupBox* groupBox = MakeGroupBox(QString::fromLatin1(entry.caption),
                                           entry.boxGeometry, gbMset);
        // The hint is the first part of the value editor's message line, never a tooltip.
        groupBox->setProperty("Hint", QString::fromLatin1(entry.hint));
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
}

void TFormMain::Timer1Timer() {}
