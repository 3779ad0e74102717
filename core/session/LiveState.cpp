/*
 * Builds one panel refresh from a status snapshot by writing the fields in panel order. Each
 * input, link and line field is shaded Good only at its exact expected text and Alarm otherwise.
 */
#include "LiveState.h"

#include "DeviceText.h"
#include "SignalLevel.h"

LiveStateView refreshLiveState(const StatusTexts& status) {
    using Colour = LiveStateView::Colour;
    LiveStateView view;
    // Marks the field as written; its shade defaults to Unchanged for fields coloured later or
    // never.
    const auto show = [&](StateField field, Colour shade = Colour::Unchanged) {
        LiveStateView::Field& shown = view.fields[static_cast<size_t>(field)];
        shown.refreshed = true;
        shown.text = status[field];
        shown.shade = shade;
    };
    const auto goodAt = [&](StateField field, const char* good) {
        return status[field] == QLatin1String(good) ? Colour::Good : Colour::Alarm;
    };
    show(StateField::InputZ1, goodAt(StateField::InputZ1, "IDLE"));
    show(StateField::InputZ2, goodAt(StateField::InputZ2, "IDLE"));
    show(StateField::SimStatus);
    show(StateField::GsmSignal);
    view.signalToolTip = describeSignal(status[StateField::GsmSignal]);
    show(StateField::GprsConnection);
    int level = 0;
    // The signal and GPRS fields are already written without a shade. An unreadable signal returns
    // here, leaving both unshaded, every later field unrefreshed and takesEvent false.
    if (!readWholeNumber(status[StateField::GsmSignal], level))
        return view;
    view.fields[static_cast<size_t>(StateField::GsmSignal)].shade =
        goodSignal(level) ? Colour::Good : Colour::Alarm;
    view.fields[static_cast<size_t>(StateField::GprsConnection)].shade =
        goodAt(StateField::GprsConnection, "OK");
    show(StateField::LineState, goodAt(StateField::LineState, "ONHOOK"));
    view.takesEvent = true;
    show(StateField::LastStation);
    show(StateField::Station1, goodAt(StateField::Station1, "OK"));
    show(StateField::Station2, goodAt(StateField::Station2, "OK"));
    return view;
}
