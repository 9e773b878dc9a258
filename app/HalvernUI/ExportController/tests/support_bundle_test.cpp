// The support bundle: its sections, its folder and how the folder replaces what had
// its name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "export_fixtures.h"
#include "halvern/platform/private_file.h"
#include "halvern/ui/format/platform_json.h"

namespace halvern_ui::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Kind = ExportSupportBundleResult::Kind;

// Exports support bundles through an ExportRig, whose engine, save panel and clock are set by each
// test, and checks both the JSON payload and the folder on disk. The payload tests call
// supportBundlePayload directly; the folder tests go through exportTo, which queues a panel
// answer, runs the export and hands back the result its callback received. An answer has to be
// queued before the export starts, because the panel takes it during the call. The privacy tier is
// set on the rig's settings before exporting and decides what text survives. Failure cases also
// look at the parent folder, to show that nothing half-written remains.
std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
  return keys;
}

// Lists one level only, dot files included, so a leftover temporary file or folder beside a bundle
// shows up in the comparison. The set removes the unspecified order of directory iteration.
std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

halvern_model::SystemSnapshot historySample(std::uint64_t sequence, bool withEntity) {
  halvern_model::SystemSnapshot snapshot;
  snapshot.sequence = sequence;
  // Samples lie one second apart, with sequence 100 at kNowMillis. Sequence 30 is 70 s earlier:
  // 1700000000000 - 70000 = 1699999930000.
  snapshot.captured_at_millis = kNowMillis - 1000 * (100 - sequence);
  if (withEntity) {
    halvern_model::EntitySnapshot entity;
    entity.display_name = "Top " + std::to_string(sequence);
    entity.friction.total_score = 16.7f;
    snapshot.entities.push_back(entity);
    // The same entity goes in twice, so that entityCount is 2 and cannot be mistaken for a flag
    // that there is a top entity.
    snapshot.entities.push_back(entity);
  }
  return snapshot;
}

// The bundle written through the panel to <folder>/out/<name>.
ExportSupportBundleResult exportTo(ExportRig& rig, const std::string& name,
                                   const ExportSupportBundleContext& context = {}) {
  // Made here, before the export, so that a test can list the folder even when the export fails
  // without writing.
  fs::create_directories(rig.at("out"));
  rig.panel.answers.push_back(rig.at("out/" + name));
  std::optional<ExportSupportBundleResult> result;
  rig.controller->exportSupportBundle(*rig.settings, 1500, context,
                                      [&](ExportSupportBundleResult r) { result = std::move(r); });
  // The panel answers during the call unless it is deferred, so the result must be there by now. A
  // function that returns a value cannot use ASSERT_TRUE; the fallback on the next line keeps a
  // missing result from being dereferenced.
  EXPECT_TRUE(result.has_value());
  return result.value_or(ExportSupportBundleResult{});
}

