/*
 * Two enrichment steps are checked against hand-made samples: sockets reported by a privileged
 * helper, and process lifecycle events. Each step reads an EnrichmentCopy and edits the entity in
 * place, so calling it twice on one value shows which additions are guarded against repeats.
 * Sockets are tied to an entity by pid and then by name, events by the pids of its components. The
 * last test runs both through AdapterManager, where the order shows in the connections and the
 * badges.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "halvern/core/adapters/enrichment.h"
#include "halvern/core/adapters/manager.h"

namespace {

namespace ha = halvern_core::adapters;
namespace hm = halvern_model;

ha::PrivilegedProcessSample record(std::uint32_t pid, std::string name,
                                   std::optional<std::string> executable = std::nullopt,
                                   std::vector<std::string> connections = {}) {
  return ha::PrivilegedProcessSample{pid, std::move(name), std::move(executable), std::move(connections)};
}

hm::ComponentSnapshot with_pid(std::uint32_t pid,
                               std::optional<hm::ProvenanceSnapshot> provenance = std::nullopt) {
  hm::ComponentSnapshot c;
  c.process_id = pid;
  c.provenance = std::move(provenance);
  return c;
}

hm::EntitySnapshot named(std::string name, std::vector<hm::ComponentSnapshot> components = {},
                         std::optional<std::string> executable = std::nullopt) {
  hm::EntitySnapshot e;
  e.entity_id = "id";
  e.display_name = std::move(name);
  e.components = std::move(components);
  e.executable_path = std::move(executable);
  return e;
}

// ---- Privileged sockets -----------------------------------------------------------

TEST(PrivilegedSocketMatching, PidFirstThenExactNames) {
  struct Case {
    const char* what;
    hm::EntitySnapshot entity;
    std::vector<ha::PrivilegedProcessSample> records;
    std::optional<std::uint32_t> matched_pid;
  };
  // The two executable rows compare the file name of the entity's path with the record's
  // executable: "/usr/bin/thingd" gives "thingd", which equals "THINGD" once lowered. "/usr/bin/"
  // has an empty file name, and without a guard it would equal the record's empty executable and
  // match a stranger.
  const std::vector<Case> cases{
      {"equal name after ASCII lowering, first wins", named("Mail"), {record(1, "mail"), record(2, "mailsync")}, 1},
      {"substring is no match", named("Mail"), {record(2, "mailsync")}, std::nullopt},
      {"empty process name matches nothing", named("Mail"), {record(3, "")}, std::nullopt},
      {"ASCII case ignored", named("MAIL"), {record(4, "mail")}, 4},
      {"non-ASCII case kept", named("ÄPP"), {record(5, "äpp")}, std::nullopt},
      {"pid beats an earlier equal name", named("Mail", {with_pid(42)}), {record(1, "Mail"), record(42, "other")},
       42},
      {"executable file name", named("Thing", {}, "/usr/bin/thingd"), {record(6, "x", "THINGD")}, 6},
      {"empty executable name never matches", named("Thing", {}, "/usr/bin/"), {record(7, "x", "")},
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A null result means no match. It is turned into nullopt here so that both outcomes compare
    // with matched_pid in a single check.
    const auto* found = ha::matching_helper_record(c.entity, c.records);
    EXPECT_EQ(found ? std::optional<std::uint32_t>(found->pid) : std::nullopt, c.matched_pid) << c.what;
  }
}

TEST(PrivilegedSockets, ComponentBadgeAndReplacedConnections) {
  ha::EnrichmentCopy copy;
  copy.helper_processes = std::vector<ha::PrivilegedProcessSample>{
      record(9, "Mail", std::nullopt,
             {"TCP 10.0.0.2:50000->1.2.3.4:443 (ESTABLISHED)", "UDP [::1]:5353"})};
  auto e = named("mail");
  // This older connection must be gone afterwards. The step replaces the list when a record
  // matches, so the two entries checked below are the helper's alone, in the record's order.
  e.network_connections = {hm::NetworkConnection{"TCP", "old", std::nullopt, "listen"}};
  ha::add_privileged_sockets(e, copy);
  ASSERT_EQ(e.components.size(), 1u);
  const auto& c = e.components[0];
  // The title keeps the record's spelling, "Mail", although the entity is called "mail" and
  // matched only through lowering.
  EXPECT_EQ(c.title, "Privileged sockets · Mail");
  EXPECT_EQ(c.detail, "pid 9 · TCP 10.0.0.2:50000->1.2.3.4:443 (ESTABLISHED) · UDP [::1]:5353");
  EXPECT_EQ(c.process_id, 9u);
  EXPECT_EQ(c.adapter_context->kind, hm::AdapterContextKind::PrivilegedSocket);
  EXPECT_EQ(c.adapter_context->connection_count, 2u);
  EXPECT_EQ(c.adapter_context->ports.size(), 2u);
  EXPECT_EQ(e.badges, (std::vector<std::string>{"privileged-helper"}));
  ASSERT_EQ(e.network_connections.size(), 2u);
  EXPECT_EQ(e.network_connections[0],
            ha::parse_connection_string("TCP 10.0.0.2:50000->1.2.3.4:443 (ESTABLISHED)"));
  EXPECT_EQ(e.network_connections[1], ha::parse_connection_string("UDP [::1]:5353"));
}

// ---- Endpoint-security lineage ----------------------------------------------------

ha::EndpointSecurityLifecycleEvent event(std::string type, std::uint32_t pid, std::uint64_t time) {
  ha::EndpointSecurityLifecycleEvent e;
  e.event_type = std::move(type);
  e.pid = pid;
  e.timestamp_millis = time;
  return e;
}

// The sample is marked as able to stream, which the lineage step needs before it uses the events.
// The test for a helper that is not live starts from this value and clears that flag.
ha::EnrichmentCopy streaming(std::vector<ha::EndpointSecurityLifecycleEvent> events) {
  ha::EnrichmentCopy copy;
  ha::EndpointSecuritySample sample;
  sample.status.supported = true;
  sample.status.can_stream_events = true;
  sample.events = std::move(events);
  copy.endpoint_security = sample;
  return copy;
}

TEST(EndpointSecurityLineage, CountsNotesChurnOnceAndRaisesProvenance) {
  auto exec = event("exec", 11, 500);
  exec.process_path = "/usr/bin/worker";
  auto exit1 = event("exit", 12, 900);
  exit1.exit_code = 0;
  // The upper-case type still counts as an exit, which is how the total below reaches two.
  auto exit2 = event("EXIT", 12, 700);
  exit2.exit_code = 1;
  // Pid 99 belongs to no component, so its event must add nothing, even though its time of 5000 is
  // the latest. The exits are also listed out of time order, 900 before 700.
  const auto copy = streaming({event("exec", 99, 5000), exec, exit1, exit2});

  // Pid 10 has neither an event nor a provenance, so it takes no part in the corroboration. Pids
  // 11 and 12 start at Medium and Low to show that both end at High.
  auto e = named("Worker", {with_pid(10),
                            with_pid(11, hm::ProvenanceSnapshot{hm::ProvenanceKind::ParentProcess, "p",
                                                                "parent chain", hm::AttributionConfidence::Medium}),
                            with_pid(12, hm::ProvenanceSnapshot{hm::ProvenanceKind::ParentProcess, "p",
                                                                "process-event helper", hm::AttributionConfidence::Low})});
  e.primary_provenance = hm::ProvenanceSnapshot{hm::ProvenanceKind::AppBundle, "a", "", hm::AttributionConfidence::Low};
  ha::add_endpoint_security_lineage(e, copy);

  EXPECT_EQ(e.badges, (std::vector<std::string>{"esf-lineage"}));
  EXPECT_EQ(e.primary_provenance->confidence, hm::AttributionConfidence::High);
  // The primary rule was empty, so the phrase stands alone with no leading separator. A component
  // rule that already has text gets the phrase joined on after "; ".
  EXPECT_EQ(e.primary_provenance->rule, "process-event helper lifecycle corroboration");
  EXPECT_EQ(e.components[1].provenance->rule, "parent chain; process-event helper lifecycle event");
  EXPECT_EQ(e.components[1].provenance->confidence, hm::AttributionConfidence::High);
  EXPECT_EQ(e.components[2].provenance->rule, "process-event helper");  // named once
  EXPECT_EQ(e.components[2].provenance->confidence, hm::AttributionConfidence::High);
  // The two numbers count different things: 2 components matched, pids 11 and 12, but 1 + 0 + 2 =
  // 3 events lie behind them.
  ASSERT_EQ(e.attribution_notes.size(), 2u);
  EXPECT_EQ(e.attribution_notes[0],
            "The process-event helper corroborated 2 component lineage match(es) via 1 exec, 0 fork, and 2 exit event(s).");
  EXPECT_EQ(e.attribution_notes[1], "Process-event helper recent exit status: codes [0, 1], signals [].");
  // The time is the greatest among this entity's events, 500, 900 and 700, and not that of the
  // last one in the list.
  EXPECT_EQ(e.recent_change_summary,
            "The process-event helper observed 3 recent lifecycle event(s) for this entity around worker at 900 ms.");
  // Two exits are enough here for the churn advice.
  ASSERT_EQ(e.recommendations.size(), 1u);
  EXPECT_EQ(e.recommendations[0].title, "Inspect process-event exit churn");
  EXPECT_EQ(e.recommendations[0].severity, hm::RecommendationSeverity::Suggested);

  // A second pass over the same value: the unguarded count note repeats, nothing else.
  ha::add_endpoint_security_lineage(e, copy);
  EXPECT_EQ(e.badges.size(), 1u);
  EXPECT_EQ(e.recommendations.size(), 1u);
  ASSERT_EQ(e.attribution_notes.size(), 3u);
  // After the first pass both components are already High and their rules name the helper. The
  // second pass therefore writes the plain count wording instead of the corroboration one, and
  // this new text is what makes the third note.
  EXPECT_EQ(e.attribution_notes[2],
            "The process-event helper observed 3 lifecycle event(s) tied to this entity (1 exec, 0 fork, 2 exit).");
}

TEST(EndpointSecurityLineage, KeepsEarlierSummaryAndCutsRecommendations) {
  // Two exits would bring the churn recommendation, as in the test above, so there is something
  // for the cut to remove.
  const auto copy = streaming({event("exit", 1, 0), event("exit", 1, 0)});
  auto e = named("x", {with_pid(1)});
  e.recent_change_summary = "earlier";
  for (int i = 0; i < 4; ++i) {
    hm::Recommendation r;
    r.title = std::to_string(i);
    e.recommendations.push_back(r);
  }
  ha::add_endpoint_security_lineage(e, copy);
  EXPECT_EQ(e.recent_change_summary, "earlier");
  // The churn advice would have been the fifth entry. The list is held to four and cut from the
  // end, so the earlier entries "0" to "3" survive in their order.
  ASSERT_EQ(e.recommendations.size(), 4u);
  EXPECT_EQ(e.recommendations.back().title, "3");
}

TEST(EndpointSecurityLineage, NothingWithoutPidsAndTheNotLiveNoteOnce) {
  // A component without a process id gives the step nothing to tie an event to, so the whole
  // entity must compare equal to its earlier copy.
  auto no_pids = named("x", {hm::ComponentSnapshot{}});
  const auto before = no_pids;
  ha::add_endpoint_security_lineage(no_pids, streaming({event("exec", 1, 1)}));
  EXPECT_EQ(no_pids, before);

  auto copy = streaming({});
  copy.endpoint_security->status.can_stream_events = false;
  // The status detail is quoted in the note and a full stop is put after it, so this text carries
  // none of its own.
  copy.endpoint_security->status.detail = "waiting for approval";
  auto e = named("x", {with_pid(1)});
  ha::add_endpoint_security_lineage(e, copy);
  ha::add_endpoint_security_lineage(e, copy);
  EXPECT_EQ(e.attribution_notes,
            (std::vector<std::string>{
                "Process-event helper is configured but not live yet: waiting for approval."}));
}

// ---- Step order -------------------------------------------------------------------

TEST(EnrichmentOrder, SocketReplacementPrecedesLineageAndPidsMatchFirst) {
  // The entity is named "Other" like the first record, but its component has pid 77 like the
  // second. Matching by name first would pick the TCP socket, while matching by pid gives the UDP
  // one expected below.
  ha::AdapterState state;
  state.helper_processes = std::vector<ha::PrivilegedProcessSample>{
      record(1, "Other", std::nullopt, {"TCP 1.1.1.1:1->2.2.2.2:2 (ESTABLISHED)"}),
      record(77, "helperd", std::nullopt, {"UDP [::1]:5353"})};
  ha::EndpointSecuritySample sample;
  sample.status.can_stream_events = true;
  sample.events = {event("fork", 77, 10)};
  state.endpoint_security_sample = sample;
  ha::AdapterManager manager(std::move(state));
  ha::EnrichmentCapabilities capabilities;
  for (auto kind : {hm::CapabilityKind::PrivilegedHelper, hm::CapabilityKind::EndpointSecurity}) {
    capabilities[kind] = hm::CapabilitySnapshot{kind, hm::CapabilityState::Granted, {}, "", 0};
  }
  std::vector<hm::EntitySnapshot> entities{named("Other", {with_pid(77)})};
  manager.enrich_entities(entities, capabilities);
  const auto& e = entities[0];
  // A single entry shows that only record 77 was used, since record 1 would have brought its TCP
  // connection.
  ASSERT_EQ(e.network_connections.size(), 1u);
  EXPECT_EQ(e.network_connections[0], ha::parse_connection_string("UDP [::1]:5353"));
  // The socket component carries pid 77 too, so lineage sees it among the pids.
  EXPECT_EQ(e.badges, (std::vector<std::string>{"privileged-helper", "esf-lineage"}));
}

}  // namespace
