// halvern/ui/agents/agent_text.h
//
// The text, order and layout helpers every agent view shares: comparison and
// lower-casing in the user's locale, user-perceived characters, short session ids,
// status colours, home-relative paths, dates in the user's locale and zone, the order of
// highest-first keys and the column count of an adaptive grid. Texts are UTF-8.
//
//   std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) { return agents::higherFirst(a.cpu, b.cpu); });
//   agents::shortenPath("/home/al/src/app");                  // "~/src/app" with HOME=/home/al
//   agents::shortSessionId("0123456789abcdef");                // "01234567"
//   agents::DateTexts::dateAndShortTime(1'700'000'000'000);    // "Nov 14, 2023, 10:13 PM" (en_US, UTC)
#pragma once

#include <QLocale>
#include <QString>

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui::agents {

// The user's locale (QLocale()), compared without regard to letter case through one
// collator per thread: <0, 0 or >0 as left orders before, with, or after right.
[[nodiscard]] int localeCompareCI(std::string_view left, std::string_view right);
// Strictly ascending: equal texts are not before each other.
[[nodiscard]] inline bool localeBeforeCI(std::string_view left, std::string_view right) {
  return localeCompareCI(left, right) < 0;
}
// Lower-cased by the user's locale's rules ("I" is dotless "ı" under Turkish).
[[nodiscard]] std::string localeLower(std::string_view text);
// The same by a locale the caller holds, for many texts in a row.
[[nodiscard]] std::string localeLower(std::string_view text, const QLocale& locale);
// Both sides lower-cased by localeLower, then a plain substring test.
[[nodiscard]] bool localeContainsCI(std::string_view text, std::string_view part);

// User-perceived characters (grapheme clusters): a decomposed "é" counts one.
[[nodiscard]] std::size_t graphemeCount(std::string_view text);
// The first n of them, never splitting one.
[[nodiscard]] std::string graphemePrefix(std::string_view text, std::size_t n);
// A session id as the cards show it: whole below 11 characters, else its first 8.
[[nodiscard]] std::string shortSessionId(std::string_view id);

using halvern_ui::capitalizeWords;

// The colour of a session or agent status, tested lower-cased in the user's locale:
// "approval" or "error" warning; "idle", "finished" or "prompt" success; else ready.
[[nodiscard]] Status statusTone(std::string_view status);

// "~" for the home folder (QDir::homePath()) at the start of a path, when the path is
// that folder or goes on below it with "/"; any other path unchanged. A home of "/"
// shortens nothing.
[[nodiscard]] std::string shortenPath(std::string_view path);

// Dates in the user's locale (the one QLocale() names) and the local time zone, by ICU's
// formatters, one set per thread, made again when the locale or the zone changes.
struct DateTexts {
  // The short time style only: "10:13 PM".
  [[nodiscard]] static std::string shortTime(std::uint64_t millis);
  // The abbreviated (medium) date style with the short time style: "Nov 14, 2023, 10:13 PM".
  [[nodiscard]] static std::string dateAndShortTime(std::uint64_t millis);
};

// The order of a highest-first key: the larger value first, and a NaN after every
// number (NaNs among themselves equal), so that sorts by it are well defined.
template <std::floating_point T>
[[nodiscard]] inline bool higherFirst(T left, T right) {
  if (std::isnan(left)) return false;
  if (std::isnan(right)) return true;
  return left > right;
}
template <std::unsigned_integral T>
[[nodiscard]] constexpr bool higherFirst(T left, T right) {
  return left > right;
}
// -1, 0 or 1 as left goes before, with or after right under higherFirst: one key of a
// sort by several.
template <typename T>
[[nodiscard]] inline int rankHigherFirst(T left, T right) {
  if (higherFirst(left, right)) return -1;
  if (higherFirst(right, left)) return 1;
  return 0;
}

// a + b, or 2^64 - 1 when the sum does not fit: totals of byte counts.
[[nodiscard]] constexpr std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? ~std::uint64_t{0} : sum;
}

// UTF-8 to and from the QString the locale and text facilities take.
[[nodiscard]] inline QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace halvern_ui::agents