TEST(SupportBundlePayload, SectionKeySets) {
  ExportRig rig;
  auto payload = rig.controller->supportBundlePayload(*rig.settings, 1500, {});
  ASSERT_TRUE(payload) << payload.error();
  // The sets are compared whole, here and below: a new key fails the test just as a lost one does,
  // so a change to the bundle's layout has to be made here as well.
  EXPECT_EQ(keysOf(*payload),
            (std::set<std::string>{"generatedAtMillis", "privacyTier", "redacted", "app", "settings",
                                   "diagnosticsOverview", "runtimeLagMetrics", "sessionHealth", "historySummary",
                                   "snapshot", "diagnostics"}));
  EXPECT_EQ(keysOf(payload->at("app")), (std::set<std::string>{"bundleIdentifier", "buildVersion", "shortVersion",
                                                               "processIdentifier", "processName"}));
  EXPECT_EQ(keysOf(payload->at("settings")),
            (std::set<std::string>{
                "refreshIntervalSeconds", "showMenuBarExtra", "notificationsEnabled",
                "frictionNotificationThreshold", "appearanceMode", "operatorSafeModeEnabled",
                "monitorMetricCardPlacement", "monitorMetricCardFocus", "chromiumEndpointConfigured",
                "dockerSocketPath", "privilegedHelperEnabled", "privilegedHelperPathConfigured",
                "tarnelEndpointConfigured", "telemetryEnabled", "telemetryEndpoint", "telemetryExportIntervalSeconds",
                "telemetryVerificationStatus", "collectionProfile", "adaptiveCadenceEnabled",
                "engineActiveIntervalSeconds", "engineIdleIntervalSeconds", "engineLowPowerIntervalSeconds",
                "gpuSampleIntervalSeconds", "gpuSampleLowPowerIntervalSeconds", "exportPrivacyTier",
                "autoRegisterLocalMcpClientsEnabled"}));
  EXPECT_EQ(keysOf(payload->at("diagnosticsOverview")),
            (std::set<std::string>{"ringCapacity", "currentSize", "droppedEvents", "warnCount", "errorCount",
                                   "lastEventMillis", "lastErrorMillis", "lastErrorMessage", "persistedEvents",
                                   "persistedPath", "persistedBytes", "persistenceError", "recentWarnCount",
                                   "recentErrorCount"}));
  EXPECT_EQ(keysOf(payload->at("runtimeLagMetrics")),
            (std::set<std::string>{
                "updatedAtMillis", "engineTickMillis", "collectMillis", "identityMillis", "attributionMillis",
                "frictionMillis", "enrichMillis", "historyMillis", "persistMillis", "gpuSampleMillis",
                "targetTickMillis", "historyQueueDepth", "diagnosticsQueueDepth", "selfCpuPercent", "selfMemoryBytes",
                "selfMemoryPhysicalFootprintBytes", "selfWakeupsPerSecond", "selfEnergyNjPerS", "mcpHelperCount",
                "staleMcpHelperCount", "oldestMcpHelperAgeMillis", "mcpTotalConnections", "mcpActiveClientCount",
                "mcpTotalRequests", "mcpRequestsPerSecond", "mcpObservedAtMillis", "bridgeFetchMillis",
                "uiRefreshMillis", "snapshotToUiMillis", "snapshotToRenderMillis", "renderCommitMillis",
                "displayFrameIntervalMillis", "displayRefreshHz", "displayDroppedFrames", "inputAvgLatencyMillis",
                "inputMaxLatencyMillis", "inputSampleCount"}));
  // A set literal silently drops a name listed twice; the count shows that the list above really
  // holds 37 different keys.
  EXPECT_EQ(payload->at("runtimeLagMetrics").size(), 37u);
  EXPECT_EQ(keysOf(payload->at("sessionHealth")),
            (std::set<std::string>{"notificationAuthorizationStatus", "diagnosticsQueriedAtMillis",
                                   "sessionLogAnalyzedAtMillis", "sessionLogAnalysisError", "sessionLogSummary"}));
  EXPECT_EQ(keysOf(payload->at("historySummary")),
            (std::set<std::string>{"windowSeconds", "loadedSnapshots", "historyLoadError", "rangeSummary",
                                   "maintenance", "recentSnapshots"}));
  const Json& app = payload->at("app");
  EXPECT_EQ(app.at("bundleIdentifier"), "org.halvern.Halvern");
  // The bundle has one version to report and gives it under both keys.
  EXPECT_EQ(app.at("buildVersion"), app.at("shortVersion"));
  EXPECT_EQ(app.at("processIdentifier"), static_cast<std::int64_t>(getpid()));
  // The expected text is the start of the test executable's own name, so renaming the executable
  // can break this line.
  EXPECT_EQ(app.at("processName"), "halvern_ui_expo");  // /proc/self/comm keeps 15 bytes
  EXPECT_EQ(payload->at("generatedAtMillis"), kNowMillis);
}

