// halvern/ui/byteformat/byte_count_formatter.h
//
// Byte counts as the views write them: multiples of 1024 (the memory style) or of 1000
// (the file style, as file sizes are shown), in the largest allowed unit that keeps the
// number at 1 or more, with adaptive precision (bytes and KB whole, MB one decimal, GB
// two, trailing zeros dropped) and the unit after a space. The number is printf's in the
// C locale, without grouping.
//
//   const halvern_ui::ByteCountFormatter sizes{halvern_ui::ByteUnit::megabytes};
//   sizes.format(3 * 1024 * 1024 + 512 * 1024);                        // "3.5 MB"
//   const halvern_ui::ByteCountFormatter files{halvern_ui::ByteCountStyle::file, {}};
//   files.format(std::uint64_t{1'500'000});                            // "1.5 MB"
//
// The monitor's shared instances are MonitorByteFormatters (monitor_formatters.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace halvern_ui {

enum class ByteUnit : std::uint8_t { bytes, kilobytes, megabytes, gigabytes };
// memory: multiples of 1024; file: multiples of 1000.
enum class ByteCountStyle : std::uint8_t { memory, file };

class ByteCountFormatter {
 public:
  // At least one unit; an empty list allows every unit.
  ByteCountFormatter(std::initializer_list<ByteUnit> allowedUnits);
  ByteCountFormatter(ByteCountStyle style, std::initializer_list<ByteUnit> allowedUnits);

  // Whole bytes: a negative or non-finite value reads 0, one above 2^64 - 1 reads
  // 2^64 - 1; a fraction is dropped.
  [[nodiscard]] std::string format(double bytes) const;
  [[nodiscard]] std::string format(std::uint64_t bytes) const;

 private:
  [[nodiscard]] bool allows(ByteUnit unit) const { return (allowed_ & (1u << static_cast<unsigned>(unit))) != 0; }
  unsigned allowed_ = 0;
  double base_ = 1024.0;
};

}  // namespace halvern_ui
