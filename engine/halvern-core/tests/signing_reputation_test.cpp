// Signing class, package version and the reputation gate over a fixture package
// database, and the reputation worker against a loopback service started by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "halvern/core/adapters/iso_millis.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/signing_reputation.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/testing/loopback_http_server.h"
#include "halvern/platform/testing/replay_command_runner.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {
namespace {

using halvern_model::EntityKind;
using halvern_model::EntitySnapshot;
using halvern_platform::FileReader;
using halvern_platform::testing::LoopbackHttpServer;
using halvern_platform::testing::ReplayCommandRunner;
using halvern_platform::testing::ScriptedResponse;
using halvern_platform::testing::TempTree;

EntitySnapshot entity_at(std::string path, bool networked = false, EntityKind kind = EntityKind::App) {
  EntitySnapshot e;
  e.executable_path = std::move(path);
  e.entity_kind = kind;
  e.signing_classification = "earlier";
  if (networked) e.network_connections.push_back({"TCP", "10.0.0.2:5000", "1.2.3.4:443", "established"});
  return e;
}

// A root with a package "tool" owning /usr/bin/tool0..5, and an unowned /usr/bin/stray.
class SigningPass : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string list, md5sums;
    for (int i = 0; i < 6; ++i) {
      const std::string name = "usr/bin/tool" + std::to_string(i);
      tree.write(name, "tool body " + std::to_string(i));
      list += "/" + name + "\n";
      md5sums += md5(name) + "  " + name + "\n";
    }
    tree.write("usr/bin/stray", "stray");
    tree.write("var/lib/dpkg/info/tool.list", list);
    tree.write("var/lib/dpkg/info/tool.md5sums", md5sums);
  }
  std::string md5(const std::string& name) {
    return halvern_reputation::hash_file_with_identity(name, halvern_reputation::DigestAlgorithm::Md5,
                                                       FileReader(tree.path()))
        .value()
        .digest;
  }
  SigningReputationServices services() { return {.signing = &signing, .runner = &runner}; }

  TempTree tree;
  halvern_reputation::DpkgSigning signing{FileReader(tree.path())};
  ReplayCommandRunner runner;
  SharedAdapterState state = std::make_shared<AdapterStateCell>();
};

TEST_F(SigningPass, BudgetTable) {
  const struct {
    int quiet;      // entities without connections, distinct executables
    int networked;  // entities with connections
    int classified_quiet;
  } cases[] = {{6, 0, 4}, {3, 0, 3}, {4, 2, 4}, {6, 2, 4}};
  for (const auto& c : cases) {
    auto pass = begin_signing_reputation_pass(*state);
    std::vector<EntitySnapshot> entities;
    for (int i = 0; i < c.networked; ++i) entities.push_back(entity_at("/usr/bin/stray", true));
    for (int i = 0; i < c.quiet; ++i) entities.push_back(entity_at("/usr/bin/tool" + std::to_string(i)));
    for (auto& e : entities) apply_signing_class(pass, e, services());
    int quiet_classified = 0;
    for (const auto& e : entities) {
      if (!e.network_connections.empty()) {
        EXPECT_EQ(e.signing_classification, "unsigned");
      } else if (e.signing_classification == "apple") {
        ++quiet_classified;
      } else {
        EXPECT_EQ(e.signing_classification, "earlier");
      }
    }
    EXPECT_EQ(quiet_classified, c.classified_quiet) << c.quiet << "+" << c.networked;
  }
}

TEST_F(SigningPass, SamePathChecksOnceAndReplacedFilesAreCheckedAgain) {
  auto pass = begin_signing_reputation_pass(*state);
  auto a = entity_at("/usr/bin/tool0");
  auto b = entity_at("/usr/bin/tool0");
  apply_signing_class(pass, a, services());
  apply_signing_class(pass, b, services());
  EXPECT_EQ(a.signing_classification, "apple");
  EXPECT_EQ(b.signing_classification, "apple");
  EXPECT_EQ(pass.signing_budget, kSigningCheckBudget - 1);
  write_back_signing_reputation(*state, pass);
  ASSERT_EQ(state->snapshot().signing_cache.count("/usr/bin/tool0"), 1u);

  // The same path, another file (an attacker's or a broken upgrade's): a new verdict.
  tree.remove("usr/bin/tool0");
  tree.write("usr/bin/tool0", "replaced body");
  auto next = begin_signing_reputation_pass(*state);
  auto c = entity_at("/usr/bin/tool0");
  apply_signing_class(next, c, services());
  EXPECT_EQ(c.signing_classification, "unsigned");
  write_back_signing_reputation(*state, next);
  EXPECT_EQ(state->snapshot().signing_cache.at("/usr/bin/tool0").classification, "unsigned");
}

