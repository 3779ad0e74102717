#include "LiveState.h"

#include "DeviceText.h"
#include "SignalLevel.h"

LiveStateView refreshLiveState(const StatusTexts& status) {
    using Colour = LiveStateView::Colour;
    LiveStateView view;
    const auto show = [&](StateField field, Colour shade = Colour::Unchanged) {
        LiveStateView::Field& shown = view.Fields[static_cast<size_t>(field)];
        shown.Refreshed = true;
        shown.Text = status[field];
        shown.Shade = shade;
    };
    const auto goodAt = [&](StateField field, const char* good) {
        return status[field] == QLatin1String(good) ? Colour::Good : Colour::Alarm;
    };
    show(StateField::InputZ1, goodAt(StateField::InputZ1, "IDLE"));
    show(StateField::InputZ2, goodAt(StateField::InputZ2, "IDLE"));
    show(StateField::SimStatus);
    show(StateField::GsmSignal);
    view.SignalToolTip = DescribeSignal(status[StateField::GsmSignal]);
    show(StateField::GprsConnection);
    int level = 0;
    if (!ReadWholeNumber(status[StateField::GsmSignal], level))
        return view;
    view.Fields[static_cast<size_t>(StateField::GsmSignal)].Shade =
        GoodSignal(level) ? Colour::Good : Colour::Alarm;
    view.Fields[static_cast<size_t>(StateField::GprsConnection)].Shade =
        goodAt(StateField::GprsConnection, "OK");
    show(StateField::LineState, goodAt(StateField::LineState, "ONHOOK"));
    view.TakesEvent = true;
    show(StateField::LastStation);
    show(StateField::Station1, goodAt(StateField::Station1, "OK"));
    show(StateField::Station2, goodAt(StateField::Station2, "OK"));
    return view;
}
