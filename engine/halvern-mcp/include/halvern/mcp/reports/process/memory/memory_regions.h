// halvern/mcp/reports/process/memory/memory_regions.h
//
// Where the memory of a process sits, by region type (heap, stacks, code, mapped files,
// shared memory...), summed over a set of processes and ranked by resident size.
//
//   auto regions = vmmap_regions_for_processes({pid}, 8);      // or an error text
//   auto json = memory_breakdown_json(source, "app.editor", 8);  // an entity's breakdown
//
// The regions come from /proc/<pid>/smaps. Each mapping is first written as one region
// row, "{type} {start}-{end} [ {Size}K {Rss}K {Dirty}K {Swap}K ]", and the row reader
// sums the rows, so rows from any other source read the same way. Only the per-type
// totals are kept, never the mappings.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/process_sampling_documents.h"
#include "halvern/platform/file_reader.h"

namespace halvern_mcp::reports::process::memory {

// ---- Region rows --------------------------------------------------------------------

// One size word of a region row as bytes: "16K" 16384, "1.5M" 1572864, "3k" 3072; a unit
// of one letter K, M, G or T (either case) is binary, any other unit (or none)
// multiplies by 1 ("7KB" is 7). Rounded half away from zero and held in the u64 range;
// a number that does not read (letters only, empty) is 0.
[[nodiscard]] std::uint64_t parse_vmmap_bytes(std::string_view word);

struct RegionRow {
  std::string region_type;  // the words before the address range, joined by one space
  std::uint64_t virtual_bytes = 0;
  std::uint64_t resident_bytes = 0;
  std::uint64_t dirty_bytes = 0;
  std::uint64_t swap_bytes = 0;
  friend bool operator==(const RegionRow&, const RegionRow&) = default;
};

// A line as a region row: "{type words} {hex}-{hex} [more words] [ V R D S ...]".
// None for anything else (headings, legends, summaries, fewer than four sizes, an
// empty type or the "REGION TYPE" column header).
[[nodiscard]] std::optional<RegionRow> read_region_row(std::string_view line);

// ---- smaps --------------------------------------------------------------------------

// How a mapping is classified: the first rule that matches gives its type. Name rules
// compare the mapping's path (or pseudo name such as "[heap]"); the others look at its
// permissions and whether it maps a file.
enum class RegionMatch {
  NameIs,
  NameStartsWith,
  AnonymousNoAccess,     // no file, "---" permissions
  Anonymous,             // no file ("[anon:...]" names included)
  FileExecutable,        // a file mapped executable
  FilePrivateWritable,   // a file mapped private and writable
  FilePrivateReadOnly,   // a file mapped private, not writable
  File,                  // any other file mapping (shared)
};

struct RegionTypeRule {
  RegionMatch match;
  std::string_view pattern;  // the name or prefix for the name rules
  std::string_view region_type;
};

// The type table, in the order the rules are tried.
[[nodiscard]] std::span<const RegionTypeRule> region_type_rules();

// One mapping header of smaps: "start-end perms offset dev inode [path]".
struct SmapsMapping {
  std::string_view range;        // "7f12a000-7f12b000"
  std::string_view permissions;  // "rw-p"
  std::uint64_t inode = 0;
  std::string_view path;         // may hold spaces, "" for a plain anonymous mapping
};

// The region type of a mapping by the type table.
[[nodiscard]] std::string_view classify_mapping(const SmapsMapping& mapping);

// The header fields of a mapping line; none when the line is no mapping header.
[[nodiscard]] std::optional<SmapsMapping> read_smaps_mapping(std::string_view line);

// Turns smaps lines, fed in order, into region rows: one per mapping, with Size, Rss,
// Private_Dirty + Shared_Dirty and Swap in whole kB.
class SmapsRowWriter {
 public:
  // Feeds one line (without its line feed); calls on_row when the line starts a new
  // mapping and so completes the one before.
  void feed(std::string_view line, const std::function<void(std::string_view)>& on_row);
  // Completes the last mapping.
  void finish(const std::function<void(std::string_view)>& on_row);

 private:
  void flush(const std::function<void(std::string_view)>& on_row);

  bool open_ = false;
  std::string region_type_;
  std::string range_;
  std::uint64_t size_kb_ = 0;
  std::uint64_t rss_kb_ = 0;
  std::uint64_t dirty_kb_ = 0;
  std::uint64_t swap_kb_ = 0;
  std::string row_;
};

// The rows of a whole smaps text, in mapping order.
[[nodiscard]] std::vector<std::string> smaps_region_rows(std::string_view smaps_text);

// Calls on_row for each region row of pid's /proc/<pid>/smaps below files' root.
// "memory regions of pid {pid}: {error}" when it cannot be read.
[[nodiscard]] std::expected<void, std::string> read_region_rows(
    const halvern_platform::FileReader& files, std::uint32_t pid,
    const std::function<void(std::string_view)>& on_row);

// ---- Reports --------------------------------------------------------------------------

// The region types of all pids, summed per type across the processes, ranked by resident
// then virtual size (remaining ties in type order) and cut to max(top, 1). Any pid that
// cannot be read fails the whole call with its error; no pids, no regions.
[[nodiscard]] std::expected<std::vector<MemoryRegionBreakdown>, std::string> vmmap_regions_for_processes(
    const halvern_platform::FileReader& files, const std::vector<std::uint32_t>& pids, std::uint64_t top);
// The same on the real machine.
[[nodiscard]] std::expected<std::vector<MemoryRegionBreakdown>, std::string> vmmap_regions_for_processes(
    const std::vector<std::uint32_t>& pids, std::uint64_t top);

// The regions of an entity of the latest snapshot, beside its resident and footprint
// figures. "Unknown entity_id: {id}"; "Entity {display_name} has no attributed process
// IDs to inspect."; the data source's and the region reader's errors unchanged.
[[nodiscard]] std::expected<EntityMemoryBreakdown, std::string> build_entity_memory_breakdown(
    const HalvernMcpDataSource& source, std::string_view entity_id, std::uint64_t top,
    const halvern_platform::FileReader& files);
[[nodiscard]] std::expected<EntityMemoryBreakdown, std::string> build_entity_memory_breakdown(
    const HalvernMcpDataSource& source, std::string_view entity_id, std::uint64_t top);

// The breakdown as compact JSON (fields in declaration order), top raised to 1, or the
// builder's error text.
[[nodiscard]] std::expected<std::string, std::string> memory_breakdown_json(
    const HalvernMcpDataSource& source, std::string_view entity_id, std::uint64_t top,
    const halvern_platform::FileReader& files);
[[nodiscard]] std::expected<std::string, std::string> memory_breakdown_json(
    const HalvernMcpDataSource& source, std::string_view entity_id, std::uint64_t top);

}  // namespace halvern_mcp::reports::process::memory
