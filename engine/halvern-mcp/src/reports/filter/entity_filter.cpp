/*
 * Runs one filter expression over a list of entity snapshots and reports which entities and
 * process ids matched. The expression is repaired, trimmed and compiled once, then evaluated per
 * component against a new scope that borrows its texts from the snapshots. An entity matches as
 * soon as one of its components gives true, and the remaining components are still evaluated so
 * that their process ids are collected. An empty or uncompilable expression returns an error and
 * no report, while a failure during evaluation returns a report with its error set and the matches
 * gathered up to then.
 */
#include "halvern/mcp/reports/filter/entity_filter.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"

namespace halvern_mcp {
namespace {

using halvern_model::ComponentKind;
using halvern_model::ComponentSnapshot;
using halvern_model::EntitySnapshot;

// Saturates at the 32-bit maximum, since a plain cast would wrap a larger size to a small number.
std::uint32_t count_of(std::size_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Puts one space between words, so "a" and "b" give "a b". The separator depends on the output so
// far, so empty words at the front add no space.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

// The entity's two made texts, made once for all of its components.
struct EntityTexts {
  // The bundle only borrows from the entity, which must outlive this object; the badges are joined
  // into a string owned here.
  explicit EntityTexts(const EntitySnapshot& entity)
      : bundle(entity.bundle_id ? std::string_view(*entity.bundle_id) : std::string_view()),
        badges(joined(entity.badges)) {}
  std::string_view bundle;
  std::string badges;
};

// The scope borrows every text from the component, the entity and texts.
FilterScope component_scope(const EntitySnapshot& entity, const EntityTexts& texts,
                            const ComponentSnapshot& component) {
  constexpr double kBytesPerMib = 1048576.0;
  const auto text_or_empty = [](const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
  };
  FilterScope scope;
  // Matches the 16 variables added below, so the list need not regrow while it is filled.
  scope.reserve(16);
  scope.add_text_view("name", component.title);
  scope.add_text_view("path", text_or_empty(component.executable_path));
  scope.add_text_view("cmd", text_or_empty(component.command_line));
  scope.add_text_view("user", text_or_empty(component.user));
  scope.add_text_view("cwd", text_or_empty(component.cwd));
  scope.add_text_view("entity", entity.display_name);
  // "application" is the name a person reads; "bundle" stays for saved filters.
  scope.add_text_view("application", texts.bundle);
  scope.add_text_view("bundle", texts.bundle);
  scope.add_text_view("badges", texts.badges);
  // A component without a process id reads as 0 here. The numbers in this scope are floats, so
  // arithmetic on them follows the float rules: a pid of 7 divided by 2 gives 3.5.
  scope.add_float("pid", static_cast<double>(component.process_id.value_or(0)));
  scope.add_float("cpu", static_cast<double>(component.cpu_percent));
  scope.add_float("mem", static_cast<double>(component.memory_bytes));
  scope.add_float("mem_mb", static_cast<double>(component.memory_bytes) / kBytesPerMib);
  scope.add_float("threads", static_cast<double>(component.thread_count));
  scope.add_float("energy", entity.metrics.energy_nj_per_s);
  scope.add_float("friction", static_cast<double>(entity.friction.total_score));
  return scope;
}

}  // namespace

FilterEngine build_engine() { return FilterEngine(kEntityFilterLimits); }

std::expected<EntityFilterReport, std::string> build_entity_filter(
    std::span<const EntitySnapshot> entities, std::string_view expression) {
  // Records hold valid UTF-8 only, and the report echoes the expression.
  const std::string text = halvern_platform::repair_utf8(halvern_platform::trim(expression));
  // Checked after trimming, so an expression of nothing but whitespace ends here too.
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
    const EntityTexts texts(entity);
    for (const ComponentSnapshot& component : entity.components) {
      // Skipped components neither match nor fail; an entity made only of them still counts as
      // evaluated.
      if (component.kind == ComponentKind::AdapterContext) continue;
      // The temporary scope lives until this full expression ends. That is long enough, because
      // the value that comes back owns its text.
      auto value = engine.evaluate(*compiled, component_scope(entity, texts, component));
      // An expression such as "cpu" evaluates without error but gives a float, so it is turned
      // into an error here and takes the same path as an evaluation failure.
      if (value && !std::holds_alternative<bool>(*value)) {
        value = std::unexpected("type mismatch: expected bool, got " +
                                std::string(filter_value_kind(*value)));
      }
      // The first failure ends the whole run: this break leaves the components and the check after
      // the loop leaves the entities. Process ids already collected stay in the report, but the
      // current entity's id is not added.
      if (!value) {
        report.error = std::string(kFilterEvaluationPrefix) + std::move(value).error();
        break;
      }
      if (!std::get<bool>(*value)) continue;
      matched = true;
      // A matching component without a process id still makes its entity match; it just adds
      // nothing to this list.
      if (component.process_id) report.matched_pids.push_back(*component.process_id);
    }
    if (report.error) break;
    if (matched) report.matched_entity_ids.push_back(entity.entity_id);
  }

  // unique removes only neighbouring duplicates, so the sort has to come first: 7, 3, 7 becomes 3,
  // 7.
  std::sort(report.matched_pids.begin(), report.matched_pids.end());
  report.matched_pids.erase(std::unique(report.matched_pids.begin(), report.matched_pids.end()),
                            report.matched_pids.end());
  report.matched_count = count_of(report.matched_entity_ids.size());
  // Includes the entity at which a failure stopped the run.
  report.evaluated_entities = count_of(started);
  return report;
}

}  // namespace halvern_mcp
