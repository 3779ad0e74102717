/*
 * Builds the command table: each option is a constexpr OptionInfo whose store function writes its
 * value into CliOptions, common exit codes are shared rows, and one static vector holds a
 * CommandInfo per command with its options, exit codes, help, manual text and start function. The
 * accessor functions below hand out references, pointers or spans into these statics, so what they
 * return stays valid for the whole run. takes answers whether a command accepts an option by
 * comparing addresses, counting the program-wide options as well. Every text is kept untranslated
 * through QT_TRANSLATE_NOOP and translated later in the context "CommandTable" by tableText. A
 * start function must only be called once a QCoreApplication exists, since the command is parented
 * to it and started from its event loop.
 */
#include "CommandTable.h"

#include "CliOutput.h"
#include "PasswordCommand.h"
#include "ReadCommand.h"
#include "StatusCommand.h"
#include "WatchCommand.h"
#include "WriteCommand.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <QCoreApplication>
#include <QTimer>

namespace {

// Starts the command from the event loop, where its end can quit it. The command belongs to the
// application, which endProcess never destroys: nothing waits for the device's reader thread.
template <typename Command>
void startFromEventLoop(const CliOptions& options, const CliOutput& out) {
    // Created on the heap because it must outlive this function; no pointer to it is kept here.
    auto* command = new Command(options, out);
    // Parenting to the application makes the application the owner, so the command is deleted with
    // it rather than leaked or deleted here.
    command->setParent(QCoreApplication::instance());
    // A zero-delay single shot runs start only once control reaches the event loop, not inside
    // this call; with command as the context object the call is dropped if the command is
    // destroyed first.
    QTimer::singleShot(0, command, &Command::start);
}

// A day: long enough for any plug-in, short enough that the milliseconds fit an int.
constexpr double LongestWaitSeconds = 86400;

// Parses a --wait value. "1.5" gives 1.5 and "0" gives 0, while "abc", "-1" and "90000" give
// nullopt. 86400 seconds is 86,400,000 ms, well under the int maximum of 2,147,483,647.
std::optional<double> readSeconds(const QString& text) {
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // The isfinite test comes before the range tests because NaN compares false with both bounds
    // and would otherwise pass; infinity is refused here too.
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > LongestWaitSeconds)
        return std::nullopt;
    return seconds;
}

// Always succeeds: the path is stored as given and not opened or checked here, and an empty value
// is stored as empty.
constexpr OptionInfo PasswordFile{
    .longName = "password-file",
    .valueName = "FILE",
    .help =
        QT_TRANSLATE_NOOP("CommandTable", "the communicator's password: the first line of FILE"),
    .manual = R"roff(The communicator's password, from the first line of
.IR FILE .
Taken by every command; status and watch do not use it.)roff",
    .store =
        [](CliOptions& options, const QString& value, QString&) {
            options.passwordFile = value;
            return true;
        },
};

// Its store is the only one in the table that can fail.
constexpr OptionInfo Wait{
    .longName = "wait",
    .valueName = "SECONDS",
    .help = QT_TRANSLATE_NOOP("CommandTable", "wait this long for a communicator to be plugged in\n"
                                              "(default 1; 0 takes only one plugged in already)"),
    .manual =
        R"roff(How long status, read, write and password wait for a communicator to be plugged in: default 1,
at most a day.
0 (or anything under a tenth of a second) takes only a communicator plugged in already, giving it
the tenth of a second it takes to be opened.)roff",
    .store =
        [](CliOptions& options, const QString& value, QString& error) {
            // A value that fails the check leaves waitSeconds as it was, so an earlier valid
            // --wait still holds.
            const std::optional<double> seconds = readSeconds(value);
            if (!seconds) {
                // %1 becomes the limit of 86400 and %2 the text exactly as given, so the message
                // shows what was typed.
                error = QCoreApplication::translate(
                            "CommandTable", "--wait takes a number of seconds from 0 (only a "
                                            "communicator plugged in already) to %1, not '%2'.")
                            .arg(LongestWaitSeconds)
                            .arg(value);
                // false tells the caller that error now holds the reason; on success error is left
                // untouched.
                return false;
            }
            // Dereferencing is safe here because the nullopt case returned above.
            options.waitSeconds = *seconds;
            return true;
        },
};

