// Connections, grouping, pruning, agent sessions and the throttling forecast.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../src/sessions_detail.h"
#include "halvern/history/history.h"
#include "history_state.h"

namespace {

using halvern_history::History;
using halvern_history::detail::state_of;
using halvern_model::ComponentKind;
using halvern_model::ComponentSnapshot;
using halvern_model::EntityKind;
using halvern_model::EntitySnapshot;
using halvern_model::HostSnapshot;
using halvern_model::NetworkConnection;
using halvern_model::RecommendationSeverity;
using halvern_model::ThermalForecast;
using halvern_model::ThermalState;
using halvern_model::TimelineCategory;
using halvern_model::TimelineEvent;
using halvern_model::TimelineSeverity;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = halvern_history::detail::ForecastDecision::Kind;
namespace detail = halvern_history::detail;

// The fixtures add the interval before they update, so the first tick of a test is stamped kT0 +
// 2000.
constexpr std::uint64_t kT0 = 1'700'000'000'000;

// Without a name the id doubles as display name, which spares tests that don't look at names a
// second argument.
EntitySnapshot session_entity(const std::string& id, const std::string& name = "") {
  EntitySnapshot e;
  e.entity_id = id;
  e.display_name = name.empty() ? id : name;
  return e;
}

std::vector<TimelineEvent> events_of(const std::vector<TimelineEvent>& all, TimelineCategory c) {
  std::vector<TimelineEvent> out;
  for (const auto& e : all) {
    if (e.category == c) out.push_back(e);
  }
  return out;
}

std::vector<std::string> details(const std::vector<TimelineEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.detail);
  return out;
}

// ---- New connections -------------------------------------------------------------------

TEST(RemoteHost, TakesTheTextBeforeTheLastColon) {
  // Cutting at the last colon matters for IPv6, where the address itself is full of colons. A
  // colon at the very start is not a cut, since that would leave an empty host.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"93.184.216.34:443", "93.184.216.34"},
      {"[2606:2800:220:1::1]:443", "[2606:2800:220:1::1]"},
      {"example.org", "example.org"},  // no colon: whole
      {":443", ":443"},                // the colon opens the text: whole
      {"*:53", "*"},
      {"host:", "host"},
  };
  for (const auto& [remote, host] : cases) {
    EXPECT_EQ(detail::remote_host(remote), host) << remote;
  }
}

class Connections : public ::testing::Test {
 protected:
  // One tick of a single entity "app:a" talking to `remotes`; the network events it wrote.
  std::vector<TimelineEvent> tick(std::vector<std::optional<std::string>> remotes) {
    std::vector<EntitySnapshot> entities = {session_entity("app:a", "Alpha")};
    // A peer may be missing altogether; nullopt is passed on as it is, so the skipping of such
    // sockets is left to the history.
    for (auto& r : remotes) {
      entities[0].network_connections.push_back(
          NetworkConnection{"TCP", "10.0.0.9:50000", r, "established"});
    }
    return tick_entities(entities);
  }
  std::vector<TimelineEvent> tick_entities(std::vector<EntitySnapshot>& entities) {
    // Taken before the update, so the tail that starts here is exactly what this tick appended.
    const std::size_t before = history.timeline().size();
    // The clock moves inside the call, which leaves `now` at the time of the tick just run; the
    // event id check further down relies on that.
    history.update(now += 2000, host, entities);
    std::vector<TimelineEvent> fresh(history.timeline().begin() + static_cast<long>(before),
                                     history.timeline().end());
    return events_of(fresh, TimelineCategory::Network);
  }

  History history;
  HostSnapshot host;
  std::uint64_t now = kT0;
};

TEST_F(Connections, ReportsHostsNotContactedInThePreviousTickInByteOrder) {
  EXPECT_THAT(tick({"10.0.0.1:443", "10.0.0.2:443"}), IsEmpty());  // first sight: no event
  const auto events = tick({"10.0.0.1:443", "10.0.0.4:80", "10.0.0.3:443", "10.0.0.3:8443"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].title, "Alpha opened a new connection");
  EXPECT_EQ(events[0].detail, "Now contacting 10.0.0.3, 10.0.0.4");
  EXPECT_EQ(events[0].entity_id, "app:a");
  EXPECT_EQ(events[0].severity, TimelineSeverity::Info);
  EXPECT_EQ(events[0].id, "app:a:" + std::to_string(now));
  // Compared with the previous tick only: 10.0.0.2 returning is new again.
  EXPECT_THAT(details(tick({"10.0.0.2:443"})), ElementsAre("Now contacting 10.0.0.2"));
  EXPECT_THAT(tick({"10.0.0.2:443"}), IsEmpty());
}

TEST_F(Connections, ListsThreeHostsAndCountsTheRest) {
  // An entity's first tick only fills its set and never reports, so a throwaway host has to come
  // first.
  tick({"seed:1"});
  // Five new hosts, given in reverse: the first three in byte order are named and 5 - 3 = 2 are
  // counted. Exactly three, as in the next check, get no suffix.
  EXPECT_THAT(details(tick({"e:1", "d:1", "c:1", "b:1", "a:1"})),
              ElementsAre("Now contacting a, b, c (+2 more)"));
  EXPECT_THAT(details(tick({"z:1", "y:1", "x:1"})), ElementsAre("Now contacting x, y, z"));
}

