#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>

#include "halvern/diagnostics/store.h"
#include "halvern/model/json_format.h"
#include "halvern/platform/saturating.h"
#include "halvern/platform/utf8.h"
#include "log_writer.h"
#include "store_state.h"

namespace halvern_diagnostics {
namespace {

void lower_ascii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims white space from both ends; texts that are not valid UTF-8 are trimmed of ASCII
// white space only.
std::string_view trim_white_space(std::string_view text) {
  if (!halvern_platform::is_valid_utf8(text)) {
    const auto ascii_space = [](char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; };
    while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
    return text;
  }
  while (!text.empty()) {
    const auto first = halvern_platform::first_code_point(text);
    if (!is_white_space(first.value)) break;
    text.remove_prefix(first.length);
  }
  while (!text.empty()) {
    const auto last = halvern_platform::last_code_point(text);
    if (!is_white_space(last.value)) break;
    text.remove_suffix(last.length);
  }
  return text;
}

std::string searchable_text(const DiagnosticsEvent& event) {
  std::string text = event.event_type;
  auto add = [&](std::string_view part) {
    text += ' ';
    text += part;
  };
  add(event.message);
  if (event.entity_id) add(*event.entity_id);
  if (event.adapter) add(*event.adapter);
  if (event.capability) add(*event.capability);
  for (const auto& field : event.fields) {
    add(field.key);
    add(field.value);
  }
  lower_ascii(text);
  return text;
}

// The newest `window` decodable events of the log file, oldest first. Every problem only
// shortens the list.
void read_log_events(const PersistedDiagnostics& log, std::uint64_t window,
                     std::vector<DiagnosticsEvent>& out) {
  auto reader = log.open_for_reading();
  if (!reader) return;
  std::deque<DiagnosticsEvent> newest;
  std::string line;
  while (reader->next(line) == halvern_platform::LineReader::Result::Line) {
    // A line that is not UTF-8 does not decode; later lines still count.
    if (!halvern_platform::is_valid_utf8(line)) continue;
    auto event = read_event(line);
    if (!event) continue;
    if (newest.size() == window) newest.pop_front();
    newest.push_back(std::move(*event));
  }
  out.insert(out.end(), std::make_move_iterator(newest.begin()),
             std::make_move_iterator(newest.end()));
}

bool is_one_of(std::string_view type, std::span<const std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Every decodable event of the log file whose type is one of types, in file order.
void read_log_events_of_types(const PersistedDiagnostics& log,
                              std::span<const std::string_view> types,
                              std::vector<DiagnosticsEvent>& out) {
  auto reader = log.open_for_reading();
  if (!reader) return;
  std::string line;
  while (reader->next(line) == halvern_platform::LineReader::Result::Line) {
    // Only a line that holds one of the type texts can match; the rest is not decoded.
    const bool may_match = std::any_of(types.begin(), types.end(), [&](std::string_view type) {
      return line.find(type) != std::string::npos;
    });
    if (!may_match || !halvern_platform::is_valid_utf8(line)) continue;
    auto event = read_event(line);
    if (event && is_one_of(event->event_type, types)) out.push_back(std::move(*event));
  }
}

// Orders by time, then by id number (ids that are not numbered first, by their text).
bool earlier(const DiagnosticsEvent& a, const DiagnosticsEvent& b) {
  if (a.timestamp_millis != b.timestamp_millis) return a.timestamp_millis < b.timestamp_millis;
  const auto na = diagnostics_id_number(a.id);
  const auto nb = diagnostics_id_number(b.id);
  if (na != nb) return na < nb;
  return a.id < b.id;
}

std::string events_json(const std::vector<DiagnosticsEvent>& events) {
  try {
    return indented_json(events);
  } catch (const std::exception& e) {
    std::string body = "{\"error\":";
    halvern_model::append_json_string(body, e.what());
    body += '}';
    return body;
  }
}

}  // namespace

std::optional<std::string> prepare_search_text(const std::optional<std::string>& search) {
  if (!search) return std::nullopt;
  const auto trimmed = trim_white_space(*search);
  if (trimmed.empty()) return std::nullopt;
  std::string text(trimmed);
  lower_ascii(text);
  return text;
}

bool diagnostics_event_matches(const DiagnosticsEvent& event, const DiagnosticsQuery& query,
                               const std::optional<std::string>& search_text) {
  if (query.minimum_level && event.level < *query.minimum_level) return false;
  if (query.subsystem && event.subsystem != *query.subsystem) return false;
  if (query.since_millis && event.timestamp_millis < *query.since_millis) return false;
  if (!search_text) return true;
  return searchable_text(event).find(*search_text) != std::string::npos;
}

std::vector<DiagnosticsEvent> DiagnosticsStore::query(const DiagnosticsQuery& query) const {
  const std::uint64_t limit = std::max<std::uint64_t>(query.limit, 1);
  std::vector<DiagnosticsEvent> candidates;
  std::vector<DiagnosticsEvent> ring;
  std::optional<PersistedDiagnostics> log;
  std::optional<std::expected<Receiver<PersistReply>, std::string>> flushed;
  {
    std::lock_guard lock(shared_->mutex);
    const auto& state = shared_->state;
    if (query.include_persisted && state.persistence) {
      log = *state.persistence;
      // Queued under the lock, so every line handed off before this point is in the
      // file once the reply arrives.
      flushed = log->request_flush();
    }
    ring.reserve(state.ring.size());
    for (std::size_t i = 0; i < state.ring.size(); ++i) ring.push_back(state.ring.at(i));
  }
  // The wait and the read happen without the store's lock: a slow disk (or anything
  // else that holds the writer up) must not stop emits. A failed flush only means the
  // file may lack the newest lines.
  if (log) {
    if (*flushed) (void)(*flushed)->recv();
    read_log_events(*log, halvern_platform::saturating_mul(limit, 4), candidates);
  }
  candidates.reserve(candidates.size() + ring.size());
  std::move(ring.begin(), ring.end(), std::back_inserter(candidates));

  if (query.include_persisted) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
      if (a.timestamp_millis != b.timestamp_millis) return a.timestamp_millis < b.timestamp_millis;
      return a.id < b.id;
    });
    // An event both in the file and in the ring is now next to its copy.
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const auto& a, const auto& b) { return a.id == b.id; }),
                     candidates.end());
  }

  const auto search_text = prepare_search_text(query.search);
  std::erase_if(candidates, [&](const DiagnosticsEvent& event) {
    return !diagnostics_event_matches(event, query, search_text);
  });
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.timestamp_millis > b.timestamp_millis;
  });
  if (candidates.size() > limit) candidates.resize(static_cast<std::size_t>(limit));
  return candidates;
}

