#pragma once

#include "StateFields.h"

#include <array>

#include <QString>

// What the device state panel shows after one refresh from the device's status texts, field by
// field in the panel's order. A GSM signal text that is not a whole number ends the refresh
// after the GPRS text is written: the fields after that step keep what they showed, and no
// event is taken into the list in that tick.
struct LiveStateView {
    enum class Colour { Unchanged, Good, Alarm };
    struct Field {
        bool refreshed = false; // the text is written
        QString text;
        Colour shade = Colour::Unchanged;
    };
    std::array<Field, StateFieldCount> fields;
    // The GSM signal in dBm and a word, for its label's tool tip; empty for a text that is no
    // signal level.
    QString signalToolTip;
    // Whether the refresh got as far as taking an event into the list.
    bool takesEvent = false;

    const Field& operator[](StateField field) const { return fields[static_cast<size_t>(field)]; }
};

// The refresh of the device state panel over one snapshot of the status texts: the GSM signal
// is good from its threshold to 31; an input is good at "IDLE", the GPRS connection and each
// station's link at "OK", the line at "ONHOOK", each exactly and with case; the SIM status and
// the last station are shown without a colour of their own.
LiveStateView refreshLiveState(const StatusTexts& status);
