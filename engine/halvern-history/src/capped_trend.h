// The history's series: one trend record (HostTrend, MetricTrend) whose list fields are
// the series, each kept at the newest kSeriesCap values. The record is the state, so a
// series added to the record is kept and published with no second list to extend.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "halvern/history/history.h"
#include "halvern/model/record.h"

namespace halvern_history::detail {

template <class Fields>
struct all_series : std::false_type {};
template <class... F>
struct all_series<std::tuple<F...>>
    : std::bool_constant<(halvern_model::ModelList<typename F::member_type> && ...)> {};

template <halvern_model::ModelRecord Trend>
class CappedTrend {
  static_assert(
      all_series<std::remove_cvref_t<decltype(halvern_model::record_fields<Trend>())>>::value,
      "every field of a trend record is a series");

 public:
  // Appends one value to one series, dropping its oldest beyond the cap.
  template <class T>
  void push(std::vector<T> Trend::*series, std::type_identity_t<T> value) {
    std::vector<T>& values = trend_.*series;
    if (values.size() >= kSeriesCap) values.erase(values.begin());
    values.push_back(value);
  }

  // Every series, oldest value first: what the snapshot publishes.
  [[nodiscard]] const Trend& trend() const { return trend_; }

  // Replaces the series whole (values beyond the cap are dropped, the oldest first).
  void assign(Trend trend) {
    trend_ = std::move(trend);
    halvern_model::detail::for_each_field<Trend>([&](const auto& field) {
      auto& values = trend_.*(field.member);
      if (values.size() > kSeriesCap) {
        values.erase(values.begin(), values.end() - static_cast<std::ptrdiff_t>(kSeriesCap));
      }
    });
  }

 private:
  Trend trend_;
};

}  // namespace halvern_history::detail