TEST_F(Connections, SkipsWildcardsAndPeerlessSocketsAndKeepsTheSetWhenNoneRemain) {
  tick({"10.0.0.1:443"});
  // Nothing usable: the remembered set stays as it was.
  EXPECT_THAT(tick({"*:53", std::nullopt, ""}), IsEmpty());
  EXPECT_THAT(details(tick({"10.0.0.1:443", "*:*", "[::1]:631", "localhost"})),
              ElementsAre("Now contacting [::1], localhost"));
}

TEST_F(Connections, AnEntityAbsentForATickStartsOver) {
  tick({"10.0.0.1:443"});
  // The entity itself is missing here, unlike the tick with unusable sockets above, where it was
  // present and kept its set.
  std::vector<EntitySnapshot> none;
  tick_entities(none);
  EXPECT_FALSE(state_of(history).remote_hosts.contains("app:a"));
  // A different host, yet quiet: the set was dropped with the entity, so this counts as first
  // sight again.
  EXPECT_THAT(tick({"10.0.0.2:443"}), IsEmpty());
}

// ---- Grouping --------------------------------------------------------------------------

// The pair table as first described: every pair of distinct interned ids present
// together is counted, a pair is dropped as soon as one of its ids is absent, and
// qualifying pairs are visited in key order. The history must suggest exactly as this
// does, without keeping the table.
struct PairTableModel {
  // Ids are handed out in first-seen order and never reused; `names` is the reverse table, so
  // names[ids[x]] == x must hold.
  std::map<std::string, std::uint16_t> ids;
  std::vector<std::string> names;
  // Keys hold the lower id first, and the ordered map yields them in exactly the visiting order
  // that decides which partner wins.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint32_t> pairs;
  std::uint32_t ticks = 0;

  std::map<std::string, std::string> tick(const std::vector<EntitySnapshot>& entities) {
    ++ticks;
    std::vector<std::uint16_t> present;
    for (const auto& e : entities) {
      auto [it, added] = ids.emplace(e.entity_id, static_cast<std::uint16_t>(names.size()));
      if (added) names.push_back(e.entity_id);
      present.push_back(it->second);
    }
    // Sorting serves three later steps: unique() removes only neighbouring duplicates, i < j then
    // gives the lower id first, and the binary searches at the end need order. Without the removal
    // a repeated entity would be paired with itself.
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    for (std::size_t i = 0; i < present.size(); ++i) {
      for (std::size_t j = i + 1; j < present.size(); ++j) ++pairs[{present[i], present[j]}];
    }
    std::map<std::string, std::string> display;
    // Plain assignment, so of two entities with the same id the later one gives the name.
    for (const auto& e : entities) display[e.entity_id] = e.display_name;
    std::map<std::string, std::string> suggestion;
    if (ticks >= 15) {
      // The division is by all ticks since the start, not by those the pair could have shared, and
      // the cast rounds down: 21 ticks give 16.8 and so 16.
      const auto threshold = static_cast<std::uint32_t>(static_cast<float>(ticks) * 0.8f);
      for (const auto& [key, count] : pairs) {
        if (count < threshold) continue;
        const std::string& a = names[key.first];
        const std::string& b = names[key.second];
        // The partner must be present now, which also keeps display[b] from inserting an empty
        // name. An entity that already has a suggestion keeps it, so the first qualifying pair
        // wins.
        if (display.contains(b) && !suggestion.contains(a)) {
          suggestion[a] = "Often runs alongside " + display[b] + " — consider grouping";
        }
        if (display.contains(a) && !suggestion.contains(b)) {
          suggestion[b] = "Often runs alongside " + display[a] + " — consider grouping";
        }
      }
    }
    // Runs after the suggestions and resets hard: a pair with one member absent loses its whole
    // count and starts from zero when both are back.
    std::erase_if(pairs, [&](const auto& p) {
      return !std::binary_search(present.begin(), present.end(), p.first.first) ||
             !std::binary_search(present.begin(), present.end(), p.first.second);
    });
    return suggestion;
  }
};

// The display name differs from the id, so a suggestion built from the wrong one of the two would
// show.
std::vector<EntitySnapshot> present(std::initializer_list<const char*> ids) {
  std::vector<EntitySnapshot> out;
  for (const char* id : ids) out.push_back(session_entity(id, std::string("Name ") + id));
  return out;
}

std::vector<std::optional<std::string>> suggestions(const std::vector<EntitySnapshot>& entities) {
  std::vector<std::optional<std::string>> out;
  for (const auto& e : entities) out.push_back(e.grouping_suggestion);
  return out;
}

