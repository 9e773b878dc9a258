/*
 * Turns the text of a stack sampler into ranked reports for one process, for all processes of an
 * entity, and for the likely causes of an entity's wakeups. The text is parsed into one record per
 * thread header, each record is classified from its first unfiltered frames, and rank_stacks
 * orders and shortens the list. The wakeup report starts from a finished entity profile and
 * regroups its stacks. The JSON functions bound the duration before they build a report, while the
 * build functions pass it to the sampler as given. Failures travel up as error strings, and no
 * partial report is returned.
 */
#include "halvern/mcp/reports/process/sampling/sampling.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/platform/saturating.h"
#include "halvern/time/time.h"

namespace halvern_mcp::reports::process::sampling {
namespace {

// A fixed ASCII set: std::isspace would depend on the locale and must not be given a negative
// char.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_left(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  return text;
}
std::string_view trim_right(std::string_view text) {
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}
std::string_view trim(std::string_view text) { return trim_right(trim_left(text)); }

// A thread header's count word: digits with one optional leading "+", within u32.
std::optional<std::uint32_t> header_count(std::string_view word) {
  // Only one plus is dropped, so "+12" gives 12 and "++12" gives nothing. A lone "+" is left empty
  // and is no count, which keeps tree lines from passing as headers.
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // Both checks are needed: from_chars reports "4294967296" as out of range, but accepts the front
  // of "12a" and only shows by its end pointer that text was left over.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<std::string> queue_label_of(std::string_view thread_label) {
  // The first ": " splits the label, so later ones stay in the name: "Thread_7: io: read" gives
  // "io: read". Without a separator there is no queue label, and with nothing after it the label
  // is an empty string.
  const std::size_t colon = thread_label.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view queue = thread_label.substr(colon + 2);
  constexpr std::string_view kSerial = "  (serial)";
  while (queue.ends_with(kSerial)) queue.remove_suffix(kSerial.size());
  return std::string(trim(queue));
}

std::optional<std::string> frame_of(std::string_view trimmed) {
  while (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.front() == '!') trimmed.remove_prefix(1);
  trimmed = trim_left(trimmed);
  // Cuts the module part at the first "  (in ", so "+ 5 main  (in app)" is "5 main" by now. A line
  // without that part is kept whole.
  const std::size_t in = trimmed.find("  (in ");
  if (in != std::string_view::npos) trimmed = trimmed.substr(0, in);
  trimmed = trim(trimmed);
  if (trimmed.empty()) return std::nullopt;
  // The first word is taken to be the count and is dropped without a check, so "5 operator new"
  // gives "operator new". A line of a single word is returned as the frame itself.
  const std::size_t space = trimmed.find(' ');
  if (space == std::string_view::npos) return std::string(trimmed);
  const std::string_view frame = trim(trimmed.substr(space + 1));
  if (frame.empty()) return std::nullopt;
  return std::string(frame);
}

std::uint64_t at_least_one(std::uint64_t value) { return std::max<std::uint64_t>(value, 1); }

std::uint64_t bounded_duration(std::uint64_t seconds) {
  // Zero becomes one second, and longer requests are cut to kMaxSampleSeconds.
  return std::clamp<std::uint64_t>(seconds, 1, kMaxSampleSeconds);
}

std::expected<std::vector<SampledStackReport>, std::string> sampled_threads(
    const StackSampler& sampler, std::span<const std::uint32_t> pids, std::uint64_t duration_seconds) {
  // One call covers all pids. The Linux sampler fails the whole call when one pid fails, so a
  // process that ends during sampling costs the results of the others too.
  auto texts = sampler.sample(pids, duration_seconds);
  if (!texts) return std::unexpected(std::move(texts.error()));
  std::vector<SampledStackReport> threads;
  for (const auto& text : *texts) {
    auto parsed = parse_sample_threads(text);
    // Threads of all processes go into one list in the order of the texts. Nothing in a record
    // says which pid it came from, apart from what the thread label shows.
    threads.insert(threads.end(), std::make_move_iterator(parsed.begin()),
                   std::make_move_iterator(parsed.end()));
  }
  return threads;
}

}  // namespace

// ---- Parsing ------------------------------------------------------------------------

