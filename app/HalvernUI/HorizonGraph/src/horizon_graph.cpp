/*
 * Computes what the horizon graph draws and reads out, in free functions without shared mutable
 * state. A series is thinned first, the hover index is then taken over the thinned count, and the
 * read-out looks that index up in the thinned values and times. The HorizonGraphLogic methods only
 * convert between QML lists and these types, with -1 standing for no index. The friction score is
 * separate and works on a single host record.
 */
#include "halvern/ui/horizongraph/horizon_graph.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>


namespace halvern_ui {

ThinnedSeries downsampled(std::span<const double> samples, std::span<const std::uint64_t> timestamps,
                          int maxPoints) {
  const std::size_t n = samples.size();
  const std::size_t m = maxPoints > 0 ? static_cast<std::size_t>(maxPoints) : 0;
  // Also catches an empty series. With maxPoints 0 and samples present, the loop below doesn't run
  // and the result is empty.
  if (m >= n) {
    return {std::vector<double>(samples.begin(), samples.end()),
            std::vector<std::uint64_t>(timestamps.begin(), timestamps.end())};
  }
  ThinnedSeries out;
  out.values.reserve(m);
  out.times.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    // Each bucket starts where the previous one ended, so no sample is lost or counted twice. Ten
    // samples in four buckets give 0-2, 2-5, 5-7 and 7-10, ends excluded.
    const std::size_t start = n * i / m;
    const std::size_t end = std::max(start + 1, n * (i + 1) / m);
    double sum = 0;
    for (std::size_t k = start; k < end; ++k) sum += samples[k];
    out.values.push_back(sum / static_cast<double>(end - start));
    // Ends only grow, so once the timestamps run out no later bucket gets a time, and times[i]
    // still belongs to values[i].
    if (timestamps.size() >= end) out.times.push_back(timestamps[end - 1]);
  }
  return out;
}

std::optional<std::size_t> horizonHoverIndex(double x, double width, std::size_t count) {
  // The negated comparison also rejects a NaN width, and the count check keeps count - 1 from
  // wrapping below zero.
  if (count <= 1 || !(width > 0) || std::isnan(x)) return std::nullopt;
  const double fraction = std::clamp(x / width, 0.0, 1.0);
  // Rounds down, so the last sample needs the right edge: with five samples over 200, x = 150
  // gives 3, x = 199 still 3, and x = 200 gives 4.
  return std::min(static_cast<std::size_t>(std::floor(fraction * static_cast<double>(count - 1))), count - 1);
}

QString horizonTimeText(std::uint64_t millis) {
  static const QLocale locale;  // the user's locale at first use, kept
  static const QString pattern = QStringLiteral("MMM d HH:mm");
  // The cap keeps a huge unsigned value from turning negative in the cast.
  const auto instant = QDateTime::fromMSecsSinceEpoch(
      static_cast<qint64>(std::min<std::uint64_t>(millis, 253'402'300'799'000)), Qt::UTC);
  return locale.toString(instant.toLocalTime(), pattern);
}

HorizonReadout horizonReadout(const ThinnedSeries& thin, std::optional<std::size_t> hoverIndex) {
  HorizonReadout out;
  // Value and time fall back separately: index 3 with four values but two times gives the fourth
  // value and "now". An empty series reads 0.
  if (hoverIndex && *hoverIndex < thin.values.size()) {
    out.value = thin.values[*hoverIndex];
  } else if (!thin.values.empty()) {
    out.value = thin.values.back();
  }
  out.time = hoverIndex && *hoverIndex < thin.times.size() ? horizonTimeText(thin.times[*hoverIndex])
                                                           : QStringLiteral("now");
  return out;
}

namespace {

// Applied to each part before adding, since a single NaN would spoil the whole sum.
double finiteOrZero(double part) { return std::isfinite(part) ? part : 0; }

}  // namespace

// The parts can reach 50 + 35 + 15 + 12 + 10 + 8 = 130, hence the final cap. CPU at 40 percent,
// memory half used, 2 GiB of swap and 250 wakeups give 20 + 17.5 + 3.75 + 4 = 45.25.
double machineFrictionScore(const halvern_model::HostSnapshot& host) {
  const double cpuPercent = host.cpu_percent;
  const double cpu = cpuPercent > 100 ? 50 : cpuPercent * 0.5;
  const double total = static_cast<double>(host.memory_total_bytes);
  const double memory =
      host.memory_total_bytes == 0 ? 0 : std::min(static_cast<double>(host.memory_used_bytes) / total, 1.0) * 35;
  const double swap =
      host.swap_used_bytes == 0
          ? 0
          : std::min(static_cast<double>(host.swap_used_bytes) / 1073741824.0, 8.0) / 8 * 15;
  const double compressed =
      host.memory_total_bytes == 0 ? 0
                                   : std::min(static_cast<double>(host.compressed_memory_bytes) / total, 1.0) * 12;
  // Added as doubles, so two large counters can't wrap around.
  const double networkBps =
      static_cast<double>(host.network_receive_bps) + static_cast<double>(host.network_send_bps);
  const double network = std::min(networkBps / 8388608.0, 1.0) * 10;
  const double wakeups = std::min(static_cast<double>(host.wakeups_per_second) / 500, 1.0) * 8;
  double sum = 0;
  for (const double part : {cpu, memory, swap, compressed, network, wakeups}) sum += finiteOrZero(part);
  return std::min(sum, 100.0);
}

QVariantMap HorizonGraphLogic::downsample(const QList<qreal>& samples, const QList<qreal>& timestamps,
                                          int maxPoints) const {
  std::vector<std::uint64_t> times;
  times.reserve(static_cast<std::size_t>(timestamps.size()));
  for (const qreal t : timestamps) {
    // A bad time becomes 0 instead of being skipped, which keeps the later times beside their
    // samples. The cap keeps the cast in range.
    times.push_back(std::isfinite(t) && t > 0 ? static_cast<std::uint64_t>(std::min(t, 9.0e15)) : 0);
  }
  const ThinnedSeries thin =
      downsampled(std::span<const double>(samples.data(), static_cast<std::size_t>(samples.size())), times, maxPoints);
  QVariantList values;
  values.reserve(static_cast<qsizetype>(thin.values.size()));
  for (const double v : thin.values) values.append(v);
  QVariantList thinTimes;
  thinTimes.reserve(static_cast<qsizetype>(thin.times.size()));
  for (const std::uint64_t t : thin.times) thinTimes.append(static_cast<double>(t));
  return {{QStringLiteral("values"), values}, {QStringLiteral("times"), thinTimes}};
}

int HorizonGraphLogic::hoverIndex(qreal x, qreal width, int count) const {
  const auto index = horizonHoverIndex(x, width, count > 0 ? static_cast<std::size_t>(count) : 0);
  return index ? static_cast<int>(*index) : -1;
}

QVariantMap HorizonGraphLogic::readout(const QList<qreal>& values, const QList<qreal>& times, int index) const {
  ThinnedSeries thin;
  thin.values.assign(values.begin(), values.end());
  for (const qreal t : times) thin.times.push_back(std::isfinite(t) && t > 0 ? static_cast<std::uint64_t>(t) : 0);
  const auto out =
      horizonReadout(thin, index >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(index)) : std::nullopt);
  return {{QStringLiteral("value"), out.value}, {QStringLiteral("time"), out.time}};
}

}  // namespace halvern_ui