// A switch: valueName is left nullptr, and its store ignores the value it is handed.
constexpr OptionInfo Json{
    .longName = "json",
    .help = QT_TRANSLATE_NOOP("CommandTable", "JSON instead of text"),
    .manual = R"roff(status: one JSON object,
.BR attached ,
.B time
(ISO 8601, as
.B watch
gives it),
.B node
and
.B serial
of the communicator,
.BR firmware ,
.B gsm
(the GSM signal level as a number)
and
.B state
with the texts
.BR sim ,
.BR gsm_signal ,
.BR gprs ,
.BR station1 ,
.BR station2 ,
.BR line ,
.BR last_station ,
.B z1
and
.BR z2 .
watch: JSON Lines, one object per line with
.BR time ,
.B type
.RB ( attached ,
.BR detached ,
.B status
or
.BR event )
and, as the type needs,
.B name
(one of the names above) and
.BR text .)roff",
    .store =
        [](CliOptions& options, const QString&, QString&) {
            // Setting it twice has the same effect as setting it once.
            options.json = true;
            return true;
        },
};

// Only Output and Help have a short name, so only they print a "-x, " part in optionNames.
constexpr OptionInfo Output{
    .shortName = 'o',
    .longName = "output",
    .valueName = "FILE",
    .help = QT_TRANSLATE_NOOP("CommandTable", "write FILE instead of standard output"),
    .manual = R"roff(read: write
.I FILE
instead of standard output.)roff",
    .store =
        [](CliOptions& options, const QString& value, QString&) {
            // "-" is standard output, as it is standard input for write.
            options.output = value == QLatin1String("-") ? QString() : value;
            // An empty output is how "-" is stored, so any other value, even one spelling a path
            // to standard output, is kept as a file name.
            return true;
        },
};

// A switch whose store only sets the flag; how the values are compared belongs to the write
// command.
constexpr OptionInfo ChangedOnly{
    .longName = "changed-only",
    .help = QT_TRANSLATE_NOOP("CommandTable", "read the communicator's values first and send only\n"
                                              "those that differ from the file's"),
    .manual =
        R"roff(write: read the communicator's values first and send only those that differ from the file's.
A setting the communicator does not answer for is sent.)roff",
    .store =
        [](CliOptions& options, const QString&, QString&) {
            // Like the other switches, it cannot fail and ignores its value.
            options.changedOnly = true;
            return true;
        },
};

// A switch whose store only sets options.force.
constexpr OptionInfo Force{
    .longName = "force",
    .help = QT_TRANSLATE_NOOP("CommandTable", "send values that fail their checks all the same"),
    .manual =
        R"roff(write: send values that fail their checks all the same; each is still named.)roff",
    .store =
        [](CliOptions& options, const QString&, QString&) {
            // Setting it has no effect on which checks run; it only sets the flag.
            options.force = true;
            return true;
        },
};

// A switch whose store only sets options.emptyMissing.
constexpr OptionInfo EmptyMissing{
    .longName = "empty-missing",
    .help =
        QT_TRANSLATE_NOOP("CommandTable", "send the settings the file lacks as empty values, as\n"
                                          "the window's Open does when told to empty them"),
    .manual =
        R"roff(write: send each setting the file lacks as an empty value, as the window's Open does when told
to empty them, instead of leaving it as it is on the communicator.)roff",
    .store =
        [](CliOptions& options, const QString&, QString&) {
            // Repeating the switch has the same effect as giving it once.
            options.emptyMissing = true;
            return true;
        },
};

