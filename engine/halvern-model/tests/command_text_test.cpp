/*
 * Checks how command lines are recognised inside other texts and replaced there with "<redacted>".
 * A CommandTexts object is first filled with command lines, program names or a whole snapshot, and
 * is then asked whether a text quotes one of them. strip_command_text applies the same idea to a
 * JSON document in place, working either from the lines the document holds itself or from a
 * CommandTexts built beforehand. The tests go from single texts to whole documents, and check what
 * must stay readable as closely as what must be hidden.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvern/model/command_text.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/model/testing/command_text_fixture.h"

namespace {

using halvern_model::CommandTexts;
using halvern_model::Json;

// The lines are a list so that a case can have none, one or several of them. The name is printed
// on failure to identify the row.
struct QuoteCase {
  const char* name;
  std::vector<const char*> lines;
  const char* text;
  bool quoted;
};

// The rows come in near pairs that mark the limits. "node server" is a quote, but "the server" is
// not; "--queue" counts alone, but "-c" does not; "SELECT_everyth..." is long enough to count as a
// cut argument, but "SELE..." is not. A match must also end where the word ends, so
// "--queue=nightlyx" does not match "--queue=nightly".
TEST(CommandText, WhatQuotesACommandLine) {
  const std::vector<QuoteCase> cases = {
      {"the line itself", {"tool16 -c import time"}, "tool16 -c import time", true},
      {"program and first argument", {"node server"}, "started node server today", true},
      {"program by its file name", {"/usr/bin/node server"}, "node server", true},
      {"flag and value", {"app --queue nightly"}, "using --queue nightly", true},
      {"one flag alone", {"app --queue nightly"}, "retry with --queue", true},
      {"a script name", {"python3 worker.py"}, "worker.py is slow", true},
      {"an argument in quotes", {"app --token=\u2039redacted\u203a"}, "saw \"--token=<redacted>\".", true},
      {"masks of either spelling", {"mysql -p \u2039redacted\u203a"}, "-p <redacted>", true},
      {"attached short-flag value", {"mysql -uroot -pS3cret"}, "login -uroot", true},
      {"a long plain argument", {"app verylongplainargument"}, "verylongplainargument", true},
      {"a cut detail", {"app SELECT_everything_from_the_accounts"}, "x SELECT_everyth...", true},
      {"one of several lines", {"a -x", "b --yes"}, "b --yes", true},
      {"the program alone", {"tool16 -c import"}, "tool16 uses 2 GB", false},
      {"a plain sentence", {"git commit -m fix to the parser"}, "close to the limit", false},
      {"a short flag alone", {"tool16 -c import"}, "use -c", false},
      {"a number alone", {"sleep 900"}, "took 900 ms", false},
      {"a plain word alone", {"node server"}, "the server", false},
      {"a short cut", {"app SELECT_everything"}, "SELE...", false},
      {"a word that only begins like one", {"app --queue=nightly"}, "--queue=nightlyx", false},
      {"a mask alone", {"app --token \u2039redacted\u203a"}, "<redacted>", false},
      {"no lines", {}, "tool16 -c import", false},
  };
  for (const auto& row : cases) {
    // A new object for each row, so that lines added for one case cannot match the text of
    // another.
    CommandTexts texts;
    for (const char* line : row.lines) texts.add_command_line(line);
    EXPECT_EQ(texts.quoted_in(row.text), row.quoted) << row.name;
  }
}

TEST(CommandText, ProgramNamesAndProcessIds) {
  CommandTexts texts;
  texts.add_command_line("bash -c tool16 --serve");
  // Here bash is the program and tool16 one of its arguments, so the word counts as a quote until
  // it is also known as a program name.
  EXPECT_TRUE(texts.quoted_in("tool16"));
  // The title of a process names a program: alone it stays.
  texts.add_program_name("tool16");
  EXPECT_FALSE(texts.quoted_in("tool16"));
  // The exemption covers the bare name only. Followed by its argument, the text quotes the line
  // again.
  EXPECT_TRUE(texts.quoted_in("tool16 --serve"));

  // The whole text must be "pid", one space and digits. Missing digits, extra text on either side
  // or a missing space make it an ordinary detail.
  for (const char* detail : {"pid 4242", "pid 1"}) EXPECT_TRUE(halvern_model::is_process_id_detail(detail)) << detail;
  for (const char* detail : {"pid ", "pid 42 x", "pid4242", " pid 42", "tool -pid 4"})
    EXPECT_FALSE(halvern_model::is_process_id_detail(detail)) << detail;
}

TEST(CommandText, StripReplacesEveryFieldThatQuotesTheDocumentsOwnLines) {
  Json document = Json::parse(halvern_model::testing::command_text_document());
  // The strip changes the document in place, so a copy is needed to tell what a field held before.
  const Json original = document;
  halvern_model::strip_command_text(document);
  for (const auto& row : halvern_model::testing::command_text_rows()) {
    const Json::json_pointer pointer(row.pointer);
    ASSERT_TRUE(original.contains(pointer)) << row.pointer;
    // Rows that should stay visible are compared with the original value, so hiding too much fails
    // as well as hiding too little.
    EXPECT_EQ(document.at(pointer), row.redacted_hides ? Json("<redacted>") : original.at(pointer)) << row.pointer;
  }
  // Key rules are the tier's: the lines themselves are command text too.
  EXPECT_EQ(document["entities"][0]["components"][0]["command_line"], "<redacted>");
  EXPECT_EQ(document["sequence"], 9);
}

TEST(CommandText, KnownLinesReachTextsOfOtherDocuments) {
  halvern_model::SystemSnapshot snapshot;
  halvern_model::EntitySnapshot entity;
  halvern_model::ComponentSnapshot with_line;
  with_line.title = "tool16";
  with_line.detail = "tool16 --header=X-Auth-Token:\u2039redacted\u203a";
  with_line.command_line = with_line.detail;
  halvern_model::ComponentSnapshot cut_only;  // a history row without its line
  // With no command_line set, the detail is the only source for this line. It must still be
  // learned, which the bare "backup.sh" in the events below depends on.
  cut_only.title = "bash";
  cut_only.detail = "bash backup.sh --target=offsite-7";
  halvern_model::ComponentSnapshot context;
  // The detail of an adapter context is not a command line, so "status running" must not be
  // learned from it and the third event stays as it is.
  context.kind = halvern_model::ComponentKind::AdapterContext;
  context.title = "Tab 1";
  context.detail = "status running";
  entity.components = {with_line, cut_only, context};
  snapshot.entities.push_back(entity);

  CommandTexts known;
  known.add_snapshot(snapshot);
  Json events = Json::parse(R"([
    {"message": "Stopped tool16 --header=X-Auth-Token:<redacted>", "fields": [{"key": "k", "value": "backup.sh"}]},
    {"message": "tool16 stopped"},
    {"message": "status running is fine"}
  ])");
  // The events hold no command lines of their own, so whatever is hidden here comes from the
  // snapshot. A field that matches is replaced whole, not just the quoted part.
  halvern_model::strip_command_text(events, known);
  EXPECT_EQ(events, Json::parse(R"([
    {"message": "<redacted>", "fields": [{"key": "k", "value": "<redacted>"}]},
    {"message": "tool16 stopped"},
    {"message": "status running is fine"}
  ])"));
}

}  // namespace
