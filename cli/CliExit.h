#pragma once

// The program's exit codes. The command table (CommandTable.cpp) says what each means, for the
// program and for each command that can end with it.
enum CliExit {
    ExitDone = 0,
    ExitUsage = 1,
    ExitNoDevice = 2,        // none found within the wait, or unplugged while in use
    ExitLogInFailed = 3,     // wrong password, or none to be had
    ExitNotAcknowledged = 4, // some settings not acknowledged (read: not answered)
    ExitFileRefused = 5,     // a settings file unreadable, unwritable, without [KT5], or failing;
                             // or standard output that cannot be written
    ExitHungUp = 129,        // write stopped by a hang-up of its terminal: 128 and SIGHUP
    ExitInterrupted = 130,   // write stopped by Ctrl+C: 128 and SIGINT
    ExitTerminated = 143,    // write stopped by SIGTERM: 128 and SIGTERM
};
