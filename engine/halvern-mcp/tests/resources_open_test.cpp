/*
 * Tests how lsof field output becomes process resource reports and holder reports. The parser
 * tests feed fixed text straight to the parsing functions. The LsofReplay tests put a scripted
 * command runner behind the same report functions, so they can check the exact argv, the limits
 * and the wording of errors without starting lsof. The last group starts real child processes that
 * hold files and sockets, then compares what the installed lsof says about them. Those tests
 * depend on order: the child must have its resources open before the query and must stay alive
 * until the query returns.
 */
#include "halvern/mcp/reports/process/resources/open_resources.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "halvern/model/json_value.h"
#include "halvern/platform/testing/replay_command_runner.h"
#include "halvern/platform/text.h"
#include "halvern/platform/testing/temp_tree.h"
#include "process_child.h"

namespace halvern_mcp::reports::process::resources {
namespace {

using halvern_model::Json;
using halvern_platform::CommandErrorKind;
using halvern_platform::CommandRequest;
using halvern_platform::testing::ReplayCommandRunner;
using halvern_platform::testing::TempTree;

constexpr const char* kLsof = "/usr/bin/lsof";

// Field output of one process: an unreadable cwd (no device, size or node), a file
// whose name has spaces, a listener, a connection, a Unix socket and a pipe.
const char* const kProcessFields =
    "p412\ncWeb Content\nLdev\n"
    "fcwd\na \ntunknown\nn/proc/412/cwd (readlink: Permission denied)\n"
    "frtd\na \ntDIR\nD0xfe00\ns4096\ni2\nn/\n"
    "f7\naw\ntREG\nD0x10302\no0t100\ni10952764\nn/tmp/my  notes.txt\n"
    "f3\nau\ntIPv4\no0t0\nPTCP\nn127.0.0.1:8080\nTST=LISTEN\nTQR=0\nTQS=0\n"
    "f4\nau\ntIPv6\no0t0\nPTCP\nn[::1]:5000->[::1]:8080\nTST=ESTABLISHED\n"
    "f5\nau\ntunix\no0t0\ni5183103\nn/run/app.sock type=STREAM\nTST=LISTEN\n"
    "f8\nar\ntFIFO\nD0xf\no0t0\ni5183104\nnpipe\n"
    "f9\nau\ntIPv4\no0t0\nPUDP\nn*:5353\n";

TEST(ParseLsofFields, EveryValueLandsInItsColumnWhateverIsEmpty) {
  // The fixture keeps lsof's one-letter prefixes: p, c and L belong to the process and are
  // repeated in each of its rows, while f starts a new row. Nine f lines would give nine rows;
  // here there are eight.
  const auto files = parse_lsof_fields(kProcessFields);
  ASSERT_EQ(files.size(), 8u);
  const auto row = [](std::string fd, std::string type, std::string name, std::string detail) {
    return LsofFile{412, "Web Content", "dev", std::move(fd), std::move(type), std::move(name), std::move(detail)};
  };
  // An unreadable cwd has no D, s or i line, so its detail is empty. The reason lsof gives stays
  // in the name.
  EXPECT_EQ(files[0], row("cwd", "unknown", "/proc/412/cwd (readlink: Permission denied)", ""));
  // The detail joins device, size or offset, and node. The hex device number is split into major
  // and minor: 0xfe00 becomes 254,0, and in the next row 0x10302 becomes 259,2.
  EXPECT_EQ(files[1], row("rtd", "DIR", "/", "254,0 4096 2"));
  EXPECT_EQ(files[2], row("7w", "REG", "/tmp/my  notes.txt", "259,2 0t100 10952764"));
  // For internet sockets the protocol goes in front of the name and the TST state behind it in
  // brackets. The protocol also fills the node place in the detail, and the TQR and TQS queue
  // lines leave no trace.
  EXPECT_EQ(files[3], row("3u", "IPv4", "TCP 127.0.0.1:8080 (LISTEN)", "0t0 TCP"));
  EXPECT_EQ(files[4], row("4u", "IPv6", "TCP [::1]:5000->[::1]:8080 (ESTABLISHED)", "0t0 TCP"));
  EXPECT_EQ(files[5], row("5u", "unix", "/run/app.sock type=STREAM (LISTEN)", "0t0 5183103"));
  EXPECT_EQ(files[6], row("8r", "FIFO", "pipe", "0,15 0t0 5183104"));
  // UDP has no TST line, so no brackets are added.
  EXPECT_EQ(files[7], row("9u", "IPv4", "UDP *:5353", "0t0 UDP"));
}

TEST(ParseLsofFields, ProcessSetsResetTheProcessFieldsAndStrayLinesAreSkipped) {
  const auto files = parse_lsof_fields(
      "f1\ntREG\nnbefore any process\n"
      "p10\ncone\nL\nu1000\nf1\ntREG\nn/a\r\n"
      "p11\nf2\ntCHR\nk9\nn/dev/null\n\n"
      "pnot-a-pid\ncx\nf3\ntREG\nn/b\n");
  // The record before the first p line still counts as a row, only without a pid. That makes four
  // rows: one stray, one each for pids 10 and 11, and one under the unreadable pid.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_FALSE(files[0].pid);
  EXPECT_EQ(files[1].pid, 10u);
  EXPECT_EQ(files[1].user, "1000");  // no login name: the user id
  // The input line ends in \r\n, so the carriage return must be dropped or the path would not
  // match.
  EXPECT_EQ(files[1].name, "/a");
  EXPECT_EQ(files[2].pid, 11u);
  // Process 11 has no c line. An empty command shows that "one" from process 10 was not carried
  // over.
  EXPECT_EQ(files[2].command, "");
  EXPECT_EQ(files[2].name, "/dev/null");
  // "not-a-pid" must clear the pid as well; keeping 11 would credit this row to the wrong process.
  EXPECT_FALSE(files[3].pid);
}

TEST(IsSocketRow, TypesAndNames) {
  EXPECT_TRUE(is_socket_row("IPv4", "127.0.0.1:1"));
  EXPECT_TRUE(is_socket_row("IPv6", ""));
  EXPECT_TRUE(is_socket_row("unix", "/run/a.sock"));
  EXPECT_TRUE(is_socket_row("sock", "TCP x"));
  EXPECT_TRUE(is_socket_row("sock", "a->b"));
  // The letters TCP inside a regular file's path must not turn the row into a socket.
  EXPECT_FALSE(is_socket_row("REG", "/tmp/TCPdump"));
  EXPECT_FALSE(is_socket_row("FIFO", "pipe"));
}

// GoogleTest builds a new fixture for each test, so scripted replies and recorded requests never
// pass from one test to the next. The checks that no request was made rely on this.
class LsofReplay : public ::testing::Test {
 protected:
  [[nodiscard]] LsofTool tool() { return LsofTool{runner_, kLsof}; }
  // Gives an empty list when nothing has run, because back() on an empty vector is undefined.
  [[nodiscard]] std::vector<std::string> last_argv() const {
    const auto requests = runner_.requests();
    return requests.empty() ? std::vector<std::string>{} : requests.back().argv;
  }
  ReplayCommandRunner runner_;
};

TEST_F(LsofReplay, OpenResourcesCountEveryRowBeforeTheCut) {
  runner_.reply_when([](const CommandRequest&) { return true; }, halvern_platform::testing::exited(0, kProcessFields));
  // A limit of 0 is raised to 1, so one row comes back while the counts below still cover all
  // eight.
  auto report = build_process_open_resources(tool(), 412, 0);
  ASSERT_TRUE(report) << report.error();
  // The letters after -F name the fields the parser reads, so the two must change together. The
  // pid comes last, which lets other tests choose a reply by the last argument.
  EXPECT_EQ(last_argv(), (std::vector<std::string>{kLsof, "-nP", "-w", "-F", "pcLfatDsoinPT", "-p", "412"}));
  const auto request = runner_.requests().back();
  EXPECT_EQ(request.timeout, kLsofDeadline);
  EXPECT_EQ(request.output_limit, kLsofOutputLimit);
  EXPECT_EQ(report->pid, 412u);
  EXPECT_EQ(report->resource_count, 8u);
  // The sockets are the two IPv4 rows, the IPv6 row and the unix row; cwd, rtd, the regular file
  // and the pipe make up the four files.
  EXPECT_EQ(report->socket_count, 4u);
  EXPECT_EQ(report->file_count, 4u);
  ASSERT_EQ(report->returned, 1u);
  ASSERT_EQ(report->resources.size(), 1u);
  EXPECT_EQ(report->resources[0].fd, "cwd");
  EXPECT_EQ(report->resources[0].detail, "");  // present, even when empty
  // The bound only holds for milliseconds: a present-day time in seconds is near 1.7 billion and
  // would fail.
  EXPECT_GT(report->captured_at_millis, 1'600'000'000'000u);

  auto all = build_process_open_resources(tool(), 412, 500);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->resources.size(), 8u);
  EXPECT_TRUE(all->resources[3].is_socket);
  EXPECT_FALSE(all->resources[2].is_socket);

