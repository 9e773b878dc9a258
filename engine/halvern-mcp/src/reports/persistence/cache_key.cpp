// The scan's fingerprint: SipHash-1-3 (one compression round per block, three
// finalisation rounds) with an all-zero key, over a byte stream of each item's
// identifying fields and the degraded sources.
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "halvern/mcp/reports/persistence/persistence_scan.h"

namespace halvern_mcp::reports::persistence {
namespace {

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void absorb(std::uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

std::uint64_t little_endian_word(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return word;
}

// The fields' byte stream: texts end with 0xFF, optional values start with an 8-byte
// presence word, numbers are 8 bytes little-endian, flags one byte.
class KeyStream {
 public:
  void text(std::string_view value) {
    bytes_.append(value);
    bytes_.push_back('\xff');
  }
  void word(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }
  void optional_text(const std::optional<std::string>& value) {
    word(value ? 1 : 0);
    if (value) text(*value);
  }
  void optional_number(const std::optional<std::uint64_t>& value) {
    word(value ? 1 : 0);
    if (value) word(*value);
  }
  void optional_flag(const std::optional<bool>& value) {
    word(value ? 1 : 0);
    if (value) bytes_.push_back(*value ? '\x01' : '\x00');
  }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
  }

 private:
  std::string bytes_;
};

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
  SipState state;  // the zero key leaves the initial constants as they are
  const std::size_t whole = bytes.size() - bytes.size() % 8;
  for (std::size_t at = 0; at < whole; at += 8) state.absorb(little_endian_word(bytes.data() + at, 8));
  const std::uint64_t last = little_endian_word(bytes.data() + whole, bytes.size() - whole) |
                             (static_cast<std::uint64_t>(bytes.size() & 0xff) << 56);
  state.absorb(last);
  state.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::string scan_cache_key(std::span<const PersistenceItem> items, std::span<const DegradedSource> degraded) {
  KeyStream stream;
  for (const auto& item : items) {
    stream.text(item.kind);
    stream.text(item.path);
    stream.optional_text(item.program);
    stream.optional_number(item.source_modified_at_millis);
    stream.optional_number(item.source_size_bytes);
    stream.optional_flag(item.program_exists);
    stream.optional_number(item.program_modified_at_millis);
    stream.optional_number(item.program_size_bytes);
    stream.optional_flag(item.disabled);
  }
  for (const auto& source : degraded) {
    stream.text(source.source);
    stream.text(source.reason);
  }
  return fmt::format("{:016x}", siphash13(stream.bytes()));
}

}  // namespace halvern_mcp::reports::persistence
