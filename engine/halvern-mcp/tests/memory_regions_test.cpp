/*
 * Checks the way from a process's smaps text to the memory report of an entity. Each mapping
 * becomes a typed row string, rows read back into byte counts, and equal types are summed over
 * processes, ranked and cut to a limit. The report then joins those regions with the resident and
 * footprint figures of a snapshot entity. Most tests write smaps text made by one helper into a
 * temporary tree, which a FileReader rooted there reads as if it were the process table; one test
 * measures a real child process instead.
 */
#include "halvern/mcp/reports/process/memory/memory_regions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/platform/testing/temp_tree.h"
#include "process_child.h"

namespace halvern_mcp::reports::process::memory {
namespace {

using halvern_platform::FileReader;
using halvern_platform::testing::TempTree;

// The number goes through floating point before it is scaled, so fractions and exponents are
// accepted: "1.5M" is 1.5 * 1048576 = 1572864, and "1e3K" is 1000 * 1024 = 1024000. Results
// outside the 64-bit range hold at its ends instead of wrapping: 20000000T is about 2.2e19, above
// the maximum of about 1.8e19, and -5K gives 0. Text without a readable number counts as 0, so a
// caller cannot tell it from a true zero.
TEST(ParseVmmapBytes, ReadsNumberAndOneLetterBinaryUnit) {
  const struct {
    const char* word;
    std::uint64_t bytes;
  } cases[] = {
      {"16K", 16384},
      {"1.5M", 1572864},
      {"2G", 2147483648ull},
      {"1T", 1099511627776ull},
      {"0K", 0},
      {"12", 12},
      {"3k", 3072},   // the unit reads in upper case
      {"7KB", 7},     // a two-letter unit multiplies by 1
      {"KB", 0},      // letters only
      {"", 0},
      {"0.5", 1},     // halves round away from zero
      {"2.4", 2},
      {"+4K", 4096},
      {"-5K", 0},     // negative holds at zero
      {"1e3K", 1024000},
      {"x1K", 0},     // the number does not read
      {"1e400", std::numeric_limits<std::uint64_t>::max()},
      {"1e-400K", 0},
      {"20000000T", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_vmmap_bytes(c.word), c.bytes) << c.word;
}

TEST(ReadRegionRow, TakesTypeWordsBeforeTheRangeAndFourSizes) {
  // The type is made of the words ahead of the range, blanks included. What follows the closing
  // bracket, here permissions and trailing blanks, has no effect on the result.
  const auto two_words = read_region_row("MALLOC metadata   7f00-7f10 [ 16K 8K 4K 0K ] rw-/rwx SM=PRV  \t");
  ASSERT_TRUE(two_words);
  EXPECT_EQ(*two_words, (RegionRow{"MALLOC metadata", 16384, 8192, 4096, 0}));

  // Words after the range before the brackets do not join the type; extra sizes are ignored.
  const auto after_range = read_region_row("__TEXT 1000-2000 ffff-eeee label [ 1M 1M 0K 1K 9K ]");
  ASSERT_TRUE(after_range);
  // The sizes are virtual, resident, dirty and swapped, in that order. The fourth, 1K, becomes
  // 1024 and the fifth, 9K, is dropped.
  EXPECT_EQ(*after_range, (RegionRow{"__TEXT", 1048576, 1048576, 0, 1024}));

  // Each line breaks one rule of the row form. The second has a proper range and four sizes and is
  // refused for its type words alone, so a heading cannot turn up as a region type.
  const char* not_rows[] = {
      "Stack 7f00-7f10 [ 16K 8K 4K ]",                    // three sizes
      "REGION TYPE 7f00-7f10 [ 1K 1K 1K 1K ]",            // the column header itself
      "REGION TYPE START - END [ VSIZE RSDNT DIRTY SWAP ]",  // range heading is no range
      "7f00-7f10 [ 1K 1K 1K 1K ]",                        // no type
      "heap 7f00-7f10 1K 1K 1K 1K",                       // no brackets
      "heap 7f00-7f10 [ 1K 1K 1K 1K",                     // no closing bracket
      "heap 7f00- [ 1K 1K 1K 1K ]",                       // empty piece
      "heap 7g00-7f10 [ 1K 1K 1K 1K ]",                   // not hexadecimal
      "",
  };
  for (const char* line : not_rows) EXPECT_FALSE(read_region_row(line)) << line;
}

// One mapping of smaps with the given header and sizes in kB.
std::string mapping(const std::string& header, int size, int rss, int private_dirty, int shared_dirty, int swap) {
  // The five sizes passed in are the ones the tests vary. The fixed keys stay in because some have
  // names close to the wanted ones: KernelPageSize ends in "Size" and Pss differs from Rss by one
  // letter, and both hold 4 kB, so a reader that matched keys loosely would give wrong sums. Note
  // that private_dirty comes before shared_dirty in the parameters but after it in the text.
  return header + "\nSize:             " + std::to_string(size) + " kB\nKernelPageSize:        4 kB\nRss:    " +
         std::to_string(rss) + " kB\nPss:                   4 kB\nShared_Clean:          0 kB\nShared_Dirty:   " +
         std::to_string(shared_dirty) + " kB\nPrivate_Clean:         0 kB\nPrivate_Dirty:   " +
         std::to_string(private_dirty) + " kB\nAnonymous:             0 kB\nSwap:      " + std::to_string(swap) +
         " kB\nSwapPss:               0 kB\nLocked:                0 kB\nTHPeligible:           0\nVmFlags: rd wr mr mw me ac \n";
}

TEST(SmapsRegionRows, EveryMappingBecomesARowTypedByTheTable) {
  // The type follows from the name where that is telling, otherwise from the permissions. An
  // unnamed mapping is "reserved" with ---p and "anonymous" with rw-p; the same libc file is code
  // with r-xp, data with rw-p and read-only data with r--p. Shared mappings of ordinary files are
  // "mapped file", yet those under /dev/shm, /memfd: or /SYSV are "shared memory" although they
  // have the same rw-s permissions as cache.db.
  const struct {
    const char* header;
    const char* type;
  } cases[] = {
      {"55d0c0a00000-55d0c0a21000 rw-p 00000000 00:00 0                          [heap]", "heap"},
      {"7ffd5a000000-7ffd5a021000 rw-p 00000000 00:00 0                          [stack]", "stack"},
      {"7ffd5a100000-7ffd5a102000 r-xp 00000000 00:00 0                          [vdso]", "kernel shared"},
      {"7ffd5a102000-7ffd5a104000 r--p 00000000 00:00 0                          [vvar]", "kernel shared"},
      {"ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]", "kernel shared"},
      {"7f0000000000-7f0000100000 ---p 00000000 00:00 0 ", "reserved"},
      {"7f0000100000-7f0000200000 rw-p 00000000 00:00 0 ", "anonymous"},
      {"7f0000200000-7f0000300000 rw-p 00000000 00:00 0                          [anon:v8 heap]", "anonymous"},
      {"7f0000300000-7f0000400000 rw-s 00000000 00:19 4242                       /dev/shm/pulse-shm-1", "shared memory"},
      {"7f0000400000-7f0000500000 rw-s 00000000 00:01 77                         /memfd:wayland (deleted)", "shared memory"},
      {"7f0000500000-7f0000600000 rw-s 00000000 00:01 32768                      /SYSV00000000 (deleted)", "shared memory"},
      {"7f0000600000-7f0000700000 rw-s 00000000 00:01 1024                       /dev/zero (deleted)", "shared memory"},
      {"7f0000700000-7f0000800000 rw-s 100000000 00:06 612                       /dev/dri/renderD128", "graphics"},
      {"7f0000800000-7f0000900000 rw-s 00000000 00:06 700                        /dev/nvidia0", "graphics"},
      {"7f0000900000-7f0000a00000 r-xp 00028000 fe:00 332835                     /usr/lib/x86_64-linux-gnu/libc.so.6", "code"},
      {"7f0000a00000-7f0000b00000 rw-p 001f0000 fe:00 332835                     /usr/lib/x86_64-linux-gnu/libc.so.6", "data"},
      {"7f0000b00000-7f0000c00000 r--p 00000000 fe:00 332835                     /usr/lib/x86_64-linux-gnu/libc.so.6", "read-only data"},
      {"7f0000c00000-7f0000d00000 rw-s 00000000 fe:00 99                         /home/dev/My Files/cache.db", "mapped file"},
      {"7f0000d00000-7f0000e00000 r--s 00000000 fe:00 98                         /usr/share/fonts/a.ttf", "mapped file"},
  };
  std::string smaps;
  // Different numbers for each key show up a mix-up between columns. Dirty is the sum of private
  // and shared, so 12 + 4 must come out as 16K.
  for (const auto& c : cases) smaps += mapping(c.header, 1024, 512, 12, 4, 8);
  const auto rows = smaps_region_rows(smaps);
  // Fatal on purpose: the loop below pairs rows with cases by index, which is valid only when the
  // counts agree.
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Reading the row back ties the writer and the reader together: a two-word type such as
    // "kernel shared" has to survive the trip through text.
    const auto row = read_region_row(rows[i]);
    ASSERT_TRUE(row) << rows[i];
    EXPECT_EQ(*row, (RegionRow{cases[i].type, 1024u * 1024, 512u * 1024, 16u * 1024, 8u * 1024})) << rows[i];
  }
  // The exact text is fixed here as well, since a change made to writer and reader alike would
  // pass the round trip above.
  EXPECT_EQ(rows[0], "heap 55d0c0a00000-55d0c0a21000 [ 1024K 512K 16K 8K ]");
  EXPECT_EQ(rows[2], "kernel shared 7ffd5a100000-7ffd5a102000 [ 1024K 512K 16K 8K ]");
}

TEST(SmapsRegionRows, KeyLinesBeforeAnyMappingAndMissingKeysCountZero) {
  // The leading Size belongs to no mapping and must not leak into the first one, whose own Size is
  // absent and reads 0K. The garbage line does not end a mapping or start one, carriage returns
  // are tolerated, and the last header counts although no newline or key line follows it.
  const auto rows = smaps_region_rows(
      "Size: 99 kB\n"
      "7f00-7f10 rw-p 00000000 00:00 0 \r\n"
      "Rss: 8 kB\r\n"
      "garbage line\n"
      "7f10-7f20 r--p 00000000 fe:00 12 /lib/a.so");
  EXPECT_EQ(rows, (std::vector<std::string>{"anonymous 7f00-7f10 [ 0K 8K 0K 0K ]",
                                            "read-only data 7f10-7f20 [ 0K 0K 0K 0K ]"}));
}

TEST(RegionTypeRules, NameRulesComeBeforeThePermissionRules) {
  const auto rules = region_type_rules();
  // Splits the table at the first rule that does not look at the name. From there to the end no
  // name rule may follow. In a table tried from the top, a permission rule placed earlier could
  // claim a mapping such as [heap] with rw-p before its name was looked at.
  const auto first_other = std::find_if(rules.begin(), rules.end(), [](const RegionTypeRule& rule) {
    return rule.match != RegionMatch::NameIs && rule.match != RegionMatch::NameStartsWith;
  });
  EXPECT_TRUE(std::all_of(first_other, rules.end(), [](const RegionTypeRule& rule) {
    return rule.match != RegionMatch::NameIs && rule.match != RegionMatch::NameStartsWith;
  }));
  // New rules belong above this entry, which has to stay last.
  EXPECT_EQ(rules.back().region_type, "mapped file");
}

// tree_ has to stay declared before files_: members are initialised in declaration order, and
// files_ takes its root from tree_.path().
class RegionFixture : public ::testing::Test {
 protected:
  void write_smaps(std::uint32_t pid, const std::string& text) {
    tree_.write("proc/" + std::to_string(pid) + "/smaps", text);
  }
  TempTree tree_;
  FileReader files_{tree_.path()};
};

TEST_F(RegionFixture, SumsEqualTypesAcrossProcessesAndRanksByResidentThenVirtualThenName) {
  // Expected sums over both processes: code has 200 + 300 = 500K virtual and 50 + 50 = 100K
  // resident; anonymous has 100 + 50 = 150K virtual, 40 + 10 = 50K resident, 3 + 2 = 5K dirty and
  // 1K swapped; heap has 300K and 50K; reserved has 300K and nothing resident.
  write_smaps(100, mapping("1000-2000 rw-p 00000000 00:00 0 ", 100, 40, 0, 0, 0) +
                       mapping("2000-3000 rw-p 00000000 00:00 0 [heap]", 300, 50, 0, 0, 0) +
                       mapping("3000-4000 r-xp 00000000 fe:00 5 /usr/bin/a", 200, 50, 0, 0, 0));
  write_smaps(200, mapping("5000-6000 rw-p 00000000 00:00 0 ", 50, 10, 3, 2, 1) +
                       mapping("6000-7000 r-xp 00000000 fe:00 6 /usr/bin/b", 300, 50, 0, 0, 0) +
                       mapping("7000-8000 ---p 00000000 00:00 0 ", 300, 0, 0, 0, 0));

  // The limit of 10 lies above the four types present, so nothing is cut.
  auto regions = vmmap_regions_for_processes(files_, {100, 200}, 10);
  ASSERT_TRUE(regions) << regions.error();
  // code 100K resident; anonymous and heap 50K each, heap larger in virtual size...
  std::vector<std::string> types;
  for (const auto& region : *regions) types.push_back(region.region_type);
  EXPECT_EQ(types, (std::vector<std::string>{"code", "heap", "anonymous", "reserved"}));
  EXPECT_EQ((*regions)[0], (MemoryRegionBreakdown{"code", 500 * 1024, 100 * 1024, 0, 0}));
  EXPECT_EQ((*regions)[2], (MemoryRegionBreakdown{"anonymous", 150 * 1024, 50 * 1024, 5 * 1024, 1024}));

  // ...and with equal resident and virtual sizes the names decide.
  write_smaps(300, mapping("1000-2000 rw-p 00000000 00:00 0 [stack]", 64, 8, 0, 0, 0) +
                       mapping("2000-3000 rw-p 00000000 00:00 0 [heap]", 64, 8, 0, 0, 0));
  auto tied = vmmap_regions_for_processes(files_, {300}, 5);
  ASSERT_TRUE(tied);
  ASSERT_EQ(tied->size(), 2u);
  // The stack was written first, so input order would put it on top; the name order puts "heap"
  // ahead.
  EXPECT_EQ((*tied)[0].region_type, "heap");

  // A limit of 0 is raised to 1, so a caller that asks for none still gets the largest type.
  auto one = vmmap_regions_for_processes(files_, {100, 200}, 0);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].region_type, "code");

