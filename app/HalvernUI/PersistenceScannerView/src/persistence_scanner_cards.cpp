// The scanner's strip, controls, rows and detail cards as data.
#include "halvern/ui/persistencescanner/persistence_scanner_cards.h"

#include <array>

#include "halvern/ui/datetexts/local_date_texts.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui::persistence {

namespace {

std::string decimal(std::int64_t value) { return std::to_string(value); }

std::string bytes(std::uint64_t value) { return MonitorByteFormatters::binary().format(value); }

const char* yesNo(bool value) { return value ? "yes" : "no"; }

PersistenceCardEntry line(std::string label, std::string value, bool monospaced = false) {
  return {.kind = PersistenceCardEntry::Kind::line, .label = std::move(label), .value = std::move(value),
          .monospaced = monospaced};
}

// A note has no value; its whole text sits in the label field, as a button's title does.
PersistenceCardEntry note(std::string text) {
  PersistenceCardEntry entry;
  entry.kind = PersistenceCardEntry::Kind::note;
  entry.label = std::move(text);
  return entry;
}

PersistenceCardEntry button(std::string title, PersistenceCardAction action, bool enabled = true) {
  PersistenceCardEntry entry;
  entry.kind = PersistenceCardEntry::Kind::button;
  entry.label = std::move(title);
  entry.action = action;
  entry.enabled = enabled;
  return entry;
}

// "%.0f/s" from 100 on, "%.1f/s" below.
std::string wakeupRate(float rate) {
  // A rate of 250.4 gives "250/s" and 12.34 gives "12.3/s".
  std::string out = formatFixed(rate, rate >= 100.0f ? 0 : 1);
  out += "/s";
  return out;
}

// The position of a name is the numeric value of its action: rawValue indexes this array with the
// enumerator and cardActionFromRawValue casts the index back. The order must therefore follow the
// enum's declaration, and a new action needs its name at the matching place.
constexpr std::array<std::string_view, 8> kActionRaw{"revealSource", "inspectProcess", "deepAudit", "loadDetails",
                                                      "revealTarget", "openSource",     "copyDiagnostic",
                                                      "focusInMonitor"};

}  // namespace

// The comparison is exact and case-sensitive, so an empty or unknown mode is treated as a fast
// scan.
bool isDeepScan(std::string_view scanMode) { return scanMode == "deep"; }

// Combines two sources: totals the scan itself reported (report.summary) and counts worked out
// against the live snapshot (the strip fields of content). There are six cards in both modes,
// since the fifth only changes its content between deep and fast.
std::vector<PersistenceSummaryCard> summaryCards(const PersistenceScanReportModel& report,
                                                 const PersistenceScannerContent& content) {
  const auto& summary = report.summary;
  const bool deep = isDeepScan(report.scanMode);
  std::vector<PersistenceSummaryCard> cards;
  cards.reserve(6);
  cards.push_back({"Entries", decimal(summary.totalItems),
                   decimal(summary.userScopeCount) + " user · " + decimal(summary.systemScopeCount) + " system",
                   statusColour(Status::neutral)});
  // The large number can exceed the sum of the two below it, because the attention rule also takes
  // in items that are merely changed or active. One danger, two warnings and six active expected
  // entries show 9 over "1 danger · 2 warning".
  cards.push_back({"Attention", decimal(content.stripAttentionCount),
                   decimal(summary.dangerCount) + " danger · " + decimal(summary.warningCount) + " warning",
                   statusColour(content.stripAttentionCount == 0 ? Status::ready : Status::warning)});
  cards.push_back({"Active now", decimal(content.stripActiveCount), "Linked to live process metrics",
                   content.stripActiveCount == 0 ? statusColour(Status::neutral) : toneColour(Tone::cpu)});
  cards.push_back({"Changed", decimal(content.stripChangedCount), "Since last scan or last 7 days",
                   content.stripChangedCount == 0 ? statusColour(Status::neutral) : toneColour(Tone::network)});
  if (deep) {
    cards.push_back({"Package verification", decimal(summary.unsignedOrAdhocCount), "targets not from a verified package",
                     statusColour(Status::warning)});
  } else {
    cards.push_back({"Fast scan", decimal(summary.unknownSignatureCount), "targets not verified yet",
                     statusColour(Status::neutral)});
  }
  // The limit is inclusive: 1500 ms is still shown as ready, 1501 ms as a warning.
  cards.push_back({"Scan cost", std::to_string(report.scanDurationMillis) + " ms",
                   deep ? "deep audit" : "cached metadata path",
                   statusColour(report.scanDurationMillis <= 1500 ? Status::ready : Status::warning)});
  return cards;
}

