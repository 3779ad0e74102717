#pragma once

#include "SessionCommand.h"

#include <vector>

#include <QStringList>

struct CheckFailure;
class IniFile;

// read: logs in, and writes the settings the log-in read as a settings file, byte for byte what
// the window's Save writes: to the file of -o, or to standard output. Nothing is written when the
// device did not answer for every setting.
class ReadCommand : public SessionCommand {
    Q_OBJECT
public:
    ReadCommand(const CliOptions& options, const CliOutput& out);

private:
    bool prepare() override;
    void loggedIn() override;
    // Says so and gives true when the name given to -o stands for no file this may write.
    bool refused();
    // Names the values a settings file cannot hold, and what would hold them; false when there
    // are any.
    bool holds(const std::vector<CheckFailure>& refused, const IniFile& file,
               const QString& shownName);

    QStringList unanswered;
};
