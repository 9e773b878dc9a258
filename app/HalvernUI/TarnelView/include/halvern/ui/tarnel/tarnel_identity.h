// halvern/ui/tarnel/tarnel_identity.h
//
// Where the Tarnel terminal shows in a snapshot: the application entity, the integration
// capability, the entities attributed to its sessions and the build its sessions report.
// Pure functions of the snapshot; the pointers point into it.
//
//   const auto* tarnel = tarnel::findTarnelEntity(snapshot);      // null while it is not running
//   const auto linked = tarnel::linkedEntities(snapshot);
//   if (auto build = tarnel::buildIdentity(linked)) label = tarnel::buildLabel(*build);  // "v1.4 · Beta · #abc1234"
#pragma once

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"

namespace halvern_ui::tarnel {

using halvern_bindings::CapabilitySnapshot;
using halvern_bindings::EntitySnapshot;
using halvern_bindings::SystemSnapshot;

// How the identity component names the Tarnel application: the macOS bundle, and on Linux
// an application directory named tarnel (/opt, /usr/lib, a snap, an AppImage's mount, whose
// desktop entry gives the bundle id "tarnel"). Exact, case-sensitive.
inline constexpr std::array<std::string_view, 2> kTarnelBundleIds{"local.tarnel", "tarnel"};
inline constexpr std::array<std::string_view, 5> kTarnelEntityIds{
    "bundle-path:/applications/tarnel.app", "bundle-path:/opt/tarnel", "bundle-path:/usr/lib/tarnel",
    "bundle-path:/snap/tarnel", "bundle-path:/tmp/.mount_tarnel"};
inline constexpr std::array<std::string_view, 2> kTarnelExecutablePaths{
    "/Applications/Tarnel.app/Contents/MacOS/Tarnel", "/opt/tarnel/tarnel"};

// Its bundle id, else its entity id, else its executable is one of the table's.
[[nodiscard]] bool isTarnelIdentity(const EntitySnapshot& entity);
// The first entity of the snapshot that isTarnelIdentity; null without one.
[[nodiscard]] const EntitySnapshot* findTarnelEntity(const SystemSnapshot& snapshot);
// The first capability of kind tarnel; null without one.
[[nodiscard]] const CapabilitySnapshot* tarnelCapability(const SystemSnapshot& snapshot);

// The entity carries "tarnel-live" or has a component with a Tarnel session context.
[[nodiscard]] bool isLinkedToTarnelSession(const EntitySnapshot& entity);
// The snapshot's entities that are, in snapshot order.
[[nodiscard]] std::vector<const EntitySnapshot*> linkedEntities(const SystemSnapshot& snapshot);
[[nodiscard]] std::set<std::string> linkedEntityIds(std::span<const EntitySnapshot* const> linked);

struct BuildIdentity {
  std::optional<std::string> version;
  std::optional<std::string> sha;
  std::optional<std::string> timestamp;
  std::optional<std::string> channel;
  friend bool operator==(const BuildIdentity&, const BuildIdentity&) = default;
};
// From the first session context of the linked entities that names a version or a sha
// (an empty one counts), else from the first context; none without a context.
[[nodiscard]] std::optional<BuildIdentity> buildIdentity(std::span<const EntitySnapshot* const> linked);
// "v<version> · <Channel> · #<first 7 characters of the sha>", the fields that are
// present and not empty; "Unknown build" without any.
[[nodiscard]] std::string buildLabel(const BuildIdentity& build);

}  // namespace halvern_ui::tarnel