// The vector is built on the first call and lives until the program ends, so callers may keep the
// reference. Its order is the display order and is independent of the enum, because each segment
// carries its own filter value.
const std::vector<PersistenceFilterSegment>& filterSegments() {
  static const std::vector<PersistenceFilterSegment> segments{
      {PersistenceFilter::attention, "Attention"}, {PersistenceFilter::active, "Active"},
      {PersistenceFilter::changed, "Changed"},     {PersistenceFilter::unsigned_, "Verification"},
      {PersistenceFilter::user, "User"},           {PersistenceFilter::system, "System"},
      {PersistenceFilter::all, "All"}};
  return segments;
}

// Derives the whole state of the control bar from its four inputs and keeps nothing between calls.
// While a scan is loading the scan buttons are disabled and the spinner shows.
PersistenceControlsState controlsState(std::string_view scanMode, PersistenceSection section, bool loading,
                                       std::optional<std::int64_t> completedAtMillis) {
  PersistenceControlsState state;
  state.scanButtonsEnabled = !loading;
  state.showsSpinner = loading;
  // The sign is checked before the cast to unsigned, where a negative time would turn into a huge
  // one. With no usable time scannedText keeps its default.
  if (completedAtMillis && *completedAtMillis >= 0) {
    state.scannedText = "scanned " + LocalDateTexts::shortTime(static_cast<std::uint64_t>(*completedAtMillis));
  }
  // Only All Items has the filter picker, and the search field is narrower there to leave room for
  // it.
  state.showsFilterPicker = section == PersistenceSection::allItems;
  state.searchFieldMaxWidth = state.showsFilterPicker ? 360 : 520;
  state.footnote = isDeepScan(scanMode)
                       ? "Deep audit includes package verification. Runtime impact is joined from the live Monitor snapshot."
                       : "Fast scan avoids package verification of every target. Use Deep audit only when an entry is "
                         "unexpected.";
  return state;
}

// Any level that is not one of the three named here, including an empty one, reads as "Expected".
std::string_view riskLabel(std::string_view riskLevel) {
  if (riskLevel == "danger") return "Danger";
  if (riskLevel == "warning") return "Warning";
  if (riskLevel == "review") return "Review";
  return "Expected";
}

// Builds the collapsed row. The risk chip is always present and comes first; the active and
// changed chips follow only when they apply. The caller passes in the matches and the change flag,
// so nothing is looked up again here.
PersistenceRowHeader rowHeader(const PersistenceItemModel& item, const PersistenceMatches& matches, bool changed) {
  PersistenceRowHeader header;
  header.riskTone = riskTone(item);
  header.chips.push_back({std::string(riskLabel(item.riskLevel)), header.riskTone});
  if (!matches.empty()) header.chips.push_back({std::to_string(matches.size()) + " active", toneColour(Tone::cpu)});
  if (changed) header.chips.push_back({"Changed", toneColour(Tone::network)});
  header.title = displayName(item);
  header.targetLine = item.program.value_or(item.path);
  header.columns = {{"Source", item.mechanism},
                    {"Owner", item.owner},
                    {"Runtime", runtimeSummary(matches)},
                    {"Target", targetStatus(item)}};
  return header;
}

std::string_view rawValue(PersistenceCardAction action) { return kActionRaw[static_cast<std::size_t>(action)]; }

