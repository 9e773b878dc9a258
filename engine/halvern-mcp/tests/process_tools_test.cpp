// The process tools: the bounds each handler puts on its arguments, actions on a child
// this test starts, helper approval over MCP, the lsof deadline and a stop that ends a
// running sample.
#include "halvern/mcp/tools/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "halvern/mcp/reports/process/resources/open_resources.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/platform/testing/temp_tree.h"
#include "process_action_support.h"
#include "process_child.h"
#include "tool_outcomes.h"

namespace halvern_mcp::tools::process {
namespace {

using halvern_mcp::testing::FakeDataSource;
using halvern_mcp::testing::GroupGuard;
using halvern_mcp::testing::TestChild;
using halvern_mcp::testing::live_process;
using halvern_mcp::testing::snapshot_of;
using halvern_mcp::testing::structured_result;
using halvern_mcp::testing::tool_error_text;
using halvern_model::Json;
using R = DynamicToolRequest;

// Keeps every request and answers with an empty report.
struct RecordingRunner {
  std::vector<DynamicToolRequest> requests;
  ProcessToolRunner runner() {
    return [this](const DynamicToolRequest& request) -> std::expected<ToolResult, std::string> {
      requests.push_back(request);
      return tool_json(Json::object());
    };
  }
};

template <class V>
V recorded(std::string_view tool, const char* arguments) {
  RecordingRunner recorder;
  auto outcome = run_process_tool(tool, Json::parse(arguments), recorder.runner());
  EXPECT_TRUE(outcome.has_value()) << tool << " " << arguments;
  EXPECT_EQ(recorder.requests.size(), 1u);
  if (recorder.requests.size() != 1) return V{};
  const V* value = std::get_if<V>(&recorder.requests[0].value);
  EXPECT_NE(value, nullptr) << tool;
  return value != nullptr ? *value : V{};
}

TEST(ProcessToolBounds, EachToolBoundsItsArgumentsBeforeTheRunner) {
  struct SampleCase {
    const char* arguments;
    std::uint64_t seconds;
    std::uint64_t stacks;
  };
  for (const auto& c : {SampleCase{R"({"pid":42})", 3, 5}, SampleCase{R"({"pid":42,"duration_seconds":0})", 1, 5},
                        SampleCase{R"({"pid":42,"duration_seconds":40,"top_stacks":0})", 15, 1},
                        SampleCase{R"({"pid":42,"top_stacks":99})", 3, 99}}) {
    const auto sample = recorded<R::ProcessSample>("halvern_process_sample", c.arguments);
    EXPECT_EQ(sample.pid, 42u);
    EXPECT_EQ(sample.duration_seconds, c.seconds) << c.arguments;
    EXPECT_EQ(sample.top_stacks, c.stacks) << c.arguments;
  }
  const auto profile =
      recorded<R::ProfileEntity>("halvern_profile_entity", R"({"entity_id":"app:x","duration_seconds":40,"top_stacks":0})");
  EXPECT_EQ(profile.entity_id, "app:x");
  EXPECT_EQ(profile.duration_seconds, 15u);
  EXPECT_EQ(profile.top_stacks, 1u);
  const auto wakeups = recorded<R::WakeupAttribution>("halvern_wakeup_attribution",
                                                      R"({"entity_id":"app:x","duration_seconds":0})");
  EXPECT_EQ(wakeups.duration_seconds, 1u);
  EXPECT_EQ(wakeups.top_stacks, 5u);

  struct LimitCase {
    const char* arguments;
    std::uint64_t limit;
  };
  for (const auto& c : {LimitCase{R"({"pid":7,"limit":0})", 1}, LimitCase{R"({"pid":7,"limit":10000})", 500},
                        LimitCase{R"({"pid":7})", 80}}) {
    EXPECT_EQ(recorded<R::ProcessOpenResources>("halvern_process_open_resources", c.arguments).limit, c.limit)
        << c.arguments;
  }

  struct HistoryCase {
    const char* arguments;
    std::uint64_t window;
    std::uint64_t limit;
  };
  for (const auto& c : {HistoryCase{"{}", 60, 25}, HistoryCase{R"({"window_minutes":0,"limit":0})", 1, 1},
                        HistoryCase{R"({"window_minutes":100000,"limit":1000})", 100000, 200}}) {
    const auto history = recorded<R::ProcessActionHistory>("halvern_process_action_history", c.arguments);
    EXPECT_EQ(history.window_minutes, c.window) << c.arguments;
    EXPECT_EQ(history.limit, c.limit) << c.arguments;
  }

  EXPECT_EQ(recorded<R::MemoryBreakdown>("halvern_memory_breakdown", R"({"entity_id":"e","top_regions":0})").top_regions,
            1u);
  EXPECT_EQ(recorded<R::MemoryBreakdown>("halvern_memory_breakdown", R"({"entity_id":"e"})").top_regions, 10u);
  // Pids are the report's to refuse, not the handler's.
  EXPECT_EQ(recorded<R::ProcessInspect>("halvern_process_inspect", R"({"pid":1})").pid, 1u);

  const auto action = recorded<R::ProcessAction>(
      "halvern_process_action",
      R"({"pid":9,"action":"continue","reason":"r","action_id":"a1","expected_targets":[{"pid":9}],)"
      R"("restore_nice_value":3,"privileged_helper_approved":true})");
  EXPECT_EQ(action.action, "continue");
  EXPECT_TRUE(action.dry_run);
  EXPECT_EQ(action.reason, "r");
  EXPECT_EQ(action.action_id, "a1");
  ASSERT_EQ(action.expected_targets.size(), 1u);
  EXPECT_EQ(action.expected_targets[0].pid, 9u);
  EXPECT_EQ(action.restore_nice_value, 3);
}

TEST(ProcessToolBounds, RunnerErrorsBecomeToolErrorsAndBadArgumentsRequestErrors) {
  ProcessToolRunner failing = [](const DynamicToolRequest&) -> std::expected<ToolResult, std::string> {
    return std::unexpected(std::string("Unknown entity_id: nope"));
  };
  auto failed = run_process_tool("halvern_memory_breakdown", Json::parse(R"({"entity_id":"nope"})"), failing);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(*failed, tool_error("Unknown entity_id: nope"));

  RecordingRunner recorder;
  auto undecodable = run_process_tool("halvern_process_sample", Json::parse(R"({"duration_seconds":1})"),
                                      recorder.runner());
  ASSERT_FALSE(undecodable.has_value());
  EXPECT_EQ(undecodable.error()["code"], kInvalidParams);
  EXPECT_TRUE(recorder.requests.empty());
}

class ProcessTools : public ::testing::Test {
 protected:
  ProcessTools() : source_(std::make_shared<FakeDataSource>()), server_(source_, nullptr, &running_) {}

