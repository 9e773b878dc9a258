// halvern/model/system_snapshot.h
//
// The root record: one published sample of the whole machine, and the stored form
// the history database keeps it in (a two-byte format version, then the binary form).
//
//   auto blob = halvern_model::encode_stored_snapshot(snapshot);      // 02 00 ...
//   auto back = halvern_model::decode_stored_snapshot(blob, row_version);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/model/ai_summaries.h"
#include "halvern/model/capability.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/model/friction.h"
#include "halvern/model/host_health.h"
#include "halvern/model/host_snapshot.h"
#include "halvern/model/record.h"

namespace halvern_model {

struct SystemSnapshot {
  std::uint64_t sequence = 0;  // publication number; larger is newer
  std::uint64_t captured_at_millis = 0;
  HostSnapshot host;
  HostTrend host_trend;
  std::vector<CapabilitySnapshot> capabilities;
  std::vector<EntitySnapshot> entities;
  std::vector<TimelineEvent> timeline;
  std::vector<AiRepoSummary> ai_repo_summaries;
  std::vector<TarnelSessionSummary> tarnel_sessions;
  std::optional<ThermalForecast> thermal_forecast;
  friend bool operator==(const SystemSnapshot&, const SystemSnapshot&) = default;
};
HALVERN_RECORD(SystemSnapshot,
               required("sequence", &Self::sequence),
               required("captured_at_millis", &Self::captured_at_millis),
               required("host", &Self::host),
               required("host_trend", &Self::host_trend),
               required("capabilities", &Self::capabilities),
               required("entities", &Self::entities),
               required("timeline", &Self::timeline),
               defaulted("ai_repo_summaries", &Self::ai_repo_summaries),
               defaulted("tarnel_sessions", &Self::tarnel_sessions),
               defaulted("thermal_forecast", &Self::thermal_forecast));

// The format version the store writes in front of every snapshot blob.
inline constexpr std::uint16_t kStoredSnapshotFormatVersion = 2;

// Two bytes 02 00, then the binary form; the buffer is allocated once, at its final size.
[[nodiscard]] std::vector<std::uint8_t> encode_stored_snapshot(const SystemSnapshot& snapshot);

// Rows of format version below 2 hold the binary form from the first byte; later rows
// carry a two-byte prefix that is skipped unexamined. Bytes after the snapshot are
// ignored. Errors are the binary reader's texts.
[[nodiscard]] std::expected<SystemSnapshot, std::string> decode_stored_snapshot(
    std::span<const std::uint8_t> blob, std::int64_t row_format_version);

// A row that holds the snapshot as JSON text.
[[nodiscard]] std::expected<SystemSnapshot, std::string> decode_snapshot_json_row(
    std::string_view text);

// The snapshot export: indented JSON text in declaration order.
[[nodiscard]] std::string export_snapshot_json(const SystemSnapshot& snapshot);

}  // namespace halvern_model
