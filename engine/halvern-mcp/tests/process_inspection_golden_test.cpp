// Whole inspection documents: what a dead pid and a live, attributed child read as, with
// the figures that change between runs (pid, times, sizes, the machine's libraries)
// replaced by their kind before the comparison.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "halvern/mcp/reports/process/inspection.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/mcp/testing/snapshot_builders.h"
#include "process_child.h"

namespace halvern_mcp::reports::process::inspection {
namespace {

using nlohmann::json;

// The values of these keys differ between runs; they become "<varies>" where present.
const std::vector<std::string> kVarying = {"captured_at_millis", "cpu_percent", "memory_bytes",
                                           "memory_physical_footprint_bytes", "pid", "parent_pid",
                                           "resident_bytes", "start_time_millis", "user"};

// Works in place and recursively, so "pid" is masked at the top and "parent_pid" inside "ps" as
// well. A null under a varying key is kept: whether a figure is present at all remains part of the
// comparison. Scalars under other keys are left as they are.
void mask(json& value, const std::vector<std::string>& varying) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if (std::find(varying.begin(), varying.end(), key) != varying.end() && !member.is_null()) {
        member = "<varies>";
      } else {
        mask(member, varying);
      }
    }
  } else if (value.is_array()) {
    for (auto& element : value) mask(element, varying);
  }
}

std::string masked(const std::string& text, const std::vector<std::string>& varying) {
  // Text that is not valid JSON throws here, which fails the test.
  auto document = json::parse(text);
  mask(document, varying);
  // nlohmann::json keeps object keys sorted, so the golden texts list them alphabetically and the
  // order in which the document was written is not checked. An indent of 1 gives one space per
  // level, and dump adds no newline at the end, so the golden strings have none either.
  return document.dump(1);
}

// The environment keeps the order the child was given. Three of its five values are redacted, and
// each notes its length: "abc" has 3 characters, the database URL 22 and the NOTE value 13. The ps
// status is not masked, so the child must be asleep when the document is made.
constexpr const char* kLiveChild = R"golden({
 "alive": true,
 "bundle": null,
 "captured_at_millis": "<varies>",
 "child_pids": [],
 "command_line": "/bin/sleep 30",
 "component_kind": "Process",
 "component_title": "sleep",
 "cpu_percent": "<varies>",
 "cwd": null,
 "display_name": "Sleeper",
 "dylib_summary": {
  "injected": 0,
  "third_party": 0,
  "total": 2
 },
 "entitlements": [],
 "entity_id": "proc:sleeper",
 "environment": [
  {
   "key": "PATH",
   "value": "/usr/bin:/bin"
  },
  {
   "key": "API_TOKEN",
   "value": "‹redacted · 3 chars›"
  },
  {
   "key": "DATABASE_URL",
   "value": "‹redacted · 22 chars›"
  },
  {
   "key": "NOTE",
   "value": "‹redacted · 13 chars›"
  },
  {
   "key": "HOME",
   "value": "/tmp/nowhere"
  }
 ],
 "environment_note": "3 value(s) redacted as likely secrets",
 "executable_path": "/usr/bin/sleep",
 "loaded_dylibs": [
  {
   "category": "system",
   "injected": false,
   "name": "ld-linux-x86-64.so.2",
   "path": "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2"
  },
  {
   "category": "system",
   "injected": false,
   "name": "libc.so.6",
   "path": "/usr/lib/x86_64-linux-gnu/libc.so.6"
  }
 ],
 "memory_bytes": "<varies>",
 "memory_physical_footprint_bytes": "<varies>",
 "parent_pid": "<varies>",
 "parent_summary": "halvern_mcp_tests (pid 12)",
 "pid": "<varies>",
 "ps": {
  "command": "/bin/sleep 30",
  "cpu_percent": "<varies>",
  "parent_pid": "<varies>",
  "resident_bytes": "<varies>",
  "status": "S",
  "user": "<varies>"
 },
 "safety_notes": [],
 "sibling_process_count": 1,
 "signature": {
  "authority": [
   "Debian package: coreutils"
  ],
  "classification": "apple",
  "is_adhoc": false,
  "notarized": null,
  "note": null,
  "signed": true,
  "signing_id": "coreutils",
  "team_id": null
 },
 "start_time_millis": "<varies>",
 "startup_entry": null,
 "user": "<varies>"
})golden";

