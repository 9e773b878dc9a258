/*
 * Groups process samples into entities. Each sample is turned into a seed holding an entity id, a
 * display name, badges and a kind, and samples whose seeds carry the same id become one entity.
 * resolve() runs a Resolver over the samples in order; seed_for takes the first classification
 * that fits, and the cgroup units, application roots and desktop entries it needs are cached for
 * that one run. Sample order matters, because the first seed of an entity sets its kind and
 * usually its name, while later seeds fill gaps and add badges. IdentityCache wraps this and
 * returns the previous map as long as the inputs it remembered compare equal.
 */
#include "halvern/identity/identity.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "halvern/identity/ancestors.h"
#include "halvern/identity/text.h"
#include "halvern/identity/vocabulary.h"
#include "halvern/platform/secret_text.h"

namespace halvern_identity {
namespace {

namespace vocab = vocabulary;
using halvern_model::EntityKind;

// Also serves as a marker: merge_seed treats a display name equal to this text as missing and lets
// a later seed replace it.
constexpr std::string_view kUnknownProcess = "Unknown Process";

void add_badge(std::vector<std::string>& badges, std::string_view badge) {
  if (std::find(badges.begin(), badges.end(), badge) == badges.end()) badges.emplace_back(badge);
}

bool has_badge(const std::vector<std::string>& badges, std::string_view badge) {
  return std::find(badges.begin(), badges.end(), badge) != badges.end();
}

// An absent path stays absent instead of becoming empty, so merge_seed can still fill it from
// another process of the entity.
std::optional<std::string> valid_path(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return valid_text(*path);
}

// Where the processes of one application live. Processes whose roots are equal, byte
// for byte, are one application.
enum class RootOrigin {
  Bundle,       // a macOS bundle: the path up to and including ".app"
  Flatpak,      // a Flatpak sandbox, by application id
  Path,         // a Linux application directory (/opt/<name>, /snap/<name>, ...)
  DesktopUnit,  // a desktop-launched or autostarted application, by application id
};

// The root string alone is the identity: it is compared between ancestors and goes into the entity
// id, while the other fields name and describe the application. The entry points into the
// desktop_entries of the PlatformFacts, which must therefore stay alive and unchanged as long as a
// root is in use.
struct AppRoot {
  std::string root;
  std::string name;  // the display name when no desktop entry names the application
  RootOrigin origin = RootOrigin::Bundle;
  bool appimage = false;
  std::string app_id;                   // Flatpak and DesktopUnit
  const DesktopEntry* entry = nullptr;  // the application's desktop entry, when one is known
};

// A candidate read from the path alone. When needs_evidence is set, compute_root accepts it only
// with a matching desktop entry or a known browser name.
struct PathRoot {
  std::string root;
  std::string name;
  bool needs_evidence = false;
  bool appimage = false;
};

// The first rule whose prefix matches decides, including when it decides for no root.
// "/opt/google/chrome/chrome" matches "/opt/" and its first directory "google" is a vendor, so the
// name is "chrome" and the root "/opt/google/chrome". "/usr/lib/firefox/firefox" gives
// "/usr/lib/firefox" with needs_evidence set.
std::optional<PathRoot> linux_path_root(std::string_view path) {
  for (const vocab::ApplicationRootRule& rule : vocab::kApplicationRootRules) {
    if (!path.starts_with(rule.prefix)) continue;
    const std::string_view rest = path.substr(rule.prefix.size());
    const std::size_t slash = rest.find('/');
    // A program lying directly under the prefix ("/opt/tool") has no directory of its own, and a
    // doubled slash would give an empty name; neither makes a root.
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    const std::string_view first = rest.substr(0, slash);
    // "/opt/../usr/bin/x" would otherwise yield the root "/opt/..", which is no directory below
    // the prefix.
    if (first == "." || first == "..") return std::nullopt;
    PathRoot root;
    root.needs_evidence = rule.needs_evidence;
    if (rule.shape == vocab::RootShape::AppImageMount) {
      // The runtime mounts at ".mount_" + up to 6 characters of the image's name + 6
      // random ones; without the random part the root stays the same across launches.
      root.appimage = true;
      // "/tmp/.mount_FooAbC123/usr/bin/foo" has the first component "FooAbC123"; dropping 6 of its
      // 9 characters leaves the name "Foo" and the root "/tmp/.mount_Foo". A component of 6
      // characters or fewer is kept whole, so the name is not cut down to nothing.
      root.name = std::string(first.size() > 6 ? first.substr(0, first.size() - 6) : first);
      root.root = std::string(rule.prefix) + root.name;
      return root;
    }
    if (rule.prefix == "/opt/" && vocab::contains(vocab::kOptVendorDirectories, first)) {
      const std::string_view below = rest.substr(slash + 1);
      const std::size_t next = below.find('/');
      // With no directory below the vendor's ("/opt/google/tool") this falls through, and the
      // vendor directory itself becomes the root.
      if (next != std::string_view::npos && next > 0) {
        root.name = std::string(below.substr(0, next));
        root.root = fmt::format("{}{}/{}", rule.prefix, first, root.name);
        return root;
      }
    }
    root.name = std::string(first);
    root.root = std::string(rule.prefix) + root.name;
    return root;
  }
  return std::nullopt;
}

// The desktop entry of an application directory: one whose id is the directory's
// name, else one whose program lies in the directory or has the directory's name.
// Several entries with different names (an office suite's) name none of them, but
// still show that the directory is an application.
struct EntryMatch {
  bool found = false;
  const DesktopEntry* entry = nullptr;
};

EntryMatch match_desktop_entry(const std::vector<DesktopEntry>& entries, const PathRoot& root) {
  // An id equal to the directory's name settles the match at once, even when several other entries
  // have programs inside the directory.
  if (const DesktopEntry* by_id = find_desktop_entry(entries, root.name)) return {true, by_id};
  // The closing slash keeps "/opt/foo" from claiming programs in "/opt/foobar".
  const std::string below = root.root + "/";
  EntryMatch match;
  for (const DesktopEntry& entry : entries) {
    const bool inside = entry.exec_path && entry.exec_path->starts_with(below);
    if (!inside && entry.exec_name != root.name) continue;
    if (!match.found) {
      match = {true, &entry};
    } else if (match.entry != nullptr && match.entry->name != entry.name) {
      // The null is final: found stays true, so no later entry can take the place. Entries that
      // share one name do not conflict, and the first of them is kept.
      match.entry = nullptr;
    }
  }
  return match;
}

// The last "."-separated part of an application id: "org.gnome.TextEditor" gives
// "TextEditor".
std::string id_display_name(std::string_view app_id) {
  const std::size_t dot = app_id.rfind('.');
  return std::string(dot == std::string_view::npos ? app_id : app_id.substr(dot + 1));
}

// Serves a single resolve() call. Its caches are keyed by pid and by the address of a sample, so
// the samples must neither move nor change while it exists.
class Resolver {
 public:
  Resolver(std::span<const RawProcessSample> samples, const PlatformFacts& facts)
      : index_(halvern_collector::index_processes(samples)), facts_(facts) {}

