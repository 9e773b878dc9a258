// A QProcess a test starts, in a process group of its own (see
// halvern/platform/testing/child_group.h): the child gets the default signal mask back
// (the test binaries block the termination signals, as the program does), dies with the
// thread that started it, and what it started is ended with the QProcess object, or by
// the keeper if the test dies first.
//
//   QProcess program;
//   halvern_ui::testing::inGroupOfItsOwn(program);
//   program.start(...);
#pragma once

#include <QObject>
#include <QProcess>

#include "halvern/platform/testing/child_group.h"

namespace halvern_ui::testing {

// A child of the QProcess, so destroyed after it: QProcess kills and reaps only its own
// child, and this ends the rest of the group.
class ProcessGroupEnder : public QObject {
 public:
  explicit ProcessGroupEnder(QProcess& process) : QObject(&process) {
    connect(&process, &QProcess::started, this, [this, &process] {
      if (group_ > 0) halvern_platform::testing::end_group(group_);  // the object started again
      group_ = static_cast<pid_t>(process.processId());
      halvern_platform::testing::watch_group(group_);
    });
    // A group left empty is forgotten at once: its id is free for another's group.
    connect(&process, &QProcess::finished, this, [this] {
      if (group_ > 0 && !halvern_platform::testing::group_alive(group_)) {
        halvern_platform::testing::forget_group(group_);
        group_ = 0;
      }
    });
  }
  ~ProcessGroupEnder() override {
    if (group_ > 0) halvern_platform::testing::end_group(group_);
  }

 private:
  pid_t group_ = 0;
};

// Call before start().
inline void inGroupOfItsOwn(QProcess& process) {
  process.setChildProcessModifier([] { halvern_platform::testing::prepare_group_leader(); });
  new ProcessGroupEnder(process);
}

}  // namespace halvern_ui::testing
