// The scan's pure pieces: classification rules, counts, path rules, file names, the
// document's key order, and the fingerprint with SipHash-1-3 checked against vectors
// made by an independent implementation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <fstream>
#include <sstream>

#include "halvern/mcp/reports/persistence/persistence_scan.h"

namespace {

using namespace halvern_mcp::reports::persistence;
using halvern_mcp::ProcessSignatureInfo;

// Baseline for the rule tests: a unit whose program is on disk, with the remaining fields left at
// their defaults. A case changes just what it is about, so a different verdict comes from that
// change.
PersistenceItem launch_item() {
  PersistenceItem item;
  item.kind = "launch-daemon";
  item.path = "/etc/systemd/system/a.service";
  item.program = "/usr/bin/a";
  item.program_exists = true;
  return item;
}

// Fills in the classification and leaves the rest of the info at its defaults, so the verdicts and
// counts checked here rest on that one text.
ProcessSignatureInfo signature(std::string classification) {
  ProcessSignatureInfo info;
  info.classification = std::move(classification);
  return info;
}

// Compares whole vectors, so the order of reasons and hints is part of what is checked, as well as
// their exact wording.
TEST(PersistenceRules, ClassifyAppliesEveryRuleInOrder) {
  struct Case {
    std::string name;
    std::function<void(PersistenceItem&)> change;
    bool deep;
    std::string risk;
    std::vector<std::string> reasons;
    std::vector<std::string> hints;
  };
  // The fallback hint, given when no rule added a hint. Having a reason does not prevent it:
  // "plain, deep" carries deep_reason and still gets keep.
  const std::string keep = "Keep cached unless it changes or starts consuming resources.";
  // Added in a fast scan to an item that is not is_apple. "recent vendor" shows the exception: its
  // one reason is the recent change.
  const std::string fast_reason = "Package not verified in fast scan; run Deep audit for package verification.";
  const std::string fast_hint = "Run Deep audit if this entry is unexpected.";
  // Added in a deep scan when the item has no signature. The cron case is exempt, since it gets
  // the shell text reason instead.
  const std::string deep_reason = "Deep audit could not verify this target against a package.";
  // In "missing, hidden, recent" four rules apply in turn: the missing target gives danger, and
  // the hidden place, the recent change and the fast scan then add their reasons without lowering
  // it. The risk is the highest level reached, not that of the last rule.
  const std::vector<Case> cases{
      {"plain, fast", [](PersistenceItem&) {}, false, "review", {fast_reason}, {fast_hint}},
      {"vendor, fast", [](PersistenceItem& i) { i.is_apple = true; }, false, "expected", {}, {keep}},
      {"plain, deep", [](PersistenceItem&) {}, true, "review", {deep_reason}, {keep}},
      {"disabled, no program", [](PersistenceItem& i) { i.disabled = true; i.program.reset(); i.program_exists.reset(); i.is_apple = true; },
       false, "expected",
       {"Disabled entry; retained for inventory but not expected to launch.",
        "No executable target could be resolved from this entry."},
       {keep}},
      {"missing, hidden, recent", [](PersistenceItem& i) { i.program_exists = false; i.hidden_location = true; i.recently_modified = true; },
       false, "danger",
       {"Target executable was not found on disk.", "Target lives outside the usual app/system locations.",
        "Entry or target changed within the last 7 days.", fast_reason},
       {"Remove or repair the stale launch item.", "Reveal the target and inspect ownership.",
        "Compare this item with your expected recent installs.", fast_hint}},
      {"recent vendor", [](PersistenceItem& i) { i.is_apple = true; i.recently_modified = true; }, false, "review",
       {"Entry or target changed within the last 7 days."}, {"Compare this item with your expected recent installs."}},
      {"cron", [](PersistenceItem& i) { i.kind = "cron"; i.program_exists.reset(); }, true, "warning",
       {"Cron runs shell text, so review the command rather than only the binary."}, {"Review the crontab command."}},
      {"package verified", [](PersistenceItem& i) { i.signature = signature("apple"); }, true, "expected", {}, {keep}},
      {"developer id", [](PersistenceItem& i) { i.signature = signature("developer_id"); }, true, "expected", {}, {keep}},
      {"unsigned", [](PersistenceItem& i) { i.signature = signature("unsigned"); }, true, "danger",
       {"Executable is not a verified package file."}, {"Inspect the binary before allowing it to auto-start."}},
      {"other class", [](PersistenceItem& i) { i.signature = signature("other"); }, true, "warning",
       {"Executable has an unusual package verification result."}, {"Check the package and provenance of the executable."}},
      {"unknown class", [](PersistenceItem& i) { i.signature = signature("unknown"); }, true, "expected",
       {"Executable package verification result is not recognized."}, {keep}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PersistenceItem item = launch_item();
    // Left-over reasons and hints must be gone after classify_item, which replaces both lists
    // instead of appending to them. This matters when an item is classified a second time.
    item.risk_reasons = {"stale"};
    item.action_hints = {"stale"};
    // Notes are not made by the risk rules, so classifying has to leave them as they are.
    item.notes = {"kept"};
    c.change(item);
    // The third argument is left at its default, under which a good signature on the program is
    // enough for "expected". The next test passes false and gets "review" for the same signatures.
    classify_item(item, c.deep);
    EXPECT_EQ(item.risk_level, c.risk);
    EXPECT_EQ(item.risk_reasons, c.reasons);
    EXPECT_EQ(item.action_hints, c.hints);
    EXPECT_EQ(item.notes, std::vector<std::string>{"kept"});
  }
}

// The third argument of classify_item is false here: the entry itself is not a verified package
// file. A packaged program started by such an entry gives at best "review", unless the item is
// marked is_apple.
TEST(PersistenceRules, ASignatureThatCannotVouchForTheEntryNeverMakesItExpected) {
  struct Case {
    std::string name;
    std::function<void(PersistenceItem&)> change;
    std::string risk;
    std::vector<std::string> reasons;
    std::vector<std::string> hints;
  };
  // Expected just for the classifications that would otherwise count in the entry's favour,
  // "apple" and "developer_id". An unsigned or unrecognized program has its own reason already.
  const std::string not_vouched =
      "Entry is not a verified package file, so the package of what it runs does not vouch for it.";
  const std::string check_entry = "Check who created this entry and what it runs.";
  // "hidden script" shows two rules adding up: the place gives a warning and the first reason,
  // then the missing vouching adds its reason and hint but leaves the higher risk alone. "unknown
  // class" keeps the wording of the previous test, while its risk goes from expected to review.
  const std::vector<Case> cases{
      {"package verified", [](PersistenceItem& i) { i.signature = signature("apple"); }, "review", {not_vouched},
       {check_entry}},
      {"developer id", [](PersistenceItem& i) { i.signature = signature("developer_id"); }, "review",
       {not_vouched}, {check_entry}},
      {"unknown class", [](PersistenceItem& i) { i.signature = signature("unknown"); }, "review",
       {"Executable package verification result is not recognized."},
       {"Keep cached unless it changes or starts consuming resources."}},
      {"unsigned", [](PersistenceItem& i) { i.signature = signature("unsigned"); }, "danger",
       {"Executable is not a verified package file."}, {"Inspect the binary before allowing it to auto-start."}},
      // A vendor folder marks the item whatever its package says.
      {"vendor folder", [](PersistenceItem& i) { i.signature = signature("apple"); i.is_apple = true; }, "expected",
       {}, {"Keep cached unless it changes or starts consuming resources."}},
      {"hidden script", [](PersistenceItem& i) { i.signature = signature("apple"); i.hidden_location = true; },
       "warning", {"Target lives outside the usual app/system locations.", not_vouched},
       {"Reveal the target and inspect ownership.", check_entry}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PersistenceItem item = launch_item();
    c.change(item);
    classify_item(item, true, false);
    EXPECT_EQ(item.risk_level, c.risk);
    EXPECT_EQ(item.risk_reasons, c.reasons);
    EXPECT_EQ(item.action_hints, c.hints);
  }
}

// A package's own unit may name a program of a package that is not installed: it cannot
// start, so the missing target is no danger there, while anywhere else it is.
TEST(PersistenceRules, AMissingProgramIsADangerUnlessThePackagedEntryNamedIt) {
  // The rule has to hold in both scan modes, so the two flags are crossed into four runs.
  for (const bool deep : {false, true}) {
    for (const bool packaged : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "deep " << deep << ", packaged " << packaged);
      PersistenceItem item = launch_item();
      item.program_exists = false;
      // The third and fourth arguments move together: a packaged entry is itself verified, and it
      // is the one that named the missing program.
      classify_item(item, deep, packaged, packaged);
      EXPECT_EQ(item.risk_level, packaged ? "review" : "danger");
      // Compares the first reason alone, because the fast and the deep scan add different texts
      // after it. The reason stays listed even where the risk is lowered to "review".
      EXPECT_EQ(item.risk_reasons.front(), "Target executable was not found on disk.");
    }
  }
}

// Items 2 and 3 keep the default risk "expected", which gives the count of 2. Item 0 is the one
// user-scope item, so the other three count as system scope.
TEST(PersistenceRules, SummaryCountsEachField) {
  std::vector<PersistenceItem> items(4, launch_item());
  items[0].risk_level = "danger";
  items[0].program_exists = false;
  items[0].is_user_scope = true;
  items[1].signature = signature("adhoc");
  items[1].risk_level = "warning";
  // Items 0 and 2 both lack a signature, yet unknown_signature_count is 1: a cron line is shell
  // text with no file to verify, so it is left out of that count.
  items[2].kind = "cron";
  items[2].recently_modified = true;
  items[3].signature = signature("apple");
  const auto summary = summarize_items(items);
  // Compares the whole struct at once, so a count that goes up by mistake fails the test just as a
  // missing one does.
  EXPECT_EQ(summary, (PersistenceScanSummary{.total_items = 4,
                                             .expected_count = 2,
                                             .review_count = 0,
                                             .warning_count = 1,
                                             .danger_count = 1,
                                             .recently_modified_count = 1,
                                             .user_scope_count = 1,
                                             .system_scope_count = 3,
                                             .missing_target_count = 1,
                                             .unknown_signature_count = 1,
                                             .unsigned_or_adhoc_count = 1}));
}

TEST(PersistenceRules, HiddenOrUnusualPaths) {
  // The path must begin with a slash to be judged at all, so blank, relative and space-led texts
  // give false. A system prefix outranks a dot name: /usr/lib/x/.helper is ordinary, while
  // /home/u/.local/bin/x is not. Plain /home/u/bin/x passes, but Downloads and Library count as
  // unusual without a dot.
  const std::vector<std::pair<std::string, bool>> cases{
      {"", false},
      {"   ", false},
      {"relative/.hidden/x", false},
      {" /tmp/x", false},
      {"/usr/bin/x", false},
      {"/usr/lib/x/.helper", false},
      {"/usr/share/x", false},
      {"/opt/vendor/bin/x", false},
      {"/snap/x/1/bin/x", false},
      {"/var/lib/flatpak/app/x", false},
      {"/usr/local/bin/x", false},
      {"/home/u/bin/x", false},
      {"/tmp/x", true},
      {"/var/tmp/x", true},
      {"/dev/shm/x", true},
      {"/run/user/1000/x", true},
      {"/home/u/.local/bin/x", true},
      {"/home/u/Downloads/x", true},
      {"/home/u/Library/Application Support/x", true},
  };
  for (const auto& [path, hidden] : cases) EXPECT_EQ(hidden_or_unusual_path(path), hidden) << path;
}

TEST(PersistenceRules, FileNamesAndLabels) {
  // A trailing slash or "." is dropped before the last part is taken, so "/a/b/." gives "b", while
  // ".." names nothing and gives no value. The byte 0xff is not valid UTF-8 and becomes U+FFFD, so
  // the name can stand in a JSON text.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"", std::nullopt},          {"/", std::nullopt},         {"/a/..", std::nullopt},
      {".", std::nullopt},         {"/usr/bin/x", "x"},         {"/a/b/", "b"},
      {"/a/b/.", "b"},             {"name", "name"},            {"/a/\xff", "\xef\xbf\xbd"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(file_name(path), name) << path;

  EXPECT_EQ(mechanism_label("launch-agent"), "systemd user unit");
  EXPECT_EQ(mechanism_label("user-launch-agent"), "User systemd unit");
  EXPECT_EQ(mechanism_label("system-launch-agent"), "Vendor systemd user unit");
  EXPECT_EQ(mechanism_label("login-item"), "Autostart entry");
  // A kind that is not known gets a general label and the owner "unknown" rather than an error.
  EXPECT_EQ(mechanism_label("mystery"), "Persistence Item");
  EXPECT_EQ(kind_owner("mystery"), "unknown");
  EXPECT_EQ(kind_owner("launch-daemon"), "machine");
}

// Builds the report by hand, without a scan. The summary is therefore not worked out from the
// items: total_items is 0 although one item is listed.
TEST(PersistenceRules, DocumentKeysInOrderWithNulls) {
  PersistenceScanReport report;
  report.scan_mode = "fast";
  report.cache_key = "0000000000000000";
  PersistenceItem item = launch_item();
  // An empty optional has to show up as a null value; leaving the key out would change the
  // document's shape for its readers.
  item.program_exists.reset();
  report.items.push_back(item);
  const std::string text = halvern_mcp::report_json_text(report);
  // A prefix match on the raw text pins the key order, which comparing parsed JSON objects would
  // not show.
  EXPECT_TRUE(text.starts_with(
      R"({"captured_at_millis":0,"scan_mode":"fast","scan_duration_millis":0,"cache_key":"0000000000000000",)"
      R"("deep_scan_available":false,"truncated":false,"summary":{"total_items":0,)"))
      << text;
  // Searched for rather than matched from the start, because the rest of the summary lies between
  // the two parts. It runs to the closing brace, so it also pins what follows the items.
  EXPECT_NE(text.find(R"({"kind":"launch-daemon","mechanism":"","owner":"","label":null,)"
                      R"("path":"/etc/systemd/system/a.service","program":"/usr/bin/a","program_name":null,)"
                      R"("run_at_load":null,"disabled":null,"source_modified_at_millis":null,"source_size_bytes":null,)"
                      R"("program_exists":null,"program_modified_at_millis":null,"program_size_bytes":null,)"
                      R"("signature":null,"is_apple":false,"risk_level":"expected","risk_reasons":[],)"
                      R"("action_hints":[],"hidden_location":false,"recently_modified":false,)"
                      R"("is_user_scope":false,"notes":[]}],"scanned_locations":[],"degraded":[]})"),
            std::string::npos)
      << text;
}

// Reads two digits at a time, so "0aff" gives the bytes 0x0a and 0xff. Empty text gives no bytes,
// and an odd last digit is dropped by the loop condition.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

TEST(PersistenceCacheKey, SipHashMatchesIndependentVectors) {
  // Without the variable the folder is looked up relative to the working directory, so the place
  // the test is started from matters.
  const char* fixtures = std::getenv("HALVERN_FIXTURES");
  std::ifstream file(std::string(fixtures ? fixtures : "fixtures") + "/persistence/siphash13_vectors.txt");
  // Stops here when the file cannot be opened; otherwise the loop would run zero times and the
  // failure would show up only as a low count.
  ASSERT_TRUE(file.good());
  std::size_t checked = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with('#')) continue;
    // The input in hex stands before the first space and the digest after it. A line that starts
    // with the space is the vector for empty input.
    const std::size_t space = line.find(' ');
    // Must stop the test: npos + 1 wraps round to 0, and the code below would then read the line
    // from its start as the digest.
    ASSERT_NE(space, std::string::npos) << line;
    const auto input = from_hex(std::string_view(line).substr(0, space));
    const auto digest = std::stoull(line.substr(space + 1), nullptr, 16);
    EXPECT_EQ(siphash13(input), digest) << line;
    ++checked;
  }
  // Guards against a cut-off vector file, with which the few remaining lines could all match and
  // the test would still pass.
  EXPECT_GE(checked, 65u);
}

TEST(PersistenceCacheKey, KeyCoversTheFieldsAndTellsAbsentFromEmpty) {
  // The degraded sources go into the key next to the items, as the last check of this test shows.
  const std::vector<DegradedSource> degraded{{"system-cron", "r"}};
  std::vector<PersistenceItem> items{launch_item()};
  const std::string base = scan_cache_key(items, degraded);
  // The same stream built by hand and hashed by python3's hash(bytes), PYTHONHASHSEED=0.
  EXPECT_EQ(base, "4c2f4472e31ffa93");
  EXPECT_EQ(scan_cache_key(items, degraded), base);

  // Each change is one the key must notice. Several differ from the base only in being set: a
  // modification time of 0, an empty program and disabled = false must not hash like an absent
  // value. The two program fields both become 5, so the key must also tell which field holds a
  // value.
  std::vector<std::function<void(PersistenceItem&)>> changes{
      [](PersistenceItem& i) { i.kind = "launch-agent"; },
      [](PersistenceItem& i) { i.path += "x"; },
      [](PersistenceItem& i) { i.program = ""; },
      [](PersistenceItem& i) { i.program.reset(); },
      [](PersistenceItem& i) { i.source_modified_at_millis = 0; },
      [](PersistenceItem& i) { i.source_size_bytes = 1; },
      [](PersistenceItem& i) { i.program_exists = false; },
      [](PersistenceItem& i) { i.program_modified_at_millis = 5; },
      [](PersistenceItem& i) { i.program_size_bytes = 5; },
      [](PersistenceItem& i) { i.disabled = false; },
  };
  // Collecting the keys in a set compares them with one another as well as with the base: two
  // changes that gave the same key would leave the set one short.
  std::set<std::string> keys{base};
  for (const auto& change : changes) {
    // Works on a copy so that the changes do not pile up; each key differs from the base by a
    // single field.
    std::vector<PersistenceItem> changed = items;
    change(changed[0]);
    keys.insert(scan_cache_key(changed, degraded));
  }
  EXPECT_EQ(keys.size(), changes.size() + 1);
  // Risk, labels and notes are not part of the fingerprint.
  items[0].risk_level = "danger";
  items[0].label = "x";
  // A cached report can thus be found again by what is on disk, whatever verdict or wording was
  // attached to the item.
  EXPECT_EQ(scan_cache_key(items, degraded), base);
  EXPECT_NE(scan_cache_key(items, {}), base);
}

}  // namespace
