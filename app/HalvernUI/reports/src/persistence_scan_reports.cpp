/*
 * Describes a scan for programs that start by themselves: the report, its summary counts, the
 * items found and the sources that could not be read in full. The tables drive the shared decoder
 * and encoder, while id and kindLabel derive an item's row identity and display text from its
 * decoded fields. Both use the kind exactly as the engine wrote it, so the engine's spelling
 * matters to each.
 */
#include "halvern/ui/reports/persistence_scan_reports.h"

#include <string>
#include <string_view>

#include "report_codec.h"

namespace halvern_ui {

// Kind "cron", path "/etc/crontab" and program "/bin/date" give "cron:/etc/crontab:/bin/date";
// without a program the final colon stays. Including the program keeps entries from one path apart
// when their programs differ.
std::string PersistenceItemModel::id() const { return kind + ":" + path + ":" + program.value_or(""); }

std::string PersistenceItemModel::kindLabel() const {
  struct Row {
    std::string_view kind;
    std::string_view label;
  };
  // The engine keeps the kind names of the startup-item families; on Linux each names
  // the folders its definitions are read from.
  static constexpr Row kRows[] = {
      {"launch-agent", "systemd user unit (/etc)"},
      {"launch-daemon", "systemd service (/etc)"},
      {"user-launch-agent", "systemd user unit (user)"},
      {"system-launch-agent", "systemd user unit (/usr/lib)"},
      {"system-launch-daemon", "systemd service (/usr/lib)"},
      {"login-item", "Autostart entry"},
      {"cron", "Cron"},
  };
  // The match is exact, and a kind without a row is shown as it came, so a new kind from the
  // engine still gets a text: "login-item" becomes "Autostart entry", while "timer" stays "timer".
  for (const Row& row : kRows) {
    if (row.kind == kind) return std::string(row.label);
  }
  return kind;
}

namespace report_codec {

// All eleven counts are required, giving a mask of 2047. They are read from the document as they
// stand and not recounted from the items, so a zero count must be written out.
template <>
const ModelTable& modelTable<PersistenceScanSummaryModel>() {
  using M = PersistenceScanSummaryModel;
  static constexpr FieldEntry fields[] = {
      required<&M::totalItems>("totalItems"),
      required<&M::expectedCount>("expectedCount"),
      required<&M::reviewCount>("reviewCount"),
      required<&M::warningCount>("warningCount"),
      required<&M::dangerCount>("dangerCount"),
      required<&M::recentlyModifiedCount>("recentlyModifiedCount"),
      required<&M::userScopeCount>("userScopeCount"),
      required<&M::systemScopeCount>("systemScopeCount"),
      required<&M::missingTargetCount>("missingTargetCount"),
      required<&M::unknownSignatureCount>("unknownSignatureCount"),
      required<&M::unsignedOrAdhocCount>("unsignedOrAdhocCount"),
  };
  static constexpr ModelTable table = makeTable("PersistenceScanSummaryModel", fields);
  return table;
}

// What may be unknown about an item is optional: its label, its program and the facts about that
// program's file. kind and path are required because id() builds on them without a fallback, and
// program is optional there too. The flags runAtLoad, disabled and programExists may be left out,
// whereas isApple, hiddenLocation, recentlyModified and isUserScope must be stated.
template <>
const ModelTable& modelTable<PersistenceItemModel>() {
  using M = PersistenceItemModel;
  static constexpr FieldEntry fields[] = {
      required<&M::kind>("kind"),
      required<&M::mechanism>("mechanism"),
      required<&M::owner>("owner"),
      optional<&M::label>("label"),
      required<&M::path>("path"),
      optional<&M::program>("program"),
      optional<&M::programName>("programName"),
      optional<&M::runAtLoad>("runAtLoad"),
      optional<&M::disabled>("disabled"),
      optional<&M::sourceModifiedAtMillis>("sourceModifiedAtMillis"),
      optional<&M::sourceSizeBytes>("sourceSizeBytes"),
      optional<&M::programExists>("programExists"),
      optional<&M::programModifiedAtMillis>("programModifiedAtMillis"),
      optional<&M::programSizeBytes>("programSizeBytes"),
      optional<&M::signature>("signature"),
      required<&M::isApple>("isApple"),
      required<&M::riskLevel>("riskLevel"),
      required<&M::riskReasons>("riskReasons"),
      required<&M::actionHints>("actionHints"),
      required<&M::hiddenLocation>("hiddenLocation"),
      required<&M::recentlyModified>("recentlyModified"),
      required<&M::isUserScope>("isUserScope"),
      required<&M::notes>("notes"),
  };
  static constexpr ModelTable table = makeTable("PersistenceItemModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<DegradedSourceModel>() {
  using M = DegradedSourceModel;
  static constexpr FieldEntry fields[] = {
      required<&M::source>("source"),
      required<&M::reason>("reason"),
  };
  static constexpr ModelTable table = makeTable("DegradedSourceModel", fields);
  return table;
}

// Every key is required, including truncated and degraded, so a complete scan has to say that it
// is complete; leaving either key out fails the document.
template <>
const ModelTable& modelTable<PersistenceScanReportModel>() {
  using M = PersistenceScanReportModel;
  static constexpr FieldEntry fields[] = {
      required<&M::capturedAtMillis>("capturedAtMillis"),
      required<&M::scanMode>("scanMode"),
      required<&M::scanDurationMillis>("scanDurationMillis"),
      required<&M::cacheKey>("cacheKey"),
      required<&M::deepScanAvailable>("deepScanAvailable"),
      required<&M::truncated>("truncated"),
      required<&M::summary>("summary"),
      required<&M::items>("items"),
      required<&M::scannedLocations>("scannedLocations"),
      required<&M::degraded>("degraded"),
  };
  static constexpr ModelTable table = makeTable("PersistenceScanReportModel", fields);
  return table;
}

}  // namespace report_codec

HALVERN_UI_REPORT_CODECS(PersistenceScanSummaryModel);
HALVERN_UI_REPORT_CODECS(PersistenceItemModel);
HALVERN_UI_REPORT_CODECS(DegradedSourceModel);
HALVERN_UI_REPORT_CODECS(PersistenceScanReportModel);

}  // namespace halvern_ui
