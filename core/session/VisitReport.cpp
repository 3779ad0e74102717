#include "VisitReport.h"

#include "Catalogue.h"
#include "DeviceSession.h"
#include "Reports.h"
#include "SettingChecks.h"
#include "SettingsModel.h"
#include "SignalLevel.h"

#include <algorithm>
#include <array>
#include <climits>

#include <QRegularExpression>

namespace {

constexpr const char* Mask = "********";
// A summary names this many of a status's texts, then says there were others.
constexpr size_t ListedTexts = 3;
// A value longer than this is shown cut, with an ellipsis: no setting holds as much, but a file
// may give any length.
constexpr qsizetype MostShownCharacters = 64;
// The lines of a value's cell in the settings table, which must keep to its page.
constexpr int MostValueLines = 3;

// A time of the visit: the clock time on the report's day, else with its date; with its offset
// from UTC when that is not the report's, since across a change of the clock the time alone
// would mislead.
QString timeOfVisit(qint64 stamp, const QDateTime& made) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(stamp);
    QString text = when.date() == made.date()
                       ? when.toString(QStringLiteral("HH:mm:ss"))
                       : when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (when.offsetFromUtc() != made.offsetFromUtc())
        text += QLatin1Char(' ') + utcOffsetShown(when.offsetFromUtc());
    return text;
}

// A value as the report prints it: never a secret, never more than MostShownCharacters, and
// without the line breaks and other control characters that would break its lines.
QString shown(const QString& key, const QString& value) {
    if (value.isEmpty())
        return VisitReport::tr("(empty)");
    if (isSecret(key))
        return QString::fromLatin1(Mask);
    QString text = value;
    if (text.size() > MostShownCharacters) {
        qsizetype keep = MostShownCharacters - 1;
        if (text.at(keep - 1).isHighSurrogate())
            --keep;
        text = text.left(keep) + QChar(0x2026);
    }
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

// How a value shown stands against what the device holds.
enum class Standing {
    Confirmed,      // the device holds it
    NotStored,      // the device holds another, or one not known
    Unacknowledged, // it was sent and not acknowledged
    NotRead,        // the device did not answer for it, and it has no value
    NeverRead,      // no device told it in this visit
};

Standing standingOf(const VisitReport::Setting& setting) {
    const DeviceKnowledge& known = setting.known;
    switch (known.state) {
    case DeviceKnowledge::State::Holds:
        return setting.value == known.value ? Standing::Confirmed : Standing::NotStored;
    case DeviceKnowledge::State::EitherOf:
        return setting.value == known.value ? Standing::Unacknowledged : Standing::NotStored;
    case DeviceKnowledge::State::NotRead:
        return setting.notRead ? Standing::NotRead : Standing::NotStored;
    case DeviceKnowledge::State::NeverTold:
        break;
    }
    return Standing::NeverRead;
}

// Whether the value shown says nothing of the device: nothing to check.
bool unknownValue(const VisitReport::Setting& setting) {
    const Standing standing = standingOf(setting);
    return standing == Standing::NotRead ||
           (standing == Standing::NeverRead && setting.value.isEmpty());
}

// What the device holds, as far as it is known.
QString deviceHolds(const VisitReport::Setting& setting) {
    const DeviceKnowledge& known = setting.known;
    switch (known.state) {
    case DeviceKnowledge::State::Holds:
        return VisitReport::tr("the device holds %1").arg(shown(setting.key, known.value));
    case DeviceKnowledge::State::EitherOf:
        if (known.before == known.value)
            return VisitReport::tr("the device holds %1 either way")
                .arg(shown(setting.key, known.value));
        return VisitReport::tr("the device holds %1 or %2")
            .arg(shown(setting.key, known.value), known.before
                                                      ? shown(setting.key, *known.before)
                                                      : VisitReport::tr("a value not known"));
    case DeviceKnowledge::State::NotRead:
    case DeviceKnowledge::State::NeverTold:
        break;
    }
    return VisitReport::tr("what the device holds was not read");
}

// A reason that would name characters of a secret says neither which nor how many.
QString shownReason(const CheckFailure& failure) {
    if (!isSecret(failure.key))
        return failure.why;
    static const QRegularExpression named(
        QStringLiteral("(?:\u201C.+?\u201D|U\\+[0-9A-F]{4,6})(?:(?:, | and )(?:\u201C.+?\u201D|"
                       "U\\+[0-9A-F]{4,6}))*"));
    QString why = failure.why;
    return why.replace(named, VisitReport::tr("one or more characters"));
}

// For each entry, the how-manieth re-plug its "Device attached" is; 0 for every other entry.
std::vector<int> replugNumbers(const std::vector<LogEntry>& entries) {
    std::vector<int> replugs(entries.size(), 0);
    bool detached = false;
    int count = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const LogEntry& entry = entries[i];
        if (entry.kind != LogKind::Tool)
            continue;
        if (entry.text == DetachedEntryText) {
            detached = true;
        } else if (entry.text == AttachedEntryText && detached) {
            detached = false;
            replugs[i] = ++count;
        }
    }
    return replugs;
}

