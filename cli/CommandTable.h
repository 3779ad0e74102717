#pragma once

#include "CliExit.h"
#include "CliOptions.h"

#include <span>
#include <vector>

#include <QString>

class CliOutput;

// The command line as one table: each command with its arguments, options, exit codes, help and
// the function that runs it. The parser, the dispatcher, --help, the manual page and the shell
// completion are all made from it, so that a new command is one row and the class that does its
// work, and a new option one entry and its field in CliOptions.
//
// Texts for --help are wrapped by hand within 80 columns: a line break in an option's help is
// kept and the line after it indented under the first. They are translated in the context
// "CommandTable". Texts for the manual page are roff.

// An option as the parser, the help, the manual page and the completion know it.
struct OptionInfo {
    char shortName = 0; // 0 for none
    const char* longName = nullptr;
    const char* valueName = nullptr; // "FILE", "SECONDS"; nullptr for a switch
    const char* help = nullptr;
    const char* manual = nullptr; // its paragraph under OPTIONS
    // Takes the option's value into the options; false, with why in error, for a value it
    // cannot take. Nothing for --help and --version, which the parser reads before the rest.
    bool (*store)(CliOptions& options, const QString& value, QString& error) = nullptr;
};

// An option as one command lists it, with its help there when it reads differently.
struct CommandOption {
    const OptionInfo* option;
    const char* help = nullptr;

    const char* shownHelp() const { return help ? help : option->help; }
};

// An exit code with what it means for the program or for one command.
struct ExitCodeInfo {
    CliExit code;
    const char* text;
};

// An argument a command needs, after its name.
struct ArgumentInfo {
    const char* name; // as usage shows it: "FILE"
    QString CliOptions::*value;
    const char* missing; // the usage error when it is not given
};

struct CommandInfo {
    const char* name;
    const char* summary; // its line in the program's help
    std::vector<ArgumentInfo> arguments = {};
    // What its help lists, in that order; the program's options are taken as well.
    std::vector<CommandOption> options;
    std::vector<ExitCodeInfo> exitCodes;
    const char* description; // its help, between the usage and the options
    const char* manual;      // its paragraph under COMMANDS
    // Starts the command from the event loop, which its end quits with the exit code.
    void (*start)(const CliOptions& options, const CliOutput& out);

    bool takes(const OptionInfo& option) const;
};

// Every command, in the order the help and the manual page list them.
const std::vector<CommandInfo>& commandTable();
// The command of that name; nullptr for none.
const CommandInfo* findCommand(const QString& name);
// Every option, in the order the manual page lists them.
std::span<const OptionInfo* const> optionTable();
// The options every command takes, as the program's help lists them.
const std::vector<CommandOption>& programOptions();
// Every exit code of the program, as the program's help and the manual page list them.
const std::vector<ExitCodeInfo>& programExitCodes();
const OptionInfo& helpOption();
const OptionInfo& versionOption();

// A text of the table, translated.
QString tableText(const char* text);
// "-o, --output FILE", "--wait SECONDS"; for a usage line, the first name only: "-o FILE".
QString optionNames(const OptionInfo& option, bool firstOnly = false);
