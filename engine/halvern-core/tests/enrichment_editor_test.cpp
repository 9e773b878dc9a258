/*
 * Hand-built entity snapshots check how an editor is recognised, how a workspace path is read out
 * of a command line, and what both add to an entity. The first two tests call the recognition and
 * parsing functions directly. The later ones run add_editor_context, which edits the entity in
 * place and appends its components after the ones already there. That is why results are read by
 * fixed index, counted from the number of processes passed in.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "halvern/core/adapters/enrichment.h"

namespace {

namespace ha = halvern_core::adapters;
namespace hm = halvern_model;

hm::ComponentSnapshot process(std::optional<std::string> command_line,
                              std::optional<std::string> executable = std::nullopt) {
  hm::ComponentSnapshot c;
  c.command_line = std::move(command_line);
  c.executable_path = std::move(executable);
  return c;
}

hm::EntitySnapshot editor(std::string name, std::vector<hm::ComponentSnapshot> components,
                          std::optional<std::string> bundle = std::nullopt) {
  hm::EntitySnapshot e;
  e.entity_id = "id";
  e.display_name = std::move(name);
  e.bundle_id = std::move(bundle);
  e.components = std::move(components);
  return e;
}

TEST(EditorRecognition, ByLoweredNameOrBundleId) {
  struct Case {
    std::string name;
    std::optional<std::string> bundle;
    bool editor;
  };
  // Containing "code" is not enough for a name: "Codes" and "Code Helper (Plugin)" both fail. A
  // bundle id can still qualify an entity whose name does not, as the second helper row shows, and
  // "org.example.CURSOR" passes because case is ignored there too.
  const std::vector<Case> cases{
      {"Code", std::nullopt, true},
      {"Cursor", std::nullopt, true},
      {"VSCodium", std::nullopt, true},
      {"Code - Insiders", std::nullopt, true},
      {"Visual Studio Code", std::nullopt, true},
      {"Code Helper (Plugin)", std::nullopt, false},
      {"Code Helper (Plugin)", "com.microsoft.VSCode", true},
      {"Editor", "code", true},
      {"Editor", "org.example.CURSOR", true},
      {"Codes", "org.gnome.gedit", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ha::is_code_editor(editor(c.name, {}, c.bundle)), c.editor) << c.name;
  }
}

TEST(EditorWorkspace, CommandLineHeuristic) {
  struct Case {
    std::string line;
    std::optional<std::string> executable;
    std::optional<std::string> workspace;
  };
  // An empty --folder-uri= gives a present but empty path, not nullopt, and %20 is kept undecoded.
  // Without a URI flag an absolute path on the line is taken, but the editor's own binary is
  // passed over. In the cursor row /snap/x, /app/y, the mount path and /q are passed over as well,
  // leaving /srv/w from inside the quotes. A no-break space separates words like a plain one.
  const std::vector<Case> cases{
      {"code --folder-uri=file:///Users/me/project", std::nullopt, "/Users/me/project"},
      {"code --file-uri=\"file:///home/me/a.txt\"", std::nullopt, "/home/me/a.txt"},
      {"code --folder-uri=", std::nullopt, ""},
      {"code --folder-uri=file:///home/me/a%20b", std::nullopt, "/home/me/a%20b"},
      {"/Applications/Visual Studio Code.app/Contents/MacOS/Electron", std::nullopt, std::nullopt},
      {"/usr/share/code/code --type=extensionHost /home/me/work", "/usr/share/code/code", "/home/me/work"},
      {"/home/me/bin/code /home/me/work", "/home/me/bin/code", "/home/me/work"},
      {"/opt/cursor/cursor /snap/x /app/y /tmp/.mount_abc/z \"/q /srv/w\"", std::nullopt, "/srv/w"},
      {"code\u00a0/home/me/nbsp", std::nullopt, "/home/me/nbsp"},
      {"code --verbose relative/path", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ha::workspace_from_command_line(c.line, c.executable), c.workspace) << c.line;
  }
}

TEST(EditorContext, CountsWorkspaceComponentsAndBadges) {
  // Five processes go in, so the added components start at index 5. The watcher line mentions a
  // watcher twice yet counts as one, and the process without a command line adds to no count.
  auto e = editor("Code", {process("code --type=extensionHost"), process("code --type=extensionHost"),
                           process("code --type=fileWatcher watcherService"), process(std::nullopt),
                           process("code --folder-uri=file:///Users/me/project")});
  ha::add_editor_context(e);
  ASSERT_EQ(e.components.size(), 8u);
  const auto& workspace = e.components[5];
  EXPECT_EQ(workspace.title, "Workspace");
  EXPECT_EQ(workspace.detail, "/Users/me/project");
  ASSERT_TRUE(workspace.provenance.has_value());
  EXPECT_EQ(workspace.provenance->label, "VS Code workspace context");
  EXPECT_EQ(workspace.provenance->confidence, hm::AttributionConfidence::Low);
  EXPECT_EQ(workspace.adapter_context->kind, hm::AdapterContextKind::VsCodeWorkspace);
  EXPECT_EQ(workspace.adapter_context->workspace_path, "/Users/me/project");
  const auto& hosts = e.components[6];
  EXPECT_EQ(hosts.title, "Extension Host");
  EXPECT_EQ(hosts.detail, "2 extension host process(es)");
  EXPECT_FALSE(hosts.provenance.has_value());
  EXPECT_EQ(hosts.adapter_context->status, "extension-host");
  EXPECT_EQ(hosts.adapter_context->process_count, 2u);
  // The path comes from the fifth process and is shared with the host component, although neither
  // host's own command line names a folder.
  EXPECT_EQ(hosts.adapter_context->workspace_path, "/Users/me/project");
  const auto& runtime = e.components[7];
  EXPECT_EQ(runtime.title, "Editor runtime");
  EXPECT_EQ(runtime.detail, "1 watcher(s)");
  EXPECT_EQ(runtime.adapter_context->process_count, 1u);
  EXPECT_EQ(e.badges, (std::vector<std::string>{"vscode-extension-host", "vscode-live"}));

  // Badges once over a second pass; components are added again.
  ha::add_editor_context(e);
  EXPECT_EQ(e.badges.size(), 2u);
}

TEST(EditorContext, LinuxEditorSkipsItsOwnBinary) {
  auto e = editor("Visual Studio Code",
                  {process("/usr/share/code/code", "/usr/share/code/code"),
                   process("/usr/share/code/code --type=ptyHost --type=shared-process", "/usr/share/code/code"),
                   process("/usr/share/code/code /home/me/project", "/usr/share/code/code")},
                  "code");
  ha::add_editor_context(e);
  ASSERT_EQ(e.components.size(), 5u);
  // The first two processes offer only the editor's binary as a path, so the workspace has to come
  // from the third.
  EXPECT_EQ(e.components[3].detail, "/home/me/project");
  EXPECT_EQ(e.components[4].detail, "1 pty host(s) · 1 shared process(es)");
  // One process carries both --type flags, so this is a sum of roles, 1 + 1, and not a number of
  // distinct processes.
  EXPECT_EQ(e.components[4].adapter_context->process_count, 2u);
  EXPECT_EQ(e.badges, (std::vector<std::string>{"vscode-live"}));
}

TEST(EditorContext, NothingWithoutHints) {
  // Each entity lacks something different: the first has no processes, the second names only its
  // own binary, and the third has good hints but is not an editor.
  for (auto e : {editor("Code", {}), editor("Code", {process("/usr/share/code/code", "/usr/share/code/code")}),
                 editor("Firefox", {process("firefox --type=extensionHost /home/me")})}) {
    const auto before = e;
    ha::add_editor_context(e);
    EXPECT_EQ(e, before) << e.display_name;
  }
}

}  // namespace
