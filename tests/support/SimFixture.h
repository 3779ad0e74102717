#pragma once

#include "HidDevice.h"
#include "SimCommunicator.h"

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

// Records "Attached" and "Detached" as the reader thread reports them; read on the UI thread.
class StateRecorder : public ChangeStateEvent {
public:
    void stateChanged(const QString& text) override {
        std::lock_guard lock(lock);
        recorded << text;
    }
    QStringList texts() const {
        std::lock_guard lock(lock);
        return recorded;
    }

private:
    mutable std::mutex
        lock; // guards Recorded: appended by the reader thread, read by the UI thread
    QStringList recorded;
};