// Listed only by password; like PasswordFile, its store keeps the path without reading it.
constexpr OptionInfo NewPasswordFile{
    .longName = "new-password-file",
    .valueName = "FILE",
    .help = QT_TRANSLATE_NOOP("CommandTable", "the new password: the first line of FILE"),
    .manual = R"roff(password: the new password, from the first line of
.IR FILE .)roff",
    .store =
        [](CliOptions& options, const QString& value, QString&) {
            // Stored as given; the first-line rule in its help is applied elsewhere.
            options.newPasswordFile = value;
            return true;
        },
};

// No store is given, so store stays nullptr; Help and Version are the only entries without one.
constexpr OptionInfo Help{
    .shortName = 'h',
    .longName = "help",
    .help = QT_TRANSLATE_NOOP("CommandTable", "this help; after a command, that command's help"),
    // The manual page follows this with each command's exit codes.
    .manual =
        R"roff(The program's help; after a command, that command's help, whose exit codes are those that
command can end with (see EXIT STATUS):)roff",
};

// Also has no store; versionOption returns this object so that it can be told apart from the rest.
constexpr OptionInfo Version{
    .longName = "version",
    .help = QT_TRANSLATE_NOOP("CommandTable", "the version"),
    .manual = R"roff(The version.)roff",
};

// The order of the manual page; a command that takes none of several options given names the
// first of them in this order.
constexpr std::array<const OptionInfo*, 10> Options{
    &PasswordFile,    &Wait, &Json,   &Output, &ChangedOnly, &Force, &EmptyMissing,
    &NewPasswordFile, &Help, &Version};

// Exit codes that read alike for the program and the commands that end with them.
constexpr ExitCodeInfo Done{ExitDone, QT_TRANSLATE_NOOP("CommandTable", "done")};
// Shared rows are copied into each command's exitCodes vector; a command that needs other wording
// gives its own row with the same code, as status does for ExitNoDevice.
constexpr ExitCodeInfo Usage{ExitUsage, QT_TRANSLATE_NOOP("CommandTable", "wrong usage")};
// The text covers every way of failing to get a communicator, so read, write and password can
// share it; status has its own row because it lists "does not answer" instead.
constexpr ExitCodeInfo NoDevice{
    ExitNoDevice,
    QT_TRANSLATE_NOOP("CommandTable",
                      "no communicator found (within --wait), none this user may open, more than "
                      "one attached, or it was unplugged or stopped answering while in use")};
// Shared by read, write and password, the commands that log in.
constexpr ExitCodeInfo LogInFailed{
    ExitLogInFailed,
    QT_TRANSLATE_NOOP("CommandTable", "wrong password, or none to be had: no --password-file, no "
                                      "TALVORA_PASSWORD and no terminal to ask on")};
// read, write and the program share this text; password has its own row with the same code.
constexpr ExitCodeInfo NotAcknowledged{
    ExitNotAcknowledged,
    QT_TRANSLATE_NOOP("CommandTable",
                      "some settings not acknowledged by the communicator (read: not answered)")};
// This row and the next two are listed only for write and the program.
constexpr ExitCodeInfo HungUp{
    ExitHungUp,
    QT_TRANSLATE_NOOP("CommandTable",
                      "write ended by a hang-up of its terminal (SIGHUP), as when an SSH "
                      "connection drops: the request under way ended, the rest was not sent")};
constexpr ExitCodeInfo Interrupted{
    ExitInterrupted,
    QT_TRANSLATE_NOOP("CommandTable", "write interrupted by Ctrl+C (SIGINT): the request under "
                                      "way ended, the rest was not sent")};
// Says "in the same way" because the help lists it right after Interrupted.
constexpr ExitCodeInfo Terminated{
    ExitTerminated, QT_TRANSLATE_NOOP("CommandTable", "write ended by SIGTERM in the same way")};

} // namespace

