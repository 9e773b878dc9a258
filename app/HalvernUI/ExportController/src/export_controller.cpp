// The three save-panel exports, the process CSV and the atomic file writes.
#include "halvern/ui/exportcontroller/export_controller.h"

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/records.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/private_file.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/format/platform_json.h"

namespace halvern_ui {
namespace {

// Builds the text of an export first, hands it to the save panel, and writes it once a path comes
// back. The snapshot and diagnostics JSON come from the engine bridge and pass through the privacy
// tier; the CSV is assembled here from snapshot records and takes no tier. saveText joins the
// three exports by moving the finished text into the panel's completion, which calls
// writeExportFile. That write shares its create, write and commit steps with the default bundle
// writer. The column names here pair by position with the fields array in snapshotCSV.
constexpr std::string_view kCsvColumns[] = {
    "entity", "entity_id", "pid", "process", "cpu_percent", "memory_bytes", "memory_footprint_bytes",
    "user", "start_time_millis", "executable_path", "command_line", "entity_friction",
    "entity_energy_nj_per_s"};

// A field is quoted only when it holds a comma, a quote or a line break, and quotes inside it are
// doubled: a"b,c becomes "a""b,c".
void appendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\n\r") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

ExportStatus defaultBundleWriter(const halvern_platform::PrivateFolder& folder, std::string_view name,
                                 std::string_view text) {
  // commit comes last and runs only after a successful write; an error from create or write is
  // returned without reaching it.
  auto file = halvern_platform::ReplacementFile::create(folder, name);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write(text); !written) return written;
  return file->commit();
}

}  // namespace

ExportStatus writeExportFile(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path name = path.filename();
  // A path ending in a slash has an empty filename, and "." or ".." name folders, so these fail
  // before any folder is opened.
  if (name.empty() || name == "." || name == "..") return std::unexpected("not a file name: " + path.string());
  // A bare name such as out.json has no parent and goes to the current folder.
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  auto folder = halvern_platform::PrivateFolder::open(parent);
  if (!folder) return std::unexpected(folder.error());
  return defaultBundleWriter(*folder, name.string(), text);
}

ExportController::ExportController(halvern_bridge::EngineBridge& bridge)
    : ExportController(bridge, halvern_platform::system_clock()) {}

ExportController::ExportController(halvern_bridge::EngineBridge& bridge, const halvern_platform::Clock& clock)
    : bridge_(bridge),
      clock_(clock),
      bundleWriter_(defaultBundleWriter),
      alive_(std::make_shared<ExportController*>(this)) {}

void ExportController::setBundleFileWriter(BundleFileWriter writer) {
  // An empty writer restores the default, so bundleWriter_ always holds something callable.
  // writeExportFile calls defaultBundleWriter itself and is not affected by this setting.
  bundleWriter_ = writer ? std::move(writer) : BundleFileWriter(defaultBundleWriter);
}

std::uint64_t ExportController::nowMillis() const { return halvern_platform::unix_millis(clock_); }

std::string ExportController::filteredSnapshotText(ExportPrivacyTier tier) {
  return exportControlledJson(bridge_.exportSnapshotJSON(), tier);
}

std::string ExportController::diagnosticsText(std::uint32_t limit) {
  halvern_bindings::DiagnosticsQuery query;
  query.limit = limit;
  query.include_persisted = true;
  return bridge_.exportDiagnosticsQueryJSON(query);
}

std::string ExportController::filteredDiagnosticsText(ExportPrivacyTier tier, std::uint32_t limit,
                                                      const halvern_model::CommandTexts* known) {
  // Command texts from the caller are used as they are, which spares a snapshot. Without them only
  // the redacted tier fetches any, because exportControlledValue compares against them in that
  // tier alone.
  if (known != nullptr) return exportControlledJson(diagnosticsText(limit), tier, *known);
  if (tier != ExportPrivacyTier::redacted) return exportControlledJson(diagnosticsText(limit), tier);
  // An event's message may name a running command.
  halvern_model::CommandTexts current;
  // A snapshot that cannot be parsed leaves the set empty; the diagnostics are still filtered by
  // name and pattern.
  if (auto snapshot = readPlatformJson(bridge_.exportSnapshotJSON())) current.add_document(*snapshot);
  return exportControlledJson(diagnosticsText(limit), tier, current);
}

void ExportController::saveText(const SavePanelRequest& request, std::string text, WriteCompletion done) {
  // With no panel the caller gets the same answer as for a cancel, before saveText returns.
  if (panel_ == nullptr) {
    if (done) done(std::nullopt);
    return;
  }
  // Only the text and the caller's completion travel with the panel: the controller may
  // be gone by the time the user answers.
  panel_->choose(request, [text = std::move(text), done = std::move(done)](
                              std::optional<std::filesystem::path> path) {
    if (!path) {
      if (done) done(std::nullopt);
      return;
    }
    ExportStatus status = writeExportFile(*path, text);
    if (done) done(std::move(status));
  });
}

void ExportController::exportSnapshot(ExportPrivacyTier tier, WriteCompletion done) {
  saveText({std::string(kSnapshotFileName), {"JSON (*.json)"}}, filteredSnapshotText(tier), std::move(done));
}

void ExportController::exportSnapshotCSV(const halvern_bindings::SystemSnapshot& snapshot, WriteCompletion done) {
  saveText({std::string(kProcessesFileName), {"CSV (*.csv)"}}, snapshotCSV(snapshot), std::move(done));
}

void ExportController::exportDiagnostics(ExportPrivacyTier tier, std::uint32_t limit, WriteCompletion done) {
  saveText({std::string(kDiagnosticsFileName), {"JSON (*.json)"}}, filteredDiagnosticsText(tier, limit),
           std::move(done));
}

std::string ExportController::snapshotCSV(const halvern_bindings::SystemSnapshot& snapshot) {
  std::string out;
  bool first = true;
  for (const std::string_view column : kCsvColumns) {
    if (!first) out += ',';
    first = false;
    appendCsvField(out, column);
  }
  // One row per component that has a process id and is not an adapter context. The entity's own
  // columns repeat on each of its rows, so 3 such components give 3 rows and an entity with none
  // gives no row.
  for (const auto& entity : snapshot.entities) {
    const std::string friction = formatFixed(entity.friction.total_score, 1);
    const std::string energy = formatFixed(entity.metrics.energy_nj_per_s, 0);
    for (const auto& component : entity.components) {
      if (component.kind == halvern_model::ComponentKind::AdapterContext || !component.process_id) continue;
      const std::string fields[] = {entity.display_name,
                                    entity.entity_id,
                                    std::to_string(*component.process_id),
                                    component.title,
                                    formatFixed(component.cpu_percent, 1),
                                    std::to_string(component.memory_bytes),
                                    std::to_string(component.memory_physical_footprint_bytes),
                                    component.user.value_or(""),
                                    std::to_string(component.start_time_millis),
                                    component.executable_path.value_or(""),
                                    component.command_line.value_or(""),
                                    friction,
                                    energy};
      // The break goes before each row, so the text ends without one and a snapshot with no rows
      // is the header line alone.
      out += '\n';
      bool firstField = true;
      for (const std::string& field : fields) {
        if (!firstField) out += ',';
        firstField = false;
        appendCsvField(out, field);
      }
    }
  }
  return out;
}

}  // namespace halvern_ui
