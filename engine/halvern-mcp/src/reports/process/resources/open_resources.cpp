/*
 * Runs lsof to list what a process holds open, or who holds a file or a port, and turns its field
 * output into reports and JSON. A query goes through run_lsof_output, then parse_lsof_fields, and
 * the rows are counted in full but kept only up to a limit. The pid query judges the exit status
 * and refuses output that is not valid UTF-8, while the holder queries ignore the status and
 * repair the text. Functions that take an LsofTool let the caller choose runner and program; the
 * overloads without one use LsofTool::system. The deadline is shared by all runs in the process.
 */
#include "halvern/mcp/reports/process/resources/open_resources.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"
#include "halvern/time/time.h"

namespace halvern_mcp::reports::process::resources {
namespace {

// "0xfe00" as the table prints a device: "254,0". Anything else stays as lsof wrote it.
std::string device_text(std::string_view field) {
  // from_chars does not accept a "0x" prefix for base 16, so it is cut off first. The original
  // field is kept for the case that the rest is no number.
  std::string_view digits = field;
  if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
  std::uint64_t device = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), device, 16);
  // The whole field has to be consumed: "0x801" becomes "8,1", but "0x80g" is returned unchanged,
  // prefix included.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::string(field);
  return fmt::format("{},{}", major(static_cast<dev_t>(device)), minor(static_cast<dev_t>(device)));
}

// The fields of one file record until the next record or process set begins.
struct PendingFile {
  // True from an "f" line until the next flush. Attribute lines that arrive while it is false
  // belong to no file and are dropped.
  bool open = false;
  std::string fd;
  std::string access;
  std::string type;
  std::string device;
  std::optional<std::string> size;
  std::optional<std::string> offset;
  std::string node;
  std::string name;
  std::string protocol;
  std::string tcp_state;
};

LsofFile finish_file(const PendingFile& file, const std::optional<std::uint32_t>& pid, const std::string& command,
                     const std::string& user) {
  LsofFile row;
  row.pid = pid;
  row.command = command;
  row.user = user;
  row.fd = file.fd;
  // lsof may give a blank as access mode; trimmed, it adds nothing. Descriptor "3" with access "u"
  // becomes "3u", and "12" with a blank stays "12".
  const std::string_view access = halvern_platform::trim(file.access);
  row.fd += access;
  row.resource_type = file.type;
  // Protocol, name and state are joined with single spaces, whichever of them are present: "TCP",
  // "*:8080" and "LISTEN" become "TCP *:8080 (LISTEN)". The text tests in is_socket_row rely on
  // the space after the protocol.
  if (!file.protocol.empty()) {
    row.name = file.protocol;
    if (!file.name.empty()) row.name += ' ';
  }
  row.name += file.name;
  if (!file.tcp_state.empty()) {
    if (!row.name.empty()) row.name += ' ';
    row.name += "(" + file.tcp_state + ")";
  }
  // Device, size or offset, node: the table's three middle columns.
  const std::string node = !file.node.empty() ? file.node : file.protocol;
  // The offset is used only when lsof gave no size.
  const std::string size = file.size ? *file.size : file.offset.value_or("");
  // Empty parts leave no gap, so a detail with fewer than three words does not tell which column
  // was missing.
  for (const std::string* part : {&file.device, &size, &node}) {
    if (part->empty()) continue;
    if (!row.detail.empty()) row.detail += ' ';
    row.detail += *part;
  }
  return row;
}

// Fails when lsof cannot be run or its output was cut off. The exit status is not judged here; it
// is handed on with the output for the caller to decide.
std::expected<halvern_platform::CommandOutput, std::string> run_lsof_output(
    LsofTool tool, const std::vector<std::string>& query_args) {
  if (!tool.program) return std::unexpected("run lsof: " + halvern_platform::os_error_text(ENOENT));
  halvern_platform::CommandRequest request;
  request.argv.emplace_back(*tool.program);
  for (const std::string_view option : kLsofOptions) request.argv.emplace_back(option);
  // The query comes after the fixed options, because a file query starts with "--" and lsof would
  // take any option behind that for a path.
  request.argv.insert(request.argv.end(), query_args.begin(), query_args.end());
  request.timeout = lsof_deadline();
  request.output_limit = kLsofOutputLimit;
  auto output = tool.runner.run(request);
  if (!output) return std::unexpected("run lsof: " + output.error().message);
  // A cut-off listing would read as a complete one with fewer holders.
  if (output->stdout_truncated) return std::unexpected(std::string("lsof output exceeded 64 MiB"));
  return std::move(*output);
}

// A C0 or C1 control character, DEL included; invalid UTF-8 counts as one too.
bool has_control_character(std::string_view text) {
  // This test must come first: in valid UTF-8, 0xc2 is always a lead byte and bytes below 0x80 are
  // always whole characters, so the scan below cannot mistake part of a longer character for a
  // control character.
  if (!halvern_platform::is_valid_utf8(text)) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    // U+0080 to U+009F are encoded C2 80 to C2 9F.
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

std::string holders_json(ResourceHoldersReport report) { return report_json_text(report); }

}  // namespace