  // The order of the tests is the precedence. A process beneath a shell belongs to that terminal
  // session even if it has an application root, so a browser typed into bash 4242 joins
  // "terminal:4242". An AI process there gets "ai-agent:4242" instead, while a plain tool it
  // starts directly stays in "terminal:4242", because only the process's own name or script makes
  // it an agent.
  EntitySeed seed_for(const RawProcessSample& process) {
    const std::optional<std::string_view> ai_name = ai_process_name(process);
    // Container processes belong to their engine whatever runs inside, shells
    // included; an AI runtime in a container is still that runtime.
    if (!ai_name && unit_of(process).kind == UnitKind::Container) {
      // A launcher that matches no known engine falls through to the remaining rules.
      if (const auto* engine = vocab::find_container_engine(unit_of(process).launcher)) {
        // No path is given, since the executable belongs to the contained program and not to the
        // engine. When the engine's daemon is sampled too, its seed supplies the path through
        // merge_seed.
        return container_seed(*engine, std::nullopt);
      }
    }
    const RawProcessSample* shell = shell_of(process);
    if (shell != nullptr && !ai_name) return terminal_seed(*shell);
    if (shell != nullptr) {
      // Keyed by the shell and not by the agent, so AI processes whose nearest shell is the same
      // one share an entity.
      return agent_seed(process, *ai_name, fmt::format("ai-agent:{}", shell->pid), "shell-tree");
    }
    if (ai_name) {
      // Without a shell the executable identifies the agent, so its entity id survives a restart
      // under another pid. The agent's name stands in when the path is unknown.
      const std::string id = process.executable_path
                                 ? "ai-agent-daemon:" + unicode_lowercase(*process.executable_path)
                                 : "ai-agent:" + normalized_name(*ai_name);
      return agent_seed(process, *ai_name, id, "daemon");
    }
    if (const auto* engine = vocab::find_container_daemon(process.name)) {
      return container_seed(*engine, valid_path(process.executable_path));
    }
    if (const std::optional<AppRoot>& root = root_of(process)) {
      return application_seed(process, *root);
    }
    return process_seed(process);
  }

