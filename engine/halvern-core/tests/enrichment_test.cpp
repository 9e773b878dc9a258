/*
 * Exercises the step that adds live detail to entity snapshots: adapter caches are copied under
 * capability checks, and that copy then drives which components, traffic totals and badges an
 * entity gains. The helpers at the top build minimal capabilities, pages, containers and entities,
 * so each test sets just the fields it checks. Early tests cover the copy rules and the small text
 * and list helpers, later ones feed hand-made copies straight to the tab and container steps. The
 * last tests run the whole pass through the manager, where a missing grant has to keep a filled
 * cache out of the result.
 */
#include "halvern/core/adapters/enrichment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "halvern/core/adapters/manager.h"

namespace {

namespace ha = halvern_core::adapters;
namespace hm = halvern_model;

// The returned map holds a single entry, so all other kinds are missing rather than denied. Tests
// use that to check that a kind without an entry counts as not granted.
ha::EnrichmentCapabilities capabilities_with(hm::CapabilityKind kind, hm::CapabilityState state) {
  ha::EnrichmentCapabilities capabilities;
  hm::CapabilitySnapshot snapshot;
  snapshot.kind = kind;
  snapshot.state = state;
  capabilities[kind] = snapshot;
  return capabilities;
}

// The kind is written twice, as the map key and inside the snapshot, and the two have to agree. A
// kind left out of this list would act as not granted in the tests that call this.
ha::EnrichmentCapabilities all_granted() {
  ha::EnrichmentCapabilities capabilities;
  for (auto kind : {hm::CapabilityKind::ChromiumDebug, hm::CapabilityKind::DockerSocket,
                    hm::CapabilityKind::PrivilegedHelper, hm::CapabilityKind::EndpointSecurity,
                    hm::CapabilityKind::Tarnel}) {
    hm::CapabilitySnapshot snapshot;
    snapshot.kind = kind;
    snapshot.state = hm::CapabilityState::Granted;
    capabilities[kind] = snapshot;
  }
  return capabilities;
}

// Title and url are built from target.id and not from id, because id has already been moved from.
// Heap, node, frame and socket fields keep their defaults, and the detail tests rely on those
// being left out of the text.
ha::ChromiumPageTarget page(std::string id, std::uint64_t traffic) {
  ha::ChromiumPageTarget target;
  target.id = std::move(id);
  target.title = "Title " + target.id;
  target.url = "https://example.test/" + target.id;
  target.transfer_bytes_per_sec = traffic;
  return target;
}

ha::DockerContainer container(std::string name) {
  ha::DockerContainer c;
  // The id has to be derived before the next line moves name away; swapped, it could come out as
  // just "-id".
  c.id = name + "-id";
  c.name = std::move(name);
  c.image = "nginx:latest";
  c.status = "Up 2 hours";
  return c;
}

hm::EntitySnapshot enriched_entity(std::string name, hm::EntityKind kind) {
  hm::EntitySnapshot e;
  // Same order rule as in container(): the id reads name before the display name takes it over.
  e.entity_id = "id:" + name;
  e.display_name = std::move(name);
  e.entity_kind = kind;
  return e;
}

// ---- Copy conditions --------------------------------------------------------------

TEST(EnrichmentCopy, TakesACacheOnlyWhileItsCapabilityIsGranted) {
  ha::AdapterState state;
  // The cache is filled in all four cases, so a missing copy can only come from the capability and
  // not from a lack of data.
  state.chromium_targets = {page("a", 1)};
  struct Case {
    const char* name;
    ha::EnrichmentCapabilities capabilities;
    bool copied;
  };
  const std::vector<Case> cases{
      {"granted", capabilities_with(hm::CapabilityKind::ChromiumDebug, hm::CapabilityState::Granted), true},
      {"denied", capabilities_with(hm::CapabilityKind::ChromiumDebug, hm::CapabilityState::Denied), false},
      {"requested", capabilities_with(hm::CapabilityKind::ChromiumDebug, hm::CapabilityState::Requested),
       false},
      {"missing entry", capabilities_with(hm::CapabilityKind::DockerSocket, hm::CapabilityState::Granted),
       false},
  };
  for (const auto& c : cases) {
    const auto copy = ha::take_enrichment_copy(state, c.capabilities);
    EXPECT_EQ(copy.browser_tabs.has_value(), c.copied) << c.name;
    // The list is dereferenced only where a copy is expected, since reading an empty optional is
    // undefined.
    if (c.copied) {
      EXPECT_EQ(*copy.browser_tabs, state.chromium_targets) << c.name;
    }
  }
}

TEST(EnrichmentCopy, AbsentCachesStayAbsentAndEmptyOnesStayEmpty) {
  ha::AdapterState state;  // every cache empty or never filled
  // With everything granted, tabs and containers come back as present but empty lists. The other
  // three stay absent until their cache has been filled, so a grant alone does not make them look
  // sampled.
  const auto copy = ha::take_enrichment_copy(state, all_granted());
  ASSERT_TRUE(copy.browser_tabs.has_value());
  EXPECT_TRUE(copy.browser_tabs->empty());
  ASSERT_TRUE(copy.containers.has_value());
  EXPECT_FALSE(copy.helper_processes.has_value());
  EXPECT_FALSE(copy.endpoint_security.has_value());
  EXPECT_FALSE(copy.tarnel.has_value());

  // An empty list differs from no list: a sample was taken and held no processes. The copy has to
  // keep that difference, so the optional must be engaged here and not collapsed to absent.
  state.helper_processes = std::vector<ha::PrivilegedProcessSample>{};
  const auto with_empty = ha::take_enrichment_copy(state, all_granted());
  ASSERT_TRUE(with_empty.helper_processes.has_value());
  EXPECT_TRUE(with_empty.helper_processes->empty());
}

TEST(EnrichmentPass, PendingLookupsKeepDiscoveryOrderWithoutDuplicates) {
  ha::EnrichmentPass pass;
  // A fresh pass starts with a signing budget of 4.
  EXPECT_EQ(pass.signing_budget, 4u);
  // Traced: /b and /a are appended, the second /b is dropped, /c is appended, the second /a is
  // dropped. The result is in order of first sight and is not sorted.
  for (const char* path : {"/b", "/a", "/b", "/c", "/a"}) pass.add_pending_reputation_lookup(path);
  EXPECT_EQ(pass.pending_lookups, (std::vector<std::string>{"/b", "/a", "/c"}));
}

// ---- Shared pieces ----------------------------------------------------------------

TEST(EnrichmentTexts, ByteText) {
  // The unit is chosen from the raw count before rounding. So 1'048'575 is still below one MiB,
  // divides to 1023.999 KiB and prints as "1024.0 KiB". GiB is the largest unit, which is why the
  // 64-bit maximum prints as about 2^64 / 2^30 = 2^34 = 17179869184.
  const std::vector<std::pair<std::uint64_t, std::string>> cases{
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1'048'575, "1024.0 KiB"},
      {1'048'576, "1.0 MiB"},
      {1'073'741'824, "1.0 GiB"},
      {std::numeric_limits<std::uint64_t>::max(), "17179869184.0 GiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ha::byte_text(bytes), text) << bytes;
}

TEST(EnrichmentTexts, HumanDuration) {
  // Durations are cut and not rounded: 59'999 ms is 59s. At most two units are shown, so seconds
  // vanish once hours appear, and hours do not roll into days: 90'000'000 / 3'600'000 = 25h.
  const std::vector<std::pair<std::uint64_t, std::string>> cases{
      {0, "0s"},          {999, "0s"},          {59'999, "59s"},      {60'000, "1m 0s"},
      {61'000, "1m 1s"},  {3'599'999, "59m 59s"}, {3'600'000, "1h 0m"}, {3'660'000, "1h 1m"},
      {90'000'000, "25h 0m"},
  };
  for (const auto& [millis, text] : cases) EXPECT_EQ(ha::human_duration_millis(millis), text) << millis;
}

TEST(EnrichmentShared, BadgesAreUniqueRecommendationsCutAndAdditionsSaturate) {
  auto e = enriched_entity("x", hm::EntityKind::App);
  ha::push_unique_badge(e, "a");
  ha::push_unique_badge(e, "b");
  // The repeated "a" neither adds an entry nor moves the first one behind "b".
  ha::push_unique_badge(e, "a");
  EXPECT_EQ(e.badges, (std::vector<std::string>{"a", "b"}));

  // Six recommendations titled 0 to 5 go in. The cut keeps the first four in their order, so 4 and
  // 5 are lost and whatever matters most has to be pushed first.
  for (int i = 0; i < 6; ++i) {
    hm::Recommendation r;
    r.title = std::to_string(i);
    e.recommendations.push_back(r);
  }
  ha::cut_recommendations(e);
  ASSERT_EQ(e.recommendations.size(), 4u);
  EXPECT_EQ(e.recommendations.front().title, "0");
  EXPECT_EQ(e.recommendations.back().title, "3");

  // Plain unsigned addition would wrap here: (2^64 - 2) + 5 gives 3. The helper holds the value at
  // the maximum, so a huge traffic figure cannot turn into a tiny one.
  std::uint64_t value = std::numeric_limits<std::uint64_t>::max() - 1;
  ha::add_saturating(value, 5);
  EXPECT_EQ(value, std::numeric_limits<std::uint64_t>::max());
}

TEST(EnrichmentShared, TemplateComponentCarriesOnlyItsContextKind) {
  const auto c = ha::adapter_context_component(hm::AdapterContextKind::PrivilegedSocket);
  EXPECT_EQ(c.kind, hm::ComponentKind::AdapterContext);
  EXPECT_FALSE(c.provenance.has_value());
  EXPECT_FALSE(c.process_id.has_value());
  ASSERT_TRUE(c.adapter_context.has_value());
  // Comparing the whole snapshot with one that has only its kind set also catches any other
  // context field the template might start to fill.
  hm::AdapterContextSnapshot expected;
  expected.kind = hm::AdapterContextKind::PrivilegedSocket;
  EXPECT_EQ(*c.adapter_context, expected);
}

TEST(EnrichmentShared, PathCandidatesSkipAbsentKeepEmptyEntityLast) {
  auto e = enriched_entity("x", hm::EntityKind::App);
  e.executable_path = "/usr/bin/x";
  // The three components cover a real path, no path and an empty path. Only the absent one is
  // skipped; the empty string stays a candidate in its place, and the entity's own path follows
  // all component paths.
  hm::ComponentSnapshot a, b, c;
  a.executable_path = "/usr/lib/x/helper";
  c.executable_path = "";
  e.components = {a, b, c};
  EXPECT_EQ(ha::path_candidates(e),
            (std::vector<std::string>{"/usr/lib/x/helper", "", "/usr/bin/x"}));
}

// ---- Terminal sessions ------------------------------------------------------------

TEST(EnrichmentTerminal, TerminalSessionsGetOneCommandAttributedBadge) {
  auto terminal = enriched_entity("zsh", hm::EntityKind::TerminalSession);
  // The badge is present from the start, so a plain push_back in the tested function would show up
  // as a second copy.
  terminal.badges = {"command-attributed"};
  auto app = enriched_entity("app", hm::EntityKind::App);
  ha::attribute_terminal_command(terminal);
  ha::attribute_terminal_command(app);
  EXPECT_EQ(terminal.badges, (std::vector<std::string>{"command-attributed"}));
  EXPECT_TRUE(app.badges.empty());
}

// ---- Browser tabs -----------------------------------------------------------------

TEST(EnrichmentBrowserTabs, FirstFivePagesBecomeComponentsAndTrafficCoversAll) {
  ha::EnrichmentCopy copy;
  copy.browser_tabs = std::vector<ha::ChromiumPageTarget>{};
  // Seven pages at 100 bytes per second exceed the five components that are made. Receive traffic
  // still sums all of them: 5 + 7 * 100 = 705. Send traffic keeps its 7, because a page's transfer
  // rate counts as received.
  for (int i = 0; i < 7; ++i) copy.browser_tabs->push_back(page(std::to_string(i), 100));
  auto browser = enriched_entity("Chromium", hm::EntityKind::Browser);
  browser.metrics.network_receive_bps = 5;
  browser.metrics.network_send_bps = 7;
  ha::add_browser_tabs(browser, copy);
  EXPECT_EQ(browser.metrics.network_receive_bps, 705u);
  EXPECT_EQ(browser.metrics.network_send_bps, 7u);
  ASSERT_EQ(browser.components.size(), 5u);
  EXPECT_EQ(browser.components[0].title, "Tab 0 · Title 0");
  EXPECT_EQ(browser.components[4].title, "Tab 4 · Title 4");
  EXPECT_EQ(browser.badges, (std::vector<std::string>{"chromium-live"}));

  // Same name and same copy, but another entity kind: the kind decides whether tabs are attached,
  // not the name.
  auto app = enriched_entity("Chromium", hm::EntityKind::App);
  ha::add_browser_tabs(app, copy);
  EXPECT_TRUE(app.components.empty());
}

TEST(EnrichmentBrowserTabs, DetailHoldsOnlyTheNonZeroParts) {
  // Three pages with less and less data. The first fills the heap, traffic, node and frame parts,
  // the second has just a socket url, and the third has nothing beyond its address.
  auto full = page("7", 2048);
  full.js_heap_used_bytes = 1536;
  full.js_heap_total_bytes = 1'048'576;
  full.dom_nodes = 10;
  full.frames = 2;
  full.cpu_percent = 12.5f;
  full.web_socket_debugger_url = "ws://127.0.0.1:9222/devtools/page/7";
  auto idle = page("8", 0);
  idle.web_socket_debugger_url = "ws://127.0.0.1:9222/devtools/page/8";
  auto bare = page("9", 0);

  ha::EnrichmentCopy copy;
  copy.browser_tabs = std::vector<ha::ChromiumPageTarget>{full, idle, bare};
  auto browser = enriched_entity("Chromium", hm::EntityKind::Browser);
  ha::add_browser_tabs(browser, copy);
  ASSERT_EQ(browser.components.size(), 3u);
  const auto& c = browser.components[0];
  // A part is dropped as a whole and not figure by figure: "0 docs" is printed because nodes and
  // frames in the same part are non-zero. The rate of 2048 shows as 2.0 KiB/s.
  EXPECT_EQ(c.detail,
            "https://example.test/7 · heap 1.5 KiB / 1.0 MiB · net 2.0 KiB/s · "
            "10 nodes · 0 docs · 2 frames · ws://127.0.0.1:9222/devtools/page/7");
  // A tab's memory is the used heap (1536), not the total heap, which is kept in the adapter
  // context.
  EXPECT_EQ(c.memory_bytes, 1536u);
  EXPECT_FLOAT_EQ(c.cpu_percent, 12.5f);
  ASSERT_TRUE(c.provenance.has_value());
  EXPECT_EQ(*c.provenance, (hm::ProvenanceSnapshot{hm::ProvenanceKind::BrowserContext,
                                                   "Browser tab context",
                                                   "chromium remote debugging target",
                                                   hm::AttributionConfidence::Medium}));
  ASSERT_TRUE(c.adapter_context.has_value());
  EXPECT_EQ(c.adapter_context->kind, hm::AdapterContextKind::ChromiumTab);
  EXPECT_EQ(c.adapter_context->url, "https://example.test/7");
  EXPECT_EQ(c.adapter_context->network_receive_bps, 2048u);
  EXPECT_EQ(c.adapter_context->js_heap_total_bytes, 1'048'576u);
  EXPECT_EQ(c.adapter_context->dom_nodes, 10u);
  EXPECT_EQ(c.adapter_context->frames, 2u);
  EXPECT_EQ(browser.components[1].detail,
            "https://example.test/8 · ws://127.0.0.1:9222/devtools/page/8");
  EXPECT_EQ(browser.components[2].detail, "https://example.test/9");
}

TEST(EnrichmentBrowserTabs, EmptyOrAbsentCacheAddsNothing) {
  for (const bool present : {false, true}) {
    ha::EnrichmentCopy copy;
    if (present) copy.browser_tabs = std::vector<ha::ChromiumPageTarget>{};
    auto browser = enriched_entity("Chromium", hm::EntityKind::Browser);
    // The copy taken beforehand lets one comparison cover every field, including that no
    // chromium-live badge appears when there are no pages.
    const auto before = browser;
    ha::add_browser_tabs(browser, copy);
    EXPECT_EQ(browser, before) << present;
  }
}

// ---- Containers -------------------------------------------------------------------

TEST(EnrichmentContainers, RecognisesTheRuntimeByItsExactName) {
  // Matching is case-sensitive and takes the full name, so neither "docker" nor a longer name that
  // starts with a known one is accepted.
  const std::vector<std::pair<std::string, bool>> cases{
      {"Docker", true},  {"Docker Desktop", true}, {"com.docker.backend", true},
      {"docker", false}, {"Dockr", false},         {"com.docker.backend.helper", false},
  };
  for (const auto& [name, recognised] : cases) {
    EXPECT_EQ(ha::is_container_runtime(name), recognised) << name;
  }
}

TEST(EnrichmentContainers, ComponentsTrafficAndBadge) {
  auto busy = container("api");
  busy.cpu_percent = 3.3f;
  busy.memory_usage_bytes = 2 * 1'048'576;
  busy.memory_limit_bytes = 1'073'741'824;
  busy.network_rx_bytes = 1000;
  busy.network_tx_bytes = 2048;
  busy.block_read_bytes = 4096;
  // Five billion does not fit a 32-bit count. The context's process_count is held at 4294967295,
  // while the detail text prints the full number.
  busy.pids = 5'000'000'000ULL;
  busy.ports = {"0.0.0.0:8080->80 tcp", "443 tcp"};
  auto quiet = container("db");
  ha::EnrichmentCopy copy;
  copy.containers = std::vector<ha::DockerContainer>{busy, quiet};
  // With these four there are six containers, one more than get a component. The received total is
  // 1000 + 0 + 4 * 1 = 1004, so the sixth container's byte counts although it has no row of its
  // own.
  for (int i = 0; i < 4; ++i) {
    auto extra = container("x" + std::to_string(i));
    extra.network_rx_bytes = 1;
    copy.containers->push_back(extra);
  }

  auto docker = enriched_entity("Docker", hm::EntityKind::Service);
  ha::add_containers(docker, copy);
  EXPECT_EQ(docker.metrics.network_receive_bps, 1004u);
  EXPECT_EQ(docker.metrics.network_send_bps, 2048u);
  ASSERT_EQ(docker.components.size(), 5u);
  EXPECT_EQ(docker.badges, (std::vector<std::string>{"docker-live"}));

  const auto& c = docker.components[0];
  EXPECT_EQ(c.title, "api");
  // Limit, net, io, pids and ports are optional parts. Within a part both figures are printed,
  // hence "0 B write" beside the 4.0 KiB read, and the ports are joined with commas.
  EXPECT_EQ(c.detail,
            "nginx:latest · Up 2 hours · cpu 3.3% · mem 2.0 MiB · limit 1.0 GiB · "
            "net 1000 B↓ 2.0 KiB↑ · io 4.0 KiB read 0 B write · 5000000000 pids · "
            "0.0.0.0:8080->80 tcp, 443 tcp");
  EXPECT_EQ(c.memory_bytes, 2u * 1'048'576u);
  ASSERT_TRUE(c.provenance.has_value());
  EXPECT_EQ(c.provenance->kind, hm::ProvenanceKind::ContainerWorkload);
  EXPECT_EQ(c.provenance->label, "Container workload");
  EXPECT_EQ(c.provenance->rule, "docker stats container mapping");
  EXPECT_EQ(c.provenance->confidence, hm::AttributionConfidence::Medium);
  ASSERT_TRUE(c.adapter_context.has_value());
  const auto& context = *c.adapter_context;
  EXPECT_EQ(context.kind, hm::AdapterContextKind::DockerContainer);
  EXPECT_EQ(context.process_count, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(context.ports, busy.ports);
  EXPECT_EQ(context.status, "Up 2 hours");
  EXPECT_EQ(context.image_name, "nginx:latest");
  EXPECT_EQ(context.disk_read_bps, 4096u);
  EXPECT_EQ(context.memory_limit_bytes, 1'073'741'824u);

  const auto& q = docker.components[1];
  // Cpu and memory are printed even at zero, unlike the optional parts, so an idle container reads
  // as idle rather than as unmeasured.
  EXPECT_EQ(q.detail, "nginx:latest · Up 2 hours · cpu 0.0% · mem 0 B");
  EXPECT_EQ(q.adapter_context->process_count, 0u);

  // Here the kind matches and only the case of the name differs, which is enough to keep the
  // containers away.
  auto other = enriched_entity("docker", hm::EntityKind::Service);
  ha::add_containers(other, copy);
  EXPECT_TRUE(other.components.empty());
}

// ---- The pass ---------------------------------------------------------------------

TEST(EnrichEntities, UsesOnlyGrantedCachesAndKeepsTheList) {
  ha::AdapterState initial;
  initial.chromium_targets = {page("1", 10)};
  initial.docker_containers = {container("web")};
  ha::AdapterManager manager(std::move(initial));

  std::vector<hm::EntitySnapshot> entities{enriched_entity("Chromium", hm::EntityKind::Browser),
                                           enriched_entity("Docker", hm::EntityKind::Service),
                                           enriched_entity("zsh", hm::EntityKind::TerminalSession)};
  // No chromium-debug entry at all: the full Chromium cache is not used.
  manager.enrich_entities(entities,
                          capabilities_with(hm::CapabilityKind::DockerSocket, hm::CapabilityState::Granted));
  // Enrichment changes entities in place; it neither drops nor reorders them, so the indexes used
  // below stay valid.
  ASSERT_EQ(entities.size(), 3u);
  EXPECT_EQ(entities[0].display_name, "Chromium");
  EXPECT_TRUE(entities[0].components.empty());
  EXPECT_EQ(entities[1].components.size(), 1u);
  EXPECT_EQ(entities[2].badges, (std::vector<std::string>{"command-attributed"}));

  // Twice over the same values: components repeat, badges do not.
  manager.enrich_entities(entities, all_granted());
  // Chromium gained nothing in the first pass, so this pass gives its first component. Docker goes
  // from 1 to 2, which means a caller has to start from fresh entities to avoid doubled rows.
  EXPECT_EQ(entities[0].components.size(), 1u);
  EXPECT_EQ(entities[0].badges, (std::vector<std::string>{"chromium-live"}));
  EXPECT_EQ(entities[1].components.size(), 2u);
  EXPECT_EQ(entities[1].badges, (std::vector<std::string>{"docker-live"}));
  EXPECT_EQ(entities[2].badges, (std::vector<std::string>{"command-attributed"}));
}

TEST(EnrichEntities, EmptyListStaysEmpty) {
  ha::AdapterManager manager;
  std::vector<hm::EntitySnapshot> entities;
  manager.enrich_entities(entities, all_granted());
  EXPECT_TRUE(entities.empty());
}

}  // namespace
