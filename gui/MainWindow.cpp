/*
 * The tool's main window: device state and last events on the left, five settings grids on the
 * right, a status bar below, and File, Device and Help menus above. It follows a DeviceSession
 * (link, readiness, lock, live state, events) and SettingsCommands (progress, end), and
 * updateCommands sets which commands are enabled. Open, Store and Read again commit any open edit
 * first. They then take a DeviceQuestion bound to the device marked at the click, ask their
 * confirmations through it, and hand the command to settingsCommands with that mark;
 * commandFinished turns the outcome into a message. The toolbar buttons and the grids are built on
 * first use, in places kept from the start so the window's size is settled early. Closing waits
 * for a running command and asks about changes not stored.
 */
#include "MainWindow.h"

#include "Application.h"
#include "CheckFailuresDialog.h"
#include "CompareDialog.h"
#include "DeviceAccess.h"
#include "DeviceQuestion.h"
#include "EventLogWindow.h"
#include "HidDevice.h"
#include "IniFile.h"
#include "OutputFile.h"
#include "PasswordDialog.h"
#include "ReportPdf.h"
#include "SettingsFile.h"
#include "SettingsGrid.h"
#include "ShownReason.h"
#include "StatusBar.h"
#include "ToolFont.h"
#include "ToolStyle.h"
#include "ToolVersion.h"
#include "ValueEditorDialog.h"
#include "VisitReport.h"
#include "WindowModal.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCursor>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The window's background, set on its palette with autoFillBackground; the scroll area and content
// fill nothing themselves, so it shows through them.
constexpr QColor WindowColour(215, 228, 242);
// Icons only, of a fixed size.
constexpr QSize ToolButtonSize(39, 51);
// Used by EventRowDelegate for every row of the last-events list.
constexpr int EventRowHeight = 13;
// addEvent drops the oldest items above this count, so the list holds the newest ten.
constexpr int MostEventsListed = 10;
// A message names this many settings in its text; a longer list goes into its details, so that
// the message never grows taller than the screen.
constexpr int MostListedInText = 10;

// The list of last events: no type-ahead search, so typing never moves the selection.
class EventList : public QListWidget {
public:
    using QListWidget::QListWidget;
    // Empty, so typed keys never select an item by its text.
    void keyboardSearch(const QString&) override {}
};

// Rows 13 pixels high. A delegate rather than a style sheet: a style sheet gives the list a
// style of its own, which costs start-up over a megabyte and a few milliseconds.
class EventRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base's width with a fixed height; the list, set to uniform item sizes, can take one
    // row's size for all of them.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), EventRowHeight};
    }
};

void setColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Where a grid sits in its box (the margins of the box's layout), its size, and the space above
// its box.
struct GridPlace {
    // The prefix of the object names of the box (with "Box") and of the grid (with "Grid").
    const char* name;
    QMargins margins;
    QSize grid;
    // The width of the value column, handed to the SettingsGrid.
    int valueWidth;
    // Added before the box only when it is not the first of its column.
    int above;
};

// IN2Table and TableCount both fall through to the last place, "z2".
GridPlace placeOf(TableIndex table) {
    switch (table) {
    case GPRSConnectionTable:
        return {"modem", {0, 1, 2, 24}, {220, 80}, 125, 0};
    case MSTable:
        return {"station1", {0, 1, 8, 5}, {310, 156}, 160, 0};
    case BSTable:
        return {"station2", {0, 1, 8, 1}, {310, 156}, 160, 23};
    case IN1Table:
        return {"z1", {0, 1, 7, 4}, {215, 80}, 125, 22};
    case IN2Table:
    case TableCount:
        break;
    }
    return {"z2", {0, 1, 7, 4}, {215, 80}, 125, 25};
}

// Beside the site's settings files, named for the day of the visit.
QString suggestedFile(const QString& name, const QString& suffix) {
    // "%1 %2.%3" takes the name, today's ISO date and the suffix: tr("Report") and "pdf" give
    // "Report YYYY-MM-DD.pdf" in the folder SettingsFileDialog starts in.
    return QDir(SettingsFileDialog::startFolder())
        .filePath(QStringLiteral("%1 %2.%3")
                      .arg(name, QDate::currentDate().toString(Qt::ISODate), suffix));
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent), deviceSession(settings, *this), settingsCommands(deviceSession) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Talvora GPRS"));
    setWindowIcon(QIcon(readPng(QStringLiteral(":/icons/window.png"))));
    setFont(toolFont());
    QPalette background = palette();
    background.setColor(QPalette::Window, WindowColour);
    setPalette(background);
    setAutoFillBackground(true);
    move(0, 0);

    auto* scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scrollArea);
    // It has no parent until setWidget below hands it to the scroll area.
    content = new QWidget;
    scrollArea->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    scrollArea->setLineWidth(2);
    // The viewport fills nothing, so the window's colour shows through it.
    scrollArea->viewport()->setAutoFillBackground(false);

    // Left, the toolbar above the device state; right, the settings; the status bar below both.
    auto* leftColumn = new QVBoxLayout;
    leftColumn->setSpacing(6);
    buildToolBarPlace(leftColumn);
    leftColumn->addWidget(buildDeviceState());
    auto* rightColumn = new QVBoxLayout;
    rightColumn->setContentsMargins(0, 1, 0, 0);
    rightColumn->addWidget(buildSettingsPlace());
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(9, 0, 8, 0);
    columns->setSpacing(4);
    columns->addLayout(leftColumn);
    columns->addLayout(rightColumn);
    // Panel 2 is wide enough for "Settings changing...".
    statusPanels = new StatusBar({150, 200, 120});
    statusPanels->setObjectName(QStringLiteral("statusBar"));
    statusPanels->setPanelText(0, tr("USB: Disconnected"));
    // Right of panel 2, each in its place also while another is hidden.
    const auto makePanel = [this](const char* name, int width) {
        // Each starts hidden and shows only while it has something to say: progress, the change
        // count, or several communicators.
        QLabel* label = statusPanels->addPanel(width);
        label->setObjectName(QLatin1String(name));
        label->hide();
        return label;
    };
    progressLabel = makePanel("progressLabel", 80);
    changesLabel = makePanel("changesLabel", 160);
    communicatorsLabel = makePanel("communicatorsLabel", 88);
    auto* contentLayout = new QVBoxLayout(content);
    // A narrow strip right and below, as the window has always had.
    contentLayout->setContentsMargins(0, 0, 2, 2);
    contentLayout->setSpacing(6);
    contentLayout->addLayout(columns);
    contentLayout->addWidget(statusPanels);
    scrollArea->setWidget(content);
    // The content grows with the viewport, so scroll bars appear only when the window is smaller
    // than the content's minimum size hint.
    scrollArea->setWidgetResizable(true);
    content->setAutoFillBackground(false);

    buildMenu();
    // The menu bar sits in the outer layout above the scroll area, so it never scrolls away.
    layout->setMenuBar(menu);
    // As large as the content needs; on a screen too small for it the content scrolls.
    fitToContent();
    // Each later layout request of the content refits the window, through eventFilter.
    content->installEventFilter(this);

    connectSession();
    // Runs after buildMenu, since updateCommands sets the actions' enabled states.
    updateCommands();
}

void MainWindow::fitToContent() {
    // Sizes as the style will draw them: a platform's style sets its margins and the menu bar's
    // height only when it polishes the widgets.
    ensurePolished();
    const auto* scrollArea = findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    // Both sides of the scroll area's frame.
    const int frame = 2 * scrollArea->frameWidth();
    const QSize needed =
        content->minimumSizeHint() + QSize(frame, frame + menu->sizeHint().height());
    // Grows only: a text that comes later and is longer at this font (the firmware version, a
    // state) widens the window rather than hiding its edge and the status bar behind scroll bars.
    const QSize grown = minimumSize().isEmpty() ? needed : needed.expandedTo(minimumSize());
    // setFixedSize also stops the user resizing the window; it runs only when the size changes, so
    // a repeated layout request sets nothing.
    if (grown != minimumSize())
        setFixedSize(grown);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &MainWindow::fitToContent);
    return QWidget::eventFilter(watched, event);
}