ReportBlock paragraph(const QString& text) {
    ReportBlock block;
    block.text = text;
    return block;
}

ReportBlock heading(const QString& text, ReportBlock::Type type = ReportBlock::Type::Heading) {
    ReportBlock block;
    block.kind = type;
    block.text = text;
    return block;
}

ReportBlock tableBlock(std::vector<double> widths) {
    ReportBlock block;
    block.kind = ReportBlock::Type::Table;
    block.widths = std::move(widths);
    return block;
}

ReportCell valueCell(const VisitReport::Setting& setting) {
    ReportCell cell;
    cell.mostLines = MostValueLines;
    const QString value = shown(setting.key, setting.value);
    switch (standingOf(setting)) {
    case Standing::Confirmed:
        cell.text = value;
        cell.italic = setting.value.isEmpty();
        break;
    case Standing::NotStored:
        cell.text = VisitReport::tr("%1 (not stored)").arg(value);
        cell.bold = true;
        break;
    case Standing::Unacknowledged:
        cell.text = VisitReport::tr("%1 (sent, not acknowledged)").arg(value);
        cell.bold = true;
        break;
    case Standing::NotRead:
        cell.text = VisitReport::tr("not read");
        cell.italic = true;
        break;
    case Standing::NeverRead:
        // A value given in the tool, from a file or typed, that no device has held.
        if (setting.value.isEmpty()) {
            cell.text = VisitReport::tr("not read");
            cell.italic = true;
        } else {
            cell.text = VisitReport::tr("%1 (not stored)").arg(value);
            cell.bold = true;
        }
        break;
    }
    return cell;
}

QString headerText(const VisitReport& report, int replugs) {
    QStringList lines;
    lines << VisitReport::tr("Made %1 (UTC%2)")
                 .arg(report.made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                      utcOffsetShown(report.made.offsetFromUtc()));
    QString visit = VisitReport::tr("Visit began %1, when the tool started")
                        .arg(timeOfVisit(report.visitBegan, report.made));
    if (replugs == 1)
        visit += VisitReport::tr("; the device was re-plugged once, marked in the event log");
    else if (replugs > 1)
        visit +=
            VisitReport::tr("; the device was re-plugged %1 times, each marked in the event log")
                .arg(replugs);
    lines << visit;
    switch (report.device) {
    case VisitReport::Link::LoggedIn:
        lines << VisitReport::tr("Device: attached, logged in");
        break;
    case VisitReport::Link::Reading:
        lines << VisitReport::tr("Device: attached, logged in, its settings being read");
        break;
    case VisitReport::Link::Attached:
        lines << VisitReport::tr("Device: attached, not logged in");
        break;
    case VisitReport::Link::NotAttached:
        lines << (report.detachedAt >= 0 ? VisitReport::tr("Device: not attached since %1")
                                               .arg(timeOfVisit(report.detachedAt, report.made))
                                         : VisitReport::tr("Device: not attached"));
        break;
    }
    // The version is the device's own only once this device has told it.
    if (report.firmware.isEmpty())
        lines << VisitReport::tr("Firmware version: not read");
    else if (report.device == VisitReport::Link::LoggedIn && report.firmwareCurrent)
        lines << VisitReport::tr("Firmware version: %1").arg(report.firmware);
    else
        lines << VisitReport::tr("Firmware version: %1, as last read").arg(report.firmware);
    return lines.join(QLatin1Char('\n'));
}

