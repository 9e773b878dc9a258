// The process sample, entity profile and wakeup attribution over a scripted sampler.
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <map>

#include "halvern/mcp/reports/process/sampling/sampling.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/platform/clock.h"
#include "halvern/time/time.h"

namespace halvern_mcp::reports::process::sampling {
namespace {

using halvern_mcp::testing::FakeDataSource;

// Call-graph texts or an error per pid; records each session's pids and duration.
class ScriptedSampler final : public StackSampler {
 public:
  std::map<std::uint32_t, std::string> texts;
  std::map<std::uint32_t, std::string> errors;
  mutable std::vector<std::string> sessions;

  [[nodiscard]] std::expected<std::vector<std::string>, std::string> sample(
      std::span<const std::uint32_t> pids, std::uint64_t duration_seconds) const override {
    sessions.push_back(fmt::format("{}@{}", fmt::join(pids, ","), duration_seconds));
    std::vector<std::string> out;
    for (const std::uint32_t pid : pids) {
      if (const auto error = errors.find(pid); error != errors.end()) return std::unexpected(error->second);
      const auto text = texts.find(pid);
      out.push_back(text == texts.end() ? std::string() : text->second);
    }
    return out;
  }
};

// "label:queue:count:frame,frame" per thread; queue "-" for none.
std::string graph(std::initializer_list<std::string_view> threads) {
  std::string out = "Call graph:\n";
  for (const std::string_view thread : threads) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
      const std::size_t colon = thread.find(':', at);
      parts.emplace_back(thread.substr(at, colon - at));
      at = colon + 1;
    }
    const std::string frames(thread.substr(at));
    out += fmt::format("    {} Thread_{}{}\n", parts[2], parts[0], parts[1] == "-" ? "" : ": " + parts[1]);
    std::size_t from = 0;
    std::size_t depth = 0;
    while (from < frames.size()) {
      const std::size_t comma = std::min(frames.find(',', from), frames.size());
      out += fmt::format("    + {}{} {}  (in app)\n", std::string(depth++ * 2, ' '), parts[2],
                         frames.substr(from, comma - from));
      from = comma + 1;
    }
  }
  return out;
}

halvern_model::EntitySnapshot entity(std::string id, std::string name, std::vector<std::uint32_t> pids) {
  halvern_model::EntitySnapshot e;
  e.entity_id = std::move(id);
  e.display_name = std::move(name);
  for (const std::uint32_t pid : pids) {
    halvern_model::ComponentSnapshot c;
    c.kind = halvern_model::ComponentKind::Process;
    c.process_id = pid;
    e.components.push_back(std::move(c));
  }
  return e;
}

class SamplingReports : public ::testing::Test {
 protected:
  void SetUp() override {
    source.snapshot.captured_at_millis = 1'700'000'000'000;
    source.snapshot.entities = {entity("app:editor", "Editor", {30, 20, 30}), entity("app:empty", "Empty", {}),
                                entity("app:editor", "Shadowed", {99})};
  }
  FakeDataSource source;
  ScriptedSampler sampler;
  halvern_platform::FileReader files;
  const std::uint32_t live_pid = static_cast<std::uint32_t>(::getpid());
};

