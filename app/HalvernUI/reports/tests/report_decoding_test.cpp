// The key conversion, the result table of decoding and error text, and the decoder's
// rules that documents built from the tables do not reach: repeated keys, bad text,
// nesting, top-level lists and the keys of a map.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/ffi/records.h"
#include "report_test_support.h"

namespace halvern_ui {
namespace {

using halvern_ffi::JsonQueryResult;

// Pins down how report text from the engine becomes a model or a message, using small hand-written
// documents. It starts with the conversion of snake-case keys to field names, then passes a
// JsonQueryResult made by result() through the functions that yield a model, an error text or
// both. Later tests hand text straight to the decoder, with and without its cause, taking deep
// process trees from nestedTree(), and the last one goes the other way through encodeReport().
// kStack and kStackMissingKey are shared as the decodable and the undecodable document.
TEST(ReportKeyConversion, RulesOneToFour) {
  // Underscores at either end are kept and those between words vanish, a run counting as one:
  // "_x_y__" gives "_xY__". The first word stays as written, so "Entity_id" gives "EntityId". A
  // later word has its first letter raised if that is an ASCII letter: "a_1b" gives "a1b", and the
  // accented word in the last row stays lower case. A key of nothing but underscores comes back
  // whole.
  const struct {
    std::string_view key;
    std::string_view name;
  } cases[] = {
      {"", ""},
      {"_", "_"},
      {"___", "___"},
      {"summary", "summary"},
      {"entityId", "entityId"},
      {"entity_id", "entityId"},
      {"wakeups_per_second", "wakeupsPerSecond"},
      {"memory_physical_footprint_bytes", "memoryPhysicalFootprintBytes"},
      {"a__b", "aB"},
      {"a___b__c", "aBC"},
      {"_x_y", "_xY"},
      {"__x_y", "__xY"},
      {"x_y_", "xY_"},
      {"_x_y__", "_xY__"},
      {"_x", "_x"},
      {"x_", "x_"},
      {"a_1b", "a1b"},
      {"a_Bc", "aBc"},
      {"Entity_id", "EntityId"},
      {"caf\xC3\xA9_\xC3\xA9t\xC3\xA9", "caf\xC3\xA9\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(convertFromSnakeCase(c.key), c.name) << "key \"" << c.key << "\"";
}

// Holds the four required keys and leaves out the optional queue_label, so it decodes. Tests below
// cut off its last character or append to it, which relies on the text ending in exactly one
// closing brace.
constexpr std::string_view kStack =
    R"({"thread_label":"main","sample_count":3,"top_frames":["a"],"classification":"cpu-work"})";
// Well-formed JSON that fails just for want of "classification", which separates a model failure
// from a syntax failure such as "not json".
constexpr std::string_view kStackMissingKey = R"({"thread_label":"main","sample_count":3,"top_frames":[]})";

// Takes optionals so that a missing text and an empty one stay two different inputs; the tables
// below depend on that difference.
JsonQueryResult result(std::optional<std::string> json, std::optional<std::string> error) {
  return JsonQueryResult{.json = std::move(json), .error_message = std::move(error)};
}

// The decoder and the message function are called separately on one result, and the message
// function is not told whether decoding worked. That is why kStackMissingKey without an engine
// error gives neither a model nor a text here: a document is present, so the fallback stays out.
// readJsonQueryResult, tested next, closes this gap by doing both in one call.
TEST(ReportResults, TheTableOfModelAndErrorText) {
  const std::optional<std::string_view> fallback = "Fallback.";
  const struct {
    std::optional<std::string> json;
    std::optional<std::string> error;
    bool model;
    std::optional<std::string> text;
  } rows[] = {
      // decodable, no error or an empty one: the model, no text
      {std::string(kStack), std::nullopt, true, std::nullopt},
      {std::string(kStack), "", true, std::nullopt},
      // not decodable: nothing at all
      {std::string(kStackMissingKey), std::nullopt, false, std::nullopt},
      {"not json", "", false, std::nullopt},
      // no document, or an empty one: the fallback
      {std::nullopt, std::nullopt, false, "Fallback."},
      {"", std::nullopt, false, "Fallback."},
      {std::nullopt, "", false, "Fallback."},
      {"", "", false, "Fallback."},
      // the engine's text wins, beside a model or not
      {std::string(kStack), "engine says", true, "engine says"},
      {std::string(kStackMissingKey), "engine says", false, "engine says"},
      {std::nullopt, " engine says ", false, " engine says "},
  };
  for (const auto& row : rows) {
    const JsonQueryResult r = result(row.json, row.error);
    // Names the row when a check fails, since the checks share their source lines across rows. An
    // absent text prints as a marker, which keeps it apart from an empty one.
    SCOPED_TRACE(row.json.value_or("<none>") + " / " + row.error.value_or("<none>"));
    EXPECT_EQ(decodeJsonQueryResult<SampledStackReportModel>(r).has_value(), row.model);
    EXPECT_EQ(jsonQueryErrorMessage(r, fallback), row.text);
  }
  // Absent is expected here, not an empty string: a present but empty text would not compare equal
  // to std::nullopt.
  EXPECT_EQ(jsonQueryErrorMessage(result(std::nullopt, std::nullopt), std::nullopt), std::nullopt)
      << "a request without fallback shows nothing";
}

// Read once, a result never ends with neither a report nor an error: a document that
// does not decode gives the fallback and the decoder's cause, so a view says so instead
// of showing a bare header. The engine's text and the fallback keep their rules.
TEST(ReportResults, AnUnreadableDocumentIsAnError) {
  const std::string fallback = "Fallback.";
  const std::string unreadable = "Fallback. Halvern could not read the engine's report: ";
  // An empty text in a row stands for no error at all, and a text beginning with unreadable asks
  // for a cause after it. For "{}" the expected start is the fallback, the fixed sentence and then
  // "missing field".
  const struct {
    std::optional<std::string> json;
    std::optional<std::string> error;
    bool model;
    std::string text;  // the whole text, or the start of it after `unreadable`
  } rows[] = {
      {std::string(kStack), std::nullopt, true, ""},
      {std::string(kStack), "", true, ""},
      {std::string(kStack), "engine says", true, "engine says"},
      {std::string(kStackMissingKey), std::nullopt, false, unreadable + "missing field"},
      {std::string(kStackMissingKey), "", false, unreadable + "missing field"},
      {"not json", std::nullopt, false, unreadable},
      {"{}", std::nullopt, false, unreadable + "missing field"},
      {std::string(kStackMissingKey), "engine says", false, "engine says"},
      {std::nullopt, std::nullopt, false, fallback},
      {"", std::nullopt, false, fallback},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json.value_or("<none>") + " / " + row.error.value_or("<none>"));
    // The result passed in is a temporary that is gone after this statement, so whatever read
    // keeps for the checks below must not point into it.
    const auto read = readJsonQueryResult<SampledStackReportModel>(result(row.json, row.error), fallback);
    EXPECT_EQ(read.report.has_value(), row.model);
    if (row.text.empty()) {
      EXPECT_EQ(read.error, std::nullopt);
      continue;
    }
    // Ends the test before the dereferences below if the error is absent; an EXPECT would carry on
    // and read an empty optional.
    ASSERT_TRUE(read.error);
    EXPECT_TRUE(read.error->starts_with(row.text)) << *read.error;
    if (row.text.starts_with(unreadable)) {
      // The "not json" row expects exactly the unreadable sentence as its start, so the check
      // above would accept a message with an empty cause. The size comparison demands at least one
      // more character.
      EXPECT_GT(read.error->size(), unreadable.size()) << "the cause is said";
      EXPECT_TRUE(read.error->ends_with(".")) << *read.error;
    }
  }
}

// This rule departs from jsonQueryErrorMessage in three of the rows: an engine text beside a
// decoded model is dropped, a document that does not decode brings the fallback, and a present but
// empty engine text is returned as it is instead of giving way to the fallback. Swapping the two
// functions in a caller therefore changes what is shown.
TEST(ReportResults, TheVariantRuleShowsAnErrorOnlyWithoutAModel) {
  const std::optional<std::string_view> fallback = "Could not look up resource holders.";
  const struct {
    std::optional<std::string> json;
    std::optional<std::string> error;
    std::optional<std::string> text;
  } rows[] = {
      {std::string(kStack), std::nullopt, std::nullopt},
      {std::string(kStack), "engine says", std::nullopt},
      {std::string(kStackMissingKey), std::nullopt, "Could not look up resource holders."},
      {std::string(kStackMissingKey), "engine says", "engine says"},
      {std::nullopt, std::nullopt, "Could not look up resource holders."},
      {std::nullopt, "", ""},  // any engine text that is present
  };
  for (const auto& row : rows) {
    const JsonQueryResult r = result(row.json, row.error);
    SCOPED_TRACE(row.json.value_or("<none>") + " / " + row.error.value_or("<none>"));
    // The verdict is worked out first and handed over as a plain bool, so the message depends on
    // what the caller says about decoding.
    const bool decoded = decodeJsonQueryResult<SampledStackReportModel>(r).has_value();
    EXPECT_EQ(jsonQueryVariantErrorMessage(r, decoded, fallback), row.text);
  }
}

// Whole sentences are compared, so changing one word or full stop of a constant fails here. The
// variant test above passes its own copy of the resource-holder sentence and would not notice such
// a change.
TEST(ReportResults, FallbackTexts) {
  EXPECT_EQ(kProcessTreeFallback, "Process-tree analysis is unavailable for this entity.");
  EXPECT_EQ(kAnomalyExplanationFallback, "Anomaly explanation is unavailable for this entity.");
  EXPECT_EQ(kMemoryBreakdownFallback, "Memory breakdown could not be collected.");
  EXPECT_EQ(kProfileFallback, "Sampled profile could not be collected.");
  EXPECT_EQ(kWakeupAttributionFallback, "Wakeup attribution could not be collected.");
  EXPECT_EQ(kSelfMemoryAttributionFallback, "Self memory attribution could not be collected.");
  EXPECT_EQ(kProcessInspectionFallback, "Process inspection could not be collected.");
  EXPECT_EQ(kOpenResourcesFallback, "Open files and sockets could not be collected.");
  EXPECT_EQ(kProcessSampleFallback, "Process sample could not be collected.");
  EXPECT_EQ(kResourceHoldersFallback, "Could not look up resource holders.");
  EXPECT_EQ(kEntityFilterFallback, "Filter could not be evaluated.");
  EXPECT_EQ(kPersistenceScanFallback, "Persistence scan could not be collected.");
  EXPECT_EQ(kSnapshotDiffFallback, "Persisted diff analysis could not be prepared.");
}

// A repeat fails the document even when both values are equal, so the decoder does not settle for
// the first or the last one.
TEST(ReportDecoder, AKeyRepeatedAsWrittenFailsTheDocument) {
  EXPECT_FALSE(decodeReportJson<SampledStackReportModel>(
      R"({"thread_label":"main","sample_count":3,"sample_count":3,"top_frames":[],"classification":"x"})"));
  // The model does not read "extra", yet repeating it fails: the rule also covers skipped keys of
  // the model's own object.
  EXPECT_FALSE(decodeReportJson<SampledStackReportModel>(
      R"({"thread_label":"main","sample_count":3,"top_frames":[],"classification":"x","extra":1,"extra":1})"));
  // The keys of "host" are data and not fields, so a check against the field table alone would
  // miss this repeat.
  EXPECT_FALSE(decodeReportJson<SnapshotDiffReportModel>(
      R"({"before_snapshot_millis":1,"after_snapshot_millis":2,"summary":{"host_summary":"h","entity_summary":"e"},)"
      R"("host":{"cpu_percent":{"before":1,"after":2,"delta":1},"cpu_percent":{"before":1,"after":2,"delta":1}},)"
      R"("entities":[]})"))
      << "a map key twice";
  // Keys alike after conversion inside an unknown object are not the model's business.
  EXPECT_TRUE(decodeReportJson<SampledStackReportModel>(
      R"({"thread_label":"m","sample_count":1,"top_frames":[],"classification":"x","other":{"a_b":1,"aB":2}})"));
}

TEST(ReportDecoder, TextThatIsNoUtf8OrNoJsonGivesNothing) {
  const std::string valid = std::string(kStack);
  // The control: the unchanged text decodes, so the two cases below that append to it fail because
  // of what follows the first document.
  EXPECT_TRUE(decodeReportJson<SampledStackReportModel>(valid));
  for (const std::string& text : {
           std::string(R"({"thread_label":"ma)") + "\xFF" + R"(in","sample_count":3,"top_frames":[],"classification":"x"})",
           std::string(R"({"thread_label":")") + "\xC0\xAF" + R"(","sample_count":3,"top_frames":[],"classification":"x"})",
           std::string(R"({"thread_label":")") + "\xED\xA0\x80" + R"(","sample_count":3,"top_frames":[],"classification":"x"})",
           std::string(R"({"thread_label":"\ud800","sample_count":3,"top_frames":[],"classification":"x"})"),
           std::string(R"({"thread_label":"main","sample_count":3,"top_frames":[],"classification":"x",})"),
           std::string(R"({'thread_label':"main"})"),
           std::string(R"({"thread_label":"main" /* comment */,"sample_count":3,"top_frames":[],"classification":"x"})"),
           valid + "x",
           valid + valid,
       }) {
    EXPECT_FALSE(decodeReportJson<SampledStackReportModel>(text)) << text;
  }
  // An escaped pair is one character, and bytes past U+007F arrive as written.
  const auto stack = decodeReportJson<SampledStackReportModel>(
      R"({"thread_label":"\ud83d\ude00 caf)" "\xC3\xA9" R"(","sample_count":3,"top_frames":[],"classification":"x"})");
  ASSERT_TRUE(stack);
  EXPECT_EQ(stack->threadLabel, "\xF0\x9F\x98\x80 caf\xC3\xA9");
}

// A process tree whose roots nest `levels` nodes deep.
std::string nestedTree(std::size_t levels, std::string_view deepestMemory) {
  // Stops right after the colon of self_memory_bytes so that the loop can give the last node a
  // different value. That key comes earlier in the engine's order, and the decoder accepts it here
  // as well.
  const std::string node =
      R"({"title":"t","relation":"child","owner_entity_id":"e","owner_display_name":"E","self_cpu_percent":0,)"
      R"("subtree_cpu_percent":0,"subtree_memory_bytes":1,"subtree_process_count":1,"badges":[],"self_memory_bytes":)";
  std::string text =
      R"({"captured_at_millis":1,"root_entity_id":"e","root_display_name":"E","seed_entity_ids":[],)"
      R"("expanded_entity_ids":[],"grouped_process_count":1,"expanded_process_count":1,"grouping_reasons":[],"roots":[)";
  // Each pass writes a node's fields and opens its children array, closing neither. With 2 levels
  // and "7" the first node gets 1 and the second 7. The value is pasted in without quotes, so a
  // caller can pass null, a fraction or a quoted text. With 0 levels the roots list stays empty.
  for (std::size_t i = 0; i < levels; ++i) {
    text += node + (i + 1 == levels ? std::string(deepestMemory) : "1") + R"(,"children":[)";
  }
  // Closes one array and one object per node, innermost first; the return then closes the roots
  // array and the document.
  for (std::size_t i = 0; i < levels; ++i) text += "]}";
  return text + "]}";
}

TEST(ReportDecoder, OneBadNodeDeepInATreeFailsTheWholeDocument) {
  const auto tree = decodeReportJson<EntityProcessTreeReportModel>(nestedTree(6, "7"));
  ASSERT_TRUE(tree);
  // Five steps down from the root reach the sixth node, the one that got 7. at() throws on a
  // missing level instead of reading past the end.
  const ProcessTreeNodeReportModel* node = &tree->roots.at(0);
  for (int depth = 1; depth < 6; ++depth) node = &node->children.at(0);
  EXPECT_EQ(node->selfMemoryBytes, 7u);
  EXPECT_TRUE(node->children.empty());

  // The last value is 2 to the 64th, one more than the largest unsigned 64-bit number. The bad
  // value sits in the sixth node, so its failure has to travel up through five parents.
  for (const std::string_view bad : {"-1", "1.5", "null", "\"7\"", "18446744073709551616"}) {
    EXPECT_FALSE(decodeReportJson<EntityProcessTreeReportModel>(nestedTree(6, bad))) << bad;
  }
}

TEST(ReportDecoder, NestingDeeperThanTheLimitFails) {
  // Each node is an object inside an array: two containers a level, below the document
  // object and the roots array.
  const std::size_t deepestAllowed = (kMaxReportNesting - 2) / 2;
  // Puts a floor under the constant itself: 4096 levels need 8194 containers, so a smaller limit
  // fails here even if the decoder obeys it.
  EXPECT_GE(deepestAllowed, 4096u) << "far beyond any real parent chain";
  EXPECT_TRUE(decodeReportJson<EntityProcessTreeReportModel>(nestedTree(deepestAllowed, "1")));
  const auto deeper = decodeReportJsonWithCause<EntityProcessTreeReportModel>(nestedTree(deepestAllowed + 1, "1"));
  ASSERT_FALSE(deeper);
  // Compared at the end because a cause can begin with the key concerned, as the table of causes
  // further down shows.
  EXPECT_TRUE(deeper.error().ends_with(kReportNestingCause)) << deeper.error();
  // Inside a key the model does not read as well.
  const std::string deepUnknown = std::string(kStack.substr(0, kStack.size() - 1)) + R"(,"x":)" +
                                  std::string(kMaxReportNesting, '[') + std::string(kMaxReportNesting, ']') + "}";
  // The closing brace of kStack is cut off to make room for "x". The arrays alone number
  // kMaxReportNesting and lie inside the document object, so the total is one over the limit.
  EXPECT_FALSE(decodeReportJson<SampledStackReportModel>(deepUnknown));
}

// Holds the decoder to a fixed depth beside the computed one above: 5000 levels take 10002
// containers, so a limit below that fails here although the floor of 4096 levels may still be met.
TEST(ReportDecoder, AProcessTreeFiveThousandLevelsDeepDecodes) {
  const auto tree = decodeReportJsonWithCause<EntityProcessTreeReportModel>(nestedTree(5000, "7"));
  // The streamed error() is evaluated just when the check fails, so it is not called on a result
  // that holds a tree.
  ASSERT_TRUE(tree) << tree.error();
  std::size_t depth = 0;
  const ProcessTreeNodeReportModel* deepest = nullptr;
  // Walks down by pointer, one level a turn, so measuring the depth needs no recursion. The
  // emptiness test must come first, because front() of an empty list is undefined.
  for (const auto* level = &tree->roots; !level->empty(); level = &level->front().children) {
    ++depth;
    deepest = &level->front();
  }
  EXPECT_EQ(depth, 5000u);
  ASSERT_NE(deepest, nullptr);
  EXPECT_EQ(deepest->selfMemoryBytes, 7u);
}

// A bad value is reported with the key as written, self_memory_bytes, but a missing field with its
// converted name, rootEntityId. The document in that row lacks eight fields, and the first in
// table order is named. The row with a repeated key lacks the same eight, yet the repeat is what
// gets reported.
TEST(ReportDecoder, TheCauseNamesTheFirstRuleTheDocumentBreaks) {
  const struct {
    std::string text;
    std::string cause;  // its start
  } cases[] = {
      {nestedTree(3, "-1"), "`self_memory_bytes`: a number beyond the field's range"},
      {nestedTree(3, "1.5"), "`self_memory_bytes`: a number with a fraction or an exponent does not fit the field"},
      {nestedTree(3, "null"), "`self_memory_bytes`: null where a value is required"},
      {nestedTree(3, "\"7\""), "`self_memory_bytes`: a text does not fit the field"},
      {R"({"captured_at_millis":1})", "missing field `rootEntityId` of EntityProcessTreeReportModel"},
      {R"({"captured_at_millis":1,"captured_at_millis":2})", "`captured_at_millis`: two keys of the object"},
      {R"({"captured_at_millis":1)", "[json.exception.parse_error"},
      {"", "[json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeReportJsonWithCause<EntityProcessTreeReportModel>(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_TRUE(decoded.error().starts_with(c.cause)) << decoded.error();
    EXPECT_FALSE(decodeReportJson<EntityProcessTreeReportModel>(c.text)) << "the same verdict without words";
  }
  // Control for the first four rows: the same three-level tree decodes once the number fits.
  EXPECT_TRUE(decodeReportJsonWithCause<EntityProcessTreeReportModel>(nestedTree(3, "1")));
}

TEST(ReportDecoder, TheAnomalyDocumentIsAListAtTheTop) {
  using Explanations = std::vector<AnomalyExplanationReport>;
  const auto empty = decodeReportJson<Explanations>("[]");
  ASSERT_TRUE(empty) << "an empty list is a model, not a failure";
  EXPECT_TRUE(empty->empty());

  // One complete explanation, kept as text so that the cases below can double it, wrap it in a
  // list or cut keys out. It shows both ways for an optional key to be absent:
  // recent_change_summary is missing and the event's entity_id is null.
  const std::string explanation =
      R"({"entity_id":"e1","display_name":"Editor","severity":"warning","summary":"s",)"
      R"("drivers":[{"metric":"cpu_percent","before":1,"after":3.5,"delta":2.5,"summary":"up"}],)"
      R"("supporting_events":[{"timestamp_millis":900,"severity":"info","source":"lifecycle",)"
      R"("entity_id":null,"title":"started","detail":"d"}]})";
  const auto two = decodeReportJson<Explanations>("[" + explanation + "," + explanation + "]");
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].id(), "e1");
  EXPECT_FALSE((*two)[0].recentChangeSummary) << "absent without recent_change_summary";
  EXPECT_EQ((*two)[0].drivers.at(0).id(), "cpu_percent");
  EXPECT_DOUBLE_EQ((*two)[0].drivers.at(0).after, 3.5);
  EXPECT_FALSE((*two)[0].supportingEvents.at(0).entityId) << "null is absent";

  EXPECT_FALSE(decodeReportJson<Explanations>(explanation)) << "one object is no list";
  // A null element is not skipped: it fails the list although the element before it is complete.
  EXPECT_FALSE(decodeReportJson<Explanations>("[" + explanation + ",null]"));
  std::string withoutDrivers = explanation;
  // Removes everything from the drivers key up to the next key, the comma between them included.
  // What is left is still valid JSON and so fails for the missing field, not for its syntax.
  withoutDrivers.erase(withoutDrivers.find(R"("drivers")"),
                       withoutDrivers.find(R"("supporting_events")") - withoutDrivers.find(R"("drivers")"));
  EXPECT_FALSE(decodeReportJson<Explanations>("[" + withoutDrivers + "]")) << "drivers are required";
  std::string withoutDetail = explanation;
  // 13 is the length of the searched text. Its leading comma goes too, because a comma left before
  // the brace would be a syntax error and hide what is tested.
  withoutDetail.replace(withoutDetail.find(R"(,"detail":"d")"), 13, "");
  EXPECT_FALSE(decodeReportJson<Explanations>("[" + explanation + "," + withoutDetail + "]"))
      << "an event without detail fails the list that holds it";
}

TEST(ReportDecoder, HostMapKeysStayWhileTheKeysOfItsValuesConvert) {
  // crossed_boot_boundary and before_boot_id are keys the model does not read: they are accepted
  // here and do not appear in the encoded text below.
  const auto diff = decodeReportJson<SnapshotDiffReportModel>(
      R"({"before_snapshot_millis":1000,"after_snapshot_millis":2000,"crossed_boot_boundary":false,)"
      R"("before_boot_id":null,"summary":{"host_summary":"h","entity_summary":"e"},)"
      R"("host":{"cpu_percent":{"before":10,"after":15,"delta":5,"percent_change":50},)"
      R"("memoryUsedBytes":{"before":0,"after":1,"delta":1,"percent_change":null}},"entities":[]})");
  ASSERT_TRUE(diff);
  ASSERT_EQ(diff->host.size(), 2u);
  EXPECT_EQ(diff->host.at("cpu_percent").percentChange, 50.0);
  EXPECT_FALSE(diff->host.at("memoryUsedBytes").percentChange);
  EXPECT_TRUE(diff->entities.empty());
  // An absent percentChange is left out rather than written as null, and 50.0 comes out as 50. The
  // output carries the converted field names, not the keys the engine sent, while the two map keys
  // stay as they came.
  EXPECT_EQ(encodeReport(*diff),
            R"({"beforeSnapshotMillis":1000,"afterSnapshotMillis":2000,"summary":{"hostSummary":"h",)"
            R"("entitySummary":"e"},"host":{"cpu_percent":{"before":10,"after":15,"delta":5,"percentChange":50},)"
            R"("memoryUsedBytes":{"before":0,"after":1,"delta":1}},"entities":[]})");

  EXPECT_TRUE(decodeReportJson<SnapshotDiffReportModel>(
      R"({"before_snapshot_millis":1,"after_snapshot_millis":2,"summary":{"host_summary":"h","entity_summary":"e"},)"
      R"("host":{},"entities":[]})"))
      << "an empty map and an empty list";
  EXPECT_FALSE(decodeReportJson<SnapshotDiffReportModel>(
      R"({"before_snapshot_millis":1,"after_snapshot_millis":2,"summary":{"host_summary":null,"entity_summary":"e"},)"
      R"("host":{},"entities":[]})"));
  EXPECT_FALSE(decodeReportJson<SnapshotDiffReportModel>(
      R"({"before_snapshot_millis":1,"after_snapshot_millis":2,"summary":{"host_summary":"h","entity_summary":"e"},)"
      R"("host":{"cpu_percent":null},"entities":[]})"))
      << "a map value is no optional";
}

TEST(ReportEncoder, ValuesJsonCannotHoldGiveNothing) {
  SampledStackReportModel stack{.threadLabel = "main\n\x01\"\\", .sampleCount = 1, .classification = "x"};
  EXPECT_EQ(encodeReport(stack),
            R"({"threadLabel":"main\n\u0001\"\\","sampleCount":1,"topFrames":[],"classification":"x"})");
  // The byte 0xFF is not valid UTF-8, and the encoder gives up the whole report instead of
  // replacing or dropping the byte.
  stack.threadLabel = "bad \xFF";
  EXPECT_FALSE(encodeReport(stack));

  SnapshotMetricDeltaReport delta{.before = 1, .after = 2, .delta = 1, .percentChange = 0.1};
  EXPECT_EQ(encodeReport(delta), R"({"before":1,"after":2,"delta":1,"percentChange":0.1})");
  // JSON has no notation for infinity. Writing null instead would read back as an absent
  // percentage, so no text is produced.
  delta.percentChange = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(encodeReport(delta));

  ProcessTreeNodeReportModel node;
  node.selfCpuPercent = 0.1f;  // written at its own width, as the engine writes it
  const auto written = encodeReport(node);
  ASSERT_TRUE(written);
  // Widened to double, 0.1f would print as 0.10000000149011612. The comma in the searched text
  // matters: without it that longer number would not be told apart from one starting with the same
  // digits.
  EXPECT_NE(written->find(R"("selfCpuPercent":0.1,)"), std::string::npos) << *written;
  node.subtreeCpuPercent = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(encodeReport(node));
}

}  // namespace
}  // namespace halvern_ui
