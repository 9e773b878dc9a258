// The editor context on the real machine: a process named code with an extension-host
// command line goes through collection, identity, entity building and enrichment.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "halvern/collector/collector.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/core/pipeline.h"
#include "halvern/identity/facts_reader.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/temp_tree.h"

namespace {

namespace hm = halvern_model;

TEST(EditorContextRealMachine, ACodeProcessShowsItsWorkspace) {
  halvern_platform::testing::TempTree tree;
  const std::filesystem::path bin = std::filesystem::path(tree.path()) / "bin";
  const std::filesystem::path work = std::filesystem::path(tree.path()) / "work";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(work);
  // A shell copied under the editor's name; the trailing ":" keeps it from exec'ing sleep,
  // so the process named code stays alive with this command line.
  const std::filesystem::path code = bin / "code";
  std::filesystem::copy_file("/bin/bash", code);
  halvern_platform::testing::ChildGroup editor(
      {.argv = {code.string(), "-c", "sleep 600; :", "--type=extensionHost", work.string()}});
  const pid_t pid = editor.pid();

  halvern_collector::Collector collector;
  halvern_identity::platform::PlatformFactsReader facts;
  std::vector<hm::EntitySnapshot> entities;
  const hm::EntitySnapshot* found = nullptr;
  // The first collection has no rates yet; the child may need a moment to exec.
  for (int pass = 0; pass < 20 && !found; ++pass) {
    const auto raw = collector.collect();
    auto out = halvern_core::pipeline::run_entity_pipeline(facts, raw.processes, raw.sample_interval_millis,
                                                           hm::HostSnapshot{}, std::nullopt);
    entities = std::move(out.entities);
    halvern_core::adapters::AdapterManager manager;
    manager.enrich_entities(entities, {});
    for (const auto& entity : entities) {
      const bool ours = std::any_of(entity.components.begin(), entity.components.end(),
                                    [&](const hm::ComponentSnapshot& c) { return c.process_id == static_cast<std::uint32_t>(pid); });
      if (ours) found = &entity;
    }
    if (!found) ::usleep(100'000);
  }
  ASSERT_NE(found, nullptr) << "the code process was not collected";
  const auto workspace = std::find_if(found->components.begin(), found->components.end(), [](const auto& c) {
    return c.adapter_context && c.adapter_context->kind == hm::AdapterContextKind::VsCodeWorkspace;
  });
  ASSERT_NE(workspace, found->components.end()) << found->display_name;
  EXPECT_EQ(workspace->adapter_context->workspace_path, work.string());
  const auto has_badge = [&](std::string_view badge) {
    return std::find(found->badges.begin(), found->badges.end(), badge) != found->badges.end();
  };
  EXPECT_TRUE(has_badge("vscode-extension-host"));
  EXPECT_TRUE(has_badge("vscode-live"));
}

}  // namespace
