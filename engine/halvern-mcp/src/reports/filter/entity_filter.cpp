#include "halvern/mcp/reports/filter/entity_filter.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"

namespace halvern_mcp {
namespace {

using halvern_model::ComponentKind;
using halvern_model::ComponentSnapshot;
using halvern_model::EntitySnapshot;

std::uint32_t count_of(std::size_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

}  // namespace

FilterEngine build_engine() { return FilterEngine(kEntityFilterLimits); }

FilterScope entity_filter_scope(const EntitySnapshot& entity, const ComponentSnapshot& component) {
  constexpr double kBytesPerMib = 1048576.0;
  FilterScope scope;
  scope.add_text("name", component.title);
  scope.add_text("path", component.executable_path.value_or(""));
  scope.add_text("cmd", component.command_line.value_or(""));
  scope.add_text("user", component.user.value_or(""));
  scope.add_text("cwd", component.cwd.value_or(""));
  scope.add_text("entity", entity.display_name);
  scope.add_text("bundle", entity.bundle_id.value_or(""));
  scope.add_text("badges", joined(entity.badges));
  scope.add_float("pid", static_cast<double>(component.process_id.value_or(0)));
  scope.add_float("cpu", static_cast<double>(component.cpu_percent));
  scope.add_float("mem", static_cast<double>(component.memory_bytes));
  scope.add_float("mem_mb", static_cast<double>(component.memory_bytes) / kBytesPerMib);
  scope.add_float("threads", static_cast<double>(component.thread_count));
  scope.add_float("energy", entity.metrics.energy_nj_per_s);
  scope.add_float("friction", static_cast<double>(entity.friction.total_score));
  return scope;
}

std::expected<EntityFilterReport, std::string> build_entity_filter(
    std::span<const EntitySnapshot> entities, std::string_view expression) {
  // Records hold valid UTF-8 only, and the report echoes the expression.
  const std::string text = halvern_platform::repair_utf8(halvern_platform::trim(expression));
  if (text.empty()) return std::unexpected(std::string(kFilterEmptyError));

  const FilterEngine engine = build_engine();
  auto compiled = engine.compile(text);
  if (!compiled) {
    return std::unexpected(std::string(kFilterInvalidPrefix) + std::move(compiled).error());
  }

  EntityFilterReport report;
  report.expression = text;
  std::size_t started = 0;
  for (const EntitySnapshot& entity : entities) {
    ++started;
    bool matched = false;
    for (const ComponentSnapshot& component : entity.components) {
      if (component.kind == ComponentKind::AdapterContext) continue;
      auto value = engine.evaluate(*compiled, entity_filter_scope(entity, component));
      if (value && !std::holds_alternative<bool>(*value)) {
        value = std::unexpected("type mismatch: expected bool, got " +
                                std::string(filter_value_kind(*value)));
      }
      if (!value) {
        report.error = std::string(kFilterEvaluationPrefix) + std::move(value).error();
        break;
      }
      if (!std::get<bool>(*value)) continue;
      matched = true;
      if (component.process_id) report.matched_pids.push_back(*component.process_id);
    }
    if (report.error) break;
    if (matched) report.matched_entity_ids.push_back(entity.entity_id);
  }

  std::sort(report.matched_pids.begin(), report.matched_pids.end());
  report.matched_pids.erase(std::unique(report.matched_pids.begin(), report.matched_pids.end()),
                            report.matched_pids.end());
  report.matched_count = count_of(report.matched_entity_ids.size());
  report.evaluated_entities = count_of(started);
  return report;
}

}  // namespace halvern_mcp