  // No pids is a success with an empty list, unlike a pid that cannot be read.
  auto none = vmmap_regions_for_processes(files_, {}, 5);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(RegionFixture, AnyUnreadablePidFailsTheWholeCall) {
  write_smaps(100, mapping("1000-2000 rw-p 00000000 00:00 0 ", 100, 40, 0, 0, 0));
  // Pid 100 can be read, yet its regions are not returned as a partial answer. The message names
  // the pid that failed and carries the system's text for the cause.
  auto regions = vmmap_regions_for_processes(files_, {100, 4242}, 10);
  ASSERT_FALSE(regions);
  EXPECT_TRUE(regions.error().starts_with("memory regions of pid 4242: ")) << regions.error();
  EXPECT_NE(regions.error().find("No such file or directory"), std::string::npos) << regions.error();

  // An empty smaps (a kernel thread, a zombie) is no failure.
  write_smaps(101, "");
  auto empty = vmmap_regions_for_processes(files_, {101}, 10);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// Other mappings of a live process vary from run to run, so the figures are checked as lower
// bounds and relations and not as exact values.
TEST(MemoryRegionsReal, ChildAnonymousMemoryAndSharedFileBesideOurOwnRegions) {
  TempTree tree;
  // 1 << 20 bytes is 1 MiB, the least virtual size the "mapped file" type must show below.
  tree.write("shared.bin", std::string(1 << 20, 'q'));
  halvern_mcp::testing::TestChild child(halvern_mcp::testing::TestChild::Ready{}, "memory-map",
                                        {tree.at("shared.bin")});
  ASSERT_TRUE(child.started());

  auto alone = vmmap_regions_for_processes({child.pid()}, 100);
  ASSERT_TRUE(alone) << alone.error();
  // A type that is absent gives a breakdown with zero sizes, so a missing region fails the
  // comparison that uses it instead of dereferencing the end iterator.
  const auto find = [](const std::vector<MemoryRegionBreakdown>& regions, const std::string& type) {
    const auto found = std::find_if(regions.begin(), regions.end(),
                                    [&](const MemoryRegionBreakdown& r) { return r.region_type == type; });
    return found == regions.end() ? MemoryRegionBreakdown{} : *found;
  };
  const auto anonymous = find(*alone, "anonymous");
  // 32u << 20 is 32 MiB resident and 64u << 20 is 64 MiB virtual: an address range counts in full
  // as virtual, but as resident only where pages are present in memory.
  EXPECT_GE(anonymous.resident_bytes, 32u << 20);
  EXPECT_GE(anonymous.virtual_bytes, 64u << 20);
  EXPECT_GE(find(*alone, "mapped file").virtual_bytes, 1u << 20);
  EXPECT_GT(find(*alone, "code").resident_bytes, 0u);
  EXPECT_GT(find(*alone, "stack").virtual_bytes, 0u);
  for (const auto& region : *alone) EXPECT_LE(region.resident_bytes, region.virtual_bytes) << region.region_type;

  const auto own = static_cast<std::uint32_t>(::getpid());
  auto both = vmmap_regions_for_processes({child.pid(), own}, 100);
  ASSERT_TRUE(both) << both.error();
  // The child is measured a second time here, and this process can only add to its total.
  EXPECT_GE(find(*both, "anonymous").virtual_bytes, anonymous.virtual_bytes);
  // Our own code adds to the child's.
  EXPECT_GT(find(*both, "code").virtual_bytes, find(*alone, "code").virtual_bytes);
  // An empty list counts as sorted, so without this line the check below could pass on nothing.
  ASSERT_FALSE(both->empty());
  // Compares resident sizes alone; types with equal resident sizes are accepted in either order.
  EXPECT_TRUE(std::is_sorted(both->begin(), both->end(), [](const auto& a, const auto& b) {
    return a.resident_bytes > b.resident_bytes;
  }));
}

class EntityBreakdown : public ::testing::Test {
 protected:
  // Puts pid 300 ahead of pid 100 in the components, so that a report in ascending pid order can
  // be told from one that copies component order. Both processes have a heap of 8K virtual and 4K
  // resident, and pid 300 adds 2K of code, which ranks below the summed heap of 16K and 8K.
  void SetUp() override {
    source_.snapshot = halvern_model::testing::make_snapshot(2, 2);
    source_.snapshot.captured_at_millis = 1'700'000'000'000;
    auto& entity = source_.snapshot.entities[1];
    entity.entity_id = "app.editor";
    entity.display_name = "Editor";
    entity.metrics.memory_resident_bytes = 5000;
    entity.metrics.memory_physical_footprint_bytes = 7000;
    entity.components[0].process_id = 300;
    entity.components[1].process_id = 100;
    entity.components[1].kind = halvern_model::ComponentKind::Process;
    entity.components[0].kind = halvern_model::ComponentKind::Process;
    tree_.write("proc/100/smaps", mapping("1000-2000 rw-p 00000000 00:00 0 [heap]", 8, 4, 0, 0, 0));
    tree_.write("proc/300/smaps", mapping("1000-2000 rw-p 00000000 00:00 0 [heap]", 8, 4, 0, 0, 0) +
                                      mapping("3000-4000 r-xp 00000000 fe:00 5 /usr/bin/a", 2, 2, 0, 0, 0));
  }
  halvern_mcp::testing::FakeDataSource source_;
  TempTree tree_;
  FileReader files_{tree_.path()};
};

TEST_F(EntityBreakdown, FillsTheReportFromTheSnapshotAndTheRegions) {
  auto report = build_entity_memory_breakdown(source_, "app.editor", 1, files_);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->captured_at_millis, 1'700'000'000'000u);
  EXPECT_EQ(report->display_name, "Editor");
  EXPECT_EQ(report->process_ids, (std::vector<std::uint32_t>{100, 300}));
  // The entity's own totals come from the snapshot and are not the sum of the regions: 5000 here,
  // against 8192 resident bytes in the heap row.
  EXPECT_EQ(report->resident_bytes, 5000u);
  EXPECT_EQ(report->physical_footprint_bytes, 7000u);
  EXPECT_EQ(report->memory_metric_note, kMemoryNoteWithFootprint);
  EXPECT_NE(report->memory_metric_note.find("follows Linux task footprint"), std::string::npos);
  // With a limit of 1 the code region is cut and the heap of both processes remains.
  ASSERT_EQ(report->regions.size(), 1u);
  EXPECT_EQ(report->regions[0], (MemoryRegionBreakdown{"heap", 16 * 1024, 8 * 1024, 0, 0}));
  // One read of the snapshot serves the whole report. This is checked ahead of the further builds
  // below, which use the same source.
  EXPECT_EQ(source_.calls(), (std::vector<std::string>{"latest_snapshot"}));

  // A footprint of 0 is taken as not available and selects the other note.
  source_.snapshot.entities[1].metrics.memory_physical_footprint_bytes = 0;
  auto without = build_entity_memory_breakdown(source_, "app.editor", 5, files_);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->memory_metric_note, kMemoryNoteWithoutFootprint);
  EXPECT_EQ(without->regions.size(), 2u);

