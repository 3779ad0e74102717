#pragma once

// Why a communicator that is listed cannot be opened, as this system has it. Linux gives a HID
// device's node to root alone unless a udev rule gives it to the user at the desk. Windows lets
// every user open a HID device, so an open refused there is a sharing violation: another program
// holds the device.
enum class AccessRefusal { NoPermission, HeldByAnotherProgram };

constexpr AccessRefusal platformAccessRefusal() {
#ifdef _WIN32
    return AccessRefusal::HeldByAnotherProgram;
#else
    return AccessRefusal::NoPermission;
#endif
}