TEST(SupportBundlePayload, AbsentValuesAreNullAndTheHistoryKeepsItsLast24) {
  ExportRig rig;
  ExportSupportBundleContext context;
  // Thirty samples against a limit of 24. Only the newest, sequence 30, has no entity, which gives
  // the row of nulls checked at the end.
  for (std::uint64_t i = 1; i <= 30; ++i) context.historySnapshots.push_back(historySample(i, i != 30));
  // 16.7 has no exact binary form. Widened to double before printing, this float would come out
  // with a long tail of digits, which the text search further down would catch.
  context.runtimeLagMetrics.engine_tick_millis = 16.7f;
  // 999 microseconds past the whole millisecond: rounding to nearest would give kNowMillis + 1.
  context.lastDiagnosticsQueryDate = Date(std::chrono::milliseconds(kNowMillis) + std::chrono::microseconds(999));
  auto payload = rig.controller->supportBundlePayload(*rig.settings, 1500, context);
  ASSERT_TRUE(payload) << payload.error();
  const Json& history = payload->at("historySummary");
  // Counts all the samples handed in, not the 24 that are kept.
  EXPECT_EQ(history.at("loadedSnapshots"), 30);
  EXPECT_EQ(history.at("rangeSummary"), nullptr);
  EXPECT_EQ(history.at("maintenance"), nullptr);
  EXPECT_EQ(history.at("historyLoadError"), nullptr);
  const Json& recent = history.at("recentSnapshots");
  ASSERT_EQ(recent.size(), 24u);
  // The oldest six are dropped and the order stays oldest first: 30 - 24 + 1 = 7. Index 22 is
  // therefore sequence 29, the last one with entities.
  EXPECT_EQ(recent.front().at("sequence"), 7);
  EXPECT_EQ(recent[22].at("entityCount"), 2);
  EXPECT_EQ(recent[22].at("topEntity"), "Top 29");
  // Comparing the whole object also proves that the keys are present with null, not left out.
  EXPECT_EQ(recent.back(), Json::parse(R"({"sequence":30,"capturedAtMillis":1699999930000,"entityCount":0,
                                           "topEntity":null,"topFriction":null})"));
  const Json& health = payload->at("sessionHealth");
  EXPECT_EQ(health.at("diagnosticsQueriedAtMillis"), kNowMillis);  // truncated to whole milliseconds
  EXPECT_EQ(health.at("sessionLogAnalyzedAtMillis"), nullptr);
  EXPECT_EQ(health.at("sessionLogSummary"), nullptr);
  EXPECT_EQ(payload->at("settings").at("telemetryVerificationStatus"), "not-run");
  // 32-bit figures at their own width.
  const std::string text = writePlatformJson(*payload).value();
  // Searched in the written text, since parsing it back would hide how many digits were printed.
  // The comma and the line break after the number make sure that no further digits follow.
  EXPECT_NE(text.find("\"engineTickMillis\" : 16.7,"), std::string::npos);
  EXPECT_NE(text.find("\"topFriction\" : 16.7\n"), std::string::npos);

  auto empty = rig.controller->supportBundlePayload(*rig.settings, 1500, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->at("historySummary").at("loadedSnapshots"), 0);
  // Without history the list is an empty array, not null like the absent values above.
  EXPECT_EQ(empty->at("historySummary").at("recentSnapshots"), Json::array());
}

TEST(SupportBundlePayload, PrivateValuesFollowTheTier) {
  // The expected values for one tier. The paths and the endpoint are Json so that they compare
  // directly with the payload's values.
  struct Row {
    ExportPrivacyTier tier;
    Json persistedPath;
    Json dockerSocketPath;
    Json telemetryEndpoint;
    Json analysisError;  // a section of the bundle's own that quotes a command line
  };
  // The operator tier shortens where the redacted one hides: a path keeps its last component, and
  // the endpoint loses its port and path. The value after --pass is masked in both; only the full
  // tier shows it.
  const std::vector<Row> rows = {
      {ExportPrivacyTier::redacted, "<redacted>", "<redacted>", "<redacted>", "log reader --pass <redacted> failed"},
      {ExportPrivacyTier::operatorMode, ".../diagnostics.ndjson", ".../docker.sock", "http://127.0.0.1",
       "log reader --pass <redacted> failed"},
      {ExportPrivacyTier::full, "/home/alice/.local/share/halvern/diagnostics.ndjson", "/var/run/docker.sock",
       "http://127.0.0.1:4318/v1/metrics", "log reader --pass Hunter2 failed"},
  };
  for (const auto& row : rows) {
    // A new rig for each row, so no setting or queued answer carries over from the tier before.
    ExportRig rig;
    rig.settings->setExportPrivacyTier(row.tier);
    ExportSupportBundleContext context;
    context.diagnosticsOverview.persisted_path = "/home/alice/.local/share/halvern/diagnostics.ndjson";
    context.diagnosticsOverview.warn_count = 3;
    context.sessionLogAnalysisError = "log reader --pass Hunter2 failed";
    auto payload = rig.controller->supportBundlePayload(*rig.settings, 1500, context);
    ASSERT_TRUE(payload) << payload.error();
    EXPECT_EQ(payload->at("diagnosticsOverview").at("persistedPath"), row.persistedPath);
    // Counts are not private and come through unchanged in each tier.
    EXPECT_EQ(payload->at("diagnosticsOverview").at("warnCount"), 3);
    EXPECT_EQ(payload->at("settings").at("dockerSocketPath"), row.dockerSocketPath);
    EXPECT_EQ(payload->at("settings").at("telemetryEndpoint"), row.telemetryEndpoint);
    EXPECT_EQ(payload->at("redacted"), row.tier != ExportPrivacyTier::full);
    EXPECT_EQ(payload->at("sessionHealth").at("sessionLogAnalysisError"), row.analysisError);
    const Json& frontmost = payload->at("snapshot").at("host").at("frontmost_window_title");
    // Compares two booleans: the title must be masked in the redacted and operator tiers and must
    // not be in the full one.
    EXPECT_EQ(frontmost == "<redacted>", row.tier != ExportPrivacyTier::full);
  }
}