ReportBlock groupTable(const VisitReport::Group& group) {
    ReportBlock table = tableBlock({0.6, 0.4});
    for (const VisitReport::Setting& setting : group.rows)
        table.rows.push_back({{setting.caption}, valueCell(setting)});
    return table;
}

QString placeOf(const VisitReport& report, const QString& key) {
    for (const VisitReport::Group& group : report.groups) {
        for (const VisitReport::Setting& setting : group.rows) {
            if (setting.key == key)
                return group.caption + QStringLiteral(", ") + setting.caption;
        }
    }
    return key;
}

// A paragraph of a count's sentence and its lines; nothing when there are none.
void addList(std::vector<ReportBlock>& blocks, const QStringList& lines, const QString& one,
             const QString& many) {
    if (lines.isEmpty())
        return;
    const QString first = lines.size() == 1 ? one : many.arg(lines.size());
    blocks.push_back(paragraph(first + QLatin1Char('\n') + lines.join(QLatin1Char('\n'))));
}

void addSettings(const VisitReport& report, std::vector<ReportBlock>& blocks) {
    bool anyRead = false;
    // The values to check: those shown that stand for something, not those not known.
    SettingValues values;
    for (const VisitReport::Group& group : report.groups) {
        for (const VisitReport::Setting& setting : group.rows) {
            anyRead = anyRead || setting.known.state != DeviceKnowledge::State::NeverTold;
            if (!unknownValue(setting))
                values.insert(setting.key, setting.value);
        }
    }
    if (!anyRead) {
        // Values never read are the tool's empty start, not the device's: nothing to show or
        // check.
        blocks.push_back(heading(VisitReport::tr("Settings")));
        blocks.push_back(paragraph(VisitReport::tr(
            "Settings not read: no settings were read from a device in this visit.")));
        return;
    }
    switch (report.device) {
    case VisitReport::Link::LoggedIn:
        blocks.push_back(heading(VisitReport::tr("Settings")));
        break;
    case VisitReport::Link::Reading:
        blocks.push_back(heading(VisitReport::tr("Settings as last read")));
        blocks.push_back(paragraph(
            VisitReport::tr("The device is being read; these are the values last read, with the "
                            "changes made in the tool since.")));
        break;
    case VisitReport::Link::Attached:
        blocks.push_back(heading(VisitReport::tr("Settings as last read")));
        blocks.push_back(
            paragraph(VisitReport::tr("The device is not logged in: these are the values last "
                                      "read, with the changes made in the tool since.")));
        break;
    case VisitReport::Link::NotAttached:
        blocks.push_back(heading(VisitReport::tr("Settings as last read")));
        blocks.push_back(paragraph(
            VisitReport::tr("The device is not attached: these are the values last read from it, "
                            "with the changes made in the tool since.")));
        break;
    }
    // As in the window: the modem and the inputs on the left, the two stations on the right.
    ReportBlock columns;
    columns.kind = ReportBlock::Type::Columns;
    const auto fill = [&](std::vector<ReportBlock>& column, std::initializer_list<size_t> groups) {
        for (const size_t index : groups) {
            if (index >= report.groups.size())
                continue;
            column.push_back(heading(report.groups[index].caption, ReportBlock::Type::Caption));
            column.push_back(groupTable(report.groups[index]));
        }
    };
    fill(columns.left, {GPRSConnectionTable, IN1Table, IN2Table});
    fill(columns.right, {MSTable, BSTable});
    blocks.push_back(std::move(columns));

    QStringList notStored;
    QStringList unacknowledged;
    QStringList notRead;
    QStringList neverRead;
    for (const VisitReport::Group& group : report.groups) {
        for (const VisitReport::Setting& setting : group.rows) {
            const QString place = group.caption + QStringLiteral(", ") + setting.caption;
            const QString value = shown(setting.key, setting.value);
            switch (standingOf(setting)) {
            case Standing::Confirmed:
                break;
            case Standing::NotStored:
                notStored << VisitReport::tr("%1: %2, not stored: %3")
                                 .arg(place, value, deviceHolds(setting));
                break;
            case Standing::Unacknowledged:
                unacknowledged << VisitReport::tr("%1: %2, sent, not acknowledged: %3")
                                      .arg(place, value, deviceHolds(setting));
                break;
            case Standing::NotRead:
                notRead << place;
                break;
            case Standing::NeverRead:
                neverRead << place;
                break;
            }
        }
    }
    if (!notStored.isEmpty() || !unacknowledged.isEmpty() || !notRead.isEmpty() ||
        !neverRead.isEmpty())
        blocks.push_back(heading(VisitReport::tr("Not confirmed on the device")));
    addList(blocks, notStored, VisitReport::tr("1 value not stored:"),
            VisitReport::tr("%1 values not stored:"));
    addList(blocks, unacknowledged,
            VisitReport::tr("1 value sent and not acknowledged (the device may have taken it or "
                            "not):"),
            VisitReport::tr("%1 values sent and not acknowledged (the device may have taken them "
                            "or not):"));
    addList(blocks, notRead,
            VisitReport::tr(
                "1 setting not read: the device gave no answer, so what it holds is not known:"),
            VisitReport::tr(
                "%1 settings not read: the device gave no answer, so what it holds is not known:"));
    addList(blocks, neverRead, VisitReport::tr("1 setting not read from a device in this visit:"),
            VisitReport::tr("%1 settings not read from a device in this visit:"));

    // Checks of the values shown; a value not known says nothing about the device, and no rule
    // across settings that needs it is applied.
    const std::vector<CheckFailure> failures = checkSettings(values, MissingValue::Unknown);
    blocks.push_back(heading(VisitReport::tr("Checks")));
    if (failures.empty()) {
        blocks.push_back(paragraph(VisitReport::tr("Every value read passes its checks.")));
        return;
    }
    QStringList lines{
        failures.size() == 1
            ? VisitReport::tr("1 of the settings fails its checks:")
            : VisitReport::tr("%1 of the settings fail their checks:").arg(failures.size())};
    for (const CheckFailure& failure : failures)
        lines << VisitReport::tr("%1: %2").arg(placeOf(report, failure.key), shownReason(failure));
    blocks.push_back(paragraph(lines.join(QLatin1Char('\n'))));
}

