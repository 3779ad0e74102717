#include "Catalogue.h"
#include "DeviceRequests.h"
#include "DeviceSession.h"
#include "DeviceText.h"
#include "IniFile.h"
#include "SessionPrompts.h"
#include "SettingsCommands.h"
#include "SettingsFile.h"
#include "SettingsModel.h"
#include "SimCommunicator.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringDecoder>
#include <QTimer>

namespace {

const QString FileName = QStringLiteral("fuzz.kt5");

void check(bool condition, const char* what, const QByteArray& detail = {}) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_SettingsFile: %s\n%s\n", what, detail.constData());
        std::abort();
    }
}

// The device has no password and nothing is typed while it is read, so nothing is asked.
class NoPrompts : public SessionPrompts {
public:
    void askPassword(PasswordQuestion, std::function<void(std::optional<int>)> answer) override {
        answer(std::nullopt);
    }
    void withdrawPassword() override {}
    void askKeepChanges(int, std::function<void(bool)> answer) override { answer(false); }
};

// The session of a program run for commands, logged into the simulated communicator (answering
// at once) for the whole run.
struct Session {
    SettingsModel model;
    NoPrompts prompts;
    DeviceSession session{model, prompts, SessionPace{0, true}};
    SettingsCommands commands{session};
};

Session* tool = nullptr;

// Runs the event loop until `done` holds, for at most `most`; whether it held.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds most) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(most, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// The value Open gives back for one that Save wrote: a line break would end the entry, so it
// is written as a blank.
QString afterRoundTrip(QString value) {
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

struct Line {
    QString text; // one character per code unit of the file
    QString end;
};

enum class Encoding { Latin1, Utf8, Utf8Unmarked, Utf16LE, Utf16BE };

// Whether the bytes hold a byte above 0x7F and decode as UTF-8 without a fault.
bool utf8BeyondAscii(const QByteArray& bytes) {
    bool beyond = false;
    for (const char byte : bytes)
        beyond = beyond || static_cast<uint8_t>(byte) > 0x7F;
    if (!beyond)
        return false;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError() && text.toUtf8() == bytes;
}

// A settings file as an INI reader sees it: its encoding, told by its byte-order mark or by
// bytes that are all UTF-8, and its lines, each ended by a line feed, a carriage return and
// line feed, or a carriage return alone.
struct FileText {
    Encoding kind = Encoding::Latin1;
    QList<Line> lines;
    QByteArray stray; // the odd last byte of a UTF-16 file
};

FileText readText(const QByteArray& bytes) {
    FileText file;
    QString units;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        file.kind = Encoding::Utf8;
        units = QString::fromLatin1(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        file.kind = bytes.startsWith("\xFE\xFF") ? Encoding::Utf16BE : Encoding::Utf16LE;
        QByteArray body = bytes.mid(2);
        if (body.size() % 2) {
            file.stray = body.right(1);
            body.chop(1);
        }
        for (qsizetype i = 0; i < body.size(); i += 2) {
            const auto first = static_cast<uint8_t>(body[i]);
            const auto second = static_cast<uint8_t>(body[i + 1]);
            units += QChar(static_cast<char16_t>(
                file.kind == Encoding::Utf16BE ? first << 8 | second : second << 8 | first));
        }
    } else {
        file.kind = utf8BeyondAscii(bytes) ? Encoding::Utf8Unmarked : Encoding::Latin1;
        units = QString::fromLatin1(bytes);
    }
    qsizetype begin = 0;
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (units[i] != u'\r' && units[i] != u'\n')
            continue;
        const bool crlf = units[i] == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n';
        file.lines.append(
            {units.mid(begin, i - begin), crlf ? QString("\r\n") : QString(units[i])});
        i += crlf ? 1 : 0;
        begin = i + 1;
    }
    if (begin < units.size())
        file.lines.append({units.mid(begin), {}});
    return file;
}

