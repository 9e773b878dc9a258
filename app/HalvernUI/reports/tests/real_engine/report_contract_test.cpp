// The real engine's documents, from libhalvern_ffi.so in a home of its own, decode into
// the application's models, and every key they carry is one the model reads: a key the
// engine renamed or added shows here instead of as an empty pane.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "halvern/bindings/engine_call.h"
#include "halvern/bindings/engine_value_converter.h"
#include "halvern/bindings/monitor_engine.h"
#include "halvern/ffi/records.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/reports/entity_analysis_reports.h"
#include "halvern/ui/reports/persistence_scan_reports.h"
#include "halvern/ui/reports/process_action_reports.h"
#include "halvern/ui/reports/process_inspection_reports.h"
#include "halvern/ui/reports/report_decoding.h"
#include "halvern/ui/reports/report_descriptor.h"
#include "halvern/ui/reports/self_memory_attribution_report.h"

extern char** environ;

namespace halvern_ui {
namespace {

using halvern_bindings::EngineValueConverter;
using halvern_bindings::makeEngineCall;
using halvern_ffi::JsonQueryResult;
using report_codec::ModelTable;
using report_codec::ValueKind;
using report_codec::ValueOps;

// A sleeping child in a group of its own, killed and reaped at the end.
class SleepingChild {
 public:
  // The sleep far outlasts the calls made on the child, so it does not exit by itself in the
  // middle of a test.
  SleepingChild() : group_({.argv = {"/bin/sleep", "120"}}), pid_(group_.pid()) {}
  SleepingChild(const SleepingChild&) = delete;
  SleepingChild& operator=(const SleepingChild&) = delete;

  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // With WNOHANG, waitpid returns 0 while the child has not ended, its pid once it has, and -1 on
  // an error. The test of pid_ comes first because waitpid gives 0 and negative numbers other
  // meanings: -1 would ask about any child. A call that finds the child ended also reaps it.
  [[nodiscard]] bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  // Declared before pid_ because members are initialised in declaration order and pid_ is read
  // from the group.
  halvern_platform::testing::ChildGroup group_;
  pid_t pid_ = -1;
};

// A TCP listener on a loopback port of the kernel's choosing.
class LoopbackListener {
 public:
  // Close-on-exec keeps the socket out of programs started later, such as the sleeping child, so
  // they do not become holders of the port as well.
  LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Zero initialisation leaves the port at 0, which asks the kernel to pick a free one at bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The steps run in order and stop at the first failure. getsockname then overwrites the
    // address with the bound one, which is how the chosen port becomes known. After a failure
    // port_ stays 0, and the test checks for that before using it.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() {
    // The descriptor is closed even when bind or listen failed after the socket was opened; only a
    // failed socket call leaves nothing to close.
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  [[nodiscard]] std::uint32_t port() const { return port_; }

