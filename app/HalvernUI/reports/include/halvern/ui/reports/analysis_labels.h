// halvern/ui/reports/analysis_labels.h
//
// The names of the on-demand analyses and the two badges that head an analysis: how
// far its result can be trusted and what it costs to produce. The kind's text is the
// second half of the key under which an analysis's loading, error and completion time
// are kept; analysisKey is the one place such a key is built.
//
//   analysisKey("e1", EntityAnalysisKind::wakeupAttribution);                 // "e1|wakeupAttribution"
//   analysisKey(processAnalysisSubject(42), EntityAnalysisKind::processInspect);  // "pid:42|processInspect"
//   AnalysisConfidenceLabel::fromRawValue("Measured");                        // measured
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvern_ui {

class EntityAnalysisKind {
 public:
  enum Case : std::uint8_t {
    anomalyExplanation,
    processTree,
    memoryBreakdown,
    profile,
    wakeupAttribution,
    processInspect,
    processResources,
    processSample,
    processAction,
    processActionHistory,
  };

  // Implicit: a kind is its case.
  constexpr EntityAnalysisKind(Case value) : case_(value) {}

  // The kind whose text is exactly text; none for any other.
  [[nodiscard]] static std::optional<EntityAnalysisKind> fromRawValue(std::string_view text);
  [[nodiscard]] static constexpr std::array<EntityAnalysisKind, 10> allCases() {
    return {anomalyExplanation, processTree,      memoryBreakdown, profile,       wakeupAttribution,
            processInspect,     processResources, processSample,   processAction, processActionHistory};
  }

  [[nodiscard]] constexpr Case value() const { return case_; }
  // The case's name: "anomalyExplanation", "processTree", ...
  [[nodiscard]] std::string_view rawValue() const;

  friend constexpr bool operator==(EntityAnalysisKind, EntityAnalysisKind) = default;

 private:
  Case case_;
};

// How trustworthy an analysis result is; the text is the badge shown.
class AnalysisConfidenceLabel {
 public:
  enum Case : std::uint8_t { measured, persisted, inferred, sampled, heuristic };

  constexpr AnalysisConfidenceLabel(Case value) : case_(value) {}

  // The case whose text equals text exactly (case-sensitive, nothing trimmed).
  [[nodiscard]] static std::optional<AnalysisConfidenceLabel> fromRawValue(std::string_view text);
  [[nodiscard]] static constexpr std::array<AnalysisConfidenceLabel, 5> allCases() {
    return {measured, persisted, inferred, sampled, heuristic};
  }

  [[nodiscard]] constexpr Case value() const { return case_; }
  // "Measured", "Persisted", "Inferred", "Sampled", "Heuristic".
  [[nodiscard]] std::string_view rawValue() const;

  friend constexpr bool operator==(AnalysisConfidenceLabel, AnalysisConfidenceLabel) = default;

 private:
  Case case_;
};

// What an analysis costs to produce; the text is the badge shown.
class AnalysisOverheadLabel {
 public:
  enum Case : std::uint8_t { low, medium, high };

  constexpr AnalysisOverheadLabel(Case value) : case_(value) {}

  [[nodiscard]] static std::optional<AnalysisOverheadLabel> fromRawValue(std::string_view text);
  [[nodiscard]] static constexpr std::array<AnalysisOverheadLabel, 3> allCases() { return {low, medium, high}; }

  [[nodiscard]] constexpr Case value() const { return case_; }
  // "Low overhead", "Medium overhead", "High overhead".
  [[nodiscard]] std::string_view rawValue() const;

  friend constexpr bool operator==(AnalysisOverheadLabel, AnalysisOverheadLabel) = default;

 private:
  Case case_;
};

// The subject of the analyses of one process: "pid:" and the pid in decimal.
[[nodiscard]] std::string processAnalysisSubject(std::uint32_t pid);

// The fixed subject of the process-action history.
inline constexpr std::string_view kProcessActionHistorySubject = "process-actions";

// The key of an analysis: subject, "|", the kind's text.
[[nodiscard]] std::string analysisKey(std::string_view subject, EntityAnalysisKind kind);

}  // namespace halvern_ui

// Hashing follows the text values, as equality does.
template <>
struct std::hash<halvern_ui::EntityAnalysisKind> {
  std::size_t operator()(halvern_ui::EntityAnalysisKind kind) const noexcept {
    return std::hash<std::string_view>{}(kind.rawValue());
  }
};
template <>
struct std::hash<halvern_ui::AnalysisConfidenceLabel> {
  std::size_t operator()(halvern_ui::AnalysisConfidenceLabel label) const noexcept {
    return std::hash<std::string_view>{}(label.rawValue());
  }
};
template <>
struct std::hash<halvern_ui::AnalysisOverheadLabel> {
  std::size_t operator()(halvern_ui::AnalysisOverheadLabel label) const noexcept {
    return std::hash<std::string_view>{}(label.rawValue());
  }
};
