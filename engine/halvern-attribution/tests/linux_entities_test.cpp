// Entity building over Linux process trees: systemd, desktop scopes, sandboxes,
// containers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvern/attribution/attribution.h"
#include "halvern/identity/testing/samples.h"

namespace halvern_attribution {
namespace {

using halvern_identity::PlatformFacts;
using halvern_identity::resolve;
using halvern_identity::testing::process;
using halvern_model::AttributionConfidence;
using halvern_model::ComponentSnapshot;
using halvern_model::EntitySnapshot;
using halvern_model::ProvenanceKind;
using halvern_model::ProvenanceSnapshot;

constexpr AttributionConfidence kHighConfidence = AttributionConfidence::High;
constexpr AttributionConfidence kMediumConfidence = AttributionConfidence::Medium;
// Ends without a slash, so each path built from it has to begin its own part with one. It stands
// for the user manager, pid 1000 in the samples, whose children sit under app.slice.
const std::string kUser = "/user.slice/user-1000.slice/user@1000.service";
// 16 characters plus 48 gives the 64 of a full container id. The provenance label expected for pid
// 703 keeps just the first 12, "0123456789ab".
const std::string kContainerId = "0123456789abcdef" + std::string(48, 'e');

// Builds one fixed process tree and runs it through resolve() and build_entities(). GoogleTest
// makes a new fixture for each TEST_F, so tests share no state and only read the result.
class LinuxEntities : public ::testing::Test {
 protected:
  // The order matters: samples and facts must both be filled before the last statement derives
  // entities_ from them. The parent pids link the samples into one tree rooted at pid 1, so
  // changing a parent also changes the launch lineage that the tests expect.
  LinuxEntities() {
    samples_ = {
        process(1, std::nullopt, "systemd", "/usr/lib/systemd/systemd"),
        process(1000, 1, "systemd", "/usr/lib/systemd/systemd", {"/lib/systemd/systemd", "--user"}),
        process(900, 1000, "gnome-shell", "/usr/bin/gnome-shell"),
        process(5000, 900, "chromium", "/usr/lib/chromium/chromium"),
        process(5002, 5000, "chromium", "/usr/lib/chromium/chromium",
                {"/usr/lib/chromium/chromium", "--type=renderer"}),
        process(3000, 1000, "bwrap", "/usr/bin/bwrap"),
        process(3002, 3000, "gnome-text-editor", "/app/bin/gnome-text-editor"),
        process(4100, 900, "firefox", "/snap/firefox/4000/usr/lib/firefox/firefox"),
        process(4400, 1000, "nextcloud", "/usr/bin/nextcloud"),
        process(600, 1, "cron", "/usr/sbin/cron"),
        process(700, 1, "dockerd", std::nullopt),
        process(702, 1, "containerd-shim", "/usr/bin/containerd-shim-runc-v2"),
        process(703, 702, "nginx", std::nullopt, {"nginx: master process"}),
        process(2000, 1000, "gnome-session-binary", "/usr/libexec/gnome-session-binary"),
        process(2001, 2000, "tracker-miner", "/usr/libexec/tracker-miner-fs-3"),
        process(1500, 1000, "gvfsd", "/usr/libexec/gvfsd"),
    };
    // Keyed by pid. Pids 1, 900, 1000, 1500, 2000 and 2001 have no entry on purpose of the lineage
    // cases: 1500 and 2001 are expected to be explained by their ancestors alone, so adding a
    // cgroup for either would take that path out of the test.
    facts_.cgroups = {
        {5000, kUser + "/app.slice/app-gnome-chromium-5000.scope"},
        {5002, kUser + "/app.slice/app-gnome-chromium-5000.scope"},
        {3000, kUser + "/app.slice/app-flatpak-org.gnome.TextEditor-3000.scope"},
        {3002, kUser + "/app.slice/app-flatpak-org.gnome.TextEditor-3000.scope"},
        {4100, kUser + "/app.slice/snap.firefox.firefox-5f3c2a.scope"},
        {4400, kUser + "/app.slice/app-com.nextcloud.desktopclient.nextcloud@autostart.service"},
        {600, "/system.slice/cron.service"},
        {700, "/system.slice/docker.service"},
        {702, "/system.slice/containerd.service"},
        {703, "/system.slice/docker-" + kContainerId + ".scope"},
    };
    // These supply the display names "Chromium" and "Text Editor" checked below. The second entry
    // has no executable path, so the editor has to be matched by its app id, which appears in its
    // scope name.
    facts_.desktop_entries = {{"chromium", "Chromium", "/usr/bin/chromium", "chromium"},
                              {"org.gnome.TextEditor", "Text Editor", std::nullopt, "x"}};
    entities_ = build_entities(samples_, resolve(samples_, facts_), std::nullopt, facts_);
  }

