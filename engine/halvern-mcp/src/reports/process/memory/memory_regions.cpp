/*
 * Adds up the memory regions of a set of processes by region type and wraps the result in a report
 * on one entity, as a record or as JSON. Text rows come from read_region_rows, are parsed back
 * into byte counts and summed as they arrive, then sorted and cut to the requested number. The
 * entity, its process ids and its overall memory figures come from the latest snapshot, while the
 * regions are read at the time of the call. An unreadable process fails the whole request, so a
 * returned breakdown never silently lacks one. Overloads without a FileReader supply a default
 * one.
 */
#include "halvern/mcp/reports/process/memory/memory_regions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp::reports::process::memory {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The words are views into the text, so they are valid only as long as the caller's line is.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_blank(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_blank(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// "7f00-7f10", also "a-b-c": every piece between dashes non-empty hex digits.
bool is_address_range(std::string_view word) {
  // Without this test a plain word made of hex letters, such as "dead", would pass the loop below
  // as an address.
  if (word.find('-') == std::string_view::npos) return false;
  std::size_t piece_length = 0;
  for (const char c : word) {
    if (c == '-') {
      if (piece_length == 0) return false;
      piece_length = 0;
    } else if (is_hex_digit(c)) {
      ++piece_length;
    } else {
      return false;
    }
  }
  return piece_length > 0;
}

std::uint64_t saturated_bytes(double value) {
  // 2^64 exactly; anything at or above it does not fit.
  constexpr double kLimit = 18446744073709551616.0;
  // Converting a double that does not fit the integer type is undefined, so NaN, negative and too
  // large values are settled before the cast.
  if (std::isnan(value) || value <= 0) return 0;
  const double rounded = std::round(value);
  if (rounded >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

}  // namespace

// Splits the trailing letters off as the unit and scales the rest: "1.5M" is 1.5 times 1048576, or
// 1572864. Text that is not a number gives 0, not an error. Words like "inf" and "nan" are all
// letters, so nothing is left as the number and they give 0 too.
std::uint64_t parse_vmmap_bytes(std::string_view word) {
  std::size_t unit_start = word.size();
  while (unit_start > 0 && is_letter(word[unit_start - 1])) --unit_start;
  const std::string_view unit = word.substr(unit_start);
  std::string_view number = word.substr(0, unit_start);

  // from_chars does not take a leading plus, so one is removed here; a second one, as in "++5",
  // makes the word invalid.
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty() || number.front() == '+') return 0;
  double value = 0;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  // Tested before the error code because from_chars also reports the end of the match for an
  // out-of-range number. Trailing junk is thus refused first, and the branch below sees only
  // well-formed numbers.
  if (end != number.data() + number.size()) return 0;
  if (error == std::errc::result_out_of_range) {
    // Beyond a double: an exponent far below zero is next to nothing, else it is huge.
    const std::size_t exponent = number.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < number.size() &&
                      number[exponent + 1] == '-';
    // So "1e-400" becomes 0, "-1e400" becomes 0 and "1e400" becomes the largest count.
    if (tiny || number.front() == '-') return 0;
    return std::numeric_limits<std::uint64_t>::max();
  }
  if (error != std::errc()) return 0;

  double multiplier = 1;
  if (unit.size() == 1) {
    switch (unit.front()) {
      case 'K': case 'k': multiplier = 1024.0; break;
      case 'M': case 'm': multiplier = 1048576.0; break;
      case 'G': case 'g': multiplier = 1073741824.0; break;
      case 'T': case 't': multiplier = 1099511627776.0; break;
      default: break;
    }
  }
  return saturated_bytes(value * multiplier);
}

// Parses one row. In "read-only data 7f00-7f10 [ 132K 40K 8K 0K ]" the first address range is the
// third word, so the words before it form the type "read-only data", and the sizes become 135168,
// 40960, 8192 and 0 bytes. "read-only" has a dash as well, but its "r" is no hex digit.
std::optional<RegionRow> read_region_row(std::string_view line) {
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  const std::size_t open = line.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find(']', open + 1);
  if (close == std::string_view::npos) return std::nullopt;

  const auto head = words_of(line.substr(0, open));
  std::size_t range = 0;
  while (range < head.size() && !is_address_range(head[range])) ++range;
  if (range == head.size()) return std::nullopt;
  RegionRow row;
  for (std::size_t i = 0; i < range; ++i) {
    if (i > 0) row.region_type += ' ';
    row.region_type += head[i];
  }
  // A row that starts with its range has no type to be counted under, and a table's title line is
  // no region.
  if (row.region_type.empty() || row.region_type == "REGION TYPE") return std::nullopt;

  const auto sizes = words_of(line.substr(open + 1, close - open - 1));
  // Further columns after the fourth are ignored; fewer would leave a figure unknown, so the row
  // is refused.
  if (sizes.size() < 4) return std::nullopt;
  row.virtual_bytes = parse_vmmap_bytes(sizes[0]);
  row.resident_bytes = parse_vmmap_bytes(sizes[1]);
  row.dirty_bytes = parse_vmmap_bytes(sizes[2]);
  row.swap_bytes = parse_vmmap_bytes(sizes[3]);
  return row;
}

