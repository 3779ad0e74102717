#include "Catalogue.h"
#include "IniFile.h"
#include "SettingsTransfer.h"
#include "TStringGrid.h"
#include "TTableRule.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace {

const QString FileName = QStringLiteral("fuzz.kt5");

void Check(bool condition, const char* what, const QByteArray& detail = {}) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_SettingsFile: %s\n%s\n", what, detail.constData());
        std::abort();
    }
}

// The five setting tables of the main window, on grids of their own.
struct Tables {
    Tables() {
        for (int index = 0; index < TableCount; ++index) {
            const CatalogueTable& rows = Catalogue()[index];
            Grids.push_back(std::make_unique<TStringGrid>(int(rows.Rows.size()), 125));
            List.push_back(std::make_unique<TTableRule>(Grids.back().get(), rows.CaptionWidth));
            FillTable(*List.back(), rows);
        }
    }
    std::vector<std::unique_ptr<TStringGrid>> Grids;
    std::vector<std::unique_ptr<TTableRule>> List;
};

Tables* Settings = nullptr;

// The value Open gives back for one that Save wrote: a line break would end the entry, so it
// is written as a blank.
QString AfterRoundTrip(QString value) {
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

struct Line {
    QByteArray Text;
    QByteArray End;
};

// The file's lines as an INI reader sees them: split after each line feed, a carriage return
// before it belonging to the line end.
QList<Line> Lines(QByteArray text) {
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QList<Line> lines;
    qsizetype begin = 0;
    while (begin < text.size()) {
        const qsizetype feed = text.indexOf('\n', begin);
        if (feed < 0) {
            lines.append({text.mid(begin), {}});
            break;
        }
        const bool crlf = feed > begin && text.at(feed - 1) == '\r';
        lines.append({text.mid(begin, feed - begin - (crlf ? 1 : 0)), crlf ? "\r\n" : "\n"});
        begin = feed + 1;
    }
    return lines;
}

// The setting key an entry line names, or the empty text. Names compare without regard to case,
// as Unicode folds it: in a UTF-8 file a long s (U+017F) names the same entry as an s.
QByteArray EntryKey(const QByteArray& text, const QSet<QByteArray>& keys, bool utf8) {
    const qsizetype equals = text.indexOf('=');
    if (equals < 0)
        return {};
    const QByteArray bytes = text.left(equals);
    QString name = utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    while (name.startsWith(u' ') || name.startsWith(u'\t'))
        name.remove(0, 1);
    while (name.endsWith(u' ') || name.endsWith(u'\t'))
        name.chop(1);
    for (const QByteArray& key : keys) {
        if (name.compare(QLatin1StringView(key), Qt::CaseInsensitive) == 0)
            return key;
    }
    return {};
}

// Every line of the old file stands in the new one, in order and unchanged, but for entries of
// the 28 keys, which keep their name and equals sign and may take a new value; lines that Save
// added are the [KT5] header and entries of the 28 keys, each key at most once.
void CheckKeptLines(const QByteArray& before, const QByteArray& after,
                    const QSet<QByteArray>& keys) {
    const QList<Line> old = Lines(before);
    const QList<Line> now = Lines(after);
    Check(before.startsWith("\xEF\xBB\xBF") == after.startsWith("\xEF\xBB\xBF"),
          "the byte-order mark was added or lost");
    const bool utf8 = before.startsWith("\xEF\xBB\xBF");
    QSet<QByteArray> added;
    bool headerAdded = false;
    qsizetype j = 0;
    for (qsizetype i = 0; i < old.size(); ++i) {
        const Line& line = old[i];
        const QByteArray key = EntryKey(line.Text, keys, utf8);
        for (;; ++j) {
            Check(j < now.size(), "a line of the old file is missing", line.Text);
            const Line& candidate = now[j];
            // The last line may gain a line end when something is added behind it; a carriage
            // return that ended its text then reads as part of that line end.
            const bool lastGainsEnd = line.End.isEmpty() && i == old.size() - 1;
            const bool sameEnd = candidate.End == line.End || lastGainsEnd;
            if (sameEnd && candidate.Text == line.Text)
                break;
            if (lastGainsEnd && line.Text.endsWith('\r') && candidate.End == "\r\n" &&
                candidate.Text == line.Text.chopped(1))
                break;
            if (sameEnd && !key.isEmpty() &&
                candidate.Text.startsWith(line.Text.left(line.Text.indexOf('=') + 1)))
                break;
            // Anything else must be a line Save added.
            const QByteArray addedKey = EntryKey(candidate.Text, keys, utf8);
            if (candidate.Text == "[KT5]" && !headerAdded) {
                headerAdded = true;
                continue;
            }
            Check(!addedKey.isEmpty() && !added.contains(addedKey),
                  "a line of the old file was changed, or a stray line added", candidate.Text);
            added.insert(addedKey);
        }
        ++j;
    }
    for (; j < now.size(); ++j) {
        if (now[j].Text == "[KT5]" && !headerAdded) {
            headerAdded = true;
            continue;
        }
        const QByteArray addedKey = EntryKey(now[j].Text, keys, utf8);
        Check(!addedKey.isEmpty() && !added.contains(addedKey), "a stray line was added",
              now[j].Text);
        added.insert(addedKey);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_SettingsFile";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives for the whole run, as the tables do
    Settings = new Tables;
    return 0;
}

// Input: the 28 values in file order (Latin-1, each up to 40 characters, ended by a backslash
// and another character), then the bytes of the settings file that already exists.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    QStringList values;
    QSet<QByteArray> keys;
    for (const auto& table : Settings->List) {
        for (const auto& [caption, key] : table->KeyOf()) {
            const std::string value = input.ConsumeRandomLengthString(40);
            values << QString::fromLatin1(value.data(), qsizetype(value.size()));
            table->SetValue(caption, values.last());
            keys.insert(key.toLatin1());
        }
    }
    const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
    const QByteArray before(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));

    // Save: the walk of the save command over an existing file.
    TIniFile saved(FileName, before);
    for (const auto& table : Settings->List)
        SaveRows(saved, *table);
    const QByteArray after = saved.Contents();
    CheckKeptLines(before, after, keys);

    // Open of what Save wrote: the grids show, and the device is sent, the values saved.
    for (const auto& table : Settings->List) {
        for (const auto& [caption, key] : table->KeyOf())
            table->SetValue(caption, QStringLiteral("<not read>"));
    }
    const TIniFile opened(FileName, after);
    QStringList sent;
    std::vector<SendFailure> failures;
    for (const auto& table : Settings->List) {
        LoadRows(
            opened, *table,
            [&sent](const TTableRule&, const QString&, const QString& value) {
                sent << value;
                return SetResult::Acknowledged;
            },
            failures);
    }
    QStringList shown;
    for (const auto& table : Settings->List) {
        for (const auto& [caption, key] : table->KeyOf())
            shown << table->GetValue(caption);
    }
    Check(shown.size() == 28 && sent == shown, "Open sent other values than it showed");
    for (qsizetype i = 0; i < values.size(); ++i) {
        Check(shown[i] == AfterRoundTrip(values[i]), "a value did not survive Save and Open",
              values[i].toLatin1().toHex(' ') + " / " + shown[i].toLatin1().toHex(' ') + "\n" +
                  after);
    }
    return 0;
}
