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

// A time of the visit: the clock time on the report's day, else with its date.
QString timeOfVisit(qint64 stamp, const QDateTime& made) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(stamp);
    return when.date() == made.date() ? when.toString(QStringLiteral("HH:mm:ss"))
                                      : when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString offsetText(const QDateTime& when) {
    const int minutes = when.offsetFromUtc() / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
        .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
}

QString shown(const QString& key, const QString& value) {
    if (value.isEmpty())
        return VisitReport::tr("(empty)");
    return isSecret(key) ? QString::fromLatin1(Mask) : value;
}

bool notStored(const VisitReport::Setting& setting) {
    return setting.onDevice && *setting.onDevice != setting.value;
}

// A reason that would quote part of a masked value says only that something is wrong there.
QString shownReason(const CheckFailure& failure) {
    if (!isSecret(failure.key))
        return failure.why;
    static const QRegularExpression quoted(QStringLiteral("\u201C[^\u201D]*\u201D"));
    QString why = failure.why;
    return why.replace(quoted, VisitReport::tr("a character"));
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

ReportBlock Paragraph(const QString& text) {
    ReportBlock block;
    block.text = text;
    return block;
}

ReportBlock Heading(const QString& text, ReportBlock::Type type = ReportBlock::Type::Heading) {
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
    if (!setting.onDevice)
        return {VisitReport::tr("not read"), false, true};
    if (notStored(setting))
        return {VisitReport::tr("%1 (not stored)").arg(shown(setting.key, setting.value)), true};
    if (setting.value.isEmpty())
        return {VisitReport::tr("(empty)"), false, true};
    return {shown(setting.key, setting.value)};
}

QString headerText(const VisitReport& report, int replugs) {
    QStringList lines;
    lines << VisitReport::tr("Made %1 (%2)")
                 .arg(report.made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                      offsetText(report.made));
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
    case VisitReport::Link::Attached:
        lines << VisitReport::tr("Device: attached, not logged in");
        break;
    case VisitReport::Link::NotAttached:
        lines << (report.detachedAt >= 0 ? VisitReport::tr("Device: not attached since %1")
                                               .arg(timeOfVisit(report.detachedAt, report.made))
                                         : VisitReport::tr("Device: not attached"));
        break;
    }
    if (report.firmware.isEmpty())
        lines << VisitReport::tr("Firmware version: not read");
    else if (report.device == VisitReport::Link::LoggedIn)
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

void addSettings(const VisitReport& report, std::vector<ReportBlock>& blocks) {
    bool anyRead = false;
    SettingValues values;
    for (const VisitReport::Group& group : report.groups) {
        for (const VisitReport::Setting& setting : group.rows) {
            anyRead = anyRead || setting.onDevice.has_value();
            values.insert(setting.key, setting.value);
        }
    }
    if (!anyRead) {
        // Values never read are the tool's empty start, not the device's: nothing to show or
        // check.
        blocks.push_back(Heading(VisitReport::tr("Settings")));
        blocks.push_back(Paragraph(VisitReport::tr(
            "Settings not read: no settings were read from a device in this visit.")));
        return;
    }
    if (report.device == VisitReport::Link::LoggedIn) {
        blocks.push_back(Heading(VisitReport::tr("Settings")));
    } else {
        blocks.push_back(Heading(VisitReport::tr("Settings as last read")));
        blocks.push_back(Paragraph(
            report.device == VisitReport::Link::NotAttached
                ? VisitReport::tr(
                      "The device is not attached: these are the values last read from it, with "
                      "the changes made in the tool since.")
                : VisitReport::tr(
                      "The device is not logged in: these are the values last read, with the "
                      "changes made in the tool since.")));
    }
    // As in the window: the modem and the inputs on the left, the two stations on the right.
    ReportBlock columns;
    columns.kind = ReportBlock::Type::Columns;
    const auto fill = [&](std::vector<ReportBlock>& column, std::initializer_list<size_t> groups) {
        for (const size_t index : groups) {
            if (index >= report.groups.size())
                continue;
            column.push_back(Heading(report.groups[index].caption, ReportBlock::Type::Caption));
            column.push_back(groupTable(report.groups[index]));
        }
    };
    fill(columns.left, {GPRSConnectionTable, IN1Table, IN2Table});
    fill(columns.right, {MSTable, BSTable});
    blocks.push_back(std::move(columns));

    QStringList differing;
    for (const VisitReport::Group& group : report.groups) {
        for (const VisitReport::Setting& setting : group.rows) {
            const QString place = group.caption + QStringLiteral(", ") + setting.caption;
            if (!setting.onDevice)
                differing << VisitReport::tr("%1: not read from the device").arg(place);
            else if (notStored(setting))
                differing << VisitReport::tr("%1: %2, not stored: the device holds %3")
                                 .arg(place, shown(setting.key, setting.value),
                                      shown(setting.key, *setting.onDevice));
        }
    }
    if (!differing.isEmpty()) {
        blocks.push_back(Heading(VisitReport::tr("Not on the device")));
        blocks.push_back(
            Paragraph((differing.size() == 1
                           ? VisitReport::tr("1 value shown is not what the device holds:")
                           : VisitReport::tr("%1 values shown are not what the device holds:")
                                 .arg(differing.size())) +
                      QLatin1Char('\n') + differing.join(QLatin1Char('\n'))));
    }

    // Checks of the values read, and of the changes to them; a value never read is the tool's
    // empty start, which says nothing about the device.
    std::vector<CheckFailure> failures;
    for (CheckFailure& failure : checkSettings(values)) {
        for (const VisitReport::Group& group : report.groups) {
            for (const VisitReport::Setting& setting : group.rows) {
                if (setting.key == failure.key && setting.onDevice)
                    failures.push_back(std::move(failure));
            }
        }
    }
    blocks.push_back(Heading(VisitReport::tr("Checks")));
    if (failures.empty()) {
        blocks.push_back(Paragraph(VisitReport::tr("Every value read passes its checks.")));
        return;
    }
    QStringList lines{
        failures.size() == 1
            ? VisitReport::tr("1 of the settings fails its checks:")
            : VisitReport::tr("%1 of the settings fail their checks:").arg(failures.size())};
    for (const CheckFailure& failure : failures)
        lines << VisitReport::tr("%1: %2").arg(placeOf(report, failure.key), shownReason(failure));
    blocks.push_back(Paragraph(lines.join(QLatin1Char('\n'))));
}

// One status's changes taken together.
struct Summary {
    int changes = 0;
    qint64 firstStamp = 0;
    qint64 lastStamp = 0;
    QString status;
    int low = INT_MAX;
    int high = INT_MIN;
    bool anyUnknown = false;
    std::vector<QStringView> seen; // the first ListedTexts different ones
    bool moreTexts = false;

    void add(const LogEntry& entry) {
        if (changes++ == 0) {
            firstStamp = entry.stamp;
            status = entry.statusName().toString();
        }
        lastStamp = entry.stamp;
        const QStringView value = entry.statusValue();
        if (entry.status == GsmSignalCode) {
            const std::optional<SignalLevel> level = readSignalLevel(value.toString());
            if (level && level->dbm) {
                low = std::min(low, level->level);
                high = std::max(high, level->level);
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
        const QString name = status.isEmpty() ? VisitReport::tr("A status") : status;
        const auto shown = [](QStringView text) {
            return text.isEmpty() ? VisitReport::tr("(empty)") : text.toString();
        };
        if (changes == 1)
            return VisitReport::tr("%1 changed once, to %2").arg(name, shown(seen.front()));
        QString text = VisitReport::tr("%1 changed %2 times").arg(name, QString::number(changes));
        if (low <= high) {
            text += VisitReport::tr(", between %1 and %2").arg(low).arg(high);
            if (anyUnknown)
                text += VisitReport::tr(", at times unknown");
        } else {
            QStringList texts;
            for (const QStringView listed : seen)
                texts << shown(listed);
            if (moreTexts)
                texts << VisitReport::tr("others");
            const QString last = texts.takeLast();
            text +=
                texts.isEmpty()
                    ? VisitReport::tr(", to %1").arg(last)
                    : VisitReport::tr(", to %1 and %2").arg(texts.join(QStringLiteral(", ")), last);
        }
        return text + VisitReport::tr(", until %1").arg(timeOfVisit(lastStamp, made));
    }
};

// Builds the log table's rows at each level of condensing, and counts them before building.
class LogCondenser {
public:
    explicit LogCondenser(const VisitReport& visit)
        : report(visit), entries(visit.entries), replugs(replugNumbers(visit.entries)) {
        for (const LogEntry& entry : entries) {
            if (entry.kind == LogKind::StatusChange)
                ++changes[entry.status];
            else
                keptEntries.push_back(static_cast<int>(&entry - entries.data()));
        }
    }

    // Status codes, those that changed most often first.
    std::vector<int> statusesByChanges() const {
        std::vector<int> codes;
        for (int code = 0; code < static_cast<int>(changes.size()); ++code) {
            if (changes[code] > 0)
                codes.push_back(code);
        }
        std::stable_sort(codes.begin(), codes.end(),
                         [this](int a, int b) { return changes[a] > changes[b]; });
        return codes;
    }

    // The rows with the changes of the `summarised` statuses taken together in runs: a run ends
    // at a device event or a moment of the tool.
    int runsCount(const std::array<bool, 256>& summarised) const {
        std::array<int, 256> openIn{};
        int run = 1;
        int rows = 0;
        for (const LogEntry& entry : entries) {
            if (entry.kind != LogKind::StatusChange) {
                ++rows;
                ++run;
            } else if (!summarised[entry.status]) {
                ++rows;
            } else if (openIn[entry.status] != run) {
                openIn[entry.status] = run;
                ++rows;
            }
        }
        return rows;
    }

    std::vector<ReportLogRow> Runs(const std::array<bool, 256>& summarised) const {
        std::vector<ReportLogRow> rows;
        std::vector<std::pair<size_t, Summary>> summaries;
        std::array<int, 256> openIn{};
        std::array<size_t, 256> openAt{};
        int run = 1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const LogEntry& entry = entries[i];
            if (entry.kind != LogKind::StatusChange) {
                rows.push_back(entryRow(i));
                ++run;
            } else if (!summarised[entry.status]) {
                rows.push_back(entryRow(i));
            } else if (openIn[entry.status] != run) {
                openIn[entry.status] = run;
                openAt[entry.status] = summaries.size();
                summaries.emplace_back(rows.size(), Summary());
                summaries.back().second.add(entry);
                rows.push_back(entryRow(i));
            } else {
                summaries[openAt[entry.status]].second.add(entry);
            }
        }
        for (const auto& [row, summary] : summaries) {
            if (summary.changes > 1)
                rows[row].text = summary.described(report.made);
        }
        return rows;
    }

    // One row for each status over the whole visit, in the order they first changed.
    std::vector<ReportLogRow> wholeVisitSummaries() const {
        std::vector<ReportLogRow> rows;
        std::array<int, 256> rowOf;
        rowOf.fill(-1);
        std::vector<Summary> summaries;
        for (const LogEntry& entry : entries) {
            if (entry.kind != LogKind::StatusChange)
                continue;
            if (rowOf[entry.status] < 0) {
                rowOf[entry.status] = static_cast<int>(summaries.size());
                summaries.emplace_back();
            }
            summaries[static_cast<size_t>(rowOf[entry.status])].add(entry);
        }
        for (const Summary& summary : summaries)
            rows.push_back({summary.firstStamp, logKindName(LogKind::StatusChange),
                            summary.described(report.made), false});
        return rows;
    }

    // The device events and moments of the tool: the first `head` and the last `tail`, and a
    // note of those between them in their place.
    std::vector<ReportLogRow> kept(std::vector<ReportLogRow> rows, size_t head, size_t tail) const {
        for (size_t i = 0; i < head; ++i)
            rows.push_back(entryRow(static_cast<size_t>(keptEntries[i])));
        if (const size_t left = keptEntries.size() - head - tail; left > 0)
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
        for (size_t i = keptEntries.size() - tail; i < keptEntries.size(); ++i)
            rows.push_back(entryRow(static_cast<size_t>(keptEntries[i])));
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
    std::array<int, 256> changes{};
    std::vector<int> keptEntries; // indices of the device events and moments of the tool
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
        report.device =
            session.loggedIn() ? VisitReport::Link::LoggedIn : VisitReport::Link::Attached;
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

    const SettingsModel& model = session.model();
    for (int table = 0; table < TableCount; ++table) {
        VisitReport::Group group;
        group.caption = groupName(static_cast<TableIndex>(table));
        // In the grid's order, captioned as the grid is.
        for (const SettingRow& row : catalogue()[static_cast<size_t>(table)].rows) {
            const QString key = QString::fromLatin1(row.key);
            group.rows.push_back(
                {QString::fromLatin1(row.caption), key, model.value(key), model.deviceValue(key)});
        }
        report.groups.push_back(std::move(group));
    }
    return report;
}

std::vector<ReportBlock> visitReportBlocks(const VisitReport& report) {
    std::vector<ReportBlock> blocks;
    blocks.push_back(
        Heading(VisitReport::tr("Talvora GPRS configuration report"), ReportBlock::Type::Title));
    const std::vector<int> replugs = replugNumbers(report.entries);
    blocks.push_back(
        Paragraph(headerText(report, replugs.empty() ? 0 : *std::ranges::max_element(replugs))));

    blocks.push_back(Heading(VisitReport::tr("Device state")));
    if (report.device == VisitReport::Link::NotAttached || report.deviceState.empty()) {
        // A state last seen is no state of a device that is gone.
        blocks.push_back(Paragraph(VisitReport::tr("Not known: the device is not attached.")));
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

    blocks.push_back(Heading(VisitReport::tr("Event log of the visit")));
    if (report.entriesGivenWay > 0)
        blocks.push_back(
            Paragraph(VisitReport::tr("The event log holds the latest %1 entries; the %2 before "
                                      "them, from the start of the visit, have given way.")
                          .arg(report.entries.size())
                          .arg(report.entriesGivenWay)));
    if (report.entries.empty())
        blocks.push_back(Paragraph(VisitReport::tr("No entries.")));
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
        return static_cast<int>(rows.size()) <= space.mostRows && space.Fits(rows);
    };
    std::array<bool, 256> summarised{};
    if (static_cast<int>(report.entries.size()) <= space.mostRows) {
        if (std::vector<ReportLogRow> rows = condenser.Runs(summarised); fits(rows))
            return rows;
    }
    for (const int code : condenser.statusesByChanges()) {
        summarised[static_cast<size_t>(code)] = true;
        if (condenser.runsCount(summarised) > space.mostRows)
            continue;
        if (std::vector<ReportLogRow> rows = condenser.Runs(summarised); fits(rows))
            return rows;
    }
    const std::vector<ReportLogRow> summaries = condenser.wholeVisitSummaries();
    const size_t all = condenser.keptCount();
    if (summaries.size() + all <= static_cast<size_t>(std::max(space.mostRows, 0))) {
        if (std::vector<ReportLogRow> rows = condenser.kept(summaries, all, 0); fits(rows))
            return rows;
    }
    // The events and moments alone do not fit: the most that do, from both ends of the visit.
    const auto shown = [&](size_t count) {
        return condenser.kept(summaries, (count + 1) / 2, count / 2);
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