// Sums over all given processes. A pid listed twice is counted twice, and a page that two
// processes share counts in both, so the totals can exceed the physical memory in use. An empty
// list gives an empty result.
std::expected<std::vector<MemoryRegionBreakdown>, std::string> vmmap_regions_for_processes(
    const halvern_platform::FileReader& files, const std::vector<std::uint32_t>& pids, std::uint64_t top) {
  using halvern_platform::saturating_add;
  // Ordered by type, bytewise, so that equal sizes keep a fixed order after the sort.
  std::map<std::string, MemoryRegionBreakdown, std::less<>> totals;
  for (const std::uint32_t pid : pids) {
    auto read = read_region_rows(files, pid, [&](std::string_view line) {
      auto row = read_region_row(line);
      // A row that does not parse is skipped without failing the process.
      if (!row) return;
      auto found = totals.find(row->region_type);
      if (found == totals.end()) {
        found = totals.emplace(row->region_type, MemoryRegionBreakdown{.region_type = row->region_type}).first;
      }
      MemoryRegionBreakdown& total = found->second;
      total.virtual_bytes = saturating_add(total.virtual_bytes, row->virtual_bytes);
      total.resident_bytes = saturating_add(total.resident_bytes, row->resident_bytes);
      total.dirty_bytes = saturating_add(total.dirty_bytes, row->dirty_bytes);
      total.swap_bytes = saturating_add(total.swap_bytes, row->swap_bytes);
    });
    // Totals may already hold part of this process's rows, so they are dropped along with the
    // error.
    if (!read) return std::unexpected(std::move(read.error()));
  }

  std::vector<MemoryRegionBreakdown> regions;
  regions.reserve(totals.size());
  for (auto& [type, total] : totals) regions.push_back(std::move(total));
  // The cut comes after all processes are summed. A type with 40 MiB in each of three processes
  // competes with its full 120 MiB, which a limit per process could have lost.
  sort_and_keep(regions, region_before, static_cast<std::size_t>(top));
  return regions;
}

std::expected<std::vector<MemoryRegionBreakdown>, std::string> vmmap_regions_for_processes(
    const std::vector<std::uint32_t>& pids, std::uint64_t top) {
  return vmmap_regions_for_processes(halvern_platform::FileReader(), pids, top);
}

std::expected<EntityMemoryBreakdown, std::string> build_entity_memory_breakdown(
    const HalvernMcpDataSource& source, std::string_view entity_id, std::uint64_t top,
    const halvern_platform::FileReader& files) {
  auto snapshot = source.latest_snapshot();
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));

  // Points into the snapshot held above, which therefore has to stay alive until the report is
  // filled.
  const halvern_model::EntitySnapshot* entity = nullptr;
  for (const auto& candidate : snapshot->entities) {
    if (candidate.entity_id == entity_id) {
      entity = &candidate;
      break;
    }
  }
  if (entity == nullptr) return std::unexpected(fmt::format("Unknown entity_id: {}", entity_id));

  auto pids = entity_process_ids(*entity);
  // Without this check the report would show an empty region list, as if memory had been inspected
  // and none found.
  if (pids.empty()) {
    return std::unexpected(
        fmt::format("Entity {} has no attributed process IDs to inspect.", entity->display_name));
  }
  // A request for 0 regions is raised to 1.
  auto regions = vmmap_regions_for_processes(files, pids, std::max<std::uint64_t>(top, 1));
  if (!regions) return std::unexpected(std::move(regions.error()));

  EntityMemoryBreakdown report;
  report.captured_at_millis = snapshot->captured_at_millis;
  report.entity_id = entity->entity_id;
  report.display_name = entity->display_name;
  report.process_ids = std::move(pids);
  // These totals date from the snapshot and the regions from now, so the two need not add up to
  // each other.
  report.resident_bytes = entity->metrics.memory_resident_bytes;
  report.physical_footprint_bytes = entity->metrics.memory_physical_footprint_bytes;
  // A footprint of 0 is taken as not available, and the note is chosen to match.
  report.memory_metric_note = std::string(memory_metric_note(report.physical_footprint_bytes != 0));
  report.regions = std::move(*regions);
  return report;
}

std::expected<EntityMemoryBreakdown, std::string> build_entity_memory_breakdown(
    const HalvernMcpDataSource& source, std::string_view entity_id, std::uint64_t top) {
  return build_entity_memory_breakdown(source, entity_id, top, halvern_platform::FileReader());
}

std::expected<std::string, std::string> memory_breakdown_json(const HalvernMcpDataSource& source,
                                                              std::string_view entity_id, std::uint64_t top,
                                                              const halvern_platform::FileReader& files) {
  auto report = build_entity_memory_breakdown(source, entity_id, std::max<std::uint64_t>(top, 1), files);
  if (!report) return std::unexpected(std::move(report.error()));
  return report_json_text(*report);
}

std::expected<std::string, std::string> memory_breakdown_json(const HalvernMcpDataSource& source,
                                                              std::string_view entity_id, std::uint64_t top) {
  return memory_breakdown_json(source, entity_id, top, halvern_platform::FileReader());
}

}  // namespace halvern_mcp::reports::process::memory