  auto json = memory_breakdown_json(source_, "app.editor", 0, files_);
  ASSERT_TRUE(json);
  EXPECT_TRUE(json->starts_with(R"({"captured_at_millis":1700000000000,"entity_id":"app.editor",)")) << *json;
  EXPECT_NE(json->find(R"("regions":[{"region_type":"heap",)"), std::string::npos) << *json;
  // Searches the whole text, so it holds only as long as no other field, the note included,
  // contains the word "code".
  EXPECT_EQ(json->find("code"), std::string::npos) << "top 0 keeps one region type";
}

// The steps change one shared snapshot in turn, so their order matters: each case starts from the
// state the previous one left.
TEST_F(EntityBreakdown, ErrorsNameTheEntityOrPassThrough) {
  // The id is compared as given; the trailing blank is not trimmed and comes back in the message.
  EXPECT_EQ(build_entity_memory_breakdown(source_, "app.editor ", 1, files_).error(), "Unknown entity_id: app.editor ");
  EXPECT_EQ(memory_breakdown_json(source_, "nope", 1, files_).error(), "Unknown entity_id: nope");

  // With no component of kind Process left there is no pid to look at. That is an error of its
  // own, worded with the display name and not the entity id.
  for (auto& component : source_.snapshot.entities[1].components) {
    component.kind = halvern_model::ComponentKind::AdapterContext;
  }
  EXPECT_EQ(build_entity_memory_breakdown(source_, "app.editor", 1, files_).error(),
            "Entity Editor has no attributed process IDs to inspect.");

  // One process component is back, but its pid has no smaps in the tree, so the region error
  // passes through with its own prefix.
  source_.snapshot.entities[1].components[0].kind = halvern_model::ComponentKind::Process;
  source_.snapshot.entities[1].components[0].process_id = 999;
  EXPECT_TRUE(build_entity_memory_breakdown(source_, "app.editor", 1, files_)
                  .error()
                  .starts_with("memory regions of pid 999: "));

  // A failing source is reported in its own words, even though the entity looked for would
  // otherwise be found.
  source_.errors["latest_snapshot"] = "engine is stopped";
  EXPECT_EQ(memory_breakdown_json(source_, "app.editor", 1, files_).error(), "engine is stopped");
}

}  // namespace
}  // namespace halvern_mcp::reports::process::memory
