/*
 * Turns system snapshots, capabilities and runtime metrics into the ranked lists, labels and
 * sentences that reports show. The rankings share one template that filters entities, sorts
 * pointers to them and cuts the list; the pointers refer into the snapshot, which must outlive
 * them. Labels and advice are built from the number formatters here, which print NaN as zero.
 * Error ages depend on a clock reading that may be absent, and then count as zero.
 */
#include "halvern/mcp/reports/report_helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "halvern/mcp/reports/orderings.h"
#include "halvern/time/time.h"

namespace halvern_mcp {
namespace {

using halvern_model::CapabilityState;
using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;

// Filters before sorting and cutting, so the limit counts only entities that passed the test. No
// entity is copied.
template <class Keep, class Before>
EntityRefs ranked(const SystemSnapshot& snapshot, std::size_t limit, Keep keep, Before before) {
  EntityRefs refs;
  refs.reserve(snapshot.entities.size());
  for (const auto& entity : snapshot.entities) {
    if (keep(entity)) refs.push_back(&entity);
  }
  sort_and_keep(refs, [&](const EntitySnapshot* a, const EntitySnapshot* b) { return before(*a, *b); },
                limit);
  return refs;
}

// Processes every login session shares, which would put unrelated work in one group:
// the ones another platform names, then the Linux session and service managers.
constexpr std::array<std::string_view, 14> kSharedProcessNames = {
    "launchd",     "xpcproxy", "loginwindow", "kernel_task",        "runningboardd",
    "systemd",     "init",     "kthreadd",    "dbus-daemon",        "dbus-broker",
    "gdm-session-worker", "sddm", "lightdm",  "login"};

// Unicode white space (the White_Space property) at either end of a UTF-8 text.
std::size_t white_space_length(std::string_view text, std::size_t at, bool backwards) {
  // The function gives the byte length of one white space character that starts at the offset, or
  // ends there when looking backwards, and 0 if there is none. Whole sequences are compared, so
  // the letter "\xc3\xa0" is not cut although its last byte also ends the no-break space
  // "\xc2\xa0".
  static constexpr std::array<std::string_view, 19> kMultiByte = {
      "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
      "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
      "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
      "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  const std::string_view rest = backwards ? text.substr(0, at) : text.substr(at);
  if (!rest.empty()) {
    const char c = backwards ? rest.back() : rest.front();
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return.
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  }
  for (const auto space : kMultiByte) {
    if (backwards ? rest.ends_with(space) : rest.starts_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

// Returns a view into the argument, so the argument's storage must outlive it. For tab, space, "a"
// and a no-break space, five bytes in all, begin stops at 2 and end drops from 5 to 3, which
// leaves "a".
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = white_space_length(text, begin, false);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  // Stopping at begin keeps the length from going negative; text made only of white space comes
  // out empty.
  while (end > begin) {
    const std::size_t n = white_space_length(text, end, true);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

bool has_badge(const halvern_model::EntitySnapshot& entity, std::string_view badge) {
  return std::find(entity.badges.begin(), entity.badges.end(), badge) != entity.badges.end();
}

halvern_policy::SeverityBand band_of(halvern_model::TimelineSeverity severity) {
  using halvern_policy::SeverityBand;
  switch (severity) {
    case halvern_model::TimelineSeverity::Info: return SeverityBand::Info;
    case halvern_model::TimelineSeverity::Warning: return SeverityBand::Warning;
    case halvern_model::TimelineSeverity::Critical: return SeverityBand::Critical;
  }
  // Reached only by a value outside the named severities, which counts as Info.
  return SeverityBand::Info;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

EntityRefs top_entities(const SystemSnapshot& snapshot, std::size_t limit) {
  return ranked(snapshot, limit, [](const EntitySnapshot&) { return true; },
                friction_ranking_before);
}

// Entities with zero resident bytes are left out, so the list may be shorter than the limit.
EntityRefs top_memory_entities(const SystemSnapshot& snapshot, std::size_t limit) {
  return ranked(snapshot, limit,
                [](const EntitySnapshot& e) { return e.metrics.memory_resident_bytes > 0; },
                memory_ranking_before);
}

EntityRefs top_wakeup_entities(const SystemSnapshot& snapshot, std::size_t limit) {
  // The comparison is false for NaN as well, so an entity with such a rate never reaches the sort,
  // where NaN would upset the ordering.
  return ranked(snapshot, limit,
                [](const EntitySnapshot& e) { return e.metrics.wakeups_per_second > 0.0f; },
                wakeup_ranking_before);
}

// Looks for the name in any letter case, anywhere in the display name or the id.
bool is_halvern_entity(const EntitySnapshot& entity) {
  return ascii_lowercase(entity.display_name).find("halvern") != std::string::npos ||
         ascii_lowercase(entity.entity_id).find("halvern") != std::string::npos;
}

std::string whole_number_text(double value) {
  if (std::isnan(value)) return "0";
  const double rounded = std::round(value);
  // Rounding -0.4 gives negative zero, which would print as "-0"; it compares equal to 0.0 and is
  // replaced by plain zero.
  return fmt::format("{:.0f}", rounded == 0.0 ? 0.0 : rounded);
}

std::string decimals_text(double value, int decimals) {
  if (std::isnan(value)) value = 0.0;
  return fmt::format("{:.{}f}", value, decimals);
}

// Gives text such as "A (2.00 MB), B (512 B)" for memory, or "A (12/s)" for wakeups, in the order
// of the input. The pointers must not be null.
std::string format_entity_burden_labels(std::span<const EntitySnapshot* const> entities,
                                        BurdenLabelKind kind) {
  std::string out;
  for (const EntitySnapshot* entity : entities) {
    // Every label adds brackets, so the text is non-empty after the first entity even if its name
    // was empty.
    if (!out.empty()) out += ", ";
    out += entity->display_name;
    if (kind == BurdenLabelKind::Memory) {
      out += " (" + format_bytes(entity->metrics.memory_resident_bytes) + ")";
    } else {
      out += " (" + whole_number_text(entity->metrics.wakeups_per_second) + "/s)";
    }
  }
  return out;
}

// Divides by 1024 per step: 1536 gives "1.50 KB" and 1048576 gives "1.00 MB".
std::string format_bytes(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr std::array<std::string_view, 4> kUnits = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // The second condition stops at the last unit, so larger amounts stay in TB: 1024 TB prints as
  // "1024.00 TB" and does not index past the table.
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.2f} {}", value, kUnits[unit]);
}

// The unit is chosen from the whole milliseconds before rounding, so 59999 prints as "60.0 s"
// while 60000 prints as "1.0 min".
std::string format_duration_millis(std::uint64_t millis) {
  const double ms = static_cast<double>(millis);
  if (millis < 1000) return fmt::format("{} ms", millis);
  if (millis < 60000) return fmt::format("{:.1f} s", ms / 1000.0);
  if (millis < 3600000) return fmt::format("{:.1f} min", ms / 60000.0);
  return fmt::format("{:.1f} h", ms / 3600000.0);
}

// An empty result means there is nothing to group by: the value was missing, blank or a shared
// process. Trimming and lowercasing come first because the name table is lowercase, so " Systemd "
// is recognised too.
std::string normalized_group_value(const std::optional<std::string>& value) {
  if (!value) return {};
  const std::string lowered = ascii_lowercase(trim_white_space(*value));
  if (lowered.empty()) return {};
  for (const auto name : kSharedProcessNames) {
    if (lowered == name) return {};
  }
  return lowered;
}

std::string capability_action_label(const halvern_model::CapabilitySnapshot& capability) {
  switch (capability.state) {
    case CapabilityState::Unknown: return "Refresh status";
    case CapabilityState::Granted: return "Healthy";
    case CapabilityState::Denied: return "Grant access";
    case CapabilityState::Requested: return "Complete setup";
    case CapabilityState::Unavailable: return "No action";
  }
  // A state outside the named ones gets the same label as Unknown.
  return "Refresh status";
}

std::string capability_operator_label(const halvern_model::CapabilitySnapshot& capability) {
  switch (capability.state) {
    case CapabilityState::Unknown: return "Not checked";
    case CapabilityState::Granted: return "Ready";
    case CapabilityState::Denied: return "Missing access";
    case CapabilityState::Requested: return "Pending";
    case CapabilityState::Unavailable: return "Not available";
  }
  return "Not checked";
}

CapabilityStatusItem capability_status_item(const halvern_model::CapabilitySnapshot& capability) {
  return capability_status_item(capability, capability_operator_label(capability),
                                capability_action_label(capability));
}

// A reading of 0 is treated as no clock, so callers must choose their own fallback.
std::optional<std::uint64_t> current_unix_millis() {
  const std::uint64_t now = halvern_time::now_millis();
  if (now == 0) return std::nullopt;
  return now;
}

std::uint64_t error_age_millis(std::uint64_t error_millis) {
  // Without a clock the error's own time stands in, which makes its age 0. The comparison below
  // also gives 0 for an error dated in the future, where the unsigned subtraction would wrap.
  const std::uint64_t now = current_unix_millis().value_or(error_millis);
  return now > error_millis ? now - error_millis : 0;
}

std::optional<std::string> diagnostics_active_error_message(
    const halvern_diagnostics::DiagnosticsOverview& overview) {
  if (!overview.last_error_message || !overview.last_error_millis) return std::nullopt;
  // An error counts as active for ten minutes, and at exactly 600000 ms it is still shown. With no
  // clock the age is 0, so the error stays visible.
  if (error_age_millis(*overview.last_error_millis) > 600000) return std::nullopt;
  return overview.last_error_message;
}

std::string self_runtime_recommendation_detail(const halvern_model::RuntimeLagMetrics& m) {
  std::string text = fmt::format(
      "Halvern self telemetry is CPU {}%, memory {}, wakeups {}/s, MCP {} req/s.",
      decimals_text(m.self_cpu_percent, 1), format_bytes(m.self_memory_bytes),
      whole_number_text(m.self_wakeups_per_second), decimals_text(m.mcp_requests_per_second, 1));
  // A NaN rate is no evidence of pressure, so it appends nothing, as a low rate does.
  if (!(m.mcp_requests_per_second >= 10.0f)) return text;
  // All four conditions must hold for a burst. Three clients and three helpers, none stale and the
  // oldest 899999 ms old, still qualify; a fourth client or an age of 15 minutes makes the
  // pressure sustained.
  const bool burst = m.stale_mcp_helper_count == 0 && m.mcp_active_client_count < 4 &&
                     m.mcp_helper_count <= 3 && m.oldest_mcp_helper_age_millis < 900000;
  if (burst) {
    text +=
        " MCP pressure currently looks like a short active-agent audit burst, not sustained "
        "helper pressure; watch it if clients/helpers stay elevated.";
  } else {
    text +=
        " MCP pressure looks sustained because request rate is elevated without a short-burst "
        "helper/client profile.";
  }
  return text;
}

// Keeps the input order, so a ranking survives, and the returned strings do not depend on the
// snapshot.
std::vector<std::string> entity_ids_of(std::span<const EntitySnapshot* const> entities) {
  std::vector<std::string> ids;
  ids.reserve(entities.size());
  for (const EntitySnapshot* entity : entities) ids.push_back(entity->entity_id);
  return ids;
}

}  // namespace halvern_mcp
