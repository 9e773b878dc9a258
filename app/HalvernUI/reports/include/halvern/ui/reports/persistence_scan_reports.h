// halvern/ui/reports/persistence_scan_reports.h
//
// The startup and persistence scan: the report, its counts, its items and the sources
// it could not read fully.
//
//   auto scan = decodeJsonQueryResult<PersistenceScanReportModel>(result);
//   scan->items.front().kindLabel();   // "systemd user unit (user)"
//   scan->items.front().id();          // "user-launch-agent:/home/a/.config/systemd/user/x.service:/usr/bin/x"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ui/reports/process_inspection_reports.h"
#include "halvern/ui/reports/report_descriptor.h"

namespace halvern_ui {

// The counts as the engine computed them; the application does not recount them.
struct PersistenceScanSummaryModel {
  std::int64_t totalItems = 0;
  std::int64_t expectedCount = 0;
  std::int64_t reviewCount = 0;
  std::int64_t warningCount = 0;
  std::int64_t dangerCount = 0;
  std::int64_t recentlyModifiedCount = 0;
  std::int64_t userScopeCount = 0;
  std::int64_t systemScopeCount = 0;
  std::int64_t missingTargetCount = 0;
  std::int64_t unknownSignatureCount = 0;
  std::int64_t unsignedOrAdhocCount = 0;
  friend bool operator==(const PersistenceScanSummaryModel&, const PersistenceScanSummaryModel&) = default;
};

// One startup item.
struct PersistenceItemModel {
  std::string kind{};
  std::string mechanism{};
  std::string owner{};
  std::optional<std::string> label{};
  std::string path{};  // the file or place that defines the item
  std::optional<std::string> program{};
  std::optional<std::string> programName{};
  std::optional<bool> runAtLoad{};
  std::optional<bool> disabled{};
  std::optional<std::uint64_t> sourceModifiedAtMillis{};
  std::optional<std::uint64_t> sourceSizeBytes{};
  std::optional<bool> programExists{};
  std::optional<std::uint64_t> programModifiedAtMillis{};
  std::optional<std::uint64_t> programSizeBytes{};
  std::optional<ProcessSignatureInfoModel> signature{};
  bool isApple = false;
  std::string riskLevel{};
  std::vector<std::string> riskReasons{};
  std::vector<std::string> actionHints{};
  bool hiddenLocation = false;
  bool recentlyModified = false;
  bool isUserScope = false;
  std::vector<std::string> notes{};

  // kind, ":", path, ":", program or nothing; the item's identity in lists and in
  // change detection.
  [[nodiscard]] std::string id() const;
  // The label of kind by exact comparison, naming the folders each kind is read from:
  // "launch-agent" "systemd user unit (/etc)", "launch-daemon" "systemd service (/etc)",
  // "user-launch-agent" "systemd user unit (user)", "system-launch-agent" "systemd user
  // unit (/usr/lib)", "system-launch-daemon" "systemd service (/usr/lib)", "login-item"
  // "Autostart entry", "cron" "Cron"; any other kind is shown as it is.
  [[nodiscard]] std::string kindLabel() const;
  friend bool operator==(const PersistenceItemModel&, const PersistenceItemModel&) = default;
};

// A source the scan could not read fully.
struct DegradedSourceModel {
  std::string source{};
  std::string reason{};

  [[nodiscard]] const std::string& id() const { return source; }
  friend bool operator==(const DegradedSourceModel&, const DegradedSourceModel&) = default;
};

struct PersistenceScanReportModel {
  std::uint64_t capturedAtMillis = 0;
  std::string scanMode{};  // "fast" or "deep"
  std::uint64_t scanDurationMillis = 0;
  std::string cacheKey{};
  bool deepScanAvailable = false;
  bool truncated = false;
  PersistenceScanSummaryModel summary{};
  std::vector<PersistenceItemModel> items{};  // in the engine's order
  std::vector<std::string> scannedLocations{};
  std::vector<DegradedSourceModel> degraded{};
  friend bool operator==(const PersistenceScanReportModel&, const PersistenceScanReportModel&) = default;
};

namespace report_codec {
template <>
const ModelTable& modelTable<PersistenceScanSummaryModel>();
template <>
const ModelTable& modelTable<PersistenceItemModel>();
template <>
const ModelTable& modelTable<DegradedSourceModel>();
template <>
const ModelTable& modelTable<PersistenceScanReportModel>();
}  // namespace report_codec

}  // namespace halvern_ui