namespace {
// Atomic, so that the deadline can be changed while another thread is starting a run. Each run
// reads it once.
std::atomic<std::int64_t> lsof_deadline_millis{kLsofDeadline.count()};
}  // namespace

std::chrono::milliseconds lsof_deadline() { return std::chrono::milliseconds(lsof_deadline_millis.load()); }

// The new value holds for every later run in the process until it is set again.
void set_lsof_deadline_for_testing(std::chrono::milliseconds deadline) { lsof_deadline_millis.store(deadline.count()); }

LsofTool LsofTool::system() {
  // Static, so one runner serves all calls and outlives the tools handed out.
  static halvern_platform::SystemCommandRunner runner;
  // PATH first, as a shell would; then the sbin folders an unprivileged PATH lacks.
  std::string search_path;
  // An empty PATH is treated like an unset one. Joining it would put an empty entry at the front
  // of the list, which by shell custom means the current directory.
  if (const char* path = std::getenv("PATH"); path != nullptr && *path != '\0') search_path = std::string(path) + ":";
  search_path += "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  return LsofTool{runner, halvern_platform::find_program("lsof", search_path)};
}

// Each line is a one-letter field id followed by its value. The process fields p, c, L and u stay
// in force for all file records after them, and f begins a new record. Example: the lines p42,
// cbash, Lroot, fcwd, tDIR, n/, f1, tCHR give two rows, both with pid 42, command bash and user
// root.
std::vector<LsofFile> parse_lsof_fields(std::string_view output) {
  std::vector<LsofFile> files;
  std::optional<std::uint32_t> pid;
  std::string command;
  std::string user;
  PendingFile file;
  const auto flush = [&] {
    if (file.open) files.push_back(finish_file(file, pid, command, user));
    file = PendingFile{};
  };
  halvern_platform::for_each_line(output, [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    const char id = line.front();
    const std::string_view value = line.substr(1);
    switch (id) {
      case 'p':
        // The pending file has to be finished before the pid changes, since finish_file takes pid,
        // command and user as they stand at that moment.
        flush();
        pid = halvern_platform::parse_number<std::uint32_t>(value);
        command.clear();
        user.clear();
        return;
      case 'c': command = value; return;
      case 'L': user = value; return;
      case 'u':
        // The login name wins over the numeric user id in either order: L overwrites, while u only
        // fills an empty user.
        if (user.empty()) user = value;
        return;
      case 'f':
        flush();
        file.open = true;
        file.fd = value;
        return;
      default: break;
    }
    if (!file.open) return;
    switch (id) {
      case 'a': file.access = value; break;
      case 't': file.type = value; break;
      case 'D': file.device = device_text(value); break;
      case 's': file.size = std::string(value); break;
      case 'o': file.offset = std::string(value); break;
      case 'i': file.node = value; break;
      case 'n': file.name = value; break;
      case 'P': file.protocol = value; break;
      case 'T':
        // Other T lines carry other TCP details and are passed over. "TST=LISTEN" has the id T and
        // the value "ST=LISTEN", which leaves "LISTEN".
        if (value.starts_with("ST=")) file.tcp_state = value.substr(3);
        break;
      default: break;
    }
  });
  // No further line follows the last record to close it, so without this call it would be lost.
  flush();
  return files;
}

// The type decides first; the name is searched for a protocol or a connection arrow only when the
// type is none of the three.
bool is_socket_row(std::string_view resource_type, std::string_view name) {
  if (resource_type == "IPv4" || resource_type == "IPv6" || resource_type == "unix") return true;
  return name.find("TCP ") != std::string_view::npos || name.find("UDP ") != std::string_view::npos ||
         name.find("->") != std::string_view::npos;
}

// The exit status is not looked at, because lsof also ends with 1 when it finds nothing, and a
// file or port without holders should give a report with zero rows.
std::expected<std::string, std::string> run_lsof(LsofTool tool, const std::vector<std::string>& query_args) {
  auto output = run_lsof_output(tool, query_args);
  if (!output) return std::unexpected(std::move(output.error()));
  return halvern_platform::repair_utf8(output->stdout_text);
}

