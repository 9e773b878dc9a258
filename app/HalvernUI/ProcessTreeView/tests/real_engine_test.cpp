// A real process family seen by libhalvern_ffi in a home of its own: a shell with two
// sleeping children, in a process group of its own, nests both children one level under
// the shell in the tree of the entity that holds it, whichever entities the engine made.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "halvern/bindings/monitor_engine.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/processtreeview/process_tree.h"

namespace halvern_ui {
namespace {

// The pids whose parent is pid, from /proc.
std::set<std::uint32_t> childrenOf(pid_t pid) {
  std::set<std::uint32_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    char state = 0;
    long parent = 0;
    fields >> state >> parent;
    if (parent == pid) out.insert(static_cast<std::uint32_t>(std::stoul(name)));
  }
  return out;
}

// sh with two sleeping children, in a process group of its own.
class Family {
 public:
  Family() : group_({.argv = {"sh", "-c", "sleep 600 & sleep 600 & wait"}}) {}
  [[nodiscard]] pid_t pid() const { return group_.pid(); }

 private:
  halvern_platform::testing::ChildGroup group_;
};

const EntitySnapshot* holding(const std::vector<EntitySnapshot>& entities, std::uint32_t pid) {
  for (const auto& entity : entities) {
    for (const auto& component : entity.components) {
      if (component.process_id == pid) return &entity;
    }
  }
  return nullptr;
}

TEST(ProcessTreeRealEngine, AShellWithTwoSleepsNestsThemUnderIt) {
  halvern_platform::testing::TemporaryHome home;
  Family family;
  ASSERT_GT(family.pid(), 0);
  const auto shell = static_cast<std::uint32_t>(family.pid());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::set<std::uint32_t> sleeps;
  while ((sleeps = childrenOf(family.pid())).size() < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(sleeps.size(), 2u);

  halvern_bindings::MonitorEngine engine;
  // The first ticks of a sanitized build can take a while on a busy machine.
  until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  halvern_bindings::SystemSnapshot snapshot;
  const auto complete = [&] {
    return holding(snapshot.entities, shell) != nullptr &&
           std::ranges::all_of(sleeps, [&](std::uint32_t pid) { return holding(snapshot.entities, pid) != nullptr; });
  };
  while (std::chrono::steady_clock::now() < until) {
    if (engine.latestSequence() > 0) {
      snapshot = engine.latestSnapshot();
      if (complete()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(complete()) << "the engine never listed the shell and both sleeps";

  const EntitySnapshot& entity = *holding(snapshot.entities, shell);
  const auto rows = buildTree(entity, snapshot.entities, std::span<const EntitySnapshot>(&entity, 1));
  const auto at = std::ranges::find_if(rows, [&](const TreeNode& row) { return row.pid == shell; });
  ASSERT_NE(at, rows.end());
  EXPECT_EQ(at->title, "sh");
  EXPECT_EQ(at->processCount, 3);
  ASSERT_TRUE(at->detail.has_value());
  EXPECT_TRUE(at->detail->starts_with("3 processes in group")) << *at->detail;
  ASSERT_GE(rows.end() - at, 3);
  std::set<std::uint32_t> nested;
  for (auto child = at + 1; child != at + 3; ++child) {
    EXPECT_EQ(child->depth, at->depth + 1);
    EXPECT_EQ(child->title, "sleep");
    if (child->pid) nested.insert(*child->pid);
  }
  EXPECT_EQ(nested, sleeps);
}

}  // namespace
}  // namespace halvern_ui