 private:
  int fd_;
  std::uint32_t port_ = 0;
};

EngineBuffer text(const std::string& value) {
  return halvern_bindings::demandSuccess(EngineValueConverter<std::string>::lower(value));
}

JsonQueryResult lifted(EngineBuffer buffer) {
  return halvern_bindings::demandSuccess(EngineValueConverter<JsonQueryResult>::lift(buffer));
}

std::string describe(const JsonQueryResult& result) {
  return "json: " + result.json.value_or("<none>") + "\nerror: " + result.error_message.value_or("<none>");
}

// Declared ahead because the two functions call each other: an object's fields lead to values, and
// a value may be another object.
void collectUnread(const nlohmann::json& value, const ValueOps& ops, const std::string& path,
                   std::vector<std::string>& unread);

// The converted keys of a model's object that the model does not read, as paths.
void collectUnreadKeys(const nlohmann::json& object, const ModelTable& table, const std::string& path,
                       std::vector<std::string>& unread) {
  for (const auto& [key, item] : object.items()) {
    // Table names are in camel case, so a key such as "self_process_id" has to become
    // "selfProcessId" before the comparison. The path keeps the key as the engine wrote it, which
    // makes it easy to find in the document.
    const std::string name = convertFromSnakeCase(key);
    const report_codec::FieldEntry* field = nullptr;
    for (const auto& candidate : table.fields) {
      if (candidate.name == name) field = &candidate;
    }
    // An unknown key is reported once and its value is not entered, since there is no field to
    // describe what lies beneath it. A known key is followed into its value with that field's own
    // operations.
    if (field == nullptr) {
      unread.push_back(path + "." + key);
    } else {
      collectUnread(item, field->ops(), path + "." + key, unread);
    }
  }
}

void collectUnread(const nlohmann::json& value, const ValueOps& ops, const std::string& path,
                   std::vector<std::string>& unread) {
  // A null has no keys to compare, whatever kind the field declares, so it ends the walk before
  // the kind is looked at.
  if (value.is_null()) return;
  switch (ops.kind) {
    // The optional adds no level to the JSON, so the same value and path go on with the inner
    // operations.
    case ValueKind::optional:
      collectUnread(value, ops.inner(), path, unread);
      return;
    case ValueKind::list:
      // Elements add their index to the path: the second element under ".items" is ".items[1]".
      for (std::size_t i = 0; i < value.size(); ++i) {
        collectUnread(value[i], ops.inner(), path + "[" + std::to_string(i) + "]", unread);
      }
      return;
    case ValueKind::map:
      // Keys of a map are data and are not looked up in a table; only the values are checked
      // further.
      for (const auto& [key, item] : value.items()) collectUnread(item, ops.inner(), path + "." + key, unread);
      return;
    case ValueKind::model:
      collectUnreadKeys(value, ops.table(), path, unread);
      return;
    // The remaining kinds are treated as leaves with no keys of their own to check.
    default:
      return;
  }
}

// The model of the result, which must decode, and whose every key the model (whose
// table is given; of the elements for a list document) reads.
template <class T>
std::optional<T> decodedWhole(const JsonQueryResult& result, const ModelTable& table) {
  // EXPECT lets the function go on to the decoding check, so one run shows both the engine's error
  // and the decoding result.
  EXPECT_FALSE(result.error_message) << describe(result);
  auto model = decodeJsonQueryResult<T>(result);
  EXPECT_TRUE(model) << "does not decode\n" << describe(result);
  if (model) {
    std::vector<std::string> unread;
    // The text is parsed again as plain JSON because the model holds only what it reads; the extra
    // keys can be seen only in the document itself.
    const auto document = nlohmann::json::parse(*result.json);
    if (document.is_array()) {
      // For a list the table describes one element, so each element is checked against it. An
      // unread key "extra" in the second element is reported as "[1].extra".
      for (std::size_t i = 0; i < document.size(); ++i) {
        collectUnreadKeys(document[i], table, "[" + std::to_string(i) + "]", unread);
      }
    } else {
      collectUnreadKeys(document, table, "", unread);
    }
    EXPECT_TRUE(unread.empty()) << "keys the model does not read: " << ::testing::PrintToString(unread) << "\n"
                                << *result.json;
  }
  // Unread keys fail the test but the model is still returned. It is empty when decoding failed,
  // so callers assert on it before they dereference it.
  return model;
}

// Serves documents whose top level is a single model. A list document needs the other overload,
// with the table of its element type.
template <class T>
std::optional<T> decodedWhole(const JsonQueryResult& result) {
  return decodedWhole<T>(result, report_codec::modelTable<T>());
}

std::uint32_t ownPid() { return static_cast<std::uint32_t>(::getpid()); }

// One engine for the suite in a temporary home: every test would otherwise wait for
// its own first ticks.
class ReportsRealEngine : public ::testing::Test {
 protected:
  // The engine is a member and the temporary home a base, so the home is built before the engine
  // and outlives it on destruction.
  struct Home : halvern_platform::testing::TemporaryHome {
    std::optional<halvern_bindings::MonitorEngine> engine;
  };

  static void SetUpTestSuite() {
    home_ = new Home();
    // Startup items of this home for the scan to find.
    home_->tree.write("config/autostart/report-contract.desktop",
                      "[Desktop Entry]\nType=Application\nName=Contract\nExec=/bin/true --contract\n");
    home_->tree.write("config/systemd/user/report-contract.service",
                      "[Unit]\nDescription=contract\n[Service]\nExecStart=/bin/true --contract\n");
    // Made last, once the home and its startup items are in place.
    home_->engine.emplace();
  }
  static void TearDownTestSuite() {
    // Destroys the engine first and then the temporary home beneath it.
    delete home_;
    home_ = nullptr;
  }

  // Valid only between the suite's set-up and tear-down. Each engine call below asks for a clone
  // of its own instead of keeping one pointer for reuse.
  static void* engine() { return home_->engine->clonePointer(); }

