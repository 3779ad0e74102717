#include "ReadCommand.h"

#include "Catalogue.h"
#include "CliExit.h"
#include "CommandTexts.h"
#include "IniFile.h"
#include "OutputFile.h"
#include "SettingsFile.h"

ReadCommand::ReadCommand(const CliOptions& cliOptions, const CliOutput& output)
    : SessionCommand(cliOptions, output, true) {
    connect(&session, &DeviceSession::settingNotAnswered, this,
            [this](const QString& key) { unanswered << key; });
}

bool ReadCommand::prepare() {
    // Before the device is asked: a device node or a pipe is no settings file.
    if (!options.output.isEmpty() && refused()) {
        finish(ExitFileRefused);
        return false;
    }
    return true;
}

bool ReadCommand::refused() {
    const QString why = OutputFile::refusal(options.output);
    if (!why.isEmpty())
        out.message(tr("unable to write to %1: %2; nothing was written").arg(options.output, why));
    return !why.isEmpty();
}

bool ReadCommand::holds(const std::vector<CheckFailure>& failures, const IniFile& file,
                        const QString& shownName) {
    if (failures.empty())
        return true;
    QString message =
        tr("%1 cannot hold these values as they are, so nothing was written:").arg(shownName);
    for (const CheckFailure& failure : failures)
        message += QStringLiteral("\n  %1: %2").arg(settingName(failure.key), failure.why);
    // A device's text is 8-bit, which a UTF-8 file holds whatever its bytes: without this, such
    // a device could not be backed up at all.
    if (file.isEightBit())
        message += u'\n' + tr("A settings file in UTF-8 holds them: make one that begins with "
                              "the UTF-8 byte-order mark, as with printf '\\357\\273\\277' > "
                              "site.kt5, and read into it with -o site.kt5.");
    out.message(message);
    return false;
}

void ReadCommand::loggedIn() {
    if (!unanswered.isEmpty()) {
        out.message(tr("the communicator did not answer for these settings, so nothing was "
                       "written:") +
                    listedSettings(unanswered));
        return finish(ExitNotAcknowledged);
    }
    const SettingValues values = model.values();
    if (options.output.isEmpty()) {
        IniFile file{QString(), QByteArray()};
        if (!holds(writeSettings(file, values), file, tr("A settings file")))
            return finish(ExitFileRefused);
        if (!out.data(file.contents())) {
            out.message(out.failure());
            return finish(ExitFileRefused);
        }
        return finish(ExitDone);
    }
    // As the window's Save: an existing file keeps all but the values, and is replaced whole.
    // Looked at again: what the name stands for may have changed while the device was read.
    if (refused())
        return finish(ExitFileRefused);
    IniFile file(options.output);
    if (!holds(writeSettings(file, values), file, options.output))
        return finish(ExitFileRefused);
    if (!file.updateFile()) {
        out.message(tr("unable to write to %1: %2; it is as it was")
                        .arg(options.output, file.updateError()));
        return finish(ExitFileRefused);
    }
    finish(ExitDone);
}