// Every file of a redacted bundle: no text quotes a process's arguments, whichever
// section it is in; the operator tier keeps them masked.
TEST(SupportBundleFolder, ARedactedBundleHoldsNoCommandText) {
  for (const ExportPrivacyTier tier : {ExportPrivacyTier::redacted, ExportPrivacyTier::operatorMode}) {
    ExportRig rig;
    rig.settings->setExportPrivacyTier(tier);
    // The fixtures' default documents are replaced by ones whose processes have telling command
    // lines, serialised by the same libraries that define the types.
    rig.engine->answers.texts["exportSnapshotJson"] = halvern_model::export_snapshot_json(commandSnapshot());
    rig.engine->answers.texts["exportDiagnosticsQueryJson"] = halvern_diagnostics::indented_json(commandEvents());
    ExportSupportBundleContext context;
    // A history row the snapshot no longer has: its top entity named after a script.
    auto past = historySample(7, true);
    // The argument sits in the display name itself, so masking just the command_line and detail
    // fields would still let it out through topEntity.
    past.entities[0].display_name = "backup.sh --target=offsite-7";
    auto job = processComponent(4100, "bash");
    job.detail = "bash backup.sh --target=offsite-7";
    job.command_line = job.detail;
    past.entities[0].components.push_back(job);
    context.historySnapshots = {past};
    // Puts a command line into free text as well, in a section that does not come from the
    // engine's documents.
    context.sessionLogAnalysisError = "reader stopped while tool16 -c import time ran";
    ASSERT_EQ(exportTo(rig, "b", context).kind, Kind::success);
    const fs::path folder = rig.at("out/b.halvern-supportbundle");
    for (const char* file : {"bundle.json", "snapshot.json", "diagnostics.json"}) {
      const std::string text = readFile(folder / file);
      if (tier == ExportPrivacyTier::operatorMode) {
        // Also the control for the redacted tier: it shows that each of the three files had
        // command text to remove.
        EXPECT_NE(text.find("--queue=nightly"), std::string::npos) << file;
        continue;
      }
      // Fragments from the different places a command line was put: the snapshot, the events, the
      // history row and the analysis error. Finding any one of them in any file fails the test.
      for (const char* argument : {"nightly", "time.sleep", "offsite", "-c import"}) {
        EXPECT_EQ(text.find(argument), std::string::npos) << file << " " << argument;
      }
    }
    const Json bundle = Json::parse(readFile(folder / "bundle.json"));
    const Json& tool = bundle.at("snapshot").at("entities").back();
    // The program's name stays readable in both tiers; only the text quoting its arguments changes
    // with the tier.
    EXPECT_EQ(tool.at("display_name"), "tool16");
    EXPECT_EQ(tool.at("components")[0].at("title"), "tool16");
    EXPECT_EQ(tool.at("components")[0].at("detail"),
              tier == ExportPrivacyTier::redacted ? Json("<redacted>") : Json(kQuotedCommandLine));
    // In the redacted tier the whole name gives way, not just the part after the script's name.
    EXPECT_EQ(bundle.at("historySummary").at("recentSnapshots")[0].at("topEntity"),
              tier == ExportPrivacyTier::redacted ? Json("<redacted>") : Json("backup.sh --target=offsite-7"));
  }
}

