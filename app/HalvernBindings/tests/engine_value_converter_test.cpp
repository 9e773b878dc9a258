// Values through lower and lift against the stub's buffers: the byte rules, the faults
// each becomes, and every buffer handed back exactly once.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bindings/engine_buffer.h"
#include "halvern/bindings/engine_value_converter.h"
#include "halvern/ffi/records.h"
#include "support.h"

// The largest single allocation, to show that a count read from a buffer reserves no
// more than the remaining bytes can hold.
namespace {
// Shared by the whole test program, since the operator below replaces the global one. A test
// stores 0 right before the call it measures and reads the value right after, so allocations by
// the test itself stay out of the figure. Atomic because allocations may come from several
// threads.
std::atomic<std::size_t> largestAllocation{0};
}  // namespace

// Storage taken by std::vector and std::string through the standard allocator arrives here, which
// is what lets a test see how much a lift reserves.
void* operator new(std::size_t n) {
  std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the size is compared again with the newer maximum. With n
  // 200 and seen 100, another thread storing 300 makes the exchange fail, seen becomes 300 and the
  // loop ends without lowering the record.
  while (n > seen && !largestAllocation.compare_exchange_weak(seen, n)) {
  }
  // malloc(0) may return null, which would look like exhausted memory, so a request for zero bytes
  // asks for one.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Reports failure by returning null instead of throwing. It draws on malloc too, because the
// matching deletes call free.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return std::malloc(n ? n : 1);
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The deletes are replaced along with the news: memory from malloc has to go back through free.
void operator delete(void* p) noexcept {
  std::free(p);
}
// The size is not needed, as free finds the block from the pointer alone.
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
// Reached when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace halvern_bindings {
namespace {

using Case = EngineInterfaceError::Case;
using halvern_ffi::DiagnosticsLevel;
using halvern_ffi::DiagnosticsQuery;
using halvern_ffi::JsonQueryResult;
using halvern_model::CapabilityKind;
using testing::hex;
using testing::to_hex;

// Copies the bytes out, so the result stays usable after the buffer is handed back. The buffer
// itself remains with the caller.
std::vector<std::uint8_t> bytesOf(const EngineBuffer& buffer) {
  const auto bytes = demandSuccess(engineBufferBytes(buffer));
  return {bytes.begin(), bytes.end()};
}

// One row of the table: what it shows, and what went wrong ("" when nothing did).
struct Row {
  std::string what;
  // Engine buffers are made when this runs, not when the table is built, so a row's calls happen
  // in its own turn.
  std::function<std::string()> run;
};

// value lowers to exactly bytes and lifts back to value.
template <class T>
Row roundTrip(std::string what, T value, std::string bytes) {
  return {std::move(what), [value = std::move(value), bytes = std::move(bytes)]() -> std::string {
            const EngineBuffer buffer = demandSuccess(EngineValueConverter<T>::lower(value));
            // Read before the lift, because a successful lift hands the buffer back and its bytes
            // are gone afterwards.
            const std::string lowered = buffer.len == 0 ? "" : to_hex(bytesOf(buffer));
            auto lifted = EngineValueConverter<T>::lift(buffer);
            if (!lifted) return "lift failed: " + lifted.error().text();
            // Both sides are spelled by to_hex, so the table's text is compared as bytes. The
            // comparison waits until after the lift so that a mismatch does not leave the buffer
            // out.
            if (lowered != to_hex(hex(bytes))) return "lowered to " + lowered;
            if (!(*lifted == value)) return "lifted to another value";
            return "";
          }};
}

// bytes lift to value.
template <class T>
Row lifts(std::string what, std::string bytes, T value) {
  // Builds the buffer from raw bytes instead of lower, which allows encodings that lower does not
  // write: true lowers to 01, yet 02 must also read as true.
  return {std::move(what), [value = std::move(value), bytes = std::move(bytes)]() -> std::string {
            auto lifted =
                EngineValueConverter<T>::lift(demandSuccess(engineBufferFromBytes(hex(bytes))));
            if (!lifted) return "lift failed: " + lifted.error().text();
            return *lifted == value ? "" : "lifted to another value";
          }};
}

// bytes fail to lift with expected; the buffer stays the caller's, who hands it back.
template <class T>
Row fails(std::string what, std::string bytes, Case expected) {
  return {std::move(what), [bytes = std::move(bytes), expected]() -> std::string {
            const EngineBuffer buffer = demandSuccess(engineBufferFromBytes(hex(bytes)));
            auto lifted = EngineValueConverter<T>::lift(buffer);
            if (lifted) return "lifted";
            // Freed before the case is compared, so a row that failed with the wrong case still
            // returns its buffer.
            freeEngineBuffer(buffer);
            if (lifted.error().errorCase() != expected)
              return "failed with " + lifted.error().text();
            return "";
          }};
}

class EngineValueCodec : public testing::StubTest {};

// Numbers are big-endian. In the DiagnosticsQuery row, 00 00 00 c8 is the limit 200, 01 marks the
// level as present and 00 00 00 04 is its index, a lone 00 stands for a field left unset, and the
// search text follows as 01, length 4 and its bytes. For JsonQueryResult, 01, length 2, 7b 7d and
// a closing 00 are complete: one more byte is left over as incompleteData, one fewer runs out as
// bufferOverflow.
TEST_F(EngineValueCodec, ByteRulesThroughLowerAndLift) {
  const std::vector<Row> rows = {
      roundTrip<JsonQueryResult>("empty text inside a record", {.json = ""}, "01 00 00 00 00 00"),
      roundTrip<std::string>("top-level empty text: an empty buffer", "", ""),
      roundTrip<std::string>("top-level text: its bytes", "\xC3\xA9t\xC3\xA9", "c3 a9 74 c3 a9"),
      roundTrip<std::optional<std::string>>("absent optional", std::nullopt, "00"),
      roundTrip<std::optional<std::string>>("present empty text", "", "01 00 00 00 00"),
      roundTrip<std::vector<std::string>>("empty list", {}, "00 00 00 00"),
      roundTrip<std::vector<std::string>>("list of texts", {"x", "yz"},
                                          "00 00 00 02 00 00 00 01 78 00 00 00 02 79 7a"),
      roundTrip<bool>("true", true, "01"),
      roundTrip<bool>("false", false, "00"),
      lifts<bool>("truth byte 02 reads true", "02", true),
      roundTrip<float>("f32 1.0", 1.0f, "3f 80 00 00"),
      roundTrip<double>("f64 1.0", 1.0, "3f f0 00 00 00 00 00 00"),
      roundTrip<std::uint8_t>("u8", 0xab, "ab"),
      roundTrip<std::uint32_t>("u32", 0x01020304u, "01 02 03 04"),
      roundTrip<std::optional<std::uint64_t>>("optional u64", 1, "01 00 00 00 00 00 00 00 01"),
      roundTrip<CapabilityKind>("first enumeration case", CapabilityKind{}, "00 00 00 01"),
      roundTrip<DiagnosticsQuery>("a record",
                                  {.limit = 200,
                                   .minimum_level = DiagnosticsLevel::Warn,
                                   .search = "tick",
                                   .include_persisted = true},
                                  "00 00 00 c8 01 00 00 00 04 00 01 00 00 00 04 74 69 63 6b 00 01"),
      fails<CapabilityKind>("enumeration index 0", "00 00 00 00", Case::unexpectedEnumCase),
      fails<CapabilityKind>("enumeration index 9", "00 00 00 09", Case::unexpectedEnumCase),
      fails<JsonQueryResult>("one byte longer", "01 00 00 00 02 7b 7d 00 00", Case::incompleteData),
      fails<JsonQueryResult>("one byte shorter", "01 00 00 00 02 7b 7d", Case::bufferOverflow),
      fails<std::optional<std::string>>("length 5, 4 bytes left", "01 00 00 00 05 61 62 63 64",
                                        Case::bufferOverflow),
      fails<std::optional<std::string>>("tag 2", "02", Case::unexpectedOptionalTag),
      fails<std::optional<std::string>>("negative length", "01 ff ff ff ff", Case::bufferOverflow),
      fails<std::vector<std::uint64_t>>("negative count", "80 00 00 00", Case::bufferOverflow),
      fails<std::optional<std::string>>("text not UTF-8", "01 00 00 00 02 c3 28",
                                        Case::invalidUtf8),
      fails<std::string>("whole text not UTF-8", "61 ff", Case::invalidUtf8),
  };
  // An expectation that fails does not end the loop, so the remaining rows still run. Each row
  // makes one buffer, the empty text included, which is why the call count below equals the number
  // of rows.
  for (const auto& row : rows) EXPECT_EQ(row.run(), "") << row.what;
  // Every lowered buffer came from from_bytes and went back once (the fixture checks).
  EXPECT_EQ(halvern_ffi_stub_calls("halvern_ffi_enginebuffer_from_bytes"),
            static_cast<std::int64_t>(rows.size()));
}

TEST_F(EngineValueCodec, ACountOfTheLargestLengthReservesNoMoreThanTheBytesHold) {
  // The count reads as 2147483647 with a single byte behind it.
  const EngineBuffer buffer = demandSuccess(engineBufferFromBytes(hex("7f ff ff ff 00")));
  // Reset only after the buffer exists, so building it does not count.
  largestAllocation = 0;
  const auto lifted =
      EngineValueConverter<std::vector<halvern_model::SystemSnapshot>>::lift(buffer);
  // Taken before the free and the assertions, whose own allocations could raise the figure.
  const std::size_t largest = largestAllocation;
  // Comes ahead of ASSERT_FALSE, which would leave the test early and keep the buffer.
  freeEngineBuffer(buffer);
  ASSERT_FALSE(lifted);
  EXPECT_EQ(lifted.error().errorCase(), Case::bufferOverflow);
  // Reserving by the claimed count would ask for at least 2147483647 bytes, far above this bound,
  // while small allocations such as an error text fit below it.
  EXPECT_LT(largest, 4096u);
}

TEST_F(EngineValueCodec, EmptyAndBrokenResultBuffers) {
  const EngineBuffer empty{0, 0, nullptr};
  // A top-level text has no length prefix, so no bytes at all is a valid empty text. The buffer is
  // still handed back, null data or not.
  EXPECT_EQ(EngineValueConverter<std::string>::lift(empty), std::string());
  EXPECT_EQ(logLines("halvern_ffi_enginebuffer_free"),
            std::vector<std::string>{"halvern_ffi_enginebuffer_free empty"});
  // A record needs bytes for its fields, so the same empty buffer fails here.
  const auto record = EngineValueConverter<JsonQueryResult>::lift(empty);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().errorCase(), Case::bufferOverflow);
  // A length the data cannot have is not read.
  std::vector<std::uint8_t> two = hex("01 00");
  // The first claims eight bytes at a null pointer, the second nine over storage of two. The
  // second points into the vector, so it must not reach the engine's free.
  for (const EngineBuffer broken : {EngineBuffer{8, 8, nullptr}, EngineBuffer{2, 9, two.data()}}) {
    const auto text = EngineValueConverter<std::string>::lift(broken);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().errorCase(), Case::bufferOverflow);
  }
  // The one call belongs to the empty text at the top; the three failed lifts freed nothing.
  EXPECT_EQ(halvern_ffi_stub_calls("halvern_ffi_enginebuffer_free"), 1);
}