MainWindow::~MainWindow() {
    // The grids write into the model, a member that goes before the window's children do: an
    // in-place editor still open commits its text as it goes, so the grids go first.
    delete settingsGroup;
    // The reader thread must not outlive the window whose session owns its connection, and no
    // dialog may answer a session that is going.
    if (password)
        password->withdraw();
    deviceSession.stop();
}

void MainWindow::connectSession() {
    connect(&deviceSession, &DeviceSession::linkChanged, this, &MainWindow::showLink);
    connect(&deviceSession, &DeviceSession::messageChanged, this, &MainWindow::showSessionMessage);
    connect(&deviceSession, &DeviceSession::settingsShown, this,
            [this](bool shown) { settingsBox()->setVisible(shown); });
    connect(&deviceSession, &DeviceSession::readyChanged, this, [this](bool ready) {
        // toolBar builds its buttons the first time they are to show.
        toolBar()->setVisible(ready);
        updateCommands();
        // After the handlers of the same signal, with the window's state settled.
        if (ready && !fileToOpen.isEmpty())
            QTimer::singleShot(0, this, &MainWindow::openWaitingFile);
    });
    connect(&deviceSession, &DeviceSession::lockedChanged, this, &MainWindow::updateCommands);
    connect(&deviceSession, &DeviceSession::busyChanged, this, &MainWindow::updateCommands);
    // When the session signals readingSettings, text still being typed into a cell goes into the
    // model.
    connect(&deviceSession, &DeviceSession::readingSettings, this, &MainWindow::commitEdits);
    connect(&deviceSession, &DeviceSession::settingsNotAnswered, this,
            [this](const QStringList& keys) {
                // Said without waiting for an answer: the session goes on meanwhile.
                auto* box = new QMessageBox(
                    QMessageBox::Warning, QApplication::applicationName(),
                    DeviceSession::notAnsweredText(keys) +
                        tr(".\n\nTheir values are not known: they show \"not read\" and Store "
                           "leaves them as they are on the device, unless you give them a value. "
                           "Device > Read settings again asks once more."),
                    QMessageBox::Ok, this);
                // The box is deleted on close, and opened rather than run in a loop of its own.
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setWindowModality(Qt::WindowModal);
                box->open();
            });
    connect(&deviceSession, &DeviceSession::liveStateRefreshed, this, &MainWindow::showLiveState);
    connect(&deviceSession, &DeviceSession::eventTaken, this, &MainWindow::addEvent);
    connect(&deviceSession, &DeviceSession::liveStateCleared, this, &MainWindow::clearLiveState);
    connect(&deviceSession, &DeviceSession::communicatorsChanged, this,
            &MainWindow::showCommunicators);
    connect(
        &deviceSession.requests(), &DeviceRequests::settingChanging, this, [this](bool changing) {
            // "Closing..." stays until the window closes.
            if (!closeAfterCommand)
                statusPanels->setPanelText(2, changing ? tr("Settings changing...") : QString());
        });
    connect(&settingsCommands, &SettingsCommands::progress, this, [this](int sent, int total) {
        // For example, "3 of 28".
        progressLabel->setText(tr("%1 of %2").arg(sent).arg(total));
        progressLabel->show();
    });
    connect(&settingsCommands, &SettingsCommands::finished, this, &MainWindow::commandFinished);
    connect(&settings, &SettingsModel::changesCounted, this, [this](int changes) {
        changesLabel->setText(SettingsModel::changesText(changes));
        // Hidden at zero changes; Save and Store changes depend on the count, so their states are
        // set again.
        changesLabel->setVisible(changes > 0);
        updateCommands();
    });
}

