// Steps of one history update that track connections, grouping, agent sessions and
// the thermal forecast.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "halvern/history/history.h"
#include "sessions_detail.h"

namespace halvern_history {

using halvern_model::ComponentKind;
using halvern_model::EntityKind;
using halvern_model::EntitySnapshot;
using halvern_model::Recommendation;
using halvern_model::RecommendationSeverity;
using halvern_model::ThermalForecast;
using halvern_model::ThermalState;
using halvern_model::TimelineCategory;
using halvern_model::TimelineSeverity;

using detail::HistoryState;
using detail::Tick;

namespace {

using IdSet = std::unordered_set<std::string_view>;

IdSet id_set(const std::vector<std::string>& ids) {
  IdSet set;
  set.reserve(ids.size());
  for (const auto& id : ids) set.insert(id);
  return set;
}

template <class Map>
void keep_only(Map& map, const IdSet& keep) {
  for (auto it = map.begin(); it != map.end();) {
    it = keep.contains(it->first) ? std::next(it) : map.erase(it);
  }
}

bool strip_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Readings the host series takes a maximum temperature from: finite and above 0.
bool has_temperature_reading(const halvern_model::HostSnapshot& host) {
  return std::any_of(host.cpu_temperatures.begin(), host.cpu_temperatures.end(),
                     [](const auto& r) { return std::isfinite(r.celsius) && r.celsius > 0; });
}

// An unreadable figure never wins the choice of the busiest process.
float cpu_rank(float cpu) {
  return std::isnan(cpu) ? -std::numeric_limits<float>::infinity() : cpu;
}

}  // namespace

namespace detail {

std::string_view remote_host(std::string_view remote) {
  const auto colon = remote.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return remote;
  return remote.substr(0, colon);
}

std::string new_connection_detail(std::span<const std::string> hosts) {
  const std::size_t shown = std::min<std::size_t>(hosts.size(), 3);
  std::string detail = fmt::format("Now contacting {}", fmt::join(hosts.first(shown), ", "));
  if (hosts.size() > 3) detail += fmt::format(" (+{} more)", hosts.size() - 3);
  return detail;
}

std::vector<std::pair<std::uint16_t, std::uint32_t>> advance_presence_runs(
    std::span<const std::pair<std::uint16_t, std::uint32_t>> previous,
    std::span<const std::uint16_t> present_ids) {
  std::vector<std::pair<std::uint16_t, std::uint32_t>> runs;
  runs.reserve(present_ids.size());
  auto prev = previous.begin();
  for (const std::uint16_t id : present_ids) {
    while (prev != previous.end() && prev->first < id) ++prev;
    const std::uint32_t before = prev != previous.end() && prev->first == id ? prev->second : 0;
    // Held at the maximum: 2^32 ticks are far beyond any run of the engine.
    const std::uint32_t run =
        before == std::numeric_limits<std::uint32_t>::max() ? before : before + 1;
    runs.emplace_back(id, run);
  }
  return runs;
}

std::uint32_t grouping_threshold(std::uint32_t pair_ticks) {
  return static_cast<std::uint32_t>(static_cast<float>(pair_ticks) * kGroupingShare);
}

std::string agent_session_title(std::string_view entity_id) {
  std::string_view name = entity_id;
  if (!strip_prefix(name, "ai-agent:")) strip_prefix(name, "ai-agent-daemon:");
  return fmt::format("{} session ended", name);
}

std::string agent_session_detail(std::uint64_t energy_nj) {
  const double wh = static_cast<double>(energy_nj) / 3'600'000'000'000.0;
  const double mah = wh / 3.7 * 1000.0;
  if (wh >= 1.0) {
    return fmt::format("Session consumed {:.2f} Wh ({:.0f} mAh at 3.7V nominal)", wh, mah);
  }
  return fmt::format("Session consumed {:.1f} mWh ({:.1f} mAh at 3.7V nominal)", wh * 1000.0, mah);
}

std::uint64_t tick_energy_nj(double nj_per_s, std::uint64_t interval_millis) {
  const double energy = nj_per_s * (static_cast<double>(interval_millis) / 1000.0);
  if (!(energy > 0)) return 0;  // negative, zero or NaN
  // 2^64 as a double; anything at or above it is held at the maximum.
  constexpr double kLimit = 18446744073709551616.0;
  if (energy >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(energy);
}

std::optional<ForecastDecision> decide_forecast(std::span<const float> temperatures,
                                                const std::deque<std::uint64_t>& times,
                                                ThermalState state) {
  if (temperatures.empty()) return std::nullopt;
  ForecastDecision decision;
  const double latest = temperatures.back();
  double trend = 0;
  if (temperatures.size() > 2) {
    // The measured span when every value has its capture time; else 2 s per value.
    const double span_minutes =
        times.size() == temperatures.size()
            ? static_cast<double>(times.back() > times.front() ? times.back() - times.front() : 0) /
                  60'000.0
            : static_cast<double>(temperatures.size() - 1) * 2.0 / 60.0;
    if (span_minutes > 0) trend = (latest - temperatures.front()) / span_minutes;
  }
  decision.trend_celsius_per_min = static_cast<float>(trend);

  if (state == ThermalState::Critical) {
    decision.kind = ForecastDecision::Kind::Throttling;
  } else if ((state == ThermalState::Fair || state == ThermalState::Serious) && latest > 0 &&
             trend > 0) {
    const double minutes = (kThrottleCelsius - latest) / trend;
    if (minutes >= 0 && minutes <= kForecastHorizonMinutes) {
      decision.kind = ForecastDecision::Kind::Prediction;
      decision.minutes = static_cast<float>(minutes);
    }
  }
  return decision;
}

ThermalForecast build_forecast(std::span<const std::string> contributors, bool prediction,
                               ThermalState state, std::span<EntitySnapshot> entities,
                               float minutes, float trend) {
  ThermalForecast forecast;
  if (prediction) forecast.minutes_to_throttle = minutes;
  forecast.trend_celsius_per_min = trend;
  forecast.state = state;

  for (const std::string& id : contributors) {
    const auto entity = std::find_if(entities.begin(), entities.end(),
                                     [&](const EntitySnapshot& e) { return e.entity_id == id; });
    if (entity == entities.end()) continue;
    const halvern_model::ComponentSnapshot* chosen = nullptr;
    for (const auto& component : entity->components) {
      if (component.kind != ComponentKind::Process || !component.process_id) continue;
      // On equal CPU the later component wins.
      if (!chosen || cpu_rank(component.cpu_percent) >= cpu_rank(chosen->cpu_percent)) {
        chosen = &component;
      }
    }
    if (!chosen) continue;

    forecast.top_contributor_entity_id = entity->entity_id;
    forecast.top_contributor_pid = *chosen->process_id;
    forecast.top_contributor_label = entity->display_name;

    // Appended as is: the entity list is rebuilt every tick, so nothing piles up.
    Recommendation rec;
    rec.title = "Cool down the machine";
    rec.detail = prediction ? fmt::format(
                                  "{} is a top thermal contributor; throttling likely in ~{:.0f} "
                                  "min at the current warming rate.",
                                  entity->display_name, minutes)
                            : fmt::format(
                                  "{} is a top thermal contributor while the machine is already "
                                  "throttling.",
                                  entity->display_name);
    rec.severity = RecommendationSeverity::Urgent;
    rec.suggested_action = entity->metrics.is_foreground ? "lower-priority" : "suspend";
    rec.target_pid = *chosen->process_id;
    rec.target_label = entity->display_name;
    entity->recommendations.push_back(std::move(rec));
    break;
  }
  return forecast;
}

void maybe_emit_forecast_event(HistoryState& history, std::uint64_t now_millis,
                               const ThermalForecast& forecast) {
  if (history.forecast_event_emitted) return;
  std::string detail;
  if (forecast.minutes_to_throttle) {
    const std::string contributor =
        forecast.top_contributor_label
            ? fmt::format(" Top contributor: {}.", *forecast.top_contributor_label)
            : std::string();
    detail = fmt::format(
        "At the current warming rate (~{:.1f} °C/min), throttling is likely in ~{:.0f} min.{}",
        forecast.trend_celsius_per_min, *forecast.minutes_to_throttle, contributor);
  } else {
    detail = "The machine is throttling now.";
  }
  history.push_event(now_millis, TimelineCategory::Thermal, TimelineSeverity::Warning,
                     forecast.top_contributor_entity_id, "Throttle forecast", std::move(detail));
  history.forecast_event_emitted = true;
}

}  // namespace detail

// New network connections, co-presence counting and grouping suggestions, pruning of
// per-entity state.
void HistoryState::update_connections_and_grouping(Tick& tick) {
  const IdSet present_ids = id_set(tick.entity_ids);

  // New connections: hosts an entity talks to now that it did not talk to last tick.
  for (const EntitySnapshot& entity : tick.entities) {
    std::unordered_set<std::string> hosts;
    for (const auto& connection : entity.network_connections) {
      if (!connection.remote) continue;
      const std::string_view host = detail::remote_host(*connection.remote);
      if (host.empty() || host == "*") continue;
      hosts.emplace(host);
    }
    if (hosts.empty()) continue;

    if (const auto known = remote_hosts.find(entity.entity_id); known != remote_hosts.end()) {
      std::vector<std::string> fresh;
      for (const auto& host : hosts) {
        if (!known->second.contains(host)) fresh.push_back(host);
      }
      if (!fresh.empty()) {
        std::sort(fresh.begin(), fresh.end());
        push_event(tick.now_millis, TimelineCategory::Network, TimelineSeverity::Info,
                   entity.entity_id, fmt::format("{} opened a new connection", entity.display_name),
                   detail::new_connection_detail(fresh));
      }
      known->second = std::move(hosts);
    } else {
      remote_hosts.emplace(entity.entity_id, std::move(hosts));
    }
  }
  keep_only(remote_hosts, present_ids);

  // Co-presence. Every pair of this tick's entities is counted once per tick and a pair
  // is dropped by one tick without both, so its count is the shorter of the two
  // entities' runs of present ticks. Keeping the runs instead of the pairs makes a tick
  // O(n log n) and the state O(n) for n entities; a qualifying pair is then two entities
  // whose runs both reach the threshold. Repeats of one id (or two texts sharing a wrapped
  // interned id) are one entity here: nothing is counted against itself or twice a tick.
  pair_ticks += 1;  // wraps
  std::vector<std::uint16_t> interned;
  interned.reserve(tick.entity_ids.size());
  for (const auto& id : tick.entity_ids) interned.push_back(intern_entity_id(id));
  std::vector<std::uint16_t> distinct = interned;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  presence_runs = detail::advance_presence_runs(presence_runs, distinct);

  if (pair_ticks >= detail::kGroupingMinTicks && distinct.size() >= 2) {
    const std::uint32_t threshold = detail::grouping_threshold(pair_ticks);
    // For a repeated id the later entity's display name wins.
    std::unordered_map<std::string_view, std::string_view> display_names;
    for (const EntitySnapshot& entity : tick.entities) {
      display_names.insert_or_assign(entity.entity_id, entity.display_name);
    }
    // Qualifying ids whose interned name is an entity of this tick, ascending. In pair-key
    // order the first qualifying pair of an id is the one with the smallest other such id.
    std::vector<std::uint16_t> partners;
    for (const auto& [id, run] : presence_runs) {
      if (run >= threshold && display_names.contains(interned_names[id])) partners.push_back(id);
    }
    if (partners.size() >= 2) {
      for (std::size_t i = 0; i < tick.entities.size(); ++i) {
        EntitySnapshot& entity = tick.entities[i];
        if (entity.grouping_suggestion) continue;
        const std::uint16_t id = interned[i];
        // The pair table is keyed by interned id: the suggestion belongs to the id's name.
        if (interned_names[id] != entity.entity_id) continue;
        const auto run = std::lower_bound(presence_runs.begin(), presence_runs.end(),
                                          std::pair<std::uint16_t, std::uint32_t>{id, 0});
        if (run == presence_runs.end() || run->first != id || run->second < threshold) continue;
        const std::uint16_t partner = partners[0] != id ? partners[0] : partners[1];
        entity.grouping_suggestion = fmt::format("Often runs alongside {} — consider grouping",
                                                 display_names.at(interned_names[partner]));
      }
    }
  }

  // Per-entity state of entities that are gone.
  keep_only(entity_trends, present_ids);
  keep_only(last_friction, present_ids);
  keep_only(anomaly_flags, present_ids);
  keep_only(churn_flags, present_ids);
}

// AI agent session energy and session ends.
void HistoryState::update_agent_sessions(Tick& tick) {
  IdSet agents;
  for (EntitySnapshot& entity : tick.entities) {
    if (entity.entity_kind != EntityKind::AiAgent) continue;
    agents.insert(entity.entity_id);
    std::uint64_t& total = agent_energy_nj[entity.entity_id];
    const std::uint64_t add =
        detail::tick_energy_nj(entity.metrics.energy_nj_per_s, tick.interval_millis);
    total = add > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + add;
    if (!entity.agent_cost) entity.agent_cost.emplace();
    entity.agent_cost->session_energy_nj = total;
  }

  std::vector<std::string> ended;
  for (const auto& [id, energy] : agent_energy_nj) {
    if (agents.contains(id)) {
      agent_missing_ticks.erase(id);
      continue;
    }
    std::uint8_t& missing = agent_missing_ticks[id];
    if (missing < std::numeric_limits<std::uint8_t>::max()) ++missing;
    if (missing >= detail::kAgentSessionEndTicks) ended.push_back(id);
  }
  // In ascending key order, as the energy map holds them.
  for (const std::string& id : ended) {
    const auto it = agent_energy_nj.find(id);
    const std::uint64_t energy = it->second;
    agent_energy_nj.erase(it);
    agent_missing_ticks.erase(id);
    if (energy == 0) continue;
    push_event(tick.now_millis, TimelineCategory::Lifecycle, TimelineSeverity::Info, id,
               detail::agent_session_title(id), detail::agent_session_detail(energy));
  }
}

// Thermal throttling forecast; sets tick.forecast when there is one.
void HistoryState::update_thermal_forecast(Tick& tick) {
  // The host series step appended a value when a reading qualified; note its time.
  if (has_temperature_reading(tick.host)) {
    max_cpu_temperature_times.push_back(tick.now_millis);
    while (max_cpu_temperature_times.size() > kSeriesCap) max_cpu_temperature_times.pop_front();
  }

  const auto decision = detail::decide_forecast(host_trend.trend().max_cpu_temperature,
                                                max_cpu_temperature_times, tick.host.thermal_state);
  if (!decision) return;  // no readings yet: the episode state stays as it is
  if (decision->kind == detail::ForecastDecision::Kind::None) {
    forecast_event_emitted = false;
    return;
  }
  const bool prediction = decision->kind == detail::ForecastDecision::Kind::Prediction;
  ThermalForecast forecast =
      detail::build_forecast(thermal_top_contributors, prediction, tick.host.thermal_state,
                             tick.entities, decision->minutes, decision->trend_celsius_per_min);
  detail::maybe_emit_forecast_event(*this, tick.now_millis, forecast);
  tick.forecast = std::move(forecast);
}

}  // namespace halvern_history