TEST_F(EngineValueCodec, MoreBytesThanASignedLengthHoldAreRefusedBeforeTheCall) {
  // Address space only; no page is touched.
  constexpr std::size_t kSize = std::size_t{1} << 31;
  // The size is 2147483648, one more than a signed 32-bit length can express. Reserving it without
  // backing memory keeps the test cheap.
  void* region =
      ::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  const auto buffer =
      engineBufferFromBytes(std::span(static_cast<const std::uint8_t*>(region), kSize));
  ::munmap(region, kSize);
  ASSERT_FALSE(buffer);
  EXPECT_EQ(buffer.error().errorCase(), Case::bufferOverflow);
  EXPECT_EQ(buffer.error().text(),
            "Reading the requested value would read past the end of the buffer (2147483648 bytes, "
            "more than a buffer can be made from (2147483647))");
  // Has to be checked before the small buffer below, which does make the call.
  EXPECT_EQ(halvern_ffi_stub_calls("halvern_ffi_enginebuffer_from_bytes"), 0);
  // One byte fewer is a valid length.
  const std::vector<std::uint8_t> small(3, 7);
  const EngineBuffer fits = demandSuccess(engineBufferFromBytes(small));
  EXPECT_EQ(bytesOf(fits), small);
  freeEngineBuffer(fits);
}

