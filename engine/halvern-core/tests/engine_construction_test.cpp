// Building the engine from the environment: the telemetry variables, the data folder
// and its files, and an engine that comes up when none of its files can be made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "halvern/core/engine/engine.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_core::engine {
namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

// Builds engines and telemetry settings from a made-up environment held in a map, so the cases do
// not depend on the variables of the machine. One test runs a table of values through the
// telemetry parser. The other two build a whole engine over a temporary tree, once with a usable
// data folder and once with that folder blocked, and then look at its files, its state and the
// event it records on start-up.
halvern_platform::EnvironmentLookup lookup(Variables variables) {
  // The map moves into the closure, so the lookup can outlive the call that made it. Its
  // transparent comparison lets find take the string_view without building a string.
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    if (const auto found = variables.find(name); found != variables.end()) return found->second;
    return std::nullopt;
  };
}

TEST(EngineConstruction, TelemetryVariables) {
  const halvern_telemetry::OtlpConfig defaults;
  // An interval may have a leading plus, must otherwise be digits only and must fit 32 bits;
  // failing that it is the default 30, so 4294967296 gives 30. A number that parses but is below 5
  // is raised to 5, as with 0 and 3. The enabled flag matches exact spellings: TRUE counts, True
  // does not.
  const struct {
    Variables variables;
    std::uint32_t interval;
    bool enabled;
  } cases[] = {
      {{}, 30, false},
      {{{"HALVERN_OTLP_INTERVAL_SECS", "+30"}}, 30, false},
      {{{"HALVERN_OTLP_INTERVAL_SECS", "3"}}, 5, false},
      {{{"HALVERN_OTLP_INTERVAL_SECS", "0"}}, 5, false},
      {{{"HALVERN_OTLP_INTERVAL_SECS", "120"}}, 120, false},
      {{{"HALVERN_OTLP_INTERVAL_SECS", "4294967295"}}, 4294967295u, false},
      {{{"HALVERN_OTLP_INTERVAL_SECS", "-1"}}, 30, false},
      {{{"HALVERN_OTLP_INTERVAL_SECS", "abc"}}, 30, false},
      {{{"HALVERN_OTLP_INTERVAL_SECS", ""}}, 30, false},
      {{{"HALVERN_OTLP_INTERVAL_SECS", "+"}}, 30, false},
      {{{"HALVERN_OTLP_INTERVAL_SECS", " 60"}}, 30, false},
      {{{"HALVERN_OTLP_INTERVAL_SECS", "4294967296"}}, 30, false},
      {{{"HALVERN_OTLP_ENABLED", "True"}}, 30, false},
      {{{"HALVERN_OTLP_ENABLED", "1"}}, 30, true},
      {{{"HALVERN_OTLP_ENABLED", "TRUE"}}, 30, true},
      {{{"HALVERN_OTLP_ENABLED", "yes"}}, 30, true},
      {{{"HALVERN_OTLP_ENABLED", "on"}}, 30, false},
  };
  for (const auto& c : cases) {
    const auto config = otlp_config_from_environment(lookup(c.variables));
    // A case sets at most one variable, so its value is enough to name the case in a failure.
    const std::string label = c.variables.empty() ? "unset" : c.variables.begin()->second;
    EXPECT_EQ(config.interval_secs, c.interval) << label;
    EXPECT_EQ(config.enabled, c.enabled) << label;
    EXPECT_EQ(config.endpoint, defaults.endpoint) << label;
  }
  // Spaces around the endpoint are kept, not trimmed.
  EXPECT_EQ(otlp_config_from_environment(lookup({{"HALVERN_OTLP_ENDPOINT", " http://h:1/x "}})).endpoint,
            " http://h:1/x ");
  // The byte 0xff cannot occur in UTF-8, and such a value falls back to the default endpoint.
  EXPECT_EQ(otlp_config_from_environment(lookup({{"HALVERN_OTLP_ENDPOINT", "http://\xff"}})).endpoint,
            defaults.endpoint);
}

// Reads the store's recent events rather than the log file, so it also works for an engine that
// could not open a log.
std::vector<halvern_diagnostics::DiagnosticsEvent> events_of(const Engine& engine, std::string_view type) {
  std::vector<halvern_diagnostics::DiagnosticsEvent> found;
  for (auto& event : engine.diagnostics().recent(2000)) {
    if (event.event_type == type) found.push_back(std::move(event));
  }
  return found;
}

