#include "GadgetCommunicator.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

namespace {

// The write end of the pipe that a termination signal is passed through to the event loop.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

uint16_t hexOption(const QCommandLineParser& parser, const QString& name, bool& ok) {
    bool parsed = false;
    const uint value = parser.value(name).toUInt(&parsed, 16);
    ok = ok && parsed && value <= 0xFFFF;
    return uint16_t(value);
}

} // namespace

// The communicator on a USB gadget, for the tests of the real USB path: makes the gadget,
// unplugged, and takes one command per line on standard input (GadgetCommunicator::Command),
// answering each on standard output. Ends at "quit", at the end of its input or on SIGTERM,
// and removes the gadget.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A Talvora communicator on a USB gadget."));
    parser.addHelpOption();
    const UsbGadget::Identity defaults;
    parser.addOptions({
        {QStringLiteral("name"), QStringLiteral("The gadget's name in configfs."),
         QStringLiteral("name"), QString::fromLatin1(defaults.name)},
        {QStringLiteral("udc"), QStringLiteral("The device controller to plug into."),
         QStringLiteral("controller"), QString::fromLatin1(defaults.controller)},
        {QStringLiteral("vendor"), QStringLiteral("USB vendor, hexadecimal."), QStringLiteral("id"),
         QStringLiteral("04d8")},
        {QStringLiteral("product"), QStringLiteral("USB product, hexadecimal."),
         QStringLiteral("id"), QStringLiteral("003f")},
        {QStringLiteral("serial"), QStringLiteral("USB serial number."), QStringLiteral("text"),
         QString::fromLatin1(defaults.serial)},
    });
    parser.process(app);
    bool ok = true;
    UsbGadget::Identity identity;
    identity.name = parser.value(QStringLiteral("name")).toLatin1();
    identity.controller = parser.value(QStringLiteral("udc")).toLatin1();
    identity.vendor = hexOption(parser, QStringLiteral("vendor"), ok);
    identity.product = hexOption(parser, QStringLiteral("product"), ok);
    identity.serial = parser.value(QStringLiteral("serial")).toLatin1();
    if (!ok) {
        std::fprintf(stderr, "vendor and product are hexadecimal numbers up to ffff\n");
        return 1;
    }

    GadgetCommunicator communicator(identity);
    QString error;
    if (!communicator.create(error)) {
        std::fprintf(stderr, "cannot make the gadget: %s\n", qPrintable(error));
        return 1;
    }
    QObject::connect(&communicator, &GadgetCommunicator::quitRequested, &app,
                     &QCoreApplication::quit, Qt::QueuedConnection);

    if (pipe(signalPipe) != 0)
        return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QSocketNotifier signalled(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalled, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, count);
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            // Only the line end goes: a value may end in blanks.
            QString line = QString::fromUtf8(pending.left(end));
            if (line.endsWith(u'\r'))
                line.chop(1);
            pending.remove(0, end + 1);
            if (line.trimmed().isEmpty())
                continue;
            for (const QString& reply : communicator.command(line))
                std::fprintf(stdout, "%s\n", qPrintable(reply));
            std::fflush(stdout);
        }
    });
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    return app.exec();
}
