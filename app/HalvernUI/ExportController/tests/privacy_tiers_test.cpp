// The privacy filter: the three tiers over the engine's own export texts, the rules one
// by one, and texts the filter must leave alone.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include "export_fixtures.h"
#include "halvern/model/testing/command_text_fixture.h"
#include "halvern/ui/format/platform_json.h"

namespace halvern_ui::testing {
namespace {

using Tier = ExportPrivacyTier;
using Json = nlohmann::json;

// Gives tests a parsed document, after checking that the filter's output is readable and already
// in the writer's form. Its failed checks don't stop the test: on unreadable output it returns
// JSON null, and a later at(pointer) on that null throws instead of comparing against nothing.
Json filtered(const std::string& text, Tier tier) {
  const std::string out = ExportController::exportControlledJson(text, tier);
  auto parsed = readPlatformJson(out);
  EXPECT_TRUE(parsed.has_value()) << out;
  // EXPECT_TRUE only records the failure and runs on, so this return is what keeps the empty
  // result from being dereferenced below.
  if (!parsed) return nullptr;
  // The writer's own form: writing the document again gives the same bytes.
  auto again = writePlatformJson(*parsed);
  EXPECT_TRUE(again.has_value());
  // The same guard for the second writing: a document that can't be written again is reported
  // once, and its empty result is not read.
  if (again) {
    EXPECT_EQ(*again, out);
  }
  return *parsed;
}

// One place in an engine text, named by a JSON pointer, with the value expected there at each
// filtering tier. The expected values are Json and not strings because the type counts: 4242 must
// stay a number, and a list may turn into a single string.
struct PointerCase {
  const char* pointer;
  Json redacted;
  Json operatorForm;
};

// Filters the text once per tier, then looks up every row in both results. Rows are spot checks: a
// member that no row names can change without failing here, so a new private field in the fixtures
// needs its own row.
void expectTiers(const std::string& text, const std::vector<PointerCase>& cases) {
  const Json original = Json::parse(text);
  const Json redacted = filtered(text, Tier::redacted);
  const Json operatorForm = filtered(text, Tier::operatorMode);
  for (const auto& row : cases) {
    const Json::json_pointer pointer(row.pointer);
    // Shows that the engine text really has the place, so a mistyped pointer is reported as such
    // and not as a filter fault. ASSERT leaves expectTiers at the first such row and skips the
    // remaining ones. If the filter itself dropped the member, at() below throws.
    ASSERT_TRUE(original.contains(pointer)) << row.pointer;
    EXPECT_EQ(redacted.at(pointer), row.redacted) << "redacted " << row.pointer;
    EXPECT_EQ(operatorForm.at(pointer), row.operatorForm) << "operator " << row.pointer;
  }
}

TEST(ExportPrivacyTiers, FullTierKeepsTheEngineTextByteForByte) {
  // Compares the strings themselves and not parsed documents: at this tier even a change of
  // spacing, member order or escaping is a failure.
  for (const std::string& text : {privateSnapshotText(), privateEventsText()}) {
    EXPECT_EQ(ExportController::exportControlledJson(text, Tier::full), text);
  }
}

TEST(ExportPrivacyTiers, SnapshotOfTheEngine) {
  const std::string redactedText = "<redacted>";
  const Json r = redactedText;
  // Some names hide their value whatever it says, others only for what the text holds. The
  // session's title "Refactor exports" stays at both tiers, while the second component's title,
  // which holds an address, is replaced at the redacted tier and cut to scheme and host at the
  // operator tier. The ports row points at the list and not into it, because the redacted tier
  // puts one string in place of the whole list; the operator tier keeps the list and replaces its
  // element.
  expectTiers(privateSnapshotText(),
              {
                  {"/sequence", 42, 42},
                  {"/host/frontmost_app_name", "Editor", "Editor"},
                  // The engine's snake_case names meet the run-together list.
                  {"/host/frontmost_window_title", r, r},
                  {"/entities/0/active_window_title", r, r},
                  {"/entities/0/display_name", "Editor", "Editor"},
                  {"/entities/0/executable_path", r, ".../editor"},
                  {"/entities/0/components/0/process_id", 4242, 4242},
                  {"/entities/0/components/0/user", "alice", "alice"},
                  {"/entities/0/components/0/launched_by", "bash (pid 4200)", "bash (pid 4200)"},
                  {"/entities/0/components/0/detail", r, ".../plan.md"},
                  {"/entities/0/components/0/command_line", r, "editor"},
                  {"/entities/0/components/0/cwd", r, ".../halvern"},
                  {"/entities/0/components/1/title", r, "https://mail.example.com"},
                  {"/entities/0/components/1/detail", r, ".../editor"},
                  {"/entities/0/components/1/adapter_context/url", r, "https://mail.example.com"},
                  {"/entities/0/components/1/adapter_context/session_id", r, r},
                  {"/entities/0/components/1/adapter_context/status", r, ".../editor.sock"},
                  {"/entities/0/components/1/adapter_context/ports", r, Json::array({r})},
                  {"/tarnel_sessions/0/title", "Refactor exports", "Refactor exports"},
                  {"/tarnel_sessions/0/session_id", r, r},
                  {"/tarnel_sessions/0/workspace_path", r, ".../halvern"},
                  {"/tarnel_sessions/0/repo_root", r, ".../halvern"},
                  // The temporary folder is a runtime location, private at both tiers.
                  {"/tarnel_sessions/0/last_active", r, ".../out.log"},
              });
}

TEST(ExportPrivacyTiers, DiagnosticsOfTheEngine) {
  const Json r = "<redacted>";
  // The root is a list, so pointers start with the event's index. A field's value is judged by the
  // text in its "key" member: under "path" the value shrinks to ".../history.db", while "900"
  // passes at both tiers. Events 1 and 2 get a fixed message, and the redacted tier empties their
  // field lists but leaves id, entity_id and level, so an event can still be identified.
  expectTiers(privateEventsText(),
              {
                  {"/0/message", "History write took 900 ms.", "History write took 900 ms."},
                  {"/0/fields/0/key", "path", "path"},
                  {"/0/fields/0/value", r, ".../history.db"},
                  {"/0/fields/1/value", "900", "900"},
                  {"/1/id", "diag-2", "diag-2"},
                  {"/1/entity_id", "app:org.example.Editor", "app:org.example.Editor"},
                  {"/1/message", "<redacted sensitive event>", "<sensitive event>"},
                  {"/1/fields", Json::array(),
                   Json::parse(R"([{"key":"window_title","value":"<redacted>"},
                                   {"key":"command_line","value":"editor"},
                                   {"key":"endpoint","value":"http://127.0.0.1"},
                                   {"key":"note","value":"plain words"}])")},
                  {"/2/message", "<redacted sensitive event>", "<sensitive event>"},
                  {"/2/fields", Json::array(), Json::array()},
                  {"/2/level", "error", "error"},
              });
}

TEST(ExportPrivacyTiers, OperatorEventInTheWritersForm) {
  // Takes the second event alone, in a list of one, to keep the expected text short.
  const std::string text = halvern_diagnostics::indented_json(std::vector{privateEvents()[1]});
  // Compares the complete text, which pins what a parsed comparison can't see: two-space indent, a
  // space on both sides of the colon, members in alphabetical order, "/" written as "\/", and no
  // line break at the end. Null members such as "adapter" are kept and not dropped.
  EXPECT_EQ(ExportController::exportControlledJson(text, Tier::operatorMode),
            "[\n"
            "  {\n"
            "    \"adapter\" : null,\n"
            "    \"capability\" : null,\n"
            "    \"entity_id\" : \"app:org.example.Editor\",\n"
            "    \"event_type\" : \"frontmost-changed\",\n"
            "    \"fields\" : [\n"
            "      {\n"
            "        \"key\" : \"window_title\",\n"
            "        \"value\" : \"<redacted>\"\n"
            "      },\n"
            "      {\n"
            "        \"key\" : \"command_line\",\n"
            "        \"value\" : \"editor\"\n"
            "      },\n"
            "      {\n"
            "        \"key\" : \"endpoint\",\n"
            "        \"value\" : \"http:\\/\\/127.0.0.1\"\n"
            "      },\n"
            "      {\n"
            "        \"key\" : \"note\",\n"
            "        \"value\" : \"plain words\"\n"
            "      }\n"
            "    ],\n"
            "    \"id\" : \"diag-2\",\n"
            "    \"level\" : \"info\",\n"
            "    \"message\" : \"<sensitive event>\",\n"
            "    \"sensitive\" : true,\n"
            "    \"sequence\" : null,\n"
            "    \"subsystem\" : \"engine\",\n"
            "    \"timestamp_millis\" : 1699999999000\n"
            "  }\n"
            "]");
}

// A whole small document and its expected form at each tier, all as JSON text. The expected texts
// may be laid out freely, since golden parses them and writes them again before the comparison.
struct ValueCase {
  const char* document;
  const char* redacted;
  const char* operatorForm;
};

// Each document filtered at the two tiers, compared as documents.
TEST(ExportPrivacyTiers, RulesOneByOne) {
  // The home folder comes from the account database and not from the environment. getpwuid returns
  // null for a user id without an entry, which happens in containers; "/root" then stands in, a
  // folder that the table below also expects to be recognised. The path is copied into a string
  // because getpwuid's result lives in storage that a later call may overwrite.
  const std::string home = [] {
    const passwd* entry = getpwuid(getuid());
    return std::string(entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/root");
  }();
  // Asked of the system, as it follows TMPDIR and can lie outside /tmp.
  const std::string temp = std::filesystem::temp_directory_path().string();
  const std::vector<ValueCase> cases = {
      // A value under a sensitive name goes whole, whatever its type, at the tier redacted.
      {R"({"command_line":"ls -la"})", R"({"command_line":"<redacted>"})", R"({"command_line":"ls"})"},
      {R"({"ports":["a","b"]})", R"({"ports":"<redacted>"})", R"({"ports":["<redacted>","<redacted>"]})"},
      {R"({"pid":4242})", R"({"pid":4242})", R"({"pid":4242})"},
      {R"({"executable_path":17})", R"({"executable_path":"<redacted>"})", R"({"executable_path":17})"},
      {R"({"cwd":""})", R"({"cwd":"<redacted>"})", R"({"cwd":""})"},
      {R"({"title":"see /Users/bob/x"})", R"({"title":"<redacted>"})", R"({"title":".../x"})"},
      {R"({"title":"https://example.com:8443/a?b#c"})", R"({"title":"<redacted>"})",
       R"({"title":"https://example.com"})"},
      {R"({"detail":"file:///home/alice/notes.txt"})", R"({"detail":"<redacted>"})", R"({"detail":".../notes.txt"})"},
      {R"({"executable_path":"/usr/bin/python3"})", R"({"executable_path":"<redacted>"})",
       R"({"executable_path":".../python3"})"},
      {R"({"command_line":"  /usr/bin/python3   -m http.server"})", R"({"command_line":"<redacted>"})",
       R"({"command_line":"python3"})"},
      {R"({"command_line":"   "})", R"({"command_line":"<redacted>"})", R"({"command_line":"command"})"},
      // Messages: replaced only when suspicious.
      {R"({"message":"all good"})", R"({"message":"all good"})", R"({"message":"all good"})"},
      {R"({"message":"wrote /var/log/x"})", R"({"message":"<redacted>"})", R"({"message":"<redacted>"})"},
      // The path form ignores a trailing "/"; nothing left is a redacted path.
      {R"({"cwd":"/home/alice/project/"})", R"({"cwd":"<redacted>"})", R"({"cwd":".../project"})"},
      {R"({"cwd":"/"})", R"({"cwd":"<redacted>"})", R"({"cwd":"<redacted path>"})"},
      // Hosts: no scheme gives https; no host is a redacted host.
      {R"({"url":"//example.com/a"})", R"({"url":"<redacted>"})", R"({"url":"https://example.com"})"},
      {R"({"endpoint_url":"http://user:pw@collector.local:4318/v1"})", R"({"endpoint_url":"<redacted>"})",
       R"({"endpoint_url":"http://collector.local"})"},
      {R"({"telemetryEndpoint":"localhost:4318"})", R"({"telemetryEndpoint":"<redacted>"})",
       R"({"telemetryEndpoint":"<redacted host>"})"},
      // Names compared without "_" and "-": the engine's names and hyphenated ones.
      {R"({"window_title":"Inbox"})", R"({"window_title":"<redacted>"})", R"({"window_title":"<redacted>"})"},
      {R"({"session_id":"s-1"})", R"({"session_id":"<redacted>"})", R"({"session_id":"<redacted>"})"},
      {R"({"entities_preview":[1]})", R"({"entities_preview":"<redacted>"})", R"({"entities_preview":[1]})"},
      {R"({"Command-Line":"git push"})", R"({"Command-Line":"<redacted>"})", R"({"Command-Line":"git"})"},
      // Linux homes and runtime folders inside a text.
      {R"({"detail":"failed to open /home/alice/x.txt"})", R"({"detail":"<redacted>"})", R"({"detail":".../x.txt"})"},
      {R"({"detail":"kept in /root/.cache/y"})", R"({"detail":"<redacted>"})", R"({"detail":".../y"})"},
      {R"({"detail":"bus at /run/user/1000/bus"})", R"({"detail":"<redacted>"})", R"({"detail":".../bus"})"},
      {R"({"detail":"socket halvern.sock"})", R"({"detail":"<redacted>"})", R"({"detail":".../socket halvern.sock"})"},
      // Secrets in any text that stays, whatever its name or depth; option names stay.
      {R"({"detail":"python3 w.py --password hunter2 -p S3cret -p 8080"})",
       R"({"detail":"python3 w.py --password <redacted> -p <redacted> -p 8080"})",
       R"({"detail":"python3 w.py --password <redacted> -p <redacted> -p 8080"})"},
      {R"({"notes":["curl -u ann:pw1 x"],"summary":{"text":"LANG=C GH_TOKEN=t2"}})",
       R"({"notes":["curl -u ann:<redacted> x"],"summary":{"text":"LANG=C GH_TOKEN=<redacted>"}})",
       R"({"notes":["curl -u ann:<redacted> x"],"summary":{"text":"LANG=C GH_TOKEN=<redacted>"}})"},
      // Sensitive events: the message and the fields; "sensitive": false is none.
      {R"({"sensitive":true,"message":"m","fields":[{"key":"cwd","value":"/home/a/b"},{"value":"v"},{"key":1}]})",
       R"({"sensitive":true,"message":"<redacted sensitive event>","fields":[]})",
       R"({"sensitive":true,"message":"<sensitive event>","fields":[{"key":"cwd","value":".../b"},{"key":"field","value":"v"},{"key":"field","value":""}]})"},
      {R"({"sensitive":true,"message":"m","fields":[1]})", R"({"sensitive":true,"message":"<redacted sensitive event>","fields":[]})",
       R"({"sensitive":true,"message":"<sensitive event>","fields":[]})"},
      {R"({"sensitive":true,"message":"m"})", R"({"sensitive":true,"message":"<redacted sensitive event>"})",
       R"({"sensitive":true,"message":"<sensitive event>"})"},
      {R"({"sensitive":false,"message":"m","fields":[{"key":"cwd","value":"b"}]})",
       R"({"sensitive":false,"message":"m","fields":[{"key":"cwd","value":"b"}]})",
       R"({"sensitive":false,"message":"m","fields":[{"key":"cwd","value":"b"}]})"},
  };
  // Each output in the writer's form of the expected document, byte for byte.
  const auto golden = [](const char* expected) { return writePlatformJson(Json::parse(expected)).value(); };
  // Both tiers are compared as bytes against golden, so each row also tests member order and
  // escaping. golden throws if an expected text is not valid JSON, which points to the table and
  // not to the filter.
  for (const auto& row : cases) {
    const std::string text = row.document;
    EXPECT_EQ(ExportController::exportControlledJson(text, Tier::redacted), golden(row.redacted)) << text;
    EXPECT_EQ(ExportController::exportControlledJson(text, Tier::operatorMode), golden(row.operatorForm)) << text;
  }
  // The account's own home and the temporary folder, wherever they are.
  for (const std::string& folder : {home, temp}) {
    // The inner pair makes this an object with one member and not a list. "detail" is no sensitive
    // name, so the value can be hidden only because the folder is recognised within the text; a
    // sensitive name would pass here without testing that.
    const Json document = {{"detail", "left in " + folder + "/z.txt"}};
    EXPECT_EQ(Json::parse(ExportController::exportControlledJson(document.dump(), Tier::redacted)),
              Json({{"detail", "<redacted>"}}))
        << folder;
  }
}

// Only the full tier writes what it cannot read; the others never let it out as it came.
TEST(ExportPrivacyTiers, TextsThatAreNoDocumentLeaveOnlyAtTheFullTier) {
  // The bare string and 42 are valid JSON and still refused: a document must have an object or a
  // list at its root. The other texts are plain words, a cut-off object, an object or list with
  // something after or before it, and nothing at all.
  for (const std::string text : {"engine error: snapshot unavailable", "\"a bare string\"", "42", "{\"a\":",
                                 "[1] trailing", "", "tool16 -c import time --token=Hunter2 {"}) {
    EXPECT_EQ(ExportController::exportControlledJson(text, Tier::full), text);
    for (const Tier tier : {Tier::redacted, Tier::operatorMode}) {
      // The two entry points report the same refusal differently: this one puts a fixed text in
      // place of the input, and exportControlledDocument gives an empty result that a caller can
      // test for.
      EXPECT_EQ(ExportController::exportControlledJson(text, tier), ExportController::kUnfilterableDocument) << text;
      EXPECT_FALSE(ExportController::exportControlledDocument(text, tier).has_value()) << text;
    }
  }
  // Text the writer cannot write back (not UTF-8) goes the same way.
  const std::string invalid = "{\"detail\":\"tool16 \xc3\x28 --token=Hunter2\"}";
  // The byte 0xC3 opens a two-byte UTF-8 sequence that 0x28 can't continue. The text otherwise
  // looks like an object, so it reaches a different failure than the list above. The check is only
  // that the secret is absent, not which text replaces it.
  for (const Tier tier : {Tier::redacted, Tier::operatorMode}) {
    EXPECT_EQ(ExportController::exportControlledJson(invalid, tier).find("Hunter2"), std::string::npos);
  }
}

TEST(ExportPrivacyTiers, RedactedTierHidesCommandTextInEveryField) {
  const std::string text = halvern_model::testing::command_text_document();
  const Json document = Json::parse(text);
  const Json redacted = filtered(text, Tier::redacted);
  const Json operatorForm = filtered(text, Tier::operatorMode);
  for (const auto& row : halvern_model::testing::command_text_rows()) {
    const Json::json_pointer pointer(row.pointer);
    // redacted_hides says whether the row's place must be hidden. Where it is false the value must
    // equal the input exactly, so hiding too much fails as well as hiding too little.
    EXPECT_EQ(redacted.at(pointer), row.redacted_hides ? Json("<redacted>") : document.at(pointer)) << row.pointer;
    // The operator tier keeps the engine's masked command text.
    EXPECT_EQ(operatorForm.at(pointer), document.at(pointer)) << row.pointer;
  }
  // A literal value, where the loop only compares output with input: were the fixture to hold a
  // full command line here, the loop would still agree with itself, and this line would not.
  EXPECT_EQ(operatorForm["entities"][0]["components"][0]["command_line"], "tool16");
  EXPECT_EQ(ExportController::exportControlledJson(text, Tier::full), text);
}

TEST(ExportPrivacyTiers, PlainDocumentsChangeOnlyTheirLayout) {
  // The input puts "b" first and the output puts "a" first. "x/y" has a slash but is not taken for
  // a path, so even the redacted tier keeps it and only escapes the slash.
  EXPECT_EQ(ExportController::exportControlledJson(R"({"b":1,"a":[2,"x/y"]})", Tier::redacted),
            "{\n  \"a\" : [\n    2,\n    \"x\\/y\"\n  ],\n  \"b\" : 1\n}");
}

TEST(ExportPrivacyTiers, SensitiveNamesAndSuspiciousStrings) {
  // These names are already in the form that exportKeyName produces, in lower case and without "_"
  // or "-".
  for (const char* key : {"commandline", "cwd", "executablepath", "frontmostwindowtitle", "activewindowtitle",
                          "windowtitle", "workspacepath", "reporoot", "sessionid", "telemetryendpoint", "path",
                          "url", "ports", "entitiespreview", "launchcommand", "gitrepo", "socketpath"}) {
    EXPECT_TRUE(ExportController::isSensitiveExportKey(key)) << key;
  }
  // A name must match as a whole: "urls" and "session" pass although "url" and "sessionid" are
  // sensitive. For "title", "detail" and "message" the text decides instead, so adding one of them
  // to the sensitive names would hide harmless values too.
  for (const char* key : {"", "title", "pid", "urls", "session", "detail", "message"}) {
    EXPECT_FALSE(ExportController::isSensitiveExportKey(key)) << key;
  }
  // Only "_" and "-" are removed and capitals lowered; the dot stays, so a dotted name does not
  // match its undotted form.
  EXPECT_EQ(ExportController::exportKeyName("Frontmost_Window-Title.x"), "frontmostwindowtitle.x");
  // An empty text is never reported here, even under a sensitive name. The table above still
  // expects an empty cwd to be hidden in a document, so that replacement can't rest on this
  // answer.
  EXPECT_FALSE(ExportController::shouldRedactStringValue("", "cwd"));
  EXPECT_TRUE(ExportController::shouldRedactStringValue("x", "cwd"));
  // Case-sensitive tests on the text as it is.
  EXPECT_FALSE(ExportController::shouldRedactStringValue("see /users/x", "title"));
  EXPECT_FALSE(ExportController::shouldRedactStringValue("HTTP://x", "title"));
  // A single slash is enough to count as a path.
  EXPECT_TRUE(ExportController::shouldRedactStringValue("/", "title"));
  EXPECT_EQ(ExportController::sanitizedHostString("no host here"), "<redacted host>");
}

}  // namespace
}  // namespace halvern_ui::testing
