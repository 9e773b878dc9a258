// halvern/ui/mainlistview/process_origin.h
//
// Where an entity's processes come from: a GUI app, a helper inside an app, a
// command-line tool, a system binary, a launch-managed service, or not known yet. The
// classifier reads an entity's origin signals (names, paths, command lines, parents,
// launchers, provenance and adapter kinds, users) and gives the kind with its label, a
// subtitle, detail lines and search tokens; a group sums up to one kind or a mix. Pure
// and reentrant (the grouping task classifies too); texts are lower-cased in the user's
// locale (the default QLocale).
//
//   auto summary = halvern_ui::processOrigin(halvern_ui::processOriginSignals(entity));
//   summary.subtitle;                                   // "CLI launched from bash"
//   halvern_ui::ProcessOriginFilter::cli.matches(summary.kind);
#pragma once

#include <optional>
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
// None for any text but a raw value.
[[nodiscard]] std::optional<ProcessOriginKind> processOriginKindFromName(std::string_view name);
// "App", "CLI", "Helper", "System", "Service", "Mixed", "Unknown".
[[nodiscard]] std::string_view processOriginKindShortName(ProcessOriginKind kind);
// "App process", "CLI process", "App helper", …
[[nodiscard]] std::string_view processOriginKindLabel(ProcessOriginKind kind);

// What the classifier reads of one entity. The lists come from its process components
// (not adapter contexts), in component order, each entry a component that has the value;
// the provenance lists start with the entity's primary provenance and then take every
// component's, adapter contexts included.
struct ProcessOriginSignals {
  halvern_bindings::EntityKind entityKind = halvern_bindings::EntityKind::Unknown;
  std::string displayName;
  std::optional<std::string> bundleId;
  std::optional<std::string> executablePath;
  std::vector<std::string> executablePaths;  // the process components'
  std::vector<std::string> commandLines;
  std::vector<std::string> parentSummaries;
  std::vector<std::string> launchedBy;
  std::vector<std::string> provenanceLabels;
  std::vector<std::string> provenanceKinds;  // case names: "helperTree", "shellSession", …
  std::vector<std::string> adapterKinds;     // case names: "tarnelSession", "vsCodeWorkspace", …
  std::vector<std::string> users;
};
[[nodiscard]] ProcessOriginSignals processOriginSignals(
    const halvern_bindings::EntitySnapshot& entity);

struct ProcessOriginSummary {
  ProcessOriginKind kind = ProcessOriginKind::unknown;
  std::string label;
  std::string subtitle;
  std::vector<std::string> detailLines;   // the first names the origin
  std::vector<std::string> searchTokens;  // lower-cased, in order, repeats kept
  friend bool operator==(const ProcessOriginSummary&, const ProcessOriginSummary&) = default;
};

// Classifies one entity's signals. Callers may inject their own (the list's tests count
// classifications); the standard one is the rules below.
class ProcessOriginClassifier {
 public:
  virtual ~ProcessOriginClassifier() = default;
  [[nodiscard]] virtual ProcessOriginSummary classify(
      const ProcessOriginSignals& signals) const = 0;
};
[[nodiscard]] const ProcessOriginClassifier& standardProcessOriginClassifier();

// The first test that holds decides: helper, cli, app, system, service, else unknown.
[[nodiscard]] ProcessOriginSummary processOrigin(
    const ProcessOriginSignals& signals,
    const ProcessOriginClassifier& classifier = standardProcessOriginClassifier());
// One summary for a group's members, classified in list order: the first member's when
// all share a kind, else "mixed" with the counts ("App 2 · CLI 2 · Helper 1"); an empty
// group is of unknown origin.
[[nodiscard]] ProcessOriginSummary processOrigin(
    std::span<const halvern_bindings::EntitySnapshot> entities,
    const ProcessOriginClassifier& classifier = standardProcessOriginClassifier());

class ProcessOriginFilter {
 public:
  enum Value { all, apps, cli, helpers, system, services, unknown };
  constexpr ProcessOriginFilter(Value value = all) : value_(value) {}  // NOLINT: a case converts
  [[nodiscard]] static std::span<const ProcessOriginFilter> allCases();
  [[nodiscard]] constexpr Value value() const { return value_; }
  [[nodiscard]] std::string_view rawValue() const;
  // A mixed group passes "all" only.
  [[nodiscard]] bool matches(ProcessOriginKind kind) const;
  [[nodiscard]] std::string menuLabel() const;
  friend constexpr bool operator==(ProcessOriginFilter, ProcessOriginFilter) = default;

 private:
  Value value_;
};

}  // namespace halvern_ui