// Differs from the live document only where the running process was the source: ps and user are
// null, the environment and library lists are empty, and a safety note appears. The command line,
// parent summary and signature stay the same. The masked figures are still present, though no
// process is left to supply them.
constexpr const char* kDeadPid = R"golden({
 "alive": false,
 "bundle": null,
 "captured_at_millis": "<varies>",
 "child_pids": [],
 "command_line": "/bin/sleep 30",
 "component_kind": "Process",
 "component_title": "sleep",
 "cpu_percent": "<varies>",
 "cwd": null,
 "display_name": "Sleeper",
 "dylib_summary": {
  "injected": 0,
  "third_party": 0,
  "total": 0
 },
 "entitlements": [],
 "entity_id": "proc:sleeper",
 "environment": [],
 "environment_note": "No environment variables were readable for this process.",
 "executable_path": "/usr/bin/sleep",
 "loaded_dylibs": [],
 "memory_bytes": "<varies>",
 "memory_physical_footprint_bytes": "<varies>",
 "parent_pid": "<varies>",
 "parent_summary": "halvern_mcp_tests (pid 12)",
 "pid": "<varies>",
 "ps": null,
 "safety_notes": [
  "The process is not visible to ps right now."
 ],
 "sibling_process_count": 1,
 "signature": {
  "authority": [
   "Debian package: coreutils"
  ],
  "classification": "apple",
  "is_adhoc": false,
  "notarized": null,
  "note": null,
  "signed": true,
  "signing_id": "coreutils",
  "team_id": null
 },
 "start_time_millis": "<varies>",
 "startup_entry": null,
 "user": null
})golden";

// A sleeping child the snapshot attributes, with secrets by name, by URL and by value;
// then the same pid once it has been reaped.
TEST(InspectionGolden, LiveAttributedChildThenDeadPid) {
  // A non-empty environment replaces the inherited one, so the child has exactly these five
  // variables and the golden list does not depend on the machine running the test.
  testing::TestChild child({"/bin/sleep", "30"},
                           {"PATH=/usr/bin:/bin", "API_TOKEN=abc", "DATABASE_URL=postgres://ada:pw@db/x",
                            "NOTE=sk-0123456789", "HOME=/tmp/nowhere"});
  ASSERT_TRUE(child.started());
  // The document states "S" for the status, so it can match only once the child has settled into
  // its sleep.
  ASSERT_TRUE(child.wait_for_state('S'));
  testing::FakeDataSource source;
  // Only the pid is real; "pid 12" in the parent summary is fixed text and need not be the child's
  // parent. The snapshot is not changed between the two inspections, so what differs between the
  // documents comes from the child's end.
  source.snapshot = testing::snapshot_of({testing::entity_of(
      "proc:sleeper", "Sleeper",
      {testing::process_component(child.pid(), "sleep",
                                  {.executable_path = "/usr/bin/sleep",
                                   .command_line = "/bin/sleep 30",
                                   .parent_summary = "halvern_mcp_tests (pid 12)"})})});
  EXPECT_EQ(masked(process_inspect_json(source, child.pid()), kVarying), kLiveChild);
  child.signal(SIGKILL);
  // Without the reap the child would remain a zombie, which ps still lists, and "ps" would not be
  // null. pid() returns the same number afterwards, so the next call asks about the process that
  // has just gone.
  child.reap();
  EXPECT_EQ(masked(process_inspect_json(source, child.pid()), kVarying), kDeadPid);
}

}  // namespace
}  // namespace halvern_mcp::reports::process::inspection
