// halvern/ui/exportcontroller/export_controller.h
//
// The exports the user saves through a save panel: the engine's snapshot and its newest
// diagnostics events as JSON, filtered at the privacy tier of the settings, the processes
// of the snapshot on screen as CSV, and the support bundle, a folder of four files for
// whoever helps with a problem.
//
//   ExportController exports(bridge);
//   exports.setSavePanel(&panel);
//   exports.exportSnapshot(ExportPrivacyTier::redacted);       // panel, then the file
//   exports.exportSupportBundle(settings, 1500, context, [](ExportSupportBundleResult r) {
//     if (r.kind == ExportSupportBundleResult::Kind::failure) show(r.message);
//   });
//
// The privacy filter works on any JSON document by member names and string patterns.
// A member name is compared lowercased with "_" and "-" removed, so the engine's
// "frontmost_window_title" and the settings' "telemetryEndpoint" both meet the listed
// "frontmostwindowtitle" and "telemetryendpoint". At the tier redacted a value under a
// sensitive name is replaced whole and strings that look like paths or URLs become
// "<redacted>"; at operator they are shortened to the program, the last path component or
// the URL's scheme and host; at full the engine's text is written byte for byte. At
// redacted, every text that quotes command text goes too, whatever its name: of the
// document's own command lines and of the snapshot and history beside it
// (halvern/model/command_text.h), and so does a component's detail that is not its
// process id. What cannot be read or written back never leaves as it came. Paths
// are recognised, at both tiers, by the home folders ("/home/", "/root/", "/Users/", the
// user's own), the runtime and temporary folders ("/var/", "/run/user/", the temporary
// directory) and ".sock" names. At both tiers every text that stays loses the secrets
// of the command-line rule (an option's value, a URL's password, a token), whatever its
// name; a support bundle's own sections get the same.
//
// Files are written atomically (a 0600 temporary file beside the target, flushed, then
// renamed over it). A bundle is written into a temporary 0700 folder beside the chosen
// name and moved there only once its four files are complete; whatever had that name
// (a folder, a file, a symbolic link, which is never followed) is then removed.
//
// Everything runs on the main thread; the engine calls block it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/model/command_text.h"
#include "halvern/ui/appstate/app_state_records.h"
#include "halvern/ui/exportcontroller/save_panel.h"
#include "halvern/ui/settings/choice_lists.h"

namespace halvern_bridge {
class EngineBridge;
}
namespace halvern_platform {
class Clock;
class PrivateFolder;
}  // namespace halvern_platform

namespace halvern_ui {

class SettingsStore;

using ExportJson = nlohmann::json;
using ExportStatus = std::expected<void, std::string>;

// What the application state hands over for a bundle, copied from its properties of the
// same names at the moment of the export.
struct ExportSupportBundleContext {
  halvern_bindings::DiagnosticsOverview diagnosticsOverview;
  std::int64_t diagnosticsRecentWarningCount = 0;
  std::int64_t diagnosticsRecentErrorCount = 0;
  halvern_bindings::RuntimeLagMetrics runtimeLagMetrics;
  std::string notificationAuthorizationStatus;
  std::optional<Date> lastDiagnosticsQueryDate;
  std::optional<Date> lastSessionLogAnalysisCompletedDate;
  std::optional<std::string> sessionLogAnalysisError;
  std::optional<SessionLogSummary> sessionLogSummary;
  double historyWindowSeconds = 3600;
  std::vector<halvern_bindings::SystemSnapshot> historySnapshots;
  std::optional<std::string> historyLoadError;
  std::optional<halvern_bindings::HistoryRangeSummary> historyRangeSummary;
  std::optional<halvern_bindings::HistoryMaintenanceReport> historyMaintenanceReport;
  std::optional<std::string> telemetryVerificationStatus;
};

struct ExportSupportBundleResult {
  enum class Kind { success, failure, cancelled };
  Kind kind = Kind::cancelled;
  std::filesystem::path url;  // success: the bundle folder
  std::string message;        // failure: "Support bundle export failed: ..."
};

// Writes one file of a bundle into its (temporary) folder.
using BundleFileWriter = std::function<ExportStatus(
    const halvern_platform::PrivateFolder& folder, std::string_view name, std::string_view text)>;

// Replaces path with text atomically: a 0600 temporary file in the same folder, flushed,
// then renamed over path (a symbolic link there is replaced, not followed).
[[nodiscard]] ExportStatus writeExportFile(const std::filesystem::path& path, std::string_view text);

class ExportController {
 public:
  static constexpr std::string_view kSnapshotFileName = "halvern-snapshot.json";
  static constexpr std::string_view kProcessesFileName = "halvern-processes.csv";
  static constexpr std::string_view kDiagnosticsFileName = "halvern-diagnostics.json";
  static constexpr std::string_view kSupportBundleExtension = "halvern-supportbundle";
  static constexpr std::string_view kSupportBundleFormat = "halvern-supportbundle/v2";
  static constexpr std::size_t kSupportBundleRecentSnapshots = 24;

