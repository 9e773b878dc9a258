// halvern/ui/fleet/fleet_snapshot_source.h
//
// Where the fleet service takes what it shares and what its local peer shows. The
// application's source holds the application state weakly: once the state is gone the
// source gives nothing and the service answers no connection.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <cstdint>
#include <optional>

namespace halvern_ui {

class AppState;

struct FleetLocalFigures {
  float cpuPercent = 0;
  float friction = 0;  // the first entity's total score, 0 without entities
  std::int64_t entityCount = 0;
  std::int64_t unsignedCount = 0;
};

class FleetSnapshotSource {
 public:
  virtual ~FleetSnapshotSource() = default;
  // False once whatever the source reads is gone.
  [[nodiscard]] virtual bool available() const = 0;
  // The sequence of the snapshot body() would give now; the service reuses the body it
  // built for the same sequence. None: nothing to key a body on, build it anew.
  [[nodiscard]] virtual std::optional<std::uint64_t> sequence() = 0;
  // The snapshot JSON filtered at the tier redacted.
  [[nodiscard]] virtual QByteArray body() = 0;
  [[nodiscard]] virtual FleetLocalFigures localFigures() = 0;
};

// Over the application state: its bridge's export through the redacted filter, and the
// figures of its snapshot.
class AppStateFleetSource final : public FleetSnapshotSource {
 public:
  explicit AppStateFleetSource(AppState* state);
  [[nodiscard]] bool available() const override;
  [[nodiscard]] std::optional<std::uint64_t> sequence() override;
  [[nodiscard]] QByteArray body() override;
  [[nodiscard]] FleetLocalFigures localFigures() override;

 private:
  QPointer<AppState> state_;
};

}  // namespace halvern_ui
