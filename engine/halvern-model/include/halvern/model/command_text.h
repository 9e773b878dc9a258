// halvern/model/command_text.h
//
// Command text in written documents: the arguments of the processes a document or the
// snapshot beside it holds, wherever a field quotes them again (a component's detail, a
// display name or summary built from them, a history row, a diagnostics message). The
// redacted export tier replaces such texts whole, by one walk over what is written, so a
// field it has never heard of is covered too.
//
//   halvern_model::CommandTexts known;
//   known.add_snapshot(snapshot);                 // lines the document may quote
//   halvern_model::strip_command_text(document, known);
//
// A text quotes a command line when it holds, as whole words (split at white space,
// quotes and brackets around a word and its closing punctuation ignored):
//   - one of its arguments that reads as one: a word of three bytes or more with a letter
//     and a digit or sign ("--db-host", "time.sleep(900)", "Pl01x"), or with a letter and
//     12 bytes or more; a program name alone (a line's first word, a component's title)
//     is none, so a title that names the process stays;
//   - two neighbouring words of it, when one has a digit or sign or the first is the
//     program ("python3 -c", "-c import", "node server"), not two plain words ("to the");
//   - the start of one of its words cut with "..." (the form of a long component detail),
//     eight bytes or more.
// Masks compare equal whatever their spelling ("‹redacted›", "<redacted>"), so the
// engine's masked lines are found in texts masked again by an export.
#pragma once

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "halvern/model/json_document.h"

namespace halvern_model {

struct SystemSnapshot;

// Whether a component detail is only its process id ("pid 4242"), what a process without
// arguments shows.
[[nodiscard]] bool is_process_id_detail(std::string_view detail);

// Whether the normalised key (ASCII lowercase, '_' and '-' dropped) names a command
// line: "command", "cmdline", "cmd", "args", "argv", "arguments", "exec", "execstart" or
// any key holding "commandline". An array of texts under it is one line.
[[nodiscard]] bool is_command_line_key(std::string_view normalized_key);

class CommandTexts {
 public:
  // A command line as written (program first, arguments joined by spaces).
  void add_command_line(std::string_view line);
  // A name that may stand alone in a text (a process's title).
  void add_program_name(std::string_view name);
  // The lines of the components of every entity: command lines, details, titles.
  void add_snapshot(const SystemSnapshot& snapshot);
  void add_snapshots(std::span<const SystemSnapshot> snapshots);
  // The lines a document holds: every text (or array of texts) under a command-line key,
  // the detail of each component (an element of a "components" array) that is not its
  // process id, and the components' titles as program names.
  void add_document(const Json& document);

  [[nodiscard]] bool empty() const { return singles_.empty() && pairs_.empty() && words_.empty(); }
  // Whether text is or holds command text of the lines added.
  [[nodiscard]] bool quoted_in(std::string_view text) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Set = std::unordered_set<std::string, Hash, std::equal_to<>>;

  Set singles_;    // arguments that count alone
  Set pairs_;      // neighbouring words, "a\x1fb"
  Set programs_;   // names that stay alone
  std::set<std::string, std::less<>> words_;  // every word, for cut forms
};

// Replaces with marker every text in document that quotes a line of known or of the
// document itself, and the detail of every component that is not its process id. Object
// keys, numbers and the rest stay; texts already masked stay.
void strip_command_text(Json& document, const CommandTexts& known = {}, std::string_view marker = "<redacted>");

}  // namespace halvern_model
