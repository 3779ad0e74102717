#include "CliCommands.h"

#include "Catalogue.h"
#include "CliDevice.h"
#include "CliExit.h"
#include "CliOptions.h"
#include "CliOutput.h"
#include "DevicePassword.h"
#include "DeviceState.h"
#include "DeviceText.h"
#include "IniFile.h"
#include "OutputFile.h"
#include "PasswordSource.h"
#include "SettingChecks.h"
#include "DeviceRequests.h"
#include "SettingsFile.h"
#include "StatusWatch.h"
#include "Terminal.h"

#include <cmath>
#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

using namespace std::chrono_literals;

// How long status waits for the device's status reports after the plug-in.
constexpr std::chrono::milliseconds StatusReportsWait = 2s;
// Attempts at a password typed on the terminal; a password from a file or the environment
// gets one.
constexpr int TypedAttempts = 3;

QString tr(const char* text) {
    return QCoreApplication::translate("CliCommands", text);
}

// "\n  Monitoring station 1: Port (PORT1)" for each key, the setting as the window names it.
QString listed(const QStringList& keys, const QString& indent = QStringLiteral("  ")) {
    QString list;
    for (const QString& key : keys)
        list += u'\n' + indent + settingName(key);
    return list;
}

// The exit code of a command stopped by a signal, as a shell gives it: 128 and the signal.
int interruptExit() {
    return interruptSignal() == SIGTERM ? ExitTerminated : ExitInterrupted;
}

QString interruptName() {
    return interruptSignal() == SIGTERM ? tr("terminated (SIGTERM)") : tr("interrupted (Ctrl+C)");
}

std::chrono::milliseconds waitOf(const CliOptions& options) {
    return std::chrono::milliseconds(std::llround(options.waitSeconds * 1000));
}

// One line: which node, and what gives this user access to it.
QString noAccessMessage(const QString& node) {
    return QStringLiteral("no access to the communicator at %1: install the package's udev rule "
                          "(/usr/lib/udev/rules.d/70-talvora-gprs.rules) and plug it in again; "
                          "over SSH, give the node to a group of yours (see the manual page)")
        .arg(node);
}