QGroupBox* MainWindow::buildDeviceState() {
    auto* group = new QGroupBox(tr(" Device State "));
    group->setObjectName(QStringLiteral("deviceStateBox"));
    QFont bold = font();
    bold.setBold(true);
    group->setFont(bold);

    // Each state a row of two sunken cells, the caption's and the value's; rows share their
    // border lines, so every row takes two grid rows, a line and a body, and its cells' frames
    // span three.
    auto* grid = new QGridLayout(group);
    grid->setSpacing(0);
    grid->setContentsMargins(4, 2, 6, 8);
    // The grid's columns: a left indent, the caption, a gap, the value, and the value frame's
    // right edge.
    enum Column { Indent, CaptionColumn, ValueIndent, ValueColumn, ValueEnd, ColumnCount };
    grid->setColumnMinimumWidth(Indent, 6);
    grid->setColumnMinimumWidth(CaptionColumn, 120);
    grid->setColumnMinimumWidth(ValueIndent, 7);
    grid->setColumnMinimumWidth(ValueColumn, 66);
    grid->setColumnMinimumWidth(ValueEnd, 3);
    // Row heights are taken from the bold font's height.
    const int textHeight = QFontMetrics(bold).height();

    // Indexed by StateField, so the names follow that enumeration's order.
    static const char* const labelNames[StateFieldCount] = {
        "simStatusLabel", "gsmSignalLabel",   "gprsLabel", "station1Label", "station2Label",
        "lineLabel",      "lastStationLabel", "z1Label",   "z2Label"};
    QPalette good = palette();
    good.setColor(QPalette::WindowText, GoodColour);
    int row = 0;
    for (const StateFieldInfo& field : stateFields()) {
        auto* bevel = new QFrame(group);
        bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Each bevel spans three grid rows (its top line, its body and the next row's top line),
        // so neighbouring frames share one line.
        grid->addWidget(bevel, row, 0, 3, ColumnCount);
        grid->setRowMinimumHeight(row, 1);
        grid->setRowMinimumHeight(row + 1, textHeight + 9);
        auto* caption = new QLabel(stateCaption(field.field) + u':', group);
        grid->addWidget(caption, row + 1, CaptionColumn, Qt::AlignLeft | Qt::AlignVCenter);
        auto* value = new QLabel(QStringLiteral("-"), group);
        value->setObjectName(QLatin1String(labelNames[static_cast<size_t>(field.field)]));
        value->setMinimumHeight(textHeight + 3);
        // Values start in the good colour; showLiveState shades them later.
        value->setPalette(good);
        value->setTextFormat(Qt::PlainText);
        grid->addWidget(value, row + 1, ValueColumn, Qt::AlignVCenter);
        // stateLabels is indexed the same way; clearLiveState and stateLabel go through it.
        stateLabels[static_cast<size_t>(field.field)] = value;
        row += 2;
    }
    // The last row's bottom line, and below it the value column's.
    grid->setRowMinimumHeight(row, 1);
    grid->setRowMinimumHeight(row + 1, 1);
    auto* valueBevel = new QFrame(group);
    valueBevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // One frame runs down the three value columns for all rows, lowered below the rows' bevels so
    // that they draw over it.
    grid->addWidget(valueBevel, 0, ValueIndent, row + 2, 3);
    valueBevel->lower();
    row += 2;

    // Next come a 4-pixel gap, the events caption, a 5-pixel gap and the list, whose row is the
    // only one that stretches.
    grid->setRowMinimumHeight(row++, 4);
    auto* eventsCaption = new QLabel(tr("Last events:"), group);
    grid->addWidget(eventsCaption, row++, CaptionColumn, Qt::AlignLeft | Qt::AlignVCenter);
    grid->setRowMinimumHeight(row++, 5);
    events = new EventList(group);
    events->setObjectName(QStringLiteral("eventList"));
    events->setMinimumHeight(135);
    events->setUniformItemSizes(true);
    events->setItemDelegate(new EventRowDelegate(events));
    grid->addWidget(events, row, 0, 1, ColumnCount);
    grid->setRowStretch(row, 1);
    return group;
}

QWidget* MainWindow::toolBar() {
    // openButton doubles as the marker of a built toolbar, since buildToolBar makes all four
    // buttons at once.
    if (!openButton)
        buildToolBar();
    return tools;
}

void MainWindow::buildToolBarPlace(QBoxLayout* column) {
    // The place is kept from the start, so that nothing moves when the toolbar shows; its
    // buttons are made when first needed.
    tools = new QWidget;
    tools->setObjectName(QStringLiteral("toolBar"));
    QSizePolicy keepPlace = tools->sizePolicy();
    // While hidden, the toolbar keeps its place in the layout.
    keepPlace.setRetainSizeWhenHidden(true);
    tools->setSizePolicy(keepPlace);
    tools->hide();
    toolsLayout = new QHBoxLayout(tools);
    toolsLayout->setContentsMargins(20, 0, 0, 1);
    toolsLayout->setSpacing(0);
    // The strut keeps the empty bar as tall as a button.
    toolsLayout->addStrut(ToolButtonSize.height());
    // The stretch stays last: buttons are inserted before it, at 0, 1, 2 and 3.
    toolsLayout->addStretch(1);
    column->addWidget(tools);
}

void MainWindow::buildToolBar() {
    int index = 0;
    const auto makeButton = [this, &index](const char* name, const QString& icon,
                                           const QString& tip) {
        auto* button = new QToolButton(tools);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(ToolButtonSize);
        button->setIcon(QIcon(readPng(icon)));
        button->setIconSize(QSize(32, 32));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // The buttons show no captions, so each says what it does when the mouse rests on it.
        button->setToolTip(tip);
        toolsLayout->insertWidget(index++, button);
        return button;
    };
    openButton =
        makeButton("openButton", QStringLiteral(":/icons/open.png"), tr("Open settings file"));
    saveButton =
        makeButton("saveButton", QStringLiteral(":/icons/save.png"), tr("Save settings file"));
    storeButton = makeButton("storeButton", QStringLiteral(":/icons/store.png"),
                             tr("Store settings to the device"));
    passwordButton = makeButton("passwordButton", QStringLiteral(":/icons/password.png"),
                                tr("Change device password"));
    connect(openButton, &QToolButton::clicked, this, &MainWindow::openFile);
    connect(saveButton, &QToolButton::clicked, this, &MainWindow::saveFile);
    connect(storeButton, &QToolButton::clicked, this, &MainWindow::storeAll);
    connect(passwordButton, &QToolButton::clicked, this, &MainWindow::changePassword);
    // The new buttons get their enabled state at once.
    updateCommands();
}

QGroupBox* MainWindow::settingsBox() {
    // The first grid built doubles as the marker for all five.
    if (!grids[GPRSConnectionTable])
        buildSettings();
    return settingsGroup;
}

SettingsGrid* MainWindow::grid(TableIndex table) {
    // Called so the grids are built on first use.
    settingsBox();
    return grids[table];
}

QGroupBox* MainWindow::gridBox(TableIndex table) {
    settingsBox();
    return gridBoxes[table];
}

QGroupBox* MainWindow::buildSettingsPlace() {
    // The group and its boxes are made at once, so that the window has its size from the start;
    // the grids are made when first needed, each in a place of its own size kept for it.
    settingsGroup = new QGroupBox(tr(" Device settings "));
    settingsGroup->setObjectName(QStringLiteral("settingsBox"));
    QFont bold = font();
    bold.setBold(true);
    settingsGroup->setFont(bold);
    // The boxes reach up beside the group's title, two pixels into the room the style keeps
    // for it.
    QMargins titleRoom = settingsGroup->contentsMargins();
    titleRoom.setTop(titleRoom.top() - 2);
    settingsGroup->setContentsMargins(titleRoom);
    QSizePolicy keepPlace = settingsGroup->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    settingsGroup->setSizePolicy(keepPlace);
    // Hidden until the session shows the settings; because it keeps its size while hidden, the
    // window is sized right from the start.
    settingsGroup->hide();
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    // Made in the order the window has always made them.
    for (const TableIndex table : {GPRSConnectionTable, IN1Table, IN2Table, MSTable, BSTable}) {
        const GridPlace place = placeOf(table);
        // Captioned as messages name the group.
        auto* box = new QGroupBox(QString::fromLatin1(catalogue()[table].groupCaption));
        box->setObjectName(QLatin1String(place.name) + QStringLiteral("Box"));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(place.margins);
        // A fixed spacer of the grid's size holds its place until buildSettings replaces it.
        boxLayout->addItem(new QSpacerItem(place.grid.width(), place.grid.height(),
                                           QSizePolicy::Fixed, QSizePolicy::Fixed));
        // MS and BS go in the right column and the other three in the left, each column in the
        // order of the loop.
        QBoxLayout* column = table == MSTable || table == BSTable ? right : left;
        if (column->count() > 0)
            column->addSpacing(place.above);
        column->addWidget(box);
        gridBoxes[table] = box;
    }
    auto* columns = new QHBoxLayout(settingsGroup);
    columns->setContentsMargins(4, 0, 4, 41);
    columns->setSpacing(5);
    columns->addLayout(left);
    columns->addLayout(right);
    return settingsGroup;
}

void MainWindow::buildSettings() {
    // Created in the order the window has always made them, which is also the tab order.
    for (const TableIndex table : {GPRSConnectionTable, IN1Table, IN2Table, MSTable, BSTable}) {
        const GridPlace place = placeOf(table);
        QGroupBox* box = gridBoxes[table];
        auto* settingsGrid = new SettingsGrid(table, settings, place.valueWidth, box);
        settingsGrid->setObjectName(QLatin1String(place.name) + QStringLiteral("Grid"));
        settingsGrid->setFixedSize(place.grid);
        QLayout* boxLayout = box->layout();
        // The spacer is the layout's only item; it is taken out and deleted, and the grid goes in
        // its place.
        delete boxLayout->takeAt(0);
        boxLayout->addWidget(settingsGrid);
        connect(settingsGrid, &SettingsGrid::clicked, this,
                [this, settingsGrid] { openEditor(settingsGrid, false); });
        connect(settingsGrid, &SettingsGrid::editRequested, this,
                [this, settingsGrid] { openEditor(settingsGrid, true); });
        grids[table] = settingsGrid;
    }
}

void MainWindow::buildMenu() {
    menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("menuBar"));
    menu->setFont(toolFont());
    const auto add = [this](QMenu* into, const char* name, const QString& text, const QString& tip,
                            void (MainWindow::*slot)(), const QKeySequence& keys = {}) {
        QAction* action = into->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setToolTip(tip);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    QMenu* file = menu->addMenu(tr("&File"));
    file->setToolTipsVisible(true);
    openAction = add(file, "openAction", tr("&Open..."),
                     tr("Open a settings file and send its values to the device"),
                     &MainWindow::openFile, QKeySequence::Open);
    saveAction =
        add(file, "saveAction", tr("&Save..."), tr("Save the values shown to a settings file"),
            &MainWindow::saveFile, QKeySequence::Save);
    compareAction =
        add(file, "compareAction", tr("&Compare with file..."),
            tr("See a settings file beside the tool and the device"), &MainWindow::compareWithFile);
    file->addSeparator();
    saveReportAction =
        add(file, "saveReportAction", tr("Save &report..."),
            tr("Write a PDF report of the settings, the device state and the events of the "
               "whole visit"),
            &MainWindow::saveReport);
    file->addSeparator();
    // Quit goes to QWidget::close, which returns bool and so does not fit the helper's slot type;
    // closing passes through closeEvent, as with the window's own close button.
    quitAction = file->addAction(tr("&Quit"));
    quitAction->setObjectName(QStringLiteral("quitAction"));
    quitAction->setToolTip(tr("Close the tool"));
    quitAction->setShortcut(QKeySequence::Quit);
    connect(quitAction, &QAction::triggered, this, &QWidget::close);

    QMenu* device = menu->addMenu(tr("&Device"));
    device->setToolTipsVisible(true);
    storeAllAction = add(device, "storeAllAction", tr("Store &all"),
                         tr("Send all 28 values shown to the device"), &MainWindow::storeAll);
    storeChangesAction = add(device, "storeChangesAction", tr("Store &changes"),
                             tr("Send only the values not stored yet"), &MainWindow::storeChanges);
    readAgainAction = add(device, "readAgainAction", tr("&Read settings again"),
                          tr("Read the 28 settings from the device again"), &MainWindow::readAgain,
                          QKeySequence::Refresh);
    device->addSeparator();
    logInAction = add(device, "logInAction", tr("&Log in"),
                      tr("Ask for the password of a device left locked again"), &MainWindow::logIn);
    changePasswordAction =
        add(device, "changePasswordAction", tr("Change &password..."),
            tr("Set a new four-digit password on the device"), &MainWindow::changePassword);
    device->addSeparator();
    eventLogAction = add(device, "eventLogAction", tr("&Event log..."),
                         tr("Every event, status change and step of the tool since it started"),
                         &MainWindow::showEventLog);

    QMenu* help = menu->addMenu(tr("&Help"));
    help->setToolTipsVisible(true);
    add(help, "shortcutsAction", tr("&Keyboard shortcuts"),
        tr("The keys of the tool's commands and grids"), &MainWindow::showShortcuts);
    add(help, "usbAccessAction", tr("&USB access"),
        tr("What to do when the communicator cannot be opened"), &MainWindow::showUsbAccess);
    add(help, "aboutAction", tr("&About"),
        tr("The tool's version and the versions of Qt and hidapi"), &MainWindow::showAbout);
    for (QMenu* each : {file, device})
        connect(each, &QMenu::aboutToShow, this, &MainWindow::updateCommands);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The connection and its reader thread start when the window is first shown.
    if (!started) {
        started = true;
        deviceSession.start();
    }
}

void MainWindow::updateCommands() {
    // With a ready device and no command running, Open, Compare, Store all, Read again and Change
    // password are enabled; Store changes also needs a change count above 0.
    const bool running = settingsCommands.running();
    const bool free = deviceSession.ready() && !running;
    const bool unstored = settings.changeCount() > 0;
    for (QAction* action :
         {openAction, compareAction, storeAllAction, readAgainAction, changePasswordAction})
        action->setEnabled(free);
    // Values not stored can still go to a file once the device has gone.
    saveAction->setEnabled(free || (!running && unstored));
    storeChangesAction->setEnabled(free && unstored);
    // Log in depends on the lock and on no command running, not on readiness.
    logInAction->setEnabled(!running && deviceSession.locked());
    saveReportAction->setEnabled(!running);
    // The toolbar's buttons exist only once built; their state depends only on whether a command
    // runs.
    if (openButton) {
        for (QToolButton* button : {openButton, saveButton, storeButton, passwordButton})
            button->setEnabled(!running);
    }
}

void MainWindow::commitEdits() {
    // Grids not built yet are null and skipped.
    for (SettingsGrid* each : grids) {
        if (each)
            each->commitEdit();
    }
}

void MainWindow::showLink() {
    switch (deviceSession.link()) {
    case DeviceSession::Link::Disconnected:
        statusPanels->setPanelText(0, tr("USB: Disconnected"));
        break;
    case DeviceSession::Link::Connected:
        statusPanels->setPanelText(0, tr("USB: Connected"));
        break;
    case DeviceSession::Link::NoAccess:
        // The text depends on which kind of refusal the platform reports: a device held by another
        // program, or one this user may not open.
        if (platformAccessRefusal() == AccessRefusal::HeldByAnotherProgram)
            statusPanels->setPanelText(
                0, tr("USB: In use"),
                tr("The communicator at %1 cannot be opened: another program holds it. Close that "
                   "program, and the tool opens the communicator by itself.")
                    .arg(deviceSession.deniedPath()));
        else
            statusPanels->setPanelText(
                0, tr("USB: No access"),
                tr("The communicator at %1 cannot be opened: this user has no access to it. Help > "
                   "USB access says how to give it.")
                    .arg(deviceSession.deniedPath()));
        break;
    case DeviceSession::Link::InUse:
        statusPanels->setPanelText(0, tr("USB: In use"), deviceSession.messageToolTip());
        break;
    }
}

void MainWindow::showLiveState(const LiveStateView& view) {
    for (const StateFieldInfo& info : stateFields()) {
        const LiveStateView::Field& field = view[info.field];
        QLabel* label = stateLabel(info.field);
        // Fields not refreshed keep their text, tool tip and colour.
        if (!field.refreshed)
            continue;
        // A text wider than the label ends in an ellipsis, and its tool tip holds it whole,
        // above the GSM level's own tool tip.
        const QString shown =
            label->fontMetrics().elidedText(field.text, Qt::ElideRight, label->width());
        label->setText(shown);
        QStringList tip;
        if (shown != field.text)
            tip << field.text;
        if (info.field == StateField::GsmSignal && !view.signalToolTip.isEmpty())
            tip << view.signalToolTip;
        // The tool tip is set only when its text changes.
        if (label->toolTip() != tip.join(u'\n'))
            label->setToolTip(tip.join(u'\n'));
        // Unchanged keeps the colour the label already has.
        if (field.shade != LiveStateView::Colour::Unchanged)
            setColour(label, field.shade == LiveStateView::Colour::Good ? GoodColour : AlarmColour);
    }
}

void MainWindow::clearLiveState() {
    // Every label goes back to "-" in the good colour, without a tool tip.
    for (QLabel* label : stateLabels) {
        label->setText(QStringLiteral("-"));
        setColour(label, GoodColour);
        label->setToolTip(QString());
    }
}

void MainWindow::addEvent(const StampedText& event) {
    auto* item = new QListWidgetItem(event.text, events);
    // The tool tip holds the event's time.
    item->setToolTip(logTimeShown(event.stamp));
    while (events->count() > MostEventsListed)
        delete events->takeItem(0);
}

void MainWindow::showCommunicators(const QList<ListedCommunicator>& listed) {
    // Shown only with a device attached and more than one communicator listed; otherwise the panel
    // hides.
    const bool several = deviceSession.attached() && listed.size() > 1;
    communicatorsLabel->setVisible(several);
    if (!several)
        return;
    communicatorsLabel->setText(tr("%1 communicators").arg(listed.size()));
    QStringList names;
    for (const ListedCommunicator& communicator : listed) {
        // The path arrives as bytes, read in the local 8-bit encoding.
        const QString path = QString::fromLocal8Bit(communicator.path);
        names << (communicator.inUse ? tr("%1 (in use)").arg(path) : path);
    }
    communicatorsLabel->setToolTip(tr("%1 communicators are attached. The tool works with one of "
                                      "them only; unplug the others, so that you know which one "
                                      "you set up:\n%2")
                                       .arg(listed.size())
                                       .arg(names.join(u'\n')));
}

ValueEditorDialog& MainWindow::valueEditor() {
    // Made on first use and kept, so one dialog serves every row.
    if (!editor)
        editor = std::make_unique<ValueEditorDialog>(this);
    return *editor;
}

PasswordDialog& MainWindow::passwordDialog() {
    // Made on first use and kept, as the value editor is.
    if (!password)
        password = std::make_unique<PasswordDialog>(this);
    return *password;
}

void MainWindow::openEditor(SettingsGrid* settingsGrid, bool inPlaceNow) {
    const int row = settingsGrid->currentRow();
    // With no current row there is nothing to edit.
    if (row < 0)
        return;
    const SettingRow& setting = settingsGrid->settingRow(row);
    const QString allowed = QString::fromLatin1(setting.allowed);
    // A free-text row is typed into in place; any other opens the value editor.
    if (allowed.isEmpty()) {
        settingsGrid->setEditing(true);
        if (inPlaceNow)
            settingsGrid->edit(settingsGrid->currentIndex());
        return;
    }
    // In-place editing is turned off for a row with allowed characters; the value editor takes its
    // place.
    settingsGrid->setEditing(false);
    ValueEditorDialog& dialog = valueEditor();
    // The screen of the pointer; before the editor's first showing its frame is not known yet,
    // and the main window's stands in for it.
    const QPoint cursor = QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(cursor);
    const QRect available = (screen ? screen : this->screen())->availableGeometry();
    QSize outer = dialog.frameGeometry().size();
    // Before a dialog is first shown, its frame equals its size, so the main window's frame
    // margins are added: a main window of 1000 × 760 in a frame of 1016 × 799 adds 16 × 39.
    if (outer == dialog.size())
        outer += frameGeometry().size() - size();
    dialog.move(
        valueEditorPosition(cursor, frameGeometry(), settingsGrid->geometry(), available, outer));
    // The current cell is always in the value column.
    dialog.setTarget(settingsGrid, row, 1,
                     QString::fromLatin1(catalogue()[settingsGrid->table()].hint),
                     QString::fromLatin1(setting.caption), setting.forceUpper);
    dialog.setAllowed(allowed);
    dialog.setRequiredLength(setting.requiredLength);
    dialog.setMaxLength(setting.maxLength);
    // open returns at once; the editor is modal to the window without a loop of its own.
    dialog.open();
}

void MainWindow::askPassword(PasswordQuestion question,
                             std::function<void(std::optional<int>)> answer) {
    const bool logIn = question == PasswordQuestion::LogIn;
    // LogIn asks for the password; any other question asks for a new one.
    passwordDialog().ask(logIn ? tr("Password") : tr("New password"),
                         logIn ? tr("Enter password:") : tr("Enter new password:"),
                         [answer = std::move(answer)](int entered) {
                             // The dialog's cancel result becomes an empty optional; any other
                             // number is the password entered.
                             answer(entered == PasswordDialog::CancelResult
                                        ? std::nullopt
                                        : std::optional<int>(entered));
                         });
}

void MainWindow::withdrawPassword() {
    // Only if the dialog was ever made.
    if (password)
        password->withdraw();
}

void MainWindow::askKeepChanges(int count, std::function<void(bool)> answer) {
    auto* box = new QMessageBox(
        QMessageBox::Question, QApplication::applicationName(),
        count == 1 ? tr("Reading the settings from the device replaced 1 change that was not "
                        "stored. Keep your change? It goes back over the device's value and "
                        "stays marked as not stored.")
                   : tr("Reading the settings from the device replaced %1 changes that were not "
                        "stored. Keep your changes? They go back over the device's values and "
                        "stay marked as not stored.")
                         .arg(count),
        QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* keep = box->addButton(tr("Keep my changes"), QMessageBox::AcceptRole);
    QPushButton* discard = box->addButton(tr("Discard them"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    // Enter and Escape both keep the changes; only Discard them drops them.
    box->setEscapeButton(keep);
    connect(box, &QMessageBox::finished, this, [box, discard, answer = std::move(answer)] {
        // Any end of the box other than a click on Discard, closing it included, answers true.
        answer(box->clickedButton() != discard);
    });
    box->setWindowModality(Qt::WindowModal);
    box->show();
}

void MainWindow::setFileChooser(FileQuestion question, std::function<QString()> choose) {
    fileChoosers[static_cast<size_t>(question)] = std::move(choose);
}

QString MainWindow::chooseFile(FileQuestion question) {
    // A chooser set with setFileChooser answers in place of any dialog.
    if (const auto& choose = fileChoosers[static_cast<size_t>(question)])
        return choose();
    switch (question) {
    case FileQuestion::Open:
    case FileQuestion::Compare:
        // Open and Compare share openDialog.
        return openDialog.choose(this);
    case FileQuestion::Save:
        return saveDialog.choose(this);
    case FileQuestion::Report:
        break;
    }
    // Report suggests a name for today, beside the settings files.
    return askSaveFileName(this, tr("Save report"),
                           suggestedFile(tr("Report"), QStringLiteral("pdf")),
                           tr("PDF files (*.pdf)"), QStringLiteral("pdf"));
}

std::optional<IniFile> MainWindow::readableSettingsFile(const QString& fileName,
                                                        const QString& shownName) {
    // Only a regular file of a settings file's size, refused before it is opened: a FIFO would
    // hold the window until something wrote into it, /dev/zero would fill the memory.
    QString why;
    std::optional<IniFile> file = IniFile::load(fileName, why);
    if (!file) {
        // The message names the file as the user sees it, with load's reason.
        Application::showException(tr("Unable to read %1: %2.").arg(shownName, why));
        return std::nullopt;
    }
    // Without the section every grid would be emptied and every setting of the device wiped.
    if (!file->sectionExists(SettingsSection)) {
        showMessage(this, QMessageBox::Warning, QApplication::applicationName(),
                    tr("%1 is not a settings file: it has no [%2] section. Nothing was changed.")
                        .arg(shownName, SettingsSection));
        return std::nullopt;
    }
    return file;
}

std::optional<IniFile> MainWindow::usableSettingsFile(const QString& fileName,
                                                      const QString& shownName) {
    std::optional<IniFile> file = readableSettingsFile(fileName, shownName);
    if (!file)
        return std::nullopt;
    // Reading passes over them, as the Windows reader does; the user is told, in a message
    // that stays on the screen however many there are.
    if (QStringList warnings = settingsFileWarnings(*file); !warnings.isEmpty()) {
        constexpr qsizetype MostShown = 20;
        // For example, 25 warnings show the first 20 and then "and 5 more".
        if (warnings.size() > MostShown) {
            const qsizetype more = warnings.size() - MostShown;
            warnings.resize(MostShown);
            warnings << tr("and %n more", nullptr, static_cast<int>(more));
        }
        showMessage(this, QMessageBox::Warning, QApplication::applicationName(),
                    tr("Some lines of %1 are not read:\n%2").arg(shownName, warnings.join(u'\n')));
    }
    return file;
}

void MainWindow::openFile() {
    if (settingsCommands.running())
        return;
    // Text still being typed into a cell counts as a change before any question is asked.
    commitEdits();
    // The command belongs to the device attached at the click, whatever comes while it asks.
    DeviceQuestion question(deviceSession, deviceSession.mark());
    const QString fileName = chooseFile(FileQuestion::Open);
    if (!fileName.isEmpty())
        openSettingsFile(fileName, question);
}

void MainWindow::openWhenReady(const QString& fileName) {
    // Made absolute now, so a later change of the working folder does not move it.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    // Checked at once, so a wrong file is reported when it is given; it is read again when it is
    // opened.
    if (!readableSettingsFile(path, QDir::toNativeSeparators(path)))
        return;
    fileToOpen = path;
    // Panel 1 now says that the file is waiting.
    showSessionMessage();
    if (deviceSession.ready())
        QTimer::singleShot(0, this, &MainWindow::openWaitingFile);
}

void MainWindow::openWaitingFile() {
    // Checked again when run, since the device may have gone, or a command begun, after it was
    // queued.
    if (fileToOpen.isEmpty() || !deviceSession.ready() || settingsCommands.running())
        return;
    commitEdits();
    // Cleared before asking, so the file is offered once whatever the answer, and the status panel
    // stops naming it.
    const QString path = std::exchange(fileToOpen, QString());
    showSessionMessage();
    DeviceQuestion question(deviceSession, deviceSession.mark());
    // Chosen before this communicator was plugged in, maybe for another one: the question
    // stands where Open's file dialog does.
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                    tr("Open %1, given when the tool started? Its values are sent to the "
                       "communicator now logged in.")
                        .arg(QDir::toNativeSeparators(path)),
                    QMessageBox::NoButton, this);
    QPushButton* open = box.addButton(tr("Open"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(open);
    box.setEscapeButton(cancel);
    question.exec(box);
    if (question.deviceGone())
        return sayIfDeviceWent(question);
    // Cancel, Escape or closing the box sends nothing.
    if (box.clickedButton() == open)
        openSettingsFile(path, question);
}

void MainWindow::showSessionMessage() {
    QString text = deviceSession.message();
    QString toolTip = deviceSession.messageToolTip();
    if (!fileToOpen.isEmpty()) {
        // The session's own message keeps the panel's text; the waiting file shows there only when
        // there is none, and it is always added to the tool tip.
        if (text.isEmpty())
            text = tr("Waiting to open %1").arg(QFileInfo(fileToOpen).fileName());
        const QString waiting =
            tr("%1 is opened once a communicator is logged in and its settings are read.")
                .arg(QDir::toNativeSeparators(fileToOpen));
        toolTip = toolTip.isEmpty() ? waiting : toolTip + u'\n' + waiting;
    }
    statusPanels->setPanelText(1, text, toolTip);
}

void MainWindow::openSettingsFile(const QString& fileName, DeviceQuestion& question) {
    const QString shownName = QDir::toNativeSeparators(fileName);
    // usableSettingsFile has already reported any problem.
    const std::optional<IniFile> opened = usableSettingsFile(fileName, shownName);
    if (!opened)
        return;
    const IniFile& file = *opened;
    // confirmReplacing asks only when there are changes not stored.
    if (!confirmReplacing(tr("Opening %1 replaces them.").arg(shownName), question))
        return sayIfDeviceWent(question);

    // A missing entry would empty its setting on the device: say which, and ask.
    const QStringList missing = missingSettings(file);
    QStringList missingNames;
    for (const QString& key : missing)
        missingNames << settingName(key);
    QStringList leaveAlone;
    if (!missing.isEmpty()) {
        QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                        tr("%1 lacks %2 of the %3 settings. Opening it would empty them on the "
                           "device:\n%4")
                            .arg(shownName)
                            .arg(missing.size())
                            .arg(settings.keys().size())
                            .arg(missingNames.join(u'\n')),
                        QMessageBox::NoButton, this);
        QPushButton* empty = box.addButton(tr("Empty them on the device"), QMessageBox::AcceptRole);
        QPushButton* leave = box.addButton(tr("Leave them as they are"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        // Leave is the default button.
        box.setDefaultButton(leave);
        box.setEscapeButton(cancel);
        question.exec(box);
        if (question.deviceGone())
            return sayIfDeviceWent(question);
        // Leave keeps the missing settings out of what is sent; Empty goes on with empty entries;
        // Cancel, Escape or closing the box stops here.
        if (box.clickedButton() == leave)
            leaveAlone = missing;
        else if (box.clickedButton() != empty)
            return;
    }

    const SettingValues fromFile = valuesToOpen(
        file, leaveAlone.isEmpty() ? MissingEntries::Empty : MissingEntries::LeaveAlone);
    // `after` is the model's values with the file's laid over them, and `sent` is the keys the
    // file provides: if fromFile holds 25 of the 28 keys, 25 are checked, and the other 3 keep the
    // model's values in `after`.
    SettingValues after = settings.values();
    QStringList sent;
    for (const QString& key : settings.keys()) {
        if (fromFile.contains(key)) {
            after[key] = fromFile.value(key);
            sent << key;
        }
    }
    // The missing keys are passed only when they are to be emptied, so that their check failures
    // say why.
    if (!confirmSending(after, sent, question, leaveAlone.isEmpty() ? missing : QStringList()))
        return sayIfDeviceWent(question);
    // The mark taken at the click goes with the command.
    settingsCommands.open(fromFile, question.mark());
}

void MainWindow::storeAll() {
    if (settingsCommands.running())
        return;
    commitEdits();
    DeviceQuestion question(deviceSession, deviceSession.mark());
    // Only failures of the storable keys are shown.
    if (!confirmSending(settings.values(), settings.storableKeys(), question))
        return sayIfDeviceWent(question);
    settingsCommands.storeAll(question.mark());
}

void MainWindow::storeChanges() {
    if (settingsCommands.running())
        return;
    commitEdits();
    DeviceQuestion question(deviceSession, deviceSession.mark());
    const QStringList changed = settings.changedKeys();
    // With nothing changed, nothing is asked or sent.
    if (changed.isEmpty())
        return;
    if (!confirmSending(settings.values(), changed, question))
        return sayIfDeviceWent(question);
    settingsCommands.storeChanges(question.mark());
}

void MainWindow::readAgain() {
    if (settingsCommands.running())
        return;
    commitEdits();
    DeviceQuestion question(deviceSession, deviceSession.mark());
    // A device already gone gets no question and no message.
    if (question.deviceGone())
        return;
    if (!confirmReplacing(tr("Reading the settings again replaces them."), question))
        return sayIfDeviceWent(question);
    settingsCommands.readAgain(question.mark());
}

void MainWindow::changePassword() {
    if (settingsCommands.running())
        return;
    // No question is asked here; the command is bound to the device marked now.
    settingsCommands.changePassword(deviceSession.mark());
}

void MainWindow::sayIfDeviceWent(const DeviceQuestion& question) {
    // Nothing is said while the device is still there.
    if (!question.deviceGone())
        return;
    // Shown without waiting: the device plugged in since goes on with its own log-in.
    auto* box = new QMessageBox(QMessageBox::Information, QApplication::applicationName(),
                                tr("The device was unplugged while the question was open, so "
                                   "nothing was sent to it, nor to a device plugged in since."),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void MainWindow::logIn() {
    deviceSession.logInAgain();
}

void MainWindow::commandFinished(const CommandOutcome& outcome) {
    progressLabel->hide();
    progressLabel->clear();
    updateCommands();
    // Asked for while the command ran: closing goes on once the message, if any, is read.
    const bool closing = std::exchange(closeAfterCommand, false);
    const auto goOnClosing = [this] {
        // Clears "Closing...", which stayed until now.
        statusPanels->setPanelText(2, QString());
        close();
    };
    QMessageBox* box = outcomeMessage(outcome);
    if (!box) {
        // Queued, so the window closes after this handler has returned.
        if (closing)
            QTimer::singleShot(0, this, goOnClosing);
        return;
    }
    if (closing)
        connect(box, &QMessageBox::finished, this, goOnClosing, Qt::QueuedConnection);
    // Without a loop of its own: the command ends now, and a log-in it held up (a device plugged
    // in again meanwhile) goes on while the message is read.
    box->open();
}

QMessageBox* MainWindow::outcomeMessage(const CommandOutcome& outcome) {
    // The display name of each key, one per line.
    const auto names = [](const QStringList& keys) {
        QStringList named;
        for (const QString& key : keys)
            named << settingName(key);
        return named.join(u'\n');
    };
    QString text;
    QString details;
    switch (outcome.what) {
    case CommandOutcome::Kind::PasswordChange:
        // Done, or declined (also by a device that went before it was asked): nothing to say.
        if (outcome.done || !outcome.passwordResult)
            return nullptr;
        // wasSent tells a password sent but not acknowledged from one never sent.
        if (wasSent(*outcome.passwordResult))
            text = tr("The device did not acknowledge the new password. It may hold the new "
                      "password or the old one: log in again to find out which (unplug the "
                      "device, plug it in again and try the new password first).");
        else
            text = tr("The new password was not set: %1. The device keeps its old password.")
                       .arg(setResultReason(*outcome.passwordResult, QString()));
        break;
    case CommandOutcome::Kind::ReadAgain: {
        const int total = static_cast<int>(settings.keys().size());
        // When the reading finished with every setting read, there is no message.
        if (outcome.done && outcome.read >= total)
            return nullptr;
        QStringList parts;
        const QString read = tr("Read %1 of %2 settings").arg(outcome.read).arg(total);
        // Not done means the device was unplugged during the reading.
        if (!outcome.done)
            parts << tr("%1: the device was unplugged. The settings not read keep the values "
                        "they had.")
                         .arg(read);
        if (!outcome.notAnswered.isEmpty()) {
            // The first part begins with "Read x of y"; after the unplugging part it goes without
            // it.
            QString part =
                parts.isEmpty()
                    ? tr("%1: no answer for these, which show empty though the device may hold "
                         "values; read the settings again to try once more")
                          .arg(read)
                    : tr("No answer for these, which show empty though the device may hold "
                         "values");
            // Past ten names, the list goes to the details: 12 unanswered keys give a sentence
            // ending in a full stop, and 12 lines of details.
            if (outcome.notAnswered.size() > MostListedInText) {
                part += u'.';
                details = names(outcome.notAnswered);
            } else {
                part += QStringLiteral(":\n") + names(outcome.notAnswered);
            }
            parts << part;
        } else if (outcome.done) {
            parts << tr("%1: the device gave no answer for the others, which show empty though "
                        "it may hold values.")
                         .arg(read);
        }
        // The parts are separated by a blank line.
        text = parts.join(QStringLiteral("\n\n"));
        break;
    }
    case CommandOutcome::Kind::Store:
    case CommandOutcome::Kind::StoreChanges:
    case CommandOutcome::Kind::Open: {
        text = SettingsCommands::failureMessage(outcome.failures);
        // An empty failureMessage means no failure is reported, so there is no box.
        if (text.isEmpty())
            return nullptr;
        // Past ten failures, the full text goes to the details and the text counts them: 14
        // failures with 4 not sent give "4 not sent and 10 sent and not acknowledged ...".
        if (outcome.failures.size() > MostListedInText) {
            details = text;
            const auto unsent = std::ranges::count_if(
                outcome.failures, [](const SendFailure& f) { return !wasSent(f.result); });
            const auto unacknowledged = static_cast<qsizetype>(outcome.failures.size()) - unsent;
            QStringList counts;
            if (unsent > 0)
                counts << tr("%1 not sent").arg(unsent);
            if (unacknowledged > 0)
                counts << tr("%1 sent and not acknowledged (the device may have taken them or "
                             "not; store them again to be sure)")
                              .arg(unacknowledged);
            text = tr("Not every setting was stored on the device: %1. The details name each "
                      "setting, and why.")
                       .arg(counts.join(tr(" and ")));
        }
        break;
    }
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QApplication::applicationName(), text,
                                QMessageBox::Ok, this);
    // The caller shows it with open, and it is deleted on close.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDetailedText(details);
    return box;
}

void MainWindow::saveFile() {
    // The result matters only to closeEvent.
    saveSettingsFile();
}

bool MainWindow::saveSettingsFile() {
    if (settingsCommands.running())
        return false;
    commitEdits();
    const QString fileName = chooseFile(FileQuestion::Save);
    if (fileName.isEmpty())
        return false;
    const QString shownName = QDir::toNativeSeparators(fileName);
    // Before the file is read: reading a pipe would hang, and a device is no settings file.
    if (const QString why = OutputFile::refusal(fileName); !why.isEmpty()) {
        Application::showException(tr("Unable to write to %1: %2.").arg(shownName, why));
        return false;
    }
    IniFile file(fileName);
    // The file holds what the cells hold, or nothing changes; a value the device did not give
    // is no value of the file's, so opening it later leaves the device's as it is.
    const QStringList notRead = settings.notReadKeys();
    // writeSettings returns the values the file cannot hold; when there are any, the message names
    // each one and the file is not written.
    if (const std::vector<CheckFailure> refused = writeSettings(file, settings.values(), notRead);
        !refused.empty()) {
        QStringList lines;
        for (const CheckFailure& failure : refused)
            lines << settingName(failure.key) + QStringLiteral(": ") +
                         shownReason(failure.key, failure.why);
        showMessage(this, QMessageBox::Warning, QApplication::applicationName(),
                    tr("Nothing was saved: %1 cannot hold these values as they are:\n%2")
                        .arg(shownName, lines.join(u'\n')));
        return false;
    }
    // The file is replaced whole or not at all, so a failure leaves the old one intact.
    if (!file.updateFile()) {
        Application::showException(tr("Unable to write to %1").arg(shownName));
        return false;
    }
    // The unanswered settings are listed after saving, without waiting for the message to be read.
    if (!notRead.isEmpty()) {
        QStringList names;
        for (const QString& key : notRead)
            names << settingName(key);
        auto* box = new QMessageBox(
            QMessageBox::Information, QApplication::applicationName(),
            tr("%1 was saved without %n setting(s) the device did not answer, whose values are "
               "not known; opening it leaves them as they are:\n%2",
               nullptr, static_cast<int>(notRead.size()))
                .arg(shownName, names.join(u'\n')),
            QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
    }
    return true;
}

void MainWindow::compareWithFile() {
    if (settingsCommands.running())
        return;
    commitEdits();
    const QString fileName = chooseFile(FileQuestion::Compare);
    if (fileName.isEmpty())
        return;
    const std::optional<IniFile> file =
        usableSettingsFile(fileName, QDir::toNativeSeparators(fileName));
    if (!file)
        return;
    // `device` holds only the values the device gave, and `inFile` only the entries the file has,
    // as CompareDialog takes them.
    SettingValues device;
    SettingValues inFile;
    for (const QString& key : settings.keys()) {
        if (const std::optional<QString> value = settings.deviceValue(key))
            device[key] = *value;
        if (file->entryExists(SettingsSection, key))
            inFile[key] = readSettingEntry(*file, key);
    }
    CompareDialog compare(fileName, settings.values(), device, inFile, this);
    // No DeviceQuestion is used: comparing sends nothing, so the device leaving does not close the
    // dialog.
    if (execWindowModal(compare) != QDialog::Accepted)
        return;
    // Into the grids only, as changes not stored yet: nothing is sent.
    settings.setValues(inFile);
}

bool MainWindow::confirmSending(const SettingValues& values, const QStringList& keys,
                                DeviceQuestion& question, const QStringList& emptied) {
    // Every value is checked, and only failures of the keys to be sent are kept: storing 2
    // changes, a bad value in a third setting is not shown.
    std::vector<CheckFailure> failures = checkSettings(values);
    std::erase_if(failures,
                  [&keys](const CheckFailure& failure) { return !keys.contains(failure.key); });
    for (CheckFailure& failure : failures) {
        // A setting that the file lacks, and that opening would empty, says so before the check's
        // reason.
        if (emptied.contains(failure.key))
            failure.why = tr("not in the file, so it would be emptied: %1").arg(failure.why);
    }
    // The dialog runs through the question, so it closes as declined when the device goes; even a
    // yes counts only while the device is still there.
    return CheckFailuresDialog::sendAnyway(
               failures, values, this,
               [&question](QDialog& dialog) { return question.exec(dialog); }) &&
           !question.deviceGone();
}

bool MainWindow::confirmReplacing(const QString& what, DeviceQuestion& question) {
    const int changes = settings.changeCount();
    // Without changes nothing is asked, but a device already gone still stops the command.
    if (changes == 0)
        return !question.deviceGone();
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                    tr("%1 on the device. %2").arg(SettingsModel::changesText(changes), what),
                    QMessageBox::NoButton, this);
    QPushButton* go = box.addButton(tr("Continue"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Cancel is both the default and the Escape button; only Continue goes on.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    question.exec(box);
    return box.clickedButton() == go && !question.deviceGone();
}

void MainWindow::showEventLog() {
    // Made once, with the main window as parent, and kept; later calls bring it forward.
    if (!logWindow) {
        logWindow = std::make_unique<EventLogWindow>(deviceSession.log(), this);
        EventLogWindow* window = logWindow.get();
        // The chooser suggests a dated name beside the settings files, and asks over the log
        // window.
        window->setCsvFileChooser([window] {
            return askSaveFileName(window, tr("Save event log"),
                                   suggestedFile(tr("Event log"), QStringLiteral("csv")),
                                   tr("CSV files (*.csv)"), QStringLiteral("csv"));
        });
    }
    logWindow->show();
    logWindow->raise();
    logWindow->activateWindow();
}

void MainWindow::saveReport() {
    // Text still being typed into a cell belongs to what the report shows.
    commitEdits();
    // Named by the dialog, ".pdf" included, so that it asked before replacing that file.
    const QString fileName = chooseFile(FileQuestion::Report);
    if (fileName.isEmpty())
        return;
    // The report is gathered from the session as it is now.
    if (!writeVisitReport(visitReportOf(deviceSession), fileName)) {
        Application::showException(
            tr("Unable to write to %1").arg(QDir::toNativeSeparators(fileName)));
        return;
    }
    // The name alone: the log goes into the customer's next report, the technician's folders
    // do not.
    deviceSession.log().addToolEntry(tr("Report saved to %1").arg(QFileInfo(fileName).fileName()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Committed first, so typed text counts among the changes.
    commitEdits();
    // A command is under way: the window closes when it has ended.
    if (settingsCommands.running()) {
        closeAfterCommand = true;
        statusPanels->setPanelText(2, tr("Closing..."),
                                   tr("The tool closes when the running command has ended"));
        // Ignoring the event keeps the window open.
        event->ignore();
        return;
    }
    const QStringList changed = settings.changedKeys();
    if (!changed.isEmpty()) {
        DeviceQuestion question(deviceSession, deviceSession.mark());
        // Without a device to store them on, they can still go to a file.
        const bool storable = storeChangesAction->isEnabled();
        const bool one = changed.size() == 1;
        const QString asked =
            storable ? (one ? tr("Store it before closing?") : tr("Store them before closing?"))
                     : (one ? tr("It cannot be stored on the device now. Save it to a file "
                                 "before closing?")
                            : tr("They cannot be stored on the device now. Save them to a file "
                                 "before closing?"));
        QMessageBox box(
            QMessageBox::Warning, QApplication::applicationName(),
            tr("%1 on the device. %2")
                .arg(SettingsModel::changesText(static_cast<int>(changed.size())), asked),
            QMessageBox::NoButton, this);
        QPushButton* store = nullptr;
        QPushButton* save = nullptr;
        if (storable)
            store = box.addButton(tr("Store changes"), QMessageBox::AcceptRole);
        else
            save = box.addButton(tr("Save to file..."), QMessageBox::AcceptRole);
        // Discard drops nothing itself: the window closes, and the changes go with it.
        QPushButton* discard = box.addButton(tr("Discard"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        // Cancel is both the default and the Escape button.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        execWindowModal(box);
        if (store && box.clickedButton() == store) {
            // Closing goes on once they are stored; what did not go through is named in the
            // message after the command, and the question comes again.
            event->ignore();
            // The sending is confirmed through the question taken before the box, so a device gone
            // meanwhile stops it.
            if (confirmSending(settings.values(), changed, question)) {
                closeAfterCommand = true;
                settingsCommands.storeChanges(question.mark());
            } else {
                sayIfDeviceWent(question);
            }
            return;
        }
        if (save && box.clickedButton() == save) {
            // A cancelled or failed save keeps the window open.
            if (!saveSettingsFile()) {
                event->ignore();
                return;
            }
        } else if (box.clickedButton() != discard) {
            event->ignore();
            return;
        }
    }
    // Discarded, saved, or with nothing changed, the window closes.
    QWidget::closeEvent(event);
}

void MainWindow::showShortcuts() {
    showMessage(this, QMessageBox::Information, tr("Keyboard shortcuts"),
                tr("Ctrl+O\tOpen a settings file\n"
                   "Ctrl+S\tSave the settings to a file\n"
                   "F5\tRead the settings from the device again\n"
                   "Ctrl+Q\tQuit\n\n"
                   "In the grids:\n"
                   "Arrow keys\tGo to another setting; a setting with a choice list or allowed "
                   "characters opens its editor\n"
                   "Enter, F2 or Space\tOpen the editor of the setting\n"
                   "Typing\tEdit a free-text value in place\n"
                   "Enter in an editor\tTake the value\n"
                   "Escape\tLeave the value as it was\n"
                   "Ctrl+C\tCopy a value (not the APN password or the SIM PIN)"));
}

void MainWindow::showUsbAccess() {
    // The help follows the platform's kind of refusal, as showLink does.
    if (platformAccessRefusal() == AccessRefusal::HeldByAnotherProgram) {
        showMessage(this, QMessageBox::Information, tr("USB access"),
                    tr("When the status bar says \"USB: In use\", the communicator is plugged in "
                       "but another program holds it: Windows gives a device that a program has "
                       "opened for itself to no other.\n\n"
                       "Close the other program (another window of this tool, or a tool of your "
                       "own that talks to the communicator). This tool then opens the "
                       "communicator within a second, without a new plug-in."));
        return;
    }
    showMessage(
        this, QMessageBox::Information, tr("USB access"),
        tr("When the status bar says \"USB: No access\", the communicator is plugged in but this "
           "user may not open it.\n\n"
           "The tool's package installs a udev rule, /usr/lib/udev/rules.d/70-talvora-gprs.rules, "
           "that lets the user logged in at the desk open the communicator. After installing it, "
           "reload the rules (udevadm control --reload-rules && udevadm trigger) and plug the "
           "device in again.\n\n"
           "The rule opens the device to the user at the machine's own seat only. Logged in over "
           "SSH or from another seat, give the device to a group of yours with a rule of your own "
           "(see the manual page, talvora-gprs-cli(1)), or run the tool as root."));
}

void MainWindow::showAbout() {
    QMessageBox box(QMessageBox::NoIcon, tr("About Talvora GPRS"),
                    tr("Talvora GPRS %1\n\nConfigures and watches a Talvora GSM/GPRS alarm "
                       "communicator over USB.\n\nQt %2\nhidapi %3")
                        .arg(QLatin1StringView(ToolVersion), QLatin1StringView(qVersion()),
                             HidDevice::libraryVersion()),
                    QMessageBox::Ok, this);
    // The window icon, at 64 pixels, stands in for the message icon.
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    execWindowModal(box);
}
