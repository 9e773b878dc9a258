// One pass of the sampling road over the real machine, answered as the current-snapshot
// envelope: its value text parses as JSON and its snapshot reads back equal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "halvern/attribution/attribution.h"
#include "halvern/collector/collector.h"
#include "halvern/friction/friction.h"
#include "halvern/history/history.h"
#include "halvern/identity/identity.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/json_reader.h"
#include "halvern/model/json_value.h"

namespace halvern_mcp {
namespace {

TEST(RealMachinePass, EnvelopeTextParsesAndItsSnapshotReadsBack) {
  // Collector and history stay outside the loop because they carry state from one pass to the
  // next; made anew in each pass, the second would have nothing earlier to compare with.
  halvern_collector::Collector collector;
  halvern_history::History history;
  halvern_model::SystemSnapshot snapshot;
  // The clock is made up and moves 2000 ms per pass, so history receives rising times however
  // quickly the passes run.
  std::uint64_t now = 1'765'000'000'000ull;
  for (int pass = 0; pass < 2; ++pass) {
    const auto raw = collector.collect();
    ASSERT_FALSE(raw.processes.empty());
    snapshot.host.cpu_percent = raw.host.cpu_percent;
    snapshot.host.memory_used_bytes = raw.host.memory_used_bytes;
    snapshot.host.memory_total_bytes = raw.host.memory_total_bytes;
    const auto identities = halvern_identity::resolve(raw.processes);
    snapshot.entities = halvern_attribution::build_entities(raw.processes, identities,
                                                            std::nullopt, {},
                                                            raw.sample_interval_millis);
    halvern_friction::apply(snapshot.host, snapshot.entities);
    now += 2000;
    auto result = history.update(now, snapshot.host, snapshot.entities);
    snapshot.sequence = static_cast<std::uint64_t>(pass + 1);
    snapshot.captured_at_millis = now;
    snapshot.host_trend = std::move(result.host_trend);
    snapshot.timeline = std::move(result.timeline);
    snapshot.thermal_forecast = std::move(result.thermal_forecast);
  }
  // More than three entities are needed for the limit of 3 below to cut anything.
  ASSERT_GT(snapshot.entities.size(), 3u);

  const auto envelope = SnapshotEnvelope::updated(snapshot, true, 3);
  ASSERT_EQ(envelope.snapshot.entities.size(), 3u);
  const std::string text = report_value_text(envelope);
  // The text written directly and the text printed from the JSON value must agree to the byte, or
  // the two ways of writing have drifted apart.
  EXPECT_EQ(text, halvern_model::print_json(report_value(envelope)));

  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed.at("updated"), true);
  EXPECT_EQ(parsed.at("sequence"), 2);
  // The snapshot is printed again and read by the model's own reader. It is compared with the
  // envelope's shortened copy, not with the full snapshot, and by equality, so numbers must
  // survive the trip through text unchanged.
  const auto back = halvern_model::from_json_text<halvern_model::SystemSnapshot>(
      halvern_model::print_json(parsed.at("snapshot")));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, envelope.snapshot);
}

}  // namespace
}  // namespace halvern_mcp