TEST_F(SigningPass, VersionsFromTheOwningPackage) {
  using namespace halvern_platform::testing;
  const std::vector<std::string> argv{"/usr/bin/dpkg-query", "-W", "--showformat=${Version}", "--", "tool"};
  runner.reply_to(argv, failed(halvern_platform::CommandErrorKind::TimedOut, "timed out after 5000 ms"));
  auto pass = begin_signing_reputation_pass(*state);
  auto slow = entity_at("/usr/bin/tool1");
  slow.app_version = "stale";
  apply_app_version(pass, slow, services());
  EXPECT_FALSE(slow.app_version);
  EXPECT_TRUE(pass.version_results.empty());  // past the deadline: not remembered

  ReplayCommandRunner answering;
  answering.reply_to(argv, exited(0, "2.5-1\n"));
  SigningReputationServices with{.signing = &signing, .runner = &answering};
  auto e = entity_at("/usr/bin/tool1");
  auto again = entity_at("/usr/bin/tool1");
  auto stray = entity_at("/usr/bin/stray");
  auto daemon = entity_at("/usr/bin/tool2", false, EntityKind::Daemon);
  for (auto* entity : {&e, &again, &stray, &daemon}) apply_app_version(pass, *entity, with);
  EXPECT_EQ(e.app_version, "2.5-1");
  EXPECT_EQ(again.app_version, "2.5-1");
  EXPECT_FALSE(stray.app_version);
  EXPECT_FALSE(daemon.app_version);
  EXPECT_EQ(answering.requests().size(), 1u);
  EXPECT_EQ(answering.requests()[0].argv, argv);
  EXPECT_EQ(pass.version_results.count("/usr/bin/stray"), 1u);  // unowned: absent, remembered

  // Inside a bundle the bundle is the key.
  tree.write("opt/Tool.app/Contents/MacOS/Tool", "x");
  auto bundled = entity_at("/opt/Tool.app/Contents/MacOS/Tool");
  apply_app_version(pass, bundled, with);
  EXPECT_EQ(pass.version_results.count("/opt/Tool.app"), 1u);
}

class ReputationGate : public SigningPass {
 protected:
  void SetUp() override {
    SigningPass::SetUp();
    clock.set_realtime(std::chrono::milliseconds(1'700'000'000'000));
    AdapterManager(state, nullptr).set_binary_reputation_config(true, "  key-1234  ");
  }
  SigningReputationServices counting() {
    auto s = services();
    s.spawn = [this](ReputationWorkerInput input) {
      spawned.push_back(input.executable_path);
      keys.push_back(input.api_key);
      return true;
    };
    return s;
  }
  // One pass over the given entities; the paths it queued.
  std::vector<std::string> run_pass(std::vector<EntitySnapshot> entities) {
    auto pass = begin_signing_reputation_pass(*state);
    for (auto& e : entities) {
      apply_signing_class(pass, e, counting());
      apply_binary_reputation(pass, e, counting());
    }
    auto pending = pass.pending_lookups;
    write_back_signing_reputation(*state, pass);
    start_reputation_lookup(state, pass, counting());
    return pending;
  }
  halvern_platform::ManualClock clock;
  halvern_time::ScopedClock use{clock};
  std::vector<std::string> spawned, keys;
};

TEST_F(ReputationGate, SpacingOfSixteenSeconds) {
  tree.write("usr/bin/other", "other");
  const auto entities = [] {
    return std::vector<EntitySnapshot>{entity_at("/usr/bin/stray", true), entity_at("/usr/bin/other", true),
                                       entity_at("/usr/bin/stray", true), entity_at("/usr/bin/tool0", true)};
  };
  EXPECT_EQ(run_pass(entities()), (std::vector<std::string>{"/usr/bin/stray", "/usr/bin/other"}));
  EXPECT_EQ(spawned, (std::vector<std::string>{"/usr/bin/stray"}));
  EXPECT_EQ(keys, (std::vector<std::string>{"key-1234"}));
  EXPECT_EQ(state->snapshot().last_reputation_lookup_millis, 1'700'000'000'000u);
  clock.advance(std::chrono::seconds(10));
  (void)run_pass(entities());
  EXPECT_EQ(spawned.size(), 1u);
  clock.advance(std::chrono::seconds(6));
  (void)run_pass(entities());
  EXPECT_EQ(spawned.size(), 2u);
}

