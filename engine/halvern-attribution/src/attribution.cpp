/*
 * Groups process samples into entities and explains how each process came to run. Builder first
 * sums every mapped sample into its entity and notes a light ranking candidate, then builds full
 * components for the best few, and last lets finish() turn byte counts into rates and draw
 * conclusions from those components. One walk over a process's ancestors yields a Lineage, which
 * feeds both the provenance and the launcher text. Results are owned copies, but the working state
 * holds views and pointers into the samples and the identity map, which must stay unchanged during
 * a call.
 */
#include "halvern/attribution/attribution.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "halvern/identity/ancestors.h"
#include "halvern/identity/text.h"
#include "halvern/identity/vocabulary.h"
#include "halvern/platform/utf8.h"

namespace halvern_attribution {
namespace {

namespace vocab = halvern_identity::vocabulary;
using halvern_identity::CgroupUnit;
using halvern_identity::EntitySeed;
using halvern_identity::IdentityMap;
using halvern_identity::ProcessIndex;
using halvern_identity::UnitKind;
using halvern_identity::valid_text;
using halvern_identity::walk_ancestors;
using halvern_model::AttributionConfidence;
using halvern_model::ComponentKind;
using halvern_model::ComponentSnapshot;
using halvern_model::EntityKind;
using halvern_model::EntitySnapshot;
using halvern_model::ProvenanceKind;
using halvern_model::ProvenanceSnapshot;

// The entity's primary provenance: the first row whose condition its seed meets.
enum class SeedCondition {
  Badge,            // the seed carries `badge`
  LoginBadge,       // likewise, worded by the seed's login ancestor when it has one
  TerminalKind,     // the seed is a terminal session
  ServiceManagers,  // one row per service manager, by its badge, in vocabulary order
  AppKindOrBundle,  // the seed is an app, or has a bundle id
};
// Fields a condition does not use stay empty: badge for the kind-based rows, label and rule for
// ServiceManagers, whose wording comes from the vocabulary entry that matched.
struct EntityProvenanceRow {
  SeedCondition condition;
  std::string_view badge;
  ProvenanceKind kind;
  std::string_view label;
  std::string_view rule;
  AttributionConfidence confidence;
};
// Row order is precedence. A terminal session that also carries the desktop launch badge is
// reported as a user-launched app, because that row comes first. Keep the array size equal to the
// number of rows: a spare element would be zero-initialized and act as a Badge row with an empty
// badge.
constexpr std::array<EntityProvenanceRow, 10> kEntityProvenanceRows{{
    {SeedCondition::Badge, vocab::kDesktopLaunchBadge, ProvenanceKind::UserLaunch,
     "User-launched app", "desktop launch scope", AttributionConfidence::High},
    {SeedCondition::Badge, "user-launch", ProvenanceKind::UserLaunch, "User-launched app",
     "application-root + user-launch lineage", AttributionConfidence::High},
    {SeedCondition::Badge, "xpc-service", ProvenanceKind::XpcService, "XPC service",
     "xpc-service executable path", AttributionConfidence::High},
    {SeedCondition::TerminalKind, "", ProvenanceKind::ShellSession, "Interactive shell session",
     "shell lineage", AttributionConfidence::High},
    {SeedCondition::Badge, vocab::kXdgAutostartBadge, ProvenanceKind::LoginItem, "XDG autostart entry",
     "xdg autostart unit", AttributionConfidence::High},
    {SeedCondition::LoginBadge, "login-item", ProvenanceKind::LoginItem, "Login item",
     "loginwindow/xpcproxy lineage", AttributionConfidence::Medium},
    {SeedCondition::ServiceManagers, "", ProvenanceKind::ServiceManager, "", "",
     AttributionConfidence::High},
    {SeedCondition::Badge, vocab::kContainerRuntimeBadge, ProvenanceKind::ContainerWorkload,
     "Container runtime", "container runtime lineage", AttributionConfidence::High},
    {SeedCondition::Badge, "helper-group", ProvenanceKind::HelperTree, "Grouped app helper tree",
     "application helper lineage", AttributionConfidence::Medium},
    {SeedCondition::AppKindOrBundle, "", ProvenanceKind::AppBundle, "Application",
     "application executable path", AttributionConfidence::High},
}};

constexpr std::string_view kMixedLineageRule = "mixed component launch lineage";

bool has_badge(const EntitySeed& seed, std::string_view badge) {
  return std::find(seed.badges.begin(), seed.badges.end(), badge) != seed.badges.end();
}

// Tries the rows in order and returns at the first match; a break leaves the switch alone, so the
// loop goes on to the next row. The result is empty when no row applies, as for a seed that is
// neither app nor terminal session and has no bundle id and none of the listed badges.
std::optional<ProvenanceSnapshot> primary_provenance(const EntitySeed& seed) {
  for (const EntityProvenanceRow& row : kEntityProvenanceRows) {
    switch (row.condition) {
      case SeedCondition::Badge:
        if (has_badge(seed, row.badge)) {
          return provenance(row.kind, row.label, row.rule, row.confidence);
        }
        break;
      case SeedCondition::LoginBadge:
        if (has_badge(seed, row.badge)) {
          // The pointer may be null. The ancestor changes the wording only; the confidence stays
          // the row's Medium in both cases.
          if (const vocab::LoginAncestor* ancestor = seed.login_ancestor) {
            return provenance(row.kind, ancestor->entity_label, ancestor->rule, row.confidence);
          }
          return provenance(row.kind, row.label, row.rule, row.confidence);
        }
        break;
      case SeedCondition::TerminalKind:
        if (seed.entity_kind == EntityKind::TerminalSession) {
          return provenance(row.kind, row.label, row.rule, row.confidence);
        }
        break;
      case SeedCondition::ServiceManagers:
        // When a seed carries several managers' badges, the one listed first in the vocabulary
        // wins.
        for (const vocab::ServiceManager& manager : vocab::kServiceManagers) {
          if (has_badge(seed, manager.badge)) {
            return provenance(row.kind, manager.entity_label, manager.rule, row.confidence);
          }
        }
        break;
      case SeedCondition::AppKindOrBundle:
        // Tests whether a bundle id is present, not what it contains.
        if (seed.entity_kind == EntityKind::App || seed.bundle_id) {
          return provenance(row.kind, row.label, row.rule, row.confidence);
        }
        break;
    }
  }
  return std::nullopt;
}

// Adds without wrapping, for unsigned types. The comparison subtracts from the maximum so it
// cannot overflow itself: with total 5 below the maximum and value 10, 10 > 5 holds and the total
// becomes the maximum.
template <class T>
void add_saturating(T& total, T value) {
  total =
      value > std::numeric_limits<T>::max() - total ? std::numeric_limits<T>::max() : total + value;
}

// Joins with single spaces and no quoting, so an argument that contains a space looks like two.
// The text is made valid once, after joining.
std::string join_args(const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += args[i];
  }
  return valid_text(joined);
}

std::optional<std::string> valid_optional(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return valid_text(*text);
}

std::string with_pid(std::string_view text, std::uint32_t pid) {
  return fmt::format("{} (pid {})", text, pid);
}

// What a component's ancestors say about its launch, from one walk.
struct Lineage {
  const RawProcessSample* shell = nullptr;        // nearest shell
  const RawProcessSample* same_entity = nullptr;  // highest ancestor of the same entity
  const RawProcessSample* login = nullptr;        // nearest login or session ancestor
  // Set together with login, so code that has checked login may dereference it.
  const vocab::LoginAncestor* login_entry = nullptr;
  const RawProcessSample* manager = nullptr;  // nearest service manager
  // Set together with manager, under the same rule as login_entry.
  const vocab::ServiceManager* manager_entry = nullptr;
};

// Collects all facts in a single pass so that provenance and launcher text rest on the same
// ancestors. The returned pointers lead into the samples and the vocabulary and are valid only as
// long as those are.
Lineage ancestry(const ProcessIndex& index, const IdentityMap& identities,
               const RawProcessSample& process, const std::string& entity_id) {
  Lineage lineage;
  walk_ancestors(index, process, [&](const RawProcessSample& ancestor) {
    if (lineage.shell == nullptr && vocab::is_shell_name(ancestor.name))
      lineage.shell = &ancestor;
    const auto entity = identities.process_entities.find(ancestor.pid);
    if (entity != identities.process_entities.end() && entity->second == entity_id) {
      // Overwritten at each match, unlike the other fields, which keep their first. If pid 30 has
      // parent 20 and grandparent 10, both in its entity, the result is 10.
      lineage.same_entity = &ancestor;
    }
    if (lineage.login == nullptr) {
      if (const auto* entry = vocab::find_login_ancestor(ancestor.name)) {
        lineage.login = &ancestor;
        lineage.login_entry = entry;
      }
    }
    if (lineage.manager == nullptr) {
      if (const auto* entry = vocab::find_service_manager(ancestor.name)) {
        lineage.manager = &ancestor;
        lineage.manager_entry = entry;
      }
    }
    // The walk goes on even when shell, login and manager are found, since a higher ancestor of
    // the same entity may still follow.
    return true;
  });
  return lineage;
}

// Returns the first known launcher in order of preference. The pid is part of the text, so two
// shells with the same name, say pids 10 and 20, count as two launchers when finish() gathers
// distinct texts.
std::optional<std::string> launcher_text(const Lineage& lineage, const RawProcessSample* parent) {
  if (lineage.shell != nullptr) {
    return fmt::format("{} shell session (pid {})", process_display_name(*lineage.shell),
                       lineage.shell->pid);
  }
  if (lineage.same_entity != nullptr) {
    return with_pid(process_display_name(*lineage.same_entity), lineage.same_entity->pid);
  }
  if (lineage.login != nullptr) {
    // Uses the name directly, since this ancestor was recognized by its name.
    const std::string name = valid_text(lineage.login->name);
    return lineage.login_entry->form == vocab::LoginLauncherForm::SessionLauncher
               ? fmt::format("{} session launcher (pid {})", name, lineage.login->pid)
               : fmt::format("{} autostart launcher (pid {})", name, lineage.login->pid);
  }
  if (lineage.manager != nullptr) {
    // Worded by the vocabulary's label rather than the process name; the pid still tells which
    // instance it was.
    return with_pid(lineage.manager_entry->component_label, lineage.manager->pid);
  }
  if (parent != nullptr) return with_pid(process_display_name(*parent), parent->pid);
  return std::nullopt;
}

// What components are ordered by (see component_before).
struct Rank {
  // Holds just the figures and a view of the title, so candidates can be ranked before their
  // components exist. The text behind title must outlive the Rank.
  float cpu_percent;
  std::uint64_t memory_bytes;
  std::string_view title;
};

bool ranks_before(const Rank& a, const Rank& b) {
  // NaN ranks below every number; two NaNs tie and fall through to memory.
  const bool a_nan = std::isnan(a.cpu_percent);
  const bool b_nan = std::isnan(b.cpu_percent);
  // With exactly one NaN, a goes first when b is the NaN: 1.5 against NaN gives true, NaN against
  // 1.5 gives false. Comparing them directly would make NaN tie with every number and break the
  // ordering that sorting relies on.
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.cpu_percent != b.cpu_percent) return a.cpu_percent > b.cpu_percent;
  if (a.memory_bytes != b.memory_bytes) return a.memory_bytes > b.memory_bytes;
  // Equal titles give false both ways, which makes the two a tie; callers that need a fixed order
  // have to break it themselves.
  return a.title < b.title;
}

