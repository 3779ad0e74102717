#pragma once

#include "DeviceText.h"
#include "SignalLevel.h"

#include <functional>

#include <QColor>
#include <QString>

class QLabel;
class QListWidget;
struct StampedText;
struct StatusTexts;

// The colours of the device state: good states dark green (14080), alarm states red.
constexpr QColor GoodColour(0, 55, 0);
constexpr QColor AlarmColour(255, 0, 0);

// The list of last events keeps this many, the oldest on top.
constexpr int MostEventsListed = 10;
// What the connection's event ring gives when it holds nothing.
inline const QString EmptyEventText = QStringLiteral("0");

// The value labels of the " Device State " group and the list of last events.
struct LiveStateLabels {
    QLabel* stINPUT1;
    QLabel* stINPUT2;
    QLabel* stPIN;
    QLabel* stGSM;
    QLabel* stGPRS;
    QLabel* stLINE;
    QLabel* stLASTSTATION;
    QLabel* stMS1;
    QLabel* stMS2;
    QListWidget* lbEvents;
};

// Copies one snapshot of the status texts into the labels and colours them, and takes at most
// one event from `nextEvent` into the list. A GSM signal text that is not a whole number ends
// the refresh after the GSM and GPRS texts are written: nothing after it is refreshed in this
// tick and the queued event stays queued. The GSM label's tool tip gives the level in dBm and
// in a word.
void RefreshLiveState(const StatusTexts& status, const std::function<StampedText()>& nextEvent,
                      const LiveStateLabels& labels);

// Puts the value labels back as they started, "-" in the good colour and no tool tip, for a
// device that has gone. The list of last events keeps its items.
void ClearLiveState(const LiveStateLabels& labels);

// Appends one event text, unless it is the empty-ring text or empty, with the time it arrived
// as its tool tip, and drops the oldest beyond the most listed.
void AddEventText(QListWidget& list, const StampedText& event);