// On the fifteenth tick the pair has 15 of the 12 ticks needed, so only the minimum of fifteen
// ticks held it back until then. The second entity arrives with a text of its own, and the history
// must not overwrite it.
TEST(Grouping, TwoEntitiesTogetherFromTheStartPairUpOnTheFifteenthTick) {
  History history;
  const HostSnapshot host;
  for (int t = 1; t <= 15; ++t) {
    auto entities = present({"app:a", "app:b"});
    entities[1].grouping_suggestion = t == 15 ? std::optional<std::string>("kept") : std::nullopt;
    history.update(kT0 + 2000 * t, host, entities);
    if (t < 15) {
      EXPECT_THAT(suggestions(entities), ElementsAre(std::nullopt, std::nullopt)) << t;
    } else {
      EXPECT_THAT(suggestions(entities),
                  ElementsAre("Often runs alongside Name app:b — consider grouping", "kept"));
    }
  }
}

TEST(Grouping, APairMustHaveBeenTogetherForFourFifthsOfAllCountedTicks) {
  History history;
  const HostSnapshot host;
  for (int t = 1; t <= 21; ++t) {
    // "app:b" joins on tick 6, so the pair has been together for t - 5 ticks while the threshold
    // keeps counting from tick 1. At 20 that is 15 against 16; at 21 it is 16 against 16.8 rounded
    // down to 16.
    auto entities = t <= 5 ? present({"app:a"}) : present({"app:a", "app:b"});
    history.update(kT0 + 2000 * t, host, entities);
    if (t == 20) {
      EXPECT_FALSE(entities[0].grouping_suggestion);  // 15 together < 16
    } else if (t == 21) {
      EXPECT_TRUE(entities[0].grouping_suggestion);  // 16 together >= 16
    }
  }
}

// With c = 0, a = 1, b = 2 the pairs are visited as (0,1), (0,2), (1,2). The first gives c and a
// to each other, the second gives c to b, and the third finds both sides taken.
TEST(Grouping, TheFirstQualifyingPairInIdOrderWinsForEachEntity) {
  History history;
  const HostSnapshot host;
  std::vector<EntitySnapshot> entities;
  for (int t = 1; t <= 15; ++t) {
    // Interned in first-seen order: c = 0, a = 1, b = 2; the slice order differs.
    entities = t == 1 ? present({"app:c", "app:a", "app:b"}) : present({"app:b", "app:a", "app:c"});
    history.update(kT0 + 2000 * t, host, entities);
  }
  // In slice order this reads b, a, c.
  EXPECT_THAT(suggestions(entities),
              ElementsAre("Often runs alongside Name app:c — consider grouping",
                          "Often runs alongside Name app:c — consider grouping",
                          "Often runs alongside Name app:a — consider grouping"));
}

TEST(Grouping, ARepeatedEntityIsNotGroupedWithItself) {
  History history;
  const HostSnapshot host;
  std::vector<EntitySnapshot> entities;
  // Twenty ticks, past the minimum of fifteen, so the absence of a suggestion is not merely a
  // matter of too few ticks.
  for (int t = 1; t <= 20; ++t) {
    entities = present({"app:a", "app:a"});
    entities[1].display_name = "Later A";
    history.update(kT0 + 2000 * t, host, entities);
  }
  EXPECT_THAT(suggestions(entities), ElementsAre(std::nullopt, std::nullopt));

  // With a partner, the later of two repeated entities gives the display name.
  for (int t = 21; t <= 120; ++t) {
    entities = present({"app:a", "app:b", "app:a"});
    entities[2].display_name = "Later A";
    history.update(kT0 + 2000 * t, host, entities);
  }
  EXPECT_EQ(entities[1].grouping_suggestion, "Often runs alongside Later A — consider grouping");
}

// Compares the history with the table model above on the same input. Any order the shuffle yields
// will do, since both sides are given the same vector.
TEST(Grouping, MatchesThePairTableOverRandomPresence) {
  std::mt19937 random(16);
  History history;
  PairTableModel model;
  const HostSnapshot host;
  const std::vector<std::string> pool = {"app:a", "app:b", "app:c", "app:d",
                                         "app:e", "app:f", "app:g", "app:h"};
  int suggested_ticks = 0;
  for (int t = 1; t <= 400; ++t) {
    // Mostly stable sets with occasional drop-outs, in shuffled order.
    std::vector<EntitySnapshot> entities;
    for (std::size_t i = 0; i < pool.size(); ++i) {
      // Absent about one tick in 60 for the first three, one in 12 for the next three and one in 3
      // for the last two. That mixes pairs that stay over the threshold with pairs that are reset
      // again and again.
      const unsigned absent_odds = i < 3 ? 60 : i < 6 ? 12 : 3;
      if (random() % absent_odds != 0) entities.push_back(session_entity(pool[i], "N" + pool[i]));
    }
    std::shuffle(entities.begin(), entities.end(), random);
    // The model must see every tick exactly once, as the history does, or the two tick counts and
    // thresholds drift apart.
    const auto expected = model.tick(entities);
    history.update(kT0 + 2000 * t, host, entities);
    // Only present entities are compared; the model may also hold a suggestion for an absent
    // partner, which nobody reads.
    for (const auto& e : entities) {
      const auto it = expected.find(e.entity_id);
      const std::optional<std::string> want =
          it == expected.end() ? std::nullopt : std::optional<std::string>(it->second);
      ASSERT_EQ(e.grouping_suggestion, want) << "tick " << t << " entity " << e.entity_id;
      if (want) ++suggested_ticks;
    }
  }
  EXPECT_GT(suggested_ticks, 100);  // the comparison saw suggestions, not only their absence
  // At most one run per entity, so 8 here, where a table of pairs could grow to 28.
  EXPECT_LE(state_of(history).presence_runs.size(), pool.size());
}

