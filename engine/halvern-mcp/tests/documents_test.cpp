// The documents' own rules: the current-snapshot answers, capability severity, the
// inspection helpers and a dead pid's document, action previews and the history items
// read back from diagnostics events.
#include <gtest/gtest.h>

#include <limits>

#include "halvern/mcp/reports/process_action_documents.h"
#include "halvern/mcp/reports/process_facts_documents.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/json_reader.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace halvern_mcp {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;

TEST(SnapshotAnswers, EnvelopeCutsEntitiesToTheLimitAndKeepsTheSequence) {
  const auto snapshot = halvern_model::testing::make_snapshot(5, 1);
  const struct {
    bool limit_entities;
    std::size_t limit;
    std::size_t kept;
  } cases[] = {{false, 0, 5}, {true, 3, 3}, {true, 0, 1}, {true, 1, 1}, {true, 99, 5}};
  for (const auto& c : cases) {
    const auto envelope = SnapshotEnvelope::updated(snapshot, c.limit_entities, c.limit);
    EXPECT_TRUE(envelope.is_updated);
    EXPECT_EQ(envelope.sequence, snapshot.sequence);
    ASSERT_EQ(envelope.snapshot.entities.size(), c.kept) << c.limit;
    EXPECT_EQ(envelope.snapshot.entities.front(), snapshot.entities.front());
  }
  const auto text = report_value_text(SnapshotEnvelope::updated(snapshot, true, 1));
  EXPECT_TRUE(text.starts_with(R"({"sequence":4242,"snapshot":{"ai_repo_summaries":)")) << text;
  EXPECT_TRUE(text.ends_with(R"(},"updated":true})"));
  EXPECT_EQ(report_value_text(SnapshotNotAdvanced{.sequence = 17}),
            R"({"sequence":17,"updated":false})");
}

TEST(CapabilityStatus, SeverityRuleAndVariantNames) {
  using halvern_model::CapabilityHealth;
  using halvern_model::CapabilityState;
  const struct {
    CapabilityState state;
    CapabilityHealth health;
    SeverityBand severity;
  } cases[] = {
      {CapabilityState::Denied, CapabilityHealth::Live, SeverityBand::Critical},
      {CapabilityState::Denied, CapabilityHealth::Degraded, SeverityBand::Critical},
      {CapabilityState::Requested, CapabilityHealth::Configured, SeverityBand::Warning},
      {CapabilityState::Granted, CapabilityHealth::Degraded, SeverityBand::Warning},
      {CapabilityState::Granted, CapabilityHealth::Live, SeverityBand::Info},
      {CapabilityState::Unavailable, CapabilityHealth::Degraded, SeverityBand::Info},
      {CapabilityState::Unknown, CapabilityHealth::Cached, SeverityBand::Info},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capability_status_severity(c.state, c.health), c.severity)
        << halvern_model::variant_name(c.state) << "/" << halvern_model::variant_name(c.health);
  }
  const halvern_model::CapabilitySnapshot capability{halvern_model::CapabilityKind::FullDiskAccess,
                                                     CapabilityState::Denied,
                                                     CapabilityHealth::Degraded, "grant it", 77};
  EXPECT_EQ(report_value_text(capability_status_item(capability, "Blocked", "Open settings")),
            R"({"action_label":"Open settings","detail":"grant it","health":"Degraded",)"
            R"("kind":"FullDiskAccess","last_updated_millis":77,"operator_label":"Blocked",)"
            R"("severity":"critical","state":"Denied"})");
}

TEST(ProcessInspection, ResidentBytesFromKibSaturate) {
  EXPECT_EQ(ps_resident_bytes(2), 2048u);
  EXPECT_EQ(ps_resident_bytes(0), 0u);
  EXPECT_EQ(ps_resident_bytes(std::numeric_limits<std::uint64_t>::max() / 1024 + 1),
            std::numeric_limits<std::uint64_t>::max());
}

TEST(ProcessInspection, LibraryCategoryTable) {
  const struct {
    const char* path;
    const char* category;
  } cases[] = {
      {"/usr/lib/x86_64-linux-gnu/libc.so.6", "system"},
      {"/lib/x86_64-linux-gnu/libm.so.6", "system"},
      {"/lib64/ld-linux-x86-64.so.2", "system"},
      {"/usr/lib64/libfoo.so", "system"},
      {"/System/Library/Frameworks/AppKit", "system"},
      {"/Library/Apple/usr/lib/x.dylib", "system"},
      {"/usr/libexec/x.dylib", "third_party"},  // the rule needs the directory itself
      {"/usr/lib", "third_party"},
      {"/usr/local/lib/libz.so", "third_party"},
      {"/opt/app/lib/libapp.so", "third_party"},
      {"/home/u/.local/lib/libx.so", "third_party"},
      {"libnone.so", "third_party"},
  };
  for (const auto& c : cases) EXPECT_EQ(library_category(c.path), c.category) << c.path;

  std::vector<ProcessDylib> libraries{process_dylib("/usr/lib/libc.so.6", false),
                                      process_dylib("/opt/x/libhook.so", true),
                                      process_dylib("/opt/x/libplain.so", false)};
  EXPECT_EQ(libraries[1], (ProcessDylib{"/opt/x/libhook.so", "libhook.so", "third_party", true}));
  EXPECT_EQ(dylib_summary(libraries), (DylibSummary{3, 2, 1}));
}