 private:
  // A pid without a cgroup is cached too, with kind None. The returned reference stays valid while
  // further units are added, because unordered_map does not move its elements when it grows.
  const CgroupUnit& unit_of(const RawProcessSample& process) {
    auto found = units_.find(process.pid);
    if (found != units_.end()) return found->second;
    CgroupUnit unit;
    if (auto path = facts_.cgroups.find(process.pid); path != facts_.cgroups.end()) {
      unit = classify_cgroup(path->second);
    }
    return units_.emplace(process.pid, std::move(unit)).first->second;
  }

  // The nearest shell, with the process itself counting first. A zsh started from bash is
  // therefore a session of its own, and what runs beneath the zsh belongs to the zsh. The callback
  // returns false to end the walk at the first match.
  const RawProcessSample* shell_of(const RawProcessSample& process) const {
    if (vocab::is_shell_name(process.name)) return &process;
    const RawProcessSample* shell = nullptr;
    walk_ancestors(index_, process, [&](const RawProcessSample& ancestor) {
      if (vocab::is_shell_name(ancestor.name)) shell = &ancestor;
      return shell == nullptr;
    });
    return shell;
  }

  // Caches "no root" as well. seed_for and application_seed hold the returned reference while the
  // ancestor walk adds more roots, so the container must keep its elements in place on insertion;
  // a flat hash map or a vector would leave that reference dangling.
  const std::optional<AppRoot>& root_of(const RawProcessSample& process) {
    auto found = roots_.find(&process);
    if (found != roots_.end()) return found->second;
    return roots_.emplace(&process, compute_root(process)).first->second;
  }

  // Tries the strongest evidence first: a bundle path, the Flatpak id, an application directory,
  // then the id from a desktop unit. A directory outranks the desktop unit so that processes of
  // one application share a root whether or not their cgroup names it.
  std::optional<AppRoot> compute_root(const RawProcessSample& process) {
    if (process.executable_path) {
      const std::string& path = *process.executable_path;
      if (auto name = extract_app_bundle_name(path)) {
        AppRoot root;
        // The first ".app/" counts, so a helper bundle nested in another belongs to the outer one:
        // "/Applications/Foo.app/Contents/Frameworks/Bar.app/..." has the root
        // "/Applications/Foo.app". Adding 4 keeps ".app" and leaves out the slash.
        root.root = path.substr(0, path.find(".app/") + 4);
        root.name = std::move(*name);
        return root;
      }
    }
    const CgroupUnit& unit = unit_of(process);
    if (unit.kind == UnitKind::Flatpak) return id_root(unit.app_id, RootOrigin::Flatpak);
    if (process.executable_path) {
      if (auto path_root = linux_path_root(*process.executable_path)) {
        const EntryMatch match = entry_for(*path_root);
        // "/usr/lib/firefox" counts even without a desktop entry because its name is a known
        // browser. A directory that needs evidence and has none is not accepted, and the cgroup
        // unit below gets its turn.
        const bool evidence =
            match.found || vocab::contains(vocab::kLinuxBrowserExecutables, path_root->name);
        if (!path_root->needs_evidence || evidence) {
          AppRoot root;
          root.root = std::move(path_root->root);
          root.name = std::move(path_root->name);
          root.origin = RootOrigin::Path;
          root.appimage = path_root->appimage;
          root.entry = match.entry;
          return root;
        }
      }
    }
    if (unit.kind == UnitKind::DesktopApp || unit.kind == UnitKind::Autostart) {
      return id_root(unit.app_id, RootOrigin::DesktopUnit);
    }
    return std::nullopt;
  }

