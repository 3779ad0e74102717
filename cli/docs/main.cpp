/*
 * Build-time tool that reads the manual's template, writes the finished manual page and the bash
 * completion script, and reports each failure on standard error. It exits with 2 for a wrong
 * argument count and 1 for any read, template or write failure.
 */
#include "BashCompletion.h"
#include "ManualPage.h"

#include <cstdio>
#include <optional>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

namespace {

bool writeFile(const QString& fileName, const QString& text) {
    QFile file(fileName);
    const QByteArray bytes = text.toUtf8();
    // Succeeds only when the file opens, is truncated, and takes every byte of the UTF-8 text; a
    // short write counts as failure.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
        return true;
    std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(fileName),
                 qPrintable(file.errorString()));
    return false;
}

} // namespace

// Makes the command line's manual page and bash completion from its command table, at build
// time; not installed.
//
//   talvora-gprs-cli-docs MANUAL_TEMPLATE MANUAL COMPLETION
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program name is the first argument, so exactly three are needed.
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: %s MANUAL_TEMPLATE MANUAL COMPLETION\n", argv[0]);
        return 2;
    }
    QFile manualTemplate(arguments[1]);
    if (!manualTemplate.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(arguments[1]),
                     qPrintable(manualTemplate.errorString()));
        return 1;
    }
    QString error;
    const std::optional<QString> manual = manualPage(QString::fromUtf8(manualTemplate.readAll()),
                                                     QLatin1String(TALVORA_VERSION), error);
    if (!manual) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(arguments[1]), qPrintable(error));
        return 1;
    }
    // && stops at the first failure, so the completion script is not written when the manual page
    // could not be.
    return writeFile(arguments[2], *manual) && writeFile(arguments[3], bashCompletion()) ? 0 : 1;
}
