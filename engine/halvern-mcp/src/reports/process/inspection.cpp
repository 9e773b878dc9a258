/*
 * Builds the inspection report of one process by joining what the latest snapshot recorded about
 * it with what the host shows now. Snapshot values come first and the live ps summary fills some
 * of the gaps; the environment, bundle, signature, startup entry and libraries are then read from
 * the host. Command lines and environment values are masked before they enter the report, while
 * the raw environment is used only to recognise the bundle. InspectionHost carries the file
 * reader, home folders and own pid, so the same code can run against another root.
 */
#include "halvern/mcp/reports/process/inspection.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "halvern/mcp/reports/loaded_libraries.h"
#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/mcp/reports/secret_mask.h"
#include "halvern/platform/environment.h"
#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"

namespace halvern_mcp::reports::process::inspection {
namespace {

constexpr std::size_t kEnvironmentLimit = 512;

// getpid cannot fail, so the optional is always set and the caller dereferences it without a test.
std::optional<std::uint32_t> own_pid_value() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace

InspectionHost InspectionHost::from_environment() {
  InspectionHost host;
  const auto lookup = halvern_platform::process_environment();
  host.home = lookup("HOME");
  host.config_home = lookup("XDG_CONFIG_HOME");
  host.own_pid = *own_pid_value();
  return host;
}

// An absolute XDG_CONFIG_HOME wins and is returned as it stands; a relative one is ignored, as the
// XDG base directory rules ask. Otherwise the folder is derived from an absolute HOME, and with
// neither there is none.
std::optional<std::string> InspectionHost::user_config_home() const {
  if (config_home && config_home->starts_with('/')) return *config_home;
  if (home && home->starts_with('/')) {
    std::string base = *home;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Trailing slashes are gone by now, so "/home/a//" gives "/home/a/.config". A home of "/"
    // keeps its one slash and needs its own case to avoid "//.config".
    return base == "/" ? std::string("/.config") : base + "/.config";
  }
  return std::nullopt;
}

// Splits NUL-separated KEY=VALUE entries into two lists of equal length and order: entries with
// likely secrets masked, for showing, and unmasked with the raw values, for lookups by other
// readers.
ProcessEnvironment parse_environment_block(std::string_view block) {
  ProcessEnvironment environment;
  std::size_t found = 0;
  std::size_t redactions = 0;
  while (!block.empty()) {
    const std::size_t end = block.find('\0');
    const std::string_view entry = block.substr(0, end);
    // Two NULs in a row end the parse, so zero bytes after the last entry are not read as
    // variables.
    if (entry.empty()) break;
    // The last entry may lack its NUL; then the whole rest is consumed. The entry view stays
    // valid, since only the block's start moves and not the bytes.
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || !halvern_platform::is_valid_utf8(entry)) continue;
    // Counted before the limit is tested, so the note can tell that entries were left out: with
    // 600 usable entries, 512 are listed and found ends at 600. Malformed entries are not counted.
    ++found;
    if (environment.entries.size() == kEnvironmentLimit) continue;
    // Only the first equals sign splits, so "A=b=c" has the key "A" and the value "b=c".
    EnvVarEntry raw{std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1))};
    EnvVarEntry shown = raw;
    if (auto masked = secrets::masked_environment_value(raw.key, raw.value)) {
      shown.value = std::move(*masked);
      ++redactions;
    }
    environment.entries.push_back(std::move(shown));
    environment.unmasked.push_back(std::move(raw));
  }
  // An empty block and one without a usable entry end alike, so callers may pass an empty block
  // for an environment they could not read.
  if (environment.entries.empty()) {
    environment.note = "No environment variables were readable for this process.";
    return environment;
  }
  std::vector<std::string> notes;
  if (found > kEnvironmentLimit) notes.push_back(fmt::format("showing the first {}", kEnvironmentLimit));
  if (redactions > 0) notes.push_back(fmt::format("{} value(s) redacted as likely secrets", redactions));
  if (!notes.empty()) environment.note = fmt::format("{}", fmt::join(notes, "; "));
  return environment;
}

// Finds the snapshot component with this pid and copies its facts together with those of its
// entity. The first match in snapshot order wins.
std::optional<ProcessComponentContext> process_component_context(const halvern_model::SystemSnapshot& snapshot,
                                                                 std::uint32_t pid) {
  for (const auto& entity : snapshot.entities) {
    for (const auto& component : entity.components) {
      if (component.process_id != pid) continue;
      ProcessComponentContext context;
      context.entity_id = entity.entity_id;
      context.display_name = entity.display_name;
      context.component_title = component.title;
      context.component_kind = component_kind_text(component.kind);
      context.executable_path = component.executable_path;
      context.command_line = component.command_line;
      context.cwd = component.cwd;
      context.user = component.user;
      context.parent_summary = component.parent_summary;
      context.memory_bytes = component.memory_bytes;
      context.memory_physical_footprint_bytes = component.memory_physical_footprint_bytes;
      context.start_time_millis = component.start_time_millis;
      context.cpu_percent = component.cpu_percent;
      // Taken over the whole entity, not just the component that matched.
      context.sibling_process_count = static_cast<std::uint32_t>(entity_process_ids(entity).size());
      return context;
    }
  }
  return std::nullopt;
}

