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
QString TimeOfVisit(qint64 stamp, const QDateTime& made) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(stamp);
    return when.date() == made.date() ? when.toString(QStringLiteral("HH:mm:ss"))
                                      : when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString OffsetText(const QDateTime& when) {
    const int minutes = when.offsetFromUtc() / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
        .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
}

QString Shown(const QString& key, const QString& value) {
    if (value.isEmpty())
        return VisitReport::tr("(empty)");
    return MaskedInReport(key) ? QString::fromLatin1(Mask) : value;
}

bool NotStored(const VisitReport::Setting& setting) {
    return setting.OnDevice && *setting.OnDevice != setting.Value;
}

// A reason that would quote part of a masked value says only that something is wrong there.
QString ShownReason(const CheckFailure& failure) {
    if (!MaskedInReport(failure.Key))
        return failure.Why;
    static const QRegularExpression quoted(QStringLiteral("\u201C[^\u201D]*\u201D"));
    QString why = failure.Why;
    return why.replace(quoted, VisitReport::tr("a character"));
}

// For each entry, the how-manieth re-plug its "Device attached" is; 0 for every other entry.
std::vector<int> Replugs(const std::vector<LogEntry>& entries) {
    std::vector<int> replugs(entries.size(), 0);
    bool detached = false;
    int count = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const LogEntry& entry = entries[i];
        if (entry.Kind != LogKind::Tool)
            continue;
        if (entry.Text == DetachedEntryText) {
            detached = true;
        } else if (entry.Text == AttachedEntryText && detached) {
            detached = false;
            replugs[i] = ++count;
        }
    }
    return replugs;
}

ReportBlock Paragraph(const QString& text) {
    ReportBlock block;
    block.Text = text;
    return block;
}

ReportBlock Heading(const QString& text, ReportBlock::Type type = ReportBlock::Type::Heading) {
    ReportBlock block;
    block.Kind = type;
    block.Text = text;
    return block;
}

ReportBlock Table(std::vector<double> widths) {
    ReportBlock block;
    block.Kind = ReportBlock::Type::Table;
    block.Widths = std::move(widths);
    return block;
}

ReportCell ValueCell(const VisitReport::Setting& setting) {
    if (!setting.OnDevice)
        return {VisitReport::tr("not read"), false, true};
    if (NotStored(setting))
        return {VisitReport::tr("%1 (not stored)").arg(Shown(setting.Key, setting.Value)), true};
    if (setting.Value.isEmpty())
        return {VisitReport::tr("(empty)"), false, true};
    return {Shown(setting.Key, setting.Value)};
}

QString HeaderText(const VisitReport& report, int replugs) {
    QStringList lines;
    lines << VisitReport::tr("Made %1 (%2)")
                 .arg(report.Made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                      OffsetText(report.Made));
    QString visit = VisitReport::tr("Visit began %1, when the tool started")
                        .arg(TimeOfVisit(report.VisitBegan, report.Made));
    if (replugs == 1)
        visit += VisitReport::tr("; the device was re-plugged once, marked in the event log");
    else if (replugs > 1)
        visit +=
            VisitReport::tr("; the device was re-plugged %1 times, each marked in the event log")
                .arg(replugs);
    lines << visit;
    switch (report.Device) {
    case VisitReport::Link::LoggedIn:
        lines << VisitReport::tr("Device: attached, logged in");
        break;
    case VisitReport::Link::Attached:
        lines << VisitReport::tr("Device: attached, not logged in");
        break;
    case VisitReport::Link::NotAttached:
        lines << (report.DetachedAt >= 0 ? VisitReport::tr("Device: not attached since %1")
                                               .arg(TimeOfVisit(report.DetachedAt, report.Made))
                                         : VisitReport::tr("Device: not attached"));
        break;
    }
    if (report.Firmware.isEmpty())
        lines << VisitReport::tr("Firmware version: not read");
    else if (report.Device == VisitReport::Link::LoggedIn)
        lines << VisitReport::tr("Firmware version: %1").arg(report.Firmware);
    else
        lines << VisitReport::tr("Firmware version: %1, as last read").arg(report.Firmware);
    return lines.join(QLatin1Char('\n'));
}

