#pragma once

#include "HidConnection.h"
#include "SimCommunicator.h"

#include <memory>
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

// Records "Attached" and "Detached" as the connection's reader thread tells them; read on the
// test's thread. What it records outlives it, so a connection stopped after it is gone, which
// tells "Detached" once more, writes to nothing freed.
class StateRecorder {
public:
    explicit StateRecorder(HidConnection& connection) {
        QObject::connect(
            &connection, &HidConnection::attachedChanged, &connection,
            [state = state](bool attached) {
                std::lock_guard guard(state->lock);
                state->recorded << (attached ? QStringLiteral("Attached")
                                             : QStringLiteral("Detached"));
            },
            Qt::DirectConnection);
    }
    QStringList texts() const {
        std::lock_guard guard(state->lock);
        return state->recorded;
    }

private:
    struct State {
        // Guards recorded: appended by the reader thread, read by the test's thread.
        std::mutex lock;
        QStringList recorded;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};
