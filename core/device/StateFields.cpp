/*
 * Keeps the single table of the nine state fields, which ties each field to the status code that
 * fills it, its JSON name and its untranslated caption and log name. Lookups by code walk that
 * table, and the caption and log texts are translated at call time in the "StateFields" context
 * under which the table marks them.
 */
#include "StateFields.h"

#include "Reports.h"

#include <QCoreApplication>

const std::array<StateFieldInfo, StateFieldCount>& stateFields() {
    // Built once, on the first call; the entries must stay in the order of StateField, because
    // stateCaption indexes this array by the enum's value.
    static const std::array<StateFieldInfo, StateFieldCount> fields = {{
        {StateField::SimStatus, SimStatusCode, "sim",
         QT_TRANSLATE_NOOP("StateFields", "SIM status"),
         QT_TRANSLATE_NOOP("StateFields", "SIM status")},
        {StateField::GsmSignal, GsmSignalCode, "gsm_signal",
         QT_TRANSLATE_NOOP("StateFields", "GSM signal (0-31)"),
         QT_TRANSLATE_NOOP("StateFields", "GSM signal")},
        {StateField::GprsConnection, GprsStateCode, "gprs",
         QT_TRANSLATE_NOOP("StateFields", "GPRS connection"),
         QT_TRANSLATE_NOOP("StateFields", "GPRS connection")},
        {StateField::Station1, Station1StateCode, "station1",
         QT_TRANSLATE_NOOP("StateFields", "Monitoring station 1"),
         QT_TRANSLATE_NOOP("StateFields", "Monitoring station 1")},
        {StateField::Station2, Station2StateCode, "station2",
         QT_TRANSLATE_NOOP("StateFields", "Monitoring station 2"),
         QT_TRANSLATE_NOOP("StateFields", "Monitoring station 2")},
        {StateField::LineState, LineStateCode, "line",
         QT_TRANSLATE_NOOP("StateFields", "Line state"),
         QT_TRANSLATE_NOOP("StateFields", "Line state")},
        {StateField::LastStation, LastStationCode, "last_station",
         QT_TRANSLATE_NOOP("StateFields", "Last station"),
         QT_TRANSLATE_NOOP("StateFields", "Last station")},
        {StateField::InputZ1, InputZ1Code, "z1", QT_TRANSLATE_NOOP("StateFields", "Z1"),
         QT_TRANSLATE_NOOP("StateFields", "Z1")},
        {StateField::InputZ2, InputZ2Code, "z2", QT_TRANSLATE_NOOP("StateFields", "Z2"),
         QT_TRANSLATE_NOOP("StateFields", "Z2")},
    }};
    return fields;
}

// Linear search over the nine entries; the event code 206 and any code not in the table give null.
const StateFieldInfo* stateFieldOfCode(uint8_t code) {
    for (const StateFieldInfo& info : stateFields()) {
        if (info.code == code)
            return &info;
    }
    return nullptr;
}

QString stateCaption(StateField field) {
    // QT_TRANSLATE_NOOP only marks the text for translation, so it is translated here, in the same
    // context it was marked with.
    return QCoreApplication::translate("StateFields",
                                       stateFields()[static_cast<size_t>(field)].caption);
}

QString stateLogName(uint8_t code) {
    if (const StateFieldInfo* info = stateFieldOfCode(code))
        return QCoreApplication::translate("StateFields", info->logName);
    // A code with no field still gets a log name, e.g. 206 gives "Status 206".
    return QCoreApplication::translate("StateFields", "Status %1").arg(code);
}
