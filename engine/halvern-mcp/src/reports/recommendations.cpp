#include "halvern/mcp/reports/recommendations.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "halvern/mcp/reports/findings.h"
#include "halvern/mcp/reports/item_rules.h"
#include "halvern/mcp/reports/metric_value.h"
#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/report_helpers.h"

namespace halvern_mcp::reports::diagnostics {
namespace {

using halvern_model::EntitySnapshot;
using halvern_model::RuntimeLagMetrics;
using halvern_model::SystemSnapshot;

constexpr std::uint64_t kMiB = 1048576ull;
constexpr std::size_t kLeaderLabels = 4;

EntityRefs external_of(const EntityRefs& ranked) {
  EntityRefs out;
  for (const auto* entity : ranked) {
    if (!is_halvern_entity(*entity)) out.push_back(entity);
  }
  return out;
}

std::string first_labels(const EntityRefs& leaders, BurdenLabelKind kind) {
  const std::size_t n = std::min(leaders.size(), kLeaderLabels);
  return format_entity_burden_labels(std::span(leaders.data(), n), kind);
}

std::string self_load_text(const RuntimeLagMetrics& m) {
  return fmt::format("Halvern self is CPU {}%, memory {}, wakeups {}/s.",
                     decimals_text(m.self_cpu_percent, 1), format_bytes(m.self_memory_bytes),
                     whole_number_text(m.self_wakeups_per_second));
}

std::string self_wakeup_text(const RuntimeLagMetrics& m) {
  return fmt::format("Halvern self wakeups are {}/s with MCP {} req/s.",
                     whole_number_text(m.self_wakeups_per_second),
                     decimals_text(m.mcp_requests_per_second, 1));
}

RecommendationItem host_item(SeverityBand severity, std::string title, std::string detail,
                             std::optional<std::string> entity_id, std::string source,
                             std::string expected_benefit) {
  RecommendationItem item;
  item.severity = severity;
  item.title = std::move(title);
  item.detail = std::move(detail);
  item.entity_id = std::move(entity_id);
  item.source = std::move(source);
  item.expected_benefit = std::move(expected_benefit);
  return item;
}

RecommendationItem memory_item(const SystemSnapshot& snapshot, const RuntimeLagMetrics& lag) {
  const EntityRefs external = external_of(top_memory_entities(snapshot, snapshot.entities.size()));
  const std::string leaders = first_labels(external, BurdenLabelKind::Memory);
  const std::string compressed = format_bytes(snapshot.host.compressed_memory_bytes);
  const std::string swap = format_bytes(snapshot.host.swap_used_bytes);
  std::string detail =
      leaders.empty()
          ? fmt::format("Compression ({}) and swap ({}) are elevated. No non-Halvern memory leader "
                        "is visible in the current snapshot; inspect host-level pressure and only "
                        "then Halvern self. {}",
                        compressed, swap, self_load_text(lag))
          : fmt::format("Compression ({}) and swap ({}) are elevated. Start with external memory "
                        "leaders: {}. {}",
                        compressed, swap, leaders, self_load_text(lag));
  std::optional<std::string> entity_id;
  if (!external.empty()) {
    entity_id = external.front()->entity_id;
  } else if (const EntityRefs top = top_memory_entities(snapshot, 1); !top.empty()) {
    entity_id = top.front()->entity_id;
  }
  return host_item(SeverityBand::Critical, "Reduce current memory pressure", std::move(detail),
                   std::move(entity_id), "host",
                   "Lower swap, better responsiveness, and less battery drain.");
}

RecommendationItem wakeup_item(const SystemSnapshot& snapshot, const RuntimeLagMetrics& lag) {
  const EntityRefs external = external_of(top_wakeup_entities(snapshot, snapshot.entities.size()));
  const std::string leaders = first_labels(external, BurdenLabelKind::Wakeups);
  const std::string host = whole_number_text(snapshot.host.wakeups_per_second);
  std::string detail =
      leaders.empty()
          ? fmt::format("Host wakeups are {}/s. No non-Halvern wakeup leader is visible; inspect "
                        "system services and Halvern self telemetry next. {}",
                        host, self_wakeup_text(lag))
          : fmt::format("Host wakeups are {}/s. Start with external wakeup leaders: {}. {}", host,
                        leaders, self_wakeup_text(lag));
  std::optional<std::string> entity_id;
  if (!external.empty()) {
    entity_id = external.front()->entity_id;
  } else if (const EntityRefs top = top_wakeup_entities(snapshot, 1); !top.empty()) {
    entity_id = top.front()->entity_id;
  }
  return host_item(SeverityBand::Warning, "Reduce wakeup-heavy workloads", std::move(detail),
                   std::move(entity_id), "host",
                   "Lower battery drain and smoother foreground interactivity.");
}

bool helper_pressure(const RuntimeLagMetrics& m) {
  return m.stale_mcp_helper_count > 0 || m.mcp_active_client_count > 3 || m.mcp_helper_count > 3 ||
         m.oldest_mcp_helper_age_millis > 899999;
}

int self_load_level(const RuntimeLagMetrics& m) {
  if (m.self_cpu_percent >= 25.0f || m.self_memory_bytes >= 768 * kMiB ||
      m.self_wakeups_per_second >= 1000.0f) {
    return 2;
  }
  if (m.self_cpu_percent >= 10.0f || m.self_memory_bytes >= 384 * kMiB ||
      m.self_wakeups_per_second >= 300.0f) {
    return 1;
  }
  return 0;
}

int mcp_level(const RuntimeLagMetrics& m) {
  const bool pressure = helper_pressure(m);
  if (m.mcp_requests_per_second >= 25.0f) return pressure ? 2 : 1;
  if (m.mcp_requests_per_second >= 10.0f) return pressure ? 1 : 0;
  return 0;
}

}  // namespace

std::vector<RecommendationItem> build_recommendations(
    const SystemSnapshot& snapshot, const halvern_diagnostics::DiagnosticsOverview& overview,
    const RuntimeLagMetrics& lag, const HistorySummaryResponse& history_summary,
    std::size_t limit) {
  std::vector<RecommendationItem> items;
  if (memory_pressure_finding(snapshot)) items.push_back(memory_item(snapshot, lag));
  if (wakeup_finding(snapshot)) items.push_back(wakeup_item(snapshot, lag));

  // The store and diagnostics items carry the severity of the finding that raised them.
  if (const auto finding = history_store_finding(history_summary)) {
    items.push_back(host_item(
        finding->severity, "Keep the persisted history store under control",
        fmt::format("The history store is {} with {} WAL and {} quarantined rows.",
                    format_bytes(history_summary.store_bytes),
                    format_bytes(history_summary.wal_bytes), history_summary.quarantine_count),
        std::nullopt, "history", "Faster History loads and healthier long-run storage behavior."));
  }
  if (const auto finding = diagnostics_finding(overview)) {
    items.push_back(host_item(
        finding->severity, "Reduce diagnostics churn",
        fmt::format("{} warnings and {} errors are currently retained in the diagnostics ring.",
                    overview.warn_count, overview.error_count),
        std::nullopt, "diagnostics", "Cleaner operator signal and less noisy support output."));
  }

  if (lag.stale_mcp_helper_count > 0 || lag.mcp_helper_count >= 4) {
    const bool critical = lag.stale_mcp_helper_count > 0 || lag.mcp_helper_count > 7;
    items.push_back(host_item(
        critical ? SeverityBand::Critical : SeverityBand::Warning,
        "Clean up stale MCP helper processes",
        fmt::format("{} helper processes are currently visible, {} of them older than 15 minutes.",
                    lag.mcp_helper_count, lag.stale_mcp_helper_count),
        std::nullopt, "mcp", "Lower idle overhead and more trustworthy local-MCP session health."));
  }

  if (const int level = std::max(self_load_level(lag), mcp_level(lag)); level > 0) {
    items.push_back(host_item(level == 2 ? SeverityBand::Critical : SeverityBand::Warning,
                              "Reduce Halvern observer overhead",
                              self_runtime_recommendation_detail(lag), std::nullopt,
                              "halvern-self",
                              "Lower observer-induced load and more trustworthy performance "
                              "investigations."));
  }

  for (const auto* entity : top_entities(snapshot, limit)) {
    const std::size_t n = std::min<std::size_t>(entity->recommendations.size(), 2);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& rec = entity->recommendations[i];
      RecommendationItem item = host_item(
          entity->anomaly_detected ? SeverityBand::Warning : SeverityBand::Info, rec.title,
          rec.detail, entity->entity_id, entity->display_name,
          "Higher-confidence attribution and lower friction in the affected group.");
      item.suggested_action = rec.suggested_action;
      item.target_pid = rec.target_pid;
      item.target_label = rec.target_label;
      items.push_back(std::move(item));
    }
  }

