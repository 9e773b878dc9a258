// halvern/identity/identity.h
//
// Identity resolution: which monitored entity every process of one tick belongs to.
// Shells and everything beneath them are one terminal session per shell; AI agents and
// local model runtimes are recognised by name; processes of one application (a macOS
// bundle, a Linux application root, a Flatpak or a desktop-launched application) are
// gathered under its root process; container processes join their engine; everything
// else is keyed by its executable path or, failing that, by its name.
//
//   PlatformFacts facts = facts_reader.refresh(raw.processes);   // cgroups, desktop entries
//   IdentityMap map = halvern_identity::resolve(raw.processes, facts);
//   map.process_entities.at(pid);   // "terminal:700", "bundle-path:/opt/google/chrome", ...
//
// A pure computation over the tick's samples: no I/O, no clock, nothing kept between
// calls. The first sample of an entity (in list order) decides its name and kind.
// IdentityCache gives the same answers and skips the work when nothing it reads
// changed since the previous tick.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvern/collector/raw.h"
#include "halvern/identity/platform_facts.h"
#include "halvern/model/entity_snapshot.h"

namespace halvern_identity {

namespace vocabulary {
struct LoginAncestor;
}

using halvern_collector::RawProcessSample;

// One entity-to-be.
struct EntitySeed {
  std::string entity_id;  // "terminal:", "ai-agent:", "ai-agent-daemon:", "bundle-path:",
                          // "process-path:" or "process:" and the key
  std::string display_name;
  std::vector<std::string> badges;  // in the order added, no duplicates
  std::optional<std::string> bundle_id;
  std::optional<std::string> executable_path;  // the entity's representative executable
  halvern_model::EntityKind entity_kind = halvern_model::EntityKind::Service;  // never Unknown
  // The nearest login or session ancestor behind a "login-item" badge from the process
  // tree (an entry of vocabulary::kLoginAncestors); its texts word the provenance.
  const vocabulary::LoginAncestor* login_ancestor = nullptr;
  friend bool operator==(const EntitySeed&, const EntitySeed&) = default;
};

struct IdentityMap {
  std::map<std::string, EntitySeed> seeds;                // by entity id, byte order
  std::map<std::uint32_t, std::string> process_entities;  // pid -> entity id
  friend bool operator==(const IdentityMap&, const IdentityMap&) = default;
};

// Classifies every sample in list order. Empty input gives two empty maps.
[[nodiscard]] IdentityMap resolve(std::span<const RawProcessSample> samples,
                                  const PlatformFacts& facts = {});

// The previous resolution with every input it read: each sample's pid, parent pid,
// name, arguments and executable path in list order, the facts' cgroups and desktop
// entries (start times and figures are not read). When all of them are the same, the
// previous map is the answer. Any change resolves everything again:
// a process's entity depends on its ancestors and an entity's seed on every one of its
// processes in list order, so no part of the map can be kept on its own.
class IdentityCache {
 public:
  // Equal to resolve(samples, facts). Shared, so a reuse hands out the same map
  // without a copy; a new resolution leaves earlier maps to their holders.
  std::shared_ptr<const IdentityMap> resolve(std::span<const RawProcessSample> samples,
                                             const PlatformFacts& facts);
  // The last call gave the previous map back.
  [[nodiscard]] bool reused() const { return reused_; }
  // Samples the remembered inputs hold.
  [[nodiscard]] std::size_t remembered_samples() const { return samples_.size(); }

 private:
  struct Sample {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    std::uint32_t args = 0;  // arguments, their lengths in arg_lengths_
    std::uint32_t name_length = 0;
    std::uint32_t executable_length = 0;
    bool has_parent = false;
    bool has_executable = false;
  };
  [[nodiscard]] bool same_inputs(std::span<const RawProcessSample> samples,
                                 const PlatformFacts& facts) const;
  void remember(std::span<const RawProcessSample> samples, const PlatformFacts& facts);

  // The texts of every sample in order (name, executable path, arguments), then of
  // every cgroup in pid order.
  std::string text_;
  std::vector<Sample> samples_;
  std::vector<std::uint32_t> arg_lengths_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cgroups_;  // pid, path length
  std::vector<DesktopEntry> desktop_entries_;
  std::shared_ptr<const IdentityMap> map_;
  bool reused_ = false;
};

// Unicode lower case with every space (U+0020) replaced by "-": "Google Chrome" gives
// "google-chrome".
[[nodiscard]] std::string normalized_name(std::string_view name);

// The name of the outermost application bundle in a path: "/Applications/Foo Bar.app/
// Contents/MacOS/Foo" gives "Foo Bar". None without ".app/" or when the name is empty.
[[nodiscard]] std::optional<std::string> extract_app_bundle_name(std::string_view path);

// "browser" when browser; then "user-app" or "system" by where the path lies. An absent
// path counts as "".
[[nodiscard]] std::vector<std::string> default_badges(std::optional<std::string_view> path,
                                                      bool browser);

// The runtime badge of an AI process name ("claude-code" gives "claude"), or none.
[[nodiscard]] std::optional<std::string_view> ai_runtime_badge(std::string_view name);

// "ai-agent", the context badge, "ai-model" for local model runtimes, then the runtime
// badge.
[[nodiscard]] std::vector<std::string> ai_runtime_badges(std::string_view name,
                                                         std::string_view context_badge);

// "Claude Code" for "claude"; a name outside the table unchanged.
[[nodiscard]] std::string ai_agent_display_name(std::string_view name);

// The AI process name a sample runs as: its own name when that is one, else, for a
// script runner ("node", "python3"), the file name of the script it runs when that is
// one. None for everything else.
[[nodiscard]] std::optional<std::string_view> ai_process_name(const RawProcessSample& sample);

// Folds a second seed of the same id into the first: a missing bundle id, executable
// path or login ancestor is taken over, an "Unknown Process" name gives way to a real one,
// new badges are appended in order; id and kind never change.
void merge_seed(EntitySeed& existing, EntitySeed incoming);

}  // namespace halvern_identity
