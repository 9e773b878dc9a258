#include "halvern/mcp/reports/process/dynamic_tool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "halvern/mcp/reports/process/memory/memory_regions.h"
#include "halvern/mcp/reports/process/sampling/stack_sampler.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/platform/testing/replay_command_runner.h"
#include "halvern/platform/testing/temp_tree.h"
#include "process_child.h"

namespace halvern_mcp::reports::process {
namespace {

using halvern_model::Json;
using halvern_platform::FileReader;
using halvern_platform::testing::ReplayCommandRunner;
using halvern_platform::testing::TempTree;

// Records what it was asked to sample and answers with an empty call graph per pid.
class RecordingSampler final : public sampling::StackSampler {
 public:
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> sample(
      std::span<const std::uint32_t> pids, std::uint64_t duration_seconds) const override {
    calls.push_back({std::vector<std::uint32_t>(pids.begin(), pids.end()), duration_seconds});
    if (!error.empty()) return std::unexpected(error);
    return std::vector<std::string>(pids.size(), "Call graph:\n");
  }
  struct Call {
    std::vector<std::uint32_t> pids;
    std::uint64_t duration_seconds = 0;
    friend bool operator==(const Call&, const Call&) = default;
  };
  mutable std::vector<Call> calls;
  std::string error;
};

class ToolRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    source_.snapshot = halvern_model::testing::make_snapshot(2, 1);
    auto& entity = source_.snapshot.entities[0];
    entity.entity_id = "app.editor";
    entity.display_name = "Editor";
    entity.components[0].kind = halvern_model::ComponentKind::Process;
    entity.components[0].process_id = 300;
    tree_.write("proc/300/smaps",
                "1000-2000 rw-p 00000000 00:00 0 [heap]\nSize: 8 kB\nRss: 4 kB\n"
                "3000-4000 r-xp 00000000 fe:00 5 /usr/bin/a\nSize: 4 kB\nRss: 4 kB\n");
    tree_.write("proc/42/status", "Name:\tsleep\nTgid:\t42\nPid:\t42\nPPid:\t1\n");
    runner_.reply_when([](const halvern_platform::CommandRequest&) { return true; },
                       halvern_platform::testing::exited(0, "p42\ncsleep\nLdev\nf3\nau\ntIPv4\no0t0\nPTCP\nn*:80\n"
                                                            "f4\nar\ntREG\nD0x803\ns5\ni7\nn/etc/hosts\n"));
  }
  [[nodiscard]] ProcessToolHost host() {
    process_action::ProcessActionHost action;
    action.own_pid = 1;
    action.self_executable = tree_.at("bin/halvern");  // no helper beside it
    action.sleep = [](std::chrono::milliseconds) {};
    return ProcessToolHost{inspection::InspectionHost{FileReader(tree_.path()), nullptr, std::nullopt, std::nullopt, 1},
                           FileReader(tree_.path()), resources::LsofTool{runner_, "/usr/bin/lsof"}, &sampler_,
                           std::move(action)};
  }
  [[nodiscard]] std::expected<ToolResult, std::string> run(DynamicToolRequest::Variant request) {
    return process_dynamic_tool_request(source_, DynamicToolRequest{std::move(request)}, host());
  }

  halvern_mcp::testing::FakeDataSource source_;
  TempTree tree_;
  ReplayCommandRunner runner_;
  RecordingSampler sampler_;
};

TEST_F(ToolRunner, MemoryBreakdownAndOpenResourcesBecomeToolResults) {
  auto memory = run(DynamicToolRequest::MemoryBreakdown{"app.editor", 1});
  ASSERT_TRUE(memory) << memory.error();
  auto expected = memory::build_entity_memory_breakdown(source_, "app.editor", 1, FileReader(tree_.path()));
  ASSERT_TRUE(expected);
  EXPECT_EQ(*memory, tool_json(*expected));
  const Json structured = Json::parse(memory->structured_content);
  EXPECT_EQ(structured["regions"].size(), 1u);
  EXPECT_EQ(structured["regions"][0]["region_type"], "heap");

  auto resources = run(DynamicToolRequest::ProcessOpenResources{42, 1});
  ASSERT_TRUE(resources) << resources.error();
  const Json open = Json::parse(resources->structured_content);
  EXPECT_EQ(open["resource_count"], 2);
  EXPECT_EQ(open["socket_count"], 1);
  EXPECT_EQ(open["returned"], 1);
  EXPECT_EQ(Json::parse(resources->text), open);  // small: the text is the report, indented
  EXPECT_EQ(runner_.requests().back().argv.back(), "42");
}

