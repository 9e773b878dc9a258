/*
 * Collects the values of the Authority= lines of a signing report, in report order and with
 * duplicates kept.
 */
#include <string>
#include <vector>

#include "halvern/identity/text.h"
#include "halvern/platform/utf8.h"
#include "halvern/reputation/dpkg_signing.h"

namespace halvern_reputation {

std::vector<std::string> signing_authorities(std::string_view report) {
  static constexpr std::string_view kPrefix = "Authority=";
  // The views taken below point into this string, so it has to outlive the loop.
  const std::string text = halvern_platform::repair_utf8(report);
  std::vector<std::string> authorities;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = halvern_identity::trim_unicode_whitespace(line);
    // The prefix match is case-sensitive; "Authority=" alone adds an empty string, and blanks
    // right after the sign stay.
    if (trimmed.starts_with(kPrefix)) authorities.emplace_back(trimmed.substr(kPrefix.size()));
    start = end + 1;
  }
  return authorities;
}

}  // namespace halvern_reputation