QString seconds(double seconds) {
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

// A command that talks to the device: its options, its streams and the device.
class Session {
public:
    Session(const CliOptions& cliOptions, CliOutput& output) : options(cliOptions), out(output) {}

    int Status();
    int Read();
    int Write();
    int Password();

private:
    // Waits for the device; false (and the message said) when none came.
    bool attach();
    // Logs in; ExitDone, or the code to end with (the message said).
    int LogIn();
    // The device's value of every key, up to a caught signal; ExitDone, or the code to end with.
    int readValues(const QStringList& keys, SettingValues& values, QStringList& unanswered);
    void Unplugged() const {
        out.message(QStringLiteral("the communicator was unplugged; nothing more was done"));
    }
    int outputFailed() const {
        out.message(out.failure());
        return ExitFileRefused;
    }
    // Names the values a settings file cannot hold; false when there are any.
    bool holds(const std::vector<CheckFailure>& refused, const QString& shownName) const;
    // A write stopped by a signal before it sent anything.
    int stoppedBeforeSending() const {
        out.message(interruptName() + tr("; nothing was sent"));
        return interruptExit();
    }

    const CliOptions& options;
    CliOutput& out;
    CliDevice device;
};

bool Session::attach() {
    if (!device.waitAttached(waitOf(options))) {
        // Interrupted: the caller says so.
        if (interrupted())
            return false;
        if (const QString denied = device.deniedPath(); !denied.isEmpty())
            out.message(noAccessMessage(denied));
        else
            out.message(QStringLiteral("no communicator found within %1")
                            .arg(seconds(options.waitSeconds)));
        return false;
    }
    if (const std::optional<QString> several = device.severalAttached()) {
        out.message(*several);
        return false;
    }
    return true;
}

int Session::LogIn() {
    PasswordSource source(options.passwordFile, "--password-file", "TALVORA_PASSWORD",
                          QStringLiteral("Password of the communicator: "));
    for (int attempt = 1;; ++attempt) {
        // Read again before every entry, as the window does: the device may have changed.
        const SettingReply reply = requestSetting(device.conn(), QStringLiteral("PW"));
        if (reply.result == GetResult::NoDevice || !device.stillOn()) {
            Unplugged();
            return ExitNoDevice;
        }
        int deviceValue = 0;
        // No password was refused: the device is not answering as it should.
        if (reply.result == GetResult::NoAnswer || !readWholeNumber(reply.value, deviceValue)) {
            out.message(QStringLiteral("cannot log in: the communicator gave no usable answer "
                                       "for its password setting PW"));
            return ExitNoDevice;
        }
        if (deviceValue == NoPasswordValue)
            return ExitDone;
        QString error;
        const std::optional<QString> entry = source.take(error);
        if (!entry) {
            out.message(QStringLiteral("cannot log in: ") + error);
            return ExitLogInFailed;
        }
        if (passwordValue(*entry) == deviceValue)
            return ExitDone;
        if (!source.typed() || attempt == TypedAttempts) {
            out.message(passwordValue(*entry)
                            ? QStringLiteral("wrong password")
                            : QStringLiteral("wrong password: it is four digits"));
            return ExitLogInFailed;
        }
        out.message(QStringLiteral("wrong password, try again"));
    }
}

int Session::readValues(const QStringList& keys, SettingValues& values, QStringList& unanswered) {
    for (const QString& key : keys) {
        // A caught signal stops the reading after the request under way; the caller says so.
        if (interrupted())
            break;
        const SettingReply reply = requestSetting(device.conn(), key);
        if (reply.result == GetResult::NoDevice || !device.stillOn()) {
            Unplugged();
            return ExitNoDevice;
        }
        if (reply.result == GetResult::NoAnswer)
            unanswered << key;
        else
            values.insert(key, reply.value);
    }
    return ExitDone;
}

int Session::Status() {
    if (!device.waitAttached(waitOf(options))) {
        const bool written =
            options.json
                ? out.jsonLine(QJsonDocument(QJsonObject{{QStringLiteral("attached"), false}})
                                   .toJson(QJsonDocument::Compact))
                : out.Line(QStringLiteral("Communicator: not attached"));
        if (!written)
            return outputFailed();
        if (const QString denied = device.deniedPath(); !denied.isEmpty())
            out.message(noAccessMessage(denied));
        return ExitNoDevice;
    }
    if (const std::optional<QString> several = device.severalAttached()) {
        out.message(*several);
        return ExitNoDevice;
    }
    const SettingReply version = requestSetting(device.conn(), QStringLiteral("VSTR"));
    // The status reports come on their own; the first few may still be on their way.
    const auto until = std::chrono::steady_clock::now() + StatusReportsWait;
    const auto allReported = [this] {
        const StatusTexts status = device.conn()->Status();
        for (const StateField& field : stateFields()) {
            if ((status.*field.text).isEmpty())
                return false;
        }
        return true;
    };
    while (device.stillOn() && !allReported() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    if (version.result == GetResult::NoDevice || !device.stillOn()) {
        Unplugged();
        return ExitNoDevice;
    }
    const StatusTexts status = device.conn()->Status();
    if (options.json) {
        QJsonObject state;
        for (const StateField& field : stateFields())
            state.insert(QLatin1String(field.name), status.*field.text);
        const QJsonObject all{{QStringLiteral("attached"), true},
                              {QStringLiteral("firmware"), version.value},
                              {QStringLiteral("state"), state}};
        return out.jsonLine(QJsonDocument(all).toJson(QJsonDocument::Compact)) ? ExitDone
                                                                               : outputFailed();
    }
    constexpr int CaptionWidth = -22;
    QString text = QStringLiteral("%1%2\n%3%4\n")
                       .arg(QStringLiteral("Communicator:"), CaptionWidth)
                       .arg(QStringLiteral("attached"))
                       .arg(QStringLiteral("Firmware version:"), CaptionWidth)
                       .arg(version.value);
    for (const StateField& field : stateFields())
        text += QStringLiteral("%1%2\n")
                    .arg(QLatin1String(field.caption) + u':', CaptionWidth)
                    .arg(status.*field.text);
    return out.data(text.toLocal8Bit()) ? ExitDone : outputFailed();
}

bool Session::holds(const std::vector<CheckFailure>& refused, const QString& shownName) const {
    if (refused.empty())
        return true;
    QString message =
        tr("%1 cannot hold these values as they are, so nothing was written:").arg(shownName);
    for (const CheckFailure& failure : refused)
        message += QStringLiteral("\n  %1: %2").arg(settingName(failure.key), failure.why);
    out.message(message);
    return false;
}

int Session::Read() {
    // Before the device is asked: a device node or a pipe is no settings file.
    const auto refused = [this] {
        const QString why = OutputFile::refusal(options.output);
        if (!why.isEmpty())
            out.message(
                tr("unable to write to %1: %2; nothing was written").arg(options.output, why));
        return !why.isEmpty();
    };
    if (!options.output.isEmpty() && refused())
        return ExitFileRefused;
    if (!attach())
        return ExitNoDevice;
    if (const int code = LogIn(); code != ExitDone)
        return code;
    SettingValues values;
    QStringList unanswered;
    if (const int code = readValues(settingKeys(), values, unanswered); code != ExitDone)
        return code;
    if (!unanswered.isEmpty()) {
        QString message = QStringLiteral("the communicator did not answer for these settings, so "
                                         "nothing was written:");
        message += listed(unanswered);
        out.message(message);
        return ExitNotAcknowledged;
    }
    if (options.output.isEmpty()) {
        IniFile file{QString(), QByteArray()};
        if (!holds(writeSettings(file, values), tr("A settings file")))
            return ExitFileRefused;
        return out.data(file.contents()) ? ExitDone : outputFailed();
    }
    // As the window's Save: an existing file keeps all but the values, and is replaced whole.
    // Looked at again: what the name stands for may have changed while the device was read.
    if (refused())
        return ExitFileRefused;
    IniFile file(options.output);
    if (!holds(writeSettings(file, values), options.output))
        return ExitFileRefused;
    if (!file.updateFile()) {
        out.message(QStringLiteral("unable to write to %1: %2; it is as it was")
                        .arg(options.output, file.updateError()));
        return ExitFileRefused;
    }
    return ExitDone;
}

int Session::Write() {
    // From here a signal does not end the program at once: the request on the wire ends, and
    // the user learns which settings went out.
    catchInterrupt();
    const bool fromInput = options.file == QLatin1String("-");
    const QString shownName = fromInput ? QStringLiteral("standard input") : options.file;
    std::optional<IniFile> file;
    if (fromInput) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            out.message(QStringLiteral("cannot read standard input"));
            return ExitFileRefused;
        }
        file.emplace(options.file, input.readAll());
    } else {
        const QFileInfo info(options.file);
        if (!info.exists() || info.isDir()) {
            out.message(QStringLiteral("cannot read %1: %2")
                            .arg(shownName, info.isDir() ? QStringLiteral("it is a folder")
                                                         : QStringLiteral("no such file")));
            return ExitFileRefused;
        }
        file.emplace(options.file);
        if (!file->readable()) {
            out.message(QStringLiteral("cannot read %1").arg(shownName));
            return ExitFileRefused;
        }
    }
    // Without the section every setting of the device would be emptied.
    if (!file->sectionExists(SettingsSection)) {
        out.message(QStringLiteral("%1 is not a settings file: it has no [%2] section; nothing "
                                   "was sent")
                        .arg(shownName, SettingsSection));
        return ExitFileRefused;
    }
    // Read as the window reads it, passing over what it passes over; said, not silent.
    for (const QString& warning : settingsFileWarnings(*file))
        out.message(tr("warning: %1: %2").arg(shownName, warning));
    const QStringList missing = missingSettings(*file);
    if (missing.size() == settingKeys().size()) {
        out.message(tr("%1 holds none of the %2 settings; nothing was sent")
                        .arg(shownName)
                        .arg(missing.size()));
        return ExitFileRefused;
    }
    // A setting the file lacks is left alone unless told: an empty value would wipe it.
    SettingValues values = readSettings(*file);
    if (!missing.isEmpty()) {
        if (!options.emptyMissing) {
            for (const QString& key : missing)
                values.remove(key);
        }
        out.message((options.emptyMissing
                         ? tr("%1 lacks %2 of the %3 settings; they are sent empty "
                              "(--empty-missing):")
                         : tr("%1 lacks %2 of the %3 settings; they are left as they are on the "
                              "communicator (--empty-missing sends them empty):"))
                        .arg(shownName)
                        .arg(missing.size())
                        .arg(settingKeys().size()) +
                    listed(missing));
    }
    const std::vector<CheckFailure> failing =
        checkSettings(values, options.emptyMissing ? MissingValue::Empty : MissingValue::Unknown);
    if (!failing.empty()) {
        QString message = options.force
                              ? QStringLiteral("%1 holds values that fail their checks; sent all "
                                               "the same (--force):")
                              : QStringLiteral("%1 holds values that fail their checks, so "
                                               "nothing was sent (--force sends them all the "
                                               "same):");
        message = message.arg(shownName);
        for (const CheckFailure& failure : failing) {
            const QString why =
                missing.contains(failure.key)
                    ? tr("not in the file, so it would be sent empty: %1").arg(failure.why)
                    : failure.why;
            message += QStringLiteral("\n  %1: %2").arg(settingName(failure.key), why);
        }
        out.message(message);
        if (!options.force)
            return ExitFileRefused;
    }

    if (!attach())
        return interrupted() ? stoppedBeforeSending() : ExitNoDevice;
    if (const int code = LogIn(); code != ExitDone)
        return code;
    QStringList keys = settingKeys();
    keys.removeIf([&values](const QString& key) { return !values.contains(key); });
    if (options.changedOnly) {
        SettingValues held;
        QStringList unanswered;
        if (const int code = readValues(keys, held, unanswered); code != ExitDone)
            return code;
        if (interrupted())
            return stoppedBeforeSending();
        // A setting the device did not answer for may differ: it is sent.
        keys.removeIf([&](const QString& key) {
            return held.contains(key) && held.value(key) == values.value(key);
        });
        if (keys.isEmpty()) {
            out.message(QStringLiteral("the communicator holds every value of %1 already; "
                                       "nothing was sent")
                            .arg(shownName));
            return ExitDone;
        }
    }
    QStringList acknowledged;
    QStringList failures;
    QStringList notSent;
    bool gone = false;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // A signal lets the request under way end; no further one starts.
        if (interrupted()) {
            notSent = keys.mid(i);
            break;
        }
        const QString& key = keys[i];
        const QString& value = values.value(key);
        // Only to the device logged into: once it has been pulled out, nothing more is sent.
        SetResult result = SetResult::DeviceChanged;
        if (device.stillOn()) {
            result = setSetting(device.conn(), key, value);
            if (result == SetResult::NotAttached)
                result = SetResult::DeviceChanged;
        }
        gone = gone || result == SetResult::DeviceChanged || result == SetResult::NoDevice;
        if (result == SetResult::Acknowledged)
            acknowledged << key;
        else
            failures << QStringLiteral("%1: %2").arg(settingName(key),
                                                     SetResultReason(result, value));
    }
    if (interrupted()) {
        if (acknowledged.isEmpty() && failures.isEmpty())
            return stoppedBeforeSending();
        QString message = tr("%1 after %2 of %3 settings; the communicator holds the file's "
                             "values of those acknowledged only:")
                              .arg(interruptName())
                              .arg(keys.size() - notSent.size())
                              .arg(keys.size());
        if (!acknowledged.isEmpty())
            message += u'\n' + tr("  sent and acknowledged:") +
                       listed(acknowledged, QStringLiteral("    "));
        if (!failures.isEmpty())
            message += u'\n' + tr("  sent, not acknowledged:") + QStringLiteral("\n    ") +
                       failures.join(QStringLiteral("\n    "));
        if (!notSent.isEmpty())
            message += u'\n' + tr("  not sent:") + listed(notSent, QStringLiteral("    "));
        out.message(message);
        return interruptExit();
    }
    if (!failures.isEmpty()) {
        out.message(QStringLiteral("%1 of %2 settings did not reach the communicator:\n  %3")
                        .arg(failures.size())
                        .arg(keys.size())
                        .arg(failures.join(QStringLiteral("\n  "))));
        return gone ? ExitNoDevice : ExitNotAcknowledged;
    }
    out.message(keys.size() == 1
                    ? QStringLiteral("1 setting sent and acknowledged")
                    : QStringLiteral("%1 settings sent and acknowledged").arg(keys.size()));
    return ExitDone;
}

