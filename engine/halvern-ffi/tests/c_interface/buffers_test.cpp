// The buffer functions: copies, zero-filled allocations, growth that keeps content,
// and every inconsistent or oversized request refused with code 2 and nothing released.
// A refused buffer that had been freed anyway shows up as a double free or a bad free
// under the sanitizer build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "exports_template.h"
#include "halvern/ffi/halvern_ffi.h"

namespace {

// Owns the status of one or more calls and starts as code 0 with an empty error buffer.
struct Status {
  EngineCallStatus raw{0, {0, 0, nullptr}};
  // Lets a test write &status where the C functions expect an EngineCallStatus pointer. The
  // address of the wrapper itself can then be had only through std::addressof.
  EngineCallStatus* operator&() { return &raw; }
  // Takes the error text out and gives its buffer back. The text is copied before the free, and
  // raw is then emptied, so a second call returns an empty string instead of freeing twice. The
  // code in raw stays as it was.
  std::string message() {
    std::string text(reinterpret_cast<const char*>(raw.error_buf.data), raw.error_buf.len);
    EngineCallStatus ignored{0, {0, 0, nullptr}};
    halvern_ffi_enginebuffer_free(raw.error_buf, &ignored);
    raw.error_buf = {0, 0, nullptr};
    return text;
  }
};

TEST(EngineBuffers, FromBytesCopiesAndGivesTheEmptyBufferForNoBytes) {
  const std::uint8_t bytes[] = {1, 2, 3};
  Status status;
  auto copy = halvern_ffi_enginebuffer_from_bytes(EngineBytes{3, bytes}, &status);
  EXPECT_EQ(status.raw.code, 0);
  ASSERT_NE(copy.data, nullptr);
  // A different address shows that the bytes were copied, so the caller's array may go away while
  // the buffer lives on.
  EXPECT_NE(copy.data, bytes);
  EXPECT_EQ(copy.capacity, 3u);
  EXPECT_EQ(copy.len, 3u);
  EXPECT_EQ(std::memcmp(copy.data, bytes, 3), 0);
  halvern_ffi_enginebuffer_free(copy, &status);

  // Length 0 must give the empty buffer whether the data pointer is null or valid. Freeing that
  // empty buffer must succeed as well.
  for (const std::uint8_t* data : {static_cast<const std::uint8_t*>(nullptr), bytes}) {
    const auto empty = halvern_ffi_enginebuffer_from_bytes(EngineBytes{0, data}, &status);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.capacity, 0u);
    EXPECT_EQ(empty.len, 0u);
    halvern_ffi_enginebuffer_free(empty, &status);
  }
  EXPECT_EQ(status.raw.code, 0);
}

TEST(EngineBuffers, FromBytesRefusesNegativeLengthsAndNullData) {
  const std::uint8_t bytes[] = {1};
  Status negative;
  // The length is a signed field, so -1 can really arrive here. It has to be refused before it is
  // turned into an unsigned size, where it would become enormous.
  EXPECT_EQ(halvern_ffi_enginebuffer_from_bytes(EngineBytes{-1, bytes}, &negative).data, nullptr);
  EXPECT_EQ(negative.raw.code, 2);
  EXPECT_EQ(negative.message(), "bytes length negative or overflowed");

  Status null_data;
  EXPECT_EQ(halvern_ffi_enginebuffer_from_bytes(EngineBytes{2, nullptr}, &null_data).data, nullptr);
  EXPECT_EQ(null_data.raw.code, 2);
  EXPECT_EQ(null_data.message(), "bytes data is null but length is 2");
}