  auto json = process_open_resources_json(tool(), 412, 2);
  ASSERT_TRUE(json);
  // Matching raw text also fixes the order of the keys, which a parsed comparison would not
  // notice.
  EXPECT_NE(json->find(R"("pid":412,"resource_count":8,"returned":2,"file_count":4,"socket_count":4,)"),
            std::string::npos)
      << *json;
}

TEST_F(LsofReplay, OpenResourcesRefuseProtectedPidsAndWordToolFailures) {
  EXPECT_EQ(build_process_open_resources(tool(), 0, 5).error(), "Refusing to inspect or signal protected pid 0.");
  EXPECT_EQ(build_process_open_resources(tool(), 1, 5).error(), "Refusing to inspect or signal protected pid 1.");
  EXPECT_EQ(build_process_open_resources(tool(), 4294967295u, 5).error(),
            "Refusing to inspect or signal out-of-range pid 4294967295.");
  // The refusals come before any command is started, so this check has to stand ahead of the
  // scripted replies and the calls that use them.
  EXPECT_TRUE(runner_.requests().empty());

  runner_.reply_when_last_arg("77", halvern_platform::testing::exited(1, ""));
  runner_.reply_when_last_arg("78", halvern_platform::testing::exited(1, "", "lsof: no such pid\n"));
  runner_.reply_when_last_arg("79", halvern_platform::testing::exited(0, "p79\nf1\nn\xff\n"));
  // With an empty stderr the error falls back to the exit status; pid 78 shows that stderr text,
  // once trimmed, is preferred.
  EXPECT_EQ(build_process_open_resources(tool(), 77, 5).error(), "/usr/bin/lsof exited with status exit status: 1");
  EXPECT_EQ(build_process_open_resources(tool(), 78, 5).error(), "/usr/bin/lsof failed: lsof: no such pid");
  // Exit status 0 is not enough here: the byte 0xff is not valid UTF-8, and a process report fails
  // on it.
  EXPECT_TRUE(build_process_open_resources(tool(), 79, 5).error().starts_with("decode /usr/bin/lsof output: "));
  // No reply is scripted for pid 80, and the runner's not-found error comes through behind the
  // "run lsof: " prefix.
  EXPECT_EQ(build_process_open_resources(tool(), 80, 5).error(), "run lsof: No such file or directory (os error 2)");
}

TEST_F(LsofReplay, RunLsofIgnoresStatusButNotDeadlineSizeOrAMissingProgram) {
  runner_.reply_when_last_arg("-i:1", halvern_platform::testing::exited(1, "", "nothing found"));
  runner_.reply_when_last_arg("-i:2", halvern_platform::testing::failed(CommandErrorKind::TimedOut, "timed out after 30000 ms"));
  auto truncated = halvern_platform::testing::exited(0, "p1\n");
  truncated->stdout_truncated = true;
  runner_.reply_when_last_arg("-i:3", truncated);
  runner_.reply_when_last_arg("-i:4", halvern_platform::testing::exited(0, "p4\nf1\nn\xff\n"));

  // lsof exits with 1 when nothing matches, so for holder queries a nonzero status with no output
  // means no holders, not a failure.
  EXPECT_EQ(run_lsof(tool(), {"-i:1"}).value(), "");
  EXPECT_EQ(run_lsof(tool(), {"-i:2"}).error(), "run lsof: timed out after 30000 ms");
  EXPECT_EQ(run_lsof(tool(), {"-i:3"}).error(), "lsof output exceeded 64 MiB");
  // Unlike the process report, this path replaces the bad byte with U+FFFD (EF BF BD), so one odd
  // file name does not cost the whole list.
  EXPECT_EQ(run_lsof(tool(), {"-i:4"}).value(), "p4\nf1\nn\xEF\xBF\xBD\n");
  EXPECT_EQ(run_lsof(LsofTool{runner_, std::nullopt}, {"-i:1"}).error(),
            "run lsof: No such file or directory (os error 2)");
}

// Builds one process per holder, with pids from 1000 upwards and one read descriptor each, so a
// row's pid tells its position.
std::string holder_fields(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += "p" + std::to_string(1000 + i) + "\ncworker " + std::to_string(i) + "\nLdev\nf3\nar\ntREG\nD0x803\ns10\ni9\nn/data/x\n";
  }
  return out;
}

