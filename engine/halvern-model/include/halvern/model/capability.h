// halvern/model/capability.h
//
// Capabilities (permissions the application asks the user for, and integrations the
// context adapters serve) with their state and health, and the entries of the
// snapshot's timeline.
//
// The name text of CapabilityKind, CapabilityState, CapabilityHealth and
// TimelineCategory, used in engine messages and reports, is variant_name(v)
// ("FullDiskAccess", "Unavailable", ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "halvern/model/record.h"

namespace halvern_model {

// Declaration order is the order of the engine's capability table: the built-in
// comparison operators order kinds by binary index.
enum class CapabilityKind : std::uint32_t {
  Accessibility,
  FullDiskAccess,
  AppleAutomation,
  ChromiumDebug,
  DockerSocket,
  PrivilegedHelper,
  Tarnel,
  EndpointSecurity,
};
HALVERN_ENUM(CapabilityKind,
             HALVERN_VARIANT(Accessibility, "accessibility"),
             HALVERN_VARIANT(FullDiskAccess, "full-disk-access"),
             HALVERN_VARIANT(AppleAutomation, "apple-automation"),
             HALVERN_VARIANT(ChromiumDebug, "chromium-debug"),
             HALVERN_VARIANT(DockerSocket, "docker-socket"),
             HALVERN_VARIANT(PrivilegedHelper, "privileged-helper"),
             HALVERN_VARIANT(Tarnel, "tarnel"),
             HALVERN_VARIANT(EndpointSecurity, "endpoint-security"));

// Unknown is the state of every permission until it has been checked.
enum class CapabilityState : std::uint32_t { Unknown, Granted, Denied, Requested, Unavailable };
HALVERN_ENUM(CapabilityState,
             HALVERN_VARIANT(Unknown, "unknown"),
             HALVERN_VARIANT(Granted, "granted"),
             HALVERN_VARIANT(Denied, "denied"),
             HALVERN_VARIANT(Requested, "requested"),
             HALVERN_VARIANT(Unavailable, "unavailable"));

// How current the data source is; Configured until a refresh has returned data.
enum class CapabilityHealth : std::uint32_t { Configured, Live, Cached, Degraded };
HALVERN_ENUM(CapabilityHealth,
             HALVERN_VARIANT(Configured, "configured"),
             HALVERN_VARIANT(Live, "live"),
             HALVERN_VARIANT(Cached, "cached"),
             HALVERN_VARIANT(Degraded, "degraded"));

enum class TimelineCategory : std::uint32_t {
  Lifecycle,
  Friction,
  Host,
  Thermal,
  Anomaly,
  Network,
  Regression,
};
HALVERN_ENUM(TimelineCategory,
             HALVERN_VARIANT(Lifecycle, "lifecycle"),
             HALVERN_VARIANT(Friction, "friction"),
             HALVERN_VARIANT(Host, "host"),
             HALVERN_VARIANT(Thermal, "thermal"),
             HALVERN_VARIANT(Anomaly, "anomaly"),
             HALVERN_VARIANT(Network, "network"),
             HALVERN_VARIANT(Regression, "regression"));

enum class TimelineSeverity : std::uint32_t { Info, Warning, Critical };
HALVERN_ENUM(TimelineSeverity,
             HALVERN_VARIANT(Info, "info"),
             HALVERN_VARIANT(Warning, "warning"),
             HALVERN_VARIANT(Critical, "critical"));

// State and health of one capability; the engine keeps one per kind.
struct CapabilitySnapshot {
  CapabilityKind kind = CapabilityKind::Accessibility;
  CapabilityState state = CapabilityState::Unknown;
  CapabilityHealth health = CapabilityHealth::Configured;
  std::string detail;  // what the user can do about it; may be empty, never none
  std::uint64_t last_updated_millis = 0;
  friend bool operator==(const CapabilitySnapshot&, const CapabilitySnapshot&) = default;
};
HALVERN_RECORD(CapabilitySnapshot,
               required("kind", &Self::kind),
               required("state", &Self::state),
               required("health", &Self::health),
               required("detail", &Self::detail),
               required("last_updated_millis", &Self::last_updated_millis));

// One change the history noticed. The id is "<entity_id or system>:<timestamp>", or
// begins with "regression:" for a regression event.
struct TimelineEvent {
  std::string id;
  std::uint64_t timestamp_millis = 0;
  TimelineCategory category = TimelineCategory::Lifecycle;
  TimelineSeverity severity = TimelineSeverity::Info;
  std::optional<std::string> entity_id;  // none for host-wide events
  std::string title;
  std::string detail;
  friend bool operator==(const TimelineEvent&, const TimelineEvent&) = default;
};
// Rows written before categories existed lack "category": they read as Lifecycle.
HALVERN_RECORD(TimelineEvent,
               required("id", &Self::id),
               required("timestamp_millis", &Self::timestamp_millis),
               defaulted("category", &Self::category, TimelineCategory::Lifecycle),
               required("severity", &Self::severity),
               none_if_absent("entity_id", &Self::entity_id),
               required("title", &Self::title),
               required("detail", &Self::detail));

}  // namespace halvern_model