  sort_and_keep(items, recommendations_before, limit);
  return items;
}

std::string host_load_detail(const SystemSnapshot& snapshot) {
  EntityRefs leaders;
  for (const auto* entity : top_entities(snapshot, snapshot.entities.size())) {
    if (leaders.size() == 3) break;
    if (!is_halvern_entity(*entity)) leaders.push_back(entity);
  }
  if (!leaders.empty()) {
    return fmt::format("Top non-Halvern burden leaders: {}.",
                       fmt::join(host_load_entity_names(leaders), ", "));
  }
  if (snapshot.entities.empty()) return "No current burden leaders are visible.";
  return fmt::format("No non-Halvern burden leader is visible. Current leaders: {}.",
                     fmt::join(host_load_entity_names(top_entities(snapshot, 3)), ", "));
}

namespace {

template <class T>
std::vector<double> as_doubles(const std::vector<T>& series) {
  return std::vector<double>(series.begin(), series.end());
}

}  // namespace

std::vector<AnomalyDriver> entity_metric_drivers(const EntitySnapshot& entity) {
  const auto& trend = entity.trend;
  std::vector<AnomalyDriver> drivers;
  push_driver(drivers, "friction", as_doubles(trend.friction));
  push_driver(drivers, "cpu_percent", as_doubles(trend.cpu_percent));
  push_driver(drivers, "memory_bytes", as_doubles(trend.memory_resident_bytes));
  push_driver(drivers, "wakeups_per_second", as_doubles(trend.wakeups_per_second));
  push_driver(drivers, "disk_activity_bps", as_doubles(trend.disk_activity_bps));
  push_driver(drivers, "network_activity_bps", as_doubles(trend.network_activity_bps));
  return drivers;
}

void push_driver(std::vector<AnomalyDriver>& drivers, std::string_view metric,
                 std::vector<double> values) {
  if (values.size() < 2) return;
  const double after = values.back();
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < values.size(); ++i) sum += values[i];
  const double before = sum / static_cast<double>(values.size() - 1);
  const double delta = after - before;
  // A NaN delta is not "below" the epsilon: the series is reported, and ranks last.
  if (std::fabs(delta) < std::numeric_limits<double>::epsilon()) return;
  drivers.push_back({std::string(metric), before, after, delta,
                     fmt::format("{} shifted from {} to {} (delta {}).", metric,
                                 process::format_metric_value(metric, before),
                                 process::format_metric_value(metric, after),
                                 process::format_metric_value(metric, delta))});
}

}  // namespace halvern_mcp::reports::diagnostics