  // Many processes share one directory; its desktop entry is looked up once.
  EntryMatch entry_for(const PathRoot& root) {
    auto found = entries_.find(root.root);
    if (found != entries_.end()) return found->second;
    return entries_.emplace(root.root, match_desktop_entry(facts_.desktop_entries, root))
        .first->second;
  }

  // The "app:" prefix keeps ids apart from directory roots, which begin with "/".
  // "org.gnome.TextEditor" gives the name "TextEditor" and, through application_seed, the entity
  // id "bundle-path:app:org.gnome.texteditor".
  AppRoot id_root(const std::string& app_id, RootOrigin origin) const {
    AppRoot root;
    root.root = "app:" + app_id;
    root.name = id_display_name(app_id);
    root.origin = origin;
    root.app_id = app_id;
    root.entry = find_desktop_entry(facts_.desktop_entries, app_id);
    return root;
  }

  // Names the session after the shell's first argument that is not an option: "bash -c 'make
  // test'" becomes "make test", while "bash -l" has no such argument and becomes "bash session".
  static EntitySeed terminal_seed(const RawProcessSample& shell) {
    std::optional<std::string_view> label;
    // Starts at 1 because the first argument is the command itself; an empty argument list skips
    // the loop.
    for (std::size_t i = 1; i < shell.args.size(); ++i) {
      if (!shell.args[i].starts_with('-')) {
        label = shell.args[i];
        break;
      }
    }
    std::string text =
        !label || *label == shell.name ? shell.name + " session" : std::string(*label);
    text = valid_text(text);
    // A "-c" script is a command line: its secrets stay out of the name.
    halvern_platform::secrets::mask_command_line(text);
    EntitySeed seed;
    seed.entity_id = fmt::format("terminal:{}", shell.pid);
    // The cut has to follow the masking, since a secret shortened first might no longer be
    // recognised. A text of 81 characters becomes 77 plus "...", which is 80 again.
    seed.display_name = cut_chars(trim_unicode_whitespace(text), 80, 77, "...");
    seed.badges = {"interactive", "shell-tree"};
    seed.executable_path = valid_path(shell.executable_path);
    seed.entity_kind = EntityKind::TerminalSession;
    return seed;
  }

  static EntitySeed agent_seed(const RawProcessSample& process, std::string_view ai_name,
                               std::string entity_id, std::string_view context_badge) {
    EntitySeed seed;
    seed.entity_id = std::move(entity_id);
    seed.display_name = ai_agent_display_name(ai_name);
    seed.badges = ai_runtime_badges(ai_name, context_badge);
    seed.executable_path = valid_path(process.executable_path);
    seed.entity_kind = EntityKind::AiAgent;
    return seed;
  }

  // The id is fixed per engine, so dockerd and every process inside a Docker container that
  // reaches this function end up in the one entity "process:docker".
  static EntitySeed container_seed(const vocab::ContainerEngine& engine,
                                   std::optional<std::string> executable_path) {
    EntitySeed seed;
    seed.entity_id = std::string(engine.entity_id);
    seed.display_name = std::string(engine.display_name);
    seed.badges = {std::string(vocab::kContainerRuntimeBadge)};
    seed.executable_path = std::move(executable_path);
    seed.entity_kind = EntityKind::Service;
    return seed;
  }

  // Launch evidence of the cgroup, as badges.
  void add_unit_badges(const RawProcessSample& process, std::vector<std::string>& badges) {
    switch (unit_of(process).kind) {
      case UnitKind::DesktopApp:
      case UnitKind::Flatpak:
      case UnitKind::Snap:
        add_badge(badges, "user-launch");
        add_badge(badges, vocab::kDesktopLaunchBadge);
        break;
      case UnitKind::Autostart:
        add_badge(badges, "login-item");
        add_badge(badges, vocab::kXdgAutostartBadge);
        break;
      // The other unit kinds, such as a service or a login session scope, do not show that the
      // desktop launched the process, so they add nothing.
      default:
        break;
    }
  }

