#pragma once

#include <array>
#include <cstdint>

#include <QString>

// The nine texts of the device's state, in the order the window shows them.
enum class StateField : quint8 {
    SimStatus,
    GsmSignal,
    GprsConnection,
    Station1,
    Station2,
    LineState,
    LastStation,
    InputZ1,
    InputZ2,
};
constexpr int StateFieldCount = 9;

// One text of the device's state: the status report that carries it, its name in the command
// line's JSON, its caption (the window's label without its colon, the report's and the command
// line's) and its name in the event log.
struct StateFieldInfo {
    StateField field;
    uint8_t code;
    const char* jsonName;
    const char* caption;
    const char* logName;
};

// Every state field, in the window's order: the one list the window, the command line, the log
// and the report take their words from.
const std::array<StateFieldInfo, StateFieldCount>& stateFields();
// The field a status code fills; null for a code that fills none (the event's, 206, and any
// code not a status).
const StateFieldInfo* stateFieldOfCode(uint8_t code);
// The caption and the log's name, translated.
QString stateCaption(StateField field);
QString stateLogName(uint8_t code);

// The device's latest status reports: one text per state field, and the latest event's text.
struct StatusTexts {
    std::array<QString, StateFieldCount> texts;
    QString eventText; // 206

    const QString& operator[](StateField field) const { return texts[static_cast<size_t>(field)]; }
    QString& operator[](StateField field) { return texts[static_cast<size_t>(field)]; }
    bool operator==(const StatusTexts&) const = default;
};
