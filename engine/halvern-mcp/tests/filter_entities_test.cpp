// The entity filter over snapshots: which entities and pids match, what each variable
// holds, where a failure stops the filter, and the report's compact JSON.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/mcp/reports/filter/entity_filter.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace halvern_mcp {
namespace {

using halvern_model::ComponentKind;
using halvern_model::ComponentSnapshot;
using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;
using halvern_model::testing::make_component;
using halvern_model::testing::make_entity;
using halvern_model::testing::make_snapshot;

// Builds entities by hand and checks build_entity_filter and filter_entities_json against exact
// reports, error texts and JSON. The small builders start from the shared fixtures and overwrite
// what a test cares about, so the remaining fields keep their fixture values. Accepted expressions
// in the EntityFilter tests go through the filter helper, which unwraps the report; refused text
// calls build_entity_filter directly. Two kinds of failure stay apart: text that does not parse,
// or a source without a snapshot, gives an error and no report, while a failure during evaluation
// gives a report whose error field is set.
ComponentSnapshot component(ComponentKind kind, std::optional<std::uint32_t> pid,
                            std::string title, float cpu = 0, std::uint64_t memory = 0) {
  ComponentSnapshot c = make_component(pid.value_or(0), 0);
  c.kind = kind;
  // The optional itself is stored, replacing what the fixture made of 0, so a component built
  // without a pid really has none; the tests on absent pids rely on that difference.
  c.process_id = pid;
  c.title = std::move(title);
  c.cpu_percent = cpu;
  c.memory_bytes = memory;
  return c;
}

ComponentSnapshot process(std::optional<std::uint32_t> pid, std::string title, float cpu = 0,
                          std::uint64_t memory = 0) {
  return component(ComponentKind::Process, pid, std::move(title), cpu, memory);
}

EntitySnapshot entity(std::string id, std::vector<ComponentSnapshot> components) {
  // All entities come from the same fixture index and differ only in id and components, so a test
  // cannot tell them apart by any other field.
  EntitySnapshot e = make_entity(7, 0);
  e.entity_id = std::move(id);
  e.components = std::move(components);
  return e;
}

EntityFilterReport filter(const std::vector<EntitySnapshot>& entities, std::string_view text) {
  auto report = build_entity_filter(entities, text);
  // error() may be read only when there is no value. The macro evaluates what is streamed into it
  // only on failure, so the call is not reached for a good report.
  EXPECT_TRUE(report.has_value()) << text << ": " << report.error();
  // After a refusal the caller gets an empty report, so its own checks still run instead of
  // reading a missing value.
  return report.value_or(EntityFilterReport{});
}

TEST(EntityFilter, TheApplicationExampleMatchesProcessesAndCommandsOnly) {
  const std::vector<EntitySnapshot> entities = {
      entity("code", {process(410, "Code", 50), process(412, "Code Helper (GPU)", 31),
                      process(411, "Code Helper", 21)}),
      entity("slack", {process(500, "Slack Helper", 10)}),
      // an adapter context is never evaluated, whatever it holds
      entity("docker", {component(ComponentKind::AdapterContext, 600, "Helper", 99)}),
      entity("render", {component(ComponentKind::Command, 77, "Render Helper", 25)}),
  };
  // Both sides must hold: pid 410 has the cpu but not the name, pid 500 has the name but only 10
  // for cpu.
  const auto report = filter(entities, R"(cpu > 20 && name.contains("Helper"))");
  EXPECT_EQ(report.matched_entity_ids, (std::vector<std::string>{"code", "render"}));
  // 412 stands before 411 in its entity and 77 comes from the last one, so this order shows
  // sorting, not collection order.
  EXPECT_EQ(report.matched_pids, (std::vector<std::uint32_t>{77, 411, 412}));
  EXPECT_EQ(report.matched_count, 2u);
  // The adapter-only entity is counted too: this is the number of entities visited, not of those
  // with a component that was run.
  EXPECT_EQ(report.evaluated_entities, 4u);
  EXPECT_EQ(report.error, std::nullopt);
}

TEST(EntityFilter, ExpressionIsTrimmedAndBlankOrBadTextIsRefused) {
  const auto empty = filter({}, " \t cpu > 1 \n");
  // The report carries the trimmed expression, not the text as passed in. No entities is valid
  // input and gives zero counts without an error.
  EXPECT_EQ(empty, (EntityFilterReport{"cpu > 1", {}, {}, 0, 0, std::nullopt}));

  // Columns count from 1 in the trimmed text: in "  cpu > )" the parenthesis is the ninth
  // character as typed but is reported at column 7. An unexpected end is placed one past the last
  // character, so the five characters of "cpu >" give column 6.
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"", "Filter expression is empty."},
      {" \t\r\n ", "Filter expression is empty."},
      {"cpu >", "Invalid filter expression: unexpected end of expression at column 6"},
      {"  cpu > )", "Invalid filter expression: unexpected ')' at column 7"},
      {"cpu > 1; pid", "Invalid filter expression: unexpected ';' at column 8: only one "
                       "expression is allowed"},
      {"x = 1", "Invalid filter expression: unexpected '=' at column 3: assignment is not "
                "allowed, compare with '=='"},
  };
  const std::vector<EntitySnapshot> one = {entity("a", {process(5, "a")})};
  for (const auto& c : refused) {
    const auto report = build_entity_filter(one, c.text);
    // ASSERT rather than EXPECT, because the next line reads error(), which must not be touched
    // when the result holds a value.
    ASSERT_FALSE(report.has_value()) << c.text;
    EXPECT_EQ(report.error(), c.error) << c.text;
  }
}

