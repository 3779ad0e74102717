/*
 * Builds the messages that several commands print, and turns --wait into a timer length.
 * noCommunicatorMessage passes a communicator that was listed but not opened to closedMessage,
 * which passes an access refusal on to noAccessMessage. interruptName and interruptExit both look
 * at interruptSignal, so the words and the exit code a command gives name the same signal.
 */
#include "CommandTexts.h"

#include "Catalogue.h"
#include "CliExit.h"
#include "CliOptions.h"
#include "Terminal.h"

#include <algorithm>
#include <cmath>
#include <csignal>

#include <QCoreApplication>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("CommandTexts", text);
}

// The shortest wait for a device: time for one that is plugged in already to be opened.
constexpr std::chrono::milliseconds ShortestWait{100};

// Only exactly 1 is singular; any other value goes through arg, so 2.5 gives "2.5 seconds" and 0
// gives "0 seconds".
QString seconds(double seconds) {
    return seconds == 1 ? tr("1 second") : tr("%1 seconds").arg(seconds);
}

} // namespace

std::chrono::milliseconds attachWait(const CliOptions& options) {
    // --wait is in seconds. It is rounded to the nearest millisecond and raised to ShortestWait:
    // 2.5 gives 2500 ms, 0.04 gives 40 ms and so 100 ms, and zero or a negative wait gives 100 ms.
    return std::max(ShortestWait,
                    std::chrono::milliseconds(std::llround(options.waitSeconds * 1000)));
}

// An empty path means that no communicator was listed at all, so the message only tells how long
// the wait was.
QString noCommunicatorMessage(const CliOptions& options, const ClosedCommunicator& closed) {
    if (!closed.path.isEmpty())
        return closedMessage(closed);
    return tr("no communicator found within %1").arg(seconds(options.waitSeconds));
}

QString closedMessage(const ClosedCommunicator& closed) {
    const QString node = QString::fromLocal8Bit(closed.path);
    // Any reason but NoAccess is told as in use; the holder's process number is named only when it
    // is above zero.
    if (closed.why == ClosedCommunicator::Why::NoAccess)
        return noAccessMessage(node);
    // Two programs on one device would take each other's answers.
    return closed.holder > 0
               ? tr("the communicator at %1 is in use by another program (process %2); nothing "
                    "was sent to it")
                     .arg(node)
                     .arg(closed.holder)
               : tr("the communicator at %1 is in use by another program; nothing was sent to it")
                     .arg(node);
}

QString noAccessMessage(const QString& node, AccessRefusal refusal) {
    if (refusal == AccessRefusal::HeldByAnotherProgram)
        return tr("the communicator at %1 cannot be opened: another program holds it; close that "
                  "program and try again")
            .arg(node);
    return tr("no access to the communicator at %1: install the package's udev rule "
              "(/usr/lib/udev/rules.d/70-talvora-gprs.rules) and plug it in again; over SSH, "
              "give the node to a group of yours (see ACCESS in man talvora-gprs-cli)")
        .arg(node);
}

std::optional<QString> severalCommunicatorsMessage(const QList<ListedCommunicator>& listed) {
    // Zero or one listed gives nothing, so the caller goes on with the one it has.
    if (listed.size() <= 1)
        return std::nullopt;
    QString message = tr("%1 communicators are attached, and this tool does not choose between "
                         "them; unplug all but one:")
                          .arg(listed.size());
    for (const ListedCommunicator& communicator : listed) {
        // Each node goes on its own indented line. The product is four hex digits with leading
        // zeros, so 0x1a shows as 001a, and an empty serial shows as "-".
        message +=
            QStringLiteral("\n  ") + QString::fromLocal8Bit(communicator.path) +
            tr(" (product %1, serial %2)")
                .arg(communicator.productId, 4, 16, QLatin1Char('0'))
                .arg(communicator.serial.isEmpty() ? QStringLiteral("-") : communicator.serial);
    }
    return message;
}

QString unpluggedMessage() {
    return tr("the communicator was unplugged; nothing more was done");
}

QString interruptName() {
    switch (interruptSignal()) {
    case SIGTERM:
        return tr("terminated (SIGTERM)");
#ifdef SIGHUP
    case SIGHUP:
        return tr("hung up (SIGHUP)");
#endif
    default:
        break;
    }
    return tr("interrupted (Ctrl+C)");
}

int interruptExit() {
    switch (interruptSignal()) {
    case SIGTERM:
        return ExitTerminated;
#ifdef SIGHUP
    case SIGHUP:
        return ExitHungUp;
#endif
    default:
        break;
    }
    return ExitInterrupted;
}

QString listedSettings(const QStringList& keys, const QString& indent) {
    QString list;
    // Each key starts its own line with the newline first, so the result can follow a message
    // directly and is empty when there are no keys.
    for (const QString& key : keys)
        list += u'\n' + indent + settingName(key);
    return list;
}
