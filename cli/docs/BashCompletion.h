#pragma once

#include <QString>

// A bash completion script for the command line, made from the command table: the commands,
// each command's options, and file names where an option or argument takes a FILE.
QString bashCompletion();