  // Returns a reference into entities_, valid as long as the fixture is alive.
  const EntitySnapshot& entity(std::string_view id) const {
    for (const EntitySnapshot& e : entities_) {
      if (e.entity_id == id) return e;
    }
    // An unknown id throws, which GoogleTest reports as a failure of the running test, so callers
    // need no null check.
    throw std::runtime_error("no entity " + std::string(id));
  }

  // Searches the components of all entities, so a test can check a pid without knowing which
  // entity it was grouped into.
  const ComponentSnapshot& component(std::uint32_t pid) const {
    for (const EntitySnapshot& e : entities_) {
      for (const ComponentSnapshot& c : e.components) {
        if (c.process_id == pid) return c;
      }
    }
    throw std::runtime_error("no component " + std::to_string(pid));
  }

  std::vector<RawProcessSample> samples_;
  PlatformFacts facts_;
  std::vector<EntitySnapshot> entities_;
};

TEST_F(LinuxEntities, ComponentProvenanceFromCgroupsAndLineage) {
  // launched_by is checked apart from provenance because it need not name the direct parent. Pid
  // 5000 has parent 900, gnome-shell, yet the expected launcher is the service manager at pid
  // 1000.
  struct Case {
    std::uint32_t pid;
    ProvenanceSnapshot provenance;
    std::string launched_by;
  };
  // Labels come from the unit name with its wrapping removed:
  // "app-flatpak-org.gnome.TextEditor-3000.scope" gives org.gnome.TextEditor, and
  // "snap.firefox.firefox-5f3c2a.scope" gives firefox. Rows backed by a unit expect high
  // confidence, while the helper and session manager rows, which rest on ancestry, expect medium.
  const std::vector<Case> cases = {
      {5000,
       {ProvenanceKind::UserLaunch, "Desktop launch of chromium via gnome", "desktop launch scope",
        kHighConfidence},
       "systemd service manager (pid 1000)"},
      {5002,
       {ProvenanceKind::HelperTree, "App helper subprocess", "same-entity ancestor lineage",
        kMediumConfidence},
       "chromium (pid 5000)"},
      {3000,
       {ProvenanceKind::UserLaunch, "Flatpak app org.gnome.TextEditor", "desktop launch scope",
        kHighConfidence},
       "systemd service manager (pid 1000)"},
      {4100,
       {ProvenanceKind::UserLaunch, "Snap app firefox", "desktop launch scope", kHighConfidence},
       "systemd service manager (pid 1000)"},
      {4400,
       {ProvenanceKind::LoginItem, "XDG autostart com.nextcloud.desktopclient.nextcloud",
        "xdg autostart unit", kHighConfidence},
       "systemd service manager (pid 1000)"},
      {600,
       {ProvenanceKind::ServiceManager, "systemd unit cron.service", "systemd unit cgroup", kHighConfidence},
       "systemd service manager (pid 1)"},
      {703,
       {ProvenanceKind::ContainerWorkload, "Docker container 0123456789ab",
        "container cgroup scope", kHighConfidence},
       "containerd-shim (pid 702)"},
      {2001,
       {ProvenanceKind::LoginItem, "Autostart via gnome-session-binary",
        "session manager lineage", kMediumConfidence},
       "gnome-session-binary session launcher (pid 2000)"},
      // No unit known: the nearest service manager by name.
      {1500,
       {ProvenanceKind::ServiceManager, "systemd service manager", "systemd lineage", kHighConfidence},
       "systemd service manager (pid 1000)"},
  };
  // The trace adds the pid to a failure message. A mismatch lets the remaining rows run, but a pid
  // with no component throws and ends the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid);
    EXPECT_EQ(component(c.pid).provenance, c.provenance);
    EXPECT_EQ(component(c.pid).launched_by, c.launched_by);
  }
}

TEST_F(LinuxEntities, EntityProvenanceAndSummaries) {
  // The id is the directory that holds the executable, which pids 5000 and 5002 share, so browser
  // and renderer form one entity.
  const EntitySnapshot& chromium = entity("bundle-path:/usr/lib/chromium");
  EXPECT_EQ(chromium.display_name, "Chromium");
  EXPECT_EQ(chromium.bundle_id, "chromium");
  // The two components have different launchers, 5000 under pid 1000 and 5002 under pid 5000, so
  // the summary names both.
  EXPECT_EQ(chromium.launcher_summary,
            "mixed lineage via chromium (pid 5000), systemd service manager (pid 1000)");
  // Mixed lineage costs confidence: component 5000 is high by itself, but the entity drops to
  // medium and its evidence text gains the "mixed" suffix.
  EXPECT_EQ(chromium.primary_provenance,
            (ProvenanceSnapshot{ProvenanceKind::UserLaunch, "User-launched app",
                                "desktop launch scope; mixed component launch lineage", kMediumConfidence}));

  // With a single launcher there is no "mixed" wording and confidence stays high.
  const EntitySnapshot& cron = entity("process-path:/usr/sbin/cron");
  EXPECT_EQ(cron.launcher_summary, "systemd service manager (pid 1)");
  EXPECT_EQ(cron.primary_provenance,
            (ProvenanceSnapshot{ProvenanceKind::ServiceManager, "systemd-managed service",
                                "systemd lineage", kHighConfidence}));

  const EntitySnapshot& docker = entity("process:docker");
  EXPECT_EQ(docker.display_name, "Docker");
  // Counts 700, 702 and 703: the containerized nginx is folded into the runtime's entity and gets
  // none of its own.
  EXPECT_EQ(docker.metrics.process_count, 3u);
  EXPECT_EQ(
      docker.primary_provenance,
      (ProvenanceSnapshot{ProvenanceKind::ContainerWorkload, "Container runtime",
                          "container runtime lineage; mixed component launch lineage", kMediumConfidence}));
  // dockerd and the container's process show no executable path (other users' files).
  EXPECT_THAT(docker.attribution_notes,
              ::testing::Contains("2 process component(s) are missing an executable path, so "
                                  "attribution is based on process-tree heuristics."));

  // The app id is lowercased in the entity id, although the cgroup spells it TextEditor.
  const EntitySnapshot& editor = entity("bundle-path:app:org.gnome.texteditor");
  EXPECT_EQ(editor.display_name, "Text Editor");
  // The entity shows the app's own binary, not /usr/bin/bwrap, even though the sandbox process
  // 3000 is the parent.
  EXPECT_EQ(editor.executable_path, "/app/bin/gnome-text-editor");
  EXPECT_EQ(editor.metrics.process_count, 2u);

  // The id comes from the autostart unit name, not from the path /usr/bin/nextcloud.
  const EntitySnapshot& nextcloud = entity("bundle-path:app:com.nextcloud.desktopclient.nextcloud");
  EXPECT_EQ(
      nextcloud.primary_provenance,
      (ProvenanceSnapshot{ProvenanceKind::LoginItem, "XDG autostart entry", "xdg autostart unit",
                          kHighConfidence}));

  // Started by the session manager: worded for Linux, never as a Mac login item.
  const EntitySnapshot& tracker = entity("process-path:/usr/libexec/tracker-miner-fs-3");
  EXPECT_THAT(tracker.badges, ::testing::Contains("login-item"));
  // Pid 2001 has no cgroup entry, so its parent gnome-session-binary is the evidence, and
  // confidence is medium where the autostart unit above gives high.
  EXPECT_EQ(tracker.primary_provenance,
            (ProvenanceSnapshot{ProvenanceKind::LoginItem, "XDG autostart",
                                "session manager lineage", kMediumConfidence}));
}

}  // namespace
}  // namespace halvern_attribution