  // Name, path, browser test and launch badges come from the application's root process, so its
  // helpers produce nearly the same seed as the main process and the merge does not depend on
  // which was sampled first. Only the helper test looks at the process itself.
  EntitySeed application_seed(const RawProcessSample& process, const AppRoot& root) {
    // The highest ancestor of the same application is its root process, even across
    // ancestors of other applications in between.
    // A sandbox launcher above the process still makes it a helper, but never
    // stands for the application.
    const RawProcessSample* root_process = &process;
    bool below_same_application = false;
    // Runs to the top without stopping, and each match overwrites the one before, which leaves the
    // highest. With processes 10 and 12 of one application and a foreign process 11 between them,
    // the root process of 12 is 10.
    walk_ancestors(index_, process, [&](const RawProcessSample& ancestor) {
      const std::optional<AppRoot>& ancestor_root = root_of(ancestor);
      if (ancestor_root && ancestor_root->root == root.root) {
        below_same_application = true;
        if (!vocab::contains(vocab::kSandboxLaunchers, ancestor.name)) root_process = &ancestor;
      }
      return true;
    });
    const RawProcessSample& main = *root_process;
    const bool linux_root = root.origin != RootOrigin::Bundle;

    std::string name;
    if (!linux_root) {
      name = main.executable_path
                 ? extract_app_bundle_name(*main.executable_path).value_or(root.name)
                 : root.name;
    } else if (root.entry != nullptr && !root.entry->name.empty()) {
      name = valid_text(root.entry->name);
    } else if (root.appimage && main.executable_path) {
      // An AppImage's root name holds only the few characters that the mount directory keeps, so
      // the program's file name tells more.
      name = valid_text(last_path_component(*main.executable_path));
    } else {
      name = valid_text(root.name);
    }
    if (name.empty()) name = valid_text(root.name);

    // Preference runs from the desktop entry's id through the id found in the cgroup to one made
    // from the name: "LM Studio" gives "local.lm-studio".
    std::string bundle_id;
    if (linux_root && root.entry != nullptr) {
      bundle_id = valid_text(root.entry->desktop_id);
    } else if (linux_root && !root.app_id.empty()) {
      bundle_id = valid_text(root.app_id);
    } else {
      bundle_id = "local." + normalized_name(name);
    }

    // The display name is not enough on Linux, where a desktop entry may call the program "Firefox
    // Web Browser"; the directory name, the application id and the program's file name are tried
    // as well.
    bool browser = vocab::contains(vocab::kBrowserApplicationNames, name);
    if (linux_root && !browser) {
      browser =
          vocab::contains(vocab::kLinuxBrowserExecutables, root.name) ||
          vocab::contains(vocab::kLinuxBrowserApplicationIds, bundle_id) ||
          (main.executable_path && vocab::contains(vocab::kLinuxBrowserExecutables,
                                                   last_path_component(*main.executable_path)));
    }

    EntitySeed seed;
    seed.badges = default_badges(main.executable_path, browser);
    if (linux_root) add_badge(seed.badges, "user-app");
    // merge_seed unites badges, so one process below another of the same application is enough to
    // mark the whole entity.
    const bool helper = below_same_application ||
                        (process.executable_path &&
                         vocab::contains_any(vocab::kHelperPathMarkers, *process.executable_path));
    if (helper) add_badge(seed.badges, "helper-group");
    // Looks at the root process's parent, because a helper's own parent is usually the
    // application. A parent that was not sampled adds no badge.
    if (main.parent_pid) {
      const auto parent = index_.find(*main.parent_pid);
      if (parent != index_.end() &&
          vocab::contains(vocab::kUserLaunchParents, parent->second.get().name)) {
        add_badge(seed.badges, "user-launch");
      }
    }
    add_unit_badges(main, seed.badges);

    seed.entity_id = "bundle-path:" + unicode_lowercase(root.root);
    // Moves name and bundle_id away; whatever reads them, such as the browser test, has to stay
    // above this point.
    seed.display_name = std::move(name);
    seed.bundle_id = std::move(bundle_id);
    // For a sandbox launcher the path stays absent, which lets merge_seed take it from another
    // process of the application.
    if (!vocab::contains(vocab::kSandboxLaunchers, main.name)) {
      seed.executable_path = valid_path(main.executable_path);
    }
    seed.entity_kind = browser ? EntityKind::Browser : EntityKind::App;
    return seed;
  }

