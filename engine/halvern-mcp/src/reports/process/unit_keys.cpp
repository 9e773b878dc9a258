// Key readers for systemd unit files and XDG desktop entries: plain text formats, read
// here without a tool.
#include <fmt/format.h>

#include "halvern/mcp/reports/process/inspection.h"
#include "halvern/platform/text.h"

namespace halvern_mcp::reports::process::inspection {
namespace {

// Calls f(section, key, value) for every assignment of an ini-style text; lines ending
// in a backslash continue on the next (systemd), comments start with '#' or ';'.
template <class F>
void for_each_assignment(std::string_view text, bool continuations, F&& f) {
  std::string section;
  std::string pending;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (continuations && line.ends_with('\\')) {
      pending += line.substr(0, line.size() - 1);
      pending += ' ';
      if (start > text.size()) line = {};
      else continue;
    }
    std::string joined = pending + std::string(line);
    pending.clear();
    const std::string_view trimmed = halvern_platform::trim(joined);
    if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';') {
      if (start > text.size()) break;
      continue;
    }
    if (trimmed.front() == '[' && trimmed.back() == ']') {
      section = std::string(trimmed.substr(1, trimmed.size() - 2));
    } else if (const std::size_t equals = trimmed.find('='); equals != std::string_view::npos) {
      f(std::string_view(section), halvern_platform::trim(trimmed.substr(0, equals)),
        halvern_platform::trim(trimmed.substr(equals + 1)));
    }
    if (start > text.size()) break;
  }
}

}  // namespace

std::vector<std::string> unit_file_values(std::string_view unit_text, std::string_view section, std::string_view key) {
  std::vector<std::string> values;
  for_each_assignment(unit_text, true, [&](std::string_view s, std::string_view k, std::string_view v) {
    if (s != section || k != key) return;
    if (v.empty()) values.clear();
    else values.emplace_back(v);
  });
  return values;
}

std::optional<std::string> unit_file_value(std::string_view unit_text, std::string_view section,
                                           std::string_view key) {
  std::optional<std::string> value;
  for_each_assignment(unit_text, true, [&](std::string_view s, std::string_view k, std::string_view v) {
    if (s == section && k == key) value = std::string(v);
  });
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::vector<std::string> split_quoted_words(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '\\' && i + 1 < command.size() && quote != '\'') {
      word += command[++i];
      in_word = true;
    } else if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::vector<std::string> unit_exec_words(std::string_view unit_text) {
  const auto values = unit_file_values(unit_text, "Service", "ExecStart");
  if (values.empty()) return {};
  std::string_view command = values.front();
  // Prefixes that change how systemd runs the command, not what it runs.
  while (!command.empty() && std::string_view("@-:+!").find(command.front()) != std::string_view::npos) {
    command.remove_prefix(1);
  }
  return split_quoted_words(command);
}

std::optional<std::string> unit_exec_program(std::string_view unit_text) {
  auto words = unit_exec_words(unit_text);
  if (words.empty() || words.front().empty()) return std::nullopt;
  return std::move(words.front());
}

std::optional<std::string> desktop_entry_value(std::string_view desktop_text, std::string_view key) {
  std::optional<std::string> value;
  for_each_assignment(desktop_text, false, [&](std::string_view s, std::string_view k, std::string_view v) {
    if (s != "Desktop Entry" || k != key || value) return;
    std::string decoded;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) {
        const char next = v[++i];
        decoded += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
      } else {
        decoded += v[i];
      }
    }
    value = std::move(decoded);
  });
  return value;
}

std::vector<std::string> desktop_exec_words(std::string_view exec) {
  std::vector<std::string> words;
  for (auto& word : split_quoted_words(exec)) {
    std::string cleaned;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] == '%' && i + 1 < word.size()) {
        if (word[i + 1] == '%') cleaned += '%';
        ++i;  // a field code expands to the launch's files or nothing: drop it
        continue;
      }
      cleaned += word[i];
    }
    if (!cleaned.empty()) words.push_back(std::move(cleaned));
  }
  return words;
}

std::optional<CgroupUnit> cgroup_service_unit(std::string_view cgroup_text) {
  std::optional<CgroupUnit> found;
  halvern_platform::for_each_line(cgroup_text, [&](std::string_view line) {
    // "0::/path" (unified) or "1:name=systemd:/path".
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) return;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    if (!controllers.empty() && controllers != "name=systemd") return;
    const std::string_view path = line.substr(second + 1);
    std::optional<CgroupUnit> here;
    bool user_manager = false;
    std::size_t start = 0;
    while (start < path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      const std::string_view part = path.substr(start, end - start);
      start = end + 1;
      if (!part.ends_with(".service")) continue;
      if (part.starts_with("user@")) {
        user_manager = true;
        here = CgroupUnit{std::string(part), false};
        continue;
      }
      here = CgroupUnit{std::string(part), user_manager};
    }
    if (here && (!found || controllers.empty())) found = std::move(here);
  });
  return found;
}

}  // namespace halvern_mcp::reports::process::inspection