// 0.8 × 15 = 12 and 0.8 × 20 = 16 are exact; 0.8 × 21 = 16.8 shows the rounding.
TEST(Grouping, ThresholdIsFourFifthsOfTheTicksRoundedDown) {
  EXPECT_EQ(detail::grouping_threshold(15), 12u);
  EXPECT_EQ(detail::grouping_threshold(20), 16u);
  EXPECT_EQ(detail::grouping_threshold(21), 16u);
}

TEST(Pruning, DropsTheStateOfEntitiesThatAreGone) {
  History history;
  const HostSnapshot host;
  // Both ids get an entry in each per-entity map, two of them merely by indexing, so the update
  // has something to remove for the one that does not come back.
  for (const char* id : {"app:here", "app:gone"}) {
    state_of(history).entity_trends[id];
    state_of(history).last_friction[id] = 1;
    state_of(history).anomaly_flags[id] = true;
    state_of(history).churn_flags[id];
    state_of(history).remote_hosts[id] = {"10.0.0.1"};
  }
  auto entities = present({"app:here"});
  history.update(kT0, host, entities);
  EXPECT_THAT(state_of(history).entity_trends, ElementsAre(::testing::Key("app:here")));
  EXPECT_THAT(state_of(history).last_friction, ElementsAre(::testing::Key("app:here")));
  EXPECT_THAT(state_of(history).anomaly_flags, ElementsAre(::testing::Key("app:here")));
  EXPECT_THAT(state_of(history).churn_flags, ElementsAre(::testing::Key("app:here")));
  // The surviving entity has no connections in this tick, so its remembered set must come through
  // untouched.
  EXPECT_TRUE(state_of(history).remote_hosts.contains("app:here"));
  EXPECT_FALSE(state_of(history).remote_hosts.contains("app:gone"));
}

// ---- Agent sessions --------------------------------------------------------------------

class AgentSessions : public ::testing::Test {
 protected:
  // One tick; `agents` present with `nj_per_s` each, `interval` after the previous tick.
  std::vector<EntitySnapshot> tick(std::initializer_list<const char*> agents, double nj_per_s,
                                   std::uint64_t interval = 2000) {
    std::vector<EntitySnapshot> entities;
    for (const char* id : agents) {
      EntitySnapshot e = session_entity(id);
      e.entity_kind = EntityKind::AiAgent;
      e.metrics.energy_nj_per_s = nj_per_s;
      entities.push_back(std::move(e));
    }
    // Not an agent, but with a rate a thousand times higher than the agents in these tests, so
    // energy booked to the wrong entity would stand out. It comes last, after the agents.
    EntitySnapshot other = session_entity("app:other");
    other.metrics.energy_nj_per_s = 1e12;
    entities.push_back(other);
    now += interval;
    history.update(now, host, entities);
    return entities;
  }
  // Looks through the whole timeline, not just the last tick, so a session reported too early or
  // twice would show.
  std::vector<TimelineEvent> ended() const {
    std::vector<TimelineEvent> out;
    for (const auto& e : history.timeline()) {
      if (e.title.ends_with(" session ended")) out.push_back(e);
    }
    return out;
  }

  History history;
  HostSnapshot host;
  std::uint64_t now = kT0;
};

// 1e9 nJ/s over 2 s adds 2e9 nJ per tick. The final 6e9 nJ divided by 3.6e12 is 0.00167 Wh, shown
// as 1.7 mWh, and at 3.7 V that is 0.45 mAh, shown as 0.5.
TEST_F(AgentSessions, ReportsTheSessionOnTheThirdAbsentTick) {
  std::vector<std::uint64_t> totals;
  for (int i = 0; i < 3; ++i) {
    const auto entities = tick({"ai-agent:claude"}, 1e9);
    ASSERT_TRUE(entities[0].agent_cost);
    totals.push_back(entities[0].agent_cost->session_energy_nj);
    EXPECT_FALSE(entities[1].agent_cost);  // not an agent
  }
  EXPECT_THAT(totals, ElementsAre(2'000'000'000u, 4'000'000'000u, 6'000'000'000u));
  // Two absent ticks are tolerated; the third one ends the session and drops both the total and
  // the absence count.
  tick({}, 0);
  tick({}, 0);
  EXPECT_THAT(ended(), IsEmpty());
  tick({}, 0);
  const auto events = ended();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].title, "claude session ended");
  EXPECT_EQ(events[0].detail, "Session consumed 1.7 mWh (0.5 mAh at 3.7V nominal)");
  EXPECT_EQ(events[0].entity_id, "ai-agent:claude");
  EXPECT_EQ(events[0].category, TimelineCategory::Lifecycle);
  EXPECT_TRUE(state_of(history).agent_energy_nj.empty());
  EXPECT_TRUE(state_of(history).agent_missing_ticks.empty());
}

