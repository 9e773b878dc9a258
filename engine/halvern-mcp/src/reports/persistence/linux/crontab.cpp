// The user's crontab from `crontab -l`, and the machine's tables in /etc/cron.d. Every
// line that is not blank or a comment is one item, environment settings included: each
// changes what cron runs.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"
#include "reports/persistence/scan_parts.h"

namespace halvern_mcp::reports::persistence::detail {
namespace {

constexpr std::string_view kCronNote = "Scheduled command; not package-verified because it is a shell line.";
constexpr std::string_view kSystemCronFolder = "/etc/cron.d";
// The search path cron gives the commands of the machine's tables.
constexpr std::string_view kCronSearchPath = "/usr/bin:/bin";

// cron reads the files of /etc/cron.d whose names are letters, digits, '_' and '-'
// only, which leaves out package managers' leftovers (".dpkg-old") and editor copies.
bool cron_reads(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
  });
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// The command of a line of a machine table ("m h dom mon dow user command", or
// "@reboot user command"), as words with its program resolved on cron's search path;
// the first words that only set a variable are passed over. Empty for a line that sets
// a variable and for one too short to hold a command.
std::vector<std::string> cron_command_words(const halvern_platform::FileReader& files, std::string_view line) {
  auto words = split_words(line);
  if (words.empty() || words.front().find('=') != std::string::npos) return {};
  const std::size_t skip = words.front().starts_with('@') ? 2 : 6;
  if (words.size() <= skip) return {};
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(skip));
  while (!words.empty() && words.front().find('=') != std::string::npos && !words.front().starts_with('/')) {
    words.erase(words.begin());
  }
  if (words.empty()) return {};
  if (words.front().find('/') == std::string::npos) {
    if (auto found = find_on_path(files, words.front(), kCronSearchPath)) {
      words.front() = std::move(*found);
    }
  }
  return words;
}

}  // namespace

void scan_user_crontab(ScanContext& context) {
  const auto& host = context.host;
  const auto program = host.crontab_program ? host.crontab_program : halvern_platform::find_program("crontab");
  if (!program) return;
  halvern_platform::SystemCommandRunner system_runner;
  halvern_platform::CommandRunner& runner = host.runner ? *host.runner : system_runner;
  const auto output = runner.run({.argv = {*program, "-l"}, .timeout = std::chrono::seconds(5)});
  // No crontab ("no crontab for <user>", exit 1), a missing tool or a stuck one: no items.
  if (!output || !output->status.success()) return;
  const std::string text = halvern_platform::repair_utf8(output->stdout_text);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = halvern_platform::trim(line);
    if (line.empty() || line.starts_with('#')) continue;
    PersistenceItem item;
    item.kind = "cron";
    item.mechanism = mechanism_label(item.kind);
    item.owner = kind_owner(item.kind);
    item.path = "crontab (current user)";
    item.program = std::string(line);
    item.program_name = "cron command";
    item.source_modified_at_millis = context.now_millis;
    item.is_user_scope = true;
    item.notes = {std::string(kCronNote)};
    classify_item(item, false);
    context.add(std::move(item), {});
  }
}

void scan_system_cron_tables(ScanContext& context) {
  const auto& files = context.host.files;
  const auto names = files.list_directory(kSystemCronFolder);
  if (!names) return;
  for (const auto& name : *names) {
    if (!cron_reads(name)) continue;
    const std::string path = fmt::format("{}/{}", kSystemCronFolder, name);
    const auto meta = files.metadata(path);
    if (!meta || !meta->is_regular) continue;
    const std::string text = halvern_platform::repair_utf8(files.read_file(path).value_or(""));
    halvern_platform::for_each_line(text, [&](std::string_view line) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      line = halvern_platform::trim(line);
      if (line.empty() || line.starts_with('#')) return;
      PersistenceItem item;
      item.kind = "cron";
      item.mechanism = mechanism_label(item.kind);
      item.owner = "machine";
      item.path = path;
      item.program = std::string(line);
      item.program_name = "cron command";
      const auto source = metadata_values(meta);
      item.source_modified_at_millis = source.modified_at_millis;
      item.source_size_bytes = source.size_bytes;
      item.recently_modified = recent(source.modified_at_millis, context.now_millis);
      item.notes = {std::string(kCronNote)};
      classify_item(item, false);
      ItemOrigin origin;
      origin.files.push_back(path);
      const auto command = cron_command_words(files, line);
      origin.names_program = !command.empty();
      if (!command.empty()) origin.target = command_target(files, command, kCronSearchPath);
      context.add(std::move(item), std::move(origin));
    });
  }
}

}  // namespace halvern_mcp::reports::persistence::detail