std::vector<DiagnosticsEvent> DiagnosticsStore::events_of_types(
    std::span<const std::string_view> event_types) const {
  std::vector<DiagnosticsEvent> found;
  if (event_types.empty()) return found;
  std::vector<DiagnosticsEvent> ring;
  std::optional<PersistedDiagnostics> log;
  std::optional<std::expected<Receiver<PersistReply>, std::string>> flushed;
  {
    std::lock_guard lock(shared_->mutex);
    const auto& state = shared_->state;
    if (state.persistence) {
      log = *state.persistence;
      flushed = log->request_flush();
    }
    for (std::size_t i = 0; i < state.ring.size(); ++i) {
      const auto& event = state.ring.at(i);
      if (is_one_of(event.event_type, event_types)) ring.push_back(event);
    }
  }
  // As in query: wait and read without the store's lock.
  if (log) {
    if (*flushed) (void)(*flushed)->recv();
    read_log_events_of_types(*log, event_types, found);
  }
  std::move(ring.begin(), ring.end(), std::back_inserter(found));
  std::stable_sort(found.begin(), found.end(), earlier);
  // An event both in the file and in the ring is now next to its copy. Events without
  // an id cannot be told apart from others, so they all stay.
  found.erase(std::unique(found.begin(), found.end(),
                          [](const auto& a, const auto& b) { return !a.id.empty() && a.id == b.id; }),
              found.end());
  std::reverse(found.begin(), found.end());
  return found;
}

std::vector<DiagnosticsEvent> DiagnosticsStore::recent(std::uint64_t n) const {
  const std::uint64_t count = std::max<std::uint64_t>(n, 1);
  std::lock_guard lock(shared_->mutex);
  const auto& ring = shared_->state.ring;
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, ring.size()));
  std::vector<DiagnosticsEvent> out;
  out.reserve(take);
  for (std::size_t i = 0; i < take; ++i) out.push_back(ring.at(ring.size() - 1 - i));
  return out;
}

std::string DiagnosticsStore::query_json(const DiagnosticsQuery& q) const {
  return events_json(query(q));
}

std::string DiagnosticsStore::export_json(std::uint64_t n) const {
  return events_json(recent(n));
}

}  // namespace halvern_diagnostics
