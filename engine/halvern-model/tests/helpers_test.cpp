// Signing classification, the effective memory figure and the runtime lag record.
#include <gtest/gtest.h>

#include <limits>

#include "halvern/model/model.h"

namespace halvern_model {
namespace {

// Each row fixes one step of precedence. A failed check gives "unsigned" whatever the authorities
// say, a signed item with an empty list is "adhoc", and a list holding one empty string is already
// "other". A Developer ID entry wins at either position over "Software Signing". Matching is
// case-sensitive and needs the whole phrase within a single entry, so {"Software", "Signing"} is
// "other", and "Debian package:" counts only when a space follows the colon.
TEST(ClassifySignature, Table) {
  using V = std::vector<std::string>;
  const struct {
    bool signed_ok;
    V authorities;
    std::string classification;
    bool adhoc;
  } cases[] = {
      {false, {"Developer ID Application: Someone (ABC)"}, "unsigned", false},
      {true, {}, "adhoc", true},
      {true, {""}, "other", false},
      {true, {"Developer ID Application: Someone (ABC)", "Developer ID Certification Authority"},
       "developer_id", false},
      {true, {"Software Signing", "Developer ID Application: X"}, "developer_id", false},
      {true, {"Developer ID Application: X", "Software Signing"}, "developer_id", false},
      {true, {"Apple Mac OS Application Signing", "Software Signing"}, "mac_app_store", false},
      {true, {"Software Signing", "Apple Code Signing Certification Authority"}, "apple", false},
      {true, {"software Signing"}, "other", false},
      {true, {"Software signing"}, "other", false},
      {true, {"Software", "Signing"}, "other", false},
      {true, {"Debian package: coreutils"}, "apple", false},
      {true, {"Developer ID Application: X", "Debian package: x"}, "developer_id", false},
      {true, {"Debian package:coreutils"}, "other", false},
      {false, {"Debian package: coreutils"}, "unsigned", false},
  };
  for (const auto& c : cases) {
    const auto [classification, adhoc] = classify_signature(c.signed_ok, c.authorities);
    EXPECT_EQ(classification, c.classification);
    // The flag is true only for the signed row with no authorities; the streamed label tells which
    // row failed.
    EXPECT_EQ(adhoc, c.adhoc) << c.classification;
  }
  EXPECT_EQ(unknown_signing(), "unknown");
}

// The row with both inputs at the 64-bit maximum tells a maximum from a sum, since adding them
// would wrap to max - 1. The row {4, 4, 4} does the same for small equal values, where a sum would
// give 8.
TEST(EffectiveMemory, LargerOfResidentAndFootprint) {
  const auto max = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::uint64_t resident, footprint, expected;
  } cases[] = {{0, 5, 5}, {7, 3, 7}, {max, max, max}, {4, 4, 4}};
  for (const auto& c : cases) {
    AggregateMetrics m;
    m.memory_resident_bytes = c.resident;
    m.memory_physical_footprint_bytes = c.footprint;
    EXPECT_EQ(entity_effective_memory_bytes(m), c.expected);
  }
}

TEST(RuntimeLagMetrics, ValueDocument) {
  RuntimeLagMetrics m;
  const Json zero = to_json_value(m);
  // The count pins the number of keys, so adding or removing a field in the record means changing
  // it here.
  EXPECT_EQ(zero.size(), 37u);
  // A zero float prints with a decimal point and a zero integer without one, so the number kind
  // survives in the document.
  EXPECT_EQ(print_json(zero["engine_tick_millis"]), "0.0");
  EXPECT_EQ(print_json(zero["history_queue_depth"]), "0");
  // A float is widened to double before printing, which exposes its rounding: 0.1f comes out as
  // 0.10000000149011612. The energy field below keeps double precision and prints as 0.1, while an
  // infinite value becomes null.
  m.mcp_requests_per_second = 0.1f;
  m.display_refresh_hz = std::numeric_limits<float>::infinity();
  m.self_energy_nj_per_s = 0.1;
  const Json doc = to_json_value(m);
  EXPECT_EQ(print_json(doc["mcp_requests_per_second"]), "0.10000000149011612");
  EXPECT_TRUE(doc["display_refresh_hz"].is_null());
  EXPECT_EQ(print_json(doc["self_energy_nj_per_s"]), "0.1");
}

// A record updated in two parts; `added` stands for a field added to a group later.
enum class Part : std::uint32_t { First, Second };
struct Grouped {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::string added;
  std::uint32_t loose = 0;
};
// clang-format off
HALVERN_LOCAL_RECORD(Grouped,
               required("a", &Self::a).in_group(Part::First),
               required("b", &Self::b).in_group(Part::Second),
               required("added", &Self::added).in_group(Part::First),
               required("loose", &Self::loose));
// clang-format on

TEST(FieldGroups, CopyTheWholeGroupAndNothingElse) {
  // Every member differs from its default, so a field left out of a copy stays 0 or empty and is
  // noticed. Copying First moves 1 and "new"; b waits for Second, and loose, having no group,
  // keeps its 0 through both calls.
  const Grouped from{1, 2, "new", 4};
  Grouped to;
  copy_field_group(to, from, Part::First);
  EXPECT_EQ(to.a, 1u);
  EXPECT_EQ(to.added, "new");
  EXPECT_EQ(to.b, 0u);
  EXPECT_EQ(to.loose, 0u);
  copy_field_group(to, from, Part::Second);
  EXPECT_EQ(to.b, 2u);
  EXPECT_EQ(to.loose, 0u);
}

// Every field but the time belongs to exactly one group, and each update copies its
// group's fields and no other.
TEST(RuntimeLagMetrics, EachUpdateCopiesItsDeclaredGroup) {
  RuntimeLagMetrics source;
  int n = 0;
  detail::for_each_field<RuntimeLagMetrics>([&](const auto& field) {
    using M = typename std::remove_cvref_t<decltype(field)>::member_type;
    // The counter gives each field its own non-zero value, cast to the member's type. A field that
    // was not copied then reads 0, and one filled from the wrong source field shows a different
    // number.
    source.*(field.member) = static_cast<M>(++n);
  });
  using Apply = void (*)(RuntimeLagMetrics&, const RuntimeLagMetrics&);
  // The captureless lambdas convert to one function pointer type, which hides that apply_mcp takes
  // no time argument while the other two do.
  const struct {
    RuntimeLagGroup group;
    Apply apply;
  } updates[] = {
      {RuntimeLagGroup::Tick, [](auto& m, const auto& s) { m.apply_tick(s, 77); }},
      {RuntimeLagGroup::Mcp, [](auto& m, const auto& s) { m.apply_mcp(s); }},
      {RuntimeLagGroup::Interface, [](auto& m, const auto& s) { m.apply_interface(s, 77); }},
  };
  std::size_t grouped = 0;
  for (const auto& u : updates) {
    RuntimeLagMetrics state;
    u.apply(state, source);
    detail::for_each_field<RuntimeLagMetrics>([&](const auto& field) {
      // The time comes from the call's argument rather than from the source record, so it must
      // carry no group and is left out of the count.
      if (field.name == "updated_at_millis") {
        EXPECT_EQ(field.group, kNoFieldGroup);
        return;
      }
      const bool in_group = field.group == static_cast<std::uint32_t>(u.group);
      // Adds 1 when the field belongs to the group under test. A field holds a single group value,
      // so it can add at most 1 over the three rounds.
      grouped += in_group;
      EXPECT_EQ(state.*(field.member), in_group ? source.*(field.member) : 0) << field.name;
    });
  }
  // Equality here means that every field except the time was claimed by one of the three groups; a
  // new field declared without a group makes the sum fall short.
  EXPECT_EQ(grouped, record_field_count<RuntimeLagMetrics>() - 1);
}

// Applies the three updates in turn to one state, so that each later step can show that values
// left by the earlier ones survive.
TEST(RuntimeLagMetrics, GroupsUpdateIndependently) {
  RuntimeLagMetrics state;
  RuntimeLagMetrics tick;
  tick.engine_tick_millis = 12.5f;
  tick.collect_millis = 4;
  tick.self_energy_nj_per_s = 99;
  tick.bridge_fetch_millis = 777;  // not part of the tick group
  state.apply_tick(tick, 1000);
  EXPECT_EQ(state.updated_at_millis, 1000u);
  EXPECT_EQ(state.engine_tick_millis, 12.5f);
  EXPECT_EQ(state.bridge_fetch_millis, 0.0f);

  RuntimeLagMetrics ui;
  ui.bridge_fetch_millis = 3;
  ui.input_sample_count = 9;
  ui.engine_tick_millis = 555;  // not part of the interface group
  // The interface update moves the shared time from 1000 to 2000 but leaves the tick values 12.5
  // and 4 alone, although its source holds 555 for the tick time.
  state.apply_interface(ui, 2000);
  EXPECT_EQ(state.updated_at_millis, 2000u);
  EXPECT_EQ(state.engine_tick_millis, 12.5f);
  EXPECT_EQ(state.collect_millis, 4.0f);
  EXPECT_EQ(state.input_sample_count, 9u);

  RuntimeLagMetrics mcp;
  mcp.mcp_total_requests = 5;
  mcp.mcp_observed_at_millis = 1500;
  // This update carries its own observation time, 1500, and leaves the shared time at 2000.
  state.apply_mcp(mcp);
  EXPECT_EQ(state.mcp_total_requests, 5u);
  EXPECT_EQ(state.updated_at_millis, 2000u);
  EXPECT_EQ(state.bridge_fetch_millis, 3.0f);
}

}  // namespace
}  // namespace halvern_model
