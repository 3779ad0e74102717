#pragma once

#include "HidDevice.h"
#include "SimCommunicator.h"

#include <functional>
#include <mutex>

#include <QStringList>

// Gives a test a fresh simulated communicator: one communicator (device 0, vendor 04D8,
// product 003F), unplugged, with the default settings; reset again when the test ends.
struct SimFixture {
    SimFixture() {
        simulator().reset();
        simulator().addDevice();
    }
    ~SimFixture() { simulator().reset(); }
    SimFixture(const SimFixture&) = delete;
    SimFixture& operator=(const SimFixture&) = delete;
};

// Records "Attached" and "Detached" as the reader thread reports them (through
// HidDevice::onAttachedChanged, see listener()); read on the UI thread.
class StateRecorder {
public:
    std::function<void(bool)> listener() {
        return [this](bool attached) {
            stateChanged(attached ? QStringLiteral("Attached") : QStringLiteral("Detached"));
        };
    }
    void stateChanged(const QString& text) {
        std::lock_guard guard(lock);
        recorded << text;
    }
    QStringList texts() const {
        std::lock_guard guard(lock);
        return recorded;
    }

private:
    // Guards recorded: appended by the reader thread, read by the UI thread.
    mutable std::mutex lock;
    QStringList recorded;
};
