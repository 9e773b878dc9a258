// What the rows, header buttons, origin chips and captions show.
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/mainlistview/entity_row_presenter.h"
#include "halvern/ui/operatorinsights/operator_insights.h"

namespace halvern_ui {

using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;
using halvern_bindings::ReputationVerdict;

namespace {

// Each entry pairs the sort column with its key, title, width and tooltip. headerColumns() hands
// out a span over this array rather than a copy, so it needs static storage, and the 6 in its type
// has to change along with the number of rows.
constexpr std::array<HeaderColumn, 6> kHeaderColumns{{
    {MonitorSortColumn::name, "name", "Name", 0, "Click to toggle alphabetical order."},
    {MonitorSortColumn::cpu, "cpu", "CPU", 64, "Sort by highest CPU usage."},
    {MonitorSortColumn::memory, "memory", "MEM", 84, "Sort by highest resident memory."},
    {MonitorSortColumn::wakeups, "wakeups", "Wake", 72, "Sort by highest wakeup rate."},
    {MonitorSortColumn::processCount, "processCount", "PIDs", 56, "Sort by most live PIDs."},
    {MonitorSortColumn::friction, "friction", "Friction", 68, "Sort by highest friction score."},
}};

// The length is passed explicitly because a string_view need not end in a null byte.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Reduces a remote endpoint to its host, so that connections to one host on several ports compare
// equal in distinctRemoteHosts. "example:443" gives "example", and "[::1]:443" gives "::1".
std::string hostOf(std::string_view remote) {
  if (remote.starts_with('[')) {
    const auto close = remote.find(']');
    // In "[::1]:443" the closing bracket is at index 4, so 4 - 1 = 3 characters are taken from
    // index 1. Without a closing bracket, everything after the opening one is taken.
    return std::string(remote.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  // Two or more colons without brackets are read as a bare IPv6 address such as "fe80::1".
  // Splitting that at a colon would cut the address itself.
  if (std::count(remote.begin(), remote.end(), ':') >= 2) return std::string(remote);
  // "host:port": the first non-empty piece, the whole text when there is none.
  std::size_t at = 0;
  while (at < remote.size()) {
    const auto colon = remote.find(':', at);
    const auto piece = remote.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at);
    if (!piece.empty()) return std::string(piece);
    if (colon == std::string_view::npos) break;
    // An empty piece before a colon is skipped and the search goes on behind it. Text made up of
    // colons alone never yields a piece and falls through to the return below.
    at = colon + 1;
  }
  return std::string(remote);
}

}  // namespace

// The switch has no default label, so compilers can warn when a new kind is added without a
// symbol. Unknown, and any value outside the enumeration, ends at the question mark.
std::string_view entityKindSymbol(EntityKind kind) {
  switch (kind) {
    case EntityKind::App: return "app.fill";
    case EntityKind::Browser: return "globe";
    case EntityKind::Daemon: return "gearshape.2.fill";
    case EntityKind::TerminalSession: return "terminal.fill";
    case EntityKind::Service: return "server.rack";
    case EntityKind::AiAgent: return "cpu.fill";
    case EntityKind::Unknown: break;
  }
  return "questionmark.circle";
}

ColourToken frictionColour(double score) { return frictionBand(score).colour; }

// Strength of the tint behind a row, growing with the score up to 100 and flat above it. A score
// of 50 gives 0.10 when selected, 0.06 when hovered and 0.025 otherwise. Selection wins when both
// flags are set.
double frictionBackgroundOpacity(double score, bool isSelected, bool isHovered) {
  // NaN has to be caught before std::min, which would return it here and let it spread into the
  // opacity.
  const double f = std::isnan(score) ? 0.0 : std::min(score / 100.0, 1.0);
  if (isSelected) return f * 0.12 + 0.04;
  if (isHovered) return f * 0.08 + 0.02;
  return f * 0.05;
}

bool isNewlyLaunched(std::uint64_t start, std::uint64_t now) {
  // A start of 0 counts as unknown and is never new. The values are unsigned, so now >= start must
  // be checked before the subtraction; a start in the future would otherwise wrap to a huge age.
  // An age of exactly kNewlyLaunchedMillis still counts as new.
  return start != 0 && now >= start && now - start <= kNewlyLaunchedMillis;
}

// Keeps hosts in the order in which they first appear, which is also the order the tooltip lists
// them in. Duplicates are found by a linear search after the port is gone, so two connections to
// one host on different ports count once.
std::vector<std::string> distinctRemoteHosts(const EntitySnapshot& entity) {
  std::vector<std::string> hosts;
  for (const auto& connection : entity.network_connections) {
    if (!connection.remote) continue;
    std::string host = hostOf(*connection.remote);
    // A "*" stands for no particular peer: "*:*" is reduced to "*" by hostOf and dropped here, so
    // it does not raise the host count.
    if (host.empty() || host == "*") continue;
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(std::move(host));
  }
  return hosts;
}

// Names at most the first five hosts and does not say that others were left out; the full number
// goes into hostCount in entityRowData. For an empty list only the opening words remain, which is
// why the row also carries hasHosts.
std::string remoteHostsHelpText(std::span<const std::string> hosts) {
  std::string out = "Talking to ";
  for (std::size_t i = 0; i < hosts.size() && i < 5; ++i) {
    if (i > 0) out += ", ";
    out += hosts[i];
  }
  return out;
}

// There is no chip when the entity has no reputation record or its verdict is Unknown. The counts
// appear only for the suspicious and malicious verdicts, since the clean one has a fixed label.
std::optional<ReputationChip> reputationChip(const EntitySnapshot& entity) {
  if (!entity.binary_reputation) return std::nullopt;
  const auto& r = *entity.binary_reputation;
  // The first operand is widened so that the sum is done in 64 bits. With 3 malicious and 2
  // suspicious results out of 70 engines the text is "VT 5/70".
  const std::string counts = "VT " + std::to_string(std::uint64_t{r.malicious} + r.suspicious) + "/" +
                             std::to_string(r.total_engines);
  switch (r.verdict) {
    case ReputationVerdict::Clean: return ReputationChip{"VT clean", statusColour(Status::success)};
    case ReputationVerdict::Suspicious: return ReputationChip{counts, statusColour(Status::warning)};
    case ReputationVerdict::Malicious: return ReputationChip{counts, statusColour(Status::error)};
    case ReputationVerdict::Unknown: break;
  }
  return std::nullopt;
}

std::int64_t entityProcessCount(const EntitySnapshot& entity) { return liveProcessCount(entity); }

std::string cpuText(float percent) { return formatFixed(percent, 1) + "%"; }
std::string memoryText(std::uint64_t bytes) { return MonitorByteFormatters::binary().format(bytes); }
std::string entityMemoryText(const EntitySnapshot& entity) {
  return memoryText(entityEffectiveMemoryBytes(entity));
}
// Rates below 100 keep one decimal and larger ones none, which keeps the column narrow: 12.5 shows
// as "12.5/s" and 250 as "250/s".
std::string wakeupsText(float perSecond) { return formatFixed(perSecond, perSecond >= 100.0f ? 0 : 1) + "/s"; }
std::string countText(std::int64_t count) { return std::to_string(count); }

// Collects the tooltip as separate lines and joins them at the end, so an absent detail leaves no
// blank line. Processes, wakeups and the origin subtitle are added for every entity; the other
// lines depend on the data.
std::string rowHelpText(const EntitySnapshot& entity, const ProcessOriginSummary& origin) {
  std::vector<std::string> lines;
  for (const auto& component : entity.components) {
    // The first component with a non-empty user speaks for the whole entity, and the break keeps
    // later users out of the tooltip.
    if (component.user && !component.user->empty()) {
      lines.push_back("User: " + *component.user);
      break;
    }
  }
  // front() must not be called on an empty vector, hence the guard. Unlike the user, the parent is
  // taken from the first component only, even if a later one has a summary.
  if (!entity.components.empty()) {
    const auto& parent = entity.components.front().parent_summary;
    if (parent && !parent->empty()) lines.push_back("Parent: " + *parent);
  }
  lines.push_back("Processes: " + countText(entityProcessCount(entity)));
  lines.push_back("Wakeups: " + wakeupsText(entity.metrics.wakeups_per_second));
  if (entity.recent_change_summary) lines.push_back(*entity.recent_change_summary);
  lines.push_back(origin.subtitle);
  if (entity.launcher_summary) lines.push_back("Launch lineage: " + *entity.launcher_summary);
  if (!entity.attribution_notes.empty()) lines.push_back(entity.attribution_notes.front());
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Builds one of three texts: a footprint without names for fewer than two members, all names for
// two to six, and six names plus a remainder from seven up. All three share the process count and
// the metrics.
std::string groupHelpText(const EntityGroup& group, const ProcessOriginSummary& origin) {
  std::string names;
  for (std::size_t i = 0; i < group.members.size() && i < 6; ++i) {
    if (i > 0) names += ", ";
    names += group.members[i].display_name;
  }
  const std::string user = group.userSummary.empty() ? std::string() : " · user " + group.userSummary;
  const auto& rate = MonitorByteFormatters::rate();
  const std::string metrics = wakeupsText(group.wakeupsPerSecond) + " · " + rate.format(group.diskBps) + "/s disk · " +
                              rate.format(group.networkBps) + "/s network · " + origin.subtitle + user;
  const std::string processes = std::to_string(group.processCount) + " grouped processes · ";
  const std::size_t count = group.members.size();
  // This threshold, the 6 subtracted below and the limit of the name loop belong together and must
  // change together. Nine members give six names and "+3 more".
  if (count >= 7) {
    return "Collapsed entities: " + names + ", +" + std::to_string(count - 6) + " more · " + processes + metrics;
  }
  if (count < 2) return "Entity footprint: " + processes + metrics;
  return "Collapsed entities: " + names + " · " + processes + metrics;
}

std::span<const HeaderColumn> headerColumns() { return kHeaderColumns; }

// The title comes from the kind before the switch, so the fallback for unknown kinds still carries
// a name. Only the symbol and the colour are chosen here.
OriginChipStyle originChipStyle(ProcessOriginKind kind) {
  const std::string_view title = processOriginKindShortName(kind);
  switch (kind) {
    case ProcessOriginKind::app: return {title, "app.fill", ColourToken::blue};
    case ProcessOriginKind::cli: return {title, "terminal.fill", ColourToken::green};
    case ProcessOriginKind::helper: return {title, "puzzlepiece.extension.fill", ColourToken::indigo};
    case ProcessOriginKind::system: return {title, "gearshape.2.fill", ColourToken::secondary};
    case ProcessOriginKind::service: return {title, "server.rack", ColourToken::teal};
    case ProcessOriginKind::mixed: return {title, "square.stack.3d.up.fill", ColourToken::orange};
    case ProcessOriginKind::unknown: break;
  }
  return {title, "questionmark.circle.fill", ColourToken::secondary};
}

QString sectionEyebrowText(const QString& text) { return text.toUpper(); }

// The string keys are what a reader of the map looks values up by, so renaming one means changing
// its readers too. The colour goes in as the integer value of its token, so the order of
// ColourToken matters to anyone who interprets it.
QVariantMap originChipData(const ProcessOriginSummary& summary) {
  const auto style = originChipStyle(summary.kind);
  std::string help;
  for (std::size_t i = 0; i < summary.detailLines.size(); ++i) {
    if (i > 0) help += '\n';
    help += summary.detailLines[i];
  }
  return {{"title", q(style.title)},
          {"symbol", q(style.symbol)},
          {"colour", static_cast<int>(style.colour)},
          {"helpText", q(help)}};
}

// Gathers everything one entity row shows into a single map. The origin is worked out once and
// serves both the chip and the tooltip. The friction score is present twice: as a number under
// frictionScore and as text without decimals under friction.
QVariantMap entityRowData(const EntitySnapshot& entity, std::uint64_t nowMillis, const ProcessOriginClassifier& classifier) {
  const ProcessOriginSummary origin = processOrigin(processOriginSignals(entity), classifier);
  const float score = entity.friction.total_score;
  const auto hosts = distinctRemoteHosts(entity);
  QVariantList badges;
  // Runtime badges are looked up for AI agents only. Other kinds still get the key, with an empty
  // list.
  if (entity.entity_kind == EntityKind::AiAgent) {
    for (const auto& badge : agents::agentRuntimeBadges(entity)) {
      badges.push_back(QVariantMap{{"id", q(badge.id)}, {"label", q(badge.label)}, {"colour", static_cast<int>(badge.colour)}});
    }
  }
  // Stays an invalid QVariant when reputationChip returns nothing, so the key exists in each row
  // but holds a value only when there is a chip to draw.
  QVariant reputation;
  if (const auto chip = reputationChip(entity)) {
    reputation = QVariantMap{{"label", q(chip->label)}, {"colour", static_cast<int>(chip->colour)}};
  }
  const auto arrow = trendArrow(entity.trend.friction);
  return {{"id", q(entity.entity_id)},
          {"kindSymbol", q(entityKindSymbol(entity.entity_kind))},
          {"frictionColour", static_cast<int>(frictionColour(score))},
          {"frictionScore", static_cast<double>(score)},
          {"name", q(entity.display_name)},
          {"origin", originChipData(origin)},
          {"isNew", isNewlyLaunched(entity.newest_process_start_millis, nowMillis)},
          {"badges", badges},
          {"foreground", entity.metrics.is_foreground},
          {"anomaly", entity.anomaly_detected},
          {"hostCount", q(countText(static_cast<std::int64_t>(hosts.size())))},
          {"hasHosts", !hosts.empty()},
          {"hostsHelp", q(remoteHostsHelpText(hosts))},
          {"reputation", reputation},
          {"cpu", q(cpuText(entity.metrics.cpu_percent))},
          {"memory", q(entityMemoryText(entity))},
          {"wakeups", q(wakeupsText(entity.metrics.wakeups_per_second))},
          {"processes", q(countText(entityProcessCount(entity)))},
          {"trendSymbol", q(arrow.symbol)},
          {"trendColour", static_cast<int>(arrow.colour)},
          {"friction", q(formatFixed(score, 0))},
          {"helpText", q(rowHelpText(entity, origin))}};
}

// The group counterpart of entityRowData. Name and symbol come from the root entity, the origin
// from all members together and the figures from the group's own totals. It has no keys for
// badges, hosts, reputation, trend, isNew, foreground or anomaly, so a reader shared with entity
// rows must cope without them.
QVariantMap groupRowData(const EntityGroup& group, const ProcessOriginClassifier& classifier) {
  const ProcessOriginSummary origin = processOrigin(group.members, classifier);
  const float score = group.frictionScore;
  // Made signed before 1 is subtracted for memberCount. Three members show "+2", the root being
  // the one not counted, and a group of one shows an empty string.
  const auto count = static_cast<std::int64_t>(group.members.size());
  return {{"id", q(group.id())},
          {"kindSymbol", q(entityKindSymbol(group.root.entity_kind))},
          {"frictionColour", static_cast<int>(frictionColour(score))},
          {"frictionScore", static_cast<double>(score)},
          {"name", q(group.root.display_name)},
          {"origin", originChipData(origin)},
          {"memberCount", count >= 2 ? q("+" + countText(count - 1)) : QString()},
          {"cpu", q(cpuText(group.cpuPercent))},
          {"memory", q(memoryText(group.memoryBytes))},
          {"wakeups", q(wakeupsText(group.wakeupsPerSecond))},
          {"processes", q(countText(group.processCount))},
          {"friction", q(formatFixed(score, 0))},
          {"helpText", q(groupHelpText(group, origin))}};
}

}  // namespace halvern_ui
