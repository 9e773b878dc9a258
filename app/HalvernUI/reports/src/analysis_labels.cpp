/*
 * Turns analysis kinds, confidence labels and overhead labels into their texts and back, and
 * builds the text keys that name an analysis. A case's value is its position in a text array, so
 * rawValue is an index and fromRawValue a search of that same array, and both directions share one
 * spelling.
 */
#include "halvern/ui/reports/analysis_labels.h"

#include <iterator>
#include <string>

namespace halvern_ui {

namespace {

// In the order of each enumeration's cases.
constexpr std::string_view kEntityAnalysisKindTexts[] = {
    "anomalyExplanation", "processTree",      "memoryBreakdown", "profile",       "wakeupAttribution",
    "processInspect",     "processResources", "processSample",   "processAction", "processActionHistory",
};
constexpr std::string_view kConfidenceLabelTexts[] = {"Measured", "Persisted", "Inferred", "Sampled", "Heuristic"};
constexpr std::string_view kOverheadLabelTexts[] = {"Low overhead", "Medium overhead", "High overhead"};

// These compare lengths, not order: a case added without its text stops the build, while two
// swapped texts still compile and exchange their meanings in both directions.
static_assert(std::size(kEntityAnalysisKindTexts) == EntityAnalysisKind::allCases().size());
static_assert(std::size(kConfidenceLabelTexts) == AnalysisConfidenceLabel::allCases().size());
static_assert(std::size(kOverheadLabelTexts) == AnalysisOverheadLabel::allCases().size());

// The case of Label whose text is exactly text.
template <class Label, std::size_t N>
std::optional<Label> labelFromText(const std::string_view (&texts)[N], std::string_view text) {
  // The comparison is exact, case included: "Measured" is found, while "measured" and an empty
  // text give nullopt.
  for (const Label label : Label::allCases()) {
    if (texts[label.value()] == text) return label;
  }
  return std::nullopt;
}

}  // namespace

std::optional<EntityAnalysisKind> EntityAnalysisKind::fromRawValue(std::string_view text) {
  return labelFromText<EntityAnalysisKind>(kEntityAnalysisKindTexts, text);
}
std::string_view EntityAnalysisKind::rawValue() const { return kEntityAnalysisKindTexts[case_]; }

std::optional<AnalysisConfidenceLabel> AnalysisConfidenceLabel::fromRawValue(std::string_view text) {
  return labelFromText<AnalysisConfidenceLabel>(kConfidenceLabelTexts, text);
}
std::string_view AnalysisConfidenceLabel::rawValue() const { return kConfidenceLabelTexts[case_]; }

std::optional<AnalysisOverheadLabel> AnalysisOverheadLabel::fromRawValue(std::string_view text) {
  return labelFromText<AnalysisOverheadLabel>(kOverheadLabelTexts, text);
}
std::string_view AnalysisOverheadLabel::rawValue() const { return kOverheadLabelTexts[case_]; }

std::string processAnalysisSubject(std::uint32_t pid) { return "pid:" + std::to_string(pid); }

// Subject "pid:42" with the profile kind gives "pid:42|profile". No kind text contains a bar, so
// the last bar separates the two parts even when the subject has one.
std::string analysisKey(std::string_view subject, EntityAnalysisKind kind) {
  std::string key;
  const std::string_view text = kind.rawValue();
  key.reserve(subject.size() + 1 + text.size());
  key.append(subject).append("|").append(text);
  return key;
}

}  // namespace halvern_ui
