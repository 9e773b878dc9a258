// History and exports over libhalvern_ffi.so in a home of its own, ticking every 500 ms:
// two persisted samples loaded and compared, the snapshot exported at each tier, and a
// support bundle written through a scripted panel.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>

#include "../test_support.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/records.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/exportcontroller/testing/scripted_save_panel.h"
#include "halvern/ui/format/platform_json.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Reads raw bytes, with no newline translation, because the tier loop compares this text byte for
// byte with a fresh serialisation. A file that can't be opened gives an empty string rather than
// an error.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks the document depth first. Iterating an object yields its values, not its keys, so
// {"a":["x",{"b":"y"}]} visits "x" and "y" but never "a" or "b".
void forEachString(const Json& value, const std::function<void(const std::string&)>& visit) {
  if (value.is_string()) visit(value.get<std::string>());
  if (value.is_structured()) {
    for (const auto& element : value) forEachString(element, visit);
  }
}

TEST(HistoryExportsRealEngine, PersistedSamplesComparedAndExportsAtEachTier) {
  halvern_platform::testing::TemporaryHome temporaryHome;
  const halvern_platform::testing::TempTree& home = temporaryHome.tree;
  // The home and this variable are declared before the bridge, so they are in place when it is
  // built and are undone only after it has been destroyed.
  halvern_platform::testing::ScopedVariable socketVariable("HALVERN_MCP_SOCKET_PATH", home.at("mcp.sock"));
  halvern_bridge::EngineBridge bridge;
  bridge.configureRuntimeCollection(false, false, 500, 500, 500, 5000, 5000);
  UserDefaults defaults(home.at("defaults"), [](const std::string&) {});
  FakePermissions permissions;
  AppStateEnvironment environment = realEngineEnvironment(defaults);
  RecordingLogSink journal;
  // Has to be set before the environment is moved into the state. The sink is held by raw pointer,
  // so the journal is declared ahead of the state and outlives it.
  environment.logSink = &journal;
  AppState state(bridge, permissions, std::move(environment));

  // The engine keeps every fifth snapshot: two of them within about five seconds, or far
  // longer on a loaded machine, which stretches the ticks.
  ASSERT_TRUE(waitFor(
      [&] {
        // The upper bound is 2^63 - 1, the largest signed 64-bit value. A query that returns no
        // summary counts as not ready yet and is tried again.
        const auto summary = bridge.historyRangeSummary(0, UINT64_MAX / 2);
        return summary && summary->range_count >= 2;
      },
      120'000))
      << "the engine persisted fewer than two samples";
  state.refresh(true);
  state.setHistoryVisible(true);
  // Both flags are also clear when no load has started, so the wait alone proves little; the
  // snapshot count, status and diff checks after it show that the load really ran.
  ASSERT_TRUE(waitFor([&] { return !state.historyIsLoading() && !state.historySnapshotDiffIsLoading(); }, 20'000));
  EXPECT_EQ(state.historyLoadError(), std::nullopt);
  ASSERT_GE(state.historySnapshots().size(), 2u);
  ASSERT_TRUE(state.historyLoadStatus() && state.historyLoadStatus()->starts_with("Loaded "))
      << state.historyLoadStatus().value_or("");
  ASSERT_TRUE(state.historySnapshotDiff().has_value()) << state.historySnapshotDiffError().value_or("no error");
  EXPECT_EQ(state.historySnapshotDiff()->beforeSnapshotMillis, state.historyCompareBeforeMillis());
  EXPECT_EQ(state.historySnapshotDiff()->afterSnapshotMillis, state.historyCompareAfterMillis());
  // Strictly less, so the older sample is the "before" side and a sample compared with itself
  // fails.
  EXPECT_LT(*state.historyCompareBeforeMillis(), *state.historyCompareAfterMillis());

  ScriptedSavePanel panel;
  state.setExportSavePanel(&panel);
  const std::string homePath = home.path();
  for (const char* tier : {"full", "operator", "redacted"}) {
    SCOPED_TRACE(tier);
    // The tier reaches the already built state through the shared defaults, so it is written
    // before each export.
    defaults.setString(u"settings.exportPrivacyTier", QString::fromLatin1(tier));
    // One file per tier, such as operator.json, so a pass can't read what an earlier pass wrote.
    const fs::path file = home.at(std::string(tier) + ".json");
    panel.answers = {file};
    state.exportSnapshot();
    const std::string text = readText(file);
    const auto document = readPlatformJson(text);
    ASSERT_TRUE(document) << document.error();
    // Without entities the string checks below could pass with next to nothing to look at.
    ASSERT_FALSE(document->at("entities").empty());
    // Parses and writes the document again, then compares bytes: the operator and redacted files
    // must come out identical, the full one must not. A failed write becomes "" and counts as a
    // difference.
    const bool writersForm = writePlatformJson(*document).value_or("") == text;
    EXPECT_EQ(writersForm, std::string(tier) != "full");
    forEachString(*document, [&](const std::string& value) {
      // Leaves only this visit, not the tier loop. Operator values may not contain the test's home
      // path; redacted ones also may not start with "/" or mention /home/ or /root/ anywhere. So
      // "open /home/x" passes as operator, if the home lies elsewhere, but fails as redacted.
      if (std::string(tier) == "full") return;
      EXPECT_EQ(value.find(homePath), std::string::npos) << value;
      if (std::string(tier) == "redacted") {
        EXPECT_FALSE(value.starts_with("/") || value.find("/home/") != std::string::npos ||
                     value.find("/root/") != std::string::npos)
            << value;
      }
    });
  }

  SettingsStore settings(defaults);
  // The panel answers with a bare name, yet the result is looked up as a folder with the
  // .halvern-supportbundle suffix, which the export has to add. The defaults still hold "redacted"
  // from the last pass, the tier expected in the manifest.
  panel.answers = {home.at("bundle")};
  state.exportSupportBundle(settings, 1500);
  EXPECT_EQ(state.lastError(), std::nullopt);
  const fs::path bundle = home.at("bundle.halvern-supportbundle");
  for (const char* file : {"bundle.json", "snapshot.json", "diagnostics.json", "manifest.json"}) {
    EXPECT_TRUE(fs::is_regular_file(bundle / file)) << file;
  }
  // parse and at throw on malformed text or an absent key, which GoogleTest reports as a failure
  // of this test.
  const Json manifest = Json::parse(readText(bundle / "manifest.json"));
  EXPECT_EQ(manifest.at("format"), "halvern-supportbundle/v2");
  EXPECT_EQ(manifest.at("privacyTier"), "redacted");
  const Json payload = Json::parse(readText(bundle / "bundle.json"));
  EXPECT_EQ(payload.at("historySummary").at("loadedSnapshots"), state.historySnapshots().size());
  EXPECT_TRUE(payload.at("diagnostics").is_array());
  bool exported = false;
  // Once a matching entry is found the flag stays set, so later entries can't clear it. Only the
  // start of the message is compared.
  for (const auto& entry : journal.entries) exported = exported || entry.message.starts_with("support-bundle-exported");
  EXPECT_TRUE(exported);
}

}  // namespace
}  // namespace halvern_ui::testing
