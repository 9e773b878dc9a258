// halvern/ui/mainlistview/process_origin.h
//
// Where an entity's processes come from: the origin kinds, the summary rows and chips
// show, the list's origin filter, and the classifier that turns an entity's signals into
// a summary. The classifier is injected; until the real one exists the stand-in answers
// "unknown" with the no-metadata texts.
//
//   auto summary = halvern_ui::processOrigin(halvern_ui::processOriginSignals(entity));
//   halvern_ui::ProcessOriginFilter::cli.matches(summary.kind);
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"

namespace halvern_ui {

enum class ProcessOriginKind { app, cli, helper, system, service, mixed, unknown };
inline constexpr std::size_t kProcessOriginKindCount = 7;
// "app", "cli", …: the raw value.
[[nodiscard]] std::string_view processOriginKindName(ProcessOriginKind kind);

struct ProcessOriginSignals {
  halvern_bindings::EntityKind entityKind = halvern_bindings::EntityKind::Unknown;
  std::string displayName;
  std::string bundleId;
  std::string executablePath;
  std::vector<std::string> executablePaths;
  std::vector<std::string> commandLines;
  std::vector<std::string> parentSummaries;
  std::vector<std::string> launchedBy;
  std::vector<std::string> provenanceLabels;
  std::vector<std::string> provenanceKinds;
  std::vector<std::string> adapterKinds;
  std::vector<std::string> users;
};
[[nodiscard]] ProcessOriginSignals processOriginSignals(const halvern_bindings::EntitySnapshot& entity);

struct ProcessOriginSummary {
  ProcessOriginKind kind = ProcessOriginKind::unknown;
  std::string label;
  std::string subtitle;
  std::vector<std::string> detailLines;
  std::vector<std::string> searchTokens;  // lower-cased
  friend bool operator==(const ProcessOriginSummary&, const ProcessOriginSummary&) = default;
};

// Classifies one entity's signals; pure, callable from any thread.
class ProcessOriginClassifier {
 public:
  virtual ~ProcessOriginClassifier() = default;
  [[nodiscard]] virtual ProcessOriginSummary classify(const ProcessOriginSignals& signals) const = 0;
};
// The stand-in: every entity is of unknown origin.
[[nodiscard]] const ProcessOriginClassifier& standInProcessOriginClassifier();

[[nodiscard]] ProcessOriginSummary processOrigin(
    const ProcessOriginSignals& signals,
    const ProcessOriginClassifier& classifier = standInProcessOriginClassifier());
// One summary for several entities: the shared kind's first summary, or "mixed".
[[nodiscard]] ProcessOriginSummary processOrigin(
    std::span<const halvern_bindings::EntitySnapshot> entities,
    const ProcessOriginClassifier& classifier = standInProcessOriginClassifier());

class ProcessOriginFilter {
 public:
  enum Value { all, apps, cli, helpers, system, services, unknown };
  constexpr ProcessOriginFilter(Value value = all) : value_(value) {}  // NOLINT: a case converts
  [[nodiscard]] static std::span<const ProcessOriginFilter> allCases();
  [[nodiscard]] constexpr Value value() const { return value_; }
  [[nodiscard]] std::string_view rawValue() const;
  [[nodiscard]] bool matches(ProcessOriginKind kind) const;
  [[nodiscard]] std::string menuLabel() const;
  friend constexpr bool operator==(ProcessOriginFilter, ProcessOriginFilter) = default;

 private:
  Value value_;
};

}  // namespace halvern_ui
