/*
 * Takes a password from the first of three sources that has one: the file's first line, then the
 * environment variable, then a hidden prompt on the terminal. When none gives one, it says what is
 * missing.
 */
#include "PasswordSource.h"

#include "Terminal.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("PasswordSource", text);
}

} // namespace

std::optional<QString> PasswordSource::take(QString& error) {
    // Reset on each call, so typed tells only about this entry.
    lastTyped = false;
    if (!file.isEmpty()) {
        QString why;
        const std::optional<QByteArray> line = readFirstLine(file, why);
        if (!line) {
            error = tr("cannot read the password file %1: %2").arg(file, why);
            return std::nullopt;
        }
        // Trimmed, so spaces around the password are not part of the entry.
        const QString entry = QString::fromLocal8Bit(*line).trimmed();
        if (entry.isEmpty()) {
            error =
                tr("the password file %1 is empty (its first line holds the password)").arg(file);
            return std::nullopt;
        }
        return entry;
    }
    if (const QString value = qEnvironmentVariable(variable).trimmed(); !value.isEmpty())
        return value;
    if (std::optional<QString> entry = askHidden(prompt)) {
        lastTyped = true;
        return entry->trimmed();
    }
    // Set but empty, as by a script whose source of it gave nothing: said, since the variable
    // was meant to give it.
    if (qEnvironmentVariableIsSet(variable))
        error = tr("%1 is empty, and there is no terminal to ask on: give the password in %1 or "
                   "in a file named by %2")
                    .arg(QLatin1String(variable), QLatin1String(option));
    else
        error = tr("no password to be had: give %1 or %2, or run on a terminal")
                    .arg(QLatin1String(option), QLatin1String(variable));
    return std::nullopt;
}

// Looks only at the file and the variable; whether a terminal is there is found out only by take.
bool PasswordSource::fromTerminal() const {
    return file.isEmpty() && qEnvironmentVariable(variable).trimmed().isEmpty();
}
