#pragma once

#include "CommunicatorModel.h"
#include "SettingChecks.h"

#include <algorithm>
#include <functional>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QtTest>

// Helpers of the suites that run inside the virtual machine (vm.sh), against the communicator
// on a USB gadget and the programs built with the real hidapi.

namespace usb {

// Generous: emulation makes everything slower, a machine shared with builds more so.
constexpr int ProgramTimeoutMs = 90000;
// Plug-in to a device the host has enumerated and a program has opened.
constexpr int AttachTimeoutMs = 30000;

// The communicator on a USB gadget (talvora-usb-gadget), steered through its standard input.
// Made unplugged; pulled out and removed when this object goes.
class Gadget {
public:
    explicit Gadget(const QStringList& arguments = {}) {
        process.setProgram(QStringLiteral(TALVORA_USB_GADGET));
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        ready = process.waitForStarted(ProgramTimeoutMs) && readLine() == QLatin1String("ready");
    }
    ~Gadget() {
        if (process.state() == QProcess::NotRunning)
            return;
        command(QStringLiteral("quit"));
        process.closeWriteChannel();
        if (!process.waitForFinished(ProgramTimeoutMs))
            process.kill();
    }
    Gadget(const Gadget&) = delete;
    Gadget& operator=(const Gadget&) = delete;

    bool started() const { return ready; }

    // Runs one command; its reply line, "ok ..." or "error ...".
    QString command(const QString& line) {
        process.write(line.toUtf8() + '\n');
        process.waitForBytesWritten(ProgramTimeoutMs);
        return readLine();
    }
    bool run(const QString& line) {
        const QString reply = command(line);
        if (!reply.startsWith(QLatin1String("ok")))
            qWarning("gadget: %s: %s", qPrintable(line), qPrintable(reply));
        return reply.startsWith(QLatin1String("ok"));
    }
    // Every get and set request received so far: "get KEY" or "set KEY=VALUE".
    QStringList record() {
        const QString reply = command(QStringLiteral("record"));
        QStringList lines;
        const int count = reply.section(u' ', 1, 1).toInt();
        for (int i = 0; i < count; ++i)
            lines << readLine();
        return lines;
    }
    // The set requests among them, as KEY=VALUE.
    QStringList sets() {
        QStringList sets;
        for (const QString& request : record()) {
            if (request.startsWith(QLatin1String("set ")))
                sets << request.mid(4);
        }
        return sets;
    }
    QString valueOf(const QString& key) {
        return command(QStringLiteral("value-of ") + key).mid(3);
    }

private:
    QString readLine() {
        QElapsedTimer waited;
        waited.start();
        while (!process.canReadLine() && waited.elapsed() < ProgramTimeoutMs) {
            if (!process.waitForReadyRead(1000) && process.state() == QProcess::NotRunning)
                break;
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    QProcess process;
    bool ready = false; // the gadget said it is ready
};

// The hidraw nodes the kernel made for HID devices of this vendor and product.
inline QStringList hidrawNodes(const QString& vendorProduct = QStringLiteral("04D8:003F")) {
    QStringList nodes;
    const QDir classDir(QStringLiteral("/sys/class/hidraw"));
    for (const QString& name : classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The HID device's folder is named BUS:VENDOR:PRODUCT.INSTANCE.
        const QString device =
            QFileInfo(classDir.filePath(name + QStringLiteral("/device"))).canonicalFilePath();
        if (QFileInfo(device).fileName().contains(u':' + vendorProduct + u'.', Qt::CaseInsensitive))
            nodes << QStringLiteral("/dev/") + name;
    }
    return nodes;
}

// Waits until the host side has a hidraw node for the plugged-in gadget.
inline bool waitForNode(const QString& vendorProduct = QStringLiteral("04D8:003F"), int count = 1) {
    return QTest::qWaitFor(
        [&] {
            const QStringList nodes = hidrawNodes(vendorProduct);
            return nodes.size() >= count &&
                   std::all_of(nodes.begin(), nodes.end(),
                               [](const QString& node) { return QFile::exists(node); });
        },
        AttachTimeoutMs);
}

// How one run of a program ended.
struct Run {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QString err;
    QString described() const {
        return QStringLiteral("exit %1, stderr: %2").arg(exitCode).arg(err);
    }
};

// Runs the command-line tool built with the real hidapi, without a controlling terminal, so
// that it never asks on one.
inline Run runCli(const QStringList& arguments, const QMap<QString, QString>& variables = {},
                  const QByteArray& input = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TALVORA_PASSWORD"));
    environment.remove(QStringLiteral("TALVORA_NEW_PASSWORD"));
    for (auto it = variables.begin(); it != variables.end(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { setsid(); });
    process.start(QStringLiteral(TALVORA_CLI), arguments);
    Run run;
    if (!process.waitForStarted(ProgramTimeoutMs))
        return run;
    process.write(input);
    process.closeWriteChannel();
    run.finished =
        process.waitForFinished(ProgramTimeoutMs) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The 28 values the gadget starts with, by key.
inline SettingValues sampleValues() {
    SettingValues values;
    for (const auto& [key, value] : CommunicatorModel::sampleSettings())
        values.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    values.remove(QStringLiteral("PW"));
    values.remove(QStringLiteral("VSTR"));
    return values;
}

// Adds a line to the figures the harness prints.
inline void figure(const QString& line) {
    QFile figures(qEnvironmentVariable("TALVORA_USB_FIGURES"));
    if (figures.fileName().isEmpty() || !figures.open(QIODevice::Append))
        return;
    figures.write(line.toUtf8() + '\n');
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace usb
