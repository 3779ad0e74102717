/*
 * Holds the command line's table of the device's nine state texts, and makes the time stamp for
 * watch lines.
 */
#include "DeviceState.h"

#include <QDateTime>

const std::array<StateField, 9>& stateFields() {
    // Built once on the first call and handed out by reference after that.
    static const std::array<StateField, 9> fields = {{
        {"sim", "SIM status", &StatusTexts::SimStatus},
        {"gsm_signal", "GSM signal (0-31)", &StatusTexts::GsmSignal},
        {"gprs", "GPRS connection", &StatusTexts::GprsState},
        {"station1", "Monitoring station 1", &StatusTexts::Station1State},
        {"station2", "Monitoring station 2", &StatusTexts::Station2State},
        {"line", "Line state", &StatusTexts::LineState},
        {"last_station", "Last station", &StatusTexts::LastStation},
        {"z1", "Z1", &StatusTexts::InputZ1},
        {"z2", "Z2", &StatusTexts::InputZ2},
    }};
    return fields;
}

QString timeStamp() {
    const QDateTime now = QDateTime::currentDateTime();
    // Turned into a fixed offset equal to the local one, so that the ISO text ends with that
    // offset, as in +02:00.
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}
