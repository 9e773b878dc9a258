// The user's crontab from `crontab -l`. Every line that is not blank or a comment is
// one item, environment settings included: each changes what cron runs.
#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"
#include "reports/persistence/scan_parts.h"

namespace halvern_mcp::reports::persistence::detail {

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
    item.notes = {"Scheduled command; not code-signed because it is a shell line."};
    classify_item(item, false);
    context.add(std::move(item), {});
  }
}

}  // namespace halvern_mcp::reports::persistence::detail