TEST_F(ReputationGate, ConsentKeyAndConnectionsDecide) {
  auto adhoc_quiet = entity_at("/usr/bin/stray");
  adhoc_quiet.is_adhoc = true;
  EXPECT_TRUE(run_pass({adhoc_quiet, entity_at("/usr/bin/tool0", true)}).empty());

  AdapterManager(state, nullptr).set_binary_reputation_config(true, " \t ");
  EXPECT_FALSE(state->snapshot().binary_reputation_api_key);
  EXPECT_EQ(run_pass({entity_at("/usr/bin/stray", true)}).size(), 1u);  // queued, then dropped

  AdapterManager(state, nullptr).set_binary_reputation_config(false, "key");
  EXPECT_TRUE(run_pass({entity_at("/usr/bin/stray", true)}).empty());
  EXPECT_TRUE(spawned.empty());
  EXPECT_EQ(state->snapshot().last_reputation_lookup_millis, 0u);
}

TEST_F(ReputationGate, KnownVerdictsShowOnlyForTheSameFile) {
  const auto identity =
      halvern_reputation::identity_of(FileReader(tree.path()).metadata("/usr/bin/stray").value());
  halvern_model::BinaryReputation clean{std::string(64, 'c'), 0, 0, 60, 10, 70,
                                        halvern_model::ReputationVerdict::Clean, "link", 5};
  state->with([&](AdapterState& s) { s.reputation_cache["/usr/bin/stray"] = {5, clean, identity}; });
  auto pass = begin_signing_reputation_pass(*state);
  auto e = entity_at("/usr/bin/stray", true);
  e.signing_classification = "unsigned";
  apply_binary_reputation(pass, e, services());
  EXPECT_EQ(e.binary_reputation, clean);
  EXPECT_TRUE(pass.pending_lookups.empty());

  tree.remove("usr/bin/stray");
  tree.write("usr/bin/stray", "a different stray");
  auto replaced = entity_at("/usr/bin/stray", true);
  replaced.signing_classification = "unsigned";
  apply_binary_reputation(pass, replaced, services());
  EXPECT_FALSE(replaced.binary_reputation);
  EXPECT_EQ(pass.pending_lookups, (std::vector<std::string>{"/usr/bin/stray"}));
}

class ReputationWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = LoopbackHttpServer::start();
    ASSERT_TRUE(started) << started.error();
    server.emplace(std::move(*started));
    store.set_sink(sink);
    state->with([&](AdapterState& s) { s.diagnostics = store; });
    tree.write("risky", "risky bytes");
    digest = halvern_reputation::hash_file(tree.at("risky")).value();
  }
  ReputationWorkerInput input() {
    return {tree.at("risky"), kKey, state, 4242,
            {.api_base = server->url(""), .web_base = "https://web.example"}, {}};
  }
  static constexpr const char* kKey = "worker-key-abcdef0123456789";
  TempTree tree;
  std::optional<LoopbackHttpServer> server;
  halvern_diagnostics::DiagnosticsStore store;
  std::shared_ptr<halvern_diagnostics::RecordingSink> sink = std::make_shared<halvern_diagnostics::RecordingSink>();
  SharedAdapterState state = std::make_shared<AdapterStateCell>();
  std::string digest;
};

std::string stats(int malicious, int suspicious, int harmless) {
  return "{\"data\":{\"attributes\":{\"last_analysis_stats\":{\"malicious\":" + std::to_string(malicious) +
         ",\"suspicious\":" + std::to_string(suspicious) + ",\"harmless\":" + std::to_string(harmless) + "}}}}";
}