TEST_F(EngineValueCodec, ReaderAndWriterWorkInSequence) {
  EngineByteWriter writer;
  // Written in sequence, a text carries its length, 00 00 00 01 before 78, unlike a text lowered
  // on its own.
  ASSERT_TRUE(EngineValueConverter<std::string>::write("x", writer));
  ASSERT_TRUE(EngineValueConverter<CapabilityKind>::write(CapabilityKind{}, writer));
  EXPECT_EQ(to_hex(writer.bytes()), "00 00 00 01 78 00 00 00 01");
  EngineByteReader reader(writer.bytes());
  EXPECT_EQ(EngineValueConverter<std::string>::read(reader), std::string("x"));
  // The text took five of the nine bytes, so four remain where eight are needed.
  const auto failed = EngineValueConverter<std::uint64_t>::read(reader);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(),
            "Reading the requested value would read past the end of the buffer (not enough bytes "
            "remaining in buffer (4 < 8))");
  // Succeeds only because the failed read consumed nothing: the four bytes it refused are the
  // enumeration's index.
  EXPECT_EQ(EngineValueConverter<CapabilityKind>::read(reader), CapabilityKind{});
  EXPECT_TRUE(reader.atEnd());
  // Writer and reader work on plain memory; only lower and lift involve engine buffers.
  EXPECT_EQ(halvern_ffi_stub_calls("halvern_ffi_enginebuffer_from_bytes"), 0);
}

}  // namespace
}  // namespace halvern_bindings
