/*
 * Turns whole system snapshots into stored rows or export text, and rows back into snapshots. A
 * stored blob is a two-byte format version followed by the binary record; the JSON functions pass
 * straight to the shared reader and writer.
 */
#include "halvern/model/system_snapshot.h"

#include "halvern/model/binary.h"
#include "halvern/model/json_reader.h"
#include "halvern/model/json_text.h"

namespace halvern_model {

std::vector<std::uint8_t> encode_stored_snapshot(const SystemSnapshot& snapshot) {
  std::vector<std::uint8_t> blob;
  blob.reserve(2 + binary_size(snapshot));
  // Low byte first: a version 3 would be stored as 03 00.
  blob.push_back(static_cast<std::uint8_t>(kStoredSnapshotFormatVersion & 0xFF));
  blob.push_back(static_cast<std::uint8_t>(kStoredSnapshotFormatVersion >> 8));
  write_binary(snapshot, blob);  // capacity already fits: no second allocation
  return blob;
}

std::expected<SystemSnapshot, std::string> decode_stored_snapshot(
    std::span<const std::uint8_t> blob, std::int64_t row_format_version) {
  // Rows with a lower version hold the bare record and are read from byte 0; skipping there would
  // cut into the first field.
  if (row_format_version >= kStoredSnapshotFormatVersion) {
    if (blob.size() < 2) return std::unexpected(std::string("io error: unexpected end of file"));
    blob = blob.subspan(2);
  }
  return read_binary<SystemSnapshot>(blob);
}

std::expected<SystemSnapshot, std::string> decode_snapshot_json_row(std::string_view text) {
  return from_json_text<SystemSnapshot>(text);
}

std::string export_snapshot_json(const SystemSnapshot& snapshot) {
  return to_json_text(snapshot, JsonLayout::Indented);
}

}  // namespace halvern_model
