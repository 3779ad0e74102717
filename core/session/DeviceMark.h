#pragma once

// Which device a command works on: the session and the attachment that session's log-in was
// made on. A command checks it before every request, so that nothing it sends reaches a device
// that was pulled out and plugged in (or replaced) since that log-in.
struct DeviceMark {
    int session = 0;
    int attachments = 0;
    bool loggedIn = false; // the session's log-in had succeeded when the mark was taken
};
