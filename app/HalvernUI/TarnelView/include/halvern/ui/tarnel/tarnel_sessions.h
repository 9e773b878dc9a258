// halvern/ui/tarnel/tarnel_sessions.h
//
// One row per live Tarnel tab or session: from the engine's session records when there are
// any, else from the linked entities grouped by session; their order, the selection, and
// the processes attributed to one session. Pure functions of their inputs.
//
//   auto sessions = tarnel::sessionSummaries(snapshot);        // waiting for approval first
//   tarnel::ensureSelectedSessionValid(selectedKey, sessions);   // after each new snapshot
//   auto rows = tarnel::sessionProcesses(*tarnel::selectedSession(selectedKey, sessions), snapshot);
//   tarnel::humanizeDuration(5'430'000);                         // "1h 30m"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/bindings/records.h"

namespace halvern_ui::tarnel {

using halvern_bindings::EntitySnapshot;
using halvern_bindings::SystemSnapshot;
using halvern_bindings::TarnelSessionSummary;

struct SessionSummary {
  std::string id;  // the record's id, or the group's key
  std::optional<std::string> tabId;
  std::optional<std::string> sessionId;
  std::string title;
  std::string provider;
  std::optional<std::string> workspace;
  std::optional<std::string> repoRoot;
  std::optional<std::string> gitBranch;
  std::string status;
  std::optional<std::string> activeApp;
  std::uint32_t windowId = 0;
  std::uint32_t runCount = 0;
  std::string lastActive;
  std::uint32_t turnCount = 0;
  std::uint32_t childSessionCount = 0;
  std::optional<std::string> pendingApprovalDescription;
  std::optional<std::string> lastExitReason;
  std::uint64_t activeRunDurationMillis = 0;
  bool isAtPrompt = false;
  bool shellLoading = false;
  bool ctoActive = false;
  std::vector<std::string> linkedEntityIds;  // each id once, first occurrence first
  std::vector<EntitySnapshot> entities;      // those found in the snapshot, in that order
  float totalCpuPercent = 0;
  std::uint64_t totalResidentBytes = 0;  // byte sums saturate at 2^64 - 1
  std::uint64_t totalFootprintBytes = 0;
  float totalWakeups = 0;
  std::uint64_t totalDiskBps = 0;  // read plus write
  float totalFriction = 0;
  std::optional<std::string> detail;
  bool hasLiveAttribution = false;
  friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

// One process or command of a session's entities.
struct SessionProcessSummary {
  std::string id;  // "pid:<pid>", or "<entity id>:<title>" without a pid
  std::optional<std::uint32_t> pid;
  std::string title;
  std::string ownerName;
  float cpuPercent = 0;
  std::uint64_t residentBytes = 0;
  std::uint64_t footprintBytes = 0;
  std::optional<std::string> cwd;
  std::optional<std::string> executablePath;
  std::optional<std::string> detail;  // the component's detail, else its executable
  friend bool operator==(const SessionProcessSummary&, const SessionProcessSummary&) = default;
};

// "59s", "1m", "1m 1s", "1h 0m": truncated, hours always with their minutes.
[[nodiscard]] std::string humanizeDuration(std::uint64_t millis);
// The record's repository name, branch, states, counts, active run and pending approval,
// joined with " · "; none when it has none of them.
[[nodiscard]] std::optional<std::string> sessionDetailText(const TarnelSessionSummary& record);
// One summary per record; each linked id counts once, ids missing from the snapshot are
// skipped.
[[nodiscard]] SessionSummary sessionSummaryFromRecord(const TarnelSessionSummary& record,
                                                      const SystemSnapshot& snapshot);
// The linked agents and terminal sessions grouped by their session id (else their entity
// id), groups in the order their keys first appear.
[[nodiscard]] std::vector<SessionSummary> linkedSessionSummaries(std::span<const EntitySnapshot* const> linked);

// A pending approval (even an empty description) or a status that mentions "approval".
[[nodiscard]] bool isWaitingForApproval(const SessionSummary& session);
// Waiting first, then live attribution, higher friction, higher resident memory (NaN
// last), then the title in the locale's order ignoring case.
[[nodiscard]] bool sessionSummaryBefore(const SessionSummary& a, const SessionSummary& b);
// The records' summaries when the snapshot has records, else the linked groups'; sorted
// stably by sessionSummaryBefore.
[[nodiscard]] std::vector<SessionSummary> sessionSummaries(const SystemSnapshot& snapshot);
[[nodiscard]] std::vector<SessionSummary> sessionSummaries(const SystemSnapshot& snapshot,
                                                           std::span<const EntitySnapshot* const> linked);

// The summary whose id is the key; null without a key or such a summary.
[[nodiscard]] const SessionSummary* selectedSession(const std::optional<std::string>& key,
                                                    std::span<const SessionSummary> sessions);
// No sessions: no key. A key some session has: kept. Else the first session's id.
// Returns whether the key changed.
bool ensureSelectedSessionValid(std::optional<std::string>& key, std::span<const SessionSummary> sessions);

// The snapshot's entities for the session's linked ids, in id order; ids not found skipped.
[[nodiscard]] std::vector<const EntitySnapshot*> linkedEntitiesFor(const SessionSummary& session,
                                                                   const SystemSnapshot& snapshot);
// The processes and commands of those entities: higher CPU, footprint and resident memory
// first, then the title; adapter contexts are never listed.
[[nodiscard]] std::vector<SessionProcessSummary> sessionProcesses(const SessionSummary& session,
                                                                  const SystemSnapshot& snapshot);
[[nodiscard]] std::vector<SessionProcessSummary> sessionProcesses(std::span<const EntitySnapshot* const> entities);

}  // namespace halvern_ui::tarnel
