// The Docker documents read into records, the cache entries built from them, and the
// metrics taken from one statistics document.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "halvern/core/adapters/docker.h"

namespace halvern_core::adapters {
namespace {

// The path is relative, so the test binary has to run from the directory that holds fixtures/. A
// missing file is recorded as a failure under its name, and the test goes on with empty text.
std::string fixture(const std::string& name) {
  std::ifstream in("fixtures/docker/" + name);
  EXPECT_TRUE(in) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// EXPECT rather than ASSERT, because a fatal assertion can only return from a function without a
// result. After a failed read the caller gets a default record, so the empty result is never
// dereferenced.
DockerContainerStats stats_of(const std::string& text) {
  auto stats = read_docker_container_stats(text);
  EXPECT_TRUE(stats) << stats.error();
  return stats ? *stats : DockerContainerStats{};
}

TEST(DockerRecords, RecordedListBuildsEntries) {
  auto list = read_docker_container_list(fixture("list.json"));
  // A fatal check, since the next line dereferences the result. The error text is read only when
  // the check fails.
  ASSERT_TRUE(list) << list.error();
  const auto containers = fetch_docker_containers(*list);
  ASSERT_EQ(containers.size(), 2u);
  EXPECT_EQ(containers[0].name, "web");
  EXPECT_EQ(containers[0].image, "nginx:1.25");
  EXPECT_EQ(containers[0].status, "Up 2 hours");
  // The second entry is the address "::" followed by ":8080", hence three colons in a row. The
  // last one has no public port and so shows the private port and protocol alone.
  EXPECT_EQ(containers[0].ports,
            (std::vector<std::string>{"0.0.0.0:8080->80 tcp", ":::8080->80 tcp", "443 tcp"}));
  EXPECT_EQ(containers[1].name, "db");
  EXPECT_EQ(containers[1].status, "exited");  // empty Status shows the State
  // Entries built from the list alone carry no measurements; the figures stay zero until
  // apply_docker_stats fills them.
  EXPECT_EQ(containers[1].memory_usage_bytes, 0u);
  EXPECT_EQ(containers[1].cpu_percent, 0.0f);
}

TEST(DockerRecords, NamesStatusAndPorts) {
  // The State is "exited" in every summary, so an expected status of "exited" can only have come
  // from the fallback for an empty Status.
  auto summary = [](std::vector<std::string> names, std::string status) {
    return DockerContainerSummary{"abc", std::move(names), "img", "exited", std::move(status), {}};
  };
  // Only the first name counts, and all its leading slashes go while inner ones stay: "/a/b" gives
  // "a/b" and "//web" gives "web". "unnamed" stands for an empty list of names, not for a name
  // that ends up empty, so "///" gives "".
  const struct {
    DockerContainerSummary summary;
    std::string name;
    std::string status;
  } cases[] = {
      {summary({"/web"}, "Up"), "web", "Up"},
      {summary({}, "Up"), "unnamed", "Up"},
      {summary({"/a/b", "/other"}, "Up"), "a/b", "Up"},
      {summary({"//web"}, ""), "web", "exited"},
      {summary({"///"}, "Up"), "", "Up"},
  };
  for (const auto& c : cases) {
    const auto built = fetch_docker_containers({c.summary});
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].name, c.name);
    EXPECT_EQ(built[0].status, c.status);
  }
  // A missing address and an empty one differ: without an address the text starts at the public
  // port, while an empty address still brings its colon, as in ":5353->53 udp". Without a public
  // port the address is dropped even when present, so "::" with port 80 gives "80 tcp".
  const struct {
    DockerPortSummary port;
    const char* text;
  } ports[] = {
      {{"0.0.0.0", 80, 8080, "tcp"}, "0.0.0.0:8080->80 tcp"},
      {{std::nullopt, 80, 8080, "tcp"}, "8080->80 tcp"},
      {{"::", 80, std::nullopt, "tcp"}, "80 tcp"},
      {{"", 53, 5353, "udp"}, ":5353->53 udp"},
  };
  for (const auto& p : ports) EXPECT_EQ(docker_port_text(p.port), p.text);
}

TEST(DockerRecords, KeepsTheFiveFirstByNameThenId) {
  auto entry = [](std::string id, std::string name) {
    DockerContainer c;
    c.id = std::move(id);
    c.name = std::move(name);
    return c;
  };
  std::vector<DockerContainer> containers;
  // Six names arrive in reverse order with id 2, then a second "b" with id 1 arrives last. Sorted
  // by name and then id they are a2, b1, b2, c2, d2, e2, f2, and the cut after five drops e2 and
  // f2. Ordering by name alone would leave the place of b1 and b2 open.
  for (const char* name : {"f", "e", "d", "c", "b", "a"}) containers.push_back(entry("2", name));
  containers.push_back(entry("1", "b"));
  keep_first_docker_containers(containers);
  std::vector<std::string> kept;
  // Name and id are joined so that one comparison covers the selection, the order and the tie
  // between the two "b" entries.
  for (const auto& c : containers) kept.push_back(c.name + c.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"a2", "b1", "b2", "c2", "d2"}));
}

