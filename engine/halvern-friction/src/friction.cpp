// Friction scoring. All arithmetic is single precision except the energy figure, which
// stays double until its score is formed, so the texts match the scores they explain.
#include "halvern/friction/friction.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "halvern/model/helpers.h"
#include "halvern/platform/saturating.h"

namespace halvern_friction {
namespace {

using halvern_model::ComponentKind;
using halvern_model::EntitySnapshot;
using halvern_model::FrictionBreakdown;
using halvern_model::FrictionContributor;
using halvern_model::HostSnapshot;
using halvern_model::Recommendation;
using halvern_model::RecommendationSeverity;

// Both units are powers of two, so dividing a float by them changes only the exponent and adds no
// rounding error to scores or texts.
constexpr float kMiB = 1048576.0f;
constexpr float kGiB = 1073741824.0f;

using halvern_platform::saturating_add;
using halvern_model::compare_nan_low;

// A reading that is not a number carries no information; counting it as 0 keeps it from
// taking a capped maximum (min with NaN) or spreading NaN into every text.
float measured(float value) {
  return std::isnan(value) ? 0.0f : value;
}

// A NaN value makes the comparison false and yields limit, so readings must pass through measured
// first. Only the upper side is bounded; negative values pass unchanged.
float capped(float value, float limit) {
  return value < limit ? value : limit;
}

// Host figures computed once per apply call and shared by the scoring of each entity. memory_base
// and network_base are divisors and never fall below 1.
struct HostFactors {
  float memory_total = 0;  // the "% of host memory" divisor; 0 on an unknown total
  float memory_base = 1;
  float network_base = 1;
  float pressure_factor = 0;
  float multiplier_thermal = 1;
  float multiplier_battery = 1;
  float energy_surcharge = 0;
  float compressed_gb = 0;
  float swap_gb = 0;
};

HostFactors host_factors(const HostSnapshot& host) {
  // Indexed by the numeric value of thermal_state, so the entries must follow the order of that
  // enumeration.
  static constexpr std::array<float, 4> kThermal = {1.0f, 1.05f, 1.12f, 1.18f};
  HostFactors f;
  f.memory_total = static_cast<float>(host.memory_total_bytes);
  // An unknown total turns into a divisor of 1 byte. An entity using 512 MiB then has an enormous
  // share, which score_entity caps to the full 26 memory points.
  f.memory_base = static_cast<float>(std::max<std::uint64_t>(host.memory_total_bytes, 1));
  f.network_base = static_cast<float>(
      std::max<std::uint64_t>(saturating_add(host.network_receive_bps, host.network_send_bps), 1));
  float raw_pressure = 0;
  // With an unknown total the pressure stays 0, whatever is compressed or swapped. Otherwise swap
  // weighs most: 16 GiB with 8 GiB used, 1 compressed and 0.5 swapped gives 0.35 + 0.094 + 0.0625,
  // about 0.506.
  if (host.memory_total_bytes != 0) {
    const float total = f.memory_total;
    raw_pressure = static_cast<float>(host.memory_used_bytes) / total * 0.7f +
                   static_cast<float>(host.compressed_memory_bytes) / total * 1.5f +
                   static_cast<float>(host.swap_used_bytes) / total * 2.0f;
  }
  f.pressure_factor = capped(raw_pressure, 1.0f);
  const auto thermal_index = static_cast<std::size_t>(host.thermal_state);
  // A state outside the table gets the neutral multiplier instead of an out-of-bounds read.
  f.multiplier_thermal = thermal_index < kThermal.size() ? kThermal[thermal_index] : 1.0f;
  f.multiplier_battery = host.on_battery ? 1.08f : 1.0f;
  // The highest multiplier adds 0.18 * 200 * 0.1 = 3.6 points and battery another 0.5, so the
  // surcharge peaks at 4.1.
  f.energy_surcharge = (f.multiplier_thermal - 1.0f) * 200.0f * 0.1f;
  if (host.on_battery) f.energy_surcharge += 0.5f;
  f.compressed_gb = static_cast<float>(host.compressed_memory_bytes) / kGiB;
  f.swap_gb = static_cast<float>(host.swap_used_bytes) / kGiB;
  return f;
}

struct Measures {
  float cpu = 0;
  float wakeups = 0;
  float mem = 0;
  float mem_mib = 0;
  float disk_mib = 0;
  float net = 0;
  float net_mib = 0;
  double energy = 0;
  bool foreground = false;
};

Measures measures_of(const EntitySnapshot& entity) {
  const auto& m = entity.metrics;
  Measures out;
  out.cpu = measured(m.cpu_percent);
  out.wakeups = measured(m.wakeups_per_second);
  out.mem = static_cast<float>(halvern_model::entity_effective_memory_bytes(m));
  out.mem_mib = out.mem / kMiB;
  // Saturating addition keeps two very large rates from wrapping around to a small sum.
  out.disk_mib = static_cast<float>(saturating_add(m.disk_read_bps, m.disk_write_bps)) / kMiB;
  out.net = static_cast<float>(saturating_add(m.network_receive_bps, m.network_send_bps));
  out.net_mib = out.net / kMiB;
  // Copied without measured, because energy_score_of does its own NaN check.
  out.energy = m.energy_nj_per_s;
  out.foreground = m.is_foreground;
  return out;
}

// 25 points per decade above 1 mW, capped at 100 for 10 W. Zero or less (and NaN) means
// no energy figure was measured, which is the normal case on Linux.
float energy_score_of(double energy_nj_per_s) {
  // The negated form matters: NaN compares false with everything, so a test for <= 0 would let it
  // through to log10.
  if (!(energy_nj_per_s > 0)) return 0;
  // 1 mW is 1e6 nJ/s, hence the 6. For 2 W, log10(2e9) is 9.301, which leaves 3.301 decades and
  // 82.5 points. Positive figures up to 1 mW clamp to 0, and score_entity then treats them as no
  // energy.
  const double decades = std::min(std::max(std::log10(energy_nj_per_s) - 6.0, 0.0), 4.0);
  return static_cast<float>(decades * 0.25 * 100.0);
}

// "2.0 W" from 1 W up, else "500 mW".
std::string energy_text(double energy_nj_per_s) {
  const double mw = energy_nj_per_s / 1'000'000.0;
  if (mw >= 1000.0) return fmt::format("{:.1f} W", mw / 1000.0);
  return fmt::format("{:.0f} mW", mw);
}

// Running totals for the processes under one label. top_cpu starts at -1 so that a process reading
// 0% still becomes the busiest and supplies its pid. top_pid is empty when the busiest process has
// no id, even if a quieter one has.
struct ProcessGroup {
  std::uint64_t count = 0;
  float cpu_total = 0;
  float top_cpu = -1;
  std::optional<std::uint32_t> top_pid;
};

// Sums CPU per label, takes the group with the highest total and aims the advice at its busiest
// process. Without a group, or without a pid to act on, the text is generic and the action and
// target fields stay unset.
Recommendation compute_recommendation(const EntitySnapshot& entity, float cpu_score,
                                      bool foreground) {
  Recommendation rec;
  rec.title = "Reduce active compute";
  // 28 points correspond to about 77.8% CPU, twice the 14-point level above which score_entity
  // asks for this advice.
  rec.severity =
      cpu_score > 28.0f ? RecommendationSeverity::Urgent : RecommendationSeverity::Suggested;

  // Ordered by label so that the tie rule (later label wins) is deterministic.
  std::map<std::string, ProcessGroup, std::less<>> groups;
  for (const auto& component : entity.components) {
    if (component.kind != ComponentKind::Process) continue;
    const std::string_view label = process_group_label(component.title);
    // The transparent comparator lets find take the string_view directly, so a std::string is
    // built only when a label is first seen.
    auto it = groups.find(label);
    if (it == groups.end()) it = groups.emplace(std::string(label), ProcessGroup{}).first;
    ProcessGroup& group = it->second;
    const float cpu = measured(component.cpu_percent);
    group.count += 1;
    group.cpu_total += cpu;
    // Strictly greater, so the first of several equally busy processes stays the target.
    if (cpu > group.top_cpu) {
      group.top_cpu = cpu;
      group.top_pid = component.process_id;
    }
  }
  const std::pair<const std::string, ProcessGroup>* chosen = nullptr;
  for (const auto& entry : groups) {
    // On equal totals >= moves on to the later label: with alpha at 10 and beta at 4 + 6, beta is
    // chosen.
    if (chosen == nullptr || compare_nan_low(entry.second.cpu_total, chosen->second.cpu_total) >= 0)
      chosen = &entry;
  }

  if (chosen != nullptr && chosen->second.top_pid.has_value()) {
    const ProcessGroup& group = chosen->second;
    const char* noun = group.count == 1 ? "process" : "processes";
    // This wording and suggested_action below test the same flag and have to change together, or
    // the text would describe a different action from the one offered.
    const char* action_text = foreground ? "Lower its priority" : "Suspend the busiest one";
    rec.detail = fmt::format(
        "{} {} {} using about {:.0f}% CPU. {} to free up the machine, or pause the work "
        "driving it.",
        group.count, chosen->first, noun, group.cpu_total, action_text);
    rec.suggested_action = foreground ? "lower-priority" : "suspend";
    rec.target_pid = group.top_pid;
    rec.target_label = chosen->first;
  } else if (foreground) {
    rec.detail =
        "This app is burning sustained CPU in the foreground. Pause the active task, close the "
        "busiest window, or let the run finish before switching back.";
  } else {
    rec.detail =
        "This background workload is consuming meaningful CPU. Pause auto-refresh, background "
        "jobs, or extension activity if the machine feels busy.";
  }
  return rec;
}

Recommendation plain_recommendation(std::string title, std::string detail) {
  Recommendation rec;
  rec.title = std::move(title);
  rec.detail = std::move(detail);
  rec.severity = RecommendationSeverity::Suggested;
  return rec;
}

bool has_badge(const EntitySnapshot& entity, std::string_view badge) {
  return std::find(entity.badges.begin(), entity.badges.end(), badge) != entity.badges.end();
}

// Computes the scores first, since reasons, contributors and recommendations all test them against
// thresholds. Results are built in locals and replace the entity's old ones as a whole at the end,
// so nothing from an earlier pass is merged in.
void score_entity(const HostFactors& host, EntitySnapshot& entity) {
  const Measures m = measures_of(entity);
  const float mem_share = m.mem / host.memory_base;

  FrictionBreakdown f;
  // CPU counts up to two full cores: 250% gives min(2.5, 2) * 36 = 72 points, while the texts
  // still print the uncapped 250.0%.
  f.cpu_score = capped(m.cpu / 100.0f, 2.0f) * 36.0f;
  f.wakeups_score = capped(m.wakeups / 500.0f, 1.0f) * 8.0f;
  f.memory_score = capped(mem_share, 1.0f) * 26.0f;
  // mem_share is not capped here. On an unknown host total the factor is 0, which cancels the huge
  // share produced by the 1-byte divisor.
  f.pressure_score = host.pressure_factor * mem_share * 20.0f;
  f.disk_score = capped(m.disk_mib, 20.0f) * 1.2f;
  // Up to 8 points for the share of host traffic plus up to 10 for the absolute rate, reached at 8
  // MiB/s. On a silent host a trickle earns the 8 share points and so passes the 7-point
  // threshold.
  f.network_score =
      capped(m.net / host.network_base, 1.0f) * 8.0f + capped(m.net_mib * 0.125f, 1.0f) * 10.0f;
  const float energy_score = energy_score_of(m.energy);
  f.foreground_bonus = m.foreground ? 10.0f : 0.0f;

  const float sum = f.cpu_score + f.memory_score + f.disk_score + f.network_score +
                    f.wakeups_score + f.pressure_score + f.foreground_bonus;
  f.total_score = sum * host.multiplier_thermal * host.multiplier_battery;

  float blend = 0;
  // A measured energy figure takes a weight of 0.1 and lowers the CPU weight from 0.4 to 0.3, so a
  // CPU score of 18 contributes 5.4 instead of 7.2.
  if (energy_score > 0) {
    blend = f.cpu_score * 0.3f + energy_score * 0.1f + f.memory_score * 0.1f +
            f.wakeups_score * 0.15f + f.disk_score * 0.1f + f.network_score * 0.1f;
  } else {
    blend = f.cpu_score * 0.4f + f.memory_score * 0.1f + f.wakeups_score * 0.15f +
            f.disk_score * 0.1f + f.network_score * 0.1f;
  }
  f.energy_impact_score = capped(blend + host.energy_surcharge, 100.0f);

  // Reasons, in their fixed order.
  f.reasons.reserve(3);
  if (f.cpu_score > 14.0f) f.reasons.push_back(fmt::format("high CPU {:.1f}%", m.cpu));
  if (f.memory_score > 8.0f) f.reasons.push_back(fmt::format("high memory {:.1f} MB", m.mem_mib));
  if (host.pressure_factor > 0.15f && f.pressure_score > 4.0f)
    f.reasons.push_back(
        fmt::format("memory pressure with {:.1f} GB compressed", host.compressed_gb));
  if (f.disk_score > 7.0f) f.reasons.push_back(fmt::format("heavy disk {:.1f} MiB/s", m.disk_mib));
  if (f.network_score > 7.0f)
    f.reasons.push_back(fmt::format("heavy network {:.1f} MiB/s", m.net_mib));
  // 3 points mean 187.5 wakeups per second, while the timer advice below needs more than 4 points,
  // or 250 per second. At 200 per second the reason appears without the advice.
  if (f.wakeups_score > 3.0f) f.reasons.push_back(fmt::format("wakeups {:.0f}/s", m.wakeups));
  if (energy_score > 10.0f) f.reasons.push_back("energy " + energy_text(m.energy));
  if (m.foreground) f.reasons.emplace_back("foreground app");
  if (f.reasons.empty()) f.reasons.emplace_back("background baseline activity");

  // Contributors: every resource that scored, then ranked and cut to five.
  auto& contributors = f.contributors;
  contributors.reserve(8);
  auto add = [&contributors](const char* key, const char* label, float score, std::string detail) {
    contributors.push_back(FrictionContributor{key, label, score, std::move(detail)});
  };
  if (f.cpu_score > 0)
    add("cpu", "CPU load", f.cpu_score,
        fmt::format("{:.1f}% active CPU across grouped processes", m.cpu));
  if (f.memory_score > 0) {
    // Tests memory_total rather than memory_base, so an unknown total prints 0.0% instead of a
    // meaningless huge percentage.
    const float host_pct = host.memory_total > 0 ? m.mem / host.memory_total * 100.0f : 0.0f;
    add("memory", "Memory footprint", f.memory_score,
        fmt::format("{:.1f} MB charged memory, {:.1f}% of host memory", m.mem_mib, host_pct));
  }
  if (f.pressure_score > 0)
    add("pressure", "Memory pressure", f.pressure_score,
        fmt::format("{:.1f} GB compressed, {:.1f} GB swap in use on the host", host.compressed_gb,
                    host.swap_gb));
  if (f.disk_score > 0)
    add("disk", "Disk activity", f.disk_score,
        fmt::format("{:.1f} MiB/s read + write throughput", m.disk_mib));
  if (f.network_score > 0)
    add("network", "Network activity", f.network_score,
        fmt::format("{:.1f} MiB/s receive + send throughput", m.net_mib));
  if (f.wakeups_score > 0)
    add("wakeups", "Wakeups", f.wakeups_score, fmt::format("{:.0f} wakeups per second", m.wakeups));
  if (energy_score > 0)
    add("energy", "Energy draw", energy_score, energy_text(m.energy) + " measured");
  // The literal 10 repeats foreground_bonus; both must change together.
  if (m.foreground)
    add("foreground", "Foreground priority", 10.0f,
        "This entity is frontmost, so Halvern biases it upward as the likely cause of visible "
        "friction.");
  // Sorting has to precede the cut to five. Entries are added in a fixed order with energy near
  // the end, so cutting first could drop the highest score.
  std::stable_sort(contributors.begin(), contributors.end(),
                   [](const FrictionContributor& a, const FrictionContributor& b) {
                     const int order = compare_nan_low(a.score, b.score);
                     if (order != 0) return order > 0;
                     return a.label < b.label;
                   });
  if (contributors.size() > 5) contributors.resize(5);

  // Recommendations, in rule order, then cut to three so later rules drop out first.
  std::vector<Recommendation> recs;
  recs.reserve(5);
  if (f.cpu_score > 14.0f)
    recs.push_back(compute_recommendation(entity, f.cpu_score, m.foreground));
  if (f.pressure_score > 4.0f || f.memory_score > 8.0f)
    recs.push_back(plain_recommendation(
        "Relieve memory pressure",
        fmt::format("This entity is a meaningful share of memory while the machine is carrying "
                    "{:.1f} GB compressed and {:.1f} GB swap. Close heavy tabs, large workspaces, "
                    "or restart the app if memory keeps climbing.",
                    host.compressed_gb, host.swap_gb)));
  if (f.network_score > 7.0f)
    recs.push_back(plain_recommendation(
        "Pause network-heavy work",
        fmt::format("This entity is pushing about {:.1f} MiB/s of network traffic. Pause sync, "
                    "downloads, uploads, or remote dev sessions if responsiveness matters right "
                    "now.",
                    m.net_mib)));
  if (f.wakeups_score > 4.0f)
    recs.push_back(plain_recommendation(
        "Look for timer churn",
        "Frequent wakeups usually come from watchers, polling loops, extensions, or background "
        "refresh timers. Disable the noisiest background feature first."));
  // At most one badge rule applies, with vscode-live ahead of chromium-live. As the last rule, it
  // is lost when three earlier ones have matched.
  if (has_badge(entity, "vscode-live")) {
    recs.push_back(plain_recommendation(
        "Trim VS Code background load",
        "Check extension hosts, file watchers, terminals, and workspace tasks. Large workspaces "
        "or noisy extensions often dominate Code-related friction."));
  } else if (has_badge(entity, "chromium-live")) {
    recs.push_back(plain_recommendation(
        "Inspect the busiest tab",
        "Browser helper load is often dominated by one active tab or extension. Use the "
        "component list to identify the loudest tab first."));
  }
  if (recs.size() > 3) recs.resize(3);

  entity.friction = std::move(f);
  entity.recommendations = std::move(recs);
}

// ASCII whitespace is listed explicitly because std::isspace depends on the locale and is
// undefined for negative char values, which UTF-8 bytes can produce.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// The result is a view into title and must not outlive the text behind it; compute_recommendation
// copies it into the map key.
std::string_view process_group_label(std::string_view title) {
  // Without a match find returns npos and substr keeps the whole title. For " (worker) " the cut
  // is at 0, the prefix is empty and the label becomes "(worker)".
  const std::size_t cut = title.find(" (");
  const std::string_view prefix = trimmed(title.substr(0, cut));
  return prefix.empty() ? trimmed(title) : prefix;
}

// Giving NaN a fixed place keeps this a strict weak ordering, which the standard sorts require; a
// plain < on NaN totals would not be one.
bool ranks_before(const EntitySnapshot& a, const EntitySnapshot& b) {
  const int order = compare_nan_low(a.friction.total_score, b.friction.total_score);
  if (order != 0) return order > 0;
  if (a.metrics.is_foreground != b.metrics.is_foreground) return a.metrics.is_foreground;
  if (a.display_name != b.display_name) return a.display_name < b.display_name;
  return a.entity_id < b.entity_id;
}

// Scoring must finish before the sort, because ranks_before reads the total_score that
// score_entity writes. Entities are moved in place, so an index held by the caller may refer to
// another entity afterwards.
void apply(const HostSnapshot& host, std::span<EntitySnapshot> entities) {
  if (entities.empty()) return;
  const HostFactors factors = host_factors(host);
  for (auto& entity : entities) score_entity(factors, entity);
  std::stable_sort(entities.begin(), entities.end(), ranks_before);
}

void apply(const HostSnapshot& host, std::vector<EntitySnapshot>& entities) {
  apply(host, std::span<EntitySnapshot>(entities));
}

}  // namespace halvern_friction
