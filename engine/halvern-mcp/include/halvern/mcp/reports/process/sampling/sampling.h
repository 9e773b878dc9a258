// halvern/mcp/reports/process/sampling/sampling.h
//
// Stack samples of a process or of every process of an entity, and the wakeup
// attribution built on the entity profile: a short ranked list of sampled threads, each
// with its telling frames and a coarse class.
//
//   auto json = process_sample_json(pid, 3, 5);                    // or the error text
//   auto profile = profile_entity_json(source, "app:editor", 3, 5);
//   auto wakeups = wakeup_attribution_json(source, "app:editor", 3, 5);
//
// The sampler renders what it saw as a "Call graph:" text and the reports read that text
// back with parse_sample_threads, so a recorded text and a live sample share one path.
// Every call blocks its caller for the whole sampling duration.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/process/sampling/stack_sampler.h"
#include "halvern/mcp/reports/process_sampling_documents.h"
#include "halvern/platform/file_reader.h"

namespace halvern_mcp::reports::process::sampling {

// The longest sampling any JSON entry point asks for.
inline constexpr std::uint64_t kMaxSampleSeconds = 15;
// Frames a sampled stack keeps.
inline constexpr std::size_t kTopFrameCount = 6;

inline constexpr std::string_view kNoStacksSummary = "No non-empty sampled stacks were captured.";
inline constexpr std::string_view kWakeupSampleCaveat =
    "This is a sampled heuristic based on thread stack samples, not exact kernel wakeup accounting.";
inline constexpr std::string_view kWakeupQueueCaveat =
    "Queue labels are only present when the sampled stack exposed one.";

// ---- Process sample -----------------------------------------------------------------

// Samples pid for duration_seconds bounded to 1..15 and keeps at least one stack.
[[nodiscard]] std::expected<std::string, std::string> process_sample_json(std::uint32_t pid,
                                                                          std::uint64_t duration_seconds,
                                                                          std::uint64_t top_stacks);
[[nodiscard]] std::expected<std::string, std::string> process_sample_json(
    const StackSampler& sampler, const halvern_platform::FileReader& files, std::uint32_t pid,
    std::uint64_t duration_seconds, std::uint64_t top_stacks);

// Uses the duration as given. Errors: the pid refusal texts, "Process {pid} is not
// visible to ps right now.", and the sampler's "sample {pid}: {error}".
[[nodiscard]] std::expected<ProcessSampleReport, std::string> build_process_sample(
    std::uint32_t pid, std::uint64_t duration_seconds, std::uint64_t top_stacks);
[[nodiscard]] std::expected<ProcessSampleReport, std::string> build_process_sample(
    const StackSampler& sampler, const halvern_platform::FileReader& files, std::uint32_t pid,
    std::uint64_t duration_seconds, std::uint64_t top_stacks);

// ---- Entity profile -----------------------------------------------------------------

// Samples every pid of the entity in one session for duration_seconds bounded to 1..15,
// keeping at least one stack.
[[nodiscard]] std::expected<std::string, std::string> profile_entity_json(const HalvernMcpDataSource& source,
                                                                          std::string_view entity_id,
                                                                          std::uint64_t duration_seconds,
                                                                          std::uint64_t top_stacks);
[[nodiscard]] std::expected<std::string, std::string> profile_entity_json(
    const HalvernMcpDataSource& source, const StackSampler& sampler, std::string_view entity_id,
    std::uint64_t duration_seconds, std::uint64_t top_stacks);

// Errors: the data source's, "Unknown entity_id: {id}", "Entity {display_name} has no
// attributed process IDs to profile.", and the first failing pid's sampler error (no
// partial report).
[[nodiscard]] std::expected<EntityProfileReport, std::string> build_entity_profile(
    const HalvernMcpDataSource& source, std::string_view entity_id, std::uint64_t duration_seconds,
    std::uint64_t top_stacks);
[[nodiscard]] std::expected<EntityProfileReport, std::string> build_entity_profile(
    const HalvernMcpDataSource& source, const StackSampler& sampler, std::string_view entity_id,
    std::uint64_t duration_seconds, std::uint64_t top_stacks);

// ---- Wakeup attribution -------------------------------------------------------------

// As profile_entity_json: duration bounded to 1..15, at least one group.
[[nodiscard]] std::expected<std::string, std::string> wakeup_attribution_json(const HalvernMcpDataSource& source,
                                                                              std::string_view entity_id,
                                                                              std::uint64_t duration_seconds,
                                                                              std::uint64_t top_stacks);
[[nodiscard]] std::expected<std::string, std::string> wakeup_attribution_json(
    const HalvernMcpDataSource& source, const StackSampler& sampler, std::string_view entity_id,
    std::uint64_t duration_seconds, std::uint64_t top_stacks);

// A profile of max(top_stacks, 3) stacks grouped by attribution label and class.
[[nodiscard]] std::expected<WakeupAttributionReport, std::string> build_wakeup_attribution(
    const HalvernMcpDataSource& source, std::string_view entity_id, std::uint64_t duration_seconds,
    std::uint64_t top_stacks);
[[nodiscard]] std::expected<WakeupAttributionReport, std::string> build_wakeup_attribution(
    const HalvernMcpDataSource& source, const StackSampler& sampler, std::string_view entity_id,
    std::uint64_t duration_seconds, std::uint64_t top_stacks);

// The attribution of an already built profile (the grouping, ranking and cause).
[[nodiscard]] WakeupAttributionReport wakeup_attribution_from_profile(EntityProfileReport profile,
                                                                      std::uint64_t top_stacks);

// ---- The call-graph text and its stacks ----------------------------------------------

// The threads of a "Call graph:" text, in the text's order.
[[nodiscard]] std::vector<SampledStackReport> parse_sample_threads(std::string_view text);

// One thread: the first six frames that pass the frame filter, and the class of the
// first rule that matches them.
[[nodiscard]] SampledStackReport sampled_stack_report(std::uint32_t sample_count, std::string thread_label,
                                                      std::optional<std::string> queue_label,
                                                      std::vector<std::string> frames);

// A frame the top frames leave out: it names "mach_msg", "kevent", "start", "clone" or
// "clone3".
[[nodiscard]] bool filtered_frame(std::string_view frame);

// The class of joined top frames (lower-cased inside).
[[nodiscard]] std::string_view classify_frames(std::span<const std::string> top_frames);

// Stable by sample count, largest first, cut to max(top_stacks, 1).
[[nodiscard]] std::vector<SampledStackReport> rank_stacks(std::vector<SampledStackReport> stacks,
                                                          std::uint64_t top_stacks);

// kNoStacksSummary, or the sentence on the first ranked stack.
[[nodiscard]] std::string stacks_summary(std::span<const SampledStackReport> ranked);

}  // namespace halvern_mcp::reports::process::sampling
