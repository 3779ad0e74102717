/*
 * Builds the simulator panel as three group boxes (device, reports, requests) whose controls write
 * straight into the DemoCommunicator it was given. Changes flow back the other way through the
 * communicator's pluggedChanged and requestReceived signals, and a repeating timer rereads the
 * password, which the tool may change. The status editors come from one table of codes, captions
 * and usual texts, so each status gets the same editable list and the same apply rule.
 */
#include "SimPanel.h"

#include "DemoCommunicator.h"
#include "Reports.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

struct StatusRow {
    uint8_t code;
    const char* caption;
    QStringList choices; // the texts a device uses; any other may be typed
};

// Built once, on the first call; the order of the rows is the order of the editors in the Reports
// form.
const std::vector<StatusRow>& statusRows() {
    static const std::vector<StatusRow> rows = {
        {SimStatusCode, "SIM status:", {"READY", "NO SIM", "PIN ERROR", "PUK"}},
        {GprsStateCode, "GPRS:", {"OK", "WAIT", "NO GPRS"}},
        {Station1StateCode, "Station 1:", {"OK", "NO LINK", "FAIL"}},
        {Station2StateCode, "Station 2:", {"OK", "NO LINK", "FAIL"}},
        {LineStateCode, "Line:", {"ONHOOK", "OFFHOOK", "NO LINE"}},
        {LastStationCode, "Last station:", {"MS1", "MS2"}},
        {InputZ1Code, "Z1:", {"IDLE", "ALARM", "TAMPER"}},
        {InputZ2Code, "Z2:", {"IDLE", "ALARM", "TAMPER"}},
    };
    return rows;
}

// SIA-like event texts: E for a new event, R for its restore, then the event code.
const QStringList& sampleEvents() {
    // The first entry is the text the event box starts with.
    static const QStringList events = {
        QStringLiteral("E130 Z1 alarm"),         QStringLiteral("R130 Z1 restore"),
        QStringLiteral("E131 Z2 alarm"),         QStringLiteral("R131 Z2 restore"),
        QStringLiteral("E602 Periodic test"),    QStringLiteral("E301 AC power loss"),
        QStringLiteral("R301 AC power restore"), QStringLiteral("E354 MS1 link failure"),
    };
    return events;
}

// Editable with NoInsert: a typed text is sent but never added to the list, and setCurrentText
// after addItems shows even a status text that is not among the choices.
QComboBox* makeTextEditor(const QStringList& choices, const QString& current) {
    auto* editor = new QComboBox;
    editor->setEditable(true);
    editor->setInsertPolicy(QComboBox::NoInsert);
    editor->addItems(choices);
    editor->setCurrentText(current);
    return editor;
}

} // namespace

