#include "CliOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QFileInfo>

bool CliOutput::data(const QByteArray& bytes) {
    if (failed)
        return false;
    // Flushed at once: a watcher's reader sees each line as it comes, and a failed write is
    // seen here rather than at the end.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) !=
            static_cast<size_t>(bytes.size()) ||
        std::fflush(stdout) != 0) {
        error = errno;
        failed = true;
    }
    return !failed;
}

bool CliOutput::line(const QString& text) {
    return data(text.toLocal8Bit() + '\n');
}

bool CliOutput::jsonLine(const QByteArray& json) {
    return data(json + '\n');
}

bool CliOutput::broken() const {
    return failed && error == EPIPE;
}

QString CliOutput::failure() const {
    const QString why = error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                   : QCoreApplication::translate("CliOutput", "write failed");
    return QCoreApplication::translate("CliOutput", "cannot write to standard output: %1").arg(why);
}

void CliOutput::message(const QString& text) const {
    std::fputs(qPrintable(name + QStringLiteral(": ") + text + u'\n'), stderr);
    std::fflush(stderr);
}

QString programName(const QString& path) {
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1StringView(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}
