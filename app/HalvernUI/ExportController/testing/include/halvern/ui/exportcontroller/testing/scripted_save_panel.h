// halvern/ui/exportcontroller/testing/scripted_save_panel.h
//
// A save panel for tests: each request is answered with the next scripted path (none, or
// an empty script: cancelled); while deferred is set the answers wait for answerPending(),
// as a dialog waiting for the user does.
//
//   ScriptedSavePanel panel;
//   panel.answers = {folder / "snapshot.json", std::nullopt};
//   controller.setSavePanel(&panel);
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "halvern/ui/exportcontroller/save_panel.h"

namespace halvern_ui::testing {

class ScriptedSavePanel final : public SavePanel {
 public:
  void choose(const SavePanelRequest& request, SavePanelCompletion done) override {
    requests.push_back(request);
    std::optional<std::filesystem::path> answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    if (deferred) {
      pending.push_back([done = std::move(done), answer] { done(answer); });
      return;
    }
    done(answer);
  }
  void answerPending() {
    auto steps = std::move(pending);
    pending.clear();
    for (auto& step : steps) step();
  }

  std::deque<std::optional<std::filesystem::path>> answers;
  std::vector<SavePanelRequest> requests;
  bool deferred = false;
  std::vector<std::function<void()>> pending;
};

}  // namespace halvern_ui::testing
