#include <map>

#include "halvern/collector/raw.h"

namespace halvern_collector {

std::map<std::uint32_t, std::reference_wrapper<const RawProcessSample>> index_processes(
    std::span<const RawProcessSample> samples) {
  // Assigning in slice order lets the later of two equal pids win, which is what a
  // stable sort by pid followed by a last-wins insert would give.
  std::map<std::uint32_t, std::reference_wrapper<const RawProcessSample>> index;
  for (const RawProcessSample& sample : samples)
    index.insert_or_assign(sample.pid, std::cref(sample));
  return index;
}

}  // namespace halvern_collector
