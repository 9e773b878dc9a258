// halvern/mcp/reports/process/resources/open_resources.h
//
// Which files and sockets a process has open, and which processes hold a file or a
// network port, from lsof's field output.
//
//   auto json = process_open_resources_json(pid, 50);              // or an error text
//   auto by_port = resource_holders_by_port_json(8080);             // "what is using 8080"
//   auto by_file = resource_holders_by_file_json("/var/log/x.log");
//
// lsof runs with "-nP -w -F pcLfatDsoinPT" and the query, argv only, with a deadline
// of 30 s and 64 MiB of output at most. Field output names every value, so an empty
// device, size or node, or a command name with a space, cannot shift a row.
// Tests pass their own runner and program; the plain overloads find lsof on the
// machine and run it for real.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/reports/process_sampling_documents.h"
#include "halvern/platform/command_runner.h"

namespace halvern_mcp::reports::process::resources {

inline constexpr std::chrono::milliseconds kLsofDeadline{30'000};
inline constexpr std::size_t kLsofOutputLimit = 64u << 20;
// Holders kept in a report; all are counted.
inline constexpr std::size_t kHoldersKept = 200;
// Longest file path a holders search accepts, in bytes.
inline constexpr std::size_t kMaxHolderPathBytes = 4096;

// The options every run starts with, before the query words.
inline constexpr std::string_view kLsofOptions[] = {"-nP", "-w", "-F", "pcLfatDsoinPT"};

// The deadline every lsof run gets, kLsofDeadline unless a test shortened it (a run
// past it is killed and fails with "run lsof: timed out after {n} ms").
[[nodiscard]] std::chrono::milliseconds lsof_deadline();
// Test seam: the deadline of later runs, for tests that must see one pass quickly.
void set_lsof_deadline_for_testing(std::chrono::milliseconds deadline);

// The lsof to run and what runs it.
struct LsofTool {
  halvern_platform::CommandRunner& runner;
  // The program's path; none: lsof was not found, and every run fails as a missing
  // program would.
  std::optional<std::string> program;

  // The machine's lsof (looked up on PATH, then on the usual program folders) run for
  // real.
  [[nodiscard]] static LsofTool system();
};

// One file record of the field output, in the table's terms.
struct LsofFile {
  std::optional<std::uint32_t> pid;  // of the process set the record belongs to
  std::string command;
  std::string user;           // the login name, else the user id
  std::string fd;             // descriptor and access letter ("3u") or a name ("cwd")
  std::string resource_type;  // "REG", "DIR", "IPv4", "unix", ...
  // The name; for rows with a protocol it leads ("TCP 127.0.0.1:8080"), and a TCP
  // state follows in parentheses ("(LISTEN)").
  std::string name;
  // The device as "major,minor", the size or "0t{offset}", and the node (for inet
  // sockets the protocol, as the table's node column shows it), the present ones
  // joined by single spaces.
  std::string detail;
  friend bool operator==(const LsofFile&, const LsofFile&) = default;
};

// The file records of lsof's field output, in its order. Lines of unknown fields are
// skipped; a file record before any process set has no pid.
[[nodiscard]] std::vector<LsofFile> parse_lsof_fields(std::string_view output);

// A descriptor row is a socket when its type is "IPv4", "IPv6" or "unix", or its name
// holds "TCP ", "UDP " or "->".
[[nodiscard]] bool is_socket_row(std::string_view resource_type, std::string_view name);

// Runs lsof with the fixed options and query_args. The exit status and standard error
// are ignored (a search without hits exits 1); output is repaired to UTF-8. Errors:
// "run lsof: {error}" when it cannot be run or outlives its deadline, "lsof output
// exceeded 64 MiB".
[[nodiscard]] std::expected<std::string, std::string> run_lsof(LsofTool tool,
                                                               const std::vector<std::string>& query_args);

// The open files and sockets of pid: all counted, the first max(limit, 1) kept in
// lsof's order. The pid rules of the inspection first; then lsof's failure, worded as
// the command runner words it ("{program} exited with status ...").
[[nodiscard]] std::expected<ProcessOpenResourcesReport, std::string> build_process_open_resources(
    LsofTool tool, std::uint32_t pid, std::uint64_t limit);
[[nodiscard]] std::expected<ProcessOpenResourcesReport, std::string> build_process_open_resources(
    std::uint32_t pid, std::uint64_t limit);

// The report as compact JSON in declaration order, or the builder's error.
[[nodiscard]] std::expected<std::string, std::string> process_open_resources_json(LsofTool tool,
                                                                                  std::uint32_t pid,
                                                                                  std::uint64_t limit);
[[nodiscard]] std::expected<std::string, std::string> process_open_resources_json(std::uint32_t pid,
                                                                                  std::uint64_t limit);

// The holders in lsof's output: one per file record with a pid, all counted, the first
// 200 kept.
[[nodiscard]] ResourceHoldersReport holders_report(std::string query, std::string_view kind,
                                                   std::string_view output);

// Holders of a file path (trimmed): "file path must not be empty"; "file path is
// invalid" above 4096 bytes or with a C0 or C1 control character. The path reaches
// lsof only after "--".
[[nodiscard]] std::expected<std::string, std::string> resource_holders_by_file_json(LsofTool tool,
                                                                                    std::string_view path);
[[nodiscard]] std::expected<std::string, std::string> resource_holders_by_file_json(std::string_view path);

// Holders of a port on any protocol and address: "port must be between 1 and 65535".
[[nodiscard]] std::expected<std::string, std::string> resource_holders_by_port_json(LsofTool tool,
                                                                                    std::uint16_t port);
[[nodiscard]] std::expected<std::string, std::string> resource_holders_by_port_json(std::uint16_t port);

}  // namespace halvern_mcp::reports::process::resources