  // The first published snapshot with entities; none after a minute (a loaded machine's
  // first ticks are slow).
  static std::optional<halvern_model::SystemSnapshot> snapshotWithEntities() {
    // A steady clock keeps the limit at a minute even if the system time is changed during the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const EngineBuffer buffer = makeEngineCall([](EngineCallStatus* status) {
        return halvern_ffi_fn_method_monitorengine_latest_snapshot(engine(), status);
      });
      auto snapshot =
          halvern_bindings::demandSuccess(EngineValueConverter<halvern_model::SystemSnapshot>::lift(buffer));
      // A snapshot without entities counts as not ready yet, so the loop polls again after 200 ms.
      // Callers can therefore take the first entity of a returned snapshot without checking.
      if (!snapshot.entities.empty()) return snapshot;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
  }

 private:
  static Home* home_;
};
ReportsRealEngine::Home* ReportsRealEngine::home_ = nullptr;

TEST_F(ReportsRealEngine, TheProcessTreeAndAnomaliesOfALiveEntity) {
  const auto snapshot = snapshotWithEntities();
  ASSERT_TRUE(snapshot) << "no snapshot with entities was published";
  // The entity that holds this process, else the first.
  std::string entityId = snapshot->entities.front().entity_id;
  // Looking up this process's own entity gives the test a subject that is certain to be alive
  // while the calls run.
  for (const auto& entity : snapshot->entities) {
    for (const auto& component : entity.components) {
      if (component.process_id == ownPid()) entityId = entity.entity_id;
    }
  }

  const auto tree = decodedWhole<EntityProcessTreeReportModel>(lifted(makeEngineCall([&](EngineCallStatus* status) {
    return halvern_ffi_fn_method_monitorengine_entity_process_tree_json(engine(), text(entityId), status);
  })));
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->rootEntityId, entityId);
  EXPECT_FALSE(tree->roots.empty());

  using Explanations = std::vector<AnomalyExplanationReport>;
  // The document is a list, so the element's table is passed explicitly for the key check.
  const ModelTable& explanationTable = report_codec::modelTable<AnomalyExplanationReport>();
  const auto flagged = decodedWhole<Explanations>(lifted(makeEngineCall([&](EngineCallStatus* status) {
    const std::vector<std::string> none;
    return halvern_ffi_fn_method_monitorengine_explain_anomalies_json(
        engine(), halvern_bindings::demandSuccess(EngineValueConverter<std::vector<std::string>>::lower(none)), 5,
        10, status);
  })), explanationTable);
  // Without named entities the list may well be empty, so only the decoding and the keys are
  // checked.
  EXPECT_TRUE(flagged);
  const auto named = decodedWhole<Explanations>(lifted(makeEngineCall([&](EngineCallStatus* status) {
    const std::vector<std::string> ids = {entityId};
    return halvern_ffi_fn_method_monitorengine_explain_anomalies_json(
        engine(), halvern_bindings::demandSuccess(EngineValueConverter<std::vector<std::string>>::lower(ids)), 1,
        10, status);
  })), explanationTable);
  ASSERT_TRUE(named);
  // One named entity must give exactly one explanation, and its id must be that entity's.
  ASSERT_EQ(named->size(), 1u);
  EXPECT_EQ(named->front().id(), entityId);
}

TEST_F(ReportsRealEngine, InspectionResourcesHoldersAndSample) {
  // The test process inspects itself because its pid and the fact that it is alive are known
  // without asking the engine.
  const auto inspection =
      decodedWhole<ProcessInspectionReportModel>(lifted(makeEngineCall([](EngineCallStatus* status) {
        return halvern_ffi_fn_method_monitorengine_process_inspect_json(engine(), ownPid(), status);
      })));
  ASSERT_TRUE(inspection);
  EXPECT_EQ(inspection->pid, ownPid());
  EXPECT_TRUE(inspection->alive);
  EXPECT_FALSE(inspection->safetyNotes.empty());

  const auto resources =
      decodedWhole<ProcessOpenResourcesReportModel>(lifted(makeEngineCall([](EngineCallStatus* status) {
        return halvern_ffi_fn_method_monitorengine_process_open_resources_json(engine(), ownPid(), 200, status);
      })));
  ASSERT_TRUE(resources);
  EXPECT_EQ(resources->pid, ownPid());
  EXPECT_FALSE(resources->resources.empty());

  // Stays in scope to the end of the test, so the port is still open while the engine looks for
  // its holders.
  const LoopbackListener listener;
  ASSERT_NE(listener.port(), 0u);
  const auto holders = decodedWhole<ResourceHoldersReportModel>(lifted(makeEngineCall([&](EngineCallStatus* status) {
    return halvern_ffi_fn_method_monitorengine_resource_holders_by_port_json(engine(), listener.port(), status);
  })));
  ASSERT_TRUE(holders);
  EXPECT_EQ(holders->kind, "port");
  bool heldHere = false;
  // Any matching holder is enough; further holders in the list do not fail the test.
  for (const auto& holder : holders->holders) heldHere |= holder.pid == ownPid();
  EXPECT_TRUE(heldHere) << "this process listens on port " << listener.port();

  // The engine does not sample the process it runs in, so a child of this test stands in.
  const SleepingChild child;
  ASSERT_TRUE(child.running());
  const auto sample = decodedWhole<ProcessSampleReportModel>(lifted(makeEngineCall([&](EngineCallStatus* status) {
    return halvern_ffi_fn_method_monitorengine_process_sample_json(engine(), child.pid(), 1, 5, status);
  })));
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->pid, child.pid());
  // The 1 passed in the call comes back as the duration of the sample.
  EXPECT_EQ(sample->durationSeconds, 1u);
}

