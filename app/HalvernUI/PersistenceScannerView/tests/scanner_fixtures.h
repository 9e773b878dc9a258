// Builders of startup items, reports and snapshots for the scanner's tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/reports/persistence_scan_reports.h"

namespace halvern_ui::persistence::testing {

// An item by chained setters: ScannerItem("cron", "/etc/cron.d/x").risk("warning").
struct ScannerItem {
  PersistenceItemModel item;
  // Mechanism, owner and risk get fixed values that the tests expect literally, such as
  // "Owner=root", so changing them here breaks those texts. The risk "expected" keeps a plain item
  // out of the attention count, and the optional fields stay unset to show their fallbacks.
  ScannerItem(std::string kind, std::string path) {
    item.kind = std::move(kind);
    item.path = std::move(path);
    item.mechanism = "systemd";
    item.owner = "root";
    item.riskLevel = "expected";
  }
  ScannerItem& label(std::optional<std::string> v) { item.label = std::move(v); return *this; }
  ScannerItem& program(std::optional<std::string> v) { item.program = std::move(v); return *this; }
  ScannerItem& programName(std::optional<std::string> v) { item.programName = std::move(v); return *this; }
  ScannerItem& risk(std::string v) { item.riskLevel = std::move(v); return *this; }
  ScannerItem& apple(bool v = true) { item.isApple = v; return *this; }
  ScannerItem& user(bool v = true) { item.isUserScope = v; return *this; }
  ScannerItem& modified(bool v = true) { item.recentlyModified = v; return *this; }
  ScannerItem& exists(std::optional<bool> v) { item.programExists = v; return *this; }
  // Calling this with no classification still creates a signature, which is not the same as
  // leaving the call out: an item without one counts as not checked.
  ScannerItem& signature(std::optional<std::string> classification) {
    item.signature = ProcessSignatureInfoModel{};
    item.signature->classification = std::move(classification);
    return *this;
  }
  ScannerItem& reasons(std::vector<std::string> v) { item.riskReasons = std::move(v); return *this; }
  ScannerItem& hints(std::vector<std::string> v) { item.actionHints = std::move(v); return *this; }
  ScannerItem& notes(std::vector<std::string> v) { item.notes = std::move(v); return *this; }
  // Implicit, so that a chain can stand wherever an item is expected. It copies, which leaves the
  // builder usable afterwards.
  operator PersistenceItemModel() const { return item; }  // NOLINT(google-explicit-constructor)
};

inline PersistenceScanReportModel scannerReport(std::vector<PersistenceItemModel> items, std::string mode = "fast") {
  PersistenceScanReportModel report;
  report.scanMode = std::move(mode);
  // The size has to be read before the next line moves the items away. The scope counts are not
  // derived from the items, so a test that needs them sets them itself.
  report.summary.totalItems = static_cast<std::int64_t>(items.size());
  report.items = std::move(items);
  return report;
}

// Filled by position, as in {11, "/usr/bin/a", "a"}, so the order of the fields is part of how it
// is used. CPU and memory may be left out.
struct ScannerProcess {
  std::optional<std::uint32_t> pid;
  std::optional<std::string> path;
  std::string title;
  float cpu = 0;
  std::uint64_t memory = 0;
};

// The wakeup rate belongs to the entity as a whole, while CPU and memory are set for each process.
inline halvern_bindings::EntitySnapshot scannerEntity(std::string id, std::vector<ScannerProcess> processes,
                                                      float wakeups = 0) {
  halvern_bindings::EntitySnapshot entity;
  entity.entity_id = id;
  entity.display_name = "Entity " + id;
  entity.metrics.wakeups_per_second = wakeups;
  // The vector was taken by value, so the loop may move path and title out of its elements.
  for (auto& process : processes) {
    halvern_bindings::ComponentSnapshot component;
    component.process_id = process.pid;
    component.executable_path = std::move(process.path);
    component.title = std::move(process.title);
    component.cpu_percent = process.cpu;
    component.memory_bytes = process.memory;
    entity.components.push_back(std::move(component));
  }
  return entity;
}

inline halvern_bindings::SystemSnapshot scannerSnapshot(std::vector<halvern_bindings::EntitySnapshot> entities) {
  halvern_bindings::SystemSnapshot snapshot;
  // The same number for every snapshot, so two of them cannot be told apart by their sequence.
  snapshot.sequence = 7;
  snapshot.entities = std::move(entities);
  return snapshot;
}

// A report of count items cycling through every kind, risk and scope, cut at the cap.
inline PersistenceScanReportModel scannerLargeReport(std::size_t count) {
  static const char* const kKinds[] = {"user-launch-agent", "login-item", "cron", "launch-agent",
                                       "launch-daemon", "system-launch-agent", "system-launch-daemon", "timer"};
  static const char* const kRisks[] = {"expected", "review", "warning", "danger", "expected", "expected"};
  std::vector<PersistenceItemModel> items;
  items.reserve(count);
  // Kind, risk, label and flags repeat with different periods, so they mix. Item 7 is a "timer"
  // with risk "review", labelled "Unit 7", Apple-signed and not in user scope.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    ScannerItem item(kKinds[i % 8], "/etc/systemd/system/unit-" + n + ".service");
    // Every fifth item has no label and takes its title from elsewhere. Programs repeat after 300,
    // so items 0 and 300 both run tool-0.
    item.label(i % 5 == 0 ? std::optional<std::string>() : std::optional<std::string>("Unit " + n))
        .program("/usr/bin/tool-" + std::to_string(i % 300))
        .programName("tool-" + std::to_string(i % 300))
        .risk(kRisks[i % 6])
        .apple(i % 7 == 0)
        .user(i % 3 == 0)
        .reasons({"reason " + n});
    items.push_back(item);
  }
  auto report = scannerReport(std::move(items));
  // Set whatever the count, so even a small report counts as cut off.
  report.truncated = true;
  report.scannedLocations = {"/etc/systemd/system", "/usr/lib/systemd/system"};
  return report;
}

// entities entities of components processes each, running the large report's tools.
inline halvern_bindings::SystemSnapshot scannerLargeSnapshot(std::size_t entities, std::size_t components) {
  std::vector<halvern_bindings::EntitySnapshot> out;
  // Counts on across all entities, so no two processes share a pid.
  std::uint32_t pid = 100;
  for (std::size_t e = 0; e < entities; ++e) {
    std::vector<ScannerProcess> processes;
    for (std::size_t c = 0; c < components; ++c) {
      // The running process index wraps at 600, but the report's tools stop at 299, so about half
      // of a large snapshot matches no item. With 400 processes per entity, entity 1 and process
      // 250 give 650, hence tool-50.
      const std::string tool = "tool-" + std::to_string((e * components + c) % 600);
      processes.push_back({pid++, "/usr/bin/" + tool, tool, 1.5f, 10u << 20});
    }
    out.push_back(scannerEntity("e" + std::to_string(e), std::move(processes), 3));
  }
  return scannerSnapshot(std::move(out));
}

}  // namespace halvern_ui::persistence::testing
