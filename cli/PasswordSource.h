#pragma once

#include <optional>

#include <QString>

// Where a password comes from, in this order: a file named on the command line (its first
// line), an environment variable, the terminal (typed without echo). Never the command line
// itself, where other users can see it.
class PasswordSource {
public:
    // option: the command-line option that names the file, for messages.
    PasswordSource(const QString& fileName, const char* optionName, const char* variableName,
                   const QString& promptText)
        : file(fileName), option(optionName), variable(variableName), prompt(promptText) {}

    // The entry, or nothing with the reason in error: the file cannot be read, or no source
    // has one (no file, the variable empty or unset, no terminal).
    std::optional<QString> take(QString& error);
    // Whether the latest entry was typed, so that another may be asked for.
    bool typed() const { return lastTyped; }
    // Whether an entry would be typed: no file and no variable given.
    bool fromTerminal() const;

private:
    QString file;
    const char* option;
    const char* variable;
    QString prompt;
    bool lastTyped = false;
};