std::vector<SampledStackReport> parse_sample_threads(std::string_view text) {
  // The thread being read. It stays open from its header until the next header or the end of the
  // parse, because the text has no closing mark for a thread.
  struct Current {
    std::uint32_t count = 0;
    std::string thread_label;
    std::optional<std::string> queue_label;
    std::vector<std::string> frames;
  };
  std::vector<SampledStackReport> threads;
  std::optional<Current> current;
  // Closes the open thread, if there is one. The reset marks that none is open, so a further call
  // cannot add an entry from the moved-out strings.
  const auto finish = [&] {
    if (!current) return;
    threads.push_back(sampled_stack_report(current->count, std::move(current->thread_label),
                                           std::move(current->queue_label), std::move(current->frames)));
    current.reset();
  };

  bool in_graph = false;
  std::size_t at = 0;
  // The bound includes the size, so an empty text or one that ends in a newline gets a last pass
  // with an empty line. The breaks on end == text.size() stop the loop after it.
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);

    // Everything before this heading is skipped, as in_graph is still false there. The match
    // ignores blanks around the heading.
    if (trim(line) == "Call graph:") {
      in_graph = true;
      if (end == text.size()) break;
      continue;
    }
    if (in_graph) {
      if (trim(line).empty()) {
        // blank lines do not end the graph
      } else if (line.front() != ' ' && line.front() != '\t') {
        // The first non-blank line in column 0 ends the graph, such as the sampler's "Total number
        // in stack" line. Nothing after it is read.
        break;
      } else {
        const std::string_view trimmed = trim_left(line);
        const std::size_t space = trimmed.find(' ');
        // In "    5 Thread_7: io" the first word is the count 5. In the tree line "+ 3 Thread_main
        // (in app)" the first word is a bare "+", which is no count, so a function with such a
        // name stays a frame.
        const auto count = header_count(trimmed.substr(0, space));
        const bool header = count && space != std::string_view::npos &&
                            trim_left(trimmed.substr(space + 1)).starts_with("Thread_");
        if (header) {
          finish();
          const std::string_view after = trim_left(trimmed.substr(space + 1));
          // The initialisers follow the field order of Current. The label keeps the whole rest of
          // the line, queue part included.
          current = Current{*count, std::string(after), queue_label_of(after), {}};
        } else if (current) {
          // Frames are stored flat in the order of the text, callers before their callees and one
          // branch after another; depth and per-frame counts are lost. Frame lines before the
          // first header have no thread and are dropped.
          if (auto frame = frame_of(trimmed)) current->frames.push_back(std::move(*frame));
        }
      }
    }
    if (end == text.size()) break;
  }
  // The last thread has no header after it to close it, so without this call it would be missing.
  finish();
  return threads;
}

// ---- One stack ----------------------------------------------------------------------

bool filtered_frame(std::string_view frame) {
  // The idle entry and trampoline frames of both platforms' threads.
  static constexpr std::string_view kFiltered[] = {"mach_msg", "kevent", "start", "clone", "clone3"};
  // Matches anywhere in the name and is case-sensitive, so "__libc_start_main" is filtered through
  // "start". A short word added to the list can hide many functions.
  return std::any_of(std::begin(kFiltered), std::end(kFiltered),
                     [&](std::string_view word) { return frame.find(word) != std::string_view::npos; });
}