// A function-local static is built on the first call, with initialization that is thread-safe in
// C++, and every later call returns the same vector. Pointers from findCommand therefore stay
// valid for the rest of the run.
const std::vector<CommandInfo>& commandTable() {
    // Designated initializers must follow the order of CommandInfo's fields. A row without
    // .arguments gets the empty default, and only write lists an argument.
    static const std::vector<CommandInfo> table{
        {
            .name = "status",
            .summary = QT_TRANSLATE_NOOP(
                "CommandTable", "whether a communicator is attached, its firmware and its state"),
            .options = {{&Wait},
                        {&Json, QT_TRANSLATE_NOOP(
                                    "CommandTable",
                                    "one JSON object instead of text: \"attached\", \"time\",\n"
                                    "\"node\", \"serial\", \"firmware\", \"gsm\" (a number)\n"
                                    "and \"state\" with the texts")}},
            .exitCodes = {Done,
                          Usage,
                          {ExitNoDevice,
                           QT_TRANSLATE_NOOP("CommandTable",
                                             "no communicator attached (within --wait), none "
                                             "this user may open, more than one attached, it "
                                             "was unplugged, or it does not answer")},
                          {ExitFileRefused,
                           QT_TRANSLATE_NOOP("CommandTable", "standard output cannot be written")}},
            .description = QT_TRANSLATE_NOOP(
                "CommandTable",
                "Tells whether a communicator is attached and, if it is, its firmware version\n"
                "and the state it reports: SIM status, GSM signal, GPRS connection, monitoring\n"
                "stations 1 and 2, line state, last station, inputs Z1 and Z2. It waits up to\n"
                "two seconds for the communicator's status reports. No password is needed.\n"
                "Without a communicator, with one this user may not open, with more than one,\n"
                "when it is unplugged meanwhile or does not answer, it says so and exits with\n"
                "2."),
            .manual =
                R"roff(Tells whether a communicator is attached and, if it is, its firmware version and the state it
reports: SIM status, GSM signal, GPRS connection, monitoring stations 1 and 2, line state,
last station, inputs Z1 and Z2.
It waits up to two seconds for the communicator's status reports.
No password is needed.
Without a communicator it prints
.B "Communicator: not attached"
(or
.B {"attached":false,...}
with
.BR \-\-json )
and exits with 2.
So it does, naming the case on that line and on standard error, for a communicator this user
may not open
.RB ( "no access" ;
.B {"attached":false,"access":false,"node":...}
in JSON), for more than one attached (their number; in JSON
.B communicators
lists each
.BR node ,
.B product
and
.BR serial ),
for one unplugged meanwhile
.RB ( unplugged ;
.B {"attached":false,"unplugged":true}
in JSON) and for one that answers no request (its state as it reports it, the firmware
version as
.BR "(no answer)" ;
.B {"answering":false,"firmware":null,...}
in JSON).)roff",
            .start = &startFromEventLoop<StatusCommand>,
        },
        {
            .name = "read",
            .summary = QT_TRANSLATE_NOOP("CommandTable",
                                         "read the 28 settings and write them as a settings file"),
            .options = {{&Output}, {&Wait}, {&PasswordFile}},
            .exitCodes = {Done,
                          Usage,
                          NoDevice,
                          LogInFailed,
                          NotAcknowledged,
                          {ExitFileRefused,
                           QT_TRANSLATE_NOOP(
                               "CommandTable",
                               "FILE is no regular file or cannot be written, or cannot hold a "
                               "value as it is; or standard output cannot be written")}},
            .description = QT_TRANSLATE_NOOP(
                "CommandTable",
                "Logs in, reads the 28 settings and writes them as a settings file, the same\n"
                "bytes as the window's Save writes into a new file: a [KT5] section with one\n"
                "KEY=value line per setting, lines ending in CR LF. Into an existing FILE it\n"
                "writes as Save does: only the values change, comments, other sections and\n"
                "line ends stay, and the file is replaced whole or not at all. FILE must be a\n"
                "regular file (a symbolic link to one is followed) or a new one; a new file\n"
                "is readable by its owner only, a replaced one keeps its mode and owner. When\n"
                "the communicator leaves a setting unanswered, or FILE cannot hold a value as\n"
                "it is, nothing is written (exit 4, exit 5)."),
            .manual =
                R"roff(Logs in, reads the 28 settings and writes them as a settings file: the same bytes as the
window's Save writes into a new file, a
.B [KT5]
section with one
.I KEY=value
line per setting, lines ending in CR LF.
Into an existing
.I FILE
it writes as Save does: only the values change; comments, blank lines, other sections,
line ends and the file's encoding (8-bit, UTF-8 or UTF-16) stay, and the file is replaced whole
or not at all.
.I FILE
must be a regular file, a symbolic link to one (the file it points at is written and the link
stays) or a name that holds nothing yet; a folder, a device such as
.IR /dev/null ,
a pipe, a socket or a name in a folder that does not exist is refused before the communicator
is asked (exit 5).
A new file is readable and writable by its owner only, as it holds the SIM PIN and the APN
password; a replaced file keeps its mode, and its owner and group where the user may give them.
When the communicator leaves a setting unanswered, nothing is written and the exit code is 4.
When the file cannot hold a value as it is (a new file is 8-bit text and takes no letter beyond
Latin-1), nothing is written, the value is named and the exit code is 5.
A value whose 8-bit bytes would read back as UTF-8 is held by a UTF-8 file: make one that begins
with the byte-order mark
.RB ( "printf '\e357\e273\e277' > site.kt5" )
and read into it
.RB ( "\-o site.kt5" ).
The APN password is never shown in these messages.)roff",
            .start = &startFromEventLoop<ReadCommand>,
        },
        {
            .name = "write",
            .summary = QT_TRANSLATE_NOOP(
                "CommandTable", "check a settings file and send its values to the communicator"),
            .arguments = {{"FILE", &CliOptions::file,
                           QT_TRANSLATE_NOOP(
                               "CommandTable",
                               "The command write needs the settings file to send.")}},
            .options = {{&ChangedOnly}, {&EmptyMissing}, {&Force}, {&Wait}, {&PasswordFile}},
            .exitCodes = {Done,
                          Usage,
                          NoDevice,
                          LogInFailed,
                          NotAcknowledged,
                          {ExitFileRefused,
                           QT_TRANSLATE_NOOP(
                               "CommandTable",
                               "FILE cannot be read, is no regular file or is larger than 1 "
                               "MiB, has no [KT5] section or none of the settings, or holds "
                               "values that fail their checks")},
                          HungUp,
                          Interrupted,
                          Terminated},
            .description = QT_TRANSLATE_NOOP(
                "CommandTable",
                "Checks the values of the settings file FILE ('-' for standard input) with the\n"
                "window's checks, logs in and sends them in the window's order: table by\n"
                "table, each table by caption. A setting the file lacks is left as it is on\n"
                "the communicator, and named. Entries given twice (the first counts), a\n"
                "second [KT5] section and unknown entries are not read, and named. Values\n"
                "that fail their checks are named, and then nothing is sent (exit 5).\n"
                "Afterwards each setting the communicator did not acknowledge (it may have\n"
                "taken it) is named (exit 4). Ctrl+C, SIGTERM or a hang-up (SIGHUP) while\n"
                "sending lets the request under way end, then stops and names the settings\n"
                "sent and those not sent. FILE must be a regular file (not a folder, device\n"
                "or pipe) of at most 1 MiB; standard input is read up to 1 MiB (exit 5\n"
                "beyond)."),
            .manual = R"roff(Checks the values of the settings file
.I FILE
.RB ( \- " for standard input)"
with the window's checks, logs in and sends them in the window's order: table by table, each
table by caption.
.I FILE
must be a regular file (or a symbolic link to one) of at most 1 MiB; a folder, a device such as
.IR /dev/zero ,
a pipe or a socket is refused before it is opened, and standard input is read up to 1 MiB
(exit 5 beyond: a real settings file holds under 2 kB).
The file is read as the window reads it: 8-bit text as Windows writes it, UTF-8 with or without
a byte-order mark (a file whose bytes above 0x7F all form UTF-8 sequences), or UTF-16 after its
mark.
A setting the file lacks is left as it is on the communicator, and named; with
.B \-\-empty\-missing
it is sent as an empty value.
An entry given twice (the first counts), a second
.B [KT5]
section and entries that are none of the settings are not read, and each is named in a warning.
Values that fail their checks are named, and then nothing is sent (exit 5) unless
.B \-\-force
is given.
Afterwards each setting the communicator did not acknowledge is named, as not acknowledged
(the device may have taken it), and each one not sent with why (exit 4, or 2 when it was
unplugged meanwhile).
Ctrl+C,
.B SIGTERM
or a hang-up of the terminal
.RB ( SIGHUP ,
as when an SSH connection drops) while the settings are sent lets the request under way end,
then stops, names the settings sent and those not sent, and exits with 130 (143 for
.BR SIGTERM ,
129 for
.BR SIGHUP ).
A Ctrl+C while
.B write
waits for standard input or for a password pipe ends it at once (exit 130).)roff",
            .start = &startFromEventLoop<WriteCommand>,
        },
        {
            .name = "watch",
            .summary = QT_TRANSLATE_NOOP(
                "CommandTable", "print state changes and events as they come, until interrupted"),
            .options = {{&Json, QT_TRANSLATE_NOOP(
                                    "CommandTable",
                                    "JSON Lines: one object per line, with \"time\", \"type\"\n"
                                    "(attached, detached, status or event) and, as the\n"
                                    "type needs, \"name\" and \"text\"")}},
            .exitCodes = {Done,
                          Usage,
                          {ExitFileRefused,
                           QT_TRANSLATE_NOOP("CommandTable",
                                             "standard output cannot be written (one whose "
                                             "reader has gone ends with 0)")}},
            .description = QT_TRANSLATE_NOOP(
                "CommandTable",
                "Prints each change of the communicator's state and each of its events as it\n"
                "comes, one line each, beginning with the time; also when the communicator is\n"
                "plugged in or out. Runs until interrupted (Ctrl+C), then exits with 0, as it\n"
                "does when standard output is closed. No password is needed."),
            .manual =
                R"roff(Prints each change of the communicator's state and each of its events as it comes, one line
each, beginning with the local time it arrived (ISO 8601, with milliseconds and the offset from
UTC); also when the communicator is plugged in or out.
Every change is printed, however soon another follows it, in the order they came; the times
never go backwards, also after the clock is set back (a line takes the time of the one before
it then).
Control characters in the device's texts are printed as escapes such as
.BR \ex1b ,
so that they do not act on the terminal; JSON escapes them as JSON does.
Runs until interrupted (Ctrl+C,
.B SIGTERM
or a hang-up of the terminal,
.BR SIGHUP ),
then exits with 0.
No password is needed.)roff",
            .start = &startFromEventLoop<WatchCommand>,
        },
        {
            .name = "password",
            .summary = QT_TRANSLATE_NOOP("CommandTable", "set a new four-digit password"),
            .options = {{&NewPasswordFile}, {&Wait}, {&PasswordFile}},
            .exitCodes = {Done,
                          Usage,
                          NoDevice,
                          LogInFailed,
                          {ExitNotAcknowledged,
                           QT_TRANSLATE_NOOP(
                               "CommandTable",
                               "the new password not acknowledged by the communicator")},
                          {ExitFileRefused,
                           QT_TRANSLATE_NOOP("CommandTable",
                                             "standard output is closed (nothing was done)")}},
            .description = QT_TRANSLATE_NOOP(
                "CommandTable",
                "Logs in and sets a new password of four digits. The new password comes from\n"
                "--new-password-file, else from the environment variable\n"
                "TALVORA_NEW_PASSWORD, else it is asked twice on the terminal without echo;\n"
                "a new password that is not four digits is wrong usage (exit 1). Once a\n"
                "communicator has a password it can be changed but not removed."),
            .manual = R"roff(Logs in and sets a new password of four digits.
The new password comes from
.BR \-\-new\-password\-file ,
else from the environment variable
.BR TALVORA_NEW_PASSWORD ,
else it is asked twice on the terminal without echo.
A new password that is not four digits is wrong usage (exit 1).
Once a communicator has a password it can be changed but not removed.)roff",
            .start = &startFromEventLoop<PasswordCommand>,
        },
    };
    // Returned by reference; the rows are never copied.
    return table;
}