  std::atomic<bool> running_{true};
  std::shared_ptr<FakeDataSource> source_;
  HalvernMcpServer server_;
};

TEST_F(ProcessTools, PreviewThenTerminateEndsTheChild) {
  TestChild child(TestChild::Ready{}, "action-target");
  ASSERT_TRUE(child.started());
  GroupGuard group(child.pid());
  source_->snapshot = snapshot_of({live_process(child.pid())});
  const std::string pid = std::to_string(child.pid());

  const Json preview = structured_result(server_.tool_process_action(Json::parse(R"({"pid":)" + pid + R"(,"action":"terminate"})")));
  ASSERT_TRUE(preview.is_object());
  EXPECT_EQ(preview["executed"], false);
  ASSERT_EQ(preview["target_identities"].size(), 1u);

  EXPECT_EQ(tool_error_text(server_.tool_process_action(
                Json::parse(R"({"pid":)" + pid + R"(,"action":"terminate","dry_run":false})"))),
            "Refusing process action: execution requires expected_targets from a dry-run preview.");
  EXPECT_EQ(tool_error_text(server_.tool_process_action(Json::parse(R"({"pid":)" + pid + R"(,"action":"explode"})"))),
            "Unsupported process action 'explode'. Use terminate, force-kill, suspend, resume, terminate-tree, "
            "force-kill-tree, lower-priority, or normal-priority.");
  const Json alias = structured_result(server_.tool_process_action(Json::parse(R"({"pid":)" + pid + R"(,"action":"continue"})")));
  EXPECT_TRUE(alias.is_object()) << "an alias of resume is accepted";

  Json execute = {{"pid", child.pid()},
                  {"action", "terminate"},
                  {"dry_run", false},
                  {"expected_targets", preview["target_identities"]}};
  if (preview.contains("action_id")) execute["action_id"] = preview["action_id"];
  const Json done = structured_result(server_.tool_process_action(execute));
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(done["executed"], true);
  EXPECT_EQ(done["success"], true);
  EXPECT_TRUE(child.wait_for_state('Z'));
}

TEST_F(ProcessTools, ProtectedPidIsRefused) {
  EXPECT_EQ(tool_error_text(server_.tool_process_inspect(Json::parse(R"({"pid":1})"))),
            "Refusing to inspect or signal protected pid 1.");
}

TEST_F(ProcessTools, ApprovalOverMcpNeverRunsTheHelper) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  // The helper the system host would find: beside the running executable.
  const auto helper = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "halvern-helper";
  ASSERT_FALSE(std::filesystem::exists(helper)) << "a helper already lies at " << helper;
  halvern_platform::testing::TempTree runs;
  const std::string record = runs.at("helper-ran");
  {
    std::FILE* file = std::fopen(helper.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "#!/bin/sh\necho \"$@\" >> '%s'\nsignal=$2\nshift 2\nkill -s \"$signal\" \"$@\"\n", record.c_str());
    std::fclose(file);
    ::chmod(helper.c_str(), 0700);
  }
  struct RemoveHelper {
    std::filesystem::path path;
    ~RemoveHelper() { std::filesystem::remove(path); }
  } remove_helper{helper};

