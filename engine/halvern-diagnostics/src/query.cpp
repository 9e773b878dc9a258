#include <algorithm>
#include <deque>
#include <limits>

#include "halvern/diagnostics/store.h"
#include "halvern/model/json_format.h"
#include "halvern/model/utf8.h"
#include "linux/file_io.h"
#include "store_state.h"

namespace halvern_diagnostics {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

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

// Decodes the code point of a valid UTF-8 sequence.
char32_t decode(std::string_view seq) {
  const auto b0 = static_cast<unsigned char>(seq[0]);
  if (seq.size() == 1) return b0;
  char32_t c = b0 & (0xFF >> (seq.size() + 1));
  for (std::size_t i = 1; i < seq.size(); ++i) {
    c = (c << 6) | (static_cast<unsigned char>(seq[i]) & 0x3F);
  }
  return c;
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

// Trims white space from both ends; texts that are not valid UTF-8 are trimmed of ASCII
// white space only.
std::string_view trim_white_space(std::string_view text) {
  const bool valid = !halvern_model::validate_utf8(text);
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t n = valid ? std::min(sequence_length(lead), text.size()) : 1;
    const char32_t c = valid ? decode(text.substr(0, n)) : lead;
    if (!is_white_space(c) || (!valid && c >= 0x80)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    if (valid) {
      while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    }
    const char32_t c = valid ? decode(text.substr(start)) : static_cast<unsigned char>(text.back());
    if (!is_white_space(c) || (!valid && c >= 0x80)) break;
    text.remove_suffix(text.size() - start);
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
void read_log_events(const std::filesystem::path& path, std::uint64_t window,
                     std::vector<DiagnosticsEvent>& out) {
  auto reader = linux_io::LineReader::open(path);
  if (!reader) return;
  std::deque<DiagnosticsEvent> newest;
  std::string line;
  while (reader->next(line) == linux_io::LineReader::Result::Line) {
    // A line that is not UTF-8 does not decode; later lines still count.
    if (halvern_model::validate_utf8(line)) continue;
    auto event = read_event(line);
    if (!event) continue;
    if (newest.size() == window) newest.pop_front();
    newest.push_back(std::move(*event));
  }
  out.insert(out.end(), std::make_move_iterator(newest.begin()),
             std::make_move_iterator(newest.end()));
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
  {
    std::lock_guard lock(shared_->mutex);
    const auto& state = shared_->state;
    if (query.include_persisted && state.persistence) {
      // Lines queued before this point are in the file once the flush returns; its
      // failure only means the file may lack the newest of them.
      (void)state.persistence->flush();
      const std::uint64_t window = limit > kMax / 4 ? kMax : limit * 4;
      read_log_events(state.persistence->path, window, candidates);
    }
    candidates.reserve(candidates.size() + state.ring.size());
    for (std::size_t i = 0; i < state.ring.size(); ++i) candidates.push_back(state.ring.at(i));
  }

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