TEST_F(ReputationWorker, FoundVerdictsAreStoredAndRecorded) {
  const struct {
    int malicious, suspicious, harmless;
    std::string detections;
  } cases[] = {{2, 1, 67, "3/70"}, {0, 0, 72, "0/72"}};
  for (const auto& c : cases) {
    server->enqueue(ScriptedResponse::with_body(stats(c.malicious, c.suspicious, c.harmless), "application/json"));
    run_reputation_lookup(input());
    const auto entry = state->snapshot().reputation_cache.at(tree.at("risky"));
    EXPECT_EQ(entry.looked_up_at_millis, 4242u);
    EXPECT_EQ(entry.reputation.sha256, digest);
    EXPECT_EQ(entry.identity, halvern_reputation::identity_of(FileReader().metadata(tree.at("risky")).value()));
    const auto events = sink->entries();
    ASSERT_FALSE(events.empty());
    const auto& event = events.back().event;
    EXPECT_EQ(event.event_type, "binary-reputation");
    EXPECT_EQ(event.message, "VirusTotal reputation resolved for a risky binary.");
    EXPECT_EQ(event.timestamp_millis, 4242u);
    EXPECT_EQ(event.fields, (std::vector<halvern_diagnostics::DiagnosticsField>{{"sha256", digest},
                                                                                {"detections", c.detections}}));
  }
  EXPECT_EQ(server->requests().at(0).header("x-apikey"), kKey);
  for (const auto& e : sink->entries()) {
    for (const auto& f : e.event.fields) EXPECT_EQ(f.value.find(kKey), std::string::npos);
  }
}

TEST_F(ReputationWorker, NotFoundIsUnknownAndTheRestStoresNothing) {
  server->enqueue(ScriptedResponse::with_status(429));
  run_reputation_lookup(input());
  server->enqueue(ScriptedResponse::with_status(401));
  run_reputation_lookup(input());
  EXPECT_TRUE(state->snapshot().reputation_cache.empty());

  server->enqueue(ScriptedResponse::with_status(404));
  run_reputation_lookup(input());
  const auto entry = state->snapshot().reputation_cache.at(tree.at("risky"));
  EXPECT_EQ(entry.reputation, (halvern_model::BinaryReputation{digest, 0, 0, 0, 0, 0,
                                                               halvern_model::ReputationVerdict::Unknown,
                                                               "https://web.example/gui/file/" + digest, 4242}));
  EXPECT_EQ(sink->count_type("binary-reputation"), 0u);

  // A file that vanished before hashing: no request at all.
  const std::size_t before = server->request_count();
  auto gone = input();
  gone.executable_path = tree.at("vanished");
  run_reputation_lookup(std::move(gone));
  EXPECT_EQ(server->request_count(), before);
}

TEST_F(ReputationWorker, SpawnedWorkerStoresOnItsOwn) {
  server->enqueue(ScriptedResponse::with_body(stats(0, 0, 1), "application/json"));
  ASSERT_TRUE(spawn_reputation_lookup(input()));
  for (int i = 0; i < 1000 && state->snapshot().reputation_cache.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(state->snapshot().reputation_cache.size(), 1u);
  for (int i = 0; i < 1000 && sink->count_type("binary-reputation") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(sink->count_type("binary-reputation"), 1u);
}

TEST(ParseIsoMillis, Table) {
  const struct {
    std::string text;
    std::optional<std::uint64_t> millis;
    std::string error;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0, ""},
      {"2000-02-29T00:00:00.5", 951'782'400'500, ""},
      {"2024-05-01T12:30:45.250Z", 1'714'566'645'250, ""},
      {"1969-12-31T23:59:59Z", 0, ""},
      {"2024-01-32T00:00:00Z", 1'706'745'600'000, ""},  // the day runs into February
      {"999999999999-01-01T00:00:00Z", UINT64_MAX, ""},
      {"2024-ab-01T00:00:00Z", std::nullopt, "month"},
      {"2024-00-01T00:00:00Z", std::nullopt, "month"},
      {"2024-13-01T00:00:00Z", std::nullopt, "month"},
      {"2024-01-01 00:00:00", std::nullopt, "no T separator"},
      {"2024-01-01T00:00:00+02:00", std::nullopt, "bad format"},
      {"2024-01T00:00:00", std::nullopt, "bad format"},
      {"x-01-01T00:00:00", std::nullopt, "year"},
      {"2024-01-0xT00:00:00", std::nullopt, "day"},
      {"2024-01-01Th:00:00", std::nullopt, "hour"},
      {"2024-01-01T00:m:00", std::nullopt, "min"},
      {"2024-01-01T00:00:inf", std::nullopt, "sec"},
      {"2024-01-01T00:00:nan", std::nullopt, "sec"},
      {"2024-01-01T00:00:", std::nullopt, "sec"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_iso_millis(c.text);
    if (c.millis) {
      EXPECT_EQ(parsed, *c.millis) << c.text;
    } else {
      EXPECT_EQ(parsed, std::unexpected(c.error)) << c.text;
    }
  }
}

}  // namespace
}  // namespace halvern_core::adapters
