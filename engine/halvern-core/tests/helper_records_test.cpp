// The privileged helper's documents read strictly, the four outcomes of a helper run in
// both wordings, and what enrichment takes out of the records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvern/core/adapters/helper_records.h"

namespace halvern_core::adapters {
namespace {

using halvern_platform::CommandOutput;
using halvern_platform::ExitStatus;

// The extra text is pasted in just before the closing brace, so it has to begin with a comma.
// Without it the document lacks eslogger_path and last_error, which the reader accepts.
std::string status_json(const std::string& extra = "") {
  return R"({"supported":true,"helper_entitled":true,"running_as_root":false,"can_stream_events":true,)"
         R"("detail":"subscribed")" + extra + "}";
}

// Events are given without their brackets, as one object or several joined by commas; an empty
// string makes an empty array. A case can swap the whole status object through the second
// argument.
std::string sample_json(const std::string& events, const std::string& status = status_json()) {
  return R"({"status":)" + status + R"(,"events":[)" + events + "]}";
}

TEST(HelperRecords, ReadsTheProcessSnapshotStrictly) {
  // The connections line needs the x delimiter because its text contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early. The document also carries the
  // unknown keys uid and helper_version, and ends in mixed whitespace; the reader skips all of
  // these.
  const auto full = read_privileged_helper_snapshot(
      R"({"processes":[{"pid":42,"process_name":"curl","executable_name":"curl",)"
      R"x("connections":["TCP 10.0.0.2:50000->1.2.3.4:443 (ESTABLISHED)","UDP [::1]:5353"],"uid":0}],)x"
      R"("helper_version":"1.0"})"
      "\r\n\t ");
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(full) << full.error();
  ASSERT_EQ(full->processes.size(), 1u);
  EXPECT_EQ(full->processes[0],
            (PrivilegedProcessSample{42, "curl", "curl",
                                     {"TCP 10.0.0.2:50000->1.2.3.4:443 (ESTABLISHED)", "UDP [::1]:5353"}}));

  // Type and range are separate errors: 12.0 and "42" have the wrong type, while -1 and 4294967296
  // (2^32, one past the largest pid) are integers with a bad value. Repeating a known key is an
  // error, repeating an unknown one is not. In the UTF-8 case, byte C3 opens a two-byte sequence
  // that the following parenthesis cannot complete.
  const struct {
    const char* why;
    const char* document;
    const char* error;  // empty: reads
  } cases[] = {
      {"an empty list", R"({"processes":[]})", ""},
      {"no executable name, empty connections", R"({"processes":[{"pid":42,"process_name":"x","connections":[]}]})", ""},
      {"executable name null", R"({"processes":[{"pid":1,"process_name":"x","executable_name":null,"connections":[]}]})", ""},
      {"repeated unknown keys are skipped", R"({"processes":[],"x":1,"x":[2]})", ""},
      {"pid as a string", R"({"processes":[{"pid":"42","process_name":"x","connections":[]}]})", "invalid type"},
      {"pid with a fraction", R"({"processes":[{"pid":12.0,"process_name":"x","connections":[]}]})", "invalid type"},
      {"pid past u32", R"({"processes":[{"pid":4294967296,"process_name":"x","connections":[]}]})", "invalid value"},
      {"negative pid", R"({"processes":[{"pid":-1,"process_name":"x","connections":[]}]})", "invalid value"},
      {"no connections", R"({"processes":[{"pid":42,"process_name":"x"}]})", "missing field `connections`"},
      {"a connection that is not text", R"({"processes":[{"pid":1,"process_name":"x","connections":[7]}]})", "invalid type"},
      {"no processes", R"({})", "missing field `processes`"},
      {"processes twice", R"({"processes":[],"processes":[]})", "duplicate field `processes`"},
      {"a record as an array", R"({"processes":[[1,"x",null,[]]]})", "invalid type"},
      {"the document as an array", R"([[]])", "invalid type"},
      {"a trailing log line", "{\"processes\":[]}\nsampled 0 processes\n", "trailing characters"},
      {"empty output", "", "EOF while parsing"},
      {"invalid UTF-8 in a name", "{\"processes\":[{\"pid\":1,\"process_name\":\"\xC3(\",\"connections\":[]}]}",
       "invalid unicode code point"},
  };
  for (const auto& c : cases) {
    const auto read = read_privileged_helper_snapshot(c.document);
    if (*c.error == '\0') {
      EXPECT_TRUE(read) << c.why << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << c.why;
      // Errors are matched by substring, because the position in the document is part of the same
      // text. The next check requires that position for each failing case, so a bad helper
      // document can be located from the error alone.
      EXPECT_NE(read.error().find(c.error), std::string::npos) << c.why << ": " << read.error();
      EXPECT_NE(read.error().find(" at line "), std::string::npos) << c.why << ": " << read.error();
    }
  }
}

TEST(HelperRecords, ReadsTheEndpointSecuritySampleStrictly) {
  // The numbers sit at the edges of their types: the timestamp is 2^64 - 1 and the exit code is
  // -2^31. A reader that went through a double or a narrower integer would lose them. The unknown
  // cpu key is skipped.
  const auto full = read_endpoint_security_sample(sample_json(
      R"({"event_type":"exit","timestamp_millis":18446744073709551615,"process_path":"/usr/bin/ls",)"
      R"("pid":10,"parent_pid":1,"child_pid":null,"exit_code":-2147483648,"signal":9,"cpu":3})",
      status_json(R"(,"eslogger_path":"cn_proc","last_error":null)")));
  ASSERT_TRUE(full) << full.error();
  // last_error was sent as null and comes back as absent, the same result as leaving the key out.
  EXPECT_EQ(full->status, (EndpointSecurityStatusSnapshot{true, true, false, true, "cn_proc", "subscribed",
                                                          std::nullopt}));
  ASSERT_EQ(full->events.size(), 1u);
  // child_pid was null, so it is absent here, while a pid that is present keeps its exact value.
  EXPECT_EQ(full->events[0], (EndpointSecurityLifecycleEvent{"exit", 18446744073709551615u, "/usr/bin/ls", 10u,
                                                             1u, std::nullopt, -2147483648, 9}));
  // A copy owns its own events.
  EndpointSecuritySample copy = *full;
  copy.events[0].pid = 11;
  EXPECT_EQ(full->events[0].pid, 10u);

  // The document is a std::string here because most cases are put together at run time; a const
  // char* into those temporaries would dangle once the table is built. An empty error again marks
  // a document that has to read.
  const struct {
    const char* why;
    std::string document;
    const char* error;
  } cases[] = {
      {"no events", sample_json(""), ""},
      {"no eslogger path or last error", sample_json("", status_json()), ""},
      {"pid null", sample_json(R"({"event_type":"exec","timestamp_millis":1,"pid":null})"), ""},
      {"no pid", sample_json(R"({"event_type":"exec","timestamp_millis":1})"), ""},
      {"status without detail",
       sample_json("", R"({"supported":true,"helper_entitled":true,"running_as_root":true,"can_stream_events":true})"),
       "missing field `detail`"},
      {"a bool given as 1",
       sample_json("", R"({"supported":1,"helper_entitled":true,"running_as_root":true,"can_stream_events":true,"detail":""})"),
       "invalid type"},
      {"no timestamp", sample_json(R"({"event_type":"exec","pid":1})"), "missing field `timestamp_millis`"},
      {"pid 12.0", sample_json(R"({"event_type":"exec","timestamp_millis":1,"pid":12.0})"), "invalid type"},
      {"exit code past i32", sample_json(R"({"event_type":"exit","timestamp_millis":1,"exit_code":2147483648})"),
       "invalid value"},
      {"pid twice", sample_json(R"({"event_type":"exec","timestamp_millis":1,"pid":1,"pid":2})"),
       "duplicate field `pid`"},
      {"no events member", R"({"status":)" + status_json() + "}", "missing field `events`"},
      {"a log line after it", sample_json("") + "\nesf: done", "trailing characters"},
  };
  for (const auto& c : cases) {
    const auto read = read_endpoint_security_sample(c.document);
    if (*c.error == '\0') {
      EXPECT_TRUE(read) << c.why << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << c.why;
      EXPECT_NE(read.error().find(c.error), std::string::npos) << c.why << ": " << read.error();
    }
  }
}

TEST(HelperRecords, TheFourOutcomesOfARunInBothWordings) {
  // Builds a run that did start, with a chosen status and output. Runs that never started are
  // written in the table as std::unexpected with a text instead.
  auto output = [](ExitStatus status, std::string out, bool truncated = false) {
    CommandOutput o;
    o.status = status;
    o.stdout_text = std::move(out);
    // This text would break the exact comparisons below if an error message ever quoted the
    // helper's stderr.
    o.stderr_text = "never read";
    o.stdout_truncated = truncated;
    return HelperRun(std::move(o));
  };
  // The core flag is set on top of an ordinary signal status, as killed() takes just the signal
  // number.
  ExitStatus core = ExitStatus::killed(11);
  core.core_dumped = true;
  // Two cases carry a document that would parse. With exit code 1 the status error still wins, so
  // status is checked before output. In the truncated case the status is success and the text is
  // complete, yet it is rejected: cut output is not passed on as if it were whole.
  const struct {
    const char* why;
    HelperRun run;
    const char* helper_error;
    const char* esf_error;
  } cases[] = {
      {"could not start", std::unexpected(std::string("No such file or directory (os error 2)")),
       "helper execution failed: No such file or directory (os error 2)",
       "process-event helper execution failed: No such file or directory (os error 2)"},
      {"refused", std::unexpected(std::string("refused: /h is owned by uid 1000, not root")),
       "helper execution failed: refused: /h is owned by uid 1000, not root",
       "process-event helper execution failed: refused: /h is owned by uid 1000, not root"},
      {"exit code", output(ExitStatus::exited(1), R"({"processes":[]})"),
       "helper exited with status exit status: 1", "process-event helper exited with status exit status: 1"},
      {"signal", output(ExitStatus::killed(9), ""), "helper exited with status signal: 9 (SIGKILL)",
       "process-event helper exited with status signal: 9 (SIGKILL)"},
      {"core dump", output(core, ""), "helper exited with status signal: 11 (SIGSEGV) (core dumped)",
       "process-event helper exited with status signal: 11 (SIGSEGV) (core dumped)"},
      {"output cut at the limit", output(ExitStatus::exited(0), R"({"processes":[]})", true),
       "invalid privileged helper json: output exceeds the size limit",
       "invalid process-event helper json: output exceeds the size limit"},
  };
  for (const auto& c : cases) {
    // The run constant supplies the wording and the last argument supplies the reader. Both calls
    // take the same run, so the two messages in a row describe one outcome and differ only in
    // those arguments.
    const auto helper = read_helper_run(c.run, kPrivilegedHelperRun, read_privileged_helper_snapshot);
    ASSERT_FALSE(helper) << c.why;
    EXPECT_EQ(helper.error(), c.helper_error) << c.why;
    const auto esf = read_helper_run(c.run, kEndpointSecurityRun, read_endpoint_security_sample);
    ASSERT_FALSE(esf) << c.why;
    EXPECT_EQ(esf.error(), c.esf_error) << c.why;
  }
  // Exit code 0 with no output passes the status check and reaches the reader, so the parser's own
  // text follows the wording's prefix. Only the start is compared because the parser adds a
  // position.
  const auto empty = output(ExitStatus::exited(0), "");
  const auto helper = read_helper_run(empty, kPrivilegedHelperRun, read_privileged_helper_snapshot);
  ASSERT_FALSE(helper);
  EXPECT_TRUE(helper.error().starts_with("invalid privileged helper json: EOF while parsing")) << helper.error();
  const auto esf = read_helper_run(empty, kEndpointSecurityRun, read_endpoint_security_sample);
  ASSERT_FALSE(esf);
  EXPECT_TRUE(esf.error().starts_with("invalid process-event helper json: ")) << esf.error();

  // The one path without an error: status is success, nothing was cut, and the reader's value
  // comes back unchanged.
  const auto good = read_helper_run(output(ExitStatus::exited(0), sample_json("")), kEndpointSecurityRun,
                                    read_endpoint_security_sample);
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->status.detail, "subscribed");
}

// The path comes last here although it is the third member of the event, because few events need
// one and it can then be left off.
EndpointSecurityLifecycleEvent event(std::string type, std::uint64_t at, std::optional<std::uint32_t> pid,
                                     std::optional<std::uint32_t> parent = std::nullopt,
                                     std::optional<std::uint32_t> child = std::nullopt,
                                     std::optional<std::int32_t> code = std::nullopt,
                                     std::optional<std::int32_t> signal = std::nullopt,
                                     std::optional<std::string> path = std::nullopt) {
  // Members are filled by position, so this order has to follow the struct. Several neighbours
  // share a type, and a swap such as pid with parent would still compile.
  return {std::move(type), at, std::move(path), pid, parent, child, code, signal};
}

TEST(HelperRecords, WhatEnrichmentTakesOut) {
  // Three connection texts give three results, including the empty one, so results line up with
  // the input by index.
  const PrivilegedProcessSample sample{7, "curl", std::nullopt,
                                       {"TCP 10.0.0.2:50000->1.2.3.4:443 (ESTABLISHED)", "UDP *:5353", ""}};
  const auto connections = sample_connections(sample);
  ASSERT_EQ(connections.size(), 3u);
  EXPECT_EQ(connections[0], (halvern_model::NetworkConnection{"TCP", "10.0.0.2:50000", "1.2.3.4:443", "established"}));
  // A UDP text with no remote end and no state is read as "listen" with the remote absent, whereas
  // the TCP state is taken from the parentheses and lowercased.
  EXPECT_EQ(connections[1], (halvern_model::NetworkConnection{"UDP", "*:5353", std::nullopt, "listen"}));

  // The events are deliberately out of time order and mix upper and lower case in their types, so
  // ordering and type matching are both put to the test.
  const std::vector<EndpointSecurityLifecycleEvent> events{
      event("EXEC", 100, 10, 1, std::nullopt, std::nullopt, std::nullopt, "/usr/bin/make"),
      event("fork", 300, 99, std::nullopt, 10),                 // linked only by its child
      event("Exec", 200, 50),                                   // another process
      event("exit", 250, 10, std::nullopt, std::nullopt, 1),
      event("exit", 260, std::nullopt, 10, std::nullopt, 2, 9, "/usr/bin/cc"),
      event("exit", 270, 10, std::nullopt, std::nullopt, -1),
  };
  // An event belongs to process 10 if its pid, parent or child is 10. That keeps the fork by child
  // and the exit at 260 by parent, and drops only the Exec of pid 50. Input order is kept: 100,
  // 300, 250, 260, 270.
  const auto mine = events_for_processes(events, {10});
  ASSERT_EQ(mine.size(), 5u);
  EXPECT_EQ(mine[1].event_type, "fork");
  EXPECT_EQ(mine[2].timestamp_millis, 250u);
  // An empty process set selects nothing; it does not mean "no filter".
  EXPECT_TRUE(events_for_processes(events, {}).empty());

  // Codes and signals are gathered separately, each in event order. The exit at 260 has both, so
  // it adds 2 to the codes and 9 to the signals.
  EXPECT_EQ(event_exit_codes(mine), (std::vector<std::string>{"1", "2", "-1"}));
  EXPECT_EQ(event_signals(mine), (std::vector<std::string>{"9"}));
  EXPECT_EQ(recent_exit_status_text(mine),
            "Process-event helper recent exit status: codes [1, 2, -1], signals [9].");
  EXPECT_EQ(recent_exit_status_text({event("exit", 1, 1, std::nullopt, std::nullopt, 1),
                                     event("exit", 2, 1, std::nullopt, std::nullopt, 2),
                                     event("exit", 3, 1, std::nullopt, std::nullopt, std::nullopt, 9)}),
            "Process-event helper recent exit status: codes [1, 2], signals [9].");
  // One signal is enough for a text, and the empty code list still shows its brackets. With
  // neither codes nor signals there is no text at all, as the exec below shows.
  EXPECT_EQ(recent_exit_status_text({event("exit", 3, 1, std::nullopt, std::nullopt, std::nullopt, 15)}),
            "Process-event helper recent exit status: codes [], signals [15].");
  EXPECT_EQ(recent_exit_status_text({event("exec", 1, 1)}), std::nullopt);

  // Types are counted without regard to case: two execs, one fork, three exits. The time is the
  // latest one, 300, although the last event in the list is at 270. The path is that of the exec
  // at 100, not /usr/bin/cc, which belongs to an exit.
  EXPECT_EQ(summarize_lifecycle(events),
            (LifecycleSummary{2, 1, 3, 300u, std::string("/usr/bin/make")}));
  EXPECT_EQ(summarize_lifecycle({}), LifecycleSummary{});
  EXPECT_EQ(summarize_lifecycle({event("eXiT", 0, 1)}), (LifecycleSummary{0, 0, 1, 0u, std::nullopt}));
}

}  // namespace
}  // namespace halvern_core::adapters
