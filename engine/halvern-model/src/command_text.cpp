/*
 * Learns the words of known command lines and overwrites the texts of a JSON document that repeat
 * them with a marker. Lines come from snapshots, from documents or one at a time, and are reduced
 * to the same canonical words as a tested text, so both sides meet in the same sets. A text quotes
 * a line when it holds a telling single word, two neighbouring words of the line, or the cut start
 * of a long word. Stripping first gathers the document's own lines, then walks it a second time
 * and changes it in place.
 */
#include "halvern/model/command_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "halvern/model/system_snapshot.h"
#include "halvern/platform/secret_text.h"

namespace halvern_model {
namespace {

using halvern_platform::secrets::is_mask_text;
using halvern_platform::secrets::kSecretMask;

// Every mask reads as this one word, whatever its spelling.
constexpr std::string_view kMaskWord = "\x01";
// Keeps the border between the two words in a pair's key, so that "ab" "c" and "a" "bc" give
// different keys.
constexpr char kPairSeparator = '\x1f';
constexpr std::string_view kExportMask = "<redacted>";
// In bytes, and applied both to the words kept and to the fragment looked up: a fragment of 8
// bytes or more can only begin a word at least as long, so shorter words need not be stored.
constexpr std::size_t kCutFragmentMinimum = 8;

constexpr bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Bytes from 0x80 up, the parts of non-ASCII UTF-8 characters, count as letters, so an accented
// word does not look like an argument.
constexpr bool is_letter(char c) { return is_ascii_letter(c) || static_cast<unsigned char>(c) >= 0x80; }

constexpr std::string_view kOpening = "\"'`([{<";
constexpr std::string_view kClosing = "\"'`)]}>,.;:!?";

// The word as texts are compared, written into out: masks as one word, quotes and
// brackets around it and closing punctuation dropped. Empty when nothing is left.
void canonical_word_into(std::string_view raw, std::string& out) {
  out.assign(raw);
  // Runs before the trimming below, which would take the closing bracket off "token=<redacted>"
  // and leave no mask to find. The search resumes behind the inserted text, so it cannot find its
  // own replacement again.
  for (auto at = out.find(kExportMask); at != std::string::npos; at = out.find(kExportMask, at)) {
    out.replace(at, kExportMask.size(), kSecretMask);
    at += kSecretMask.size();
  }
  if (is_mask_text(out)) {
    out.assign(kMaskWord);
    return;
  }
  std::size_t begin = 0;
  std::size_t end = out.size();
  while (begin < end && kOpening.find(out[begin]) != std::string_view::npos) ++begin;
  while (end > begin && kClosing.find(out[end - 1]) != std::string_view::npos) --end;
  // The tail goes first; erasing the front would shift the position in end.
  out.erase(end);
  out.erase(0, begin);
  // Checked again because a mask inside quotes may show as one only after they are gone.
  if (!out.empty() && is_mask_text(out)) out.assign(kMaskWord);
}

std::string canonical_word(std::string_view raw) {
  std::string out;
  canonical_word_into(raw, out);
  return out;
}

// Calls f(raw) for each white-space separated word of text.
template <class F>
void for_each_word(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_white(text[i])) ++i;
    const std::size_t begin = i;
    while (i < text.size() && !is_white(text[i])) ++i;
    if (i > begin) {
      // A false result from f ends the scan early.
      if (!f(text.substr(begin, i - begin))) return;
    }
  }
}

// A digit, a sign or a mask: what tells an argument from a word of a sentence.
bool has_sign(std::string_view word) {
  return word == kMaskWord || std::any_of(word.begin(), word.end(), [](char c) { return !is_letter(c); });
}

// Whether a word is telling enough to match without a neighbour. "--port" and the 12-letter
// "transactions" are; "8080" has no letter, and "serve" has neither a sign nor the length.
bool counts_alone(std::string_view word) {
  if (word == kMaskWord || word.size() < 3) return false;
  if (std::none_of(word.begin(), word.end(), is_letter)) return false;
  return has_sign(word) || word.size() >= 12;
}

void pair_key_into(std::string_view a, std::string_view b, std::string& key) {
  key.assign(a);
  key.push_back(kPairSeparator);
  key.append(b);
}

std::string pair_key(std::string_view a, std::string_view b) {
  std::string key;
  pair_key_into(a, b, key);
  return key;
}