TEST_F(ToolRunner, InspectionReadsThroughTheDataSource) {
  auto inspected = run(DynamicToolRequest::ProcessInspect{static_cast<std::uint32_t>(::getpid())});
  ASSERT_TRUE(inspected) << inspected.error();
  EXPECT_FALSE(inspected->is_error);
  EXPECT_EQ(Json::parse(inspected->structured_content)["pid"], ::getpid());
  EXPECT_EQ(source_.calls(), (std::vector<std::string>{"latest_snapshot"}));
}

TEST_F(ToolRunner, BuilderErrorsPassThroughUnchanged) {
  EXPECT_EQ(run(DynamicToolRequest::ProcessInspect{1}).error(), "Refusing to inspect or signal protected pid 1.");
  EXPECT_EQ(run(DynamicToolRequest::ProcessOpenResources{0, 5}).error(),
            "Refusing to inspect or signal protected pid 0.");
  EXPECT_EQ(run(DynamicToolRequest::MemoryBreakdown{"nope", 3}).error(), "Unknown entity_id: nope");
  source_.errors["latest_snapshot"] = "engine is stopped";
  EXPECT_EQ(run(DynamicToolRequest::MemoryBreakdown{"app.editor", 3}).error(), "engine is stopped");
  // What the tool handler makes of it.
  EXPECT_EQ(tool_result_text(tool_error(run(DynamicToolRequest::ProcessInspect{0}).error())),
            R"({"content":[{"text":"Refusing to inspect or signal protected pid 0.","type":"text"}],"isError":true})");
}

TEST_F(ToolRunner, TextIsTheIndentedReportUpTo8192CompactBytes) {
  // Grow the display name until the compact report is exactly at the limit, then one more.
  auto& entity = source_.snapshot.entities[0];
  auto report = memory::build_entity_memory_breakdown(source_, "app.editor", 1, FileReader(tree_.path()));
  ASSERT_TRUE(report);
  const std::size_t base = report_value_text(*report).size();
  ASSERT_LT(base, kToolTextLimit);
  entity.display_name += std::string(kToolTextLimit - base, 'n');

  auto at_limit = run(DynamicToolRequest::MemoryBreakdown{"app.editor", 1});
  ASSERT_TRUE(at_limit);
  ASSERT_EQ(at_limit->structured_content.size(), kToolTextLimit);
  EXPECT_EQ(Json::parse(at_limit->text), Json::parse(at_limit->structured_content));
  EXPECT_NE(at_limit->text.find("\n  \"display_name\""), std::string::npos);

  entity.display_name += 'n';
  auto over = run(DynamicToolRequest::MemoryBreakdown{"app.editor", 1});
  ASSERT_TRUE(over);
  EXPECT_EQ(over->text, "Structured result attached (8193 bytes JSON).");
  EXPECT_EQ(over->structured_content.size(), 8193u);
}

TEST_F(ToolRunner, SamplingDurationsAreBoundedToOneToFifteenSeconds) {
  for (const auto& [asked, used] : {std::pair<std::uint64_t, std::uint64_t>{0, 1}, {60, 15}, {7, 7}}) {
    sampler_.calls.clear();
    auto sample = run(DynamicToolRequest::ProcessSample{42, asked, 3});
    ASSERT_TRUE(sample) << sample.error();
    EXPECT_EQ(Json::parse(sample->structured_content)["duration_seconds"], used);
    EXPECT_EQ(sampler_.calls, (std::vector<RecordingSampler::Call>{{{42}, used}}));

    sampler_.calls.clear();
    auto profile = run(DynamicToolRequest::ProfileEntity{"app.editor", asked, 3});
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(Json::parse(profile->structured_content)["sampled_process_ids"], Json::array({300}));
    auto wakeups = run(DynamicToolRequest::WakeupAttribution{"app.editor", asked, 3});
    ASSERT_TRUE(wakeups) << wakeups.error();
    EXPECT_EQ(Json::parse(wakeups->structured_content)["attribution_mode"], "sampled-call-stack-heuristic");
    EXPECT_EQ(sampler_.calls, (std::vector<RecordingSampler::Call>{{{300}, used}, {{300}, used}}));
  }
  sampler_.error = "sample 300: Operation not permitted (os error 1)";
  EXPECT_EQ(run(DynamicToolRequest::ProfileEntity{"app.editor", 1, 1}).error(), sampler_.error);
  EXPECT_EQ(run(DynamicToolRequest::ProcessSample{43, 1, 1}).error(), "Process 43 is not visible to ps right now.");
}

