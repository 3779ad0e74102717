#include "SettingsFile.h"

#include "Catalogue.h"
#include "DeviceText.h"
#include "IniFile.h"

#include <algorithm>

#include <QCoreApplication>

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("SettingsFile", text);
}

// "line 4", "lines 4 and 9", "lines 4, 9 and 12".
QString LineNumbers(const std::vector<int>& numbers) {
    QStringList texts;
    for (const int number : numbers)
        texts << QString::number(number);
    if (texts.size() == 1)
        return Tr("line %1").arg(texts.constFirst());
    return Tr("lines %1 and %2")
        .arg(texts.mid(0, texts.size() - 1).join(QStringLiteral(", ")), texts.constLast());
}

} // namespace

bool WriteSettingEntry(IniFile& file, const QString& key, const QString& value) {
    return file.WriteString(SettingsSection, key, value);
}

QString ReadSettingEntry(const IniFile& file, const QString& key) {
    return file.ReadString(SettingsSection, key, QString());
}

std::vector<CheckFailure> WriteSettings(IniFile& file, const SettingValues& values) {
    std::vector<CheckFailure> refused;
    for (const QString& key : SettingKeys()) {
        if (const QString lacking = file.Unholdable(values.value(key)); !lacking.isEmpty())
            refused.push_back({key, Tr("%1 cannot be written into this file, whose text is %2")
                                        .arg(NamedCharacters(lacking), file.EncodingName())});
    }
    if (!refused.empty())
        return refused;
    IniFile written = file;
    for (const QString& key : SettingKeys())
        WriteSettingEntry(written, key, values.value(key));
    // Read back as Open reads it. An 8-bit file whose bytes above 0x7F now all form UTF-8
    // sequences is taken for UTF-8: a value beyond ASCII would change, and a line whose name
    // matches a key only as UTF-8 would come first.
    const IniFile reread(written.FileName(), written.Contents());
    const bool takenForUtf8 = !written.ReadsBackAsWritten();
    for (const QString& key : SettingKeys()) {
        QString value = values.value(key);
        // A line break would end the entry: it is written as a blank, which is no change.
        value.replace(u'\r', u' ').replace(u'\n', u' ');
        const QString readBack = ReadSettingEntry(reread, key);
        if (readBack == value)
            continue;
        refused.push_back(
            {key, takenForUtf8
                      ? Tr("in this file, whose text is 8-bit (Latin-1), it would read back as "
                           "\u201C%1\u201D, as UTF-8")
                            .arg(readBack)
                      : Tr("in this file it would read back as \u201C%1\u201D").arg(readBack)});
    }
    if (refused.empty())
        file = std::move(written);
    return refused;
}

SettingValues ReadSettings(const IniFile& file) {
    SettingValues values;
    for (const QString& key : SettingKeys())
        values.insert(key, ReadSettingEntry(file, key));
    return values;
}

QStringList MissingSettings(const IniFile& file) {
    QStringList missing;
    for (const QString& key : SettingKeys()) {
        if (!file.EntryExists(SettingsSection, key))
            missing << key;
    }
    return missing;
}

QStringList SettingsFileWarnings(const IniFile& file) {
    QStringList warnings;
    // The lines of each name, the name as first written, in the order names first appear.
    struct Named {
        QString Name;
        std::vector<int> Lines;
    };
    std::vector<Named> names;
    for (const IniFile::EntryLine& entry : file.Entries(SettingsSection)) {
        auto same = std::find_if(names.begin(), names.end(), [&entry](const Named& named) {
            return named.Name.compare(entry.Name, Qt::CaseInsensitive) == 0;
        });
        if (same == names.end())
            names.push_back({entry.Name, {entry.Line}});
        else
            same->Lines.push_back(entry.Line);
    }
    for (const Named& named : names) {
        // Matched as the reader matches names.
        const QStringList keys = SettingKeys();
        const bool known = std::any_of(keys.begin(), keys.end(), [&named](const QString& key) {
            return key.compare(named.Name, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            warnings << Tr("%1 (%2) is none of the communicator's settings; it is not read")
                            .arg(named.Name, LineNumbers(named.Lines));
        else if (named.Lines.size() > 1)
            warnings << Tr("%1 is given %2 times (%3); the first counts")
                            .arg(named.Name)
                            .arg(named.Lines.size())
                            .arg(LineNumbers(named.Lines));
    }
    const std::vector<int> sections = file.SectionLines(SettingsSection);
    if (sections.size() > 1)
        warnings << Tr("a further [%1] section (%2) is not read")
                        .arg(SettingsSection,
                             LineNumbers(std::vector<int>(sections.begin() + 1, sections.end())));
    return warnings;
}