TEST(HoldersReport, CountsAllKeepsTheFirst200) {
  const auto report = holders_report("/data/x", "file", holder_fields(250));
  EXPECT_EQ(report.holder_count, 250u);
  EXPECT_EQ(report.returned, 200u);
  ASSERT_EQ(report.holders.size(), 200u);
  EXPECT_EQ(report.holders.front(), (ResourceHolder{1000, "worker 0", "dev", "3r", "REG", "/data/x"}));
  // The 200th holder is 1000 + 199 = 1199, which shows that the cut keeps the lsof order and drops
  // the tail.
  EXPECT_EQ(report.holders.back().pid, 1199u);
  EXPECT_EQ(report.query, "/data/x");
  EXPECT_EQ(report.kind, "file");

  const auto empty = holders_report(":9", "port", "");
  EXPECT_EQ(empty.holder_count, 0u);
  EXPECT_TRUE(empty.holders.empty());
  // A record without a readable pid is no holder.
  EXPECT_EQ(holders_report("/x", "file", "pabc\nf1\nn/x\n").holder_count, 0u);
}

TEST_F(LsofReplay, HolderPathsAreCheckedAndPassedAfterTheOptionsEnd) {
  runner_.reply_when([](const CommandRequest&) { return true; }, halvern_platform::testing::exited(1, ""));
  // 4096 is the longest path accepted. One more character is refused, while surrounding blanks do
  // not count.
  const std::string exact(4096, 'a');
  const struct {
    std::string path;
    const char* error;  // none: accepted
  } cases[] = {
      {"", "file path must not be empty"},
      {" \t\n ", "file path must not be empty"},
      {exact, nullptr},
      {"  " + exact + "\n", nullptr},  // measured after trimming
      {exact + "a", "file path is invalid"},
      {"/tmp/a\tb", "file path is invalid"},
      {"/tmp/a\nb", "file path is invalid"},
      {"/tmp/a\x7f", "file path is invalid"},
      {"/tmp/a\xC2\x85", "file path is invalid"},  // U+0085, a C1 control
      {"/tmp/\xff", "file path is invalid"},
      {"/tmp/caf\xC3\xA9", nullptr},
      {"-rf", nullptr},
  };
  for (const auto& c : cases) {
    auto result = resource_holders_by_file_json(tool(), c.path);
    if (c.error != nullptr) {
      // If the call wrongly succeeds, an empty string is compared instead, since error() may not
      // be read from a result that holds a value.
      EXPECT_EQ(result ? std::string() : result.error(), c.error) << c.path.size();
      // A refused path runs no command, so last_argv() would show an earlier case.
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    const std::string trimmed(halvern_platform::trim(c.path));
    // The "--" ends option parsing; without it lsof would read a file called "-rf" as flags.
    EXPECT_EQ(last_argv(), (std::vector<std::string>{kLsof, "-nP", "-w", "-F", "pcLfatDsoinPT", "--", trimmed}));
    const Json report = Json::parse(*result);
    EXPECT_EQ(report["query"], trimmed);
    EXPECT_EQ(report["kind"], "file");
    // The scripted reply is exit status 1 with no output, and it still gives a valid report with
    // zero holders.
    EXPECT_EQ(report["holder_count"], 0);
  }
}

TEST_F(LsofReplay, PortsAreDecimalAndZeroIsRefused) {
  // A uint16_t cannot exceed 65535, so 0 is the only value left to refuse.
  EXPECT_EQ(resource_holders_by_port_json(tool(), 0).error(), "port must be between 1 and 65535");
  EXPECT_TRUE(runner_.requests().empty());
  runner_.reply_when([](const CommandRequest&) { return true; }, halvern_platform::testing::exited(0, holder_fields(2)));
  auto result = resource_holders_by_port_json(tool(), 8080);
  ASSERT_TRUE(result);
  EXPECT_EQ(last_argv(), (std::vector<std::string>{kLsof, "-nP", "-w", "-F", "pcLfatDsoinPT", "-i:8080"}));
  EXPECT_TRUE(result->starts_with(R"({"captured_at_millis":)")) << *result;
  EXPECT_NE(result->find(R"("query":":8080","kind":"port","holder_count":2,"returned":2,"holders":[{"pid":1000,)"),
            std::string::npos)
      << *result;
  ASSERT_TRUE(resource_holders_by_port_json(tool(), 65535));
  EXPECT_EQ(last_argv().back(), "-i:65535");
}

// ---- The real lsof ----------------------------------------------------------------------

std::string read_text(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so callers must check for that.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OpenResourcesReal, ChildFileListenerAndUnixSocket) {
  TempTree tree;
  const std::string file = tree.at("held file.txt");
  const std::string socket_path = tree.at("s.sock");
  halvern_mcp::testing::TestChild child(halvern_mcp::testing::TestChild::Ready{}, "hold-resources",
                                        {file, socket_path, tree.at("port")});
  ASSERT_TRUE(child.started());
  // The child reports its listening port through this file, so it can only be read once started()
  // is true.
  const std::string port = read_text(tree.at("port"));
  ASSERT_FALSE(port.empty());

  auto report = build_process_open_resources(child.pid(), 500);
  ASSERT_TRUE(report) << report.error();
  const auto has = [&](auto predicate) {
    return std::any_of(report->resources.begin(), report->resources.end(), predicate);
  };
  EXPECT_TRUE(has([&](const ProcessOpenResource& r) {
    // The space in the file name checks that real field output is not split at blanks.
    return r.name == file && r.resource_type == "REG" && !r.is_socket && r.fd.ends_with("w");
  }));
  EXPECT_TRUE(has([&](const ProcessOpenResource& r) {
    return r.name == "TCP 127.0.0.1:" + port + " (LISTEN)" && r.resource_type == "IPv4" && r.is_socket;
  }));
  EXPECT_TRUE(has([&](const ProcessOpenResource& r) {
    // Only the start is compared, because lsof may append text such as " type=STREAM" to a socket
    // path.
    return r.resource_type == "unix" && r.name.starts_with(socket_path) && r.is_socket;
  }));
  EXPECT_TRUE(has([](const ProcessOpenResource& r) { return r.fd == "cwd" && r.detail && !r.detail->empty(); }));
  // A lower bound, since the child may hold sockets beyond the listener and the unix socket.
  EXPECT_GE(report->socket_count, 2u);
  EXPECT_EQ(report->file_count + report->socket_count, report->resource_count);
  EXPECT_EQ(report->returned, report->resource_count);

  auto one = build_process_open_resources(child.pid(), 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->returned, 1u);
  EXPECT_EQ(one->resource_count, report->resource_count);

  const auto child_holds = [&](const std::string& json) {
    const Json holders = Json::parse(json)["holders"];
    return std::any_of(holders.begin(), holders.end(), [&](const Json& h) {
      // Linux cuts a process name to 15 characters, and this is the child's name at that length.
      return h["pid"] == child.pid() && h["command"] == "halvern_test_ch";
    });
  };
  auto by_port = resource_holders_by_port_json(static_cast<std::uint16_t>(std::stoi(port)));
  ASSERT_TRUE(by_port) << by_port.error();
  EXPECT_TRUE(child_holds(*by_port)) << *by_port;
  auto by_file = resource_holders_by_file_json(file);
  ASSERT_TRUE(by_file) << by_file.error();
  EXPECT_TRUE(child_holds(*by_file)) << *by_file;
}

TEST(OpenResourcesReal, AnEndedProcessFailsWithTheRunnersText) {
  // A busy machine can hand the reaped pid to a new process at once (pids wrap); such an
  // attempt says nothing about an ended process and is made again.
  std::expected<ProcessOpenResourcesReport, std::string> report;
  for (int attempt = 0; attempt < 5; ++attempt) {
    halvern_mcp::testing::TestChild child(halvern_mcp::testing::TestChild::Ready{}, "sleep");
    ASSERT_TRUE(child.started());
    const auto pid = child.pid();
    child.signal(SIGKILL);
    // Until it is reaped, a killed child remains as a zombie and its pid still exists.
    child.reap();
    report = build_process_open_resources(pid, 5);
    // Signal 0 delivers nothing and only probes the pid. If the probe succeeds although a report
    // was built, the pid is in use again and the loop makes another attempt.
    if (!report || ::kill(static_cast<pid_t>(pid), 0) != 0) break;
  }
  // The streamed text is evaluated only when the assertion fails, which is exactly when the report
  // holds a value.
  ASSERT_FALSE(report) << report->resource_count << " resources, the first "
                       << (report->resources.empty() ? std::string() : report->resources.front().name);
  // Only the ending is compared, as the path of the installed lsof may differ.
  EXPECT_TRUE(report.error().ends_with("lsof exited with status exit status: 1")) << report.error();
}

TEST(ResourceHoldersReal, TwoHundredFiftyHoldersOfOneFile) {
  TempTree tree;
  tree.write("shared.txt", "x");
  const std::string done = tree.at("done");
  halvern_mcp::testing::TestChild parent(
      halvern_mcp::testing::TestChild::mode_argv("share-descriptor", {tree.at("shared.txt"), "250", done}));
  ASSERT_TRUE(parent.started());
  // 250 forks take a while on a busy machine: wait for them, generously.
  for (int i = 0; i < 1200 && !std::filesystem::exists(done); ++i) ::usleep(100'000);
  // The wait gives up after 1200 sleeps of 100 ms, about two minutes, so the file has to be
  // checked once more.
  ASSERT_TRUE(std::filesystem::exists(done));
  auto json = resource_holders_by_file_json(tree.at("shared.txt"));
  // The holders must live until the query has returned. Stopping the parent before the next
  // ASSERT, which leaves the test on failure, means it is signalled either way.
  parent.signal(SIGTERM);
  parent.reap();
  ASSERT_TRUE(json) << json.error();
  const Json report = Json::parse(*json);
  EXPECT_EQ(report["holder_count"], 250);
  EXPECT_EQ(report["returned"], 200);
  EXPECT_EQ(report["holders"].size(), 200u);
  EXPECT_EQ(report["kind"], "file");
}

}  // namespace
}  // namespace halvern_mcp::reports::process::resources