// An absent pid reads as 0 inside the expression, so the entity matches, but there is no number to
// list: matched_pids can be empty while matched_entity_ids is not.
TEST(EntityFilter, ComponentsWithoutPidMatchPidZeroWithoutAddingAPid) {
  const std::vector<EntitySnapshot> entities = {
      entity("shell", {process(std::nullopt, "zsh"), process(42, "vim")}),
      entity("daemon", {process(43, "cron")}),
  };
  const auto report = filter(entities, "pid == 0");
  EXPECT_EQ(report.matched_entity_ids, std::vector<std::string>{"shell"});
  EXPECT_TRUE(report.matched_pids.empty());
  EXPECT_EQ(filter(entities, "pid == 42").matched_pids, std::vector<std::uint32_t>{42});
}

// One unit of mem_mb is 1048576 bytes and the quotient keeps its fraction: 1048577 bytes is just
// above 1, and 1000000 is about 0.95. Dividing by 1000000 instead would let "exact" pass the first
// filter as well.
TEST(EntityFilter, MemoryInMebibytes) {
  const std::vector<EntitySnapshot> entities = {
      entity("over", {process(1, "a", 0, 1048577)}),
      entity("under", {process(2, "b", 0, 1000000)}),
      entity("exact", {process(3, "c", 0, 1048576)}),
  };
  const auto report = filter(entities, "mem_mb > 1");
  EXPECT_EQ(report.matched_entity_ids, std::vector<std::string>{"over"});
  EXPECT_EQ(report.matched_pids, std::vector<std::uint32_t>{1});
  EXPECT_EQ(filter(entities, "mem_mb == 1 && mem == 1048576").matched_pids,
            std::vector<std::uint32_t>{3});
}

TEST(EntityFilter, EveryVariableReadsItsField) {
  // A fully populated fixture entity and component, then one with every optional absent.
  EntitySnapshot full = make_entity(3, 0);
  full.components = {make_component(3, 0)};
  // 12.5 and 41.25 have exact binary forms, so the == comparisons below hold without a tolerance;
  // a value such as 0.1 stored as float could fail them.
  full.components[0].cpu_percent = 12.5f;
  full.components[0].thread_count = 9;
  full.friction.total_score = 41.25f;
  full.metrics.energy_nj_per_s = 2.5e9;
  // Numbers come from fixture slot 3 * 8 = 24: pid 1024 and 100000024 bytes, which is about 95.367
  // mebibytes and so is bracketed rather than compared with ==. In the cmd line the doubled
  // backslash leaves the escape \t for the filter's own string literal to read.
  const char* present[] = {
      R"(name == "worker-24")",
      R"(path == "/usr/bin/worker")",
      "cmd == \"/usr/bin/worker\\t--id 24\"",
      R"(user == "dev" && cwd == "/home/dev")",
      R"(entity == "App 3" && bundle == "org.example.app3")",
      R"(application == "org.example.app3")",
      R"(badges == "user-app user-launch helper-group")",
      "pid == 1024 && cpu == 12.5 && threads == 9",
      "mem == 100000024 && mem_mb > 95.36 && mem_mb < 95.37",
      "energy == 2500000000 && friction == 41.25",
  };
  // Each text runs alone, so a failure names the variable concerned. A wrong value and an
  // evaluation error both show up as a count of 0.
  for (const char* text : present) {
    EXPECT_EQ(filter({full}, text).matched_count, 1u) << text;
  }

  EntitySnapshot bare = full;
  bare.bundle_id.reset();
  bare.badges.clear();
  ComponentSnapshot& c = bare.components[0];
  c.executable_path.reset();
  c.command_line.reset();
  c.user.reset();
  c.cwd.reset();
  c.process_id.reset();
  // Absent text reads as an empty string and an absent pid as 0, never as an error. The terms are
  // joined by &&, so one that reads differently loses the match.
  EXPECT_EQ(filter({bare}, R"(path == "" && cmd == "" && user == "" && cwd == "" &&)"
                           R"( bundle == "" && badges == "" && pid == 0)")
                .matched_entity_ids,
            std::vector<std::string>{bare.entity_id});
}