TEST_F(AgentSessions, CountTheMeasuredIntervalOfEachTick) {
  tick({"ai-agent:claude"}, 1e9);        // first update: the nominal 2 s
  tick({"ai-agent:claude"}, 1e9, 5000);  // idle cadence
  // 2 s + 5 s + 8 s = 15 s at 1e9 nJ/s. A fixed 2 s per tick would give 6e9 instead.
  const auto entities = tick({"ai-agent:claude"}, 1e9, 8000);
  EXPECT_EQ(entities[0].agent_cost->session_energy_nj, 15'000'000'000u);
}

TEST_F(AgentSessions, AnAgentBackWithinTwoTicksContinuesItsSession) {
  tick({"ai-agent:codex"}, 1e9);
  tick({}, 0);
  tick({}, 0);
  EXPECT_EQ(state_of(history).agent_missing_ticks.at("ai-agent:codex"), 2);
  const auto entities = tick({"ai-agent:codex"}, 1e9);
  // Only the two ticks with the agent present are counted, 2 × 2e9; the gap adds nothing.
  EXPECT_EQ(entities[0].agent_cost->session_energy_nj, 4'000'000'000u);
  EXPECT_FALSE(state_of(history).agent_missing_ticks.contains("ai-agent:codex"));
  // Two more absent ticks stay quiet because the return cleared the count. Had it been kept at 2,
  // the first of these would have ended the session.
  tick({}, 0);
  tick({}, 0);
  EXPECT_THAT(ended(), IsEmpty());
}

// "ai-agent-daemon:" sorts before "ai-agent:" because '-' comes before ':' in byte order, so
// ollama is reported ahead of zeta. 7.2e12 nJ is 2.00 Wh, and 2 / 3.7 V gives 541 mAh.
TEST_F(AgentSessions, EndInKeyOrderAndSilentlyWithoutEnergy) {
  // Wh = nJ / 3.6e12: 2.5e12 nJ/s over 2 s is 5e12 nJ, about 1.39 Wh and 375 mAh.
  tick({"ai-agent:zeta", "ai-agent-daemon:ollama", "ai-agent:idle"}, 0);
  // The tick above created the sessions at a rate of 0; the totals are then set by hand, and the
  // idle agent is left at zero so that it ends without an event.
  state_of(history).agent_energy_nj["ai-agent:zeta"] = 5'000'000'000'000;
  state_of(history).agent_energy_nj["ai-agent-daemon:ollama"] = 7'200'000'000'000;
  for (int i = 0; i < 3; ++i) tick({}, 0);
  const auto events = ended();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].title, "ollama session ended");
  EXPECT_EQ(events[0].detail, "Session consumed 2.00 Wh (541 mAh at 3.7V nominal)");
  EXPECT_EQ(events[1].title, "zeta session ended");
  EXPECT_EQ(events[1].detail, "Session consumed 1.39 Wh (375 mAh at 3.7V nominal)");
  EXPECT_TRUE(state_of(history).agent_energy_nj.empty());  // the idle session is gone too
}