TEST_F(ReportsRealEngine, ADryRunOnAChildAndTheActionHistory) {
  const SleepingChild child;
  ASSERT_TRUE(child.running());
  const auto preview = decodedWhole<ProcessActionReportModel>(lifted(makeEngineCall([&](EngineCallStatus* status) {
    return halvern_ffi_fn_method_monitorengine_process_action_json(
        engine(), child.pid(), text("terminate"), 1,
        halvern_bindings::demandSuccess(EngineValueConverter<std::optional<std::string>>::lower(std::nullopt)),
        status);
  })));
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->dryRun);
  EXPECT_FALSE(preview->executed);
  EXPECT_EQ(preview->pid, child.pid());
  // The identities are optional in the model, so their presence is asserted before they are read.
  // A plain terminate names one target, the child itself.
  ASSERT_TRUE(preview->targetIdentities);
  ASSERT_EQ(preview->targetIdentities->size(), 1u);
  EXPECT_EQ(preview->targetIdentities->front().id(), child.pid());
  // Checked after the preview, while the sleep still has most of its time left, so an ended child
  // would point to the action having been carried out.
  EXPECT_TRUE(child.running()) << "a preview sends nothing";

  const auto history =
      decodedWhole<ProcessActionHistoryReportModel>(lifted(makeEngineCall([](EngineCallStatus* status) {
        return halvern_ffi_fn_method_monitorengine_process_action_history_json(engine(), 60, 25, status);
      })));
  ASSERT_TRUE(history);
  EXPECT_EQ(history->windowMinutes, 60u);
  // The engine's count must match the list it sent. The size is cast to the signed type of the
  // field, and an empty history passes with 0.
  EXPECT_EQ(history->returned, static_cast<std::int64_t>(history->actions.size()));
}

TEST_F(ReportsRealEngine, AFastScanAndTheSelfMemoryAttribution) {
  const auto scan = decodedWhole<PersistenceScanReportModel>(lifted(makeEngineCall([](EngineCallStatus* status) {
    return halvern_ffi_fn_method_monitorengine_persistence_scan_json(engine(), status);
  })));
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->scanMode, "fast");
  // The scan may also list items from outside this home, so only paths holding the name of the two
  // files written at set-up are kept.
  std::vector<std::string> labels;
  for (const auto& item : scan->items) {
    if (item.path.find("report-contract") != std::string::npos) labels.push_back(item.kindLabel());
  }
  EXPECT_EQ(labels.size(), 2u) << "the autostart entry and the user unit of this home";
  for (const auto& label : labels) {
    // The order of the scan is left open: each label may be either of the two.
    EXPECT_TRUE(label == "Autostart entry" || label == "systemd user unit (user)") << label;
  }

  const auto memory =
      decodedWhole<SelfRuntimeMemoryAttributionReportModel>(lifted(makeEngineCall([](EngineCallStatus* status) {
        return halvern_ffi_fn_method_monitorengine_self_memory_attribution_json(engine(), 3, status);
      })));
  ASSERT_TRUE(memory);
  // The engine runs inside the test process, so the process it reports as itself is this one.
  EXPECT_EQ(memory->selfProcessId, ownPid());
}

}  // namespace
}  // namespace halvern_ui