// An expression may parse and still give a number instead of a yes or no; this is found only when
// the first component is evaluated, and it ends the whole run.
TEST(EntityFilter, ANonBoolValueStopsAtTheFirstEvaluatedComponent) {
  const std::vector<EntitySnapshot> entities = {
      entity("context-only", {component(ComponentKind::AdapterContext, 9, "ctx")}),
      entity("first", {process(10, "a", 50), process(11, "b", 50)}),
      entity("second", {process(12, "c", 50)}),
  };
  const auto report = filter(entities, "cpu");
  // Two entities: the one holding only a context, passed without evaluation, and the one that
  // failed. The third is not reached.
  EXPECT_EQ(report.evaluated_entities, 2u);
  EXPECT_TRUE(report.matched_entity_ids.empty());
  EXPECT_TRUE(report.matched_pids.empty());
  EXPECT_EQ(report.matched_count, 0u);
  EXPECT_EQ(report.error, "Filter evaluation failed: type mismatch: expected bool, got float");
  EXPECT_EQ(filter({entities[1]}, "cpu").evaluated_entities, 1u);
}

// Components run in listed order. In "broken", pid 7 matches and is kept, pid 6 reaches the
// unknown name and stops the run, and pid 8 is not tried. An entity id is added only when its
// components finish, so matched_pids may hold a pid whose entity is not listed.
TEST(EntityFilter, AFailureKeepsWhatMatchedBeforeIt) {
  // "ok" components decide the || before the unknown name is reached.
  const std::vector<EntitySnapshot> entities = {
      entity("done", {process(5, "ok")}),
      entity("broken", {process(7, "ok"), process(6, "other"), process(8, "ok")}),
      entity("never", {process(9, "ok")}),
  };
  const auto report = filter(entities, R"(name == "ok" || nope > 1)");
  EXPECT_EQ(report.matched_entity_ids, std::vector<std::string>{"done"});
  EXPECT_EQ(report.matched_pids, (std::vector<std::uint32_t>{5, 7}));
  EXPECT_EQ(report.matched_count, 1u);
  EXPECT_EQ(report.evaluated_entities, 2u);
  EXPECT_EQ(report.error, "Filter evaluation failed: unknown variable 'nope' at column 17");
}

// Names are not checked while parsing. With only a context and an empty entity nothing is
// evaluated, so the same text that fails on one process gives a clean report here.
TEST(EntityFilter, UnknownNamesFailOnlyWhenAComponentIsEvaluated) {
  const std::vector<EntitySnapshot> no_process = {
      entity("ctx", {component(ComponentKind::AdapterContext, 1, "ctx")}), entity("empty", {})};
  const auto quiet = filter(no_process, "nope(1) > 2");
  EXPECT_EQ(quiet.error, std::nullopt);
  EXPECT_EQ(quiet.evaluated_entities, 2u);
  EXPECT_EQ(quiet.matched_count, 0u);

  const auto loud = filter({entity("p", {process(3, "p")})}, "nope(1) > 2");
  EXPECT_EQ(loud.error, "Filter evaluation failed: unknown function 'nope' at column 1");
  EXPECT_EQ(loud.evaluated_entities, 1u);
}