// What the report knows of one status change: the run of its status's changes it belongs to,
// its GSM level (-1 for a level not known, and for the other statuses), and whether it is the
// status's first report since a plug-in, which is no change. Four bytes, one for each status
// change of a log of up to 100,000 entries.
struct ChangeFacts {
    int run : 24 = -1;
    int level : 7 = -1;
    unsigned first : 1 = 0; // not bool: Windows' layout packs only bit-fields of one size
};
static_assert(sizeof(ChangeFacts) == 4);

// One status's changes taken together.
struct Summary {
    int entries = 0;
    int changes = 0;
    int firstReports = 0;
    qint64 firstStamp = 0;
    qint64 lastStamp = 0;
    QString status;
    QString onlyText; // the entry's own text while there is one
    int low = INT_MAX;
    int high = INT_MIN;
    bool anyUnknown = false;
    std::vector<QStringView> seen; // the first ListedTexts different ones
    bool moreTexts = false;

    void add(const LogEntry& entry, const ChangeFacts& facts) {
        if (entries++ == 0) {
            firstStamp = entry.stamp;
            status = entry.statusName().toString();
            onlyText = entry.text;
        }
        lastStamp = entry.stamp;
        ++(facts.first ? firstReports : changes);
        const QStringView value = entry.statusValue();
        if (entry.status == GsmSignalCode) {
            if (facts.level >= 0) {
                low = std::min(low, static_cast<int>(facts.level));
                high = std::max(high, static_cast<int>(facts.level));
            } else {
                anyUnknown = true;
            }
        }
        if (std::find(seen.begin(), seen.end(), value) == seen.end()) {
            if (seen.size() < ListedTexts)
                seen.push_back(value);
            else
                moreTexts = true;
        }
    }