TEST(SupportBundlePayload, DocumentsThatDoNotParseEndTheExportBeforeTheDisk) {
  // Each row spoils one of the two engine documents and leaves the other acceptable, so the
  // failure can come from one side only.
  struct Row {
    const char* snapshot;
    const char* diagnostics;
    const char* error;  // empty: the reader's own text
  };
  // The second and third rows are valid JSON of the wrong shape: the snapshot has to be an object,
  // and a bare number will not do for the diagnostics. The other two are no JSON at all.
  const std::vector<Row> rows = {
      {"engine error", "[]", ""},
      {"[1,2]", "[]", "Expected JSON object while building support bundle."},
      {"{}", "42", ""},
      {"{}", "not json", ""},
  };
  for (const auto& row : rows) {
    ExportRig rig;
    rig.engine->answers.texts["exportSnapshotJson"] = row.snapshot;
    rig.engine->answers.texts["exportDiagnosticsQueryJson"] = row.diagnostics;
    const auto result = exportTo(rig, "bundle");
    EXPECT_EQ(result.kind, Kind::failure) << row.snapshot;
    EXPECT_TRUE(result.message.starts_with("Support bundle export failed: ")) << result.message;
    // The parser's own wording is not pinned down; only the prefix is checked for those rows.
    if (*row.error != '\0') {
      EXPECT_EQ(result.message, std::string("Support bundle export failed: ") + row.error);
    }
    // The panel had already named a destination, yet neither the bundle nor a temporary folder may
    // appear there.
    EXPECT_TRUE(entriesOf(rig.at("out")).empty());
  }
  ExportRig objects;
  // An object is accepted for the diagnostics as well as an array, so an error the engine reports
  // as JSON ends up in the bundle and does not stop the export.
  objects.engine->answers.texts["exportDiagnosticsQueryJson"] = R"({"error":"serialising failed"})";
  EXPECT_EQ(exportTo(objects, "bundle").kind, Kind::success);
}

TEST(SupportBundleFolder, ExtensionAndDefaultName) {
  // The extension is added, never swapped for an existing one, and the check for it is
  // case-sensitive: the third row gets a second extension, the fourth is left alone.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"/x/report", "/x/report.halvern-supportbundle"},
      {"/x/report.json", "/x/report.json.halvern-supportbundle"},
      {"/x/report.Halvern-SupportBundle", "/x/report.Halvern-SupportBundle.halvern-supportbundle"},
      {"/x/report.halvern-supportbundle", "/x/report.halvern-supportbundle"},
  };
  for (const auto& [chosen, expected] : rows) {
    EXPECT_EQ(ExportController::supportBundlePath(chosen), fs::path(expected)) << chosen;
  }
  const char* previous = std::getenv("TZ");
  // Copied, because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string saved = previous != nullptr ? previous : "";
  // The folder name is in local time, so the zone is fixed for this one call. tzset makes the C
  // library take up the change, here and after the old value is put back.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string name =
      ExportController::supportBundleDirectoryName(Date(std::chrono::milliseconds(kNowMillis + 999)));
  // An unset TZ is not the same as an empty one, so it is removed again and not set to "". This
  // happens before the expectation, so a failure cannot leave UTC behind for later tests.
  if (previous != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  // 1700000000 s is 2023-11-14 22:13:20 UTC; the extra 999 ms are cut off and do not round up to
  // second 21.
  EXPECT_EQ(name, "halvern-support-bundle-20231114-221320.halvern-supportbundle");
}

