// halvern/ui/common/parent_pid.h
//
// The parent's process id in an engine parent summary ("zsh (pid 412)", "bash shell
// session (pid 9)"): the ASCII digits after the first "pid ". A run that goes on with a
// numeric character beyond ASCII is no number at all; which characters count is the
// caller's rule (decimal digits only, or every numeric character such as "½").
//
//   halvern_ui::parentPidIn("zsh (pid 412)", halvern_ui::NumberRun::decimalDigits);   // 412
#pragma once

#include <QChar>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace halvern_ui {

enum class NumberRun { decimalDigits, numbers };

// None without "pid ", without digits, for a run continued beyond ASCII, or beyond 32 bits.
[[nodiscard]] inline std::optional<std::uint32_t> parentPidIn(std::string_view summary, NumberRun run) {
  const auto at = summary.find("pid ");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = summary.substr(at + 4);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits < rest.size() && static_cast<unsigned char>(rest[digits]) >= 0x80) {
    const std::string_view tail = rest.substr(digits, 4);
    const QString next = QString::fromUtf8(tail.data(), static_cast<qsizetype>(tail.size()));
    if (!next.isEmpty()) {
      const char32_t code = next.size() >= 2 && next[0].isHighSurrogate() && next[1].isLowSurrogate()
                                ? QChar::surrogateToUcs4(next[0], next[1])
                                : next[0].unicode();
      if (run == NumberRun::decimalDigits ? QChar::isDigit(code) : QChar::isNumber(code)) return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(rest[i] - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace halvern_ui
