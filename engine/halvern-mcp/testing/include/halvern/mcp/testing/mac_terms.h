// halvern/mcp/testing/mac_terms.h
//
// The words that name macOS facilities this machine does not have, for tests that read
// every text a person or an AI client sees. Each is matched as a whole word, case
// sensitively, so lower-case identifiers and stored values ("unsigned", "bundle_id",
// "FullDiskAccess") never match.
//
//   EXPECT_EQ(mac_terms_in("Energy Impact 12"), (std::vector<std::string>{"Energy Impact"}));
#pragma once

#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace halvern_mcp::testing {

inline constexpr std::array<std::string_view, 31> kMacTerms{
    "Full Disk Access", "Accessibility granted", "Accessibility access", "Endpoint Security", "code-signing",
    "code signing",     "Code signing",          "Signature",            "Unsigned",          "Notarized",
    "notarized",        "Apple Neural Engine",   "ANE",                  "neural engine",     "app bundle",
    "Application bundle", "Energy Impact",       "Login Items",          "launch agent",      "launch daemon",
    "Activity Monitor", "macOS",               "Developer ID",         "Team ID",           "Mac App Store",
    "Signed",           "signed helper",         "signed update",        "signed updates",    "launch agents",
    "launch daemons",
};

// The terms of kMacTerms that text holds as whole words.
[[nodiscard]] inline std::vector<std::string> mac_terms_in(std::string_view text) {
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  std::vector<std::string> found;
  for (const std::string_view term : kMacTerms) {
    for (std::size_t at = text.find(term); at != std::string_view::npos; at = text.find(term, at + 1)) {
      const std::size_t end = at + term.size();
      if ((at == 0 || !word(text[at - 1])) && (end == text.size() || !word(text[end]))) {
        found.emplace_back(term);
        break;
      }
    }
  }
  return found;
}

}  // namespace halvern_mcp::testing
