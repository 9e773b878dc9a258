// halvern/ui/horizongraph/horizon_graph.h
//
// The horizon graph's arithmetic: the series thinned to at most maxPoints by averaging,
// the pointer's index, the read-out, and the machine's friction
// score of one host record. HorizonGraphLogic hands them to the QML view (module
// Halvern.HorizonGraph).
//
//   auto thin = halvern_ui::downsampled(samples, timestamps, 240);
//   auto index = halvern_ui::horizonHoverIndex(x, width, thin.values.size());  // in the sparkline's frame
//   auto readout = halvern_ui::horizonReadout(thin, index);   // value, time text or "now"
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "halvern/model/host_snapshot.h"

namespace halvern_ui {

struct ThinnedSeries {
  std::vector<double> values;
  // The time of each bucket's newest sample, as far as the timestamps reach.
  std::vector<std::uint64_t> times;
};

// Buckets start = n*i/m and end = max(start + 1, n*(i+1)/m); each value is its bucket's
// mean. With maxPoints at or above the count the series is returned unchanged; negative
// counts as 0.
[[nodiscard]] ThinnedSeries downsampled(std::span<const double> samples,
                                        std::span<const std::uint64_t> timestamps, int maxPoints);

// The sample under a pointer x from the sparkline's left edge, over the sparkline's width:
// floor(clamp(x / width, 0, 1) * (count - 1)), the sample the sparkline's hover marker
// shows, so the read-out names the dot's sample. None for fewer than two points, no width
// or no x.
[[nodiscard]] std::optional<std::size_t> horizonHoverIndex(double x, double width, std::size_t count);

struct HorizonReadout {
  double value = 0;
  QString time;  // "now" without a time
};
[[nodiscard]] HorizonReadout horizonReadout(const ThinnedSeries& thin, std::optional<std::size_t> hoverIndex);

// "MMM d HH:mm" of the local time, from one formatter kept for the process.
[[nodiscard]] QString horizonTimeText(std::uint64_t millis);

// 0 to 100 from CPU, memory, swap, compressed memory, network and wakeups; a part that is
// not finite counts 0.
[[nodiscard]] double machineFrictionScore(const halvern_model::HostSnapshot& host);

class HorizonGraphLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // {values, times}
  Q_INVOKABLE QVariantMap downsample(const QList<qreal>& samples, const QList<qreal>& timestamps,
                                     int maxPoints) const;
  // -1 for none.
  Q_INVOKABLE int hoverIndex(qreal x, qreal width, int count) const;
  // {value, time}; index -1 for none.
  Q_INVOKABLE QVariantMap readout(const QList<qreal>& values, const QList<qreal>& times, int index) const;
};

}  // namespace halvern_ui