// Pid 10 occurs in both matching entities and is listed once. Entity ids keep input order, "b"
// before "a", unlike the pids. "c" has no components, so even the expression true cannot match it,
// yet it is counted as evaluated.
TEST(EntityFilter, PidsAreAscendingAndListedOnceEntitiesOnce) {
  const std::vector<EntitySnapshot> entities = {
      entity("b", {process(30, "x"), process(10, "y"), process(20, "z")}),
      entity("a", {process(10, "shared"), process(std::nullopt, "none")}),
      entity("c", {}),
  };
  const auto report = filter(entities, "true");
  EXPECT_EQ(report.matched_entity_ids, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(report.matched_pids, (std::vector<std::uint32_t>{10, 20, 30}));
  EXPECT_EQ(report.matched_count, 2u);
  EXPECT_EQ(report.evaluated_entities, 3u);
}

TEST(EntityFilter, EachComponentGetsItsOwnOperationBudget) {
  // About 50000 operations per evaluation, over every process and command of a snapshot.
  std::string sum = "0";
  // The loop adds 24998 terms. With literals and operators counted as one each, the sum is 49997
  // operations, and the comparison, its 0 and the negation bring it to 50000.
  for (int i = 1; i < 24999; ++i) sum += "+0";
  const auto snapshot = make_snapshot(4, 3);
  const auto report = filter(snapshot.entities, "!(" + sum + " != 0)");
  EXPECT_EQ(report.error, std::nullopt);
  EXPECT_EQ(report.matched_count, 4u);
  // Four entities with one process and one command each make eight evaluations, about 400000
  // operations together, which a budget shared across the run would have to cover.
  EXPECT_EQ(report.matched_pids.size(), 8u);
}

// Has no base class and offers only latest_snapshot, so filter_entities_json has to accept a
// source by that one method.
struct FakeSource {
  std::expected<SystemSnapshot, std::string> snapshot;
  std::expected<SystemSnapshot, std::string> latest_snapshot() const { return snapshot; }
};

TEST(EntityFilterJson, CompactGoldenInKeyOrder) {
  // Fixture components: slot 0 a process, 1 a command, 2 an adapter context; thread
  // counts 8 + slot, pids 1000 + 8 * entity + slot.
  FakeSource source{make_snapshot(3, 3)};
  // Thread count 9 picks slot 1 of each entity: 1001, 1009 and 1017. The name adds 1016, slot 0 of
  // the third. The quotes inside the expression come out escaped, and the outer spaces are gone.
  EXPECT_EQ(filter_entities_json(source, R"(  threads == 9 || name == "worker-16"  )"),
            std::string(R"({"expression":"threads == 9 || name == \"worker-16\"",)"
                        R"("matched_entity_ids":["entity:0","entity:1","entity:2"],)"
                        R"("matched_pids":[1001,1009,1016,1017],"matched_count":3,)"
                        R"("evaluated_entities":3,"error":null})"));
  // Thread count 10 belongs to slot 2, the adapter contexts, so nothing matches although such
  // components exist.
  EXPECT_EQ(filter_entities_json(source, "threads == 10"),
            std::string(R"({"expression":"threads == 10","matched_entity_ids":[],)"
                        R"("matched_pids":[],"matched_count":0,"evaluated_entities":3,)"
                        R"("error":null})"));
  // An evaluation failure is still a successful answer, with the message inside the JSON;
  // comparing with a plain string passes only if the result holds a value.
  EXPECT_EQ(filter_entities_json(source, "name"),
            std::string(R"({"expression":"name","matched_entity_ids":[],"matched_pids":[],)"
                        R"("matched_count":0,"evaluated_entities":1,"error":"Filter )"
                        R"(evaluation failed: type mismatch: expected bool, got text"})"));
}

TEST(EntityFilterJson, ErrorTextsPassUnchanged) {
  using Answer = std::expected<std::string, std::string>;
  // Wraps the text as an error, so a successful answer with the same words would not compare
  // equal.
  const auto refused = [](const char* text) { return Answer(std::unexpected(std::string(text))); };
  FakeSource poisoned{std::unexpected(std::string("engine lock poisoned"))};
  EXPECT_EQ(filter_entities_json(poisoned, "cpu > 1"), refused("engine lock poisoned"));
  FakeSource source{make_snapshot(1, 1)};
  EXPECT_EQ(filter_entities_json(source, "   "), refused("Filter expression is empty."));
  EXPECT_EQ(filter_entities_json(source, "cpu >> 1"),
            refused("Invalid filter expression: unexpected '>' at column 6"));
}

TEST(EntityFilterJson, ReadsTheEngineDataSourceOnce) {
  testing::FakeDataSource fake;
  fake.snapshot = make_snapshot(2, 3);
  // Passes the fake through its interface type, so the call takes the same path as for any other
  // data source. Pid 1009 is 1000 + 8 * 1 + 1, the command of the second entity.
  const HalvernMcpDataSource& source = fake;
  EXPECT_EQ(filter_entities_json(source, "pid == 1009"),
            std::string(R"({"expression":"pid == 1009","matched_entity_ids":["entity:1"],)"
                        R"("matched_pids":[1009],"matched_count":1,"evaluated_entities":2,)"
                        R"("error":null})"));
  EXPECT_EQ(fake.calls(), std::vector<std::string>{"latest_snapshot"});
  // The snapshot is still set, so this also shows that a configured error takes precedence over
  // it.
  fake.errors["latest_snapshot"] = "engine lock poisoned";
  EXPECT_EQ(filter_entities_json(source, "pid == 1009"),
            (std::expected<std::string, std::string>(
                std::unexpected(std::string("engine lock poisoned")))));
}

}  // namespace
}  // namespace halvern_mcp