    QString described(const QDateTime& made) const {
        if (entries == 1)
            return onlyText;
        const QString name = status.isEmpty() ? VisitReport::tr("A status") : status;
        const auto shown = [](QStringView text) {
            return text.isEmpty() ? VisitReport::tr("(empty)") : text.toString();
        };
        QString text;
        if (firstReports == 0)
            text = changes == 1 ? VisitReport::tr("%1 changed once").arg(name)
                                : VisitReport::tr("%1 changed %2 times").arg(name).arg(changes);
        else if (firstReports == 1)
            text = changes == 1 ? VisitReport::tr("%1 first reported, then changed once").arg(name)
                                : VisitReport::tr("%1 first reported, then changed %2 times")
                                      .arg(name)
                                      .arg(changes);
        else {
            text = VisitReport::tr("%1 first reported on %2 plug-ins").arg(name).arg(firstReports);
            if (changes == 1)
                text += VisitReport::tr(" and changed once");
            else if (changes > 1)
                text += VisitReport::tr(" and changed %1 times").arg(changes);
        }
        if (low <= high) {
            text += low == high ? VisitReport::tr(", at %1").arg(low)
                                : VisitReport::tr(", between %1 and %2").arg(low).arg(high);
            if (anyUnknown)
                text += VisitReport::tr(", at times unknown");
        } else {
            QStringList texts;
            for (const QStringView listed : seen)
                texts << shown(listed);
            if (moreTexts)
                texts << VisitReport::tr("others");
            const QString last = texts.takeLast();
            const QString listed =
                texts.isEmpty()
                    ? last
                    : VisitReport::tr("%1 and %2").arg(texts.join(QStringLiteral(", ")), last);
            // "to" what it changed to; "as" when a first report is among them.
            text += firstReports == 0 ? VisitReport::tr(", to %1").arg(listed)
                                      : VisitReport::tr(", as %1").arg(listed);
        }
        return text + VisitReport::tr(", until %1").arg(timeOfVisit(lastStamp, made));
    }
};

// Builds the log table's rows at each level of condensing, and counts them before building.
class LogCondenser {
public:
    explicit LogCondenser(const VisitReport& visit)
        : report(visit), entries(visit.entries), replugs(replugNumbers(visit.entries)) {
        // A run is a status's changes between two device events or moments of the tool.
        std::array<int, 256> runOf;
        runOf.fill(-1);
        std::array<int, 256> runSegment{};
        int segment = 1;
        // Whether each status has been reported since the last plug-in. Before the first
        // "Device attached" of a log whose start has given way, nothing tells what was first.
        std::array<bool, 256> reported{};
        bool plugInSeen = visit.entriesGivenWay == 0;
        facts.reserve(static_cast<size_t>(std::ranges::count_if(
            entries, [](const LogEntry& entry) { return entry.kind == LogKind::StatusChange; })));
        for (size_t i = 0; i < entries.size(); ++i) {
            const LogEntry& entry = entries[i];
            if (entry.kind != LogKind::StatusChange) {
                ++segment;
                keptEntries.push_back(static_cast<int>(i));
                pinned.push_back(replugs[i] > 0 ||
                                 (entry.kind == LogKind::Tool && isLostReportsText(entry.text)));
                if (entry.kind == LogKind::Tool && entry.text == AttachedEntryText) {
                    reported.fill(false);
                    plugInSeen = true;
                }
                continue;
            }
            ChangeFacts& fact = facts.emplace_back();
            if (runSegment[entry.status] != segment) {
                runSegment[entry.status] = segment;
                runOf[entry.status] = static_cast<int>(runSizes.size());
                runSizes.push_back(0);
            }
            fact.run = runOf[entry.status];
            ++runSizes[static_cast<size_t>(fact.run)];
            fact.first = plugInSeen && !reported[entry.status];
            reported[entry.status] = true;
            if (entry.status == GsmSignalCode) {
                const std::optional<SignalLevel> level =
                    readSignalLevel(entry.statusValue().toString());
                if (level && level->dbm)
                    fact.level = level->level;
            }
        }
        for (int run = 0; run < static_cast<int>(runSizes.size()); ++run) {
            if (runSizes[static_cast<size_t>(run)] > 1)
                longestRuns.push_back(run);
        }
        std::stable_sort(longestRuns.begin(), longestRuns.end(), [this](int a, int b) {
            return runSizes[static_cast<size_t>(a)] > runSizes[static_cast<size_t>(b)];
        });
        for (const int run : longestRuns)
            mostSaved += runSizes[static_cast<size_t>(run)] - 1;
    }

