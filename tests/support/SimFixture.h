#pragma once

#include "HidDevice.h"
#include "SimCommunicator.h"

#include <mutex>

#include <QStringList>

// Gives a test a fresh simulated communicator: one communicator (device 0, vendor 04D8,
// product 003F), unplugged, with the default settings; reset again when the test ends.
struct SimFixture {
    SimFixture() {
        Sim().Reset();
        Sim().AddDevice();
    }
    ~SimFixture() { Sim().Reset(); }
    SimFixture(const SimFixture&) = delete;
    SimFixture& operator=(const SimFixture&) = delete;
};

// Records "Attached" and "Detached" as the reader thread reports them; read on the UI thread.
class StateRecorder : public ChangeStateEvent {
public:
    void StateChanged(const QString& text) override {
        std::lock_guard lock(Lock);
        Recorded << text;
    }
    QStringList Texts() const {
        std::lock_guard lock(Lock);
        return Recorded;
    }

private:
    mutable std::mutex
        Lock; // guards Recorded: appended by the reader thread, read by the UI thread
    QStringList Recorded;
};
