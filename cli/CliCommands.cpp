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
#include "PasswordSource.h"
#include "SettingChecks.h"
#include "SettingRequests.h"
#include "SettingsFile.h"
#include "StatusWatch.h"
#include "Terminal.h"

#include <cmath>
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

// "Monitoring Station (MS1): Port (PORT1)": the setting as the window names it.
QString Described(const QString& key) {
    const CatalogueSetting* setting = FindSetting(key);
    if (!setting)
        return key;
    return QStringLiteral("%1: %2 (%3)")
        .arg(QLatin1String(Catalogue()[setting->Table].Hint), QLatin1String(setting->Row->Caption),
             key);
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
    // The device's value of every key; ExitDone, or the code to end with.
    int ReadValues(const QStringList& keys, SettingValues& values, QStringList& unanswered);
    void Unplugged() const {
        out.Message(QStringLiteral("the communicator was unplugged; nothing more was done"));
    }

    const CliOptions& options;
    CliOutput& out;
    CliDevice device;
};

bool Session::Attach() {
    if (!device.WaitAttached(WaitOf(options))) {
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
        if (reply.Result == GetResult::NoAnswer || !ReadWholeNumber(reply.Value, deviceValue)) {
            out.Message(QStringLiteral("cannot log in: the communicator gave no usable answer "
                                       "for its password setting PW"));
            return ExitLogInFailed;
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
        if (options.Json)
            out.JsonLine(QJsonDocument(QJsonObject{{QStringLiteral("attached"), false}})
                             .toJson(QJsonDocument::Compact));
        else
            out.Line(QStringLiteral("Communicator: not attached"));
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
        out.JsonLine(QJsonDocument(all).toJson(QJsonDocument::Compact));
        return ExitDone;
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
    out.Data(text.toLocal8Bit());
    return ExitDone;
}

int Session::Read() {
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
        for (const QString& key : unanswered)
            message += QStringLiteral("\n  ") + Described(key);
        out.Message(message);
        return ExitNotAcknowledged;
    }
    if (options.Output.isEmpty()) {
        TIniFile file{QString(), QByteArray()};
        WriteSettings(file, values);
        out.Data(file.Contents());
        return ExitDone;
    }
    // As the window's Save: an existing file keeps all but the values, and is replaced whole.
    TIniFile file(options.Output);
    WriteSettings(file, values);
    if (!file.UpdateFile()) {
        out.Message(QStringLiteral("unable to write to %1; it is as it was").arg(options.Output));
        return ExitFileRefused;
    }
    return ExitDone;
}

int Session::Write() {
    const bool fromInput = options.File == QLatin1String("-");
    const QString shownName = fromInput ? QStringLiteral("standard input") : options.File;
    std::optional<TIniFile> file;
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
    const SettingValues values = ReadSettings(*file);
    if (const std::vector<CheckFailure> failures = CheckSettings(values); !failures.empty()) {
        QString message = options.Force
                              ? QStringLiteral("%1 holds values that fail their checks; sent all "
                                               "the same (--force):")
                              : QStringLiteral("%1 holds values that fail their checks, so "
                                               "nothing was sent (--force sends them all the "
                                               "same):");
        message = message.arg(shownName);
        for (const CheckFailure& failure : failures)
            message += QStringLiteral("\n  %1: %2").arg(Described(failure.Key), failure.Why);
        out.Message(message);
        if (!options.Force)
            return ExitFileRefused;
    }

    if (!Attach())
        return ExitNoDevice;
    if (const int code = LogIn(); code != ExitDone)
        return code;
    QStringList keys = SettingKeys();
    if (options.ChangedOnly) {
        SettingValues held;
        QStringList unanswered;
        if (const int code = ReadValues(keys, held, unanswered); code != ExitDone)
            return code;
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
    QStringList failures;
    for (const QString& key : keys) {
        const QString& value = values.value(key);
        // Only to the device logged into: once it has been pulled out, nothing more is sent.
        SetResult result = SetResult::DeviceChanged;
        if (device.StillOn()) {
            result = SetSetting(device.Conn(), key, value);
            if (result == SetResult::NotAttached)
                result = SetResult::DeviceChanged;
        }
        if (result != SetResult::Acknowledged)
            failures << QStringLiteral("%1: %2").arg(Described(key),
                                                     SetResultReason(result, value));
    }
    if (!failures.isEmpty()) {
        out.Message(QStringLiteral("%1 of %2 settings did not reach the communicator:\n  %3")
                        .arg(failures.size())
                        .arg(keys.size())
                        .arg(failures.join(QStringLiteral("\n  "))));
        return ExitNotAcknowledged;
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
    if (options->Help) {
        out.Data(CommandHelp(out.Program(), options->Command).toLocal8Bit());
        return ExitDone;
    }
    if (options->Version) {
        out.Line(QStringLiteral("%1 %2").arg(out.Program(), QLatin1String(TALVORA_VERSION)));
        return ExitDone;
    }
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
