// Which file stands for what a startup entry runs. A shell or interpreter is a packaged
// file on every machine, so judging an entry by it would vouch for any script a user
// hands it; the script's own file is judged instead. Options are read only as far as
// they are known: anything else makes the code the entry's own (Inline), which only a
// packaged entry can vouch for.
#include <algorithm>
#include <array>

#include "reports/persistence/scan_parts.h"

namespace halvern_mcp::reports::persistence::detail {
namespace {

enum class InterpreterFamily { Shell, Python, Perl, Ruby, Node };

struct InterpreterName {
  std::string_view name;
  InterpreterFamily family;
};

// Programs that run a script named by their arguments. A name followed by a version
// ("python3.11", "perl5.36.0") is the same program.
constexpr std::array<InterpreterName, 12> kInterpreterNames{{
    {"sh", InterpreterFamily::Shell},
    {"bash", InterpreterFamily::Shell},
    {"dash", InterpreterFamily::Shell},
    {"zsh", InterpreterFamily::Shell},
    {"ksh", InterpreterFamily::Shell},
    {"mksh", InterpreterFamily::Shell},
    {"python3", InterpreterFamily::Python},
    {"python", InterpreterFamily::Python},
    {"perl", InterpreterFamily::Perl},
    {"ruby", InterpreterFamily::Ruby},
    {"node", InterpreterFamily::Node},
    {"nodejs", InterpreterFamily::Node},
}};

// How one family's options read. A letter not listed here, and a long option not
// listed, ends the reading as Inline: what such an option takes is not known.
struct OptionRules {
  std::string_view plain_letters;     // take nothing
  std::string_view code_letters;      // give code in place of a script (-c, -e, -m, -s)
  std::string_view argument_letters;  // take a value: the rest of the word, or the next word
  std::array<std::string_view, 5> plain_long;
  std::array<std::string_view, 2> argument_long;
  bool plus_options = false;  // "+o name" as well as "-o name"
};

constexpr OptionRules kShellOptions{"abefhiklmnprtuvxBCEHPT", "cs", "oO",
                                    {"--login", "--noprofile", "--norc", "--posix", "--restricted"},
                                    {"--rcfile", "--init-file"},
                                    true};
constexpr OptionRules kPythonOptions{"bBdEiIOPqsSuvx", "cm", "WX", {}, {"--check-hash-based-pycs"}, false};
constexpr OptionRules kPerlOptions{"wWXTtUsanp", "eE", "", {}, {}, false};
constexpr OptionRules kRubyOptions{"wWd", "e", "", {}, {}, false};
constexpr OptionRules kNodeOptions{"", "ep", "", {}, {}, false};

const OptionRules& rules_of(InterpreterFamily family) {
  switch (family) {
    case InterpreterFamily::Shell: return kShellOptions;
    case InterpreterFamily::Python: return kPythonOptions;
    case InterpreterFamily::Perl: return kPerlOptions;
    case InterpreterFamily::Ruby: return kRubyOptions;
    case InterpreterFamily::Node: return kNodeOptions;
  }
  return kNodeOptions;
}

std::string_view last_path_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

const InterpreterName* find_interpreter(std::string_view name) {
  for (const auto& entry : kInterpreterNames) {
    if (!name.starts_with(entry.name)) continue;
    const std::string_view version = name.substr(entry.name.size());
    if (std::all_of(version.begin(), version.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
      return &entry;
    }
  }
  return nullptr;
}

bool listed(std::span<const std::string_view> names, std::string_view word) {
  return std::find(names.begin(), names.end(), word) != names.end();
}

// The script word's index after the interpreter's options from `at`; none when the
// code comes from elsewhere or an option is not known.
std::optional<std::size_t> script_index(const OptionRules& rules, std::span<const std::string> command,
                                        std::size_t at) {
  while (at < command.size()) {
    const std::string_view word = command[at];
    if (word == "--") return at + 1 < command.size() ? std::optional(at + 1) : std::nullopt;
    if (word == "-") return std::nullopt;  // the program comes from standard input
    if (word.starts_with("--")) {
      if (listed(rules.argument_long, word)) {
        at += 2;
      } else if (listed(rules.plain_long, word)) {
        ++at;
      } else {
        return std::nullopt;
      }
      continue;
    }
    if (word.size() > 1 && (word.front() == '-' || (rules.plus_options && word.front() == '+'))) {
      bool takes_next = false;
      for (std::size_t i = 1; i < word.size(); ++i) {
        const char letter = word[i];
        if (rules.code_letters.find(letter) != std::string_view::npos) return std::nullopt;
        if (rules.argument_letters.find(letter) != std::string_view::npos) {
          takes_next = i + 1 == word.size();  // else the rest of the word is the value
          break;
        }
        if (rules.plain_letters.find(letter) == std::string_view::npos) return std::nullopt;
      }
      at += takes_next ? 2 : 1;
      continue;
    }
    return at;
  }
  return std::nullopt;  // no script: commands come from standard input
}

// The index of the program env starts, past its options and assignments; none when
// env splits a string itself (-S) or names nothing.
std::optional<std::size_t> env_program_index(std::span<const std::string> command, std::size_t at) {
  while (at < command.size()) {
    const std::string_view word = command[at];
    if (word == "--") return at + 1 < command.size() ? std::optional(at + 1) : std::nullopt;
    if (word == "-S" || word.starts_with("--split-string") ||
        (word.starts_with('-') && !word.starts_with("--") && word.find('S') != std::string_view::npos)) {
      return std::nullopt;
    }
    if (word == "-u" || word == "--unset" || word == "-C" || word == "--chdir") {
      at += 2;
    } else if (word.starts_with('-') || word.find('=') != std::string_view::npos) {
      ++at;  // -i, -0, -v, --ignore-environment, -uNAME, NAME=value ...
    } else {
      return at;
    }
  }
  return std::nullopt;
}

}  // namespace

CommandTarget command_target(const halvern_platform::FileReader& files, std::span<const std::string> command,
                             std::string_view search_path) {
  if (command.empty()) return {};
  std::string program = command.front();
  std::size_t next = 1;
  std::string runner;
  // env may start env; a few rounds cover any real chain.
  for (int round = 0; round < 4; ++round) {
    const std::string_view name = last_path_part(program);
    if (name == "env") {
      const auto index = env_program_index(command, next);
      if (!index) return {CommandTarget::Form::Inline, program, "env"};
      const std::string& word = command[*index];
      std::optional<std::string> started;
      if (word.find('/') == std::string::npos) {
        started = find_on_path(files, word, search_path);
      } else if (word.starts_with('/')) {
        started = word;
      }
      if (!started) return {CommandTarget::Form::Program, std::nullopt, "env"};
      program = std::move(*started);
      next = *index + 1;
      runner = "env";
      continue;
    }
    const auto* interpreter = find_interpreter(name);
    if (!interpreter) return {CommandTarget::Form::Program, program, runner};
    const std::string interpreter_name(name);
    const auto index = script_index(rules_of(interpreter->family), command, next);
    if (!index) return {CommandTarget::Form::Inline, program, interpreter_name};
    const std::string& script = command[*index];
    // A relative script depends on a working folder this scan does not know.
    if (!script.starts_with('/')) return {CommandTarget::Form::Script, std::nullopt, interpreter_name};
    return {CommandTarget::Form::Script, script, interpreter_name};
  }
  return {CommandTarget::Form::Program, std::nullopt, runner};
}

}  // namespace halvern_mcp::reports::persistence::detail