int Session::Password() {
    PasswordSource source(options.newPasswordFile, "--new-password-file", "TALVORA_NEW_PASSWORD",
                          QStringLiteral("New password (four digits): "));
    const auto take = [&](PasswordSource& from, std::optional<int>& value) {
        QString error;
        const std::optional<QString> entry = from.take(error);
        if (!entry) {
            out.message(QStringLiteral("no new password: ") + error);
            return false;
        }
        value = passwordValue(*entry);
        if (!value) {
            out.message(QStringLiteral("the new password must be four digits; nothing was sent"));
            return false;
        }
        return true;
    };
    // A new password from a file or the environment is checked before the device is touched;
    // one typed is asked for after the log-in, so that the two prompts come in their order.
    std::optional<int> newValue;
    if (!source.fromTerminal() && !take(source, newValue))
        return ExitUsage;

    if (!attach())
        return ExitNoDevice;
    if (const int code = LogIn(); code != ExitDone)
        return code;
    if (!newValue) {
        if (!take(source, newValue))
            return ExitUsage;
        PasswordSource again(QString(), "--new-password-file", "TALVORA_NEW_PASSWORD",
                             QStringLiteral("New password again: "));
        std::optional<int> repeated;
        if (!take(again, repeated))
            return ExitUsage;
        if (repeated != newValue) {
            out.message(QStringLiteral("the two entries differ; nothing was sent"));
            return ExitUsage;
        }
    }
    if (!device.stillOn()) {
        Unplugged();
        return ExitNoDevice;
    }
    const SetResult result =
        setSetting(device.conn(), QStringLiteral("PW"), QString::number(*newValue));
    if (result != SetResult::Acknowledged) {
        out.message(QStringLiteral("the new password did not reach the communicator: %1; it "
                                   "keeps the old one")
                        .arg(SetResultReason(result, QString())));
        return result == SetResult::NotAttached ? ExitNoDevice : ExitNotAcknowledged;
    }
    out.message(QStringLiteral("password changed"));
    return ExitDone;
}

} // namespace

