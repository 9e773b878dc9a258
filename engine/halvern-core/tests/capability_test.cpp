// The capability rows of the five adapters: state, detail, health and update time from
// the configuration and refresh outcomes, the trust rows of the helper kinds, and the
// permission kinds the application checks itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "halvern/core/adapters/capability.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"
#include "stub_helper.h"

namespace halvern_core::adapters {
namespace {

using halvern_model::CapabilityHealth;
using halvern_model::CapabilityKind;
using halvern_model::CapabilityState;
using halvern_platform::testing::ScopedVariable;

constexpr std::uint64_t kNow = 1'700'000'000'000;
constexpr std::uint64_t kGiven = 1234;

class CapabilityRows : public ::testing::Test {
 protected:
  CapabilityRows() : use_clock_(clock_) {
    clock_.set_realtime(std::chrono::milliseconds(kNow));
    files_.write("docker.sock", "");
    files_.write("tarnel.sock", "");
  }

  void SetUp() override {
    if (!testing::can_trust_stubs()) GTEST_SKIP() << testing::kStubNeedsRoot;
  }

  struct Row {
    const char* why;
    CapabilityKind kind;
    std::function<void(AdapterState&)> setup;
    CapabilityState state;
    std::string detail;
    CapabilityHealth health;
    std::uint64_t updated;
  };

  void check(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
      const AdapterManager manager;
      manager.with_state([&](AdapterState& s) { row.setup(s); });
      const auto snapshot = adapter_capability_snapshot(*manager.state(), row.kind, kGiven);
      EXPECT_EQ(snapshot.kind, row.kind) << row.why;
      EXPECT_EQ(snapshot.state, row.state) << row.why;
      EXPECT_EQ(snapshot.detail, row.detail) << row.why;
      EXPECT_EQ(snapshot.health, row.health) << row.why;
      EXPECT_EQ(snapshot.last_updated_millis, row.updated) << row.why;
      for (const auto& adapter : manager.registry().adapters()) {
        if (adapter->capability_kind() != row.kind) continue;
        EXPECT_EQ(adapter->capability_snapshot(kGiven), snapshot) << row.why;
        EXPECT_EQ(adapter->capability_health(), row.health) << row.why;
      }
    }
  }

  std::string missing() const { return files_.at("absent"); }