  // Another user's child: the plain road is refused, which is when an approved helper runs.
  TestChild child(TestChild::Ready{}, "action-target", {"drop-user"});
  ASSERT_TRUE(child.started());
  GroupGuard group(child.pid());
  source_->snapshot = snapshot_of({live_process(child.pid())});
  const Json preview = structured_result(server_.tool_process_action({{"pid", child.pid()}, {"action", "force-kill"}}));
  ASSERT_TRUE(preview.is_object());
  const Json done = structured_result(server_.tool_process_action({{"pid", child.pid()},
                                                            {"action", "force-kill"},
                                                            {"dry_run", false},
                                                            {"privileged_helper_approved", true},
                                                            {"expected_targets", preview["target_identities"]}}));
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(done["success"], false);
  EXPECT_EQ(done["privileged_helper_status"], "approved-but-unavailable");
  EXPECT_FALSE(std::filesystem::exists(record)) << "the helper ran";
  EXPECT_TRUE(child.wait_for_state('S'));
}

TEST_F(ProcessTools, LsofPastItsDeadlineIsKilledAndReported) {
  TestChild child(TestChild::Ready{}, "action-target");
  ASSERT_TRUE(child.started());
  GroupGuard group(child.pid());
  halvern_platform::testing::TempTree bin;
  bin.write("lsof", "#!/bin/sh\nexec sleep 600\n");
  ASSERT_EQ(::chmod(bin.at("lsof").c_str(), 0755), 0);
  const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.path() + ":" + old_path).c_str(), 1);
  reports::process::resources::set_lsof_deadline_for_testing(std::chrono::milliseconds(300));
  auto outcome = server_.tool_process_open_resources({{"pid", child.pid()}});
  reports::process::resources::set_lsof_deadline_for_testing(reports::process::resources::kLsofDeadline);
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(tool_error_text(outcome), "run lsof: timed out after 300 ms");
}

TEST_F(ProcessTools, StopOfTheServerEndsARunningSample) {
  TestChild child(TestChild::Ready{}, "sleeper");
  ASSERT_TRUE(child.started());
  GroupGuard group(child.pid());
  auto sample = std::async(std::launch::async, [&] {
    return server_.tool_process_sample({{"pid", child.pid()}, {"duration_seconds", 15}});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  running_.store(false);
  EXPECT_EQ(tool_error_text(sample.get()), "MCP server stopped");
}

TEST_F(ProcessTools, ProcessTreeOfTheSnapshotAndOfAnUnknownEntity) {
  source_->snapshot = snapshot_of({{4242, std::nullopt, 1000, "/usr/bin/editor"}});
  source_->snapshot.sequence = 3;
  auto tree = server_.tool_entity_process_tree(Json::parse(R"({"entity_id":"entity-test"})"));
  ASSERT_TRUE(tree.has_value());
  ASSERT_FALSE(tree->is_error) << tree->text;
  const Json report = Json::parse(tree->structured_content);
  EXPECT_EQ(report["root_entity_id"], "entity-test");
  EXPECT_EQ(Json::parse(tree->text), report);
  EXPECT_EQ(tool_error_text(server_.tool_entity_process_tree(Json::parse(R"({"entity_id":"nope"})"))),
            "Unknown entity_id: nope");
  EXPECT_FALSE(server_.tool_entity_process_tree(Json::object()).has_value());
}

}  // namespace
}  // namespace halvern_mcp::tools::process