// Only a refused pid or a missing snapshot fails the call. Anything that cannot be read later
// leaves its field empty or adds a note, so a process that has already ended still gets a report.
std::expected<ProcessInspectionReport, std::string> build_process_inspection(const HalvernMcpDataSource& source,
                                                                             std::uint32_t pid,
                                                                             const InspectionHost& host) {
  if (auto refused = pid_refusal(pid)) return std::unexpected(std::move(*refused));
  auto snapshot = source.latest_snapshot();
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));

  ProcessInspectionReport report;
  report.captured_at_millis = snapshot->captured_at_millis;
  report.pid = pid;
  const auto context = process_component_context(*snapshot, pid);
  auto ps = process_ps_summary(host.files, pid);
  if (ps) {
    // Masked before the summary is copied, because report.ps and the command-line fallback further
    // down both take this text.
    if (ps->command) ps->command = secrets::masked_command_line(*ps->command);
    report.ps = *ps;
    report.alive = true;
  } else {
    // A missing ps summary does not prove that the process is gone, so its existence is asked
    // separately.
    report.alive = process_exists(host.files, pid);
  }
  report.child_pids = process_child_pids(*snapshot, pid);

  // With a context, its CPU and memory values are used as they are, even when empty; ps supplies
  // them only when the snapshot does not know the pid.
  if (context) {
    report.entity_id = context->entity_id;
    report.display_name = context->display_name;
    report.component_title = context->component_title;
    report.component_kind = context->component_kind;
    report.executable_path = context->executable_path;
    report.cwd = context->cwd;
    report.parent_summary = context->parent_summary;
    report.cpu_percent = context->cpu_percent;
    report.memory_bytes = context->memory_bytes;
    report.memory_physical_footprint_bytes = context->memory_physical_footprint_bytes;
    report.start_time_millis = context->start_time_millis;
    report.sibling_process_count = context->sibling_process_count;
  } else if (report.ps) {
    report.cpu_percent = report.ps->cpu_percent;
    report.memory_bytes = report.ps->resident_bytes;
  }
  if (context && context->command_line) {
    // The snapshot's command line is still raw here, unlike the one from ps, which was masked
    // above.
    report.command_line = secrets::masked_command_line(*context->command_line);
  } else if (report.ps) {
    report.command_line = report.ps->command;
  }
  report.user = context && context->user ? context->user : (report.ps ? report.ps->user : std::nullopt);
  // The snapshot holds the parent as summary text, so the pid is parsed out of it; ps is asked
  // only when that gives nothing.
  report.parent_pid = context ? extract_parent_pid(context->parent_summary) : std::nullopt;
  if (!report.parent_pid && report.ps) report.parent_pid = report.ps->parent_pid;

  if (pid == host.own_pid) {
    report.safety_notes.emplace_back("This is the running Halvern process; destructive actions are blocked.");
  }
  if (!context) {
    report.safety_notes.emplace_back(
        "This PID is not currently attributed to an Halvern entity; live ps data may still exist.");
  }
  if (!report.alive) report.safety_notes.emplace_back("The process is not visible to ps right now.");

  // Kept whole until the bundle has been read, since that needs the unmasked values. Only the
  // masked entries and the note move into the report.
  auto environment = read_process_environment(host.files, pid);
  const std::optional<std::string>& executable = report.executable_path;
  // The path comes from the snapshot alone, so a process known only through ps gets no bundle,
  // signature, entitlements or startup entry.
  if (executable) {
    report.bundle = read_process_bundle(host.files, pid, *executable, environment.unmasked);
    report.signature = host.signing ? read_process_signature(*host.signing, *executable)
                                    : read_process_signature(*executable);
    report.entitlements = read_entitlements(host.files, *executable);
  }
  report.environment = std::move(environment.entries);
  report.environment_note = std::move(environment.note);
  if (executable) report.startup_entry = find_startup_entry(host, pid, *executable);

  // Libraries stay empty when the maps cannot be read (gone, or another user's).
  if (auto libraries = read_loaded_libraries(host.files, pid)) {
    constexpr std::size_t kLibraryLimit = 400;
    // The cut comes before the sort, so it keeps the first 400 libraries in the order they were
    // read, not by category or name.
    if (libraries->size() > kLibraryLimit) libraries->resize(kLibraryLimit);
    std::stable_sort(libraries->begin(), libraries->end(), [](const ProcessDylib& a, const ProcessDylib& b) {
      if (a.category != b.category) return a.category < b.category;
      return a.name < b.name;
    });
    report.loaded_dylibs = std::move(*libraries);
  }
  // Must follow the move above, because it summarises the list as reported, after the cut.
  report.dylib_summary = dylib_summary(report.loaded_dylibs);
  return report;
}

std::expected<ProcessInspectionReport, std::string> build_process_inspection(const HalvernMcpDataSource& source,
                                                                             std::uint32_t pid) {
  return build_process_inspection(source, pid, InspectionHost::from_environment());
}

// A failure comes back as bare text in the same string that otherwise holds the JSON.
std::string process_inspect_json(const HalvernMcpDataSource& source, std::uint32_t pid, const InspectionHost& host) {
  auto report = build_process_inspection(source, pid, host);
  if (!report) return std::move(report.error());
  return report_json_text(*report);
}

std::string process_inspect_json(const HalvernMcpDataSource& source, std::uint32_t pid) {
  return process_inspect_json(source, pid, InspectionHost::from_environment());
}

}  // namespace halvern_mcp::reports::process::inspection
