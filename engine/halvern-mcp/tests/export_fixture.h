// The planted-secrets fixture: a realistic snapshot, history and diagnostics in which
// every secret carries its own marker, with the tiers that must hide each one.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/reports/ai_runtime_history.h"
#include "halvern/mcp/reports/redaction.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace export_fixture {

using halvern_mcp::ExportPrivacyTier;

struct Plant {
  std::string marker;
  std::set<ExportPrivacyTier> hidden_at;
};

inline const std::set<ExportPrivacyTier> kBoth = {ExportPrivacyTier::Redacted, ExportPrivacyTier::OperatorMode};

inline std::vector<Plant> plants() {
  return {
      {"MKTABTOKEN", kBoth},     {"MKSESSID", kBoth},      {"MKSUMMARYID", kBoth},  {"MKBADGE", kBoth},
      {"MKCLITOKEN", kBoth},     {"MKDETAILTOKEN", kBoth}, {"MKCWD", kBoth},        {"MKDOCKER", kBoth},
      {"MKWINTITLE", kBoth},     {"MKFRONTTITLE", kBoth},  {"MKWORKSPACE", kBoth},  {"MKEPPATH", kBoth},
      {"MKERRPATH", kBoth},      {"MKFIELDPATH", kBoth},   {"MKUSERINFO", kBoth},   {"MKSENSMSG", kBoth},
      {"MKSENSPATH", kBoth},     {"MKAPPROVALSESS", kBoth}, {"MKAIWS", kBoth},      {"MKHEALTHPATH", kBoth},
      {"MKSENSNOTE", {ExportPrivacyTier::Redacted}},
  };
}

inline halvern_model::SystemSnapshot planted_snapshot(std::uint64_t captured_at) {
  using namespace halvern_model;
  SystemSnapshot s = halvern_model::testing::make_snapshot(3, 2);
  s.captured_at_millis = captured_at;
  s.host.frontmost_window_title = "Inbox MKFRONTTITLE - Mail";

  auto& browser = s.entities[0];
  browser.active_window_title = "Bank statement MKWINTITLE";
  ComponentSnapshot tab;
  tab.kind = ComponentKind::AdapterContext;
  tab.title = "Dashboard";
  tab.detail = "tab";
  tab.adapter_context = AdapterContextSnapshot{};
  tab.adapter_context->kind = AdapterContextKind::ChromiumTab;
  tab.adapter_context->url = "https://app.example.com/dash?access_token=MKTABTOKEN";
  browser.components.push_back(tab);

  auto& agent = s.entities[1];
  agent.entity_kind = EntityKind::AiAgent;
  agent.badges.push_back("ai-session:MKBADGE");
  ComponentSnapshot session;
  session.kind = ComponentKind::AdapterContext;
  session.title = "claude";
  session.detail = "Running 2 child sessions";
  session.adapter_context = AdapterContextSnapshot{};
  session.adapter_context->kind = AdapterContextKind::TarnelSession;
  session.adapter_context->session_id = "MKSESSID";
  session.adapter_context->workspace_path = "/home/ann/MKWORKSPACE/proj";
  agent.components.push_back(session);
  ComponentSnapshot process;
  process.kind = ComponentKind::Process;
  process.title = "node";
  process.process_id = 4242;
  process.detail = "node /home/ann/app/server.js --token=MKDETAILTOKEN";
  process.command_line = "/usr/bin/node server.js --token=MKCLITOKEN";
  process.executable_path = "/usr/bin/node";
  process.cwd = "/home/ann/MKCWD/src";
  agent.components.push_back(process);

  auto& docker = s.entities[2];
  ComponentSnapshot socket;
  socket.kind = ComponentKind::AdapterContext;
  socket.title = "docker";
  socket.detail = "unix:///var/run/MKDOCKER/docker.sock";
  socket.adapter_context = AdapterContextSnapshot{};
  socket.adapter_context->kind = AdapterContextKind::DockerContainer;
  docker.components.push_back(socket);

  TarnelSessionSummary summary;
  summary.id = "session:MKSUMMARYID";
  summary.session_id = "MKSUMMARYID";
  summary.title = "claude";
  summary.workspace_path = "/home/ann/MKWORKSPACE/proj";
  s.tarnel_sessions.push_back(summary);
  return s;
}

inline std::vector<halvern_diagnostics::DiagnosticsEvent> planted_events(std::uint64_t at) {
  using namespace halvern_diagnostics;
  using enum DiagnosticsLevel;
  std::vector<DiagnosticsEvent> events;
  events.push_back(DiagnosticsEvent::builder(Warn, DiagnosticsSubsystem::Telemetry, "telemetry-export-failed",
                                             "Telemetry export failed.")
                       .field("endpoint", "collector.internal:4318/MKEPPATH")
                       .field("error", "connect /home/ann/MKERRPATH/mcp.sock: refused")
                       .field("path", "/home/ann/MKFIELDPATH/history.db")
                       .build());
  events.push_back(DiagnosticsEvent::builder(Error, DiagnosticsSubsystem::Engine, "fetch-failed",
                                             "fetch https://bob:MKUSERINFO@git.example.com/x failed")
                       .build());
  auto sensitive = DiagnosticsEvent::builder(Info, DiagnosticsSubsystem::Ui, "frontmost-changed", "MKSENSMSG")
                       .field("path", "/home/ann/MKSENSPATH/notes.txt")
                       .field("note", "MKSENSNOTE")
                       .build();
  sensitive.sensitive = true;
  events.push_back(sensitive);
  for (std::size_t i = 0; i < events.size(); ++i) {
    events[i].id = "diag-" + std::to_string(i + 1);
    events[i].timestamp_millis = at + i;
  }
  return events;
}

inline halvern_mcp::reports::runtime::AiRuntimeReportData planted_ai_report() {
  halvern_mcp::reports::runtime::AiRuntimeReportData report;
  report.summary.agent_count = 1;
  report.approvals.push_back({.entity_id = "entity:1",
                              .display_name = "claude",
                              .session_id = "MKAPPROVALSESS",
                              .workspace = "~/MKAIWS/proj",
                              .detail = "Resolve pending approval",
                              .impact = "low"});
  return report;
}

inline std::vector<halvern_mcp::SessionHealthCheck> planted_health() {
  return {{.key = "history-store",
           .severity = halvern_policy::SeverityBand::Info,
           .summary = "History store is healthy.",
           .detail = "history at /home/ann/MKHEALTHPATH/history.db"}};
}

}  // namespace export_fixture
