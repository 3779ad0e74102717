#pragma once

#include "HidConnection.h"

#include <array>

#include <QString>

// One text of the device's state as the command line shows it: its name in JSON, its caption
// in text (the window's words), and where the connection keeps it.
struct StateField {
    const char* name;
    const char* Caption;
    QString StatusTexts::*text;
};

// The nine texts of the window's " Device State " group, in its order. The status text of the
// latest event is left out: events are taken from the connection's queue.
const std::array<StateField, 9>& stateFields();

// The time for a watch line: local, with milliseconds and the offset from UTC.
QString timeStamp();
