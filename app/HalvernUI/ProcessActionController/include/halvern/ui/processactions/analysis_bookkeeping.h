// halvern/ui/processactions/analysis_bookkeeping.h
//
// The plain bookkeeping beside every on-demand analysis: which keys have a request in
// flight, the error text of each key's last completed request, and when each key last
// completed without error. The application state and the process action controller
// keep one set of these each and move them only through these two steps.
//
//   startAnalysisKey(loading, errors, key);                        // loading, error cleared
//   finishAnalysisKey(loading, errors, updatedAt, key, error, now);
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "halvern/ui/appstate/app_state_records.h"

namespace halvern_ui {

using AnalysisLoadingKeys = std::set<std::string>;
using AnalysisErrorMessages = std::map<std::string, std::string>;
using AnalysisUpdatedAt = std::map<std::string, Date>;

// A request of key starts: it is loading and its earlier error is gone; its time stays.
inline void startAnalysisKey(AnalysisLoadingKeys& loading, AnalysisErrorMessages& errors,
                             const std::string& key) {
  loading.insert(key);
  errors.erase(key);
}

// A request of key completed with error (none: success). A success also stamps now; a
// failure leaves the time of the last success in place.
inline void finishAnalysisKey(AnalysisLoadingKeys& loading, AnalysisErrorMessages& errors,
                              AnalysisUpdatedAt& updatedAt, const std::string& key,
                              const std::optional<std::string>& error, Date now) {
  loading.erase(key);
  if (error) {
    errors.insert_or_assign(key, *error);
  } else {
    errors.erase(key);
  }
  if (!errors.contains(key)) updatedAt.insert_or_assign(key, now);
}

// A text a user typed for a request, without the white space and line breaks around it.
// Valid UTF-8 loses Unicode white space too; other text only ASCII white space, so its
// bytes reach the engine unchanged.
[[nodiscard]] std::string trimmedRequestText(std::string_view text);

// A report map's entry for key becomes report, or goes when there is none.
template <class Map, class Report>
void storeReport(Map& reports, const typename Map::key_type& key, const std::optional<Report>& report) {
  if (report) {
    reports.insert_or_assign(key, *report);
  } else {
    reports.erase(key);
  }
}

// The entry of key, or none.
template <class Map>
[[nodiscard]] std::optional<typename Map::mapped_type> analysisEntry(const Map& map,
                                                                     const std::string& key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace halvern_ui
