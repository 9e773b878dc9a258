// The search language: tokens, numbers, fields, regular expressions and the filter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "entity_fixtures.h"
#include "halvern/ui/format/testing/german_locale.h"
#include "halvern/ui/mainlistview/monitor_search.h"

namespace halvern_ui {

// GoogleTest finds this by the namespace of its argument, so it stands in halvern_ui beside the
// type and outside the unnamed namespace below, where that lookup would not see it.
void PrintTo(const SearchQueryError& error, std::ostream* out) { *out << error.message << " (" << error.column << ")"; }

namespace {

using halvern_bindings::ComponentKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntitySnapshot;
using testing::EntityFixture;

// The command line fills both detail and command_line. The copy into detail comes first, because
// cmd is moved from afterwards.
ComponentSnapshot process(std::uint32_t pid, std::string title, std::string user, std::string exe, std::string cmd) {
  ComponentSnapshot c;
  c.kind = ComponentKind::Process;
  c.title = std::move(title);
  c.detail = cmd;
  c.process_id = pid;
  c.user = std::move(user);
  c.executable_path = std::move(exe);
  c.command_line = std::move(cmd);
  return c;
}

// The numbers sit on either side of the limits in the query table: CPU 60, 70 and 1, memory 3 GB,
// 600 MB and 100 bytes. A changed value or an added entity changes the expected lists of several
// rows.
std::vector<EntitySnapshot> corpus() {
  auto safari = EntityFixture("safari", "Safari", 12).metrics(60, 3ull << 30, 3000);
  safari.entity.metrics.energy_nj_per_s = 5e5;
  safari.entity.metrics.process_count = 2;
  safari.entity.metrics.thread_count = 50;
  safari.entity.bundle_id = "com.apple.Safari";
  // "zz" occurs in this badge alone, so the query zz shows that badges are searched as text.
  safari.component(process(100, "Safari", "alice", "/usr/bin/safari", "safari --private")).badge("ai-session:zz");

  auto chrome = EntityFixture("chrome", "Google Chrome", 30).metrics(70, 600ull << 20, 10);
  chrome.entity.metrics.energy_nj_per_s = 2e6;
  chrome.entity.metrics.process_count = 5;
  chrome.entity.metrics.thread_count = 120;
  chrome.entity.friction.reasons = {"High CPU"};
  auto renderer = process(200, "chrome", "bob", "/opt/google/chrome/chrome", "chrome --type=renderer");
  renderer.cwd = "/home/bob";
  chrome.component(renderer);

  // Exactly 100 bytes, so mem>100b leaves it out: the comparison is strict.
  auto idle = EntityFixture("idle", "idle thing", 1).metrics(1, 100, 99);
  idle.entity.metrics.process_count = 1;
  idle.entity.metrics.thread_count = 2;
  idle.badge("daemon").component(process(300, "idle", "root", "/usr/sbin/idled", "idled"));

  // A CPU of NaN fails every ordered comparison, which is why cpu<inf lists the other three. The
  // name holds "/[/" and "a/b" for the queries that are read as text, and there is no process.
  auto odd = EntityFixture("odd", "weird /[/ name a/b", 0).metrics(std::nanf(""));
  return {safari, chrome, idle, odd};
}

// Keeps the order, so the expected lists also check that the filter returns entities in the order
// given.
std::vector<std::string> ids(const std::vector<EntitySnapshot>& entities) {
  std::vector<std::string> out;
  for (const auto& e : entities) out.push_back(e.entity_id);
  return out;
}

TEST(MonitorSearch, QueryTable) {
  using V = std::vector<std::string>;
  const V all{"safari", "chrome", "idle", "odd"};
  struct Case {
    const char* query;
    V expected;
  };
  // Terms are joined by "and". A pid matches by equality whatever the operator, so pid>100 and
  // pid<100 both find 100, and 300.7 is cut to 300. Texts are in lower case, so /Safari/ finds
  // nothing without the flag i. An expression that does not compile, such as /[/, is searched as
  // plain text. In /usr/bin/ the first token is the expression "usr" with the flags "bin", which
  // is how idle matches from /usr/sbin.
  const std::vector<Case> cases = {
      {"", all},
      {"  \t ", all},
      {"cpu>50 chrome", {"chrome"}},
      {"CPU>=5", {"safari", "chrome"}},
      {"cpu>=5", {"safari", "chrome"}},
      {"mem>=2GB", {"safari"}},
      {"mem>512", {"safari", "chrome"}},
      {"ram<100mb", {"idle", "odd"}},
      {"mem>100b", {"safari", "chrome"}},
      {"wakeups>2k", {"safari"}},
      {"cpu>1k", {}},
      {"cpu=>5", {}},
      {"pid>100", {"safari"}},
      {"pid<100", {"safari"}},
      {"pid=-5", {}},
      {"pid=5000000000", {}},
      {"pid=nan", {}},
      {"pid=300.7", {"idle"}},
      {"procs>3", {"chrome"}},
      {"processes>3", {"chrome"}},
      {"count>3", {"chrome"}},
      {"threads>=100", {"chrome"}},
      {"energy>1e6", {"chrome"}},
      {"friction==30", {"chrome"}},
      {"friction=12", {"safari"}},
      {"cpu>nan", {}},
      {"cpu<inf", {"safari", "chrome", "idle"}},
      {"cpu<=INFINITY", {"safari", "chrome", "idle"}},
      {"energy>-inf", all},
      {"cpu>0x1p5", {"safari", "chrome"}},
      {"name:safari", {"safari"}},
      {"name:CHROME", {"chrome"}},
      {"name:", {}},
      {"foo:bar", {}},
      {"user:ALICE", {"safari"}},
      {"path:google", {"chrome"}},
      {"cmd:renderer", {"chrome"}},
      {"command:private", {"safari"}},
      {"bundle:apple", {"safari"}},
      {"application:apple", {"safari"}},
      {"badge:dae", {"idle"}},
      {"origin:unknown", {}},
      {"origin:app", all},
      {"kind:daemon", {}},
      {"high", {"chrome"}},
      {"/home/bob", {"chrome"}},  // the regular expression "home" with the flags "bob"
      {"zz", {"safari"}},
      {"/chrom(e|ium)/", {"chrome"}},
      {"/Safari/", {}},
      {"/Safari/i", {"safari"}},
      {"/safari/", {"safari"}},
      {"/[/", {"odd"}},
      {"a/b", {"odd"}},
      {"/foo bar/", {}},
      {"/usr/bin/", {"safari", "idle"}},
      {"/idl(e|ed)/ root", {"idle"}},
  };
  const auto entities = corpus();
  for (const auto& c : cases) EXPECT_EQ(ids(filterEntities(entities, c.query)), c.expected) << c.query;
}

TEST(MonitorSearch, Tokens) {
  using V = std::vector<std::string>;
  struct Case {
    const char* query;
    V tokens;
  };
  // A slash opens an expression only at the start of a token, and blanks inside it belong to it.
  // Letters after the closing slash are flags, including letters outside ASCII: "/a/1" splits
  // before the digit, while "/usr/bin/" closes after "usr", takes "bin" as flags and leaves "/" as
  // a token. Without a closing slash, "/abc def" runs to the end.
  const std::vector<Case> cases = {
      {"/foo bar/", {"/foo bar/"}},
      {"/abc def", {"/abc def"}},
      {"/usr/bin/", {"/usr/bin", "/"}},
      {"a/b", {"a/b"}},
      {"x /y/i z", {"x", "/y/i", "z"}},
      {"  a\tb  ", {"a", "b"}},
      {"/a/1", {"/a/", "1"}},
      {"/\u00e9/i\u00fc x", {"/\u00e9/i\u00fc", "x"}},
      {"e\u0301/ /x/", {"e\u0301/", "/x/"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenizeSearchQuery(c.query), c.tokens) << c.query;
}

// What a query that cannot be read says, and the column it names; the queries that read
// say nothing (the placeholder's own, field matches of names outside the tables, paths and
// unclosed expressions, which are text).
TEST(MonitorSearch, ParseErrors) {
  struct Case {
    const char* query;
    std::optional<SearchQueryError> error;
  };
  // The column is given twice, in the sentence and as a number, and both are compared.
  const auto error = [](const char* message, std::size_t column) { return SearchQueryError{message, column}; };
  // Columns count from 1 and in characters, not bytes: after "été" and a blank, disk is at 5,
  // though its byte offset is 6. A bad number is placed at its value, 13 in "chrome mem>=2xb", and
  // a missing one just past the operator. A bad expression is placed at its closing slash, 7 in "x
  // /a(b/i". A long value is cut and ends in an ellipsis.
  const std::vector<Case> cases = {
      {"cpu>abc", error("Not a number: \u201cabc\u201d at column 5", 5)},
      {"chrome mem>=2xb", error("Not a number: \u201c2xb\u201d at column 13", 13)},
      {"cpu>", error("A number is missing after \u201ccpu>\u201d at column 5", 5)},
      {"WAKEUPS=", error("A number is missing after \u201cWAKEUPS=\u201d at column 9", 9)},
      {"pid=-5", error("Not a process id: \u201c-5\u201d at column 5", 5)},
      {"pid=nan", error("Not a process id: \u201cnan\u201d at column 5", 5)},
      {"gpu>50", error("Unknown field \u201cgpu\u201d at column 1; numbers compare with cpu, mem, energy, wakeups, "
                       "friction, procs, threads or pid", 1)},
      {"\u00e9t\u00e9 disk>=1m", error("Unknown field \u201cdisk\u201d at column 5; numbers compare with cpu, mem, "
                                        "energy, wakeups, friction, procs, threads or pid", 5)},
      {"/[/", error("The regular expression \u201c[\u201d does not compile at column 3", 3)},
      {"x /a(b/i", error("The regular expression \u201ca(b\u201d does not compile at column 7", 7)},
      {"cpu>" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       error("Not a number: \u201caaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u2026\u201d at column 5", 5)},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"origin:cli  cpu>50  path:/usr/bin", std::nullopt},
      {"mem>=2GB pid=412 energy>1e6 friction==30", std::nullopt},
      {"foo:bar localhost:8080 postgres:15 http://a", std::nullopt},
      {"cpu=>5 --jobs=4 --threads=auto =5 a=b", std::nullopt},
      {"/usr/lib/firefox /abc def", std::nullopt},
      {"/chrom(e|ium)/i chrome", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(searchQueryError(c.query), c.error) << c.query;
}

TEST(MonitorSearch, NumericValues) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    const char* field;
    std::optional<double> value;
  };
  // Units are powers of 1024 in any field: 2k wakeups are 2048. A bare number is in megabytes for
  // mem and ram, so 512 gives 512 * 1048576 = 536870912, and the suffix b asks for bytes. The
  // whole text has to be read: a blank at either end, a comma or a unit alone gives no value.
  const std::vector<Case> cases = {
      {"2GB", "mem", 2147483648.0}, {"512", "mem", 536870912.0}, {"100mb", "ram", 104857600.0},
      {"100b", "mem", 100.0},       {"2k", "wakeups", 2048.0},    {"1.5g", "cpu", 1.5 * 1073741824.0},
      {"5", "cpu", 5.0},            {"1e3", "cpu", 1000.0},       {"0x10", "cpu", 16.0},
      {"inf", "cpu", inf},          {"-Infinity", "cpu", -inf},   {" 5", "cpu", std::nullopt},
      {"5 ", "cpu", std::nullopt},  {"abc", "cpu", std::nullopt}, {"", "cpu", std::nullopt},
      {"kb", "mem", std::nullopt},  {"1,5", "cpu", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNumericValue(c.text, c.field), c.value) << c.text << " " << c.field;
  // Kept out of the table because NaN is not equal to itself. It parses as a value, which differs
  // from no value at all.
  const auto nan = parseNumericValue("NaN", "cpu");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));

  // The C locale's point, whatever the process's locale says.
  halvern_ui::testing::GermanLocale german;
  // Asserted, since without the German locale in force the two checks below would pass and prove
  // nothing about it.
  ASSERT_TRUE(german.active()) << german.failure();
  EXPECT_EQ(parseNumericValue("1.5", "cpu"), 1.5);
  // A parser that followed the locale would read this as one and a half.
  EXPECT_EQ(parseNumericValue("1,5", "cpu"), std::nullopt);
}

// The input is in mixed case and the expected texts are all in lower case, so a search need only
// lower its own words.
TEST(MonitorSearch, HaystacksAndOrigins) {
  auto entity = EntityFixture("e", "Name", 0).badge("B1").badge("b2");
  entity.entity.friction.reasons = {"R1", "r2"};
  auto c = process(7, "Title", "Root", "/Bin/X", "X --Y");
  c.cwd = "/Work";
  // The optional has to hold a value before its fields are set through the arrow.
  c.adapter_context = halvern_bindings::AdapterContextSnapshot{};
  c.adapter_context->url = "HTTP://A";
  c.adapter_context->session_id = "S";
  entity.component(c);
  // The order is part of the check. Badges and reasons are each joined with blanks into one text.
  // Repeats stay in the list: the command line comes twice because process() also puts it in
  // detail.
  EXPECT_EQ(entityTextHaystacks(entity),
            (std::vector<std::string>{"name", "b1 b2", "r1 r2", "origin:app", "app", "gui application process", "/bin/x",
                                      "app", "application", "title", "x --y", "/bin/x", "x --y", "/work", "root",
                                      "http://a", "s"}));

  // Other words for an origin lead to its one search value; a word that is none of them, such as
  // gpu, comes back unchanged.
  EXPECT_EQ(normalizedProcessOriginSearchValue("daemons"), "service");
  EXPECT_EQ(normalizedProcessOriginSearchValue("shell"), "cli");
  EXPECT_EQ(normalizedProcessOriginSearchValue("applications"), "app");
  EXPECT_EQ(normalizedProcessOriginSearchValue("gpu"), "gpu");
  ProcessOriginSummary summary;
  summary.kind = ProcessOriginKind::service;
  summary.searchTokens = {"origin:service", "host:Build-Box"};
  // "daemon" matches through its other name, service. "build-box" matches a token without its
  // "host:" prefix and in another case.
  EXPECT_TRUE(processOriginMatchesSearch(summary, "daemon"));
  EXPECT_TRUE(processOriginMatchesSearch(summary, "build-box"));
  EXPECT_FALSE(processOriginMatchesSearch(summary, "shell"));
}

// A classifier that counts its calls: the cache builds each entity's texts once per
// snapshot sequence.
struct CountingClassifier final : ProcessOriginClassifier {
  // Mutable because classify is const and still has to count.
  mutable int calls = 0;
  ProcessOriginSummary classify(const ProcessOriginSignals& signals) const override {
    ++calls;
    ProcessOriginSummary summary;
    // Only Safari counts as an app, so an origin query tells whether this classifier's answer was
    // used.
    summary.kind = signals.displayName == "Safari" ? ProcessOriginKind::app : ProcessOriginKind::cli;
    summary.searchTokens = {summary.kind == ProcessOriginKind::app ? "origin:app" : "origin:cli"};
    return summary;
  }
};

TEST(MonitorSearch, TextsAreBuiltOncePerSequenceAndEntity) {
  // Declared before the cache that calls it, so it is destroyed after the cache.
  CountingClassifier classifier;
  EntitySearchCache cache(classifier);
  const auto entities = corpus();
  EXPECT_EQ(ids(filterEntities(entities, "origin:apps", {.cache = &cache, .sequence = 4})), (std::vector<std::string>{"safari"}));
  // One call for each of the four entities. The second query has the same sequence and adds none;
  // the new sequence 5 builds all four again, which makes 8.
  EXPECT_EQ(classifier.calls, 4);
  EXPECT_EQ(ids(filterEntities(entities, "origin:term chrome", {.cache = &cache, .sequence = 4})),
            (std::vector<std::string>{"chrome"}));
  EXPECT_EQ(classifier.calls, 4);
  EXPECT_EQ(filterEntities(entities, "/e/", {.cache = &cache, .sequence = 5}).size(), 4u);
  EXPECT_EQ(classifier.calls, 8);
  // Still four entries, not eight: those of sequence 4 do not pile up beside the new ones.
  EXPECT_EQ(cache.size(), 4u);
}

// A runaway pattern runs out of its limits on each haystack and matches nothing there;
// the filter returns.
TEST(MonitorSearch, RunawayPatternIsNoMatch) {
  // The "!" after 64 letters makes the match fail at the end, and the nested repeats can split the
  // letters in exponentially many ways before giving up. "aaa" matches at the first try, so one
  // entity's runaway must not cost the other its match.
  std::vector<EntitySnapshot> entities{EntityFixture("bad", std::string(64, 'a') + "!"), EntityFixture("good", "aaa")};
  EXPECT_EQ(ids(filterEntities(entities, "/(a+)+$/")), (std::vector<std::string>{"good"}));
  EXPECT_EQ(ids(filterEntities(entities, "/((a|aa)+)+z/")), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace halvern_ui