ReportBlock GroupTable(const VisitReport::Group& group) {
    ReportBlock table = Table({0.6, 0.4});
    for (const VisitReport::Setting& setting : group.Rows)
        table.Rows.push_back({{setting.Caption}, ValueCell(setting)});
    return table;
}

QString PlaceOf(const VisitReport& report, const QString& key) {
    for (const VisitReport::Group& group : report.Groups) {
        for (const VisitReport::Setting& setting : group.Rows) {
            if (setting.Key == key)
                return group.Caption + QStringLiteral(", ") + setting.Caption;
        }
    }
    return key;
}

void AddSettings(const VisitReport& report, std::vector<ReportBlock>& blocks) {
    bool anyRead = false;
    SettingValues values;
    for (const VisitReport::Group& group : report.Groups) {
        for (const VisitReport::Setting& setting : group.Rows) {
            anyRead = anyRead || setting.OnDevice.has_value();
            values.insert(setting.Key, setting.Value);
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
    if (report.Device == VisitReport::Link::LoggedIn) {
        blocks.push_back(Heading(VisitReport::tr("Settings")));
    } else {
        blocks.push_back(Heading(VisitReport::tr("Settings as last read")));
        blocks.push_back(Paragraph(
            report.Device == VisitReport::Link::NotAttached
                ? VisitReport::tr(
                      "The device is not attached: these are the values last read from it, with "
                      "the changes made in the tool since.")
                : VisitReport::tr(
                      "The device is not logged in: these are the values last read, with the "
                      "changes made in the tool since.")));
    }
    // As in the window: the modem and the inputs on the left, the two stations on the right.
    ReportBlock columns;
    columns.Kind = ReportBlock::Type::Columns;
    const auto fill = [&](std::vector<ReportBlock>& column, std::initializer_list<size_t> groups) {
        for (const size_t index : groups) {
            if (index >= report.Groups.size())
                continue;
            column.push_back(Heading(report.Groups[index].Caption, ReportBlock::Type::Caption));
            column.push_back(GroupTable(report.Groups[index]));
        }
    };
    fill(columns.Left, {GPRSConnectionTable, IN1Table, IN2Table});
    fill(columns.Right, {MSTable, BSTable});
    blocks.push_back(std::move(columns));

    QStringList differing;
    for (const VisitReport::Group& group : report.Groups) {
        for (const VisitReport::Setting& setting : group.Rows) {
            const QString place = group.Caption + QStringLiteral(", ") + setting.Caption;
            if (!setting.OnDevice)
                differing << VisitReport::tr("%1: not read from the device").arg(place);
            else if (NotStored(setting))
                differing << VisitReport::tr("%1: %2, not stored: the device holds %3")
                                 .arg(place, Shown(setting.Key, setting.Value),
                                      Shown(setting.Key, *setting.OnDevice));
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
    for (CheckFailure& failure : CheckSettings(values)) {
        for (const VisitReport::Group& group : report.Groups) {
            for (const VisitReport::Setting& setting : group.Rows) {
                if (setting.Key == failure.Key && setting.OnDevice)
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
        lines << VisitReport::tr("%1: %2").arg(PlaceOf(report, failure.Key), ShownReason(failure));
    blocks.push_back(Paragraph(lines.join(QLatin1Char('\n'))));
}

// One status's changes taken together.
struct Summary {
    int Count = 0;
    qint64 First = 0;
    qint64 Last = 0;
    QString Name;
    int Low = INT_MAX;
    int High = INT_MIN;
    bool Unknown = false;
    std::vector<QStringView> Texts; // the first ListedTexts different ones
    bool MoreTexts = false;

    void Add(const LogEntry& entry) {
        if (Count++ == 0) {
            First = entry.Stamp;
            Name = entry.StatusName().toString();
        }
        Last = entry.Stamp;
        const QStringView text = entry.StatusValue();
        if (entry.Status == GsmSignalCode) {
            const std::optional<SignalLevel> level = ReadSignalLevel(text.toString());
            if (level && level->Dbm) {
                Low = std::min(Low, level->Level);
                High = std::max(High, level->Level);
            } else {
                Unknown = true;
            }
        }
        if (std::find(Texts.begin(), Texts.end(), text) == Texts.end()) {
            if (Texts.size() < ListedTexts)
                Texts.push_back(text);
            else
                MoreTexts = true;
        }
    }

    QString Text(const QDateTime& made) const {
        const QString name = Name.isEmpty() ? VisitReport::tr("A status") : Name;
        const auto shown = [](QStringView text) {
            return text.isEmpty() ? VisitReport::tr("(empty)") : text.toString();
        };
        if (Count == 1)
            return VisitReport::tr("%1 changed once, to %2").arg(name, shown(Texts.front()));
        QString text = VisitReport::tr("%1 changed %2 times").arg(name, QString::number(Count));
        if (Low <= High) {
            text += VisitReport::tr(", between %1 and %2").arg(Low).arg(High);
            if (Unknown)
                text += VisitReport::tr(", at times unknown");
        } else {
            QStringList texts;
            for (const QStringView listed : Texts)
                texts << shown(listed);
            if (MoreTexts)
                texts << VisitReport::tr("others");
            const QString last = texts.takeLast();
            text +=
                texts.isEmpty()
                    ? VisitReport::tr(", to %1").arg(last)
                    : VisitReport::tr(", to %1 and %2").arg(texts.join(QStringLiteral(", ")), last);
        }
        return text + VisitReport::tr(", until %1").arg(TimeOfVisit(Last, made));
    }
};

// Builds the log table's rows at each level of condensing, and counts them before building.
class LogCondenser {
public:
    explicit LogCondenser(const VisitReport& visit)
        : report(visit), entries(visit.Entries), replugs(Replugs(visit.Entries)) {
        for (const LogEntry& entry : entries) {
            if (entry.Kind == LogKind::StatusChange)
                ++changes[entry.Status];
            else
                kept.push_back(static_cast<int>(&entry - entries.data()));
        }
    }

    // Status codes, those that changed most often first.
    std::vector<int> StatusesByChanges() const {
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
    int RunsCount(const std::array<bool, 256>& summarised) const {
        std::array<int, 256> openIn{};
        int run = 1;
        int rows = 0;
        for (const LogEntry& entry : entries) {
            if (entry.Kind != LogKind::StatusChange) {
                ++rows;
                ++run;
            } else if (!summarised[entry.Status]) {
                ++rows;
            } else if (openIn[entry.Status] != run) {
                openIn[entry.Status] = run;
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
            if (entry.Kind != LogKind::StatusChange) {
                rows.push_back(EntryRow(i));
                ++run;
            } else if (!summarised[entry.Status]) {
                rows.push_back(EntryRow(i));
            } else if (openIn[entry.Status] != run) {
                openIn[entry.Status] = run;
                openAt[entry.Status] = summaries.size();
                summaries.emplace_back(rows.size(), Summary());
                summaries.back().second.Add(entry);
                rows.push_back(EntryRow(i));
            } else {
                summaries[openAt[entry.Status]].second.Add(entry);
            }
        }
        for (const auto& [row, summary] : summaries) {
            if (summary.Count > 1)
                rows[row].Text = summary.Text(report.Made);
        }
        return rows;
    }

    // One row for each status over the whole visit, in the order they first changed.
    std::vector<ReportLogRow> WholeVisitSummaries() const {
        std::vector<ReportLogRow> rows;
        std::array<int, 256> rowOf;
        rowOf.fill(-1);
        std::vector<Summary> summaries;
        for (const LogEntry& entry : entries) {
            if (entry.Kind != LogKind::StatusChange)
                continue;
            if (rowOf[entry.Status] < 0) {
                rowOf[entry.Status] = static_cast<int>(summaries.size());
                summaries.emplace_back();
            }
            summaries[static_cast<size_t>(rowOf[entry.Status])].Add(entry);
        }
        for (const Summary& summary : summaries)
            rows.push_back({summary.First, LogKindName(LogKind::StatusChange),
                            summary.Text(report.Made), false});
        return rows;
    }

    // The device events and moments of the tool: the first `head` and the last `tail`, and a
    // note of those between them in their place.
    std::vector<ReportLogRow> Kept(std::vector<ReportLogRow> rows, size_t head, size_t tail) const {
        for (size_t i = 0; i < head; ++i)
            rows.push_back(EntryRow(static_cast<size_t>(kept[i])));
        if (const size_t left = kept.size() - head - tail; left > 0)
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
        for (size_t i = kept.size() - tail; i < kept.size(); ++i)
            rows.push_back(EntryRow(static_cast<size_t>(kept[i])));
        return rows;
    }

    size_t KeptCount() const { return kept.size(); }

private:
    ReportLogRow EntryRow(size_t index) const {
        const LogEntry& entry = entries[index];
        ReportLogRow row{entry.Stamp, LogKindName(entry.Kind), entry.Text, false};
        if (replugs[index] > 0) {
            row.Text =
                VisitReport::tr("%1 (re-plug %2)").arg(entry.Text, QString::number(replugs[index]));
            row.Bold = true;
        }
        return row;
    }

    const VisitReport& report;
    const std::vector<LogEntry>& entries;
    const std::vector<int> replugs;
    std::array<int, 256> changes{};
    std::vector<int> kept; // indices of the device events and moments of the tool
};

} // namespace

VisitReport visitReportOf(DeviceSession& session) {
    VisitReport report;
    report.Made = QDateTime::currentDateTime();
    EventLog& log = session.log();
    log.CatchUp();
    report.VisitBegan = log.Began();
    report.Entries.reserve(static_cast<size_t>(log.Count()));
    for (int i = 0; i < log.Count(); ++i)
        report.Entries.push_back(log.At(i));
    report.EntriesGivenWay = log.FirstSequence();

    if (!session.attached() || !session.connection().isAttached()) {
        report.Device = VisitReport::Link::NotAttached;
        if (session.detachedAt() != 0)
            report.DetachedAt = session.detachedAt();
    } else {
        report.Device =
            session.loggedIn() ? VisitReport::Link::LoggedIn : VisitReport::Link::Attached;
        // What the device reports now, not what the labels showed at the last refresh.
        const StatusTexts status = session.connection().status();
        for (const StateFieldInfo& field : stateFields()) {
            const QString& text = status[field.Field];
            QString value = text.isEmpty() ? VisitReport::tr("(not reported yet)") : text;
            if (field.Field == StateField::GsmSignal) {
                if (const QString signal = DescribeSignal(text); !signal.isEmpty())
                    value += QStringLiteral(" (%1)").arg(signal);
            }
            report.DeviceState.push_back({stateCaption(field.Field), value});
        }
    }
    report.Firmware = session.firmware();

    const SettingsModel& model = session.model();
    for (int table = 0; table < TableCount; ++table) {
        VisitReport::Group group;
        group.Caption = GroupName(static_cast<TableIndex>(table));
        // In the grid's order, captioned as the grid is.
        for (const SettingRow& row : Catalogue()[static_cast<size_t>(table)].Rows) {
            const QString key = QString::fromLatin1(row.Key);
            group.Rows.push_back({QString::fromLatin1(row.Caption), key, model.value(key),
                                  model.deviceValue(key)});
        }
        report.Groups.push_back(std::move(group));
    }
    return report;
}

bool MaskedInReport(const QString& key) {
    return key == QLatin1String("APNPW") || key == QLatin1String("SIMPIN");
}

std::vector<ReportBlock> VisitReportBlocks(const VisitReport& report) {
    std::vector<ReportBlock> blocks;
    blocks.push_back(
        Heading(VisitReport::tr("Talvora GPRS configuration report"), ReportBlock::Type::Title));
    const std::vector<int> replugs = Replugs(report.Entries);
    blocks.push_back(
        Paragraph(HeaderText(report, replugs.empty() ? 0 : *std::ranges::max_element(replugs))));

    blocks.push_back(Heading(VisitReport::tr("Device state")));
    if (report.Device == VisitReport::Link::NotAttached || report.DeviceState.empty()) {
        // A state last seen is no state of a device that is gone.
        blocks.push_back(Paragraph(VisitReport::tr("Not known: the device is not attached.")));
    } else {
        ReportBlock state = Table({0.22, 0.28, 0.22, 0.28});
        const size_t half = (report.DeviceState.size() + 1) / 2;
        for (size_t row = 0; row < half; ++row) {
            ReportRow cells;
            for (const size_t index : {row, row + half}) {
                if (index < report.DeviceState.size()) {
                    const VisitReport::State& shown = report.DeviceState[index];
                    cells.push_back({shown.Caption});
                    cells.push_back({shown.Value});
                } else {
                    cells.push_back({});
                    cells.push_back({});
                }
            }
            state.Rows.push_back(std::move(cells));
        }
        blocks.push_back(std::move(state));
    }

    AddSettings(report, blocks);

    blocks.push_back(Heading(VisitReport::tr("Event log of the visit")));
    if (report.EntriesGivenWay > 0)
        blocks.push_back(
            Paragraph(VisitReport::tr("The event log holds the latest %1 entries; the %2 before "
                                      "them, from the start of the visit, have given way.")
                          .arg(report.Entries.size())
                          .arg(report.EntriesGivenWay)));
    if (report.Entries.empty())
        blocks.push_back(Paragraph(VisitReport::tr("No entries.")));
    return blocks;
}

ReportRow VisitReportLogHead() {
    return {{VisitReport::tr("Time"), true},
            {VisitReport::tr("Kind"), true},
            {VisitReport::tr("Text"), true}};
}

std::vector<ReportLogRow> VisitReportLog(const VisitReport& report, const LogSpace& space) {
    const LogCondenser condenser(report);
    const auto fits = [&](const std::vector<ReportLogRow>& rows) {
        return static_cast<int>(rows.size()) <= space.MostRows && space.Fits(rows);
    };
    std::array<bool, 256> summarised{};
    if (static_cast<int>(report.Entries.size()) <= space.MostRows) {
        if (std::vector<ReportLogRow> rows = condenser.Runs(summarised); fits(rows))
            return rows;
    }
    for (const int code : condenser.StatusesByChanges()) {
        summarised[static_cast<size_t>(code)] = true;
        if (condenser.RunsCount(summarised) > space.MostRows)
            continue;
        if (std::vector<ReportLogRow> rows = condenser.Runs(summarised); fits(rows))
            return rows;
    }
    const std::vector<ReportLogRow> summaries = condenser.WholeVisitSummaries();
    const size_t all = condenser.KeptCount();
    if (summaries.size() + all <= static_cast<size_t>(std::max(space.MostRows, 0))) {
        if (std::vector<ReportLogRow> rows = condenser.Kept(summaries, all, 0); fits(rows))
            return rows;
    }
    // The events and moments alone do not fit: the most that do, from both ends of the visit.
    const auto shown = [&](size_t count) {
        return condenser.Kept(summaries, (count + 1) / 2, count / 2);
    };
    size_t fitting = 0;
    size_t tooMany = std::min(
        all, static_cast<size_t>(std::max(space.MostRows - static_cast<int>(summaries.size()), 1)));
    if (fits(shown(tooMany)))
        return shown(tooMany);
    while (tooMany - fitting > 1) {
        const size_t middle = (fitting + tooMany) / 2;
        (fits(shown(middle)) ? fitting : tooMany) = middle;
    }
    return shown(fitting);
}
