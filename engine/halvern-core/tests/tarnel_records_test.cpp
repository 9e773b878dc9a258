// The Tarnel records read leniently from parsed tool results: defaults for missing
// members, null only for optional ones, exact integer ranges, any number for the cost,
// repeated keys, and the snapshot's deep copies.
// Records are built with designated initializers naming only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "halvern/core/tarnel/records.h"
#include "halvern/model/json_parse.h"

namespace halvern_core::tarnel {
namespace {

using halvern_model::Json;

// Parses literal JSON text and reads a record from it, so that each table row can check one
// outcome, a value or a refusal. Parse errors and record errors come back through the same string
// error, so a row that expects a refusal only checks that no value came out. The second test uses
// no JSON: it edits a copied snapshot and checks that the source keeps its values.
template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
  const auto value = halvern_model::parse_json_limited(text);
  if (!value) return std::unexpected(value.error());
  return read_tarnel<T>(*value);
}

TEST(TarnelRecords, ReadLenientlyWithExactRanges) {
  const struct {
    // Names the row in a failure message. Most rows hold a label here, and the text that is really
    // read sits inside the check.
    const char* json;
    // Held as a function so that the read runs in the loop below, under the row's trace, and not
    // while the table is built.
    std::function<bool()> check;  // true when the outcome is right
  } cases[] = {
      {R"({"tab_id":"t1"})", [] { return read_text<TarnelTab>(R"({"tab_id":"t1"})") == TarnelTab{.tab_id = "t1"}; }},
      {"tab without tab_id", [] { return !read_text<TarnelTab>(R"({"title":"x"})"); }},
      {"list with one bad tab",
       [] { return !read_text<std::vector<TarnelTab>>(R"([{"tab_id":"a"},{"title":"x"}])"); }},
      {"window_id null", [] { return !read_text<TarnelTab>(R"({"tab_id":"t1","window_id":null})"); }},
      {"ai_provider null",
       [] {
         const auto tab = read_text<TarnelTab>(R"({"tab_id":"t1","ai_provider":null})");
         // Both halves count: the read has to succeed, and the null has to leave the optional
         // empty. The same null for window_id, one row up, fails the whole tab.
         return tab && !tab->ai_provider;
       }},
      {"window_id past u32", [] { return !read_text<TarnelTab>(R"({"tab_id":"t1","window_id":4294967296})"); }},
      {"window_id max",
       [] { return read_text<TarnelTab>(R"({"tab_id":"t1","window_id":4294967295})")->window_id == 4294967295u; }},
      {"window_id 3.0", [] { return !read_text<TarnelTab>(R"({"tab_id":"t1","window_id":3.0})"); }},
      {"title a number", [] { return !read_text<TarnelTab>(R"({"tab_id":"t1","title":3})"); }},
      {"total_cost 2", [] { return read_text<TarnelRepoStats>(R"({"total_cost":2})")->total_cost == 2.0f; }},
      {"total_cost 0.1", [] { return read_text<TarnelRepoStats>(R"({"total_cost":0.1})")->total_cost == 0.1f; }},
      {"total_tokens -1", [] { return !read_text<TarnelRepoStats>(R"({"total_tokens":-1})"); }},
      {"total_tokens max",
       [] {
         // This is 2^64 - 1, which a double cannot hold and would round to 2^64. Equality shows
         // that the digits stay an exact integer from parser to record.
         return read_text<TarnelRepoStats>(R"({"total_tokens":18446744073709551615})")->total_tokens ==
                18446744073709551615u;
       }},
      {"pending_approval null, active_run empty",
       [] {
         const auto s = read_text<TarnelRuntimeSessionStatus>(R"({"pending_approval":null,"active_run":{}})");
         // Null and an empty object differ: null leaves pending_approval unset, while {} gives a
         // present active_run whose missing duration reads as 0. The missing state reads as empty
         // text.
         return s && s->state.empty() && !s->pending_approval && s->active_run &&
                s->active_run->duration_so_far_ms == 0;
       }},
      {"unknown members skipped",
       [] { return read_text<TarnelSession>(R"({"session_id":"s","extra":[1,2]})")->session_id == "s"; }},
      {"session without session_id", [] { return !read_text<TarnelSession>(R"({"provider":"claude"})"); }},
      {"a repeated key: the later wins",
       [] { return read_text<TarnelSession>(R"({"session_id":"a","session_id":"b"})")->session_id == "b"; }},
      {"camel-case run keys",
       [] {
         const auto run = read_text<TarnelRun>(R"({"startedAt":"s","endedAt":"e","sessionID":"id","provider":"p"})");
         // The braces fill TarnelRun in declaration order, and the four values all differ, so two
         // keys stored in each other's field would also fail here.
         return run && *run == TarnelRun{"s", "e", "id", "p"};
       }},
      {"snake-case run keys are not the run's", [] { return !read_text<TarnelRun>(R"({"session_id":"x"})")->session_id; }},
      {"a record as an array", [] { return !read_text<TarnelTab>(R"(["t1"])"); }},
      {"boolean as a number", [] { return !read_text<TarnelTabStatus>(R"({"is_at_prompt":1})"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_TRUE(c.check());
  }
}

TEST(TarnelRecords, SnapshotCopiesAreIndependent) {
  TarnelSnapshot cached;
  cached.tabs.push_back(TarnelTab{.tab_id = "t1", .title = "one"});
  cached.tab_statuses["t1"].title = "status";
  cached.repo_events["/r"].push_back(TarnelRepoEvent{"idle", ""});
  TarnelSnapshot copy = cached;
  // The three edits reach a vector element, a map value and a vector inside a map. A copy that
  // shared any of these would change cached too.
  copy.tabs[0].title = "changed";
  copy.tab_statuses["t1"].title = "changed";
  copy.repo_events["/r"][0].type = "changed";
  EXPECT_EQ(cached.tabs[0].title, "one");
  EXPECT_EQ(cached.tab_statuses["t1"].title, "status");
  EXPECT_EQ(cached.repo_events["/r"][0].type, "idle");
}

}  // namespace
}  // namespace halvern_core::tarnel