  // bridge and clock must outlive the controller.
  explicit ExportController(halvern_bridge::EngineBridge& bridge);
  ExportController(halvern_bridge::EngineBridge& bridge, const halvern_platform::Clock& clock);
  ExportController(const ExportController&) = delete;
  ExportController& operator=(const ExportController&) = delete;

  // Where the exports ask for their file; without one every export ends as cancelled.
  void setSavePanel(SavePanel* panel) { panel_ = panel; }
  [[nodiscard]] SavePanel* savePanel() const { return panel_; }
  // How the bundle's files are written (default: atomically, 0600).
  void setBundleFileWriter(BundleFileWriter writer);

  // The three documents: built now, written once the panel answers with a path. done
  // (optional) learns the outcome: none when cancelled, else the write's status.
  using WriteCompletion = std::function<void(std::optional<ExportStatus>)>;
  void exportSnapshot(ExportPrivacyTier tier, WriteCompletion done = {});
  void exportSnapshotCSV(const halvern_bindings::SystemSnapshot& snapshot, WriteCompletion done = {});
  void exportDiagnostics(ExportPrivacyTier tier, std::uint32_t limit, WriteCompletion done = {});

  // The process CSV: 13 columns, "\n" between lines and none after the last.
  [[nodiscard]] static std::string snapshotCSV(const halvern_bindings::SystemSnapshot& snapshot);

  // ---- Support bundle ----
  void exportSupportBundle(const SettingsStore& settings, std::uint32_t diagnosticsLimit,
                           const ExportSupportBundleContext& context,
                           std::function<void(ExportSupportBundleResult)> done);
  // Writes the bundle folder at path, or gives the first error; the payload is built
  // before anything on disk changes, and a failure leaves what was at path as it was.
  [[nodiscard]] ExportStatus writeSupportBundlePackage(const std::filesystem::path& path,
                                                       const SettingsStore& settings,
                                                       std::uint32_t diagnosticsLimit,
                                                       const ExportSupportBundleContext& context);
  [[nodiscard]] std::expected<ExportJson, std::string> supportBundlePayload(
      const SettingsStore& settings, std::uint32_t diagnosticsLimit,
      const ExportSupportBundleContext& context);
  // "halvern-support-bundle-yyyyMMdd-HHmmss.halvern-supportbundle" in local time.
  [[nodiscard]] std::string supportBundleDirectoryName() const;
  [[nodiscard]] static std::string supportBundleDirectoryName(Date when);
  // The chosen path, with ".halvern-supportbundle" appended unless its extension is
  // exactly that (letter case counts).
  [[nodiscard]] static std::filesystem::path supportBundlePath(const std::filesystem::path& chosen);