std::string_view base_name(std::string_view word) {
  const auto slash = word.rfind('/');
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// Drops '_' and '-' and lowers ASCII letters, so "command_line", "Command-Line" and "commandLine"
// all become "commandline".
void normalize_key_into(std::string_view key, std::string& out) {
  out.clear();
  for (char c : key) {
    if (c == '_' || c == '-') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
}

// The line of a value under a command-line key: a text, or an array of texts joined.
std::optional<std::string> line_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_array()) return std::nullopt;
  std::string line;
  for (const Json& element : value) {
    // One element that is not a text disqualifies the whole array, rather than leaving a gap that
    // would join words which were never neighbours.
    if (!element.is_string()) return std::nullopt;
    if (!line.empty()) line.push_back(' ');
    line.append(element.get_ref<const std::string&>());
  }
  return line;
}

bool is_adapter_kind(const Json& component) {
  const auto kind = component.find("kind");
  return kind != component.end() && kind->is_string() && kind->get_ref<const std::string&>() == "adapter-context";
}

class DocumentCollector {
 public:
  explicit DocumentCollector(CommandTexts& into) : into_(into) {}

  // component_list says that value sits directly under a "components" key. Arrays hand it on to
  // their elements; an object decides it anew for each member, so it does not leak into deeper
  // levels.
  void walk(const Json& value, bool component_list) {
    if (value.is_array()) {
      for (const Json& element : value) walk(element, component_list);
      return;
    }
    if (!value.is_object()) return;
    if (component_list) collect_component(value);
    std::string key;
    for (auto it = value.begin(); it != value.end(); ++it) {
      normalize_key_into(it.key(), key);
      if (is_command_line_key(key)) {
        if (auto line = line_of(*it)) into_.add_command_line(*line);
      }
      walk(*it, key == "components");
    }
  }

 private:
  void collect_component(const Json& component) {
    if (is_adapter_kind(component)) return;
    if (const auto title = component.find("title"); title != component.end() && title->is_string()) {
      into_.add_program_name(title->get_ref<const std::string&>());
    }
    // The detail is the line cut short; it stands for the line only when that is absent.
    const auto line = component.find("command_line");
    // Nothing is added here because walk goes on to visit this same member, whose key normalizes
    // to "commandline".
    if (line != component.end() && line->is_string()) return;
    if (const auto detail = component.find("detail"); detail != component.end() && detail->is_string()) {
      const auto& text = detail->get_ref<const std::string&>();
      if (!is_process_id_detail(text)) into_.add_command_line(text);
    }
  }

  CommandTexts& into_;
};

class Stripper {
 public:
  Stripper(std::span<const CommandTexts* const> texts, std::string_view marker) : texts_(texts), marker_(marker) {}

  void walk(Json& value, bool component_list) {
    switch (value.type()) {
      case Json::value_t::string: {
        auto& text = value.get_ref<std::string&>();
        if (quoted(text)) text.assign(marker_);
        return;
      }
      case Json::value_t::array:
        for (Json& element : value) walk(element, component_list);
        return;
      case Json::value_t::object: {
        std::string key;
        for (auto it = value.begin(); it != value.end(); ++it) {
          normalize_key_into(it.key(), key);
          // A component's detail is built from its process's arguments (or, for a
          // context, from pages and sessions): only a bare process id stays.
          if (component_list && key == "detail" && it->is_string()) {
            auto& text = it->get_ref<std::string&>();
            if (!text.empty() && !is_process_id_detail(text) && !is_mask_text(text)) text.assign(marker_);
            continue;
          }
          walk(*it, key == "components");
        }
        return;
      }
      default:
        return;
    }
  }

 private:
  [[nodiscard]] bool quoted(std::string_view text) const {
    // A text that is already a mask keeps its own spelling instead of taking the marker.
    if (text.empty() || is_mask_text(text)) return false;
    return std::any_of(texts_.begin(), texts_.end(), [&](const CommandTexts* t) { return t->quoted_in(text); });
  }

  std::span<const CommandTexts* const> texts_;
  std::string_view marker_;
};

}  // namespace