    int entryCount() const { return static_cast<int>(entries.size()); }
    // The most rows that summing up every run saves.
    int mostSavings() const { return mostSaved; }

    // The rows with `savings` rows saved by summing up runs, the longest first: a run is summed
    // up whole when most of its rows would not fit, else only its end, as far as needed.
    std::vector<ReportLogRow> runs(int savings) const {
        std::vector<int> keep(runSizes);
        for (const int run : longestRuns) {
            if (savings <= 0)
                break;
            const int size = runSizes[static_cast<size_t>(run)];
            const int staying = size - 1 - savings;
            if (2 * staying < size) {
                keep[static_cast<size_t>(run)] = 0;
                savings -= size - 1;
            } else {
                keep[static_cast<size_t>(run)] = staying;
                savings = 0;
            }
        }
        std::vector<ReportLogRow> rows;
        std::vector<std::pair<size_t, Summary>> summaries;
        std::vector<int> reached(runSizes.size(), 0);
        std::vector<int> summaryOf(runSizes.size(), -1);
        size_t change = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const LogEntry& entry = entries[i];
            if (entry.kind != LogKind::StatusChange) {
                rows.push_back(entryRow(i));
                continue;
            }
            const ChangeFacts& fact = facts[change++];
            const auto run = static_cast<size_t>(fact.run);
            if (reached[run]++ < keep[run]) {
                rows.push_back(entryRow(i));
                continue;
            }
            if (summaryOf[run] < 0) {
                summaryOf[run] = static_cast<int>(summaries.size());
                summaries.emplace_back(rows.size(), Summary());
                rows.push_back(entryRow(i));
            }
            summaries[static_cast<size_t>(summaryOf[run])].second.add(entry, fact);
        }
        for (const auto& [row, summary] : summaries)
            rows[row].text = summary.described(report.made);
        return rows;
    }

    // One row for each status over the whole visit, in the order they first changed.
    std::vector<ReportLogRow> wholeVisitSummaries() const {
        std::vector<ReportLogRow> rows;
        std::array<int, 256> rowOf;
        rowOf.fill(-1);
        std::vector<Summary> summaries;
        size_t change = 0;
        for (const LogEntry& entry : entries) {
            if (entry.kind != LogKind::StatusChange)
                continue;
            if (rowOf[entry.status] < 0) {
                rowOf[entry.status] = static_cast<int>(summaries.size());
                summaries.emplace_back();
            }
            summaries[static_cast<size_t>(rowOf[entry.status])].add(entry, facts[change++]);
        }
        for (const Summary& summary : summaries)
            rows.push_back({summary.firstStamp, logKindName(LogKind::StatusChange),
                            summary.described(report.made), false});
        return rows;
    }

    // The device events and moments of the tool: the first `head`, the last `tail` and, with
    // `pinning`, those that must stay; a note of those left out in the place of each gap.
    std::vector<ReportLogRow> kept(std::vector<ReportLogRow> rows, size_t head, size_t tail,
                                   bool pinning) const {
        const size_t count = keptEntries.size();
        size_t left = 0;
        const auto noteLeftOut = [&] {
            if (left == 0)
                return;
            rows.push_back(
                {-1, QString(),
                 left == 1
                     ? VisitReport::tr(
                           "1 device event or moment of the tool left out here; the event log "
                           "holds it")
                     : VisitReport::tr(
                           "%1 device events and moments of the tool left out here; the event log "
                           "holds them")
                           .arg(left),
                 true});
            left = 0;
        };
        for (size_t k = 0; k < count; ++k) {
            if (k >= head && k + tail < count && !(pinning && pinned[k])) {
                ++left;
                continue;
            }
            noteLeftOut();
            rows.push_back(entryRow(static_cast<size_t>(keptEntries[k])));
        }
        noteLeftOut();
        return rows;
    }

    size_t keptCount() const { return keptEntries.size(); }