  // The bundle's sections.
  [[nodiscard]] static ExportJson appMetadata();
  [[nodiscard]] static ExportJson settingsSummary(const SettingsStore& settings,
                                                  const std::optional<std::string>& telemetryVerificationStatus);
  // Filtered at tier: its persisted path and error texts carry the home folder.
  [[nodiscard]] static ExportJson diagnosticsOverviewSummary(const ExportSupportBundleContext& context,
                                                             ExportPrivacyTier tier);
  [[nodiscard]] static ExportJson runtimeLagSummary(const halvern_bindings::RuntimeLagMetrics& metrics);
  [[nodiscard]] static ExportJson sessionHealthSummary(const ExportSupportBundleContext& context);
  [[nodiscard]] static ExportJson historySummary(const ExportSupportBundleContext& context);
  // An object, or "Expected JSON object while building support bundle." (or the
  // reader's error).
  [[nodiscard]] static std::expected<ExportJson, std::string> parseJsonObject(std::string_view text);
  static constexpr std::string_view kExpectedObjectError = "Expected JSON object while building support bundle.";

  // ---- Privacy tiers ----
  // What a filtered text is when the text is no JSON object or array or cannot be
  // written back: nothing of it.
  static constexpr std::string_view kUnfilterableDocument = "{}";
  // known: command lines the document may quote beyond its own (redacted tier).
  // full: text unchanged; otherwise the filtered document in the platform JSON form, or
  // kUnfilterableDocument.
  [[nodiscard]] static std::string exportControlledJson(std::string_view text, ExportPrivacyTier tier,
                                                        const halvern_model::CommandTexts& known = {});
  // The filtered document, or the reader's error.
  [[nodiscard]] static std::expected<ExportJson, std::string> exportControlledDocument(
      std::string_view text, ExportPrivacyTier tier, const halvern_model::CommandTexts& known = {});
  // key: the member name as written (none at the top of a document).
  [[nodiscard]] static ExportJson exportControlledValue(const ExportJson& value, ExportPrivacyTier tier,
                                                        std::optional<std::string_view> key,
                                                        const halvern_model::CommandTexts& known = {});
  // The form names are compared in: lowercased, "_" and "-" removed.
  [[nodiscard]] static std::string exportKeyName(std::string_view name);
  // The functions below take a name in that form.
  [[nodiscard]] static bool isSensitiveExportKey(std::string_view key);
  [[nodiscard]] static bool shouldRedactStringValue(std::string_view value, std::string_view key);
  [[nodiscard]] static std::string sanitizedOperatorStringValue(std::string_view value, std::string_view key);
  [[nodiscard]] static std::string sanitizedHostString(std::string_view text);
  // fields: the "fields" member of a sensitive event, or null when it has none.
  [[nodiscard]] static ExportJson redactSensitiveFieldsOperatorMode(const ExportJson* fields);
  // value with the secrets in each of its texts masked by the command-line rule
  // (halvern/platform/secret_text.h) as "<redacted>", whatever the texts' names.
  [[nodiscard]] static ExportJson withoutSecrets(ExportJson value);

 private:
  void saveText(const SavePanelRequest& request, std::string text, WriteCompletion done);
  [[nodiscard]] std::string filteredSnapshotText(ExportPrivacyTier tier);
  // known: as in exportControlledJson; absent, the current snapshot's lines.
  [[nodiscard]] std::string filteredDiagnosticsText(ExportPrivacyTier tier, std::uint32_t limit,
                                                    const halvern_model::CommandTexts* known = nullptr);
  [[nodiscard]] std::string diagnosticsText(std::uint32_t limit);
  // The command lines a bundle's texts may quote: the snapshot's and the history's.
  [[nodiscard]] static halvern_model::CommandTexts bundleCommandTexts(const ExportJson& snapshot,
                                                                      const ExportSupportBundleContext& context);
  [[nodiscard]] std::uint64_t nowMillis() const;

  halvern_bridge::EngineBridge& bridge_;
  const halvern_platform::Clock& clock_;
  SavePanel* panel_ = nullptr;
  BundleFileWriter bundleWriter_;
  // Expires with the controller: a panel that answers later finds it gone.
  std::shared_ptr<ExportController*> alive_;
};

}  // namespace halvern_ui