  // The fallback for a process with no shell, agent, engine or application. The entity is the
  // executable path, so several instances of one daemon merge; without a path it is the name.
  EntitySeed process_seed(const RawProcessSample& process) {
    const std::optional<std::string>& path = process.executable_path;
    const bool browser =
        path && vocab::contains(vocab::kLinuxBrowserExecutables, last_path_component(*path));

    EntitySeed seed;
    if (browser) {
      seed.entity_kind = EntityKind::Browser;
    } else if (path && vocab::starts_with_any(vocab::kDaemonPathPrefixes, *path)) {
      seed.entity_kind = EntityKind::Daemon;
    } else {
      seed.entity_kind = EntityKind::Service;
    }

    if (!process.name.empty()) {
      seed.display_name = valid_text(process.name);
    } else if (path) {
      const std::string_view last = last_path_component(*path);
      // A path ending in "/" has an empty last component, so the whole path is shown instead.
      seed.display_name = valid_text(last.empty() ? std::string_view(*path) : last);
    } else {
      seed.display_name = std::string(kUnknownProcess);
    }
    // Processes with neither name nor path all share the id "process:unknown-process".
    seed.entity_id = path ? "process-path:" + unicode_lowercase(*path)
                          : "process:" + normalized_name(seed.display_name);

    seed.badges = default_badges(path, browser);
    // The walk only sets flags, so the badges added afterwards follow the order of
    // kServiceManagers and not the order in which ancestors were met.
    std::array<bool, vocab::kServiceManagers.size()> managed{};
    walk_ancestors(index_, process, [&](const RawProcessSample& ancestor) {
      for (std::size_t i = 0; i < vocab::kServiceManagers.size(); ++i) {
        if (ancestor.name == vocab::kServiceManagers[i].ancestor_name) managed[i] = true;
      }
      // The walk goes upward, so keeping the first match keeps the nearest login ancestor. It
      // continues afterwards because a service manager can sit higher up.
      if (seed.login_ancestor == nullptr) {
        seed.login_ancestor = vocab::find_login_ancestor(ancestor.name);
      }
      return true;
    });
    for (std::size_t i = 0; i < managed.size(); ++i) {
      if (managed[i]) add_badge(seed.badges, vocab::kServiceManagers[i].badge);
    }
    if (seed.login_ancestor != nullptr) add_badge(seed.badges, "login-item");
    add_unit_badges(process, seed.badges);
    if (path && vocab::contains_any(vocab::kXpcPathMarkers, *path)) {
      add_badge(seed.badges, "xpc-service");
    }
    seed.executable_path = valid_path(path);
    return seed;
  }