// Holds the inputs and caches for one build_entities call. It keeps references and a span, not
// copies, so the arguments must outlive it.
class Builder {
 public:
  // An interval that is NaN, infinite, zero or negative becomes 2 s, so interval_seconds_ is
  // always positive and finite and per_second can divide by it. 5000 ms becomes 5.0.
  Builder(std::span<const RawProcessSample> samples, const IdentityMap& identities,
          const std::optional<halvern_model::FrontmostAppState>& frontmost,
          const halvern_identity::PlatformFacts& facts, float sample_interval_millis)
      : samples_(samples),
        identities_(identities),
        frontmost_(frontmost),
        facts_(facts),
        interval_seconds_(std::isfinite(sample_interval_millis) && sample_interval_millis > 0
                              ? sample_interval_millis / 1000.0
                              : 2.0),
        index_(halvern_collector::index_processes(samples)) {}

  std::vector<EntitySnapshot> build() {
    // Every process is summed into its entity, but only the components an entity
    // keeps are built: they are chosen by figures and title alone, in the order a
    // stable sort of all of them would give.
    std::map<std::string_view, Pending> entities;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      const RawProcessSample& process = samples_[i];
      const auto id = identities_.process_entities.find(process.pid);
      // A process the identity map does not know is left out, and so is one whose entity has no
      // seed, as there would be nothing to name the entity by.
      if (id == identities_.process_entities.end()) continue;
      const auto seed = identities_.seeds.find(id->second);
      if (seed == identities_.seeds.end()) continue;
      // The key is a view of the seed map's own key, which outlives this map, so no id is copied.
      // The ordered map also gives the result its byte-wise id order.
      auto [found, inserted] = entities.try_emplace(seed->first);
      Pending& pending = found->second;
      // The first sample of an entity creates its snapshot; later ones add to it. An entity with a
      // seed but no sample therefore never appears.
      if (inserted) {
        pending.entity = entity_from_seed(seed->second);
        pending.seed = &seed->second;
      }
      // Runs for every mapped process, so the totals also cover processes whose components are cut
      // later.
      add_process(pending.entity, seed->second, process);
      pending.candidates.push_back(
          {{process.cpu_percent, process.memory_bytes, title_of(process.name)}, i});
    }
    std::vector<EntitySnapshot> list;
    list.reserve(entities.size());
    for (auto& [id, pending] : entities) {
      std::vector<Candidate>& candidates = pending.candidates;
      const std::size_t keep = std::min(kMaxComponents, candidates.size());
      // Orders just the part that is kept: of 12 candidates the best 8 come out sorted and the
      // other 4 are ignored. partial_sort is not stable, hence the tie-break on the sample index.
      std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep),
                        candidates.end(), [](const Candidate& a, const Candidate& b) {
                          if (ranks_before(a.rank, b.rank)) return true;
                          if (ranks_before(b.rank, a.rank)) return false;
                          return a.sample < b.sample;  // what a stable sort keeps
                        });
      pending.entity.components.reserve(keep);
      for (std::size_t k = 0; k < keep; ++k) {
        // Ancestor walks and text building happen here, so processes that were cut do not pay for
        // them.
        pending.entity.components.push_back(
            component(samples_[candidates[k].sample], *pending.seed));
      }
      // Has to follow the loop above, because the launcher summary and the notes are derived from
      // the finished components.
      finish(pending.entity);
      list.push_back(std::move(pending.entity));
    }
    return list;
  }

 private:
  void add_process(EntitySnapshot& entity, const EntitySeed& seed,
                   const RawProcessSample& process) const {
    // A start time of 0 means unknown and is ignored. Likewise 0 in oldest means nothing seen yet:
    // starts of 0, 500 and 300 give oldest 300 and newest 500.
    if (process.start_time_millis != 0) {
      if (entity.oldest_process_start_millis == 0 ||
          entity.oldest_process_start_millis > process.start_time_millis) {
        entity.oldest_process_start_millis = process.start_time_millis;
      }
      entity.newest_process_start_millis =
          std::max(entity.newest_process_start_millis, process.start_time_millis);
    }
    halvern_model::AggregateMetrics& metrics = entity.metrics;
    metrics.cpu_percent += process.cpu_percent;
    add_saturating(metrics.memory_resident_bytes, process.memory_bytes);
    add_saturating(metrics.memory_physical_footprint_bytes,
                   process.memory_physical_footprint_bytes);
    // Until finish() runs, the two bps fields hold plain byte sums over the sample interval, not
    // rates. Dividing once at the end avoids rounding each process down separately.
    add_saturating(metrics.disk_read_bps, process.disk_read_bytes);
    add_saturating(metrics.disk_write_bps, process.disk_write_bytes);
    metrics.energy_nj_per_s += process.energy_nj_per_s;
    metrics.wakeups_per_second += process.wakeups_per_second;
    add_saturating(metrics.process_count, std::uint32_t{1});
    add_saturating(metrics.thread_count, process.thread_count);

    if (!frontmost_) return;
    const halvern_model::FrontmostAppState& front = *frontmost_;
    // The comparisons depend on the seed and the frontmost app, not on this process, so once
    // is_foreground is set they need not be repeated. Optional fields match only if both sides
    // have a value; two absent bundle ids are no match.
    const bool matches =
        metrics.is_foreground ||
        (seed.bundle_id && front.bundle_id && *seed.bundle_id == *front.bundle_id) ||
        (seed.executable_path && front.executable_path &&
         *seed.executable_path == *front.executable_path) ||
        seed.display_name == front.app_name;
    if (matches) {
      metrics.is_foreground = true;
      entity.active_window_title = front.window_title;
    }
  }

  // Classifies a pid's cgroup on first use and remembers the result, including the default unit of
  // a pid with no known cgroup. The returned reference stays valid as the cache grows, because
  // unordered_map never moves its elements.
  const CgroupUnit& unit_of(std::uint32_t pid) {
    auto found = units_.find(pid);
    if (found != units_.end()) return found->second;
    CgroupUnit unit;
    if (auto path = facts_.cgroups.find(pid); path != facts_.cgroups.end()) {
      unit = halvern_identity::classify_cgroup(path->second);
    }
    return units_.emplace(pid, std::move(unit)).first->second;
  }

  Lineage lineage_of(const RawProcessSample& process, const std::string& entity_id) const {
    return ancestry(index_, identities_, process, entity_id);
  }

  // Picks the strongest explanation first, and the order of the checks is the rule. A worker whose
  // parent belongs to its own entity is a helper even if its cgroup names a systemd service,
  // because the lineage is checked before the service unit.
  std::optional<ProvenanceSnapshot> component_provenance(const RawProcessSample& process,
                                                         const Lineage& lineage,
                                                         const RawProcessSample* parent) {
    // Comes before the parent check, since the path alone is evidence enough and no parent is
    // needed.
    if (process.executable_path &&
        vocab::contains_any(vocab::kXpcPathMarkers, *process.executable_path)) {
      return provenance(ProvenanceKind::XpcService, "XPC service process",
                        "xpc-service executable path", AttributionConfidence::High);
    }
    // A process whose parent was not sampled gets no provenance, even if its cgroup is known. The
    // code below relies on parent being non-null.
    if (parent == nullptr) return std::nullopt;
    const CgroupUnit& unit = unit_of(process.pid);
    // Checked ahead of the shell, so a command started from a shell inside a container counts as
    // container workload. The id is cut to 12 characters: "0123456789abcdef" shows as
    // "0123456789ab", and a shorter one is shown whole.
    if (unit.kind == UnitKind::Container) {
      return provenance(ProvenanceKind::ContainerWorkload,
                        fmt::format("{} container {}", unit.launcher, unit.app_id.substr(0, 12)),
                        "container cgroup scope", AttributionConfidence::High);
    }
    if (lineage.shell != nullptr) {
      return provenance(ProvenanceKind::ShellSession,
                        "Shell session via " + process_display_name(*lineage.shell),
                        "shell lineage", AttributionConfidence::High);
    }
    if (lineage.same_entity != nullptr) {
      return provenance(ProvenanceKind::HelperTree, "App helper subprocess",
                        "same-entity ancestor lineage", AttributionConfidence::Medium);
    }
    if (lineage.login != nullptr) {
      return provenance(ProvenanceKind::LoginItem,
                        std::string(lineage.login_entry->label_prefix) +
                            process_display_name(*lineage.login),
                        std::string(lineage.login_entry->rule), AttributionConfidence::Medium);
    }
    // The remaining unit kinds are consulted only when no shell, ancestor of the same entity or
    // login ancestor was found. A kind not listed falls through to the service manager check.
    switch (unit.kind) {
      case UnitKind::Autostart:
        return provenance(ProvenanceKind::LoginItem, "XDG autostart " + valid_text(unit.app_id),
                          "xdg autostart unit", AttributionConfidence::High);
      case UnitKind::DesktopApp:
        return provenance(ProvenanceKind::UserLaunch,
                          unit.launcher.empty()
                              ? "Desktop launch of " + valid_text(unit.app_id)
                              : fmt::format("Desktop launch of {} via {}", valid_text(unit.app_id),
                                            valid_text(unit.launcher)),
                          "desktop launch scope", AttributionConfidence::High);
      case UnitKind::Flatpak:
        return provenance(ProvenanceKind::UserLaunch, "Flatpak app " + valid_text(unit.app_id),
                          "desktop launch scope", AttributionConfidence::High);
      case UnitKind::Snap:
        return provenance(ProvenanceKind::UserLaunch, "Snap app " + valid_text(unit.app_id),
                          "desktop launch scope", AttributionConfidence::High);
      case UnitKind::Service:
        return provenance(ProvenanceKind::ServiceManager, "systemd unit " + valid_text(unit.unit),
                          "systemd unit cgroup", AttributionConfidence::High);
      default:
        break;
    }
    // Reached when the cgroup gave no answer but an ancestor is a known manager.
    if (lineage.manager != nullptr) {
      return provenance(ProvenanceKind::ServiceManager, lineage.manager_entry->component_label,
                        lineage.manager_entry->rule, AttributionConfidence::High);
    }
    // The one Low result in this method; finish() counts these for its note on weak attribution.
    return provenance(ProvenanceKind::ParentProcess,
                      "Parent process " + process_display_name(*parent),
                      "immediate parent fallback", AttributionConfidence::Low);
  }

  ComponentSnapshot component(const RawProcessSample& process, const EntitySeed& seed) {
    const RawProcessSample* parent = nullptr;
    if (process.parent_pid) {
      // The parent may have exited or be missing from the samples; parent then stays null, which
      // also leaves parent_summary empty.
      const auto found = index_.find(*process.parent_pid);
      if (found != index_.end()) parent = &found->second.get();
    }
    const Lineage lineage = lineage_of(process, seed.entity_id);

    ComponentSnapshot component;
    component.kind = seed.entity_kind == EntityKind::TerminalSession ? ComponentKind::Command
                                                                     : ComponentKind::Process;
    // The same text title_of() ranks by. If the two differed, components would be kept and ordered
    // by a title they do not show.
    component.title = valid_text(process.name);
    if (process.args.empty()) {
      component.detail = fmt::format("pid {}", process.pid);
    } else {
      const std::string joined = join_args(process.args);
      // detail takes the trimmed and shortened text, while command_line below keeps the whole one.
      // The 157 characters and the three dots add up to the limit of 160.
      component.detail = halvern_identity::cut_chars(
          halvern_identity::trim_unicode_whitespace(joined), 160, 157, "...");
      component.command_line = joined;
    }
    // Provenance and launched_by share one lineage but weigh it differently: a container process
    // with a shell above it has container provenance and still names the shell as its launcher.
    component.provenance = component_provenance(process, lineage, parent);
    component.process_id = process.pid;
    component.start_time_millis = process.start_time_millis;
    component.executable_path = valid_optional(process.executable_path);
    if (parent != nullptr) {
      component.parent_summary = with_pid(process_display_name(*parent), parent->pid);
    }
    component.launched_by = launcher_text(lineage, parent);
    component.cpu_percent = process.cpu_percent;
    component.memory_bytes = process.memory_bytes;
    component.memory_physical_footprint_bytes = process.memory_physical_footprint_bytes;
    component.cwd = valid_optional(process.cwd);
    component.user = valid_optional(process.user);
    component.thread_count = process.thread_count;
    return component;
  }

  // Bytes over the measured span, not the nominal 2 s: counters are read every fifth
  // tick and ticks stretch to 5 or 8 s when idle or on low power.
  std::uint64_t per_second(std::uint64_t bytes) const {
    // 10 000 bytes over 5 s give 2 000. Intervals under a second make the rate larger than the
    // byte count, so the result can exceed 64 bits.
    const double rate = static_cast<double>(bytes) / interval_seconds_;
    // The literal rounds to 2^64 as a double, and converting a value that large to uint64_t is
    // undefined, so it is capped before the cast. Fractions are dropped.
    return rate >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(rate);
  }

  // The components are already the kept ones, in order.
  void finish(EntitySnapshot& entity) const {
    // Turns the byte sums into rates in place, so finish() must run exactly once per entity; a
    // second run would divide again.
    entity.metrics.disk_read_bps = per_second(entity.metrics.disk_read_bps);
    entity.metrics.disk_write_bps = per_second(entity.metrics.disk_write_bps);

    // A set drops duplicates and sorts by bytes, so the texts below do not depend on the order of
    // the components.
    std::set<std::string> launchers;
    std::size_t low_confidence = 0;
    std::size_t missing_path = 0;
    for (const ComponentSnapshot& component : entity.components) {
      if (component.launched_by && !component.launched_by->empty()) {
        launchers.insert(*component.launched_by);
      }
      if (component.provenance && component.provenance->confidence == AttributionConfidence::Low) {
        ++low_confidence;
      }
      if ((component.kind == ComponentKind::Process || component.kind == ComponentKind::Command) &&
          !component.executable_path) {
        ++missing_path;
      }
    }
    const std::vector<std::string> ordered(launchers.begin(), launchers.end());
    // Joins up to n launchers. With five launchers A to E, the summary names A, B, C and the note
    // names A, B, C, D.
    const auto first = [&](std::size_t n) {
      return fmt::format(
          "{}",
          fmt::join(ordered.begin(),
                    ordered.begin() + static_cast<std::ptrdiff_t>(std::min(n, ordered.size())),
                    ", "));
    };
    // With no launcher at all the summary stays unset; a single one is used as it stands.
    if (ordered.size() == 1) {
      entity.launcher_summary = ordered.front();
    } else if (ordered.size() > 1) {
      entity.launcher_summary = "mixed lineage via " + first(3);
    }

    if (low_confidence > 0) {
      entity.attribution_notes.push_back(fmt::format(
          "{} component(s) rely on low-confidence parent fallback attribution.", low_confidence));
    }
    if (ordered.size() > 1) {
      entity.attribution_notes.push_back(
          "Components were launched by more than one parent lineage: " + first(4) + ".");
      // Several launchers weaken a High claim about the whole entity to Medium. Medium and Low are
      // left alone, and their rule is not extended.
      if (entity.primary_provenance &&
          entity.primary_provenance->confidence == AttributionConfidence::High) {
        ProvenanceSnapshot& primary = *entity.primary_provenance;
        primary.confidence = AttributionConfidence::Medium;
        // Appends to the existing rule, so the original reason stays readable: "shell lineage"
        // becomes "shell lineage; mixed component launch lineage".
        primary.rule = primary.rule.empty()
                           ? std::string(kMixedLineageRule)
                           : fmt::format("{}; {}", primary.rule, kMixedLineageRule);
      }
    }
    if (missing_path > 0) {
      entity.attribution_notes.push_back(fmt::format(
          "{} process component(s) are missing an executable path, so attribution is based on "
          "process-tree heuristics.",
          missing_path));
    }
  }

  std::span<const RawProcessSample> samples_;
  const IdentityMap& identities_;
  const std::optional<halvern_model::FrontmostAppState>& frontmost_;
  const halvern_identity::PlatformFacts& facts_;
  double interval_seconds_;
  struct Candidate {
    // Its title views either the sample's name or an entry of repaired_titles_, both of which live
    // as long as the Builder's work.
    Rank rank;
    std::size_t sample;  // index into samples_
  };
  struct Pending {
    EntitySnapshot entity;
    // Set by the sample that creates the entry, so it is non-null for every entity in the map; it
    // points into the identity map's seeds.
    const EntitySeed* seed = nullptr;
    std::vector<Candidate> candidates;
  };

  // The component's title (valid_text of the name) without a copy when the name is
  // already valid, which the collector's names are.
  std::string_view title_of(const std::string& name) {
    // Returns a view of the argument itself, so name must be a sample's own string and never a
    // temporary.
    if (halvern_platform::is_valid_utf8(name)) return name;
    // A deque keeps earlier elements in place when it grows at the end. In a vector of strings,
    // growth could move short texts and leave the views dangling.
    return repaired_titles_.emplace_back(valid_text(name));
  }

  ProcessIndex index_;
  std::unordered_map<std::uint32_t, CgroupUnit> units_;
  std::deque<std::string> repaired_titles_;  // stable addresses for the views above
};

