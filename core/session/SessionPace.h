#pragma once

// How a program meets the device. The window notices an attach at its next tick and pauses
// before the log-in, as the device has always been given time to settle; a program run for one
// command notices it as the reader thread tells it and asks at once.
struct SessionPace {
    int connectPauseMs = 100;
    bool attachAtOnce = false;
    // Whether a log-in that succeeded reads every setting and the firmware version. A program
    // run for one command that needs neither, as a password change, logs in without them.
    bool readSettings = true;
};