TEST_F(SamplingReports, ProcessSampleRanksCutsAndStamps) {
  sampler.texts[live_pid] = graph({"1:-:5:work", "2:main:9:run,poll_once", "3:-:9:hash", "4:-:1:x"});
  halvern_platform::ManualClock clock;
  clock.set_realtime(std::chrono::milliseconds(1'234));
  halvern_time::ScopedClock use(clock);

  const auto report = build_process_sample(sampler, files, live_pid, 4, 3);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(sampler.sessions, (std::vector<std::string>{fmt::format("{}@4", live_pid)}));
  EXPECT_EQ(report->captured_at_millis, 1'234u);
  EXPECT_EQ(report->pid, live_pid);
  EXPECT_EQ(report->duration_seconds, 4u);
  EXPECT_EQ(report->thread_count, 3u);
  ASSERT_EQ(report->top_stacks.size(), 3u);
  EXPECT_EQ(report->top_stacks[0].thread_label, "Thread_2: main");
  EXPECT_EQ(report->top_stacks[0].classification, "io");
  EXPECT_EQ(report->top_stacks[1].thread_label, "Thread_3");
  EXPECT_EQ(report->top_stacks[2].thread_label, "Thread_1");
  EXPECT_EQ(report->summary, "Top sampled thread Thread_2: main accounted for 9 samples and is classified as io.");

  // A text without a call graph is no failure.
  sampler.texts[live_pid] = "sampling finished, nothing to show\n";
  const auto empty = build_process_sample(sampler, files, live_pid, 1, 1);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->thread_count, 0u);
  EXPECT_EQ(empty->summary, "No non-empty sampled stacks were captured.");
}

TEST_F(SamplingReports, ProcessSampleRefusesBeforeSampling) {
  struct Case {
    std::uint32_t pid;
    std::string error;
  };
  const Case cases[] = {
      {0, "Refusing to inspect or signal protected pid 0."},
      {1, "Refusing to inspect or signal protected pid 1."},
      {4294967295u, "Refusing to inspect or signal out-of-range pid 4294967295."},
      {2147483647u, "Process 2147483647 is not visible to ps right now."},
  };
  for (const auto& c : cases) {
    const auto report = build_process_sample(sampler, files, c.pid, 1, 1);
    ASSERT_FALSE(report) << c.pid;
    EXPECT_EQ(report.error(), c.error);
  }
  EXPECT_TRUE(sampler.sessions.empty());
  sampler.errors[live_pid] = fmt::format("sample {}: Operation not permitted", live_pid);
  const auto refused = build_process_sample(sampler, files, live_pid, 1, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), sampler.errors[live_pid]);
}

TEST_F(SamplingReports, JsonEntryPointsBoundTheirArguments) {
  sampler.texts[live_pid] = graph({"1:-:5:work", "2:-:4:work"});
  sampler.texts[20] = graph({"7:-:3:work", "8:-:2:work"});
  const auto zero = process_sample_json(sampler, files, live_pid, 0, 0);
  ASSERT_TRUE(zero);
  const auto sixty = process_sample_json(sampler, files, live_pid, 60, 5);
  ASSERT_TRUE(sixty);
  // The entity methods are capped too, or they would hold their caller for any duration.
  ASSERT_TRUE(profile_entity_json(source, sampler, "app:editor", 3600, 0));
  ASSERT_TRUE(wakeup_attribution_json(source, sampler, "app:editor", 0, 0));
  EXPECT_EQ(sampler.sessions, (std::vector<std::string>{fmt::format("{}@1", live_pid), fmt::format("{}@15", live_pid),
                                                        "20,30@15", "20,30@1"}));

  const auto document = nlohmann::json::parse(*zero);
  EXPECT_EQ(document["duration_seconds"], 1);
  EXPECT_EQ(document["thread_count"], 1);
  EXPECT_EQ(document["top_stacks"][0]["queue_label"], nullptr);
  EXPECT_EQ(nlohmann::json::parse(*sixty)["duration_seconds"], 15);
  // The direct writer: compact, keys in declaration order.
  EXPECT_TRUE(zero->starts_with("{\"captured_at_millis\":")) << *zero;
  EXPECT_NE(zero->find(fmt::format("\"pid\":{},\"duration_seconds\":1,\"thread_count\":1,\"top_stacks\":[{{"
                                   "\"thread_label\":\"Thread_1\",\"queue_label\":null,\"sample_count\":5,"
                                   "\"top_frames\":[\"work\"],\"classification\":\"cpu-work\"}}],\"summary\":",
                                   live_pid)),
            std::string::npos)
      << *zero;

  EXPECT_FALSE(process_sample_json(sampler, files, 1, 1, 1));
  EXPECT_EQ(profile_entity_json(source, sampler, "nope", 1, 1).error(), "Unknown entity_id: nope");
}

TEST_F(SamplingReports, EntityProfileSamplesAllPidsInOneSession) {
  sampler.texts[20] = graph({"21:-:4:a", "22:-:8:b"});
  sampler.texts[30] = graph({"31:-:8:c", "32:-:1:d"});
  const auto report = build_entity_profile(source, sampler, "app:editor", 2, 3);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(sampler.sessions, (std::vector<std::string>{"20,30@2"}));
  EXPECT_EQ(report->captured_at_millis, 1'700'000'000'000u);
  EXPECT_EQ(report->display_name, "Editor");  // the first entity with the id
  EXPECT_EQ(report->sampled_process_ids, (std::vector<std::uint32_t>{20, 30}));
  ASSERT_EQ(report->thread_count, 3u);
  // Equal counts keep pid order, then thread order.
  EXPECT_EQ(report->top_stacks[0].thread_label, "Thread_22");
  EXPECT_EQ(report->top_stacks[1].thread_label, "Thread_31");
  EXPECT_EQ(report->top_stacks[2].thread_label, "Thread_21");
  EXPECT_EQ(report->summary, "Top sampled thread Thread_22 accounted for 8 samples and is classified as cpu-work.");
}

TEST_F(SamplingReports, EntityProfileFailsWholly) {
  EXPECT_EQ(build_entity_profile(source, sampler, "app:Editor", 1, 1).error(), "Unknown entity_id: app:Editor");
  EXPECT_EQ(build_entity_profile(source, sampler, "app:empty", 1, 1).error(),
            "Entity Empty has no attributed process IDs to profile.");
  sampler.texts[20] = graph({"21:-:4:a"});
  sampler.errors[30] = "sample 30: No such process";
  EXPECT_EQ(build_entity_profile(source, sampler, "app:editor", 1, 1).error(), "sample 30: No such process");
  EXPECT_EQ(build_wakeup_attribution(source, sampler, "app:editor", 1, 1).error(), "sample 30: No such process");
  source.errors["latest_snapshot"] = "engine is stopped";
  EXPECT_EQ(build_entity_profile(source, sampler, "app:editor", 1, 1).error(), "engine is stopped");
  EXPECT_EQ(build_wakeup_attribution(source, sampler, "app:editor", 1, 1).error(), "engine is stopped");
}

EntityProfileReport profile_of(std::initializer_list<SampledStackReport> stacks) {
  EntityProfileReport profile;
  profile.captured_at_millis = 5;
  profile.entity_id = "app:editor";
  profile.display_name = "Editor";
  profile.duration_seconds = 2;
  profile.sampled_process_ids = {20, 30};
  profile.top_stacks = stacks;
  profile.thread_count = profile.top_stacks.size();
  profile.summary = "not carried over";
  return profile;
}

SampledStackReport stack(std::string label, std::optional<std::string> queue, std::uint32_t count,
                         std::vector<std::string> frames) {
  return sampled_stack_report(count, std::move(label), std::move(queue), std::move(frames));
}

TEST(WakeupAttribution, GroupsByLabelAndClass) {
  const auto report = wakeup_attribution_from_profile(
      profile_of({
          stack("Thread_1: pool", "pool", 50, {}),
          stack("Thread_2: pool", "pool", 30, {"timer_fire"}),
          stack("Thread_3: pool", "pool", 20, {"on_timer"}),
          stack("Thread_4", std::nullopt, 20, {"hash"}),
          stack("Thread_5", std::nullopt, 20, {"hash"}),
          stack("Thread_6: ", "", 20, {}),
          stack("Thread_7: pool", "pool", 10, {"recv"}),
      }),
      10);
  std::vector<std::tuple<std::string, std::optional<std::string>, std::uint32_t, std::string, std::vector<std::string>>>
      seen;
  for (const auto& g : report.queue_breakdown) {
    seen.emplace_back(g.thread_label, g.queue_label, g.sample_count, g.classification, g.top_frames);
  }
  using Row = decltype(seen)::value_type;
  EXPECT_EQ(seen, (std::vector<Row>{
                      // equal counts keep key order: "idle" before "timer"
                      {"Thread_1: pool", "pool", 50, "idle", {}},
                      {"Thread_2: pool", "pool", 50, "timer", {"timer_fire"}},  // summed, the first stack's frames
                      // labels in byte order: "" < "Thread_4" < "Thread_5"
                      {"Thread_6: ", "", 20, "idle", {}},
                      {"Thread_4", std::nullopt, 20, "cpu-work", {"hash"}},
                      {"Thread_5", std::nullopt, 20, "cpu-work", {"hash"}},
                      {"Thread_7: pool", "pool", 10, "io", {"recv"}},
                  }));
  EXPECT_EQ(report.dominant_cause, "timer dominates sampled wakeups with 50 samples on pool.");
  EXPECT_EQ(report.attribution_mode, "sampled-call-stack-heuristic");
  EXPECT_EQ(report.caveats,
            (std::vector<std::string>{
                "This is a sampled heuristic based on thread stack samples, not exact kernel wakeup accounting.",
                "Queue labels are only present when the sampled stack exposed one."}));
  EXPECT_EQ(report.sampled_process_ids, (std::vector<std::uint32_t>{20, 30}));
  EXPECT_EQ(report.captured_at_millis, 5u);
}

TEST(WakeupAttribution, NamesTheFirstGroupThatIsNotIdle) {
  const auto idle_then_timer = wakeup_attribution_from_profile(
      profile_of({stack("Thread_1", std::nullopt, 90, {}), stack("Thread_2", std::nullopt, 10, {"timer_cb"})}), 2);
  ASSERT_EQ(idle_then_timer.queue_breakdown.size(), 2u);
  EXPECT_EQ(idle_then_timer.dominant_cause, "timer dominates sampled wakeups with 10 samples on Thread_2.");

  const auto all_idle = wakeup_attribution_from_profile(
      profile_of({stack("Thread_1", std::nullopt, 90, {}), stack("Thread_2", std::nullopt, 10, {"timer_cb"})}), 1);
  ASSERT_EQ(all_idle.queue_breakdown.size(), 1u);
  EXPECT_EQ(all_idle.dominant_cause, std::nullopt);
  const std::string json = report_json_text(all_idle);
  EXPECT_NE(json.find("\"dominant_cause\":null,\"attribution_mode\":\"sampled-call-stack-heuristic\""), std::string::npos)
      << json;
}

TEST_F(SamplingReports, WakeupProfileKeepsThreeStacksForOneGroup) {
  sampler.texts[20] = graph({"21:io:40:recv_loop", "22:io:30:recv_loop", "23:-:20:hash", "24:-:10:hash"});
  const auto report = build_wakeup_attribution(source, sampler, "app:editor", 2, 1);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->queue_breakdown.size(), 1u);
  EXPECT_EQ(report->queue_breakdown[0].queue_label, "io");
  EXPECT_EQ(report->queue_breakdown[0].sample_count, 70u);
  EXPECT_EQ(report->dominant_cause, "io dominates sampled wakeups with 70 samples on io.");
  EXPECT_EQ(report->display_name, "Editor");
  EXPECT_EQ(report->duration_seconds, 2u);
}

}  // namespace
}  // namespace halvern_mcp::reports::process::sampling
