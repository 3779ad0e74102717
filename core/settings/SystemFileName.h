#pragma once

#include <QByteArray>
#include <QString>

// File names as the system gives them. On Linux a name is bytes, and a name written on another
// system (a USB stick from a Windows 8-bit machine, an old archive) may hold bytes that are no
// UTF-8: QString's own conversion turns each into U+FFFD, so that two such names would become
// one, and the file written would not be the one named. Here each byte that is no part of a
// well-formed UTF-8 sequence becomes a lone surrogate, U+DC80 to U+DCFF, which no decoded name
// holds otherwise, and goes back to the same byte: every name comes back as it was given.
// Elsewhere they are QFile's own conversions. Any thread.

// A name (or any text: an argument, a message) from the system's bytes.
QString fromSystemBytes(const QByteArray& bytes);
// The system's bytes of a name fromSystemBytes gave, or of any other text (as UTF-8 on Linux).
QByteArray systemBytes(const QString& text);
