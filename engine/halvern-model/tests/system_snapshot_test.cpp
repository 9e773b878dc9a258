// The root record, the stored-snapshot envelope and the legacy row forms.
#include <gtest/gtest.h>

#include "halvern/model/model.h"
#include "halvern/model/testing/bytes.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace halvern_model {
namespace {

using testing::hex;
using testing::make_snapshot;

// Checks how a SystemSnapshot is kept: as exported JSON, as a stored blob with a two-byte prefix
// before the binary form, and as JSON rows that may lack later fields. Snapshots from
// make_snapshot go through an encoder and back through the matching decoder, and the result must
// equal the start. Other cases cut, extend or edit the encoded form first. Decoders return
// std::expected, which this function flattens to one string so that success and failure can be
// compared alike.
std::string message_of(const std::expected<SystemSnapshot, std::string>& r) {
  return r ? std::string("<ok>") : r.error();
}

// Searches from the end, so the same words inside a quoted name earlier in the message stay. A
// message with no position is returned whole.
std::string without_position(const std::string& e) {
  const auto at = e.rfind(" at line ");
  return at == std::string::npos ? e : e.substr(0, at);
}

TEST(SystemSnapshot, EmptySnapshotForms) {
  const SystemSnapshot empty;
  const std::string text = export_snapshot_json(empty);
  EXPECT_EQ(text.substr(0, 18), "{\n  \"sequence\": 0,");
  EXPECT_NE(text.find("\"capabilities\": [],\n  \"entities\": [],\n  \"timeline\": [],\n"
                      "  \"ai_repo_summaries\": [],\n  \"tarnel_sessions\": [],\n"
                      "  \"thermal_forecast\": null\n}"),
            std::string::npos);
  EXPECT_NE(text.back(), '\n');

  const auto bytes = to_binary(empty);
  // Without this check, end() - 41 below could point before the start of the vector. 41 is five
  // list lengths of 8 bytes plus 1.
  ASSERT_GE(bytes.size(), 41u);
  // Five empty lists of eight zero bytes each, then the none tag of the forecast.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 41, bytes.end()), hex("x41:00"));
  // The 16 bytes are the sequence and the capture time together. With the two host records and the
  // 41 zero bytes they account for the whole size, so a new field in the binary form fails here.
  const std::size_t fixed = 16 + binary_size(empty.host) + binary_size(empty.host_trend);
  EXPECT_EQ(bytes.size(), fixed + 41);
}

TEST(SystemSnapshot, ValueDocumentKeysInByteOrder) {
  const Json doc = to_json_value(SystemSnapshot{});
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  // Byte order puts "host" before "host_trend", as a prefix sorts before the longer key. The
  // listed field order, which starts with sequence, plays no part.
  EXPECT_EQ(keys, (std::vector<std::string>{"ai_repo_summaries", "capabilities",
                                            "captured_at_millis", "entities", "host", "host_trend",
                                            "sequence", "tarnel_sessions", "thermal_forecast",
                                            "timeline"}));
  EXPECT_EQ(print_json(doc).substr(0, 22), R"({"ai_repo_summaries":[)");
}

TEST(SystemSnapshot, StoredForms) {
  const SystemSnapshot snapshot = make_snapshot(3, 2);
  const auto blob = encode_stored_snapshot(snapshot);
  ASSERT_GE(blob.size(), 2u);
  EXPECT_EQ(blob[0], 0x02);
  EXPECT_EQ(blob[1], 0x00);
  EXPECT_EQ(blob.size(), 2 + binary_size(snapshot));
  EXPECT_EQ(blob.capacity(), blob.size()) << "one allocation of the final size";

  // The version is passed in by the caller and decides whether the two prefix bytes are skipped;
  // the blob itself is not asked.
  EXPECT_EQ(decode_stored_snapshot(blob, 2), snapshot);
  EXPECT_EQ(decode_stored_snapshot(blob, 7), snapshot) << "any version from 2 has the prefix";

  // The prefix is skipped without being examined.
  auto odd = blob;
  odd[0] = 0xFF;
  odd[1] = 0x7E;
  EXPECT_EQ(decode_stored_snapshot(odd, 2), snapshot);

  // Trailing bytes are ignored.
  auto longer = blob;
  longer.insert(longer.end(), {0xDE, 0xAD});
  EXPECT_EQ(decode_stored_snapshot(longer, 2), snapshot);

  // A version-1 row holds the binary form from its first byte: the sequence.
  const auto v1 = to_binary(snapshot);
  // 4242 is 0x1092 and the low byte is stored first, so the row starts with 0x92 and has no
  // prefix.
  EXPECT_EQ(v1[0], 4242 & 0xFF);
  EXPECT_EQ(decode_stored_snapshot(v1, 1), snapshot);
  EXPECT_EQ(decode_stored_snapshot(v1, 0), snapshot);

  // Short blobs.
  for (std::size_t n : {0u, 1u}) {
    // Parentheses give n copies of 0x02, so the sizes tried are an empty blob and half a prefix.
    const std::vector<std::uint8_t> tiny(n, 0x02);
    EXPECT_EQ(message_of(decode_stored_snapshot(tiny, 2)), "io error: unexpected end of file");
  }
  // Cut inside the snapshot.
  const std::vector<std::uint8_t> cut(blob.begin(), blob.begin() + 40);
  // 40 bytes less the prefix leave 38, fewer than even an empty snapshot takes, so the read must
  // run out.
  EXPECT_EQ(message_of(decode_stored_snapshot(cut, 2)), "io error: unexpected end of file");
}

TEST(SystemSnapshot, JsonRows) {
  const SystemSnapshot full = make_snapshot(2, 2);
  // Starts from a current document and edits it into an older shape: three keys gone and one
  // unknown key added. The reader must fill the gaps and skip the extra.
  Json doc = to_json_value(full);
  doc.erase("ai_repo_summaries");
  doc.erase("tarnel_sessions");
  doc.erase("thermal_forecast");
  doc["unknown_key"] = Json::object({{"nested", Json::array({1, 2})}});
  const auto legacy = decode_snapshot_json_row(print_json(doc));
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_TRUE(legacy->ai_repo_summaries.empty());
  EXPECT_TRUE(legacy->tarnel_sessions.empty());
  EXPECT_EQ(legacy->thermal_forecast, std::nullopt);
  EXPECT_EQ(legacy->entities, full.entities);

  Json no_timeline = doc;
  no_timeline.erase("timeline");
  EXPECT_EQ(without_position(message_of(decode_snapshot_json_row(print_json(no_timeline)))),
            "missing field `timeline`");
  // With timeline and sequence both missing, the one listed first in the record is reported.
  no_timeline.erase("sequence");
  EXPECT_EQ(without_position(message_of(decode_snapshot_json_row(print_json(no_timeline)))),
            "missing field `sequence`");

  // Array form: the first seven fields read, six do not.
  auto array_of = [&](std::size_t n) {
    std::string text = "[";
    std::size_t i = 0;
    // Visits each field in listed order and writes those before position n, so array_of(7) ends
    // with timeline. A comma goes before each element but the first.
    detail::for_each_field<SystemSnapshot>([&](const auto& field) {
      if (i < n) {
        if (i) text += ',';
        append_json_text(text, full.*(field.member), JsonLayout::Compact);
      }
      ++i;
    });
    return text + "]";
  };
  // Seven elements reach the last field that must be present; the three after it are the ones
  // erased from the document above, and they may be absent.
  const auto seven = decode_snapshot_json_row(array_of(7));
  ASSERT_TRUE(seven) << seven.error();
  EXPECT_EQ(seven->thermal_forecast, std::nullopt);
  EXPECT_EQ(seven->timeline, full.timeline);
  EXPECT_EQ(without_position(message_of(decode_snapshot_json_row(array_of(6)))),
            "invalid length 6, expected struct SystemSnapshot with 10 elements");
  // The message goes on with a position, so just its first 19 characters, the length of the
  // expected text, are compared.
  EXPECT_EQ(message_of(decode_snapshot_json_row(export_snapshot_json(full) + " x")).substr(0, 19),
            "trailing characters");
}

TEST(SystemSnapshot, LargeSnapshotRoundTrips) {
  const SystemSnapshot large = make_snapshot(400, 6);
  const auto blob = encode_stored_snapshot(large);
  const auto back = decode_stored_snapshot(blob, 2);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, large);

  const auto text_back = decode_snapshot_json_row(export_snapshot_json(large));
  ASSERT_TRUE(text_back) << text_back.error();
  // Whole-record equality after a trip through text means that each number, floats included, has
  // to be printed with enough digits to read back the same.
  EXPECT_EQ(*text_back, large);
}

}  // namespace
}  // namespace halvern_model