int runCli(const QStringList& arguments) {
    prepareStandardStreams();
    CliOutput out(QFileInfo(arguments.value(0)).fileName());
    QString error;
    const std::optional<CliOptions> options = parseCliOptions(arguments, error);
    if (!options) {
        out.message(error + QStringLiteral("\nTry '%1 --help'.").arg(out.Program()));
        return ExitUsage;
    }
    const auto written = [&out](bool done) {
        if (done)
            return static_cast<int>(ExitDone);
        out.message(out.failure());
        return static_cast<int>(ExitFileRefused);
    };
    if (options->help)
        return written(out.data(commandHelp(out.Program(), options->command).toLocal8Bit()));
    if (options->version)
        return written(
            out.Line(QStringLiteral("%1 %2").arg(out.Program(), QLatin1String(TALVORA_VERSION))));
    if (options->command == CliCommand::Watch) {
        CliDevice device;
        return StatusWatch(device, out, options->json).Run();
    }
    Session session(*options, out);
    switch (options->command) {
    case CliCommand::Status:
        return session.Status();
    case CliCommand::Read:
        return session.Read();
    case CliCommand::Write:
        return session.Write();
    case CliCommand::Password:
        return session.Password();
    case CliCommand::None:
    case CliCommand::Watch:
        break;
    }
    return ExitUsage;
}
