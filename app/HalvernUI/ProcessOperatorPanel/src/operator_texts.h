// The small text rules the operator panel's files share (this library's own; not
// installed).
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace halvern_ui::operator_texts {

inline QString operatorText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "PID 4242".
inline std::string pidText(std::uint32_t pid) { return "PID " + std::to_string(pid); }

// The last count characters (code points, never bytes, so a sequence is never cut) of a
// UTF-8 text; all of it when shorter.
inline std::string lastCharacters(std::string_view text, std::size_t count) {
  const std::u32string points = operatorText(text).toStdU32String();
  if (points.size() <= count) return std::string(text);
  return QString::fromStdU32String(points.substr(points.size() - count)).toStdString();
}

}  // namespace halvern_ui::operator_texts