TEST(EngineBuffers, AllocZeroFillsAndRefusesFromTwoToTheSixtyThird) {
  Status status;
  auto buffer = halvern_ffi_enginebuffer_alloc(16, &status);
  ASSERT_NE(buffer.data, nullptr);
  EXPECT_EQ(buffer.capacity, 16u);
  EXPECT_EQ(buffer.len, 16u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(buffer.data[i], 0);
  halvern_ffi_enginebuffer_free(buffer, &status);
  // Zero bytes is a valid request: data is null, yet the code stays 0. A null pointer alone
  // therefore does not mean failure.
  EXPECT_EQ(halvern_ffi_enginebuffer_alloc(0, &status).data, nullptr);
  EXPECT_EQ(status.raw.code, 0);

  // The first size, 9223372036854775808, is one above the largest buffer. The second is the
  // largest 64-bit value.
  for (const std::uint64_t size : {std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
    Status refused;
    EXPECT_EQ(halvern_ffi_enginebuffer_alloc(size, &refused).data, nullptr);
    EXPECT_EQ(refused.raw.code, 2);
    EXPECT_NE(refused.message().find("exceeds the largest buffer (9223372036854775807)"), std::string::npos);
  }
}

TEST(EngineBuffers, InconsistentBuffersAreRefusedAndLeftAlone) {
  std::uint8_t stack_bytes[8] = {};
  struct Case {
    EngineBuffer buffer;
    const char* message;
  };
  // The fields are capacity, len and data. In the third case len 8 is above capacity 4, although
  // the array behind it really has 8 bytes.
  const Case cases[] = {
      {{4, 0, nullptr}, "buffer data is null but capacity is 4"},
      {{0, 1, nullptr}, "buffer data is null but len is 1"},
      {{4, 8, stack_bytes}, "buffer len 8 exceeds its capacity 4"},
  };
  // Free and reserve must refuse each case with the same text. Each call gets its own Status, so
  // one message cannot hide the other.
  for (const auto& c : cases) {
    Status freed;
    halvern_ffi_enginebuffer_free(c.buffer, &freed);
    EXPECT_EQ(freed.raw.code, 2);
    EXPECT_EQ(freed.message(), c.message);
    Status reserved;
    EXPECT_EQ(halvern_ffi_enginebuffer_reserve(c.buffer, 1, &reserved).data, nullptr);
    EXPECT_EQ(reserved.raw.code, 2);
    EXPECT_EQ(reserved.message(), c.message);
  }
  // A placeholder pointer with capacity 0 owns nothing: freeing it touches nothing.
  Status placeholder;
  halvern_ffi_enginebuffer_free(EngineBuffer{0, 0, stack_bytes}, &placeholder);
  EXPECT_EQ(placeholder.raw.code, 0);
}

TEST(EngineBuffers, ReserveKeepsContentAndGrowsOnlyWhenShort) {
  const std::uint8_t bytes[] = {7, 8, 9};
  Status status;
  auto buffer = halvern_ffi_enginebuffer_from_bytes(EngineBytes{3, bytes}, &status);
  // A successful reserve takes buffer over, so only grown may be used or freed from here on.
  auto grown = halvern_ffi_enginebuffer_reserve(buffer, 100, &status);
  ASSERT_EQ(status.raw.code, 0);
  // Room is counted from len, not from the capacity: 3 bytes in use plus 100 more makes at least
  // 103.
  EXPECT_GE(grown.capacity, 103u);
  EXPECT_EQ(grown.len, 3u);
  EXPECT_EQ(std::memcmp(grown.data, bytes, 3), 0);
  // len is still 3, so the same 103 bytes are asked for and are already there. Pointer and
  // capacity must stay as they are.
  auto same = halvern_ffi_enginebuffer_reserve(grown, 100, &status);
  EXPECT_EQ(same.data, grown.data);
  EXPECT_EQ(same.capacity, grown.capacity);

  // The empty buffer is a valid start for growing. The new room is capacity only, and len stays 0.
  auto from_empty = halvern_ffi_enginebuffer_reserve(EngineBuffer{0, 0, nullptr}, 5, &status);
  EXPECT_GE(from_empty.capacity, 5u);
  EXPECT_EQ(from_empty.len, 0u);
  halvern_ffi_enginebuffer_free(from_empty, &status);

  // len + additional above 2^63 - 1 is refused before any size is computed from it;
  // the buffer stays the caller's.
  Status refused;
  // In 64 bits, 3 plus this value would wrap round to 2 and look like a small request that already
  // fits.
  EXPECT_EQ(halvern_ffi_enginebuffer_reserve(same, ~std::uint64_t{0}, &refused).data, nullptr);
  EXPECT_EQ(refused.raw.code, 2);
  EXPECT_NE(refused.message().find("exceed the largest buffer"), std::string::npos);
  // The refused reserve did not take same over, so it still has to be freed here.
  halvern_ffi_enginebuffer_free(same, &status);
  EXPECT_EQ(status.raw.code, 0);
}

TEST(EngineBuffers, ContractVersionIsTwentyNine) {
  // The number is written out, so a change of the library's contract version fails here until the
  // test is changed with it.
  EXPECT_EQ(halvern_ffi_contract_version(), 29u);
}

}  // namespace