// A path's file name: the last component unless it is ".." (or there is none);
// "." components and repeated or trailing "/" do not count.
std::optional<std::string_view> file_name(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t at = 0;
  // Splits at "/" and remembers the last part that counts. "/usr/bin/" yields an empty part,
  // "usr", "bin" and another empty part, so "bin" is the answer. The last part sets at to one past
  // the size, which ends the loop.
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    at = slash + 1;
    if (!part.empty() && part != ".") last = part;
  }
  // Only a final ".." voids the name: "/a/.." gives none, while "/a/../b" gives "b". The returned
  // view points into path.
  if (!last || *last == "..") return std::nullopt;
  return last;
}

}  // namespace

std::vector<EntitySnapshot> build_entities(
    std::span<const RawProcessSample> samples, const IdentityMap& identities,
    const std::optional<halvern_model::FrontmostAppState>& frontmost,
    const halvern_identity::PlatformFacts& facts, float sample_interval_millis) {
  // Without samples or seeds no entity can come out, so the process index is not built.
  if (samples.empty() || identities.seeds.empty()) return {};
  return Builder(samples, identities, frontmost, facts, sample_interval_millis).build();
}

// Uses the same ancestry and launcher_text as Builder, so a process gets matching text here and in
// its component. Each sample adds exactly one element, empty or not, which keeps the result
// aligned with the samples by index.
std::vector<std::optional<std::string>> launched_by_each(
    std::span<const RawProcessSample> samples, const IdentityMap& identities) {
  std::vector<std::optional<std::string>> launchers;
  launchers.reserve(samples.size());
  const ProcessIndex index = halvern_collector::index_processes(samples);
  // A named string lets entity_id bind by reference in both branches below; a temporary there
  // would make the conditional copy the id for each sample.
  static const std::string kNoEntity;
  for (const RawProcessSample& process : samples) {
    const RawProcessSample* parent = nullptr;
    if (process.parent_pid) {
      const auto found = index.find(*process.parent_pid);
      if (found != index.end()) parent = &found->second.get();
    }
    const auto entity = identities.process_entities.find(process.pid);
    const std::string& entity_id =
        entity != identities.process_entities.end() ? entity->second : kNoEntity;
    launchers.push_back(launcher_text(ancestry(index, identities, process, entity_id), parent));
  }
  return launchers;
}

