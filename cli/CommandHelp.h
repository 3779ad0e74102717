#pragma once

#include <QString>

struct CommandInfo;

// The help --help prints, made from the command table; program is the name the program was
// started as. The lines are wrapped for 80 columns whatever that name, as for the installed one.
QString programHelp(const QString& program);
// A command's help; the program's for none.
QString commandHelp(const QString& program, const CommandInfo* command);