// Looks for the option first in the command's own list and then in programOptions. For example,
// status lists neither --password-file nor --help, yet takes both through programOptions.
bool CommandInfo::takes(const OptionInfo& option) const {
    // Matches by address, not by name, so only the static OptionInfo objects above are found; a
    // copy of one would not match.
    const auto listed = [&option](const CommandOption& entry) { return entry.option == &option; };
    return std::any_of(options.begin(), options.end(), listed) ||
           std::any_of(programOptions().begin(), programOptions().end(), listed);
}

// A linear scan over the five rows with an exact, case-sensitive comparison: "write" finds its
// row, "Write" or "" gives nullptr.
const CommandInfo* findCommand(const QString& name) {
    // Iterates by reference so that the returned address points into the static table, not at a
    // copy.
    for (const CommandInfo& command : commandTable()) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    // nullptr is the only result for a name that matches no row.
    return nullptr;
}

// The span views the namespace-scope array, which has static storage, so it never dangles; the
// array has 10 entries.
std::span<const OptionInfo* const> optionTable() {
    return Options;
}

// Also a function-local static, so takes compares against the same addresses on every call.
const std::vector<CommandOption>& programOptions() {
    // --password-file too, so that a script can give it alike to every command.
    static const std::vector<CommandOption> options{{&PasswordFile}, {&Help}, {&Version}};
    // Help and Version are here, so every command's takes returns true for them.
    return options;
}