std::expected<ProcessOpenResourcesReport, std::string> build_process_open_resources(LsofTool tool,
                                                                                    std::uint32_t pid,
                                                                                    std::uint64_t limit) {
  if (auto refused = pid_refusal(pid)) return std::unexpected(std::move(*refused));
  auto output = run_lsof_output(tool, {"-p", std::to_string(pid)});
  if (!output) return std::unexpected(std::move(output.error()));
  // Reading the program is valid here because run_lsof_output has already failed if there was
  // none.
  const std::string& program = *tool.program;
  if (!output->status.success()) {
    // A pid without open files (it is gone) ends lsof with status 1.
    const std::string stderr_text = halvern_platform::repair_utf8(output->stderr_text);
    const std::string_view trimmed = halvern_platform::trim(stderr_text);
    if (!trimmed.empty()) return std::unexpected(fmt::format("{} failed: {}", program, trimmed));
    return std::unexpected(fmt::format("{} exited with status {}", program, output->status.text()));
  }
  if (const auto bad = halvern_platform::validate_utf8(output->stdout_text)) {
    return std::unexpected(
        fmt::format("decode {} output: {}", program, halvern_platform::describe_utf8_error(*bad)));
  }

  ProcessOpenResourcesReport report;
  report.pid = pid;
  // A limit of 0 still keeps one row.
  const std::size_t keep = static_cast<std::size_t>(std::max<std::uint64_t>(limit, 1));
  for (auto& file : parse_lsof_fields(output->stdout_text)) {
    ProcessOpenResource resource;
    // Has to be worked out before the type and name are moved out of the row below.
    resource.is_socket = is_socket_row(file.resource_type, file.name);
    ++report.resource_count;
    if (resource.is_socket) ++report.socket_count;
    // Rows past the limit are still counted. With a limit of 2 and five rows, three of them
    // sockets, resource_count is 5, socket_count 3, file_count 2 and returned 2.
    if (report.resources.size() >= keep) continue;
    resource.fd = std::move(file.fd);
    resource.resource_type = std::move(file.resource_type);
    resource.name = std::move(file.name);
    resource.detail = std::move(file.detail);
    report.resources.push_back(std::move(resource));
  }
  // Cannot go below zero, since each socket was counted as a resource too. Everything that is not
  // a socket falls in here, directories and devices included.
  report.file_count = report.resource_count - report.socket_count;
  report.returned = report.resources.size();
  report.captured_at_millis = halvern_time::now_millis();
  return report;
}

std::expected<ProcessOpenResourcesReport, std::string> build_process_open_resources(std::uint32_t pid,
                                                                                    std::uint64_t limit) {
  return build_process_open_resources(LsofTool::system(), pid, limit);
}

std::expected<std::string, std::string> process_open_resources_json(LsofTool tool, std::uint32_t pid,
                                                                    std::uint64_t limit) {
  auto report = build_process_open_resources(tool, pid, limit);
  if (!report) return std::unexpected(std::move(report.error()));
  return report_json_text(*report);
}

std::expected<std::string, std::string> process_open_resources_json(std::uint32_t pid, std::uint64_t limit) {
  return process_open_resources_json(LsofTool::system(), pid, limit);
}

// Counts open files, not processes: a process that holds the port through two descriptors adds two
// rows and 2 to holder_count.
ResourceHoldersReport holders_report(std::string query, std::string_view kind, std::string_view output) {
  ResourceHoldersReport report;
  report.query = std::move(query);
  report.kind = kind;
  for (auto& file : parse_lsof_fields(output)) {
    // A row without a pid names no holder and is left out of the count as well.
    if (!file.pid) continue;
    ++report.holder_count;
    if (report.holders.size() >= kHoldersKept) continue;
    ResourceHolder holder;
    holder.pid = *file.pid;
    holder.command = std::move(file.command);
    holder.user = std::move(file.user);
    holder.fd = std::move(file.fd);
    holder.resource_type = std::move(file.resource_type);
    holder.name = std::move(file.name);
    report.holders.push_back(std::move(holder));
  }
  report.returned = report.holders.size();
  report.captured_at_millis = halvern_time::now_millis();
  return report;
}

std::expected<std::string, std::string> resource_holders_by_file_json(LsofTool tool, std::string_view path) {
  const std::string_view trimmed = halvern_platform::trim(path);
  if (trimmed.empty()) return std::unexpected(std::string("file path must not be empty"));
  // The length is taken in bytes after trimming, and a path of exactly kMaxHolderPathBytes still
  // passes.
  if (trimmed.size() > kMaxHolderPathBytes || has_control_character(trimmed)) {
    return std::unexpected(std::string("file path is invalid"));
  }
  // "--" ends lsof's options: a path starting with "-" stays a path.
  auto output = run_lsof(tool, {"--", std::string(trimmed)});
  if (!output) return std::unexpected(std::move(output.error()));
  return holders_json(holders_report(std::string(trimmed), "file", *output));
}

std::expected<std::string, std::string> resource_holders_by_file_json(std::string_view path) {
  return resource_holders_by_file_json(LsofTool::system(), path);
}

std::expected<std::string, std::string> resource_holders_by_port_json(LsofTool tool, std::uint16_t port) {
  // The 16-bit type already rules out anything above 65535, so only 0 is left to refuse.
  if (port == 0) return std::unexpected(std::string("port must be between 1 and 65535"));
  // No protocol is named, so TCP and UDP both match. lsof compares the port with either end of a
  // connection, so a client connected to that port on another host is listed too.
  auto output = run_lsof(tool, {fmt::format("-i:{}", port)});
  if (!output) return std::unexpected(std::move(output.error()));
  return holders_json(holders_report(fmt::format(":{}", port), "port", *output));
}

std::expected<std::string, std::string> resource_holders_by_port_json(std::uint16_t port) {
  return resource_holders_by_port_json(LsofTool::system(), port);
}

}  // namespace halvern_mcp::reports::process::resources