TEST(SupportBundleFolder, WritesFourFilesPrivately) {
  ExportRig rig;
  // The full tier leaves the engine's text alone, so the files can be compared byte for byte with
  // what the engine returned.
  rig.settings->setExportPrivacyTier(ExportPrivacyTier::full);
  const auto result = exportTo(rig, "case-17");
  ASSERT_EQ(result.kind, Kind::success) << result.message;
  const fs::path folder = rig.at("out/case-17.halvern-supportbundle");
  EXPECT_EQ(result.url, folder);
  // The name offered is built from the time on the rig's clock, so asking for it again after the
  // export gives the same one.
  EXPECT_EQ(rig.panel.requests.at(0).defaultName, rig.controller->supportBundleDirectoryName());
  // Nothing else may remain beside the bundle, such as a temporary folder used while writing.
  EXPECT_EQ(entriesOf(rig.at("out")), std::set<std::string>{"case-17.halvern-supportbundle"});
  EXPECT_EQ(entriesOf(folder),
            (std::set<std::string>{"bundle.json", "snapshot.json", "diagnostics.json", "manifest.json"}));
  // Folder and files are for the owner alone, since even a redacted bundle describes the machine.
  EXPECT_EQ(modeOf(folder), 0700u);
  for (const char* file : {"bundle.json", "snapshot.json", "diagnostics.json", "manifest.json"}) {
    EXPECT_EQ(modeOf(folder / file), 0600u) << file;
  }
  EXPECT_EQ(readFile(folder / "snapshot.json"), privateSnapshotText());
  EXPECT_EQ(readFile(folder / "diagnostics.json"), privateEventsText());
  // The manifest lists the other three files and not itself.
  EXPECT_EQ(Json::parse(readFile(folder / "manifest.json")),
            Json::parse(R"({"format":"halvern-supportbundle/v2","generatedAtMillis":1700000000000,
                            "privacyTier":"full","files":["bundle.json","snapshot.json","diagnostics.json"]})"));
  const Json bundle = Json::parse(readFile(folder / "bundle.json"));
  EXPECT_EQ(bundle.at("redacted"), false);
  EXPECT_EQ(bundle.at("privacyTier"), "full");
  EXPECT_EQ(bundle.at("diagnostics").size(), 3u);
  // The engine is asked twice for each document: once for bundle.json, once for its file.
  EXPECT_EQ(rig.engine->callsOf("exportSnapshotJson").size(), 2u);
  EXPECT_EQ(rig.engine->callsOf("exportDiagnosticsQueryJson").size(), 2u);
  // The limit handed to exportSupportBundle must reach the engine's query unchanged, and events
  // saved to disk are asked for too.
  const auto query =
      std::get<halvern_bindings::DiagnosticsQuery>(rig.engine->callsOf("exportDiagnosticsQueryJson")[0].arguments[0]);
  EXPECT_EQ(query.limit, 1500u);
  EXPECT_TRUE(query.include_persisted);

  // No tier is set on this rig: redacted is what the settings start with. The file must hold
  // exactly what exportControlledJson makes of the same text.
  ExportRig redacted;
  ASSERT_EQ(exportTo(redacted, "r").kind, Kind::success);
  const fs::path redactedFolder = redacted.at("out/r.halvern-supportbundle");
  EXPECT_EQ(readFile(redactedFolder / "snapshot.json"),
            ExportController::exportControlledJson(privateSnapshotText(), ExportPrivacyTier::redacted));
  EXPECT_EQ(Json::parse(readFile(redactedFolder / "manifest.json")).at("privacyTier"), "redacted");
}

TEST(SupportBundleFolder, ReplacesWhatHadTheNameWhole) {
  ExportRig rig;
  // A file no bundle contains. If the new files were merely written into the old folder, it would
  // survive and show up in the listing.
  rig.folder.write("out/b.halvern-supportbundle/old-notes.txt", "old");
  ASSERT_EQ(exportTo(rig, "b").kind, Kind::success);
  EXPECT_EQ(entriesOf(rig.at("out/b.halvern-supportbundle")),
            (std::set<std::string>{"bundle.json", "snapshot.json", "diagnostics.json", "manifest.json"}));
  EXPECT_EQ(entriesOf(rig.at("out")), std::set<std::string>{"b.halvern-supportbundle"});

  // A symbolic link there is replaced; where it pointed stays as it was.
  rig.folder.write("elsewhere/keep.txt", "keep");
  // Following the link would put the bundle into the folder it points to, or delete what is there;
  // keep.txt being alone and unchanged afterwards rules out both.
  rig.folder.symlink("out/l.halvern-supportbundle", rig.folder.at("elsewhere"));
  ASSERT_EQ(exportTo(rig, "l").kind, Kind::success);
  EXPECT_FALSE(fs::is_symlink(rig.at("out/l.halvern-supportbundle")));
  EXPECT_EQ(entriesOf(rig.at("out/l.halvern-supportbundle")).size(), 4u);
  EXPECT_EQ(entriesOf(rig.at("elsewhere")), std::set<std::string>{"keep.txt"});
  EXPECT_EQ(readFile(rig.at("elsewhere/keep.txt")), "keep");

  // So is a plain file.
  rig.folder.write("out/f.halvern-supportbundle", "a file");
  ASSERT_EQ(exportTo(rig, "f").kind, Kind::success);
  EXPECT_TRUE(fs::is_directory(rig.at("out/f.halvern-supportbundle")));
}

