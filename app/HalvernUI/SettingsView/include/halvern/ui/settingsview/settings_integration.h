// halvern/ui/settingsview/settings_integration.h
//
// The integration settings as the engine would receive them, and what is wrong with
// them. The settings window compares a snapshot taken at the last apply with one taken
// now to tell applied values from pending ones; the validation list says what blocks an
// apply (errors) and what only looks doubtful (warnings).
//
//   auto applied = SettingsIntegrationSnapshot::fromStore(settings);
//   settings.setTarnelEndpoint("/run/tarnel.sock");
//   applied == SettingsIntegrationSnapshot::fromStore(settings);   // false: pending
//   for (const auto& issue : integrationIssues(settings)) show(issue.message);
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace halvern_ui {
class SettingsStore;
}

namespace halvern_ui::settingsview {

struct SettingsIntegrationSnapshot {
  QString chromiumEndpoint;
  QString dockerSocketPath;
  bool privilegedHelperEnabled = false;
  QString privilegedHelperPath;
  QString tarnelEndpoint;
  bool telemetryEnabled = false;
  QString telemetryEndpoint;
  // Whole seconds, at least 5; an interval beyond the range holds 4294967295.
  std::uint32_t telemetryExportIntervalSeconds = 0;

  // Each field trimmed and normalised as the store hands it to the engine.
  [[nodiscard]] static SettingsIntegrationSnapshot fromStore(const SettingsStore& settings);
  friend bool operator==(const SettingsIntegrationSnapshot&, const SettingsIntegrationSnapshot&) = default;
};

// The validated fields; the focusable fields of the window are the same five
// (SettingsField).
enum class SettingsValidationTarget { chromiumEndpoint, dockerSocketPath, privilegedHelperPath, tarnelEndpoint, telemetryEndpoint };
inline constexpr std::array<SettingsValidationTarget, 5> kSettingsValidationTargets{
    SettingsValidationTarget::chromiumEndpoint, SettingsValidationTarget::dockerSocketPath,
    SettingsValidationTarget::privilegedHelperPath, SettingsValidationTarget::tarnelEndpoint,
    SettingsValidationTarget::telemetryEndpoint};
// Only an error blocks an apply.
enum class SettingsValidationSeverity { warning, error };

[[nodiscard]] QString caseName(SettingsValidationTarget target);
[[nodiscard]] QString caseName(SettingsValidationSeverity severity);

struct SettingsValidationIssue {
  SettingsValidationTarget target;
  SettingsValidationSeverity severity;
  QString message;
  // "chromiumEndpoint-error-Use a full …"
  [[nodiscard]] QString id() const;
  friend bool operator==(const SettingsValidationIssue&, const SettingsValidationIssue&) = default;
};

// A scheme of http or https in any letter case and a host that is not empty; the text
// must parse strictly. Path, port and query do not matter.
[[nodiscard]] bool isHttpUrl(const QString& text);

// Every issue of the current settings, in rule order (eight rules; at most one of each
// exclusive pair).
[[nodiscard]] std::vector<SettingsValidationIssue> integrationIssues(const SettingsStore& settings);

}  // namespace halvern_ui::settingsview
