// halvern/ui/tarnel/tarnel_derived.h
//
// Everything the Tarnel tab shows, derived at once from the application state and the
// tab's own state. The session list is built once and handed to every report that reads
// it. The result holds copies: it stays valid after the snapshot it came from is replaced.
//
//   tarnel::TarnelViewState view;                          // the tab's compare times and selection
//   tarnel::initializeComparisonIfNeeded(view.compareBeforeMillis, view.compareAfterMillis, history);
//   auto derived = tarnel::deriveTarnel({snapshot, history, trees, breakdowns, view});
//   auto next = tarnel::deriveCurrent(inputs);   // the comparison left empty, then
//   tarnel::deriveComparison(next, inputs);      // or the earlier derivation's moved over
//   if (tarnel::ensureSelectedSessionValid(view.selectedSessionKey, derived.sessionSummaries))
//     tarnel::reselect(derived, view.selectedSessionKey, snapshot);
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "halvern/ui/tarnel/tarnel_identity.h"
#include "halvern/ui/tarnel/tarnel_reports.h"
#include "halvern/ui/tarnel/tarnel_sessions.h"

namespace halvern_ui::tarnel {

// The tab's own state: it outlives every derivation.
struct TarnelViewState {
  std::optional<std::uint64_t> compareBeforeMillis;
  std::optional<std::uint64_t> compareAfterMillis;
  std::optional<std::string> selectedSessionKey;
  friend bool operator==(const TarnelViewState&, const TarnelViewState&) = default;
};

struct TarnelInputs {
  const SystemSnapshot& snapshot;
  std::span<const SystemSnapshot> history;  // oldest first, as loaded
  const ProcessTreeReports& processTrees;
  const MemoryBreakdownReports& memoryBreakdowns;
  TarnelViewState view;
};

struct TarnelDerived {
  std::optional<EntitySnapshot> tarnelEntity;
  std::optional<CapabilitySnapshot> capability;
  // The linked entities themselves serve the build and the session grouping within the
  // derivation; what is shown of them beyond the sessions is their ids.
  std::set<std::string> linkedEntityIds;
  std::optional<BuildIdentity> buildIdentity;
  std::string buildLabel;  // "Unknown build" without an identity
  std::vector<SessionSummary> sessionSummaries;
  std::optional<std::size_t> selectedSessionIndex;  // into sessionSummaries
  std::vector<SessionProcessSummary> selectedSessionProcesses;
  std::vector<ProcessTreeNodeReportModel> topBranches;
  std::vector<CompareChoice> compareChoices;
  std::optional<CompareReport> compareReport;
  std::vector<TarnelRecommendation> recommendations;
  std::vector<TimelineEvent> timelineEvents;  // newest first
  std::vector<ForensicsItem> forensicsItems;

  [[nodiscard]] const SessionSummary* selectedSession() const {
    return selectedSessionIndex ? &sessionSummaries[*selectedSessionIndex] : nullptr;
  }
  friend bool operator==(const TarnelDerived&, const TarnelDerived&) = default;
};

[[nodiscard]] TarnelDerived deriveTarnel(const TarnelInputs& inputs);
// deriveTarnel in two parts: everything but the comparison, then the comparison (the
// choices and the report), which reads only the history, the compare times and the
// Tarnel entity's id, so a holder may keep it across snapshots.
[[nodiscard]] TarnelDerived deriveCurrent(const TarnelInputs& inputs);
void deriveComparison(TarnelDerived& derived, const TarnelInputs& inputs);
// The selection and its processes again, for a key changed after the derivation.
void reselect(TarnelDerived& derived, const std::optional<std::string>& key, const SystemSnapshot& snapshot);

}  // namespace halvern_ui::tarnel