TEST(SupportBundleFolder, AFailedWriteKeepsThePreviousBundle) {
  ExportRig rig;
  // The first export uses the normal writer and leaves the complete bundle that the second one
  // must not harm.
  ASSERT_EQ(exportTo(rig, "keep").kind, Kind::success);
  const fs::path folder = rig.at("out/keep.halvern-supportbundle");
  const std::string previousBundle = readFile(folder / "bundle.json");
  std::vector<std::string> attempted;
  // Stands in for the normal writer from now on. It really writes bundle.json and snapshot.json
  // and fails on the third file, so the export breaks off with part of the new bundle already on
  // disk.
  rig.controller->setBundleFileWriter(
      [&](const halvern_platform::PrivateFolder& target, std::string_view name, std::string_view text) -> ExportStatus {
        attempted.emplace_back(name);
        if (name == "diagnostics.json") return std::unexpected(std::string("No space left on device (os error 28)"));
        auto file = halvern_platform::ReplacementFile::create(target, name);
        if (!file) return std::unexpected(file.error());
        // The replacement file takes its name only on commit, so a failed write returns before
        // that.
        if (auto written = file->write(text); !written) return written;
        return file->commit();
      });
  // A minute later, so a new bundle.json would carry another generatedAtMillis. With the time
  // unchanged, old and new could be identical and the comparison at the end would prove nothing.
  rig.clock.set_realtime(std::chrono::milliseconds(kNowMillis + 60'000));
  const auto result = exportTo(rig, "keep");
  EXPECT_EQ(result.kind, Kind::failure);
  EXPECT_EQ(result.message, "Support bundle export failed: No space left on device (os error 28)");
  // The writer stops at the first error: manifest.json is never tried.
  EXPECT_EQ(attempted, (std::vector<std::string>{"bundle.json", "snapshot.json", "diagnostics.json"}));
  // The half-written new bundle must be cleared away, not left beside the old one.
  EXPECT_EQ(entriesOf(rig.at("out")), std::set<std::string>{"keep.halvern-supportbundle"});
  EXPECT_EQ(entriesOf(folder).size(), 4u);
  EXPECT_EQ(readFile(folder / "bundle.json"), previousBundle);
}

TEST(SupportBundleFolder, CancelledOrWithoutPanelWritesNothing) {
  ExportRig rig;
  // An empty answer is the user closing the panel without choosing a name.
  rig.panel.answers.push_back(std::nullopt);
  std::optional<ExportSupportBundleResult> result;
  rig.controller->exportSupportBundle(*rig.settings, 1500, {}, [&](ExportSupportBundleResult r) { result = r; });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, Kind::cancelled);
  // The engine is asked only once a destination is known, so a cancel costs no snapshot.
  EXPECT_TRUE(rig.engine->callsOf("exportSnapshotJson").empty());

  rig.controller->setSavePanel(nullptr);
  // Cleared so that the cancel from the first half cannot pass for the second one's result.
  result.reset();
  rig.controller->exportSupportBundle(*rig.settings, 1500, {}, [&](ExportSupportBundleResult r) { result = r; });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, Kind::cancelled);
}

TEST(SupportBundleFolder, AnAnswerAfterTheControllerIsGoneIsACancel) {
  ExportRig rig;
  // The panel now keeps its callback until answerPending, which leaves room to destroy the
  // controller in between.
  rig.panel.deferred = true;
  rig.panel.answers.push_back(rig.at("late"));
  std::optional<ExportSupportBundleResult> result;
  rig.controller->exportSupportBundle(*rig.settings, 1500, {}, [&](ExportSupportBundleResult r) { result = r; });
  EXPECT_FALSE(result);
  // The pending callback outlives the controller here. It must notice that and still report to the
  // caller, without using the destroyed object.
  rig.controller.reset();
  rig.panel.answerPending();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, Kind::cancelled);
  // The panel did give a path, so this shows that a late answer writes nothing, not merely that it
  // is reported as a cancel.
  EXPECT_FALSE(fs::exists(rig.at("late.halvern-supportbundle")));
}

}  // namespace
}  // namespace halvern_ui::testing
