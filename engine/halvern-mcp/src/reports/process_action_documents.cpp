#include "halvern/mcp/reports/process_action_documents.h"

#include <charconv>
#include <string_view>
#include <utility>

#include "halvern/platform/text.h"

namespace halvern_mcp {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;

// The whole text as a decimal number: an optional sign ("-" only for signed types),
// then digits only; none on anything else or on overflow.
template <class T>
std::optional<T> read_decimal(std::string_view text) {
  const bool negative = std::is_signed_v<T> && !text.empty() && text.front() == '-';
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::string_view number = negative ? text : digits;  // from_chars reads "-" itself
  T value{};
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::optional<std::string> text_field(const DiagnosticsEvent& event, std::string_view key) {
  const std::string* value = event.first_field(key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

template <class T>
std::optional<T> number_field(const DiagnosticsEvent& event, std::string_view key) {
  const std::string* value = event.first_field(key);
  if (value == nullptr) return std::nullopt;
  return read_decimal<T>(*value);
}

std::vector<std::uint32_t> pid_list(const std::string* text) {
  std::vector<std::uint32_t> pids;
  if (text == nullptr) return pids;
  std::string_view rest = *text;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = halvern_platform::trim(rest.substr(0, comma));
    if (auto pid = read_decimal<std::uint32_t>(piece)) pids.push_back(*pid);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return pids;
}

}  // namespace

ProcessActionHistoryItem process_action_history_item(DiagnosticsEvent event) {
  ProcessActionHistoryItem item;
  item.timestamp_millis = event.timestamp_millis;
  item.action_id = text_field(event, "action_id");
  item.pid = number_field<std::uint32_t>(event, "pid");
  item.target_pids = pid_list(event.first_field("target_pids"));
  item.action = text_field(event, "action");
  item.signal = text_field(event, "signal");
  const std::string* success = event.first_field("success");
  if (success != nullptr && *success == "true") {
    item.success = true;
  } else if (success != nullptr && *success == "false") {
    item.success = false;
  } else {
    item.success = event.level < DiagnosticsLevel::Warn;
  }
  item.verification = text_field(event, "verification");
  item.exit_status = number_field<std::int32_t>(event, "exit_status");
  item.stderr = text_field(event, "stderr");
  item.blast_radius = number_field<std::uint64_t>(event, "blast_radius");
  item.privileged_helper_status = text_field(event, "privileged_helper_status");
  item.reason = text_field(event, "reason");
  item.display_name = text_field(event, "display_name");
  item.entity_id = std::move(event.entity_id);
  item.message = std::move(event.message);
  return item;
}

std::optional<std::int32_t> nice_before_lowering(const DiagnosticsEvent& event, std::uint32_t pid,
                                                 std::uint64_t start_time_millis) {
  if (event.event_type != "process-action" || event.subsystem != halvern_diagnostics::DiagnosticsSubsystem::Engine) {
    return std::nullopt;
  }
  const std::string* action = event.first_field("action");
  if (action == nullptr || *action != "lower-priority") return std::nullopt;
  if (start_time_millis == 0 || number_field<std::uint32_t>(event, "pid") != pid ||
      number_field<std::uint64_t>(event, "start_time_millis") != start_time_millis) {
    return std::nullopt;
  }
  return number_field<std::int32_t>(event, "nice_before");
}

}  // namespace halvern_mcp