  halvern_platform::ManualClock clock_;
  halvern_time::ScopedClock use_clock_;
  halvern_platform::testing::TempTree files_;
  testing::StubHelper helper_;
  // The default Tarnel socket lies under a home without one.
  ScopedVariable home_{"HOME", files_.path()};
  ScopedVariable tarnel_{"HALVERN_TARNEL_SOCKET", std::nullopt};
};

TEST_F(CapabilityRows, Chromium) {
  const std::string local = "http://127.0.0.1:9222";
  auto configured = [&](std::uint64_t attempt, std::uint64_t success, std::optional<std::string> error) {
    return [=](AdapterState& s) {
      s.chromium_endpoint = local;
      s.chromium_last_attempt_millis = attempt;
      s.chromium_last_success_millis = success;
      s.chromium_last_error = error;
    };
  };
  const std::string prefix = "Chromium target discovery configured at " + local + ". ";
  check({
      {"no endpoint", CapabilityKind::ChromiumDebug, [](AdapterState&) {}, CapabilityState::Unavailable,
       "Set a local Chromium /json or /json/list endpoint in settings.", CapabilityHealth::Configured, kGiven},
      {"not an http endpoint", CapabilityKind::ChromiumDebug,
       [](AdapterState& s) { s.chromium_endpoint = " localhost:9222"; }, CapabilityState::Denied,
       "Chromium endpoint is invalid:  localhost:9222.", CapabilityHealth::Configured, kGiven},
      {"another machine", CapabilityKind::ChromiumDebug,
       [](AdapterState& s) { s.chromium_endpoint = "http://192.168.1.5:9222/json"; }, CapabilityState::Denied,
       "Chromium endpoint must be on this machine: http://192.168.1.5:9222/json.", CapabilityHealth::Configured,
       kGiven},
      {"never refreshed", CapabilityKind::ChromiumDebug, configured(0, 0, std::nullopt), CapabilityState::Granted,
       prefix + "status configured \u00B7 waiting for first successful refresh", CapabilityHealth::Configured,
       kGiven},
      {"success exactly 20 s ago", CapabilityKind::ChromiumDebug,
       configured(kNow - 20000, kNow - 20000, std::nullopt), CapabilityState::Granted,
       prefix + "status live \u00B7 last success 20s ago", CapabilityHealth::Live, kNow - 20000},
      {"success 20001 ms ago", CapabilityKind::ChromiumDebug, configured(kNow - 20001, kNow - 20001, std::nullopt),
       CapabilityState::Granted, prefix + "status cached \u00B7 last success 20s ago", CapabilityHealth::Cached,
       kNow - 20001},
      {"failure after a success", CapabilityKind::ChromiumDebug, configured(kNow - 1000, kNow - 5000, "boom"),
       CapabilityState::Granted, prefix + "status degraded \u00B7 last success 5s ago \u00B7 last error: boom",
       CapabilityHealth::Degraded, kNow - 1000},
      {"three cached pages", CapabilityKind::ChromiumDebug,
       [&](AdapterState& s) {
         configured(kNow - 1000, kNow - 1000, std::nullopt)(s);
         s.chromium_targets.resize(3);
       },
       CapabilityState::Granted, prefix + "status live \u00B7 3 cached tabs \u00B7 last success 1s ago",
       CapabilityHealth::Live, kNow - 1000},
      {"failure only", CapabilityKind::ChromiumDebug, configured(kNow - 1000, 0, "refused"),
       CapabilityState::Granted,
       prefix + "status degraded \u00B7 waiting for first successful refresh \u00B7 last error: refused",
       CapabilityHealth::Degraded, kNow - 1000},
  });
  // Blank endpoints are stored as none.
  const AdapterManager manager;
  manager.configure_chromium_endpoint("   ");
  EXPECT_EQ(adapter_capability_snapshot(*manager.state(), CapabilityKind::ChromiumDebug, kGiven).state,
            CapabilityState::Unavailable);
}

TEST_F(CapabilityRows, DockerAndTarnel) {
  const std::string docker = files_.at("docker.sock");
  const std::string tarnel = files_.at("tarnel.sock");
  check({
      {"no Docker socket, even after an error", CapabilityKind::DockerSocket,
       [&](AdapterState& s) {
         s.docker_socket_path = missing();
         s.docker_last_error = "unix connect failed";
         s.docker_last_attempt_millis = kNow;
       },
       CapabilityState::Unavailable, "Docker socket not detected at " + missing() + ".",
       CapabilityHealth::Configured, kNow},
      {"Docker with two containers", CapabilityKind::DockerSocket,
       [&](AdapterState& s) {
         s.docker_socket_path = docker;
         s.docker_containers.resize(2);
         s.docker_last_attempt_millis = kNow - 1500;
         s.docker_last_success_millis = kNow - 1500;
       },
       CapabilityState::Granted,
       "Docker socket detected at " + docker + ". status live \u00B7 2 cached containers \u00B7 last success 1s ago",
       CapabilityHealth::Live, kNow - 1500},
      {"no Tarnel socket anywhere", CapabilityKind::Tarnel, [](AdapterState&) {}, CapabilityState::Unavailable,
       "No Tarnel socket configured. Set a path or ensure ~/.tarnel/mcp.sock exists.",
       CapabilityHealth::Configured, kGiven},
      {"a configured Tarnel socket that is not there", CapabilityKind::Tarnel,
       [&](AdapterState& s) { s.tarnel_socket_path = missing(); }, CapabilityState::Unavailable,
       "Tarnel socket not found at " + missing() + ". Is Tarnel running?", CapabilityHealth::Configured, kGiven},
      {"Tarnel success exactly 60 s ago", CapabilityKind::Tarnel,
       [&](AdapterState& s) {
         s.tarnel_socket_path = tarnel;
         s.tarnel_last_attempt_millis = kNow - 60000;
         s.tarnel_last_success_millis = kNow - 60000;
       },
       CapabilityState::Granted, "Tarnel MCP socket detected at " + tarnel + ". status live \u00B7 last success 60s ago",
       CapabilityHealth::Live, kNow - 60000},
      {"Tarnel snapshot with two tabs", CapabilityKind::Tarnel,
       [&](AdapterState& s) {
         s.tarnel_socket_path = tarnel;
         s.tarnel_last_attempt_millis = kNow - 2000;
         s.tarnel_last_success_millis = kNow - 2000;
         s.tarnel_snapshot.emplace().tabs.resize(2);
       },
       CapabilityState::Granted,
       "Tarnel MCP socket detected at " + tarnel + ". status live \u00B7 2 cached tabs \u00B7 last success 2s ago",
       CapabilityHealth::Live, kNow - 2000},
      {"Tarnel success 60001 ms ago", CapabilityKind::Tarnel,
       [&](AdapterState& s) {
         s.tarnel_socket_path = tarnel;
         s.tarnel_last_attempt_millis = kNow - 60001;
         s.tarnel_last_success_millis = kNow - 60001;
       },
       CapabilityState::Granted,
       "Tarnel MCP socket detected at " + tarnel + ". status cached \u00B7 last success 60s ago",
       CapabilityHealth::Cached, kNow - 60001},
  });
  // The default socket under the home folder is found without configuration.
  files_.write(".tarnel/mcp.sock", "");
  const AdapterManager manager;
  const auto found = adapter_capability_snapshot(*manager.state(), CapabilityKind::Tarnel, kGiven);
  EXPECT_EQ(found.state, CapabilityState::Granted);
  EXPECT_TRUE(found.detail.starts_with("Tarnel MCP socket detected at " + files_.at(".tarnel/mcp.sock") + ". "))
      << found.detail;
}

TEST_F(CapabilityRows, PrivilegedHelper) {
  const std::string path = helper_.path();
  auto helper = [&](bool enabled, std::optional<std::string> at) {
    return [=](AdapterState& s) {
      s.privileged_helper_enabled = enabled;
      s.privileged_helper_path = at;
    };
  };
  check({
      {"disabled", CapabilityKind::PrivilegedHelper, helper(false, path), CapabilityState::Unavailable,
       "Privileged helper is disabled. Enable it and provide a helper path for deeper attribution.",
       CapabilityHealth::Configured, kGiven},
      {"no path", CapabilityKind::PrivilegedHelper, helper(true, std::nullopt), CapabilityState::Unavailable,
       "Privileged helper is enabled but no helper path is configured.", CapabilityHealth::Degraded, kGiven},
      {"missing", CapabilityKind::PrivilegedHelper, helper(true, missing()), CapabilityState::Unavailable,
       "Privileged helper is enabled but missing at " + missing() + ".", CapabilityHealth::Degraded, kGiven},
      {"relative", CapabilityKind::PrivilegedHelper, helper(true, "."), CapabilityState::Denied,
       "Privileged helper at . is not trusted: . is not an absolute path.", CapabilityHealth::Degraded, kGiven},
      {"never refreshed", CapabilityKind::PrivilegedHelper, helper(true, path), CapabilityState::Granted,
       "Privileged helper configured at " + path + ". status configured \u00B7 waiting for first successful refresh",
       CapabilityHealth::Configured, kGiven},
      {"three processes", CapabilityKind::PrivilegedHelper,
       [&](AdapterState& s) {
         helper(true, path)(s);
         s.helper_processes = std::vector<PrivilegedProcessSample>(3);
         s.helper_last_attempt_millis = kNow - 2000;
         s.helper_last_success_millis = kNow - 2000;
       },
       CapabilityState::Granted,
       "Privileged helper configured at " + path + ". status live \u00B7 3 cached processes \u00B7 last success 2s ago",
       CapabilityHealth::Live, kNow - 2000},
  });
}

TEST_F(CapabilityRows, EndpointSecurity) {
  const std::string path = helper_.path();
  auto helper = [&](bool enabled, std::optional<std::string> at) {
    return [=](AdapterState& s) {
      s.privileged_helper_enabled = enabled;
      s.privileged_helper_path = at;
    };
  };
  auto probed = [&](bool stream, bool supported) {
    return [=](AdapterState& s) {
      helper(true, path)(s);
      s.endpoint_security_status =
          EndpointSecurityStatusSnapshot{supported, true, true, stream, std::nullopt, "ok", std::nullopt};
      s.endpoint_security_last_attempt_millis = kNow - 3000;
      s.endpoint_security_last_success_millis = kNow - 3000;
    };
  };
  const std::string tooling = "tooling present";
  check({
      {"no path, disabled", CapabilityKind::EndpointSecurity, helper(false, std::nullopt),
       CapabilityState::Unavailable,
       "The process-event helper requires the optional enterprise helper path to be configured.",
       CapabilityHealth::Configured, kGiven},
      {"no path, enabled", CapabilityKind::EndpointSecurity, helper(true, std::nullopt),
       CapabilityState::Unavailable,
       "The process-event helper requires the optional enterprise helper path to be configured.",
       CapabilityHealth::Degraded, kGiven},
      {"disabled", CapabilityKind::EndpointSecurity, helper(false, path), CapabilityState::Unavailable,
       "The process-event helper is disabled because the enterprise helper is disabled.", CapabilityHealth::Configured,
       kGiven},
      {"missing", CapabilityKind::EndpointSecurity, helper(true, missing()), CapabilityState::Unavailable,
       "Process-event helper path is missing at " + missing() + ".", CapabilityHealth::Degraded, kGiven},
      {"waiting for the first probe", CapabilityKind::EndpointSecurity, helper(true, path),
       CapabilityState::Requested,
       "Process-event helper is configured. Halvern is waiting for the first readiness probe.",
       CapabilityHealth::Configured, kGiven},
      {"streaming", CapabilityKind::EndpointSecurity, probed(true, true), CapabilityState::Granted,
       "status live \u00B7 " + tooling + " \u00B7 helper entitled \u00B7 running as root \u00B7 last probe 3s ago \u00B7 ok",
       CapabilityHealth::Live, kNow - 3000},
      {"supported, not streaming", CapabilityKind::EndpointSecurity, probed(false, true), CapabilityState::Denied,
       "status live \u00B7 " + tooling + " \u00B7 helper entitled \u00B7 running as root \u00B7 last probe 3s ago \u00B7 ok",
       CapabilityHealth::Live, kNow - 3000},
      {"no connector", CapabilityKind::EndpointSecurity, probed(false, false), CapabilityState::Unavailable,
       "status live \u00B7 " + std::string("tooling unavailable") +
           " \u00B7 helper entitled \u00B7 running as root \u00B7 last probe 3s ago \u00B7 ok",
       CapabilityHealth::Live, kNow - 3000},
  });
}

TEST_F(CapabilityRows, UntrustedHelpersAreDeniedAndDegraded) {
  const std::string path = helper_.path();
  chmod(path.c_str(), 0775);
  const std::string reason = path + " is writable by group or others";
  auto untrusted = [&](AdapterState& s) {
    s.privileged_helper_enabled = true;
    s.privileged_helper_path = path;
    // A cached status does not outweigh the trust check.
    s.endpoint_security_status = EndpointSecurityStatusSnapshot{true, true, true, true, std::nullopt, "ok", std::nullopt};
    s.helper_last_attempt_millis = kNow - 100;
    s.helper_last_success_millis = kNow - 100;
  };
  check({
      {"helper", CapabilityKind::PrivilegedHelper, untrusted, CapabilityState::Denied,
       "Privileged helper at " + path + " is not trusted: " + reason + ".", CapabilityHealth::Degraded, kNow - 100},
      {"endpoint security", CapabilityKind::EndpointSecurity, untrusted, CapabilityState::Denied,
       "Process-event helper at " + path + " is not trusted: " + reason + ".", CapabilityHealth::Degraded,
       kGiven},
  });
  chmod(path.c_str(), 0755);
  ASSERT_EQ(chown(path.c_str(), 65534, 0), 0);
  const AdapterManager manager;
  manager.configure_privileged_helper(path, true);
  EXPECT_EQ(adapter_capability_snapshot(*manager.state(), CapabilityKind::PrivilegedHelper, kGiven).detail,
            "Privileged helper at " + path + " is not trusted: " + path + " is owned by uid 65534, not root.");
}

TEST_F(CapabilityRows, PermissionsAndTheInitialMap) {
  for (const auto kind : {CapabilityKind::Accessibility, CapabilityKind::FullDiskAccess,
                          CapabilityKind::AppleAutomation}) {
    const AdapterManager manager;
    manager.with_state([](AdapterState& s) { s.docker_last_attempt_millis = kNow; });
    EXPECT_EQ(adapter_capability_snapshot(*manager.state(), kind, kGiven),
              (halvern_model::CapabilitySnapshot{kind, CapabilityState::Unknown, CapabilityHealth::Configured, "",
                                                 kGiven}));
  }
  const AdapterManager manager;
  manager.configure_privileged_helper(helper_.path(), true);
  const auto initial = manager.initial_capabilities();
  ASSERT_EQ(initial.size(), 8u);
  EXPECT_EQ(initial.at(CapabilityKind::PrivilegedHelper),
            adapter_capability_snapshot(*manager.state(), CapabilityKind::PrivilegedHelper, kNow));
  EXPECT_EQ(initial.at(CapabilityKind::EndpointSecurity).state, CapabilityState::Requested);
  EXPECT_EQ(initial.at(CapabilityKind::ChromiumDebug).last_updated_millis, kNow);
}

}  // namespace
}  // namespace halvern_core::adapters