TEST(DockerRecords, ListDocumentsThatFailWhole) {
  const std::string good =
      R"({"Id":"a","Names":["/x"],"Image":"i","State":"running","Status":"Up"})";
  // Whitespace after the closing bracket is accepted, and so is a record without Ports. The table
  // below holds the near misses: a second value after the list, and Ports given as null.
  EXPECT_TRUE(read_docker_container_list("[" + good + "]  \n"));
  // One bad record rejects the whole list: in the case with Id 7 the record before it is valid,
  // yet nothing is returned. Numbers are checked for type as well as range, so 80.5 is a wrong
  // type for a port and 70000 a wrong value, being above 65535.
  const struct {
    std::string text;
    std::string error_start;
  } cases[] = {
      {R"([{"Id":"a","Names":[],"State":"s","Status":"t"}])", "missing field `Image`"},
      {R"([{"Id":"a","Id":"b","Names":[],"Image":"i","State":"s","Status":"t"}])",
       "duplicate field `Id`"},
      {"[" + good + "] []", "trailing characters"},
      {R"([["a",[],"i","s","t"]])", "invalid type: sequence, expected struct DockerContainerSummary"},
      {R"([{"Id":"a","Names":[],"Image":"i","State":"s","Status":"t","Ports":null}])",
       "invalid type: null, expected a sequence"},
      {R"([{"Id":"a","Names":[],"Image":"i","State":"s","Status":"t","Ports":[{"PrivatePort":70000,"Type":"tcp"}]}])",
       "invalid value: integer `70000`, expected u16"},
      {R"([{"Id":"a","Names":[],"Image":"i","State":"s","Status":"t","Ports":[{"PrivatePort":80.5,"Type":"tcp"}]}])",
       "invalid type: floating point `80.5`, expected u16"},
      {"[" + good + "," + R"({"Id":7})" + "]", "invalid type: integer `7`, expected a string"},
      {R"({"Id":"a"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto read = read_docker_container_list(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_TRUE(read.error().starts_with(c.error_start)) << read.error();
    // The position is checked only for being there, so the table does not have to spell out lines
    // and columns.
    EXPECT_NE(read.error().find(" at line "), std::string::npos) << read.error();
  }
}

TEST(DockerRecords, Cgroup1Statistics) {
  DockerContainer container;
  // No earlier sample is passed in, so the CPU figure below can only come from the two samples
  // inside the document.
  apply_docker_stats(container, stats_of(fixture("stats_cgroup1.json")), std::nullopt);
  EXPECT_EQ(container.memory_usage_bytes, 1048576u);
  EXPECT_EQ(container.memory_limit_bytes, 2147483648u);
  EXPECT_EQ(container.network_rx_bytes, 1100u);
  EXPECT_EQ(container.network_tx_bytes, 2200u);
  EXPECT_EQ(container.block_read_bytes, 4096u);  // Sync and Total are not counted
  EXPECT_EQ(container.block_write_bytes, 8192u);
  EXPECT_EQ(container.pids, 3u);
  EXPECT_FLOAT_EQ(container.cpu_percent, 80.0f);  // the document's own previous sample
}

TEST(DockerRecords, Cgroup2OneShotStatistics) {
  const auto stats = stats_of(fixture("stats_cgroup2_oneshot.json"));
  DockerContainer first;
  // The same statistics are applied to two containers, and only the sample passed in differs. That
  // isolates its effect on the CPU figure: 0 without it, 40 with it.
  apply_docker_stats(first, stats, std::nullopt);
  EXPECT_EQ(first.block_read_bytes, 65536u);  // lower-case ops count
  EXPECT_EQ(first.block_write_bytes, 4096u);
  EXPECT_EQ(first.network_rx_bytes, 1500u);
  EXPECT_EQ(first.pids, 7u);
  EXPECT_EQ(first.cpu_percent, 0.0f);  // no previous sample anywhere yet
  DockerContainer second;
  apply_docker_stats(second, stats, DockerCpuSample{1'000'000, 9'990'000'000});
  EXPECT_FLOAT_EQ(second.cpu_percent, 40.0f);  // 1e6 / 1e7 x 4 CPUs
  // This is the pair of total and system time that a later refresh passes in as its previous
  // sample.
  EXPECT_EQ(docker_cpu_sample(stats), (DockerCpuSample{2'000'000, 10'000'000'000}));
}

TEST(DockerRecords, StoppedContainerStatisticsReadAsZero) {
  DockerContainer container;
  // Set to a value other than zero, so the comparison below shows that applying the statistics
  // overwrites an old figure instead of leaving it.
  container.cpu_percent = 5;
  apply_docker_stats(container, stats_of(fixture("stats_cgroup2_stopped.json")), DockerCpuSample{});
  EXPECT_EQ(container, (DockerContainer{}));
  // The blocks have to be present but may be empty objects. A missing "networks" reads as an empty
  // map, while the missing block I/O list stays unset.
  const auto empty = stats_of(
      R"({"cpu_stats":{"cpu_usage":{"total_usage":0}},"precpu_stats":{"cpu_usage":{"total_usage":0}},)"
      R"("memory_stats":{},"blkio_stats":{},"pids_stats":{}})");
  EXPECT_TRUE(empty.networks.empty());
  EXPECT_FALSE(empty.blkio_stats.io_service_bytes_recursive);
}

TEST(DockerRecords, CpuPercentage) {
  // percpu is the length of the per-CPU list. Its entries are all 1 because only their count
  // matters when online_cpus is zero or missing.
  auto stats = [](std::uint64_t total, std::optional<std::uint64_t> system,
                  std::optional<std::uint32_t> cpus, std::size_t percpu, std::uint64_t pre_total,
                  std::optional<std::uint64_t> pre_system) {
    DockerContainerStats s;
    s.cpu_stats = {{total, std::vector<std::uint64_t>(percpu, 1)}, system, cpus};
    s.precpu_stats = {{pre_total, {}}, pre_system, std::nullopt};
    return s;
  };
  // The common step is 1'000'000 of CPU time over 10'000'000 of system time, a ratio of 0.1: times
  // 100 and 8 CPUs it is 80, with 4 CPUs 40, with one 10. Where both previous samples exist, the
  // document's pair gives 500'000 / 10'000'000 x 8 = 40 and the caller's would give 80, so the
  // result tells which was used. A total below the previous one reads as 0, where an unsigned
  // difference would wrap.
  const struct {
    const char* why;
    DockerContainerStats stats;
    std::optional<DockerCpuSample> previous;
    float percent;
  } cases[] = {
      {"eight online CPUs", stats(3'000'000, 10'010'000'000, 8, 0, 2'000'000, 10'000'000'000), {}, 80},
      {"online 0 counts the per-CPU list", stats(3'000'000, 10'010'000'000, 0, 4, 2'000'000, 10'000'000'000), {}, 40},
      {"neither gives one CPU", stats(3'000'000, 10'010'000'000, {}, 0, 2'000'000, 10'000'000'000), {}, 10},
      {"equal totals", stats(2'000'000, 10'010'000'000, 8, 0, 2'000'000, 10'000'000'000), {}, 0},
      {"restarted container", stats(1'000, 10'010'000'000, 8, 0, 2'000'000, 10'000'000'000), {}, 0},
      {"system time not moving", stats(3'000'000, 10'000'000'000, 8, 0, 2'000'000, 10'000'000'000), {}, 0},
      {"no previous anywhere", stats(3'000'000, 10'010'000'000, 8, 0, 0, {}), {}, 0},
      {"own previous sample", stats(3'000'000, 10'010'000'000, 8, 0, 0, {}),
       DockerCpuSample{2'000'000, 10'000'000'000}, 80},
      {"document pair wins over own sample", stats(3'000'000, 10'010'000'000, 8, 0, 2'500'000, 10'000'000'000),
       DockerCpuSample{2'000'000, 10'000'000'000}, 40},
      {"no current system time", stats(3'000'000, {}, 8, 0, 0, {}), DockerCpuSample{2'000'000, 0}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(docker_cpu_percent(c.stats, c.previous), c.percent) << c.why;
  }
}

TEST(DockerRecords, SumsSaturate) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Without saturation the received bytes would wrap to 4 and the read bytes to 8. "Read" and
  // "READ" add to the same sum, a "Write" entry without a value adds nothing, and the entry with a
  // value of 3 but no op counts for neither direction.
  const auto stats = stats_of(
      R"({"cpu_stats":{"cpu_usage":{"total_usage":0}},"precpu_stats":{"cpu_usage":{"total_usage":0}},)"
      R"("memory_stats":{},"pids_stats":{},"networks":{"a":{"rx_bytes":18446744073709551615,"tx_bytes":1},)"
      R"("b":{"rx_bytes":5,"tx_bytes":2}},"blkio_stats":{"io_service_bytes_recursive":[)"
      R"({"op":"Read","value":18446744073709551615},{"op":"READ","value":9},{"op":"Write"},{"value":3}]}})");
  DockerContainer container;
  apply_docker_stats(container, stats, std::nullopt);
  EXPECT_EQ(container.network_rx_bytes, kMax);
  EXPECT_EQ(container.network_tx_bytes, 3u);
  EXPECT_EQ(container.block_read_bytes, kMax);
  EXPECT_EQ(container.block_write_bytes, 0u);
}

TEST(DockerRecords, StatsDocumentsThatFailWhole) {
  // Both CPU blocks are valid here and shared by the object cases, so each error comes from the
  // part added after them.
  const std::string cpu = R"("cpu_stats":{"cpu_usage":{"total_usage":1}},"precpu_stats":{"cpu_usage":{"total_usage":0}})";
  // A whole number in exponent form is still a floating point value: 1e3 is refused for an integer
  // field and reported as 1000.0. An array is refused in place of an object, even with one element
  // for each block.
  const struct {
    std::string text;
    std::string error_start;
  } cases[] = {
      {"{" + cpu + R"(,"memory_stats":{},"blkio_stats":{}})", "missing field `pids_stats`"},
      {"{" + cpu + R"(,"memory_stats":null,"blkio_stats":{},"pids_stats":{}})",
       "invalid type: null, expected struct DockerMemoryStats"},
      {"{" + cpu + R"(,"memory_stats":{"usage":-1},"blkio_stats":{},"pids_stats":{}})",
       "invalid value: integer `-1`, expected u64"},
      {"{" + cpu + R"(,"memory_stats":{},"blkio_stats":{},"pids_stats":{},"networks":{"eth0":{"rx_bytes":1}}})",
       "missing field `tx_bytes`"},
      {"{" + cpu + R"(,"memory_stats":{},"blkio_stats":{},"pids_stats":{"current":1e3}})",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"([{},{},{},{},{},{}])", "invalid type: sequence, expected struct DockerContainerStats"},
  };
  for (const auto& c : cases) {
    auto read = read_docker_container_stats(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_TRUE(read.error().starts_with(c.error_start)) << read.error();
  }
}

}  // namespace
}  // namespace halvern_core::adapters
