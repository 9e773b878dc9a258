// /proc/<pid>/status: "Key:\tvalue" lines (proc(5), "/proc/pid/status"). The memory
// lines and Threads are for the whole process; voluntary_ctxt_switches counts only
// the thread the file belongs to, so a process total sums task/<tid>/status.
#include <array>

#include "halvern/collector/readers/processes.h"
#include "text.h"

namespace halvern_collector::readers {

using detail::parse_number;

namespace {

// How the text after the colon becomes a number. The 32-bit branch of the parser looks only for
// the two column units, the 64-bit branch only for Kilobytes.
enum class Unit { Count, Kilobytes, FirstColumn, SecondColumn };

// One row ties a key to the field it fills. Each row must set u64 or u32: the parser tests u32 and
// otherwise uses u64 unchecked.
struct StatusKey {
  std::string_view key;
  Unit unit;
  std::optional<std::uint64_t> ProcPidStatus::*u64 = nullptr;
  std::optional<std::uint32_t> ProcPidStatus::*u32 = nullptr;
};

// "Uid" has two rows because its one line fills two fields. The array size must follow the number
// of rows, or blank rows without a target field would be left at the end.
const std::array<StatusKey, 10> kStatusKeys = {{
    {"Tgid", Unit::Count, nullptr, &ProcPidStatus::tgid},
    {"Uid", Unit::FirstColumn, nullptr, &ProcPidStatus::real_uid},
    {"Uid", Unit::SecondColumn, nullptr, &ProcPidStatus::effective_uid},
    {"VmLck", Unit::Kilobytes, &ProcPidStatus::vm_lck_bytes},
    {"Threads", Unit::Count, nullptr, &ProcPidStatus::threads},
    {"VmRSS", Unit::Kilobytes, &ProcPidStatus::vm_rss_bytes},
    {"RssAnon", Unit::Kilobytes, &ProcPidStatus::rss_anon_bytes},
    {"RssShmem", Unit::Kilobytes, &ProcPidStatus::rss_shmem_bytes},
    {"VmSwap", Unit::Kilobytes, &ProcPidStatus::vm_swap_bytes},
    {"voluntary_ctxt_switches", Unit::Count, &ProcPidStatus::voluntary_ctxt_switches},
}};

// "  1234 kB" -> 1234 * 1024.
std::optional<std::uint64_t> kilobytes(std::string_view value) {
  value = detail::trim(value);
  // A value without the unit is treated as absent, not taken as a plain byte count.
  if (!value.ends_with(" kB")) return std::nullopt;
  const auto kb = parse_number<std::uint64_t>(value.substr(0, value.size() - 3));
  if (!kb) return std::nullopt;
  return detail::saturating_mul(*kb, 1024);
}

// "\t1000\t1000\t1000\t1000" -> 1000.
std::string_view first_column(std::string_view value) {
  value = detail::trim(value);
  return value.substr(0, value.find_first_of(" \t"));
}

// "\t0\t1000\t0\t0" -> 1000.
std::string_view second_column(std::string_view value) {
  value = detail::trim(value);
  const std::size_t gap = value.find_first_of(" \t");
  if (gap == std::string_view::npos) return {};
  // With "0\t1000\t0\t0" the gap is at 1; first_column trims the remaining "\t1000\t0\t0" and
  // stops at the next tab, giving 1000.
  return first_column(value.substr(gap));
}

}  // namespace

// Only RssAnon is required; the other two count as 0 when absent. RssAnon 100 kB and VmSwap 20 kB
// without RssShmem give 102400 + 0 + 20480 = 122880.
std::optional<std::uint64_t> ProcPidStatus::footprint_bytes() const {
  if (!rss_anon_bytes) return std::nullopt;
  return detail::saturating_add(*rss_anon_bytes, detail::saturating_add(rss_shmem_bytes.value_or(0),
                                                                        vm_swap_bytes.value_or(0)));
}

ProcPidStatus parse_proc_pid_status(std::string_view text) {
  ProcPidStatus status;
  detail::for_each_line(text, [&](std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    for (const StatusKey& entry : kStatusKeys) {
      // Keys are compared whole, so "nonvoluntary_ctxt_switches" does not match. The loop goes on
      // after a match, since the second "Uid" row needs the same line.
      if (entry.key != key) continue;
      if (entry.u32) {
        const std::string_view digits = entry.unit == Unit::FirstColumn    ? first_column(value)
                                        : entry.unit == Unit::SecondColumn ? second_column(value)
                                                                           : value;
        status.*entry.u32 = parse_number<std::uint32_t>(digits);
      } else {
        status.*entry.u64 =
            entry.unit == Unit::Kilobytes ? kilobytes(value) : parse_number<std::uint64_t>(value);
      }
    }
  });
  return status;
}

std::optional<std::uint64_t> parse_voluntary_ctxt_switches(std::string_view text) {
  // The leading newline ties the key to the start of a line; without it the search could stop
  // inside "nonvoluntary_ctxt_switches". Searching for one key spares the full table walk when the
  // process table sums many threads.
  constexpr std::string_view kKey = "\nvoluntary_ctxt_switches:";
  const std::size_t at = text.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = text.substr(at + kKey.size());
  value = value.substr(0, value.find('\n'));
  return parse_number<std::uint64_t>(value);
}

}  // namespace halvern_collector::readers
