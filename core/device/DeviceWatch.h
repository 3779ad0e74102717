#pragma once

// What tells the device search that a HID device may have come, gone or changed, so that the
// reader thread reads the list of HID devices (which costs the system a fraction of a
// millisecond per device) only then and at the sweep, and sleeps meanwhile: the hidraw nodes'
// folder on Linux, the system's device notifications on Windows (both in HidDevice.cpp), or a
// test's fake.
//
// Threads: made, asked and destroyed on the reader thread. A notice reaches the reader thread's
// wait through descriptor(), through the thread's window messages (Windows), or by the wake that
// HidDevice::setWatchMaker hands to the maker, which any thread may call.
class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;

    // Whether the watch works; while it does not, every search reads the list.
    virtual bool works() const = 0;
    // True when a device may have come, gone or changed since the last call. Takes every notice
    // that waits, so that a burst of them costs one reading of the list. A watch that does not
    // work always says true.
    virtual bool changed() = 0;
    // A descriptor that becomes readable while a notice waits, for the reader thread's poll; -1
    // when notices come otherwise.
    virtual int descriptor() const { return -1; }
};