TEST_F(ToolRunner, ProcessActionNeverHonoursTheCallersHelperApproval) {
  halvern_mcp::testing::TestChild child(halvern_mcp::testing::TestChild::Ready{}, "sleep");
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait_for_state('S'));
  auto& component = source_.snapshot.entities[1].components[0];
  component.kind = halvern_model::ComponentKind::Process;
  component.process_id = child.pid();

  DynamicToolRequest::ProcessAction request;
  request.pid = child.pid();
  request.action = "terminate";
  request.dry_run = true;
  request.reason = "tidy up";
  request.privileged_helper_approved = true;
  auto preview = run(request);
  ASSERT_TRUE(preview) << preview.error();
  const Json report = Json::parse(preview->structured_content);
  EXPECT_EQ(report["privileged_helper_status"], "approved-but-unavailable");
  EXPECT_EQ(report["dry_run"], true);
  EXPECT_EQ(report["executed"], false);
  // Still sleeping, not stopped or a zombie: the preview sent nothing.
  EXPECT_TRUE(child.wait_for_state('S'));

  request.privileged_helper_approved = false;
  auto plain = run(request);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(Json::parse(plain->structured_content)["privileged_helper_status"], "not-requested");

  request.pid = 1;
  EXPECT_EQ(run(request).error(), "Refusing to inspect or signal protected pid 1.");
}

TEST_F(ToolRunner, ActionHistoryReadsTheDiagnostics) {
  auto history = run(DynamicToolRequest::ProcessActionHistory{60, 20});
  ASSERT_TRUE(history) << history.error();
  EXPECT_FALSE(history->is_error);
  EXPECT_TRUE(Json::parse(history->structured_content).is_object());
  source_.errors["query_diagnostics"] = "diagnostics store is closed";
  EXPECT_EQ(run(DynamicToolRequest::ProcessActionHistory{60, 20}).error(), "diagnostics store is closed");
}

TEST(BoundedSampleSeconds, ZeroIsOneAndAboveFifteenIsFifteen) {
  EXPECT_EQ(bounded_sample_seconds(0), 1u);
  EXPECT_EQ(bounded_sample_seconds(1), 1u);
  EXPECT_EQ(bounded_sample_seconds(15), 15u);
  EXPECT_EQ(bounded_sample_seconds(60), 15u);
}

TEST(ExtractToolErrorMessage, FirstTextItemOrTheFallback) {
  const struct {
    Json error;
    const char* message;
  } cases[] = {
      {Json::parse(tool_result_text(tool_error("pid 7 is gone"))), "pid 7 is gone"},
      {Json{{"content", {{{"text", ""}}}}}, ""},
      {Json{{"content", {{{"text", "first"}}, {{"text", "second"}}}}}, "first"},
      {Json{{"content", Json::array()}}, "tool request failed"},
      {Json{{"content", {{{"text", 5}}}}}, "tool request failed"},
      {Json{{"content", {{{"type", "text"}}}}}, "tool request failed"},
      {Json{{"content", {"plain"}}}, "tool request failed"},
      {Json{{"content", "text"}}, "tool request failed"},
      {Json::object(), "tool request failed"},
      {Json::array({1}), "tool request failed"},
      {Json(nullptr), "tool request failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_tool_error_message(c.error), c.message) << c.error.dump();
}

}  // namespace
}  // namespace halvern_mcp::reports::process