private:
    ReportLogRow entryRow(size_t index) const {
        const LogEntry& entry = entries[index];
        ReportLogRow row{entry.stamp, logKindName(entry.kind), entry.text, false};
        if (replugs[index] > 0) {
            row.text =
                VisitReport::tr("%1 (re-plug %2)").arg(entry.text, QString::number(replugs[index]));
            row.bold = true;
        }
        return row;
    }

    const VisitReport& report;
    const std::vector<LogEntry>& entries;
    const std::vector<int> replugs;
    std::vector<ChangeFacts> facts; // for each status change, in their order
    std::vector<int> runSizes;      // entries of each run, in the order the runs start
    std::vector<int> longestRuns;   // the runs of more than one entry, the longest first
    int mostSaved = 0;
    std::vector<int> keptEntries; // indices of the device events and moments of the tool
    std::vector<bool> pinned;     // for each of them: a re-plug, or device reports lost
};

} // namespace

VisitReport visitReportOf(DeviceSession& session) {
    VisitReport report;
    report.made = QDateTime::currentDateTime();
    EventLog& log = session.log();
    log.catchUp();
    report.visitBegan = log.began();
    report.entries.reserve(static_cast<size_t>(log.count()));
    for (int i = 0; i < log.count(); ++i)
        report.entries.push_back(log.at(i));
    report.entriesGivenWay = log.firstSequence();

    if (!session.attached() || !session.connection().isAttached()) {
        report.device = VisitReport::Link::NotAttached;
        if (session.detachedAt() != 0)
            report.detachedAt = session.detachedAt();
    } else {
        // The values and the firmware are this device's only once every setting was read.
        report.device = session.ready()      ? VisitReport::Link::LoggedIn
                        : session.loggedIn() ? VisitReport::Link::Reading
                                             : VisitReport::Link::Attached;
        // What the device reports now, not what the labels showed at the last refresh.
        const StatusTexts status = session.connection().status();
        for (const StateFieldInfo& field : stateFields()) {
            const QString& text = status[field.field];
            QString value = text.isEmpty() ? VisitReport::tr("(not reported yet)") : text;
            if (field.field == StateField::GsmSignal) {
                if (const QString signal = describeSignal(text); !signal.isEmpty())
                    value += QStringLiteral(" (%1)").arg(signal);
            }
            report.deviceState.push_back({stateCaption(field.field), value});
        }
    }
    report.firmware = session.firmware();
    report.firmwareCurrent = session.firmwareCurrent();

    const SettingsModel& model = session.model();
    for (int table = 0; table < TableCount; ++table) {
        VisitReport::Group group;
        group.caption = groupName(static_cast<TableIndex>(table));
        // In the grid's order, captioned as the grid is.
        for (const SettingRow& row : catalogue()[static_cast<size_t>(table)].rows) {
            const QString key = QString::fromLatin1(row.key);
            group.rows.push_back({QString::fromLatin1(row.caption), key, model.value(key),
                                  model.knowledge(key), model.isNotRead(key)});
        }
        report.groups.push_back(std::move(group));
    }
    return report;
}

