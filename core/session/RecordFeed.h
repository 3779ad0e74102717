#pragma once

#include "EventLog.h"

#include <vector>

class HidConnection;

// Moves what the reader thread recorded (the device's events, its status changes, its comings
// and goings, and how many reports gave way) into the event log, in their order, each
// attachment's reports under its own "attached" entry. The session runs it at every tick and
// before each of the tool's own entries, so that the log tells what the device did before what
// the tool did.
//
// Threads: UI thread; the connection hands over the reader thread's records under its own lock.
class RecordFeed {
public:
    RecordFeed(HidConnection& connection, EventLog& log);

    // Moves the records waiting in the connection into the log.
    void take();
    // The session acted on this attachment's coming, or its going: the log tells it, unless the
    // reader thread's record of it already did.
    void attached(int attachment);
    // Returns when the log says the device went, so that whatever else tells it says the same.
    qint64 detached(int attachment);

private:
    // The records waiting in the connection as log entries, in their order.
    std::vector<LogEntry> entries();

    HidConnection& connection;
    EventLog& eventLog;
    // The last attachment whose coming, and whose going, the log tells.
    int attachLogged = 0;
    int detachLogged = 0;
    qint64 detachStamp = 0; // the stamp of the last "detached" entry
};
