#include "halvern/ui/mainlistview/process_origin.h"

#include <array>
#include <map>

#include "text_support.h"

namespace halvern_ui {

namespace {

constexpr std::array<std::string_view, kProcessOriginKindCount> kKindNames{
    "app", "cli", "helper", "system", "service", "mixed", "unknown"};

class StandInClassifier final : public ProcessOriginClassifier {
 public:
  [[nodiscard]] ProcessOriginSummary classify(const ProcessOriginSignals&) const override {
    return unknownSummary();
  }
  static ProcessOriginSummary unknownSummary() {
    ProcessOriginSummary summary;
    summary.kind = ProcessOriginKind::unknown;
    summary.label = "Unknown origin";
    summary.subtitle = "No process metadata is available.";
    summary.searchTokens = {"origin:unknown", "unknown", "unknown", "no process metadata is available."};
    return summary;
  }
};

void pushPresent(std::vector<std::string>& out, const std::optional<std::string>& value) {
  if (value) out.push_back(*value);
}

}  // namespace

std::string_view processOriginKindName(ProcessOriginKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

ProcessOriginSignals processOriginSignals(const halvern_bindings::EntitySnapshot& entity) {
  ProcessOriginSignals signals;
  signals.entityKind = entity.entity_kind;
  signals.displayName = entity.display_name;
  signals.bundleId = entity.bundle_id.value_or("");
  signals.executablePath = entity.executable_path.value_or("");
  for (const auto& component : entity.components) {
    pushPresent(signals.executablePaths, component.executable_path);
    pushPresent(signals.commandLines, component.command_line);
    pushPresent(signals.parentSummaries, component.parent_summary);
    pushPresent(signals.launchedBy, component.launched_by);
    if (component.provenance) {
      signals.provenanceLabels.push_back(component.provenance->label);
      signals.provenanceKinds.emplace_back(halvern_bindings::caseName(component.provenance->kind));
    }
    if (component.adapter_context) {
      signals.adapterKinds.emplace_back(halvern_bindings::caseName(component.adapter_context->kind));
    }
    pushPresent(signals.users, component.user);
  }
  return signals;
}

const ProcessOriginClassifier& standInProcessOriginClassifier() {
  static const StandInClassifier classifier;
  return classifier;
}

ProcessOriginSummary processOrigin(const ProcessOriginSignals& signals, const ProcessOriginClassifier& classifier) {
  return classifier.classify(signals);
}

ProcessOriginSummary processOrigin(std::span<const halvern_bindings::EntitySnapshot> entities,
                                   const ProcessOriginClassifier& classifier) {
  if (entities.empty()) return StandInClassifier::unknownSummary();
  std::vector<ProcessOriginSummary> summaries;
  summaries.reserve(entities.size());
  bool same = true;
  for (const auto& entity : entities) {
    summaries.push_back(classifier.classify(processOriginSignals(entity)));
    same = same && summaries.back().kind == summaries.front().kind;
  }
  if (same) return std::move(summaries.front());
  std::array<std::size_t, kProcessOriginKindCount> counts{};
  for (const auto& summary : summaries) ++counts[static_cast<std::size_t>(summary.kind)];
  ProcessOriginSummary mixed;
  mixed.kind = ProcessOriginKind::mixed;
  mixed.label = "Mixed origin";
  mixed.subtitle = "The grouped entities come from different origins.";
  for (std::size_t kind = 0; kind < counts.size(); ++kind) {
    if (counts[kind] == 0) continue;
    mixed.detailLines.push_back(std::string(kKindNames[kind]) + ": " + std::to_string(counts[kind]));
  }
  mixed.searchTokens = {"origin:mixed", "mixed", "mixed", mainlist_detail::lowerCased(mixed.subtitle)};
  return mixed;
}

std::span<const ProcessOriginFilter> ProcessOriginFilter::allCases() {
  static constexpr std::array<ProcessOriginFilter, 7> cases{all, apps, cli, helpers, system, services, unknown};
  return cases;
}

std::string_view ProcessOriginFilter::rawValue() const {
  static constexpr std::array<std::string_view, 7> names{"all", "apps", "cli", "helpers", "system", "services", "unknown"};
  return names[static_cast<std::size_t>(value_)];
}

bool ProcessOriginFilter::matches(ProcessOriginKind kind) const {
  switch (value_) {
    case all: return true;
    case apps: return kind == ProcessOriginKind::app;
    case cli: return kind == ProcessOriginKind::cli;
    case helpers: return kind == ProcessOriginKind::helper;
    case system: return kind == ProcessOriginKind::system;
    case services: return kind == ProcessOriginKind::service;
    case unknown: return kind == ProcessOriginKind::unknown;
  }
  return false;
}

std::string ProcessOriginFilter::menuLabel() const {
  static constexpr std::array<std::string_view, 7> words{"All", "Apps", "CLI", "Helpers", "System", "Services", "Unknown"};
  return "Origin: " + std::string(words[static_cast<std::size_t>(value_)]);
}

}  // namespace halvern_ui
