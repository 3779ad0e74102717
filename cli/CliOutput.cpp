#include "CliOutput.h"

#include "SystemFileName.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QFileInfo>

QString escapedControls(const QString& text, bool keepLayout) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        char16_t unit = c.unicode();
        // A byte of a name that is no UTF-8 (SystemFileName) goes out as it came, but one in
        // the C1 range would be obeyed by an 8-bit terminal all the same.
        if (unit >= 0xDC80 && unit <= 0xDC9F)
            unit -= 0xDC00;
        const bool control = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
        if (!control || (keepLayout && (unit == u'\n' || unit == u'\t')))
            escaped += c;
        else
            escaped +=
                QStringLiteral("\\x%1").arg(static_cast<unsigned>(unit), 2, 16, QLatin1Char('0'));
    }
    return escaped;
}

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
    // A file name is said with the bytes it was given as.
    std::fputs(
        systemBytes(name + QStringLiteral(": ") + escapedControls(text, true) + u'\n').constData(),
        stderr);
    std::fflush(stderr);
}

QString programName(const QString& path) {
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1StringView(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}
