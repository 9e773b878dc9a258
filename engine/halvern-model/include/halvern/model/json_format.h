// halvern/model/json_format.h
//
// The number forms and string escaping shared by every JSON text the engine writes:
// the record writers, the value-document printer, the diagnostics log and reports.
//
//   std::string out;
//   halvern_model::append_f32(out, 0.1f);        // "0.1"
//   halvern_model::append_f64(out, 1e16);        // "1e+16"
//   halvern_model::append_json_string(out, "a\tb");  // "\"a\\tb\""
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvern_model {

// Shortest digits that read back to the same binary32 value; scientific layout when
// the decimal exponent is below -6 or above 12. NaN and infinities are "null".
void append_f32(std::string& out, float value);

// Shortest digits that read back to the same binary64 value; scientific layout when
// the decimal exponent is below -5 or above 15. NaN and infinities are "null".
void append_f64(std::string& out, double value);

void append_u64(std::string& out, std::uint64_t value);
void append_i64(std::string& out, std::int64_t value);

// A JSON string: quote and backslash escaped, \b \t \n \f \r, other bytes below 0x20
// as \u00xx in lower case; every other byte (solidus, 0x7F, UTF-8) copied unchanged.
void append_json_string(std::string& out, std::string_view text);

}  // namespace halvern_model