// The setting key an entry line names, or the empty text. Names compare without regard to case,
// as Unicode folds it: in a UTF-8 or UTF-16 file a long s (U+017F) names the same entry as an s.
QByteArray entryKey(const QString& text, const QSet<QByteArray>& keys, Encoding kind) {
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return {};
    QString name = text.left(equals);
    if (kind == Encoding::Utf8 || kind == Encoding::Utf8Unmarked)
        name = QString::fromUtf8(name.toLatin1());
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
// added are the [KT5] header and entries of the 28 keys, each key at most once. The encoding,
// its byte-order mark and a stray last byte stay.
void checkKeptLines(const QByteArray& before, const QByteArray& after,
                    const QSet<QByteArray>& keys) {
    const FileText oldFile = readText(before);
    const FileText newFile = readText(after);
    // Without a mark, 8-bit text becomes UTF-8 when the lines that held its only bytes that
    // are no UTF-8 take new values, and text without a byte above 0x7F is either.
    const auto unmarked = [](Encoding kind) {
        return kind == Encoding::Latin1 || kind == Encoding::Utf8Unmarked;
    };
    check(oldFile.kind == newFile.kind || (unmarked(oldFile.kind) && unmarked(newFile.kind)),
          "the encoding or its byte-order mark changed");
    check(oldFile.stray == newFile.stray, "the stray last byte was changed");
    const QList<Line>& old = oldFile.lines;
    const QList<Line>& now = newFile.lines;
    const Encoding kind = oldFile.kind;
    QSet<QByteArray> added;
    bool headerAdded = false;
    qsizetype j = 0;
    for (qsizetype i = 0; i < old.size(); ++i) {
        const Line& line = old[i];
        const QByteArray key = entryKey(line.text, keys, kind);
        for (;; ++j) {
            check(j < now.size(), "a line of the old file is missing", line.text.toUtf8());
            const Line& candidate = now[j];
            // The last line may gain a line end when something is added behind it.
            const bool lastGainsEnd = line.end.isEmpty() && i == old.size() - 1;
            const bool sameEnd = candidate.end == line.end || lastGainsEnd;
            if (sameEnd && candidate.text == line.text)
                break;
            if (sameEnd && !key.isEmpty() &&
                candidate.text.startsWith(line.text.left(line.text.indexOf(u'=') + 1)))
                break;
            // Anything else must be a line Save added.
            const QByteArray addedKey = entryKey(candidate.text, keys, kind);
            if (candidate.text == "[KT5]" && !headerAdded) {
                headerAdded = true;
                continue;
            }
            check(!addedKey.isEmpty() && !added.contains(addedKey),
                  "a line of the old file was changed, or a stray line added",
                  candidate.text.toUtf8());
            added.insert(addedKey);
        }
        ++j;
    }
    for (; j < now.size(); ++j) {
        if (now[j].text == "[KT5]" && !headerAdded) {
            headerAdded = true;
            continue;
        }
        const QByteArray addedKey = entryKey(now[j].text, keys, kind);
        check(!addedKey.isEmpty() && !added.contains(addedKey), "a stray line was added",
              now[j].text.toUtf8());
        added.insert(addedKey);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 1;
    static char name[] = "fuzz_SettingsFile";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives for the whole run, as the session does
    simulator().reset();
    simulator().addDevice();
    simulator().setLatency(std::chrono::microseconds(0));
    simulator().plug();
    tool = new Session;
    tool->session.start();
    // The reader thread ends before the simulated communicator it reads goes at exit: handlers
    // run in the reverse order of their registration, and the simulator's came first.
    std::atexit([] { tool->session.stop(); });
    check(runUntil([] { return tool->session.ready() && !tool->session.loggingIn(); },
                   std::chrono::seconds(10)),
          "the simulated communicator was not logged into");
    return 0;
}

// Input: the 28 values in file order (Latin-1, each up to 40 characters, ended by a backslash
// and another character), then the bytes of the settings file that already exists.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    SettingsModel& model = tool->model;
    const QStringList& keys = model.keys();
    QStringList values;
    SettingValues typed;
    QSet<QByteArray> keyBytes;
    for (const QString& key : keys) {
        const std::string value = input.ConsumeRandomLengthString(40);
        values << QString::fromLatin1(value.data(), qsizetype(value.size()));
        typed.insert(key, values.last());
        keyBytes.insert(key.toLatin1());
    }
    model.setValues(typed);
    const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
    const QByteArray before(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));

    // Save over an existing file. It holds what the model holds, or it is left as it was: values
    // are refused only where 8-bit text could be taken for UTF-8 once written.
    IniFile saved(FileName, before);
    const std::vector<CheckFailure> refused = writeSettings(saved, model.values());
    const QByteArray after = saved.contents();
    if (!refused.empty()) {
        check(after == before, "a refused save changed the file");
        check(readText(before).kind == Encoding::Latin1,
              "a file that is no 8-bit text refused a value",
              refused.front().key.toUtf8() + ": " + refused.front().why.toUtf8());
        return 0;
    }
    checkKeptLines(before, after, keyBytes);

    // Open of what Save wrote: every setting is in the file, and each value saved is shown and
    // sent to the device.
    SettingValues unread;
    for (const QString& key : keys)
        unread.insert(key, QStringLiteral("<not read>"));
    model.setValues(unread);
    const IniFile opened(FileName, after);
    check(missingSettings(opened).isEmpty(), "Save left a setting out");
    const SettingValues toOpen = valuesToOpen(opened, MissingEntries::Empty);
    check(toOpen == readSettings(opened), "Open takes other values than the file holds");
    simulator().clearRequests();
    std::optional<CommandOutcome> outcome;
    const QMetaObject::Connection ended =
        QObject::connect(&tool->commands, &SettingsCommands::finished,
                         [&outcome](const CommandOutcome& result) { outcome = result; });
    check(tool->commands.open(toOpen), "Open did not start");
    check(runUntil([&outcome] { return outcome.has_value() && !tool->session.busy(); },
                   std::chrono::seconds(60)),
          "Open did not end");
    QObject::disconnect(ended);

    QStringList shown;
    for (const QString& key : keys)
        shown << model.value(key);
    for (qsizetype i = 0; i < values.size(); ++i) {
        check(shown[i] == afterRoundTrip(values[i]), "a value did not survive Save and Open",
              values[i].toLatin1().toHex(' ') + " / " + shown[i].toLatin1().toHex(' ') + "\n" +
                  after);
    }
    // What reached the device is what is shown, in the settings' order; a value that cannot
    // travel is named and not sent.
    QStringList expected;
    std::vector<SendFailure> unsendable;
    for (const QString& key : keys) {
        const QString value = model.value(key);
        if (untravelable(key + value).isEmpty())
            expected << key + u'=' + value;
        else
            unsendable.push_back({key, value, SetResult::CannotTravel});
    }
    QStringList sent;
    for (const SimCommunicator::Request& request : simulator().requests()) {
        if (request.code() == 4)
            sent << QString::fromLatin1(request.text());
    }
    check(sent == expected, "Open sent other values than it showed",
          sent.join(u'\n').toLatin1() + "\n--\n" + expected.join(u'\n').toLatin1());
    check(outcome->total == keys.size() && outcome->failures.size() == unsendable.size(),
          "Open named other settings than those that cannot be sent");
    for (size_t i = 0; i < unsendable.size(); ++i) {
        const SendFailure& failure = outcome->failures[i];
        check(failure.key == unsendable[i].key && failure.value == unsendable[i].value &&
                  failure.result == SetResult::CannotTravel,
              "Open named a setting it sent, or gave another reason",
              failure.key.toLatin1() + ": " + failure.value.toLatin1().toHex(' '));
    }
    return 0;
}
