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

QString Tr(const char* text) {
    return QCoreApplication::translate("CliCommands", text);
}

// "\n  Monitoring station 1: Port (PORT1)" for each key, the setting as the window names it.
QString Listed(const QStringList& keys, const QString& indent = QStringLiteral("  ")) {
    QString list;
    for (const QString& key : keys)
        list += u'\n' + indent + SettingName(key);
    return list;
}

// The exit code of a command stopped by a signal, as a shell gives it: 128 and the signal.
int InterruptExit() {
    return InterruptSignal() == SIGTERM ? ExitTerminated : ExitInterrupted;
}

QString InterruptName() {
    return InterruptSignal() == SIGTERM ? Tr("terminated (SIGTERM)") : Tr("interrupted (Ctrl+C)");
}

std::chrono::milliseconds WaitOf(const CliOptions& options) {
    return std::chrono::milliseconds(std::llround(options.WaitSeconds * 1000));
}

// One line: which node, and what gives this user access to it.
QString NoAccessMessage(const QString& node) {
    return QStringLiteral("no access to the communicator at %1: install the package's udev rule "
                          "(/usr/lib/udev/rules.d/70-talvora-gprs.rules) and plug it in again; "
                          "over SSH, give the node to a group of yours (see the manual page)")
        .arg(node);
}

QString Seconds(double seconds) {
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
    bool Attach();
    // Logs in; ExitDone, or the code to end with (the message said).
    int LogIn();
    // The device's value of every key, up to a caught signal; ExitDone, or the code to end with.
    int ReadValues(const QStringList& keys, SettingValues& values, QStringList& unanswered);
    void Unplugged() const {
        out.Message(QStringLiteral("the communicator was unplugged; nothing more was done"));
    }
    int OutputFailed() const {
        out.Message(out.Failure());
        return ExitFileRefused;
    }
    // Names the values a settings file cannot hold; false when there are any.
    bool Holds(const std::vector<CheckFailure>& refused, const QString& shownName) const;
    // A write stopped by a signal before it sent anything.
    int StoppedBeforeSending() const {
        out.Message(InterruptName() + Tr("; nothing was sent"));
        return InterruptExit();
    }

    const CliOptions& options;
    CliOutput& out;
    CliDevice device;
};

bool Session::Attach() {
    if (!device.WaitAttached(WaitOf(options))) {
        // Interrupted: the caller says so.
        if (Interrupted())
            return false;
        if (const QString denied = device.DeniedPath(); !denied.isEmpty())
            out.Message(NoAccessMessage(denied));
        else
            out.Message(QStringLiteral("no communicator found within %1")
                            .arg(Seconds(options.WaitSeconds)));
        return false;
    }
    if (const std::optional<QString> several = device.SeveralAttached()) {
        out.Message(*several);
        return false;
    }
    return true;
}

int Session::LogIn() {
    PasswordSource source(options.PasswordFile, "--password-file", "TALVORA_PASSWORD",
                          QStringLiteral("Password of the communicator: "));
    for (int attempt = 1;; ++attempt) {
        // Read again before every entry, as the window does: the device may have changed.
        const SettingReply reply = RequestSetting(device.Conn(), QStringLiteral("PW"));
        if (reply.Result == GetResult::NoDevice || !device.StillOn()) {
            Unplugged();
            return ExitNoDevice;
        }
        int deviceValue = 0;
        // No password was refused: the device is not answering as it should.
        if (reply.Result == GetResult::NoAnswer || !ReadWholeNumber(reply.Value, deviceValue)) {
            out.Message(QStringLiteral("cannot log in: the communicator gave no usable answer "
                                       "for its password setting PW"));
            return ExitNoDevice;
        }
        if (deviceValue == NoPasswordValue)
            return ExitDone;
        QString error;
        const std::optional<QString> entry = source.Take(error);
        if (!entry) {
            out.Message(QStringLiteral("cannot log in: ") + error);
            return ExitLogInFailed;
        }
        if (PasswordValue(*entry) == deviceValue)
            return ExitDone;
        if (!source.Typed() || attempt == TypedAttempts) {
            out.Message(PasswordValue(*entry)
                            ? QStringLiteral("wrong password")
                            : QStringLiteral("wrong password: it is four digits"));
            return ExitLogInFailed;
        }
        out.Message(QStringLiteral("wrong password, try again"));
    }
}

int Session::ReadValues(const QStringList& keys, SettingValues& values, QStringList& unanswered) {
    for (const QString& key : keys) {
        // A caught signal stops the reading after the request under way; the caller says so.
        if (Interrupted())
            break;
        const SettingReply reply = RequestSetting(device.Conn(), key);
        if (reply.Result == GetResult::NoDevice || !device.StillOn()) {
            Unplugged();
            return ExitNoDevice;
        }
        if (reply.Result == GetResult::NoAnswer)
            unanswered << key;
        else
            values.insert(key, reply.Value);
    }
    return ExitDone;
}