// The summary already carries figures from elsewhere; the update may replace the last one, the
// session energy, and must leave the other four alone. As the first update of this history it
// counts the nominal 2 s.
TEST_F(AgentSessions, KeepsTheOtherCostFiguresOfTheEntity) {
  std::vector<EntitySnapshot> entities = {session_entity("ai-agent:claude")};
  entities[0].entity_kind = EntityKind::AiAgent;
  entities[0].metrics.energy_nj_per_s = 1e9;
  entities[0].agent_cost = halvern_model::AgentCostSummary{100, 200, 1.5f, 3, 0};
  history.update(kT0, host, entities);
  EXPECT_EQ(entities[0].agent_cost,
            (halvern_model::AgentCostSummary{100, 200, 1.5f, 3, 2'000'000'000}));
}

TEST(AgentSessionTexts, NameAndEnergy) {
  EXPECT_EQ(detail::agent_session_title("ai-agent:claude"), "claude session ended");
  EXPECT_EQ(detail::agent_session_title("ai-agent-daemon:ollama"), "ollama session ended");
  // An id without one of the agent prefixes is used whole.
  EXPECT_EQ(detail::agent_session_title("process:42"), "process:42 session ended");

  // 1.9 nJ/s over 1 s is 1.9 nJ, cut to 1. Negative, NaN and infinite rates need an answer before
  // the conversion, since turning a double that does not fit into an unsigned integer is undefined
  // in C++.
  EXPECT_EQ(detail::tick_energy_nj(1.9, 1000), 1u);  // truncated
  EXPECT_EQ(detail::tick_energy_nj(-5, 2000), 0u);
  EXPECT_EQ(detail::tick_energy_nj(std::numeric_limits<double>::quiet_NaN(), 2000), 0u);
  EXPECT_EQ(detail::tick_energy_nj(std::numeric_limits<double>::infinity(), 2000),
            std::numeric_limits<std::uint64_t>::max());
}

// Only 10 nJ of room are left and the tick adds 2e9. Plain unsigned addition would wrap to a small
// number; the total has to stop at the maximum.
TEST_F(AgentSessions, TheTotalHoldsAtTheLargestValue) {
  state_of(history).agent_energy_nj["ai-agent:claude"] =
      std::numeric_limits<std::uint64_t>::max() - 10;
  const auto entities = tick({"ai-agent:claude"}, 1e9);
  EXPECT_EQ(entities[0].agent_cost->session_energy_nj, std::numeric_limits<std::uint64_t>::max());
}

// ---- Thermal forecast ------------------------------------------------------------------

std::vector<float> rising(float from, float step, int count) {
  std::vector<float> out;
  for (int i = 0; i < count; ++i) out.push_back(from + step * static_cast<float>(i));
  return out;
}

std::deque<std::uint64_t> spaced(std::uint64_t every_millis, int count) {
  std::deque<std::uint64_t> out;
  for (int i = 0; i < count; ++i) out.push_back(kT0 + every_millis * static_cast<std::uint64_t>(i));
  return out;
}

// `minutes` is compared for predictions only, while `trend` is checked for every kind, including
// those that give no forecast.
struct DecisionCase {
  const char* name;
  std::vector<float> temperatures;
  std::deque<std::uint64_t> times;  // empty: 2 s per value
  ThermalState state;
  Kind kind;
  float minutes;
  float trend;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so a
// failing case shows its name and not a dump of its bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) {
  *os << c.name;
}

// Shares its name with the struct in the detail namespace. From here on the plain name means this
// fixture, which is why `Kind` is fetched through the full path at the top.
class ForecastDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(ForecastDecision, FromTheTemperatureSeries) {
  const DecisionCase& c = GetParam();
  const auto decision = detail::decide_forecast(c.temperatures, c.times, c.state);
  ASSERT_TRUE(decision);
  EXPECT_EQ(decision->kind, c.kind);
  // The trend is a quotient of floats, hence the tolerance.
  EXPECT_NEAR(decision->trend_celsius_per_min, c.trend, 1e-3);
  if (c.kind == Kind::Prediction) {
    EXPECT_NEAR(decision->minutes, c.minutes, 1e-4);
  }
}

// The expected minutes are what is left to 100 °C divided by the trend: (100 - 88) / 60 = 0.2, and
// (100 - 85) / 1 = 15, which still counts, while 84.99 gives 15.01 and does not. Already above 100
// there is nothing left to predict. Names end up in the test names, so they must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForecastDecision,
    ::testing::Values(
        // 70 to 88 in ten readings: span 0.3 min, 60 °C/min, 0.2 min to go.
        DecisionCase{
            "RisingFair", rising(70, 2, 10), {}, ThermalState::Fair, Kind::Prediction, 0.2f, 60},
        DecisionCase{"RisingSerious",
                     rising(70, 2, 10),
                     {},
                     ThermalState::Serious,
                     Kind::Prediction,
                     0.2f,
                     60},
        DecisionCase{
            "RisingNominal", rising(70, 2, 10), {}, ThermalState::Nominal, Kind::None, 0, 60},
        DecisionCase{
            "TwoReadingsHaveNoTrend", {80, 99}, {}, ThermalState::Serious, Kind::None, 0, 0},
        DecisionCase{"AboveTheLimit", {97, 99, 101}, {}, ThermalState::Serious, Kind::None, 0, 60},
        // Readings a minute apart: 83 to 85 over 2 min is 1 °C/min, 15 min to go.
        DecisionCase{"ExactlyFifteenMinutes",
                     {83, 84, 85},
                     spaced(60'000, 3),
                     ThermalState::Fair,
                     Kind::Prediction,
                     15,
                     1},
        DecisionCase{"JustOverFifteenMinutes",
                     {82.99f, 83.99f, 84.99f},
                     spaced(60'000, 3),
                     ThermalState::Fair,
                     Kind::None,
                     0,
                     1},
        // The measured spacing, not 2 s per value: 18 °C over 90 s is 12 °C/min.
        DecisionCase{"MeasuredSpacing", rising(70, 2, 10), spaced(10'000, 10), ThermalState::Fair,
                     Kind::Prediction, 1, 12},
        // Times that do not line up with the values fall back to 2 s per value.
        DecisionCase{"MismatchedTimes", rising(70, 2, 10), spaced(10'000, 4), ThermalState::Fair,
                     Kind::Prediction, 0.2f, 60},
        DecisionCase{
            "CriticalFalling", {95, 90, 85}, {}, ThermalState::Critical, Kind::Throttling, 0, -150},
        DecisionCase{
            "CriticalSingleReading", {60}, {}, ThermalState::Critical, Kind::Throttling, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Even a critical state yields no decision without readings, which is different from a decision of
// Kind::None. The plain TEST can reuse the suite name because the parameterized one is registered
// with the prefix "Cases/".
TEST(ForecastDecision, NoReadingsNoDecision) {
  EXPECT_EQ(detail::decide_forecast({}, {}, ThermalState::Critical), std::nullopt);
}

// Runs the forecast step alone on a series the test controls.
class Forecast : public ::testing::Test {
 protected:
  // nullopt stands for a tick without a reading: the host carries no temperature and the series is
  // not extended, but the forecast step still runs on what is already stored.
  std::optional<ThermalForecast> tick(std::optional<float> celsius, ThermalState state) {
    host.cpu_temperatures.clear();
    if (celsius) {
      host.cpu_temperatures.push_back({"CPU", *celsius});
      // What the host series step does with the reading.
      state_of(history).host_trend.push(&halvern_model::HostTrend::max_cpu_temperature, *celsius);
    }
    host.thermal_state = state;
    // Built by hand, so none of the other history steps run. The tick works on the fixture's own
    // entities, which is how recommendations become visible to the tests, and nothing clears them
    // between ticks.
    halvern_history::detail::Tick t{now += 2000, 2000, host, entities, {}, {}, std::nullopt};
    state_of(history).update_thermal_forecast(t);
    return t.forecast;
  }
  std::vector<TimelineEvent> forecast_events() const {
    std::vector<TimelineEvent> out;
    for (const auto& e : history.timeline()) {
      if (e.title == "Throttle forecast") out.push_back(e);
    }
    return out;
  }
  static ComponentSnapshot process(std::optional<std::uint32_t> pid, float cpu,
                                   ComponentKind kind = ComponentKind::Process) {
    ComponentSnapshot c;
    c.kind = kind;
    c.process_id = pid;
    c.cpu_percent = cpu;
    return c;
  }

  History history;
  HostSnapshot host;
  std::vector<EntitySnapshot> entities;
  std::uint64_t now = kT0;
};

TEST_F(Forecast, CriticalWithoutContributorsHasNoContributorAndAnEventWithoutEntity) {
  // The event belongs to this first tick, as its id shows; the second one still returns a forecast
  // but writes no further event.
  tick(95, ThermalState::Critical);
  const auto forecast = tick(94, ThermalState::Critical);
  ASSERT_TRUE(forecast);
  EXPECT_EQ(forecast->minutes_to_throttle, std::nullopt);
  EXPECT_EQ(forecast->state, ThermalState::Critical);
  EXPECT_EQ(forecast->top_contributor_entity_id, std::nullopt);
  EXPECT_EQ(forecast->top_contributor_pid, std::nullopt);
  const auto events = forecast_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, "The machine is throttling now.");
  EXPECT_EQ(events[0].entity_id, std::nullopt);
  EXPECT_EQ(events[0].id, "system:" + std::to_string(kT0 + 2000));
  EXPECT_EQ(events[0].category, TimelineCategory::Thermal);
  EXPECT_EQ(events[0].severity, TimelineSeverity::Warning);
}

// The contributor list is walked in order: the first id is not among the entities, and "app:quiet"
// has one component without a pid and one that is not a process. "app:busy" is taken although
// "app:next" has a busier process at 99 %.
TEST_F(Forecast, PicksTheFirstContributorWithAProcessAndItsBusiestProcess) {
  entities = {session_entity("app:quiet", "Quiet"), session_entity("app:busy", "Busy"), session_entity("app:next", "Next")};
  entities[0].components = {process(std::nullopt, 90), process(7, 90, ComponentKind::Command)};
  entities[1].components = {process(11, 40), process(12, 70), process(13, 70), process(14, 10)};
  entities[2].components = {process(21, 99)};
  state_of(history).thermal_top_contributors = {"app:missing", "app:quiet", "app:busy", "app:next"};
  // Nine readings from 70 to 86, with 88 as the tenth. The forecast already starts at the third,
  // 74, so the single event was written there: (100 - 74) / 60 = 0.43 min, shown as ~0.
  for (float c = 70; c < 88; c += 2) tick(c, ThermalState::Serious);
  // Without this the advice from the earlier forecast ticks would still be in the list and the
  // count of one below would fail.
  for (auto& e : entities) e.recommendations.clear();  // the engine rebuilds them every tick
  const auto forecast = tick(88, ThermalState::Serious);
  ASSERT_TRUE(forecast);
  ASSERT_TRUE(forecast->minutes_to_throttle);
  // 12 °C left at 60 °C/min.
  EXPECT_NEAR(*forecast->minutes_to_throttle, 0.2f, 1e-4);
  EXPECT_EQ(forecast->top_contributor_entity_id, "app:busy");
  EXPECT_EQ(forecast->top_contributor_pid, 13u);  // equal CPU: the later component
  EXPECT_EQ(forecast->top_contributor_label, "Busy");

  EXPECT_THAT(entities[0].recommendations, IsEmpty());
  EXPECT_THAT(entities[2].recommendations, IsEmpty());
  ASSERT_EQ(entities[1].recommendations.size(), 1u);
  const auto& rec = entities[1].recommendations[0];
  EXPECT_EQ(rec.title, "Cool down the machine");
  EXPECT_EQ(rec.detail,
            "Busy is a top thermal contributor; throttling likely in ~0 min at the current "
            "warming rate.");
  EXPECT_EQ(rec.severity, RecommendationSeverity::Urgent);
  EXPECT_EQ(rec.suggested_action, "suspend");
  EXPECT_EQ(rec.target_pid, 13u);
  EXPECT_EQ(rec.target_label, "Busy");

  const auto events = forecast_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail,
            "At the current warming rate (~60.0 °C/min), throttling is likely in ~0 min. Top "
            "contributor: Busy.");
  EXPECT_EQ(events[0].entity_id, "app:busy");
}

TEST_F(Forecast, AForegroundContributorIsAskedToLowerItsPriority) {
  entities = {session_entity("app:fg", "Front")};
  // Foreground is what changes the advice: the contributor in the background case above was to be
  // suspended, this one only gets a lower priority.
  entities[0].metrics.is_foreground = true;
  entities[0].components = {process(5, 1)};
  state_of(history).thermal_top_contributors = {"app:fg"};
  // One reading is enough in the critical state, where no trend is needed.
  tick(99, ThermalState::Critical);
  ASSERT_EQ(entities[0].recommendations.size(), 1u);
  EXPECT_EQ(entities[0].recommendations[0].suggested_action, "lower-priority");
  EXPECT_EQ(entities[0].recommendations[0].detail,
            "Front is a top thermal contributor while the machine is already throttling.");
}

TEST_F(Forecast, WritesOneEventPerEpisodeButRecommendsEveryTick) {
  entities = {session_entity("app:hot", "Hot")};
  entities[0].components = {process(5, 50)};
  state_of(history).thermal_top_contributors = {"app:hot"};
  // Two readings give no trend yet, so neither of these first ticks produces a forecast or a
  // recommendation.
  tick(80, ThermalState::Fair);
  tick(82, ThermalState::Fair);
  EXPECT_TRUE(tick(84, ThermalState::Fair));      // prediction: event
  EXPECT_TRUE(tick(86, ThermalState::Fair));      // same episode
  EXPECT_TRUE(tick(90, ThermalState::Critical));  // now throttling: still the same episode
  // One from each of the three forecast ticks; they add up because nothing rebuilds the entities
  // in this fixture.
  EXPECT_EQ(entities[0].recommendations.size(), 3u);
  EXPECT_EQ(forecast_events().size(), 1u);

  // A tick without readings, before and after, neither ends nor starts anything; a tick
  // with readings and no forecast ends the episode.
  EXPECT_FALSE(tick(88, ThermalState::Nominal));
  // With the flag cleared, the next forecast opens a new episode and may write its own event.
  EXPECT_FALSE(state_of(history).forecast_event_emitted);
  EXPECT_TRUE(tick(95, ThermalState::Critical));
  EXPECT_EQ(forecast_events().size(), 2u);
  EXPECT_EQ(forecast_events()[1].detail, "The machine is throttling now.");
}

TEST_F(Forecast, AnEmptySeriesGivesNoForecastAndKeepsTheEpisode) {
  // Set by hand as if an episode were running, to show that a tick with no series at all leaves
  // the flag alone, even in the critical state.
  state_of(history).forecast_event_emitted = true;
  EXPECT_FALSE(tick(std::nullopt, ThermalState::Critical));
  EXPECT_TRUE(state_of(history).forecast_event_emitted);
  EXPECT_THAT(forecast_events(), IsEmpty());
}

TEST_F(Forecast, UsesTheCaptureTimesOfTheReadings) {
  // Readings 10 s apart rising 2 °C each: 12 °C/min, not the 60 °C/min of 2 s spacing.
  for (float c = 70; c <= 88; c += 2) {
    // Together with the 2 s the tick itself adds, this makes 10 s between readings.
    now += 8000;
    tick(c, ThermalState::Fair);
  }
  // One capture time per reading. The two lists must stay the same length, because times that do
  // not line up with the values are ignored in favour of 2 s spacing.
  ASSERT_EQ(state_of(history).max_cpu_temperature_times.size(), 10u);
  // No new reading, so the forecast rests on the same ten: 18 °C over 90 s is 12 °C/min, and the
  // remaining 12 °C take 1 min. At 2 s spacing it would have been 0.2 min.
  const auto forecast = tick(std::nullopt, ThermalState::Fair);
  ASSERT_TRUE(forecast);
  EXPECT_NEAR(forecast->trend_celsius_per_min, 12, 1e-3);
  EXPECT_NEAR(*forecast->minutes_to_throttle, 1, 1e-4);
}

}  // namespace
