/*
 * Turns the Tarnel entity, its session summaries and their processes into the strings, colours and
 * chart samples of the summary cards, session rows and detail panel. Rows and panel share the same
 * helpers for units and status badges, so a value is worded alike in both. Optional texts stay
 * unset when there is nothing to show. The functions compute from their arguments alone and expect
 * the totals in a summary to be complete already.
 */
#include "halvern/ui/tarnel/tarnel_view_texts.h"

#include <algorithm>
#include <cmath>

#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/agents/agent_text.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/bindings/capability_use.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui::tarnel {

namespace {

using halvern_bindings::CapabilityHealth;

// Limits how many snapshots linkedEntityCounts scans, as each one costs a pass over all its
// entities.
constexpr std::size_t kSessionsHistoryWindow = 24;

std::string bytes(std::uint64_t count) { return MonitorByteFormatters::binary().format(count); }
std::string rate(std::uint64_t count) { return MonitorByteFormatters::rate().format(count) + "/s"; }
std::string percent(double value, int decimals) { return formatFixed(value, decimals) + "%"; }
std::string capitalised(std::string_view text) { return capitalizeWords(agents::qText(text)).toStdString(); }

template <typename T>
std::vector<double> doubles(const std::vector<T>& values) {
  return {values.begin(), values.end()};
}

// The largest sample; the current value without samples. NaN samples never win.
double peak(const std::vector<float>& trend, float current) {
  if (trend.empty()) return current;
  // The any flag tells "no usable sample" apart from a real result, so a trend of only NaN returns
  // the current value instead of minus infinity. NaN is skipped because std::max with it depends
  // on the argument order. NaN, 3, 7 gives 7; the current value does not compete with the samples.
  double best = -INFINITY;
  bool any = false;
  for (const float v : trend) {
    if (std::isnan(v)) continue;
    best = any ? std::max(best, static_cast<double>(v)) : v;
    any = true;
  }
  return any ? best : current;
}

// Read plus write, added the way addTotals does for sessions, so that the two disk figures are
// comparable.
std::uint64_t diskOf(const EntitySnapshot& entity) {
  return agents::saturatingAdd(entity.metrics.disk_read_bps, entity.metrics.disk_write_bps);
}

MetricCardTexts card(std::string title, std::string value, std::string subtitle, std::vector<double> samples,
                     ColourToken tone) {
  return {.id = title, .title = title, .value = std::move(value), .subtitle = std::move(subtitle),
          .samples = std::move(samples), .tone = tone};
}

// Treats unset and empty alike, so callers do not add a label with nothing after it.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// There is no default case, which lets the compiler warn when an enumerator is added. The return
// after the switch handles a value outside the enum.
std::string healthWord(CapabilityHealth health) {
  switch (health) {
    case CapabilityHealth::Configured: return "Configured";
    case CapabilityHealth::Live: return "Live";
    case CapabilityHealth::Cached: return "Cached";
    case CapabilityHealth::Degraded: return "Degraded";
  }
  return "Degraded";
}

std::vector<double> linkedEntityCounts(std::span<const SystemSnapshot> history) {
  // last() must not be asked for more elements than the span has, hence the min. With 30 snapshots
  // it takes those at index 6 to 29; an empty history gives an empty result.
  const auto recent = history.last(std::min(history.size(), kSessionsHistoryWindow));
  std::vector<double> out;
  out.reserve(recent.size());
  for (const auto& snapshot : recent) {
    out.push_back(static_cast<double>(std::ranges::count_if(snapshot.entities, isLinkedToTarnelSession)));
  }
  return out;
}

// The health word is set only if a capability is known. The session samples are taken by value and
// moved into their card, since the entity's own trend has no session count.
RuntimeSummaryTexts runtimeSummary(const EntitySnapshot& tarnel, const TarnelDerived& derived,
                                   std::vector<double> sessionsSamples) {
  RuntimeSummaryTexts out;
  // A capability not in use was never probed: its health is not known.
  if (derived.capability) {
    out.healthWord = halvern_bindings::capabilityInUse(*derived.capability) ? healthWord(derived.capability->health)
                                                                           : "Unknown";
  }
  std::size_t atPrompt = 0;
  std::size_t waiting = 0;
  for (const auto& session : derived.sessionSummaries) {
    // The flag or a status containing "prompt" is enough. This count and the approval count are
    // independent, so one session can be in both.
    if (session.isAtPrompt || agents::localeContainsCI(session.status, "prompt")) ++atPrompt;
    if (isWaitingForApproval(session)) ++waiting;
  }
  const auto& m = tarnel.metrics;
  const auto& trend = tarnel.trend;
  // The build timestamp is preferred, then the capability's detail, and this sentence remains only
  // when neither is there.
  std::string buildSubtitle = "No build metadata surfaced yet.";
  if (derived.buildIdentity && derived.buildIdentity->timestamp) {
    buildSubtitle = *derived.buildIdentity->timestamp;
  } else if (derived.capability) {
    buildSubtitle = derived.capability->detail;
  }
  // Peaks come from the trend and the main values from the current metrics. The Build card has no
  // figure of its own to plot and shows the friction trend.
  out.cards = {
      card("CPU", percent(m.cpu_percent, 1), "peak " + percent(peak(trend.cpu_percent, m.cpu_percent), 1),
           doubles(trend.cpu_percent), toneColour(Tone::cpu)),
      card("Resident", bytes(m.memory_resident_bytes), "footprint " + bytes(m.memory_physical_footprint_bytes),
           doubles(trend.memory_resident_bytes), toneColour(Tone::memory)),
      card("Wakeups", formatFixed(m.wakeups_per_second, 0) + "/s",
           "peak " + formatFixed(peak(trend.wakeups_per_second, m.wakeups_per_second), 0) + "/s",
           doubles(trend.wakeups_per_second), statusColour(Status::warning)),
      card("Disk", rate(diskOf(tarnel)), "energy " + agents::agentFormatEnergy(m.energy_nj_per_s),
           doubles(trend.disk_activity_bps), toneColour(Tone::network)),
      card("Sessions", std::to_string(derived.sessionSummaries.size()),
           std::to_string(atPrompt) + " at prompt \xC2\xB7 " + std::to_string(waiting) + " approval",
           std::move(sessionsSamples), statusColour(Status::ready)),
      card("Build", derived.buildLabel, std::move(buildSubtitle), doubles(trend.friction), toneColour(Tone::friction)),
  };
  return out;
}

// Hyphens become spaces only in the label: "at-prompt" is capitalised as "at prompt". The tone is
// looked up with the unchanged status, which is the spelling the rest of the code compares. An
// empty status gives no badge.
std::optional<TintedText> statusBadge(std::string_view status) {
  if (status.empty()) return std::nullopt;
  std::string spaced(status);
  std::ranges::replace(spaced, '-', ' ');
  return TintedText{capitalised(spaced), statusColour(agents::statusTone(status))};
}

// CPU and resident pills are always there, while footprint, wakeups and disk appear only when not
// zero, which keeps idle rows short. A wakeup rate of 0.3 passes the test and reads "0/s".
SessionRowTexts sessionRow(const SessionSummary& s) {
  SessionRowTexts out;
  out.id = s.id;
  out.title = s.title;
  if (!s.provider.empty()) out.provider = capitalised(s.provider);
  out.statusBadge = statusBadge(s.status);
  out.approvalNeeded = isWaitingForApproval(s);
  if (s.sessionId) out.sessionBadge = agents::shortSessionId(*s.sessionId);
  if (s.workspace) out.workspace = agents::shortenPath(*s.workspace);
  out.pills.push_back({"CPU " + percent(s.totalCpuPercent, 0), toneColour(Tone::cpu)});
  out.pills.push_back({bytes(s.totalResidentBytes), toneColour(Tone::memory)});
  if (s.totalFootprintBytes != 0) out.pills.push_back({"fp " + bytes(s.totalFootprintBytes), toneColour(Tone::memory)});
  if (s.totalWakeups > 0) out.pills.push_back({formatFixed(s.totalWakeups, 0) + "/s", statusColour(Status::warning)});
  if (s.totalDiskBps != 0) out.pills.push_back({rate(s.totalDiskBps), toneColour(Tone::network)});
  if (present(s.detail)) out.detail = s.detail;
  // Without live entities the totals have nothing behind them, so the row tells the reader that
  // instead of leaving the zeros unexplained.
  out.showAttributionNotice = !s.hasLiveAttribution;
  return out;
}

// The order of the calls is the order of the lines. Unset or empty texts and zero counts add no
// line, so a session with little known data gives a short list.
std::vector<DetailLine> detailLines(const SessionSummary& s) {
  std::vector<DetailLine> out;
  const auto add = [&out](const char* label, std::string value) { out.push_back({label, std::move(value)}); };
  const auto addText = [&add](const char* label, const std::optional<std::string>& value) {
    if (present(value)) add(label, *value);
  };
  const auto addCount = [&add](const char* label, std::uint64_t value) {
    if (value != 0) add(label, std::to_string(value));
  };
  // The workspace is shown under the same label only when no repository root is set, so there is
  // at most one such line.
  if (s.repoRoot) {
    add("Repository", agents::shortenPath(*s.repoRoot));
  } else if (s.workspace) {
    add("Repository", agents::shortenPath(*s.workspace));
  }
  addText("Branch", s.gitBranch);
  addText("Active app", s.activeApp);
  addText("Tab", s.tabId);
  addText("Session", s.sessionId);
  addCount("Window", s.windowId);
  addCount("Runs", s.runCount);
  addCount("Turns", s.turnCount);
  addCount("Delegated child sessions", s.childSessionCount);
  if (s.activeRunDurationMillis != 0) add("Active run", humanizeDuration(s.activeRunDurationMillis));
  if (!s.lastActive.empty()) add("Last active", s.lastActive);
  addText("Last exit", s.lastExitReason);
  addText("Pending approval", s.pendingApprovalDescription);
  return out;
}

// CPU has one decimal here, against none in sessionRow, so small loads of single processes remain
// visible: 0.4 reads "CPU 0.4%".
ProcessRowTexts processRow(const SessionProcessSummary& p) {
  ProcessRowTexts out;
  out.id = p.id;
  out.title = p.title;
  if (p.pid) out.pidText = "pid " + std::to_string(*p.pid);
  out.ownerName = p.ownerName;
  out.pills.push_back({"CPU " + percent(p.cpuPercent, 1), toneColour(Tone::cpu)});
  out.pills.push_back({bytes(p.residentBytes), toneColour(Tone::memory)});
  if (p.footprintBytes != 0) out.pills.push_back({"fp " + bytes(p.footprintBytes), toneColour(Tone::memory)});
  if (present(p.cwd)) out.cwd = agents::shortenPath(*p.cwd);
  if (present(p.detail)) out.detail = p.detail;
  return out;
}

// The processes and linked entities should belong to the same session as the summary, because
// nothing here checks that. The totals come from the summary and are not added up again from the
// processes.
DetailPanelTexts detailPanel(const SessionSummary& s, std::span<const SessionProcessSummary> processes,
                             std::span<const EntitySnapshot* const> linked) {
  DetailPanelTexts out;
  out.title = s.title;
  // The escapes are the UTF-8 bytes of the middle dot. The space after them also ends the hex
  // escape, which would otherwise take in a following hex digit.
  if (!s.provider.empty()) out.provider = "\xC2\xB7 " + capitalised(s.provider);
  out.statusBadge = statusBadge(s.status);

  // Each list gets one sample per entity, in entity order, so these charts show how usage is
  // spread over the entities and not how it changed over time.
  std::vector<double> cpu;
  std::vector<double> resident;
  std::vector<double> wakeups;
  std::vector<double> disk;
  for (const auto& entity : s.entities) {
    cpu.push_back(entity.metrics.cpu_percent);
    resident.push_back(static_cast<double>(entity.metrics.memory_resident_bytes));
    wakeups.push_back(entity.metrics.wakeups_per_second);
    disk.push_back(static_cast<double>(diskOf(entity)));
  }
  // The CPU subtitle counts the process rows passed in. The Disk subtitle counts linked ids, which
  // can include some with no entity in the snapshot.
  out.totals = {
      card("CPU", percent(s.totalCpuPercent, 1), std::to_string(processes.size()) + " processes attributed",
           std::move(cpu), toneColour(Tone::cpu)),
      card("Resident", bytes(s.totalResidentBytes),
           s.totalFootprintBytes != 0 ? "footprint " + bytes(s.totalFootprintBytes) : "no footprint sample",
           std::move(resident), toneColour(Tone::memory)),
      card("Wakeups", formatFixed(s.totalWakeups, 0) + "/s",
           s.totalFriction > 0 ? "friction " + formatFixed(s.totalFriction, 1) : "no friction linked",
           std::move(wakeups), statusColour(Status::warning)),
      card("Disk", rate(s.totalDiskBps), std::to_string(s.linkedEntityIds.size()) + " Halvern entities linked",
           std::move(disk), toneColour(Tone::network)),
  };
  out.lines = detailLines(s);
  out.processes.reserve(processes.size());
  for (const auto& process : processes) out.processes.push_back(processRow(process));
  for (std::size_t i = 0; i < linked.size(); ++i) {
    // Finds the entity with the most friction. The first one is taken unconditionally, and the
    // strict comparison keeps the earlier of two equals: 3, 8, 8 gives index 1. The index refers
    // to linked, and stays unset when that is empty.
    if (!out.rootIndex || linked[i]->friction.total_score > linked[*out.rootIndex]->friction.total_score) {
      out.rootIndex = i;
    }
  }
  return out;
}

}  // namespace halvern_ui::tarnel