  ProcessIndex index_;
  const PlatformFacts& facts_;
  std::unordered_map<std::uint32_t, CgroupUnit> units_;
  std::unordered_map<const RawProcessSample*, std::optional<AppRoot>> roots_;
  std::unordered_map<std::string, EntryMatch> entries_;
};

}  // namespace

// The Resolver is gone when the map is returned. A seed's login_ancestor remains valid because it
// points into the static vocabulary table.
IdentityMap resolve(std::span<const RawProcessSample> samples, const PlatformFacts& facts) {
  IdentityMap map;
  Resolver resolver(samples, facts);
  for (const RawProcessSample& process : samples) {
    EntitySeed seed = resolver.seed_for(process);
    // If a pid occurs twice, the last sample decides its entity, while the seeds of both samples
    // are kept or merged.
    map.process_entities.insert_or_assign(process.pid, seed.entity_id);
    auto existing = map.seeds.find(seed.entity_id);
    if (existing == map.seeds.end()) {
      // The key is a separate copy, since the seed holding the same string is moved in the same
      // call.
      std::string id = seed.entity_id;
      map.seeds.emplace(std::move(id), std::move(seed));
    } else {
      merge_seed(existing->second, std::move(seed));
    }
  }
  return map;
}

// A new map replaces the pointer and never alters the old map, so a caller still holding an
// earlier result keeps it intact.
std::shared_ptr<const IdentityMap> IdentityCache::resolve(std::span<const RawProcessSample> samples,
                                                          const PlatformFacts& facts) {
  reused_ = map_ != nullptr && same_inputs(samples, facts);
  if (!reused_) {
    // The namespace is spelled out because a plain resolve would find this member function. Inputs
    // are remembered only after resolving succeeds, so an exception there leaves the old map
    // paired with the old inputs.
    map_ = std::make_shared<const IdentityMap>(halvern_identity::resolve(samples, facts));
    remember(samples, facts);
  }
  return map_;
}

// Compares the sample fields and facts that the Resolver reads, and in order, because merging
// depends on sample order. A further field used for resolution must be added here and in
// remember(), or a change in it would return a stale map.
bool IdentityCache::same_inputs(std::span<const RawProcessSample> samples,
                                const PlatformFacts& facts) const {
  if (samples.size() != samples_.size() || facts.cgroups.size() != cgroups_.size() ||
      facts.desktop_entries != desktop_entries_) {
    return false;
  }
  // text_ holds all strings end to end, and this cursor must visit them in the order remember()
  // wrote them: name, path and arguments of each sample, then the cgroup paths.
  const std::string_view text = text_;
  std::size_t at = 0;
  std::size_t arg = 0;
  // The length is compared first because the joined text has no separators: "ab" then "c" and "a"
  // then "bc" are both stored as "abc".
  const auto same_text = [&](std::string_view value, std::uint32_t length) {
    if (value.size() != length || text.compare(at, length, value) != 0) return false;
    at += length;
    return true;
  };
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const RawProcessSample& sample = samples[i];
    const Sample& kept = samples_[i];
    // has_parent tells a missing parent from parent pid 0, which are stored alike. Equal argument
    // counts also keep the running index into arg_lengths_ within bounds.
    if (sample.pid != kept.pid || sample.parent_pid.has_value() != kept.has_parent ||
        (kept.has_parent && *sample.parent_pid != kept.parent_pid) ||
        sample.executable_path.has_value() != kept.has_executable ||
        sample.args.size() != kept.args) {
      return false;
    }
    if (!same_text(sample.name, kept.name_length)) return false;
    if (kept.has_executable && !same_text(*sample.executable_path, kept.executable_length)) {
      return false;
    }
    for (const std::string& value : sample.args) {
      if (!same_text(value, arg_lengths_[arg++])) return false;
    }
  }
  // One pass in pid order rather than a lookup per sample: the map's nodes are cold by
  // the next tick, and a walk down the tree for each of a thousand pids costs more than
  // the comparison itself.
  std::size_t index = 0;
  for (const auto& [pid, path] : facts.cgroups) {
    // The size check at the top keeps this index in range, and std::map iterates by ascending pid,
    // so equal inputs line up pair by pair.
    const auto& [kept_pid, length] = cgroups_[index++];
    if (pid != kept_pid || !same_text(path, length)) return false;
  }
  return true;
}

// Stores the inputs as one joined string plus lengths, which lets same_inputs compare without
// building strings. A sample with name "bash" and arguments "bash" and "-l" adds "bashbash-l" with
// the lengths 4, 4 and 2.
void IdentityCache::remember(std::span<const RawProcessSample> samples,
                             const PlatformFacts& facts) {
  text_.clear();
  samples_.clear();
  arg_lengths_.clear();
  cgroups_.clear();
  samples_.reserve(samples.size());
  cgroups_.reserve(facts.cgroups.size());
  const auto length = [](std::size_t size) { return static_cast<std::uint32_t>(size); };
  for (const RawProcessSample& sample : samples) {
    Sample kept;
    kept.pid = sample.pid;
    kept.has_parent = sample.parent_pid.has_value();
    kept.parent_pid = sample.parent_pid.value_or(0);
    kept.args = length(sample.args.size());
    kept.name_length = length(sample.name.size());
    text_ += sample.name;
    kept.has_executable = sample.executable_path.has_value();
    if (kept.has_executable) {
      kept.executable_length = length(sample.executable_path->size());
      text_ += *sample.executable_path;
    }
    for (const std::string& value : sample.args) {
      arg_lengths_.push_back(length(value.size()));
      text_ += value;
    }
    samples_.push_back(kept);
  }
  for (const auto& [pid, path] : facts.cgroups) {
    cgroups_.emplace_back(pid, length(path.size()));
    text_ += path;
  }
  // Compared before copying, so an unchanged list of installed applications is not copied again
  // whenever the processes change.
  if (desktop_entries_ != facts.desktop_entries) desktop_entries_ = facts.desktop_entries;
}