SimPanel::SimPanel(DemoCommunicator& demoDevice, QWidget* parent)
    : QWidget(parent), communicator(demoDevice) {
    setWindowTitle(QStringLiteral("Simulated communicator"));
    // Closing the panel alone leaves the tool running; closing the tool ends the demo.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);

    auto* device = new QGroupBox(QStringLiteral("Device"));
    auto* deviceForm = new QFormLayout(device);
    cbPlugged = new QCheckBox(QStringLiteral("Plugged in (USB)"));
    cbPlugged->setChecked(communicator.plugged());
    deviceForm->addRow(cbPlugged);
    edPassword = new QLineEdit;
    edPassword->setPlaceholderText(QStringLiteral("4 digits, empty: none"));
    edPassword->setMaxLength(4);
    // The validator lets 0 to 4 digits through while typing; only 0 or 4 enable the Set button.
    edPassword->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), this));
    btnPassword = new QPushButton(QStringLiteral("Set"));
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(edPassword);
    passwordRow->addWidget(btnPassword);
    deviceForm->addRow(QStringLiteral("Password:"), passwordRow);
    stPassword = new QLabel;
    deviceForm->addRow(stPassword);
    cbSlow = new QCheckBox(
        QStringLiteral("Slow: answers after %1 ms").arg(DemoCommunicator::SlowLatencyMs));
    deviceForm->addRow(cbSlow);
    cbSilent = new QCheckBox(QStringLiteral("Silent: never answers"));
    deviceForm->addRow(cbSilent);
    layout->addWidget(device);

    auto* reports = new QGroupBox(QStringLiteral("Reports"));
    auto* reportsForm = new QFormLayout(reports);
    seGSM = new QSpinBox;
    seGSM->setRange(0, 31);
    // The status text is read with toInt, so a text that is not a number starts the box at 0.
    seGSM->setValue(communicator.status(GsmSignalCode).toInt());
    reportsForm->addRow(QStringLiteral("GSM signal:"), seGSM);
    for (const StatusRow& row : statusRows()) {
        QComboBox* editor = makeTextEditor(row.choices, communicator.status(row.code));
        reportsForm->addRow(QString::fromLatin1(row.caption), editor);
        cbStatus[row.code] = editor;
        // Copied out of the loop row so each lambda keeps its own code.
        const uint8_t code = row.code;
        // Both signals below can fire for one edit; comparing with the communicator's current text
        // keeps one change from being sent twice.
        const auto apply = [this, code, editor] {
            if (editor->currentText() != communicator.status(code))
                communicator.setStatus(code, editor->currentText());
        };
        connect(editor, &QComboBox::textActivated, this, apply);
        connect(editor->lineEdit(), &QLineEdit::editingFinished, this, apply);
    }
    cbEvent = makeTextEditor(sampleEvents(), sampleEvents().constFirst());
    btnEvent = new QPushButton(QStringLiteral("Send"));
    auto* eventRow = new QHBoxLayout;
    // Stretch 1: the event box takes the width the Send button leaves.
    eventRow->addWidget(cbEvent, 1);
    eventRow->addWidget(btnEvent);
    reportsForm->addRow(QStringLiteral("Event:"), eventRow);
    layout->addWidget(reports);

    auto* requests = new QGroupBox(QStringLiteral("Requests received"));
    auto* requestsLayout = new QVBoxLayout(requests);
    lbRequests = new QListWidget;
    lbRequests->setMinimumHeight(80);
    requestsLayout->addWidget(lbRequests);
    // Stretch 1: extra height of the window goes to the request list.
    layout->addWidget(requests, 1);

    // Two-way link: the box drives the plug state, and the communicator's own changes of it show
    // in the box.
    connect(cbPlugged, &QCheckBox::toggled, &communicator, &DemoCommunicator::setPlugged);
    connect(&communicator, &DemoCommunicator::pluggedChanged, cbPlugged, &QCheckBox::setChecked);
    connect(btnPassword, &QPushButton::clicked, this, &SimPanel::btnPasswordClick);
    connect(edPassword, &QLineEdit::returnPressed, this, &SimPanel::btnPasswordClick);
    connect(edPassword, &QLineEdit::textChanged, this, [this](const QString& text) {
        btnPassword->setEnabled(text.isEmpty() || text.size() == 4);
    });
    connect(cbSlow, &QCheckBox::toggled, &communicator, &DemoCommunicator::setSlow);
    connect(cbSilent, &QCheckBox::toggled, &communicator, &DemoCommunicator::setSilent);
    // The level is sent as decimal text, e.g. 17 becomes "17".
    connect(seGSM, &QSpinBox::valueChanged, this,
            [this](int level) { communicator.setStatus(GsmSignalCode, QString::number(level)); });
    connect(btnEvent, &QPushButton::clicked, this, &SimPanel::btnEventClick);
    connect(&communicator, &DemoCommunicator::requestReceived, this, &SimPanel::addRequest);

    passwordTimer = new QTimer(this);
    passwordTimer->setInterval(PasswordPollMs);
    connect(passwordTimer, &QTimer::timeout, this, &SimPanel::showPassword);
    passwordTimer->start();
    // Called once now so the label is filled before the first tick.
    showPassword();
}

void SimPanel::btnPasswordClick() {
    // The label is refreshed only when setPassword reports true; a rejected text leaves it showing
    // the device's password.
    if (communicator.setPassword(edPassword->text()))
        showPassword();
}

void SimPanel::btnEventClick() {
    // Surrounding spaces are dropped, and a blank text sends nothing.
    const QString text = cbEvent->currentText().trimmed();
    if (!text.isEmpty())
        communicator.sendEvent(text);
}

// Three cases from the optional password: none means the stored "PW" is not four digits and is
// shown raw, an empty one means no password, anything else is the digits the tool will ask for.
void SimPanel::showPassword() {
    const auto digits = communicator.password();
    QString text;
    if (!digits)
        text = QStringLiteral("Opens with no four digits (\"PW\" is %1)")
                   .arg(QString::fromLatin1(communicator.storedPassword()));
    else if (digits->isEmpty())
        text = QStringLiteral("No password: the tool opens it without asking");
    else
        text = QStringLiteral("The tool asks for the password; it is %1").arg(*digits);
    stPassword->setText(text);
}

void SimPanel::addRequest(const QString& request) {
    lbRequests->addItem(request);
    // Capped at RequestsKept: the 201st request drops the oldest; takeItem hands the item back, so
    // it is deleted here.
    while (lbRequests->count() > RequestsKept)
        delete lbRequests->takeItem(0);
    lbRequests->scrollToBottom();
}