TEST(ProcessInspection, SignatureClassification) {
  const auto adhoc = process_signature_info({.is_signed = true, .notarized = false});
  EXPECT_EQ(adhoc.classification, "adhoc");
  EXPECT_TRUE(adhoc.is_adhoc);
  EXPECT_EQ(adhoc.notarized, false);

  // An unsigned executable has no notarization verdict whatever the facts say.
  const auto unsigned_info = process_signature_info(
      {.is_signed = false, .notarized = true, .note = "dpkg does not own this file."});
  EXPECT_EQ(unsigned_info.classification, "unsigned");
  EXPECT_FALSE(unsigned_info.is_adhoc);
  EXPECT_EQ(unsigned_info.notarized, std::nullopt);

  const auto packaged = process_signature_info(
      {.is_signed = true, .signing_id = "coreutils", .authority = {"Debian package: coreutils"}});
  // The distribution is the platform vendor: its packages get the platform's class.
  EXPECT_EQ(packaged.classification, "apple");
  EXPECT_EQ(report_json_text(packaged),
            R"({"signed":true,"signing_id":"coreutils","team_id":null,)"
            R"("authority":["Debian package: coreutils"],"notarized":null,"classification":"apple",)"
            R"("is_adhoc":false,"note":null})");
}

TEST(ProcessInspection, DeadPidDocumentIsComplete) {
  ProcessInspectionReport report;
  report.captured_at_millis = 5;
  report.pid = 999999;
  report.dylib_summary = dylib_summary(report.loaded_dylibs);
  EXPECT_EQ(report_json_text(report),
            R"({"captured_at_millis":5,"pid":999999,"alive":false,"entity_id":null,)"
            R"("display_name":null,"component_title":null,"component_kind":null,)"
            R"("executable_path":null,"command_line":null,"cwd":null,"user":null,)"
            R"("parent_pid":null,"parent_summary":null,"cpu_percent":null,"memory_bytes":null,)"
            R"("memory_physical_footprint_bytes":null,"start_time_millis":null,"child_pids":[],)"
            R"("sibling_process_count":0,"ps":null,"bundle":null,"signature":null,)"
            R"("entitlements":[],"environment":[],"environment_note":null,)"
            R"("startup_entry":null,"loaded_dylibs":[],)"
            R"("dylib_summary":{"total":0,"third_party":0,"injected":0},"safety_notes":[]})");
  report.component_kind = component_kind_text(halvern_model::ComponentKind::AdapterContext);
  EXPECT_NE(report_value_text(report).find(R"("component_kind":"AdapterContext")"),
            std::string::npos);
}

TEST(ProcessAction, PreviewHasNoCommandResultAndListsItsTargets) {
  ProcessActionReport preview;
  preview.action_id = "act-1";
  preview.pid = 412;
  preview.target_pids = {412};
  preview.target_identities = {{412, 1000, std::nullopt, "cc", 0}};
  preview.blast_radius = {1, false, true, "Will target 1 process."};
  preview.action = "suspend";
  preview.signal = "STOP";
  preview.dry_run = true;
  preview.command = "/bin/kill -STOP 412";
  preview.verification = "preview";
  preview.privileged_helper_status = "not-requested";
  preview.message = "Dry run only; no suspend signal was sent.";
  EXPECT_EQ(report_json_text(preview),
            R"({"captured_at_millis":0,"action_id":"act-1","pid":412,"target_pids":[412],)"
            R"("target_identities":[{"pid":412,"start_time_millis":1000,"display_name":"cc",)"
            R"("nice_value":0}],"blast_radius":{"target_count":1,"tree_action":false,)"
            R"("confirmation_required":true,"summary":"Will target 1 process."},)"
            R"("action":"suspend","signal":"STOP","dry_run":true,"executed":false,)"
            R"("success":false,"command":"/bin/kill -STOP 412","verification":"preview",)"
            R"("target_outcomes":[],"follow_up_checks":[],"command_result":null,)"
            R"("privileged_helper_status":"not-requested","reason":null,"entity_id":null,)"
            R"("display_name":null,"message":"Dry run only; no suspend signal was sent.",)"
            R"("safety_notes":[]})");

  // A command ended by a signal has no exit status.
  EXPECT_EQ(report_value_text(ProcessActionCommandResult{std::nullopt, "", "Killed"}),
            R"({"exit_status":null,"stderr":"Killed","stdout":""})");
}

