#include "halvern/core/adapters/chromium_records.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "halvern/model/json_reader.h"

namespace halvern_core::adapters {

std::expected<std::vector<ChromiumTarget>, std::string> read_chromium_target_list(std::string_view body) {
  return halvern_model::from_json_text<std::vector<ChromiumTarget>>(body,
                                                                    halvern_model::RecordForms::ObjectsOnly);
}

std::vector<ChromiumPageTarget> make_chromium_page_targets(const std::vector<ChromiumTarget>& targets) {
  std::vector<ChromiumPageTarget> pages;
  for (const auto& target : targets) {
    if (target.type != "page") continue;
    ChromiumPageTarget page;
    page.id = target.id.value_or("?");
    page.title = target.title && !target.title->empty() ? *target.title : std::string("Untitled page");
    page.url = target.url && !target.url->empty() ? *target.url : std::string("about:blank");
    page.web_socket_debugger_url = target.web_socket_debugger_url;
    pages.push_back(std::move(page));
  }
  return pages;
}

void keep_first_chromium_pages(std::vector<ChromiumPageTarget>& pages) {
  std::sort(pages.begin(), pages.end(), [](const ChromiumPageTarget& a, const ChromiumPageTarget& b) {
    if (a.title != b.title) return a.title < b.title;
    return a.id < b.id;
  });
  if (pages.size() > kChromiumMaxPages) pages.resize(kChromiumMaxPages);
}

void sort_chromium_pages_by_cpu(std::vector<ChromiumPageTarget>& pages) {
  std::stable_sort(pages.begin(), pages.end(), [](const ChromiumPageTarget& a, const ChromiumPageTarget& b) {
    const auto order = std::strong_order(b.cpu_percent, a.cpu_percent);
    if (order != 0) return order < 0;
    return a.title < b.title;
  });
}

void prune_chromium_samples(std::map<std::string, ChromiumMetricSample>& samples,
                            const std::set<std::string>& visited) {
  std::erase_if(samples, [&](const auto& entry) { return !visited.contains(entry.first); });
}

std::uint64_t saturating_count(double value) {
  // A cast of a value at or past 2^64 (or of NaN) is undefined; those stop at the ends.
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (!(value > 0)) return 0;
  if (value >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

void apply_chromium_rates(ChromiumPageTarget& page, const ChromiumMetricSample& previous,
                          const ChromiumMetricSample& current) {
  const std::uint64_t elapsed_millis = current.sampled_at_millis > previous.sampled_at_millis
                                           ? current.sampled_at_millis - previous.sampled_at_millis
                                           : 0;
  const double elapsed = std::max(static_cast<double>(elapsed_millis) / 1000.0, 0.001);
  double task_growth = current.task_duration_seconds - previous.task_duration_seconds;
  if (!(task_growth > 0)) task_growth = 0;  // a reload restarts the counter; NaN counts as none
  page.cpu_percent = halvern_model::detail::narrow_to_f32(task_growth / elapsed * 100.0);
  const std::uint64_t transfer_growth =
      current.transfer_bytes > previous.transfer_bytes ? current.transfer_bytes - previous.transfer_bytes : 0;
  page.transfer_bytes_per_sec = saturating_count(static_cast<double>(transfer_growth) / elapsed);
}

}  // namespace halvern_core::adapters
