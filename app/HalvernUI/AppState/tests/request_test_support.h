// Doubles for the on-demand requests: a scheduler whose steps the test runs one at a
// time in the order it chooses, an engine whose analyses answer from per-method queues,
// and documents written from report models.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halvern/ui/reports/report_decoding.h"
#include "test_support.h"

namespace halvern_ui::testing {

using JsonQueryResult = halvern_ffi::JsonQueryResult;

// Keeps the steps; the test runs them.
class HeldScheduler final : public TaskScheduler {
 public:
  void runAfter(std::chrono::milliseconds, QObject*, std::function<void()> step) override {
    steps_.push_back(std::move(step));
  }
  [[nodiscard]] std::size_t pending() const { return steps_.size(); }
  // Runs the step queued at index (0: the oldest); what it queues goes to the end.
  void run(std::size_t index = 0) {
    auto step = std::move(steps_.at(index));
    steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(index));
    step();
  }
  // Runs steps, oldest first, until none is left.
  void runAll() {
    while (!steps_.empty()) run();
  }

 private:
  std::vector<std::function<void()>> steps_;
};

// Each analysis answers with the next result queued under its method name, then with the
// fake's fixed answer; every call is recorded as the fake records it.
class QueuedEngine final : public FakeMonitorEngine {
 public:
  void queue(const std::string& method, JsonQueryResult result) { queued_[method].push_back(std::move(result)); }

  JsonQueryResult processActionJson(std::uint32_t pid, const std::string& action, bool dryRun,
                                    const std::optional<std::string>& reason) override {
    return next("processActionJson", FakeMonitorEngine::processActionJson(pid, action, dryRun, reason));
  }
  JsonQueryResult processActionHistoryJson(std::uint32_t windowMinutes, std::uint32_t limit) override {
    return next("processActionHistoryJson", FakeMonitorEngine::processActionHistoryJson(windowMinutes, limit));
  }
  JsonQueryResult processInspectJson(std::uint32_t pid) override {
    return next("processInspectJson", FakeMonitorEngine::processInspectJson(pid));
  }
  JsonQueryResult processOpenResourcesJson(std::uint32_t pid, std::uint32_t limit) override {
    return next("processOpenResourcesJson", FakeMonitorEngine::processOpenResourcesJson(pid, limit));
  }
  JsonQueryResult resourceHoldersByPortJson(std::uint32_t port) override {
    return next("resourceHoldersByPortJson", FakeMonitorEngine::resourceHoldersByPortJson(port));
  }
  JsonQueryResult selfMemoryAttributionJson(std::uint32_t topRegions) override {
    return next("selfMemoryAttributionJson", FakeMonitorEngine::selfMemoryAttributionJson(topRegions));
  }
  JsonQueryResult persistenceScanJson() override {
    return next("persistenceScanJson", FakeMonitorEngine::persistenceScanJson());
  }
  JsonQueryResult entityProcessTreeJson(const std::string& entityId) override {
    return next("entityProcessTreeJson", FakeMonitorEngine::entityProcessTreeJson(entityId));
  }
  JsonQueryResult explainAnomaliesJson(const std::vector<std::string>& entityIds, std::uint32_t limit,
                                       std::uint32_t windowMinutes) override {
    return next("explainAnomaliesJson", FakeMonitorEngine::explainAnomaliesJson(entityIds, limit, windowMinutes));
  }

 private:
  JsonQueryResult next(const std::string& method, JsonQueryResult fallback) {
    auto& queue = queued_[method];
    if (queue.empty()) return fallback;
    auto result = std::move(queue.front());
    queue.pop_front();
    return result;
  }
  std::map<std::string, std::deque<JsonQueryResult>> queued_;
};

// A state over the queued engine whose steps the test runs one at a time.
struct HeldStateRig {
  HeldStateRig()
      : rig({}, nullptr, false, [this](AppStateEnvironment& environment) { environment.scheduler = &held; }) {}
  AppState& state() { return *rig.state; }
  QueuedEngine& engine() { return *rig.engine; }
  HeldScheduler held;
  StateRig<QueuedEngine> rig;
};

// The model written as a document the decoder takes back.
template <class T>
[[nodiscard]] std::string documentOf(const T& model) {
  return encodeReport(model).value();
}
template <class T>
[[nodiscard]] JsonQueryResult answerOf(const T& model, std::optional<std::string> error = std::nullopt) {
  return {documentOf(model), std::move(error)};
}
[[nodiscard]] inline JsonQueryResult errorAnswer(std::string message) { return {std::nullopt, std::move(message)}; }
// A non-empty document that fits no report model.
inline constexpr const char* kUndecodableDocument = R"({"unexpected":true})";

// The reason argument of the index-th call of method.
[[nodiscard]] inline std::optional<std::string> reasonOf(const FakeMonitorEngine& engine, std::size_t index) {
  return std::get<std::optional<std::string>>(engine.callsOf("processActionJson").at(index).arguments.at(3));
}

// A date of the manual clock.
[[nodiscard]] inline Date dateOf(const halvern_platform::ManualClock& clock) { return Date(clock.realtime()); }

}  // namespace halvern_ui::testing
