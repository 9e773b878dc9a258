// halvern/diagnostics/testing/recording_sink.h
//
// A diagnostics sink that keeps every event it sees, for the tests of components that
// report through the diagnostics store.
#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/store.h"

namespace halvern_diagnostics {

class RecordingSink final : public DiagnosticsSink {
 public:
  struct Entry {
    DiagnosticsEvent event;
    EmitOutcome outcome;
  };
  void on_emit(const DiagnosticsEvent& event, EmitOutcome outcome) override;
  std::vector<Entry> entries() const;
  std::size_t count() const;
  std::size_t count(EmitOutcome outcome) const;
  // Emits (accepted or not) of one event type.
  std::size_t count_type(std::string_view event_type) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace halvern_diagnostics
