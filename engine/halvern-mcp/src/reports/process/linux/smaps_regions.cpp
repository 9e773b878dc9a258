// The region rows of a process from /proc/<pid>/smaps.
#include <fcntl.h>

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "halvern/mcp/reports/process/memory/memory_regions.h"
#include "halvern/platform/line_reader.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp::reports::process::memory {
namespace {

using enum RegionMatch;

// Name rules come first: pseudo names and device paths say more than permissions do.
constexpr std::array kRegionTypeRules{
    RegionTypeRule{NameIs, "[heap]", "heap"},
    RegionTypeRule{NameIs, "[stack]", "stack"},
    RegionTypeRule{NameStartsWith, "[stack:", "stack"},  // thread stacks of older kernels
    RegionTypeRule{NameIs, "[vdso]", "kernel shared"},
    RegionTypeRule{NameIs, "[vvar]", "kernel shared"},
    RegionTypeRule{NameIs, "[vvar_vclock]", "kernel shared"},
    RegionTypeRule{NameIs, "[vsyscall]", "kernel shared"},
    RegionTypeRule{NameIs, "[vectors]", "kernel shared"},  // arm
    RegionTypeRule{NameIs, "[sigpage]", "kernel shared"},  // arm
    RegionTypeRule{NameStartsWith, "/dev/shm/", "shared memory"},
    RegionTypeRule{NameStartsWith, "/memfd:", "shared memory"},
    RegionTypeRule{NameStartsWith, "/SYSV", "shared memory"},
    // Shared anonymous memory: named, or backed by the kernel's deleted /dev/zero.
    RegionTypeRule{NameStartsWith, "[anon_shmem:", "shared memory"},
    RegionTypeRule{NameIs, "/dev/zero (deleted)", "shared memory"},
    RegionTypeRule{NameStartsWith, "/dev/dri/", "graphics"},
    RegionTypeRule{NameStartsWith, "/dev/nvidia", "graphics"},
    RegionTypeRule{AnonymousNoAccess, "", "reserved"},
    RegionTypeRule{Anonymous, "", "anonymous"},
    RegionTypeRule{FileExecutable, "", "code"},
    RegionTypeRule{FilePrivateWritable, "", "data"},
    RegionTypeRule{FilePrivateReadOnly, "", "read-only data"},
    RegionTypeRule{File, "", "mapped file"},
};

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// Takes the next word off the front of the caller's view. The blank after it stays and is skipped
// by the next call, so " r-xp 0000" yields "r-xp" and leaves " 0000". At the end of the text the
// result is empty, which callers use as the sign of a missing field.
std::string_view next_word(std::string_view& text) {
  while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
  std::size_t end = 0;
  while (end < text.size() && !is_space_or_tab(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// Accepts exactly one dash with hex digits on both sides. The loop skips only the first dash, so
// the second one in "a-b-c" fails the digit test.
bool is_hex_range(std::string_view word) {
  const std::size_t dash = word.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (i == dash) continue;
    const char c = word[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The permission rules lean on their order in the table. FilePrivateWritable does not look at the
// execute bit because FileExecutable is tried before it, and Anonymous would also take what
// AnonymousNoAccess is meant to catch. For a file, r-xp ends as "code", rw-p as "data", r--p as
// "read-only data" and rw-s as "mapped file".
bool rule_matches(const RegionTypeRule& rule, const SmapsMapping& mapping) {
  // No file behind it: the kernel's anonymous memory, plain or with a pseudo name.
  const bool anonymous = mapping.inode == 0 && (mapping.path.empty() || mapping.path.front() == '[');
  const std::string_view perms = mapping.permissions;
  // The size tests let a short permission string count as lacking the bit, with no read past its
  // end.
  const bool readable = perms.size() > 0 && perms[0] == 'r';
  const bool writable = perms.size() > 1 && perms[1] == 'w';
  const bool executable = perms.size() > 2 && perms[2] == 'x';
  const bool is_private = perms.size() > 3 && perms[3] == 'p';
  switch (rule.match) {
    case NameIs: return mapping.path == rule.pattern;
    case NameStartsWith: return mapping.path.starts_with(rule.pattern);
    case AnonymousNoAccess: return anonymous && !readable && !writable && !executable;
    case Anonymous: return anonymous;
    case FileExecutable: return !anonymous && executable;
    case FilePrivateWritable: return !anonymous && is_private && writable;
    case FilePrivateReadOnly: return !anonymous && is_private && !writable;
    case File: return !anonymous;
  }
  return false;
}

// The number of a "Name:   123 kB" line.
std::uint64_t kilobytes_of(std::string_view value) {
  std::string_view rest = value;
  const std::string_view number = next_word(rest);
  std::uint64_t kb = 0;
  // from_chars leaves kb at 0 when there are no digits or the number overflows. The "kB" after the
  // number is not looked at.
  std::from_chars(number.data(), number.data() + number.size(), kb);
  return kb;
}

}  // namespace

std::span<const RegionTypeRule> region_type_rules() { return kRegionTypeRules; }

std::string_view classify_mapping(const SmapsMapping& mapping) {
  // The first match wins. "[heap]" also meets the Anonymous rule, and gets its own name only
  // because the name rule stands earlier.
  for (const auto& rule : kRegionTypeRules) {
    if (rule_matches(rule, mapping)) return rule.region_type;
  }
  // Anonymous and File cover every mapping between them, so this is reached only if the table
  // loses one of them.
  return "mapped file";
}

// Reads a mapping's header line, for example "7f10-7f20 r-xp 00001000 08:01 1234
// /usr/lib/libc.so". Any field out of shape gives none, which is how feed tells a header from
// other text. An empty path is accepted, since plain anonymous memory has none.
std::optional<SmapsMapping> read_smaps_mapping(std::string_view line) {
  std::string_view rest = line;
  SmapsMapping mapping;
  mapping.range = next_word(rest);
  if (!is_hex_range(mapping.range)) return std::nullopt;
  mapping.permissions = next_word(rest);
  if (mapping.permissions.size() != 4) return std::nullopt;
  const std::string_view offset = next_word(rest);
  const std::string_view device = next_word(rest);
  const std::string_view inode = next_word(rest);
  if (offset.empty() || device.find(':') == std::string_view::npos || inode.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(inode.data(), inode.data() + inode.size(), mapping.inode);
  // The inode must be decimal to its last character, so "12x" refuses the line instead of passing
  // as 12.
  if (error != std::errc() || end != inode.data() + inode.size()) return std::nullopt;
  // The kernel pads before the path; the path itself may hold spaces.
  while (!rest.empty() && is_space_or_tab(rest.front())) rest.remove_prefix(1);
  mapping.path = rest;
  return mapping;
}

// Works as a small state machine. A header line closes the mapping before it and opens a new one;
// the "Name:" lines that follow fill in its sizes. A row therefore comes out only at the next
// header or in finish, which must be called after the last line or the last mapping is lost.
void SmapsRowWriter::feed(std::string_view line, const std::function<void(std::string_view)>& on_row) {
  using halvern_platform::saturating_add;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view rest = line;
  const std::string_view first = next_word(rest);
  if (first.empty()) return;
  // A header starts with an address range, which cannot end in a colon, so the colon alone marks
  // an attribute line.
  if (first.back() == ':') {
    // Attributes ahead of the first accepted header belong to no mapping and are dropped.
    if (!open_) return;
    // The whole name is compared, so neighbours such as "SwapPss:" or "Pss:" are not mixed into
    // these figures.
    if (first == "Size:") {
      size_kb_ = kilobytes_of(rest);
    } else if (first == "Rss:") {
      rss_kb_ = kilobytes_of(rest);
    } else if (first == "Private_Dirty:" || first == "Shared_Dirty:") {
      // Dirty memory is spread over two lines and has to be added up: 8 kB private and 4 kB shared
      // give 12. This relies on flush having zeroed the sum for each mapping.
      dirty_kb_ = saturating_add(dirty_kb_, kilobytes_of(rest));
    } else if (first == "Swap:") {
      swap_kb_ = kilobytes_of(rest);
    }
    return;
  }
  const auto mapping = read_smaps_mapping(line);
  if (!mapping) return;
  // Must come before the type and range are replaced, or the previous mapping's sizes would be
  // printed under the new one's name.
  flush(on_row);
  open_ = true;
  region_type_ = classify_mapping(*mapping);
  range_ = mapping->range;
}

void SmapsRowWriter::finish(const std::function<void(std::string_view)>& on_row) { flush(on_row); }

void SmapsRowWriter::flush(const std::function<void(std::string_view)>& on_row) {
  // Nothing is open before the first header or after a finish, so a repeated finish emits no
  // second row.
  if (!open_) return;
  row_.clear();
  // The layout is a contract with read_region_row, which takes the sizes by position: virtual,
  // resident, dirty, swap. A heap row reads "heap 7f00-7f10 [ 132K 40K 12K 0K ]".
  fmt::format_to(std::back_inserter(row_), "{} {} [ {}K {}K {}K {}K ]", region_type_, range_, size_kb_, rss_kb_,
                 dirty_kb_, swap_kb_);
  open_ = false;
  // Kernels may leave out some attribute lines, and without this reset a mapping would inherit the
  // figures of the one before it.
  size_kb_ = rss_kb_ = dirty_kb_ = swap_kb_ = 0;
  // The row is a view of a buffer that the next flush overwrites, so a callback that keeps it must
  // copy it.
  on_row(row_);
}

std::vector<std::string> smaps_region_rows(std::string_view smaps_text) {
  std::vector<std::string> rows;
  const auto keep = [&](std::string_view row) { rows.emplace_back(row); };
  SmapsRowWriter writer;
  while (!smaps_text.empty()) {
    const std::size_t end = smaps_text.find('\n');
    writer.feed(smaps_text.substr(0, end), keep);
    // A last line without a newline has already been fed whole, since substr up to npos takes the
    // rest.
    if (end == std::string_view::npos) break;
    smaps_text.remove_prefix(end + 1);
  }
  writer.finish(keep);
  return rows;
}

std::expected<void, std::string> read_region_rows(const halvern_platform::FileReader& files, std::uint32_t pid,
                                                  const std::function<void(std::string_view)>& on_row) {
  // Streamed: a process with tens of thousands of mappings has a smaps of many MiB.
  auto fd = files.open_read(fmt::format("/proc/{}/smaps", pid), O_CLOEXEC);
  if (!fd) return std::unexpected(fmt::format("memory regions of pid {}: {}", pid, fd.error().message));
  halvern_platform::LineReader reader(std::move(*fd));
  SmapsRowWriter writer;
  std::string line;
  for (;;) {
    const auto result = reader.next(line);
    if (result == halvern_platform::LineReader::Result::End) break;
    if (result == halvern_platform::LineReader::Result::Error) {
      // Rows handed out before the failure are not taken back, and the mapping still open is not
      // emitted. A caller has to discard what it gathered when this returns an error.
      return std::unexpected(fmt::format("memory regions of pid {}: {}", pid, reader.error()));
    }
    writer.feed(line, on_row);
  }
  writer.finish(on_row);
  return {};
}

}  // namespace halvern_mcp::reports::process::memory
