#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>

// The text of a PDF as poppler's pdftotext reads it, every run of blanks and line ends made one
// blank, and its number of pages; on failure the empty text and the reason in `error`. With its
// layout kept, each row of a table reads as one line; without, each column of a table is read
// top to bottom, so that the lines of a cell follow one another.
inline QString pdfText(const QString& path, int& pages, QString& error, bool layout = true) {
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
    if (pdftotext.isEmpty() || pdfinfo.isEmpty()) {
        error = "pdftotext or pdfinfo missing: scripts/deps poppler-utils installs them";
        return {};
    }
    QProcess info;
    info.start(pdfinfo, {path});
    info.waitForFinished(30000);
    const QRegularExpressionMatch match =
        QRegularExpression("Pages:\\s+(\\d+)")
            .match(QString::fromUtf8(info.readAllStandardOutput()));
    pages = match.hasMatch() ? match.captured(1).toInt() : -1;
    QProcess text;
    text.start(pdftotext, layout ? QStringList{"-layout", path, "-"} : QStringList{path, "-"});
    if (!text.waitForFinished(30000) || text.exitCode() != 0) {
        error = "pdftotext failed: " + QString::fromUtf8(text.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(text.readAllStandardOutput()).simplified();
}
