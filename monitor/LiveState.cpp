/*
 * Writes the device's status texts into the device state labels, colouring each by whether it
 * equals its good state, and feeds the list of last events. RefreshLiveState takes the labels in a
 * fixed order and stops after the GPRS text when the GSM text is not a whole number.
 * ClearLiveState resets the labels for a device that has gone, and AddEventText appends an entry
 * and trims the list from the top.
 */
#include "LiveState.h"

#include "ConnHIDCOM.h"
#include "EventLog.h"
#include "SignalLevel.h"

#include <QLabel>
#include <QListWidget>

namespace {

void SetColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Device texts are shown as they come, never as markup.
void SetText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

// Writes the text and colours the label by the text just written.
void ShowState(QLabel* label, const QString& text, const QString& good) {
    SetText(label, text);
    // Compared against the label's own text, so a label showing exactly the good text, such as
    // "IDLE", turns green and any other text red.
    SetColour(label, label->text() == good ? GoodColour : AlarmColour);
}

} // namespace

void RefreshLiveState(const StatusTexts& status, const std::function<StampedText()>& nextEvent,
                      const LiveStateLabels& labels) {
    ShowState(labels.stINPUT1, status.InputZ1, QStringLiteral("IDLE"));
    ShowState(labels.stINPUT2, status.InputZ2, QStringLiteral("IDLE"));
    SetText(labels.stPIN, status.SimStatus);
    SetText(labels.stGSM, status.GsmSignal);
    // The tool tip is set only when it differs, so an unchanged one is not set again on every
    // tick.
    if (const QString signal = DescribeSignal(status.GsmSignal); labels.stGSM->toolTip() != signal)
        labels.stGSM->setToolTip(signal);
    SetText(labels.stGPRS, status.GprsState);
    int level = 0;
    if (!ReadWholeNumber(labels.stGSM->text(), level))
        return;
    SetColour(labels.stGSM, level >= GoodGsmSignal ? GoodColour : AlarmColour);
    // The GPRS text is already written above, but its colour changes only once the GSM level has
    // been read.
    SetColour(labels.stGPRS,
              labels.stGPRS->text() == QStringLiteral("OK") ? GoodColour : AlarmColour);
    ShowState(labels.stLINE, status.LineState, QStringLiteral("ONHOOK"));
    AddEventText(*labels.lbEvents, nextEvent());
    SetText(labels.stLASTSTATION, status.LastStation);
    ShowState(labels.stMS1, status.Station1State, QStringLiteral("OK"));
    ShowState(labels.stMS2, status.Station2State, QStringLiteral("OK"));
}

void ClearLiveState(const LiveStateLabels& labels) {
    for (QLabel* label :
         {labels.stINPUT1, labels.stINPUT2, labels.stPIN, labels.stGSM, labels.stGPRS,
          labels.stLINE, labels.stLASTSTATION, labels.stMS1, labels.stMS2}) {
        SetText(label, QStringLiteral("-"));
        SetColour(label, GoodColour);
        label->setToolTip(QString());
    }
}

void AddEventText(QListWidget& list, const StampedText& event) {
    if (event.Text.isEmpty() || event.Text == EmptyEventText)
        return;
    // Passing the list makes it the item's owner, and the item lands at the bottom.
    auto* item = new QListWidgetItem(event.Text, &list);
    item->setToolTip(LogTimeShown(event.Stamp));
    // With ten listed, an eleventh event drops item 0, the oldest, leaving ten.
    while (list.count() > MostEventsListed)
        delete list.takeItem(0);
}