std::vector<ReportBlock> visitReportBlocks(const VisitReport& report) {
    std::vector<ReportBlock> blocks;
    blocks.push_back(
        heading(VisitReport::tr("Talvora GPRS configuration report"), ReportBlock::Type::Title));
    const std::vector<int> replugs = replugNumbers(report.entries);
    blocks.push_back(
        paragraph(headerText(report, replugs.empty() ? 0 : *std::ranges::max_element(replugs))));

    blocks.push_back(heading(VisitReport::tr("Device state")));
    if (report.device == VisitReport::Link::NotAttached || report.deviceState.empty()) {
        // A state last seen is no state of a device that is gone.
        blocks.push_back(paragraph(VisitReport::tr("Not known: the device is not attached.")));
    } else {
        ReportBlock state = tableBlock({0.22, 0.28, 0.22, 0.28});
        const size_t half = (report.deviceState.size() + 1) / 2;
        for (size_t row = 0; row < half; ++row) {
            ReportRow cells;
            for (const size_t index : {row, row + half}) {
                if (index < report.deviceState.size()) {
                    const VisitReport::State& shown = report.deviceState[index];
                    cells.push_back({shown.caption});
                    cells.push_back({shown.value});
                } else {
                    cells.push_back({});
                    cells.push_back({});
                }
            }
            state.rows.push_back(std::move(cells));
        }
        blocks.push_back(std::move(state));
    }

    addSettings(report, blocks);

    blocks.push_back(heading(VisitReport::tr("Event log of the visit")));
    if (report.entriesGivenWay > 0)
        blocks.push_back(
            paragraph(VisitReport::tr("The event log holds the latest %1 entries; the %2 before "
                                      "them, from the start of the visit, have given way.")
                          .arg(report.entries.size())
                          .arg(report.entriesGivenWay)));
    if (report.entries.empty())
        blocks.push_back(paragraph(VisitReport::tr("No entries.")));
    return blocks;
}

ReportRow visitReportLogHead() {
    return {{VisitReport::tr("Time"), true},
            {VisitReport::tr("Kind"), true},
            {VisitReport::tr("Text"), true}};
}

std::vector<ReportLogRow> visitReportLog(const VisitReport& report, const LogSpace& space) {
    const LogCondenser condenser(report);
    const auto fits = [&](const std::vector<ReportLogRow>& rows) {
        return static_cast<int>(rows.size()) <= space.mostRows && space.fits(rows);
    };
    const int total = condenser.entryCount();
    if (total <= space.mostRows) {
        if (std::vector<ReportLogRow> rows = condenser.runs(0); fits(rows))
            return rows;
    }
    // Runs summed up, no more than needed: the fewest rows saved that make it fit.
    if (int fewest = std::max(1, total - space.mostRows); fewest <= condenser.mostSavings()) {
        std::vector<ReportLogRow> rows = condenser.runs(fewest);
        if (fits(rows))
            return rows;
        int most = condenser.mostSavings();
        if (rows = condenser.runs(most); fits(rows)) {
            while (most - fewest > 1) {
                const int middle = fewest + (most - fewest) / 2;
                if (std::vector<ReportLogRow> tried = condenser.runs(middle); fits(tried)) {
                    most = middle;
                    rows = std::move(tried);
                } else {
                    fewest = middle;
                }
            }
            return rows;
        }
    }
    const std::vector<ReportLogRow> summaries = condenser.wholeVisitSummaries();
    const size_t all = condenser.keptCount();
    if (summaries.size() + all <= static_cast<size_t>(std::max(space.mostRows, 0))) {
        if (std::vector<ReportLogRow> rows = condenser.kept(summaries, all, 0, false); fits(rows))
            return rows;
    }
    // The events and moments alone do not fit: the most that do, from both ends of the visit,
    // with those that must stay, unless they alone are too many.
    const bool pinning = fits(condenser.kept(summaries, 0, 0, true));
    const auto shown = [&](size_t count) {
        return condenser.kept(summaries, (count + 1) / 2, count / 2, pinning);
    };
    size_t fitting = 0;
    size_t tooMany = std::min(
        all, static_cast<size_t>(std::max(space.mostRows - static_cast<int>(summaries.size()), 1)));
    if (fits(shown(tooMany)))
        return shown(tooMany);
    while (tooMany - fitting > 1) {
        const size_t middle = (fitting + tooMany) / 2;
        (fits(shown(middle)) ? fitting : tooMany) = middle;
    }
    return shown(fitting);
}
