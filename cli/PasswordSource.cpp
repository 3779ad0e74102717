#include "PasswordSource.h"

#include "Terminal.h"

#include <QFile>

std::optional<QString> PasswordSource::take(QString& error) {
    lastTyped = false;
    if (!file.isEmpty()) {
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read the password file %1: %2")
                        .arg(file, source.errorString());
            return std::nullopt;
        }
        return QString::fromLocal8Bit(source.readLine()).trimmed();
    }
    if (const QString value = qEnvironmentVariable(variable).trimmed(); !value.isEmpty())
        return value;
    if (std::optional<QString> entry = askHidden(prompt)) {
        lastTyped = true;
        return entry->trimmed();
    }
    error = QStringLiteral("no password to be had: give %1 or %2, or run on a terminal")
                .arg(QLatin1String(option), QLatin1String(variable));
    return std::nullopt;
}

bool PasswordSource::fromTerminal() const {
    return file.isEmpty() && qEnvironmentVariable(variable).trimmed().isEmpty();
}
