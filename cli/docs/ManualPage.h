#pragma once

#include <optional>

#include <QString>

// The manual page of the command line: the template's roff with its lines @SYNOPSIS@,
// @COMMANDS@, @OPTIONS@ and @EXIT_STATUS@ made from the command table, and @VERSION@ replaced.
// Nothing, with why in error, when the template lacks one of those lines.
std::optional<QString> manualPage(const QString& manualTemplate, const QString& version,
                                  QString& error);