// Lists every code any command can end with. ExitFileRefused has its own broader text here,
// covering reading, writing and standard output at once.
const std::vector<ExitCodeInfo>& programExitCodes() {
    static const std::vector<ExitCodeInfo> codes{
        Done,
        Usage,
        NoDevice,
        LogInFailed,
        NotAcknowledged,
        {ExitFileRefused,
         QT_TRANSLATE_NOOP("CommandTable",
                           "a settings file that cannot be read or written, is no regular file "
                           "or is larger than 1 MiB, has no [KT5] section or none of the "
                           "settings, or holds values that fail their checks or that it cannot "
                           "hold; or standard output that cannot be written")},
        HungUp,
        Interrupted,
        Terminated,
    };
    // The order of the rows is the order in which they are listed.
    return codes;
}

// Returns the same object the tables point at, so a caller can compare its address with entries
// such as those takes looks at.
const OptionInfo& helpOption() {
    return Help;
}

// Same as helpOption, for --version.
const OptionInfo& versionOption() {
    return Version;
}

// Uses the same context string as every QT_TRANSLATE_NOOP above; with no translation loaded, Qt
// returns the source text unchanged.
QString tableText(const char* text) {
    return QCoreApplication::translate("CommandTable", text);
}

// Output gives "-o, --output FILE", or "-o FILE" with firstOnly. Wait has no short name, so it
// gives "--wait SECONDS" either way. Json gives "--json".
QString optionNames(const OptionInfo& option, bool firstOnly) {
    QString names;
    // A zero shortName means there is none, so nothing is written for it.
    if (option.shortName != 0)
        names = u'-' + QChar::fromLatin1(option.shortName);
    // The long name is added when there is no short name, even with firstOnly, so the result is
    // never empty. The comma goes in only when a short name came first.
    if (names.isEmpty() || !firstOnly)
        names += (names.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("--") +
                 QLatin1String(option.longName);
    // Switches have a null valueName, so no value name is appended for them.
    if (option.valueName != nullptr)
        names += u' ' + QLatin1String(option.valueName);
    return names;
}