// The inverse of rawValue. An unknown name gives nullopt rather than a default action, so the
// caller has to handle that case.
std::optional<PersistenceCardAction> cardActionFromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < kActionRaw.size(); ++i) {
    if (kActionRaw[i] == raw) return static_cast<PersistenceCardAction>(i);
  }
  return std::nullopt;
}

// Accepts absolute paths only and does not touch the file system, so a path that passes may still
// name nothing. The empty test has to come first because front() on an empty view is undefined.
// The detail buttons and LinuxDesktopActions use this same rule, which keeps a button's enabled
// state in step with what the action accepts.
bool isRevealablePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The program when the item has one, else the source file. The reference points into the item and
// is valid only as long as the item is.
const std::string& revealTargetPath(const PersistenceItemModel& item) {
  return item.program ? *item.program : item.path;
}

// Builds the six detail cards in display order. All six are always present; what varies is the
// entries inside them, which depend on the optional fields of the item, on its live matches and on
// any inspection already loaded.
std::vector<PersistenceDetailCard> expandedCards(const PersistenceItemModel& item, const PersistenceMatches& matches,
                                                 const PersistenceInspections& inspections, bool loading) {
  std::vector<PersistenceDetailCard> cards;
  // Each card is filled through a reference into this vector. Reserving room for all six means a
  // later emplace_back does not reallocate and leave such a reference dangling; raise the number
  // when adding a card.
  cards.reserve(6);

  auto& identity = cards.emplace_back(PersistenceDetailCard{"Identity", "person.text.rectangle", {}}).entries;
  identity.push_back(line("Name", displayName(item)));
  identity.push_back(line("Mechanism", item.mechanism));
  identity.push_back(line("Owner", item.owner));
  // An absent value leaves the line out, which keeps "not known" distinct from "no".
  if (item.runAtLoad) identity.push_back(line("Run at load", yesNo(*item.runAtLoad)));
  if (item.disabled) identity.push_back(line("Disabled", yesNo(*item.disabled)));

  auto& source = cards.emplace_back(PersistenceDetailCard{"Persistence Source", "doc.text.magnifyingglass", {}}).entries;
  source.push_back(line("Path", item.path, true));
  source.push_back(line("Modified", item.sourceModifiedAtMillis
                                        ? LocalDateTexts::abbreviatedDateTime(*item.sourceModifiedAtMillis)
                                        : std::string("unknown")));
  if (item.sourceSizeBytes) source.push_back(line("Size", bytes(*item.sourceSizeBytes)));
  source.push_back(button("Reveal source", PersistenceCardAction::revealSource, isRevealablePath(item.path)));

  auto& runtime = cards.emplace_back(PersistenceDetailCard{"Runtime Impact", "waveform.path.ecg", {}}).entries;
  if (matches.empty()) {
    runtime.push_back(note("Not linked to a live process right now."));
  } else {
    // The row's active chip gives the full count; three are enough to read.
    for (std::size_t i = 0; i < matches.size() && i < 3; ++i) {
      const auto& match = matches[i];
      std::string value = formatFixed(match.cpuPercent, 1);
      value += "% CPU · ";
      value += bytes(match.memoryBytes);
      value += " · ";
      value += wakeupRate(match.wakeupsPerSecond);
      runtime.push_back(line("PID " + std::to_string(match.pid), std::move(value)));
    }
    runtime.push_back(button("Inspect live process", PersistenceCardAction::inspectProcess));
  }

  auto& signature = cards.emplace_back(PersistenceDetailCard{"Package verification", "signature", {}}).entries;
  // A signature takes precedence, even for a cron entry. Without one, cron gets an explanation,
  // and every other kind gets the offer of a deep audit, which is disabled while a scan is
  // loading.
  if (item.signature) {
    const auto& info = *item.signature;
    signature.push_back(line("Class", info.classificationLabel()));
    signature.push_back(line("Team", info.teamId.value_or("unknown")));
    signature.push_back(line("Package", info.signingId.value_or("unknown")));
    if (info.note) signature.push_back(note(*info.note));
  } else if (item.kind == "cron") {
    signature.push_back(note("Cron entries are shell commands, not a single packaged executable."));
  } else {
    signature.push_back(note("Package verification is intentionally skipped in fast scan."));
    signature.push_back(button("Run deep audit", PersistenceCardAction::deepAudit, !loading));
  }

  auto& children =
      cards.emplace_back(PersistenceDetailCard{"Children", "point.3.connected.trianglepath.dotted", {}}).entries;
  // The tree is shown for the first match only, even when several processes are linked. Its PID is
  // the key into inspections; without an entry there the card offers to load the details.
  if (matches.empty()) {
    children.push_back(note("No active process tree is available for inactive startup items."));
  } else if (const auto found = inspections.find(matches.front().pid); found != inspections.end()) {
    const auto& report = found->second;
    std::string parent = "unknown";
    // The summary text is preferred and the bare PID is the fallback, so a parent known only as 41
    // reads "PID 41".
    if (report.parentSummary) {
      parent = *report.parentSummary;
    } else if (report.parentPid) {
      parent = "PID " + std::to_string(*report.parentPid);
    }
    children.push_back(line("Parent", std::move(parent)));
    children.push_back(line("Children", std::to_string(report.childPids.size())));
    children.push_back(line("User", report.user.value_or("unknown")));
  } else {
    children.push_back(note("Load process details to see parent and children."));
    children.push_back(button("Load details", PersistenceCardAction::loadDetails));
  }

  auto& actions = cards.emplace_back(PersistenceDetailCard{"Actions", "bolt.horizontal", {}}).entries;
  actions.push_back(
      button("Reveal target", PersistenceCardAction::revealTarget, isRevealablePath(revealTargetPath(item))));
  actions.push_back(button("Open source file", PersistenceCardAction::openSource, isRevealablePath(item.path)));
  actions.push_back(button("Copy diagnostic", PersistenceCardAction::copyDiagnostic));
  // Focusing needs a live process, so this button is left out, not disabled, for an inactive item.
  if (!matches.empty()) actions.push_back(button("Focus in Monitor", PersistenceCardAction::focusInMonitor));
  return cards;
}