TEST(ProcessAction, TargetIdentityReadsBackWithOmittedKeys) {
  const auto bare = halvern_model::from_json_text<ProcessActionTargetIdentity>(R"({"pid":123})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(*bare, (ProcessActionTargetIdentity{123, {}, {}, {}, {}}));
  const ProcessActionTargetIdentity full{7, 1'765'000'000'000ull, "/usr/bin/cc", "cc", -5};
  EXPECT_EQ(halvern_model::from_json_text<ProcessActionTargetIdentity>(report_value_text(full)),
            full);
  EXPECT_FALSE(halvern_model::from_json_text<ProcessActionTargetIdentity>(R"({"nice_value":1})"));
}

DiagnosticsEvent action_event(DiagnosticsLevel level,
                              std::vector<halvern_diagnostics::DiagnosticsField> fields) {
  auto event = DiagnosticsEvent::builder(level, DiagnosticsSubsystem::Engine, "process-action",
                                         "Sent TERM to process 412.")
                   .timestamp_millis(1234)
                   .build();
  event.fields = std::move(fields);
  return event;
}

TEST(ProcessActionHistory, ItemFieldsFromTheEvent) {
  auto event = action_event(DiagnosticsLevel::Info, {{"action_id", "act-9"},
                                                     {"pid", "412"},
                                                     {"pid", "413"},
                                                     {"target_pids", "412,415"},
                                                     {"target_count", "2"},
                                                     {"action", "terminate-tree"},
                                                     {"signal", "TERM"},
                                                     {"success", "false"},
                                                     {"command", "/bin/kill -TERM 412 415"},
                                                     {"verification", "command-failed"},
                                                     {"blast_radius", "2"},
                                                     {"privileged_helper_status", "used"},
                                                     {"exit_status", "-1"},
                                                     {"stderr", "denied"},
                                                     {"reason", "stuck"},
                                                     {"display_name", "cc"}});
  event.entity_id = "process:/usr/bin/cc";
  const auto item = process_action_history_item(std::move(event));
  EXPECT_EQ(item, (ProcessActionHistoryItem{1234, "act-9", 412, {412, 415}, "terminate-tree",
                                            "TERM", false, "command-failed", -1, "denied", 2,
                                            "used", "stuck", "process:/usr/bin/cc", "cc",
                                            "Sent TERM to process 412."}));

  const auto sparse = process_action_history_item(action_event(
      DiagnosticsLevel::Info,
      {{"pid", "abc"}, {"target_pids", "12, x,,15"}, {"exit_status", "1.5"},
       {"blast_radius", "-3"}}));
  EXPECT_EQ(sparse.pid, std::nullopt);
  EXPECT_EQ(sparse.target_pids, (std::vector<std::uint32_t>{12, 15}));
  EXPECT_EQ(sparse.exit_status, std::nullopt);
  EXPECT_EQ(sparse.blast_radius, std::nullopt);
  EXPECT_EQ(report_json_text(sparse),
            R"({"timestamp_millis":1234,"action_id":null,"pid":null,"target_pids":[12,15],)"
            R"("action":null,"signal":null,"success":true,"verification":null,)"
            R"("exit_status":null,"stderr":null,"blast_radius":null,)"
            R"("privileged_helper_status":null,"reason":null,"entity_id":null,)"
            R"("display_name":null,"message":"Sent TERM to process 412."})");
}

TEST(ProcessActionHistory, NumberForms) {
  const struct {
    const char* pid;
    std::optional<std::uint32_t> expected;
  } cases[] = {{"+7", 7}, {"0", 0}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
               {" 7", std::nullopt}, {"-0", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(process_action_history_item(action_event(DiagnosticsLevel::Info, {{"pid", c.pid}})).pid,
              c.expected)
        << '"' << c.pid << '"';
  }
  EXPECT_EQ(process_action_history_item(
                action_event(DiagnosticsLevel::Info, {{"exit_status", "-2147483648"}}))
                .exit_status,
            std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(process_action_history_item(
                action_event(DiagnosticsLevel::Info, {{"exit_status", "+-1"}}))
                .exit_status,
            std::nullopt);
}

TEST(ProcessActionHistory, SuccessFromTheFieldElseTheLevel) {
  using enum DiagnosticsLevel;
  const struct {
    DiagnosticsLevel level;
    const char* success;  // nullptr: no field
    bool expected;
  } cases[] = {
      {Info, nullptr, true},   {Debug, nullptr, true}, {Trace, nullptr, true},
      {Warn, nullptr, false},  {Error, nullptr, false}, {Warn, "true", true},
      {Info, "false", false},  {Info, "yes", true},    {Warn, "TRUE", false},
  };
  for (const auto& c : cases) {
    std::vector<halvern_diagnostics::DiagnosticsField> fields;
    if (c.success) fields.push_back({"success", c.success});
    EXPECT_EQ(process_action_history_item(action_event(c.level, fields)).success, c.expected)
        << halvern_model::json_name(c.level) << " " << (c.success ? c.success : "(none)");
  }
}

}  // namespace
}  // namespace halvern_mcp
