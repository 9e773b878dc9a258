// The interface check, each case in a fresh process: the contract version first, then
// the method checksums in the method table's order, then the constructor's; the first
// difference stops the program before anything else is called.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "halvern/bindings/engine_call.h"
#include "halvern/bindings/monitor_engine.h"
#include "support.h"

namespace halvern_bindings {
namespace {

using ::testing::HasSubstr;

// The method table's rows in order; the checksums are asked in this order.
const std::vector<std::string> kMethodRows = {"clear_diagnostics",
                                              "clear_frontmost_app_state",
                                              "clear_history",
                                              "configure_tarnel_endpoint",
                                              "configure_chromium_endpoint",
                                              "configure_docker_socket_path",
                                              "configure_privileged_helper",
                                              "configure_runtime_collection",
                                              "configure_telemetry",
                                              "diagnostics_overview",
                                              "diff_snapshots_json",
                                              "entity_process_tree_json",
                                              "explain_anomalies_json",
                                              "export_diagnostics_json",
                                              "export_diagnostics_query_json",
                                              "export_snapshot_json",
                                              "filter_entities_json",
                                              "history_range_summary",
                                              "history_range_summary_result",
                                              "latest_diagnostics",
                                              "latest_runtime_lag_metrics",
                                              "latest_sequence",
                                              "latest_snapshot",
                                              "latest_snapshot_if_newer",
                                              "load_history_page",
                                              "load_history_page_result",
                                              "load_history_range",
                                              "maintain_history_store",
                                              "memory_breakdown_json",
                                              "persistence_deep_scan_json",
                                              "persistence_scan_json",
                                              "process_action_history_json",
                                              "process_action_json",
                                              "process_inspect_json",
                                              "process_open_resources_json",
                                              "process_sample_json",
                                              "profile_entity_json",
                                              "query_diagnostics",
                                              "record_diagnostics_event",
                                              "reset_fan_auto",
                                              "resource_holders_by_file_json",
                                              "resource_holders_by_port_json",
                                              "self_memory_attribution_json",
                                              "set_binary_reputation_config",
                                              "set_capability_state",
                                              "set_fan_min_rpm",
                                              "start_local_mcp_server",
                                              "stop_agent_session",
                                              "stop_local_mcp_server",
                                              "update_frontmost_app_state",
                                              "update_ui_lag_metrics",
                                              "verify_telemetry_export",
                                              "wakeup_attribution_json"};

// These names are compared with the stub's log lines, so they must match the logged spelling
// exactly.
const std::string kVersion = "halvern_ffi_contract_version";
const std::string kConstructorChecksum = "halvern_ffi_checksum_constructor_monitorengine_new";
const std::string kConstructor = "halvern_ffi_fn_constructor_monitorengine_new";

// Gives the logged name for a table row: latest_sequence becomes
// halvern_ffi_checksum_method_monitorengine_latest_sequence.
std::string methodChecksum(const std::string& method) {
  return "halvern_ffi_checksum_method_monitorengine_" + method;
}

// Every line of a full check, in order.
std::vector<std::string> fullCheck() {
  // One version line, 53 method lines and one constructor line make 55.
  std::vector<std::string> lines = {kVersion};
  for (const auto& method : kMethodRows) lines.push_back(methodChecksum(method));
  lines.push_back(kConstructorChecksum);
  return lines;
}

// The engine is constructed in a child process, while the log is read by the parent afterwards.
// The result of a check lasts as long as its process, so constructing an engine directly in a test
// body would affect the cases that follow it.
class EngineInterfaceCheck : public testing::StubTest {};

TEST_F(EngineInterfaceCheck, AnotherContractVersionStopsBeforeAnyChecksumOrEngine) {
  // Pins the table's size, so a row dropped from or added to the list above shows up here instead
  // of as a long difference between logs.
  ASSERT_EQ(kMethodRows.size(), 53u);
  // The neighbours of 29 on both sides: a check that refused only older or only newer versions
  // would fail one of them.
  for (const std::uint32_t version : {28u, 30u}) {
    SCOPED_TRACE(version);
    // The log keeps growing across child processes, so without this the second round would also
    // see the first round's version call.
    clearLog();
    // Set before the death statement, because the child has to start with this version in place.
    halvern_ffi_stub_set_contract_version(version);
    // Constructing an engine is what triggers the check. The expected text ends with the line
    // break, so nothing may follow the advice on that line.
    EXPECT_DEATH({ MonitorEngine engine; },
                 HasSubstr(fmt::format(
                     "Halvern: engine interface failure: contractVersionMismatch: The engine "
                     "interface contract version does not match: halvern_ffi_contract_version "
                     "returned {}, the application expects 29; try cleaning and rebuilding your "
                     "project\n",
                     version)));
    // The version is the only call: no checksum was asked and no constructor ran.
    EXPECT_EQ(logLines(), std::vector<std::string>{kVersion});
  }
}

TEST_F(EngineInterfaceCheck, TheFirstMethodChecksumDiffering) {
  const std::uint16_t expected = HALVERN_FFI_CHECKSUM_METHOD_MONITORENGINE_CLEAR_DIAGNOSTICS;
  // Flips the highest and the lowest bit, so the value differs from the expected one whatever that
  // is, and differs in both bytes. For example, 0x1234 would become 0x9235. The cast is needed
  // because the operator works on int.
  const auto found = static_cast<std::uint16_t>(expected ^ 0x8001u);
  halvern_ffi_stub_set_checksum("clear_diagnostics", found);
  // The value returned is printed first and the expected one second, both padded to four hex
  // digits, so 0x00ab keeps its zeros.
  EXPECT_DEATH({ MonitorEngine engine; },
               HasSubstr(fmt::format("engine interface failure: apiChecksumMismatch: An engine "
                                     "interface checksum does not match: "
                                     "halvern_ffi_checksum_method_monitorengine_clear_diagnostics "
                                     "returned 0x{:04x}, the application expects 0x{:04x}; try "
                                     "cleaning and rebuilding your project\n",
                                     found, expected)));
  // clear_diagnostics is the first row, so the log ends after two lines; a check that gathered all
  // differences before stopping would show the other rows too.
  EXPECT_EQ(logLines(), (std::vector<std::string>{kVersion, methodChecksum("clear_diagnostics")}));
}

TEST_F(EngineInterfaceCheck, OnlyTheConstructorChecksumDiffering) {
  // The constructor's checksum is set under the name new. The cast brings the sum back to 16 bits,
  // so 0xffff would wrap to 0 and still differ.
  halvern_ffi_stub_set_checksum(
      "new", static_cast<std::uint16_t>(HALVERN_FFI_CHECKSUM_CONSTRUCTOR_MONITORENGINE_NEW + 1));
  // Matches only up to the word returned, as the layout of the two numbers is covered by the
  // method case.
  EXPECT_DEATH({ MonitorEngine engine; },
               HasSubstr("apiChecksumMismatch: An engine interface checksum does not match: "
                         "halvern_ffi_checksum_constructor_monitorengine_new returned"));
  // The constructor's checksum comes last, so the whole sequence is logged before the stop. The
  // equality also shows that the constructor itself was not called.
  EXPECT_EQ(logLines(), fullCheck());
}

TEST_F(EngineInterfaceCheck, AllEqualIsCheckedOnceWhileEightThreadsStartFrames) {
  // The version answers slowly, so the other threads start their frames during the check.
  halvern_ffi_stub_set_version_delay_ms(50);
  // The child's memory is gone once it ends, so the initialization result travels to the parent as
  // the exit code: 0 for ok, 1 otherwise. _Exit leaves at once, without running static destructors
  // or exit handlers.
  EXPECT_EXIT(
      {
        std::latch start(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
          // Capturing the latch by reference is sound because the threads are joined before it
          // goes out of scope.
          threads.emplace_back([&] {
            // Holds the threads until the eighth arrives, so their constructors overlap. The
            // latch's count must equal the number of threads: with fewer arrivals they would wait
            // forever.
            start.arrive_and_wait();
            // Destroyed as the thread's function returns, which accounts for one free per thread
            // in the counts below.
            MonitorEngine engine;
          });
        }
        for (auto& thread : threads) thread.join();
        std::_Exit(initializationResult() == InitializationResult::ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Read after the child has exited, so its calls are complete.
  const auto lines = logLines();
  const auto check = fullCheck();
  // Stops here on a short log, since the range built below would otherwise run past the end of
  // lines.
  ASSERT_GE(lines.size(), check.size());
  // The check's 55 calls come first, once each; then the eight engines.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + check.size()), check);
  // Compares by prefix, so one call can count a whole family of names and a line may carry more
  // text after the name.
  const auto count = [&](std::string_view prefix) {
    return std::ranges::count_if(lines,
                                 [&](const std::string& line) { return line.starts_with(prefix); });
  };
  // A second version call would mean that another thread had started a check of its own instead of
  // waiting for the first.
  EXPECT_EQ(count(kVersion), 1);
  // 53 methods and one constructor. The prefix does not match the version call or the constructor
  // call, which are counted separately.
  EXPECT_EQ(count("halvern_ffi_checksum_"), 54);
  EXPECT_EQ(count(kConstructor), 8);
  // Equal to the constructor count, so each engine made was also released, once.
  EXPECT_EQ(count("halvern_ffi_fn_free_monitorengine"), 8);
  EXPECT_EQ(count("teardown"), 8);
}

}  // namespace
}  // namespace halvern_bindings
