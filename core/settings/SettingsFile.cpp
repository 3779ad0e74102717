#include "SettingsFile.h"

#include "Catalogue.h"
#include "DeviceText.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("SettingsFile", text);
}

// "line 4", "lines 4 and 9", "lines 4, 9 and 12".
QString lineNumbers(const std::vector<int>& numbers) {
    QStringList texts;
    for (const int number : numbers)
        texts << QString::number(number);
    if (texts.size() == 1)
        return tr("line %1").arg(texts.constFirst());
    return tr("lines %1 and %2")
        .arg(texts.mid(0, texts.size() - 1).join(QStringLiteral(", ")), texts.constLast());
}

} // namespace

bool writeSettingEntry(IniFile& file, const QString& key, const QString& value) {
    return file.writeString(SettingsSection, key, value);
}

QString readSettingEntry(const IniFile& file, const QString& key) {
    return file.readString(SettingsSection, key, QString());
}

std::vector<CheckFailure> writeSettings(IniFile& file, const SettingValues& values,
                                        const QStringList& leftOut) {
    std::vector<CheckFailure> refused;
    // A secret's reasons name none of its characters: the message may be read over a shoulder
    // or kept in a script's log.
    for (const QString& key : settingKeys()) {
        if (leftOut.contains(key))
            continue;
        if (const QString lacking = file.unholdable(values.value(key)); !lacking.isEmpty())
            refused.push_back(
                {key, isSecret(key)
                          ? tr("a character of it cannot be written into this file, whose text "
                               "is %1")
                                .arg(file.encodingName())
                          : tr("%1 cannot be written into this file, whose text is %2")
                                .arg(namedCharacters(lacking), file.encodingName())});
    }
    if (!refused.empty())
        return refused;
    IniFile written = file;
    for (const QString& key : settingKeys()) {
        if (!leftOut.contains(key))
            writeSettingEntry(written, key, values.value(key));
        else
            while (written.removeEntry(SettingsSection, key)) {
            }
    }
    // Read back as Open reads it. An 8-bit file whose bytes above 0x7F now all form UTF-8
    // sequences is taken for UTF-8: a value beyond ASCII would change, and a line whose name
    // matches a key only as UTF-8 would come first.
    const IniFile reread(written.path(), written.contents());
    const bool takenForUtf8 = !written.readsBackAsWritten();
    for (const QString& key : settingKeys()) {
        if (leftOut.contains(key))
            continue;
        QString value = values.value(key);
        // A line break would end the entry: it is written as a blank, which is no change.
        value.replace(u'\r', u' ').replace(u'\n', u' ');
        const QString readBack = readSettingEntry(reread, key);
        if (readBack == value)
            continue;
        const QString shown =
            isSecret(key) ? tr("something else") : QStringLiteral("\u201C%1\u201D").arg(readBack);
        refused.push_back(
            {key, takenForUtf8
                      ? tr("in this file, whose text is 8-bit (Latin-1), it would read back as "
                           "%1, as UTF-8")
                            .arg(shown)
                      : tr("in this file it would read back as %1").arg(shown)});
    }
    if (refused.empty())
        file = std::move(written);
    return refused;
}

SettingValues readSettings(const IniFile& file) {
    return valuesToOpen(file, MissingEntries::Empty);
}

QStringList missingSettings(const IniFile& file) {
    QStringList missing;
    for (const QString& key : settingKeys()) {
        if (!file.entryExists(SettingsSection, key))
            missing << key;
    }
    return missing;
}

SettingValues valuesToOpen(const IniFile& file, MissingEntries missing) {
    SettingValues values;
    for (const QString& key : settingKeys()) {
        if (missing == MissingEntries::Empty || file.entryExists(SettingsSection, key))
            values.insert(key, readSettingEntry(file, key));
    }
    return values;
}

QStringList settingsFileWarnings(const IniFile& file) {
    QStringList warnings;
    // The lines of each name, the name as first written, in the order names first appear; found
    // through the name's case folding, as the reader matches names without regard to case, so
    // that a file of many names costs a look-up each rather than a search of all before.
    struct Named {
        QString name;
        std::vector<int> lines;
    };
    std::vector<Named> names;
    QHash<QString, std::size_t> byName;
    for (const IniFile::EntryLine& entry : file.entries(SettingsSection)) {
        const QString folded = entry.name.toCaseFolded();
        if (const auto found = byName.constFind(folded); found != byName.constEnd()) {
            names[found.value()].lines.push_back(entry.line);
        } else {
            byName.insert(folded, names.size());
            names.push_back({entry.name, {entry.line}});
        }
    }
    QSet<QString> known;
    for (const QString& key : settingKeys())
        known.insert(key.toCaseFolded());
    for (const Named& named : names) {
        if (!known.contains(named.name.toCaseFolded()))
            warnings << tr("%1 (%2) is none of the communicator's settings; it is not read")
                            .arg(named.name, lineNumbers(named.lines));
        else if (named.lines.size() > 1)
            warnings << tr("%1 is given %2 times (%3); the first counts")
                            .arg(named.name)
                            .arg(named.lines.size())
                            .arg(lineNumbers(named.lines));
    }
    const std::vector<int> sections = file.sectionLines(SettingsSection);
    if (sections.size() > 1)
        warnings << tr("a further [%1] section (%2) is not read")
                        .arg(SettingsSection,
                             lineNumbers(std::vector<int>(sections.begin() + 1, sections.end())));
    return warnings;
}