std::string_view classify_frames(std::span<const std::string> top_frames) {
  std::string joined;
  for (const auto& frame : top_frames) {
    // The space keeps a keyword from matching across the end of one name and the start of the
    // next.
    if (!joined.empty()) joined += ' ';
    joined += frame;
  }
  for (char& c : joined) {
    // Lowers ASCII letters only, so the keywords below must be written in lower case to match.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto has = [&](std::string_view word) { return joined.find(word) != std::string::npos; };
  // Nothing is left when all frames were filtered out or none were recorded. On Linux this is the
  // case of a thread that was waiting in every sample, since such stacks never enter its tree.
  if (joined.empty()) return kStackIdle;
  // The first match wins, so the order of these tests is part of the result: the frames
  // "timer_loop" and "poll" together give the timer class, not the I/O class.
  if (has("displaylink")) return kStackDisplayLink;
  if (has("dispatch_source") || has("timer")) return kStackTimer;
  if (has("nsrunloop")) return kStackRunloopTimer;
  if (has("recv") || has("send") || has("socket") || has("poll")) return kStackIo;
  // The fallback for whatever no keyword names: a stack of "main" and "parse" ends up here.
  return kStackCpuWork;
}

SampledStackReport sampled_stack_report(std::uint32_t sample_count, std::string thread_label,
                                        std::optional<std::string> queue_label, std::vector<std::string> frames) {
  SampledStackReport report;
  report.thread_label = std::move(thread_label);
  report.queue_label = std::move(queue_label);
  report.sample_count = sample_count;
  for (auto& frame : frames) {
    // Checked before each push, so the list never grows past kTopFrameCount. Filtered frames do
    // not use up a place.
    if (report.top_frames.size() == kTopFrameCount) break;
    if (!filtered_frame(frame)) report.top_frames.push_back(std::move(frame));
  }
  // Must follow the loop, because the class is judged from the kept frames only. A keyword in a
  // frame beyond the limit has no effect.
  report.classification = std::string(classify_frames(report.top_frames));
  return report;
}

std::vector<SampledStackReport> rank_stacks(std::vector<SampledStackReport> stacks, std::uint64_t top_stacks) {
  // Stable, so stacks that stack_before does not tell apart keep the order they came in.
  std::stable_sort(stacks.begin(), stacks.end(), stack_before);
  // A request for zero stacks is treated as one, which also covers callers that skip the JSON
  // functions.
  const std::uint64_t keep = at_least_one(top_stacks);
  // The size test matters because resize would otherwise lengthen a short list with empty reports:
  // three stacks with a limit of five must stay three.
  if (stacks.size() > keep) stacks.resize(static_cast<std::size_t>(keep));
  return stacks;
}

std::string stacks_summary(std::span<const SampledStackReport> ranked) {
  // Returning here keeps front() below valid. The span must already be ranked, as its first
  // element is reported as the top thread.
  if (ranked.empty()) return std::string(kNoStacksSummary);
  const auto& top = ranked.front();
  return fmt::format("Top sampled thread {} accounted for {} samples and is classified as {}.", top.thread_label,
                     top.sample_count, top.classification);
}

// ---- Process sample -----------------------------------------------------------------

std::expected<ProcessSampleReport, std::string> build_process_sample(const StackSampler& sampler,
                                                                     const halvern_platform::FileReader& files,
                                                                     std::uint32_t pid,
                                                                     std::uint64_t duration_seconds,
                                                                     std::uint64_t top_stacks) {
  // Both refusals come before sampling, which would otherwise hold the caller for the duration
  // only to fail.
  if (auto refused = pid_refusal(pid)) return std::unexpected(std::move(*refused));
  if (!process_exists(files, pid)) return std::unexpected(fmt::format("Process {} is not visible to ps right now.", pid));
  const std::uint32_t pids[] = {pid};
  auto threads = sampled_threads(sampler, pids, duration_seconds);
  if (!threads) return std::unexpected(std::move(threads.error()));

  ProcessSampleReport report;
  // Read after sampling has returned, so this is the time at its end, not its start.
  report.captured_at_millis = halvern_time::now_millis();
  report.pid = pid;
  // The duration asked for, not the time measured.
  report.duration_seconds = duration_seconds;
  // Must be filled before the two fields below, which are derived from the ranked list.
  report.top_stacks = rank_stacks(std::move(*threads), top_stacks);
  report.thread_count = report.top_stacks.size();
  report.summary = stacks_summary(report.top_stacks);
  return report;
}

std::expected<ProcessSampleReport, std::string> build_process_sample(std::uint32_t pid,
                                                                     std::uint64_t duration_seconds,
                                                                     std::uint64_t top_stacks) {
  const halvern_platform::FileReader files;
  return build_process_sample(system_stack_sampler(), files, pid, duration_seconds, top_stacks);
}

std::expected<std::string, std::string> process_sample_json(const StackSampler& sampler,
                                                            const halvern_platform::FileReader& files,
                                                            std::uint32_t pid, std::uint64_t duration_seconds,
                                                            std::uint64_t top_stacks) {
  // The bounds are applied here, so the report shows the duration in force: a request for 0
  // seconds is sampled and reported as 1.
  auto report =
      build_process_sample(sampler, files, pid, bounded_duration(duration_seconds), at_least_one(top_stacks));
  if (!report) return std::unexpected(std::move(report.error()));
  return report_json_text(*report);
}

std::expected<std::string, std::string> process_sample_json(std::uint32_t pid, std::uint64_t duration_seconds,
                                                            std::uint64_t top_stacks) {
  const halvern_platform::FileReader files;
  return process_sample_json(system_stack_sampler(), files, pid, duration_seconds, top_stacks);
}

// ---- Entity profile -----------------------------------------------------------------

std::expected<EntityProfileReport, std::string> build_entity_profile(const HalvernMcpDataSource& source,
                                                                     const StackSampler& sampler,
                                                                     std::string_view entity_id,
                                                                     std::uint64_t duration_seconds,
                                                                     std::uint64_t top_stacks) {
  auto snapshot = source.latest_snapshot();
  // An error of the data source is passed on unchanged.
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  // The iterator points into snapshot->entities, so the snapshot has to outlive the last use of
  // found below.
  const auto found = std::find_if(snapshot->entities.begin(), snapshot->entities.end(),
                                  [&](const auto& entity) { return entity.entity_id == entity_id; });
  if (found == snapshot->entities.end()) return std::unexpected(fmt::format("Unknown entity_id: {}", entity_id));
  auto pids = entity_process_ids(*found);
  // Stops before the sampler is called: the Linux sampler answers an empty pid list with an empty
  // result, which would look like a successful profile without threads.
  if (pids.empty()) {
    return std::unexpected(
        fmt::format("Entity {} has no attributed process IDs to profile.", found->display_name));
  }
  auto threads = sampled_threads(sampler, pids, duration_seconds);
  if (!threads) return std::unexpected(std::move(threads.error()));

  EntityProfileReport report;
  // The time of the snapshot that the entity was looked up in, which is older than the samples.
  // The process report uses the clock instead.
  report.captured_at_millis = snapshot->captured_at_millis;
  report.entity_id = found->entity_id;
  report.display_name = found->display_name;
  report.duration_seconds = duration_seconds;
  // Moved only now, because the sampler call above still needs the list.
  report.sampled_process_ids = std::move(pids);
  // Threads of all the entity's processes compete in one ranking, so a busy process can take all
  // the places.
  report.top_stacks = rank_stacks(std::move(*threads), top_stacks);
  report.thread_count = report.top_stacks.size();
  report.summary = stacks_summary(report.top_stacks);
  return report;
}

std::expected<EntityProfileReport, std::string> build_entity_profile(const HalvernMcpDataSource& source,
                                                                     std::string_view entity_id,
                                                                     std::uint64_t duration_seconds,
                                                                     std::uint64_t top_stacks) {
  return build_entity_profile(source, system_stack_sampler(), entity_id, duration_seconds, top_stacks);
}

std::expected<std::string, std::string> profile_entity_json(const HalvernMcpDataSource& source,
                                                            const StackSampler& sampler, std::string_view entity_id,
                                                            std::uint64_t duration_seconds,
                                                            std::uint64_t top_stacks) {
  // Bounded as the process sample is: the caller's thread is held for the whole duration.
  auto report =
      build_entity_profile(source, sampler, entity_id, bounded_duration(duration_seconds), at_least_one(top_stacks));
  if (!report) return std::unexpected(std::move(report.error()));
  return report_json_text(*report);
}

std::expected<std::string, std::string> profile_entity_json(const HalvernMcpDataSource& source,
                                                            std::string_view entity_id,
                                                            std::uint64_t duration_seconds,
                                                            std::uint64_t top_stacks) {
  return profile_entity_json(source, system_stack_sampler(), entity_id, duration_seconds, top_stacks);
}

// ---- Wakeup attribution -------------------------------------------------------------

WakeupAttributionReport wakeup_attribution_from_profile(EntityProfileReport profile, std::uint64_t top_stacks) {
  // Groups are keyed by label and class together, so one queue that shows both timer and I/O
  // stacks gets two groups. The map's key order also settles the order in which equal groups enter
  // the stable ranking.
  std::map<std::pair<std::string, std::string>, SampledStackReport> groups;
  for (auto& stack : profile.top_stacks) {
    // Threads that share a queue label merge. A thread without one is keyed by its whole label,
    // such as "Thread_7", and so in general stands alone.
    std::pair<std::string, std::string> key{stack.queue_label ? *stack.queue_label : stack.thread_label,
                                            stack.classification};
    auto [group, created] = groups.try_emplace(std::move(key));
    if (created) {
      group->second = stack;
      // The copy brings the first stack's count along, and the addition below runs for that stack
      // too. Starting from zero, stacks of 30 and 20 add up to 50 rather than 80.
      group->second.sample_count = 0;
    }
    // Stops at the type's maximum instead of wrapping, which would drop the largest group to the
    // bottom of the ranking.
    group->second.sample_count = halvern_platform::saturating_add(group->second.sample_count, stack.sample_count);
    if (group->second.top_frames.empty()) group->second.top_frames = stack.top_frames;
  }
  std::vector<SampledStackReport> ranked;
  ranked.reserve(groups.size());
  // Moving the values out is fine because the map is not read again.
  for (auto& [key, group] : groups) ranked.push_back(std::move(group));

  WakeupAttributionReport report;
  report.captured_at_millis = profile.captured_at_millis;
  report.entity_id = std::move(profile.entity_id);
  report.display_name = std::move(profile.display_name);
  report.duration_seconds = profile.duration_seconds;
  report.sampled_process_ids = std::move(profile.sampled_process_ids);
  // Ranked anew because summing can change the order: two stacks of 20 and 15 in one group pass a
  // single stack of 30.
  report.queue_breakdown = rank_stacks(std::move(ranked), top_stacks);
  for (const auto& group : report.queue_breakdown) {
    // Idle groups are passed over, so with idle at 80 samples and I/O at 15 the I/O group is
    // named. Only groups that survived the cut are looked at, and if all of them are idle the
    // field keeps its default.
    if (group.classification == kStackIdle) continue;
    report.dominant_cause = fmt::format("{} dominates sampled wakeups with {} samples on {}.", group.classification,
                                        group.sample_count, group.queue_label ? *group.queue_label : group.thread_label);
    break;
  }
  report.attribution_mode = std::string(kWakeupAttributionMode);
  report.caveats = {std::string(kWakeupSampleCaveat), std::string(kWakeupQueueCaveat)};
  return report;
}

std::expected<WakeupAttributionReport, std::string> build_wakeup_attribution(const HalvernMcpDataSource& source,
                                                                             const StackSampler& sampler,
                                                                             std::string_view entity_id,
                                                                             std::uint64_t duration_seconds,
                                                                             std::uint64_t top_stacks) {
  // At least three threads take part in the grouping even when fewer groups are asked for.
  auto profile =
      build_entity_profile(source, sampler, entity_id, duration_seconds, std::max<std::uint64_t>(top_stacks, 3));
  if (!profile) return std::unexpected(std::move(profile.error()));
  // Works on the wider profile and cuts to top_stacks only after grouping. With a limit of 1 and
  // stacks of 30, 20 and 20, the last two on one queue and of one class, the group of 40 is
  // reported; a profile cut to one stack would have reported 30.
  return wakeup_attribution_from_profile(std::move(*profile), top_stacks);
}

std::expected<WakeupAttributionReport, std::string> build_wakeup_attribution(const HalvernMcpDataSource& source,
                                                                             std::string_view entity_id,
                                                                             std::uint64_t duration_seconds,
                                                                             std::uint64_t top_stacks) {
  return build_wakeup_attribution(source, system_stack_sampler(), entity_id, duration_seconds, top_stacks);
}

std::expected<std::string, std::string> wakeup_attribution_json(const HalvernMcpDataSource& source,
                                                                const StackSampler& sampler,
                                                                std::string_view entity_id,
                                                                std::uint64_t duration_seconds,
                                                                std::uint64_t top_stacks) {
  // Bounded as the process sample is: the caller's thread is held for the whole duration.
  auto report = build_wakeup_attribution(source, sampler, entity_id, bounded_duration(duration_seconds),
                                         at_least_one(top_stacks));
  if (!report) return std::unexpected(std::move(report.error()));
  return report_json_text(*report);
}

std::expected<std::string, std::string> wakeup_attribution_json(const HalvernMcpDataSource& source,
                                                                std::string_view entity_id,
                                                                std::uint64_t duration_seconds,
                                                                std::uint64_t top_stacks) {
  // Passes the arguments on as they came; the overload it calls applies the bounds.
  return wakeup_attribution_json(source, system_stack_sampler(), entity_id, duration_seconds, top_stacks);
}

}  // namespace halvern_mcp::reports::process::sampling