// Start times and metrics keep their zero defaults, which add_process relies on as its starting
// point.
EntitySnapshot entity_from_seed(const EntitySeed& seed) {
  EntitySnapshot entity;
  entity.entity_id = seed.entity_id;
  entity.display_name = seed.display_name;
  entity.primary_provenance = primary_provenance(seed);
  entity.bundle_id = seed.bundle_id;
  entity.executable_path = seed.executable_path;
  entity.entity_kind = seed.entity_kind;
  entity.badges = seed.badges;
  entity.signing_classification = "unknown";
  return entity;
}

// Copies label and rule into owned strings, so callers may pass text built on the spot.
ProvenanceSnapshot provenance(ProvenanceKind kind, std::string_view label, std::string_view rule,
                              AttributionConfidence confidence) {
  return ProvenanceSnapshot{kind, std::string(label), std::string(rule), confidence};
}

std::string process_display_name(const RawProcessSample& sample) {
  if (!sample.name.empty()) return valid_text(sample.name);
  if (sample.executable_path) {
    const std::string& path = *sample.executable_path;
    // A path of "/" has no file name and is returned whole.
    return valid_text(file_name(path).value_or(path));
  }
  return "Unknown process";
}

// Shares ranks_before with the cut in build(), so both agree on the order. It has no sample index
// to break ties with, so reproducing build()'s order takes a stable sort over components in sample
// order.
bool component_before(const ComponentSnapshot& a, const ComponentSnapshot& b) {
  return ranks_before({a.cpu_percent, a.memory_bytes, a.title},
                      {b.cpu_percent, b.memory_bytes, b.title});
}

}  // namespace halvern_attribution