TEST(EngineConstruction, DataFolderHoldsTheLogAndTheHistory) {
  halvern_platform::testing::TempTree tree;
  // The two folders differ on purpose: the files must turn up under XDG_DATA_HOME, which wins over
  // HOME when both are set.
  Engine engine(EngineOptions{.environment = lookup({{"XDG_DATA_HOME", tree.path()},
                                                     {"HOME", tree.at("home")},
                                                     {"HALVERN_OTLP_ENABLED", "1"},
                                                     {"HALVERN_OTLP_INTERVAL_SECS", "+45"}})});
  const std::filesystem::path folder = tree.at("Halvern");
  EXPECT_EQ(engine.history_path(), folder / "history.db");
  EXPECT_TRUE(engine.diagnostics().has_log_file());
  EXPECT_TRUE(std::filesystem::exists(folder / "diagnostics.ndjson"));
  EXPECT_TRUE(engine.history_store()->lock()->has_value());
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the folder is open to its owner
  // alone, and the history file below is readable and writable by the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((folder / "history.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const auto telemetry = engine.telemetry()->lock()->config();
  EXPECT_TRUE(telemetry.enabled);
  EXPECT_EQ(telemetry.interval_secs, 45u);

  // Construction records this event exactly once, with the history path as its single field.
  const auto initialized = events_of(engine, "engine-initialized");
  ASSERT_EQ(initialized.size(), 1u);
  EXPECT_EQ(initialized[0].message, "Halvern engine initialized.");
  EXPECT_EQ(initialized[0].level, halvern_diagnostics::DiagnosticsLevel::Info);
  ASSERT_EQ(initialized[0].fields.size(), 1u);
  EXPECT_EQ(initialized[0].fields[0].key, "history_path");
  EXPECT_EQ(initialized[0].fields[0].value, (folder / "history.db").string());

  // This guard stays until the end of the test. The checks that follow read the state through it,
  // and the last two read separate atomics that need no lock.
  auto state = engine.state()->lock();
  EXPECT_EQ(state->sequence, 0u);
  EXPECT_EQ(state->latest_snapshot->sequence, 0u);
  // The time comes from a real clock, so only its being set can be checked.
  EXPECT_GT(state->latest_snapshot->captured_at_millis, 0u);
  EXPECT_EQ(state->active_tick, std::chrono::milliseconds(2000));
  EXPECT_EQ(state->low_power_tick, std::chrono::milliseconds(8000));
  EXPECT_TRUE(state->adaptive_cadence);
  // Must stop the test on a mismatch, because the loop below indexes the published list by the
  // map's length.
  ASSERT_EQ(state->latest_snapshot->capabilities.size(), state->capabilities.size());
  std::size_t i = 0;
  for (const auto& [kind, snapshot] : state->capabilities) {
    EXPECT_EQ(state->latest_snapshot->capabilities[i++], snapshot);
  }
  // Building an engine does not start it; both values stay at rest until start is called.
  EXPECT_FALSE(engine.running()->load());
  EXPECT_EQ(engine.generation()->load(), 0u);
}

TEST(EngineConstruction, BlockedDataFolderLeavesMemoryDiagnosticsAndNoHistory) {
  halvern_platform::testing::TempTree tree;
  // A plain file that already has the folder's name keeps the folder from being created, and with
  // it both files inside.
  tree.write("Halvern", "a plain file where the folder should be");
  Engine engine(EngineOptions{.environment = lookup({{"XDG_DATA_HOME", tree.path()}, {"HOME", tree.at("home")}})});

  EXPECT_FALSE(engine.diagnostics().has_log_file());
  EXPECT_FALSE(engine.history_store()->lock()->has_value());
  const auto initialized = events_of(engine, "engine-initialized");
  ASSERT_EQ(initialized.size(), 1u);
  // The path is still worked out and reported, although no history was opened there.
  EXPECT_EQ(initialized[0].fields.at(0).value, tree.at("Halvern/history.db"));

  // Missing files do not keep the engine from running. It is stopped again before it and the tree
  // are destroyed.
  ASSERT_TRUE(engine.start().has_value());
  EXPECT_TRUE(engine.running()->load());
  engine.stop();
}

}  // namespace
}  // namespace halvern_core::engine
