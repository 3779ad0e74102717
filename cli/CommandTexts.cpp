#include "CommandTexts.h"

#include "Catalogue.h"
#include "CliOptions.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("CommandTexts", text);
}

// The shortest wait for a device: time for one that is plugged in already to be opened.
constexpr std::chrono::milliseconds ShortestWait{100};

QString seconds(double seconds) {
    return seconds == 1 ? tr("1 second") : tr("%1 seconds").arg(seconds);
}

} // namespace

std::chrono::milliseconds attachWait(const CliOptions& options) {
    return std::max(ShortestWait,
                    std::chrono::milliseconds(std::llround(options.waitSeconds * 1000)));
}

QString noCommunicatorMessage(const CliOptions& options, const QByteArray& deniedPath) {
    if (!deniedPath.isEmpty())
        return noAccessMessage(QString::fromLocal8Bit(deniedPath));
    return tr("no communicator found within %1").arg(seconds(options.waitSeconds));
}

QString noAccessMessage(const QString& node, AccessRefusal refusal) {
    if (refusal == AccessRefusal::HeldByAnotherProgram)
        return tr("the communicator at %1 cannot be opened: another program holds it; close that "
                  "program and try again")
            .arg(node);
    return tr("no access to the communicator at %1: install the package's udev rule "
              "(/usr/lib/udev/rules.d/70-talvora-gprs.rules) and plug it in again; over SSH, "
              "give the node to a group of yours (see the manual page)")
        .arg(node);
}

std::optional<QString> severalCommunicatorsMessage(const QList<ListedCommunicator>& listed) {
    if (listed.size() <= 1)
        return std::nullopt;
    QString message = tr("%1 communicators are attached, and this tool does not choose between "
                         "them; unplug all but one:")
                          .arg(listed.size());
    for (const ListedCommunicator& communicator : listed) {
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

QString listedSettings(const QStringList& keys, const QString& indent) {
    QString list;
    for (const QString& key : keys)
        list += u'\n' + indent + settingName(key);
    return list;
}