// Feeds entity ids and made-up bundle ids, so a change here renames existing entities. Only the
// plain space becomes a hyphen; other white space stays.
std::string normalized_name(std::string_view name) {
  std::string lowered = unicode_lowercase(name);
  std::replace(lowered.begin(), lowered.end(), ' ', '-');
  return lowered;
}

// "/Applications/Foo.app/Contents/MacOS/Foo" is cut to "/Applications/Foo.app", whose last
// component without the suffix is "Foo". A path that merely ends in ".app" does not count, as the
// slash is part of the marker, and a directory called just ".app" gives none.
std::optional<std::string> extract_app_bundle_name(std::string_view path) {
  const std::size_t marker = path.find(".app/");
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view name = last_path_component(path.substr(0, marker + 4));
  while (name.ends_with(".app")) name.remove_suffix(4);
  if (name.empty()) return std::nullopt;
  return valid_text(name);
}

std::vector<std::string> default_badges(std::optional<std::string_view> path, bool browser) {
  std::vector<std::string> badges;
  if (browser) badges.emplace_back("browser");
  const std::string_view text = path.value_or("");
  if (vocab::starts_with_any(vocab::kUserAppPathPrefixes, text)) {
    badges.emplace_back("user-app");
  } else if (vocab::starts_with_any(vocab::kSystemPathPrefixes, text)) {
    badges.emplace_back("system");
  }
  return badges;
}

std::optional<std::string_view> ai_runtime_badge(std::string_view name) {
  const vocab::AiProcessName* entry = vocab::find_ai_process_name(name);
  if (entry == nullptr) return std::nullopt;
  return entry->runtime_badge;
}

// For "ollama" outside a shell the result is "ai-agent", "daemon", "ai-model", "ollama". A name
// not in the table gets the first two only.
std::vector<std::string> ai_runtime_badges(std::string_view name, std::string_view context_badge) {
  std::vector<std::string> badges{"ai-agent", std::string(context_badge)};
  const vocab::AiProcessName* entry = vocab::find_ai_process_name(name);
  if (entry != nullptr && entry->local_model_runtime) badges.emplace_back("ai-model");
  if (entry != nullptr) badges.emplace_back(entry->runtime_badge);
  return badges;
}

std::string ai_agent_display_name(std::string_view name) {
  const vocab::AiProcessName* entry = vocab::find_ai_process_name(name);
  return entry != nullptr ? std::string(entry->display_name) : valid_text(name);
}

// The returned view is the table's own text and not the sample's, so it stays valid after the
// sample is gone.
std::optional<std::string_view> ai_process_name(const RawProcessSample& sample) {
  if (const auto* entry = vocab::find_ai_process_name(sample.name)) return entry->process_name;
  if (!vocab::is_script_interpreter(sample.name)) return std::nullopt;
  for (std::size_t i = 1; i < sample.args.size(); ++i) {
    // Options are skipped and the first other argument decides alone. "python3 -m aider" passes
    // over "-m" and finds "aider"; "python3 train.py codex" stops at "train.py" and yields none.
    if (sample.args[i].starts_with('-')) continue;
    const auto* entry = vocab::find_ai_process_name(last_path_component(sample.args[i]));
    if (entry == nullptr) return std::nullopt;
    return entry->process_name;
  }
  return std::nullopt;
}

// The existing seed wins wherever it has a value, and its id and kind are left as they are. New
// badges are appended behind the old ones, so the list is ordered by first appearance.
void merge_seed(EntitySeed& existing, EntitySeed incoming) {
  if (!existing.bundle_id) existing.bundle_id = std::move(incoming.bundle_id);
  if (!existing.executable_path) existing.executable_path = std::move(incoming.executable_path);
  if (existing.login_ancestor == nullptr) existing.login_ancestor = incoming.login_ancestor;
  if (existing.display_name == kUnknownProcess && incoming.display_name != kUnknownProcess) {
    existing.display_name = std::move(incoming.display_name);
  }
  for (std::string& badge : incoming.badges) {
    if (!has_badge(existing.badges, badge)) existing.badges.push_back(std::move(badge));
  }
}

}  // namespace halvern_identity