// Exactly "pid " and at least one ASCII digit: "pid 412" passes, "pid " and "pid 412 node" do not.
bool is_process_id_detail(std::string_view detail) {
  constexpr std::string_view kPrefix = "pid ";
  if (!detail.starts_with(kPrefix) || detail.size() == kPrefix.size()) return false;
  const std::string_view digits = detail.substr(kPrefix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects k as normalize_key_into leaves it. The short names must match whole, so "cmdcount" is no
// such key, while "commandline" may sit anywhere, as in "processcommandline".
bool is_command_line_key(std::string_view k) {
  static constexpr std::array<std::string_view, 8> kExact = {"command", "cmdline", "cmd",       "args",
                                                            "argv",    "arguments", "exec", "execstart"};
  if (std::find(kExact.begin(), kExact.end(), k) != kExact.end()) return true;
  return k.find("commandline") != std::string_view::npos;
}

// For "node server.js --port 8080" the program is "node", the singles are "server.js" and
// "--port", and the pairs are "node server.js", "server.js --port" and "--port 8080". Of these
// words only "server.js" is long enough for the lookup of cut fragments. "8080" matches only
// beside "--port".
void CommandTexts::add_command_line(std::string_view line) {
  std::vector<std::string> words;
  for_each_word(line, [&](std::string_view raw) {
    std::string word = canonical_word(raw);
    if (!word.empty()) words.push_back(std::move(word));
    return true;
  });
  if (words.empty()) return;
  const std::string_view program = words.front();
  const std::string_view name = base_name(program);
  programs_.insert(std::string(program));
  if (!name.empty()) programs_.insert(std::string(name));
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() >= kCutFragmentMinimum) words_.insert(word);
    // The first word is left out, so a text that merely names the program does not count as
    // quoting its line.
    if (i > 0 && counts_alone(word)) singles_.insert(word);
    if (i + 1 == words.size()) continue;
    const std::string& next = words[i + 1];
    // Two plain words behind the program make no pair: "npm run build" yields "npm run" but not
    // "run build", which an ordinary sentence may contain.
    if (i == 0 || has_sign(word) || has_sign(next)) pairs_.insert(pair_key(word, next));
    // A program given by path also pairs under its bare name, so "/usr/bin/npm run" is found in a
    // text that says "npm run".
    if (i == 0 && !name.empty() && name != program) pairs_.insert(pair_key(name, next));
  }
}

void CommandTexts::add_program_name(std::string_view name) {
  std::string word = canonical_word(name);
  if (word.empty() || word == kMaskWord) return;
  // Texts are tested word by word, so a name with white space inside could never equal one of
  // their words.
  if (std::any_of(word.begin(), word.end(), is_white)) return;
  programs_.insert(std::move(word));
}

void CommandTexts::add_snapshot(const SystemSnapshot& snapshot) {
  for (const auto& entity : snapshot.entities) {
    for (const auto& component : entity.components) {
      if (component.kind == ComponentKind::AdapterContext) continue;
      add_program_name(component.title);
      // A line that is present, even an empty one, rules out the detail.
      if (component.command_line) {
        add_command_line(*component.command_line);
      } else if (!is_process_id_detail(component.detail)) {
        add_command_line(component.detail);
      }
    }
  }
}

void CommandTexts::add_snapshots(std::span<const SystemSnapshot> snapshots) {
  for (const auto& snapshot : snapshots) add_snapshot(snapshot);
}

void CommandTexts::add_document(const Json& document) { DocumentCollector(*this).walk(document, false); }

bool CommandTexts::quoted_in(std::string_view text) const {
  if (empty() || text.size() < 3) return false;
  bool found = false;
  // Reused: most texts of a snapshot are short and many.
  std::string previous;
  std::string word;
  std::string key;
  bool has_previous = false;
  for_each_word(text, [&](std::string_view raw) {
    // A long detail ends in the start of a word and "...".
    if (raw.size() > 3 && raw.ends_with("...")) {
      std::string_view fragment = raw.substr(0, raw.size() - 3);
      while (!fragment.empty() && kOpening.find(fragment.front()) != std::string_view::npos) fragment.remove_prefix(1);
      // A fragment that is too short or matches nothing goes on below as an ordinary word, its
      // dots dropped as closing punctuation.
      if (fragment.size() >= kCutFragmentMinimum) {
        // In sorted order the words that begin with the fragment follow directly from its lower
        // bound, so looking at that one entry is enough.
        const auto it = words_.lower_bound(fragment);
        if (it != words_.end() && it->starts_with(fragment)) {
          found = true;
          return false;
        }
      }
    }
    canonical_word_into(raw, word);
    // The previous word stays in place here. add_command_line drops empty words too, so a lone
    // comma does not part a pair on either side.
    if (word.empty()) return true;
    // The name of a known program proves nothing alone, even if another line has it as an
    // argument; it can still match as half of a pair.
    if (singles_.contains(word) && !programs_.contains(word)) {
      found = true;
      return false;
    }
    if (has_previous) {
      pair_key_into(previous, word, key);
      if (pairs_.contains(key)) {
        found = true;
        return false;
      }
    }
    std::swap(previous, word);
    has_previous = true;
    return true;
  });
  return found;
}

void strip_command_text(Json& document, const CommandTexts& known, std::string_view marker) {
  CommandTexts own;
  // Has to finish before the walk below, which overwrites the lines collected here.
  own.add_document(document);
  const std::array<const CommandTexts*, 2> texts = {&known, &own};
  Stripper(texts, marker).walk(document, false);
}

}  // namespace halvern_model