// Produces plain text with one labelled field per line. Missing values are written out as
// "unknown" or "not checked", so the set of lines is the same for each item.
std::string diagnosticText(const PersistenceItemModel& item, const PersistenceMatches& matches) {
  std::string out = "Halvern startup/persistence diagnostic";
  // Writes the line break before the label, so the text has no trailing newline. Each label
  // carries its own colon and space.
  const auto add = [&out](std::string_view label, std::string_view value) {
    out += '\n';
    out += label;
    out += value;
  };
  add("Title: ", displayName(item));
  add("Kind: ", item.kind);
  add("Mechanism: ", item.mechanism);
  add("Owner: ", item.owner);
  add("Risk: ", riskLabel(item.riskLevel));
  add("Source: ", item.path);
  add("Program: ", item.program ? std::string_view(*item.program) : std::string_view("unknown"));
  // Three states are kept apart: no value means the scan did not tell, which is not the same as a
  // program known to be missing.
  add("Program exists: ", !item.programExists ? "unknown" : *item.programExists ? "true" : "false");
  add("Package verification: ", item.signature ? item.signature->classificationLabel() : std::string("not checked"));
  std::string pids;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (i > 0) pids += ", ";
    pids += std::to_string(matches[i].pid);
  }
  // Lists every match, unlike the runtime card, which stops at three. With no matches the label
  // stands with nothing after it.
  add("Active PIDs: ", pids);
  std::string reasons;
  for (std::size_t i = 0; i < item.riskReasons.size(); ++i) {
    if (i > 0) reasons += " | ";
    reasons += item.riskReasons[i];
  }
  add("Reasons: ", reasons);
  return out;
}

}  // namespace halvern_ui::persistence