int Session::Status() {
    if (!device.WaitAttached(WaitOf(options))) {
        const bool written =
            options.Json
                ? out.JsonLine(QJsonDocument(QJsonObject{{QStringLiteral("attached"), false}})
                                   .toJson(QJsonDocument::Compact))
                : out.Line(QStringLiteral("Communicator: not attached"));
        if (!written)
            return OutputFailed();
        if (const QString denied = device.DeniedPath(); !denied.isEmpty())
            out.Message(NoAccessMessage(denied));
        return ExitNoDevice;
    }
    if (const std::optional<QString> several = device.SeveralAttached()) {
        out.Message(*several);
        return ExitNoDevice;
    }
    const SettingReply version = RequestSetting(device.Conn(), QStringLiteral("VSTR"));
    // The status reports come on their own; the first few may still be on their way.
    const auto until = std::chrono::steady_clock::now() + StatusReportsWait;
    const auto allReported = [this] {
        const StatusTexts status = device.Conn()->Status();
        for (const StateField& field : StateFields()) {
            if ((status.*field.Text).isEmpty())
                return false;
        }
        return true;
    };
    while (device.StillOn() && !allReported() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    if (version.Result == GetResult::NoDevice || !device.StillOn()) {
        Unplugged();
        return ExitNoDevice;
    }
    const StatusTexts status = device.Conn()->Status();
    if (options.Json) {
        QJsonObject state;
        for (const StateField& field : StateFields())
            state.insert(QLatin1String(field.Name), status.*field.Text);
        const QJsonObject all{{QStringLiteral("attached"), true},
                              {QStringLiteral("firmware"), version.Value},
                              {QStringLiteral("state"), state}};
        return out.JsonLine(QJsonDocument(all).toJson(QJsonDocument::Compact)) ? ExitDone
                                                                               : OutputFailed();
    }
    constexpr int CaptionWidth = -22;
    QString text = QStringLiteral("%1%2\n%3%4\n")
                       .arg(QStringLiteral("Communicator:"), CaptionWidth)
                       .arg(QStringLiteral("attached"))
                       .arg(QStringLiteral("Firmware version:"), CaptionWidth)
                       .arg(version.Value);
    for (const StateField& field : StateFields())
        text += QStringLiteral("%1%2\n")
                    .arg(QLatin1String(field.Caption) + u':', CaptionWidth)
                    .arg(status.*field.Text);
    return out.Data(text.toLocal8Bit()) ? ExitDone : OutputFailed();
}

bool Session::Holds(const std::vector<CheckFailure>& refused, const QString& shownName) const {
    if (refused.empty())
        return true;
    QString message =
        Tr("%1 cannot hold these values as they are, so nothing was written:").arg(shownName);
    for (const CheckFailure& failure : refused)
        message += QStringLiteral("\n  %1: %2").arg(SettingName(failure.Key), failure.Why);
    out.Message(message);
    return false;
}

int Session::Read() {
    // Before the device is asked: a device node or a pipe is no settings file.
    const auto refused = [this] {
        const QString why = OutputFile::Refusal(options.Output);
        if (!why.isEmpty())
            out.Message(
                Tr("unable to write to %1: %2; nothing was written").arg(options.Output, why));
        return !why.isEmpty();
    };
    if (!options.Output.isEmpty() && refused())
        return ExitFileRefused;
    if (!Attach())
        return ExitNoDevice;
    if (const int code = LogIn(); code != ExitDone)
        return code;
    SettingValues values;
    QStringList unanswered;
    if (const int code = ReadValues(SettingKeys(), values, unanswered); code != ExitDone)
        return code;
    if (!unanswered.isEmpty()) {
        QString message = QStringLiteral("the communicator did not answer for these settings, so "
                                         "nothing was written:");
        message += Listed(unanswered);
        out.Message(message);
        return ExitNotAcknowledged;
    }
    if (options.Output.isEmpty()) {
        IniFile file{QString(), QByteArray()};
        if (!Holds(WriteSettings(file, values), Tr("A settings file")))
            return ExitFileRefused;
        return out.Data(file.Contents()) ? ExitDone : OutputFailed();
    }
    // As the window's Save: an existing file keeps all but the values, and is replaced whole.
    // Looked at again: what the name stands for may have changed while the device was read.
    if (refused())
        return ExitFileRefused;
    IniFile file(options.Output);
    if (!Holds(WriteSettings(file, values), options.Output))
        return ExitFileRefused;
    if (!file.UpdateFile()) {
        out.Message(QStringLiteral("unable to write to %1: %2; it is as it was")
                        .arg(options.Output, file.UpdateError()));
        return ExitFileRefused;
    }
    return ExitDone;
}

int Session::Write() {
    // From here a signal does not end the program at once: the request on the wire ends, and
    // the user learns which settings went out.
    CatchInterrupt();
    const bool fromInput = options.File == QLatin1String("-");
    const QString shownName = fromInput ? QStringLiteral("standard input") : options.File;
    std::optional<IniFile> file;
    if (fromInput) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            out.Message(QStringLiteral("cannot read standard input"));
            return ExitFileRefused;
        }
        file.emplace(options.File, input.readAll());
    } else {
        const QFileInfo info(options.File);
        if (!info.exists() || info.isDir()) {
            out.Message(QStringLiteral("cannot read %1: %2")
                            .arg(shownName, info.isDir() ? QStringLiteral("it is a folder")
                                                         : QStringLiteral("no such file")));
            return ExitFileRefused;
        }
        file.emplace(options.File);
        if (!file->Readable()) {
            out.Message(QStringLiteral("cannot read %1").arg(shownName));
            return ExitFileRefused;
        }
    }
    // Without the section every setting of the device would be emptied.
    if (!file->SectionExists(SettingsSection)) {
        out.Message(QStringLiteral("%1 is not a settings file: it has no [%2] section; nothing "
                                   "was sent")
                        .arg(shownName, SettingsSection));
        return ExitFileRefused;
    }
    // Read as the window reads it, passing over what it passes over; said, not silent.
    for (const QString& warning : SettingsFileWarnings(*file))
        out.Message(Tr("warning: %1: %2").arg(shownName, warning));
    const QStringList missing = MissingSettings(*file);
    if (missing.size() == SettingKeys().size()) {
        out.Message(Tr("%1 holds none of the %2 settings; nothing was sent")
                        .arg(shownName)
                        .arg(missing.size()));
        return ExitFileRefused;
    }
    // A setting the file lacks is left alone unless told: an empty value would wipe it.
    SettingValues values = ReadSettings(*file);
    if (!missing.isEmpty()) {
        if (!options.EmptyMissing) {
            for (const QString& key : missing)
                values.remove(key);
        }
        out.Message((options.EmptyMissing
                         ? Tr("%1 lacks %2 of the %3 settings; they are sent empty "
                              "(--empty-missing):")
                         : Tr("%1 lacks %2 of the %3 settings; they are left as they are on the "
                              "communicator (--empty-missing sends them empty):"))
                        .arg(shownName)
                        .arg(missing.size())
                        .arg(SettingKeys().size()) +
                    Listed(missing));
    }
    const std::vector<CheckFailure> failing =
        CheckSettings(values, options.EmptyMissing ? MissingValue::Empty : MissingValue::Unknown);
    if (!failing.empty()) {
        QString message = options.Force
                              ? QStringLiteral("%1 holds values that fail their checks; sent all "
                                               "the same (--force):")
                              : QStringLiteral("%1 holds values that fail their checks, so "
                                               "nothing was sent (--force sends them all the "
                                               "same):");
        message = message.arg(shownName);
        for (const CheckFailure& failure : failing) {
            const QString why =
                missing.contains(failure.Key)
                    ? Tr("not in the file, so it would be sent empty: %1").arg(failure.Why)
                    : failure.Why;
            message += QStringLiteral("\n  %1: %2").arg(SettingName(failure.Key), why);
        }
        out.Message(message);
        if (!options.Force)
            return ExitFileRefused;
    }

    if (!Attach())
        return Interrupted() ? StoppedBeforeSending() : ExitNoDevice;
    if (const int code = LogIn(); code != ExitDone)
        return code;
    QStringList keys = SettingKeys();
    keys.removeIf([&values](const QString& key) { return !values.contains(key); });
    if (options.ChangedOnly) {
        SettingValues held;
        QStringList unanswered;
        if (const int code = ReadValues(keys, held, unanswered); code != ExitDone)
            return code;
        if (Interrupted())
            return StoppedBeforeSending();
        // A setting the device did not answer for may differ: it is sent.
        keys.removeIf([&](const QString& key) {
            return held.contains(key) && held.value(key) == values.value(key);
        });
        if (keys.isEmpty()) {
            out.Message(QStringLiteral("the communicator holds every value of %1 already; "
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
        if (Interrupted()) {
            notSent = keys.mid(i);
            break;
        }
        const QString& key = keys[i];
        const QString& value = values.value(key);
        // Only to the device logged into: once it has been pulled out, nothing more is sent.
        SetResult result = SetResult::DeviceChanged;
        if (device.StillOn()) {
            result = SetSetting(device.Conn(), key, value);
            if (result == SetResult::NotAttached)
                result = SetResult::DeviceChanged;
        }
        gone = gone || result == SetResult::DeviceChanged || result == SetResult::NoDevice;
        if (result == SetResult::Acknowledged)
            acknowledged << key;
        else
            failures << QStringLiteral("%1: %2").arg(SettingName(key),
                                                     SetResultReason(result, value));
    }
    if (Interrupted()) {
        if (acknowledged.isEmpty() && failures.isEmpty())
            return StoppedBeforeSending();
        QString message = Tr("%1 after %2 of %3 settings; the communicator holds the file's "
                             "values of those acknowledged only:")
                              .arg(InterruptName())
                              .arg(keys.size() - notSent.size())
                              .arg(keys.size());
        if (!acknowledged.isEmpty())
            message += u'\n' + Tr("  sent and acknowledged:") +
                       Listed(acknowledged, QStringLiteral("    "));
        if (!failures.isEmpty())
            message += u'\n' + Tr("  sent, not acknowledged:") + QStringLiteral("\n    ") +
                       failures.join(QStringLiteral("\n    "));
        if (!notSent.isEmpty())
            message += u'\n' + Tr("  not sent:") + Listed(notSent, QStringLiteral("    "));
        out.Message(message);
        return InterruptExit();
    }
    if (!failures.isEmpty()) {
        out.Message(QStringLiteral("%1 of %2 settings did not reach the communicator:\n  %3")
                        .arg(failures.size())
                        .arg(keys.size())
                        .arg(failures.join(QStringLiteral("\n  "))));
        return gone ? ExitNoDevice : ExitNotAcknowledged;
    }
    out.Message(keys.size() == 1
                    ? QStringLiteral("1 setting sent and acknowledged")
                    : QStringLiteral("%1 settings sent and acknowledged").arg(keys.size()));
    return ExitDone;
}

int Session::Password() {
    PasswordSource source(options.NewPasswordFile, "--new-password-file", "TALVORA_NEW_PASSWORD",
                          QStringLiteral("New password (four digits): "));
    const auto take = [&](PasswordSource& from, std::optional<int>& value) {
        QString error;
        const std::optional<QString> entry = from.Take(error);
        if (!entry) {
            out.Message(QStringLiteral("no new password: ") + error);
            return false;
        }
        value = PasswordValue(*entry);
        if (!value) {
            out.Message(QStringLiteral("the new password must be four digits; nothing was sent"));
            return false;
        }
        return true;
    };
    // A new password from a file or the environment is checked before the device is touched;
    // one typed is asked for after the log-in, so that the two prompts come in their order.
    std::optional<int> newValue;
    if (!source.FromTerminal() && !take(source, newValue))
        return ExitUsage;

    if (!Attach())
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
            out.Message(QStringLiteral("the two entries differ; nothing was sent"));
            return ExitUsage;
        }
    }
    if (!device.StillOn()) {
        Unplugged();
        return ExitNoDevice;
    }
    const SetResult result =
        SetSetting(device.Conn(), QStringLiteral("PW"), QString::number(*newValue));
    if (result != SetResult::Acknowledged) {
        out.Message(QStringLiteral("the new password did not reach the communicator: %1; it "
                                   "keeps the old one")
                        .arg(SetResultReason(result, QString())));
        return result == SetResult::NotAttached ? ExitNoDevice : ExitNotAcknowledged;
    }
    out.Message(QStringLiteral("password changed"));
    return ExitDone;
}

} // namespace

int RunCli(const QStringList& arguments) {
    PrepareStandardStreams();
    CliOutput out(QFileInfo(arguments.value(0)).fileName());
    QString error;
    const std::optional<CliOptions> options = ParseCliOptions(arguments, error);
    if (!options) {
        out.Message(error + QStringLiteral("\nTry '%1 --help'.").arg(out.Program()));
        return ExitUsage;
    }
    const auto written = [&out](bool done) {
        if (done)
            return static_cast<int>(ExitDone);
        out.Message(out.Failure());
        return static_cast<int>(ExitFileRefused);
    };
    if (options->Help)
        return written(out.Data(CommandHelp(out.Program(), options->Command).toLocal8Bit()));
    if (options->Version)
        return written(
            out.Line(QStringLiteral("%1 %2").arg(out.Program(), QLatin1String(TALVORA_VERSION))));
    if (options->Command == CliCommand::Watch) {
        CliDevice device;
        return StatusWatch(device, out, options->Json).Run();
    }
    Session session(*options, out);
    switch (options->Command) {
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
