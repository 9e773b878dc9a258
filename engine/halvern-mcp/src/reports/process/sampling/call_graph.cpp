/*
 * Merges sampled call stacks into per-thread trees and prints them as the text call graph that
 * parse_sample_threads reads back. CallTree::add shares common outer frames between stacks, and
 * the render methods walk the tree depth first, heavier branches first. Nodes hold only frame
 * indexes, so the frame table given to render must be the one the stacks were numbered against.
 * The Linux sampler asks wait_frame about a stack before adding it and leaves waiting stacks out,
 * so a thread's header count can be higher than the sum of its root counts.
 */
#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "halvern/mcp/reports/process/sampling/stack_sampler.h"
#include "halvern/platform/saturating.h"
#include "halvern/platform/utf8.h"

namespace halvern_mcp::reports::process::sampling {
namespace {

// Comm and symbol bytes are arbitrary: one line of valid UTF-8, or the text format breaks.
std::string single_line(std::string_view text) {
  // Repair comes first, so the loop sees valid UTF-8. Bytes of multi-byte characters are 0x80 or
  // higher and pass untouched, while "a\nb" becomes "a?b".
  std::string out = halvern_platform::repair_utf8(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return out;
}

std::string_view without_prefix(std::string_view name, std::string_view prefix) {
  if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
  return name;
}

std::string_view without_underscores(std::string_view name) {
  while (name.starts_with('_')) name.remove_prefix(1);
  return name;
}

}  // namespace

void CallTree::add(std::span<const std::uint32_t> outermost_first) {
  // The parent by index: adding a node may move every node's storage.
  std::optional<std::size_t> parent;
  for (const std::uint32_t frame : outermost_first) {
    // With a parent, this reference points into nodes_ and may dangle after the push_back below,
    // so the child list is looked up again there.
    const std::vector<std::size_t>& level = parent ? nodes_[*parent].children : roots_;
    const auto found =
        std::find_if(level.begin(), level.end(), [&](std::size_t index) { return nodes_[index].frame == frame; });
    std::size_t index = 0;
    if (found != level.end()) {
      index = *found;
    } else {
      // Taken before the push_back, the size is the new node's own index.
      index = nodes_.size();
      nodes_.push_back(Node{frame, 0, {}});
      (parent ? nodes_[*parent].children : roots_).push_back(index);
    }
    // Each node on the path counts the stack once: adding {1, 2} and then {1, 3} leaves root 1
    // with count 2 and two children with count 1. A recursive frame gets a node per depth.
    nodes_[index].count = halvern_platform::saturating_add(nodes_[index].count, 1u);
    parent = index;
  }
}

void CallTree::render(std::string& out, std::string_view indent, std::span<const SampledFrame> frames) const {
  std::vector<std::size_t> order = roots_;
  // Sorts a copy of the indexes, so the tree stays unchanged. Equal counts keep the order in which
  // the nodes were first added.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return nodes_[a].count > nodes_[b].count; });
  for (const std::size_t root : order) render_node(out, indent, frames, root, 0);
}

void CallTree::render_node(std::string& out, std::string_view indent, std::span<const SampledFrame> frames,
                           std::size_t node, std::size_t depth) const {
  const Node& n = nodes_[node];
  static const SampledFrame kUnknown{"???", "???"};
  const SampledFrame& frame = n.frame < frames.size() ? frames[n.frame] : kUnknown;
  // The "+" mark keeps a function named Thread_... from reading as a thread header.
  out += indent;
  out += "+ ";
  out.append(depth * 2, ' ');
  // The two spaces before "(in" are what the parser cuts at, so "+ 5 main  (in app)" reads back as
  // "main".
  fmt::format_to(std::back_inserter(out), "{} {}  (in {})\n", n.count, single_line(frame.function),
                 single_line(frame.module));
  std::vector<std::size_t> order = n.children;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return nodes_[a].count > nodes_[b].count; });
  for (const std::size_t child : order) render_node(out, indent, frames, child, depth + 1);
}

std::string render_call_graph(std::uint32_t pid, std::string_view process_name, std::chrono::milliseconds interval,
                              std::span<const ThreadSamples> threads, std::span<const SampledFrame> frames) {
  std::string out = fmt::format("Analysis of sampling {} (pid {}) every {} milliseconds\n\nCall graph:\n",
                                single_line(process_name), pid, interval.count());
  for (const auto& thread : threads) {
    // No "+" here: the count must be the line's first word for the parser to take it as a thread
    // header.
    fmt::format_to(std::back_inserter(out), "    {} Thread_{}: {}\n", thread.sample_count, thread.tid,
                   single_line(thread.name));
    thread.tree.render(out, "    ", frames);
  }
  // This line starts in column 0, which is how the parser knows that the graph has ended.
  out += "\nTotal number in stack (recursive counted multiple times):\n";
  return out;
}

bool wait_frame(std::string_view function) {
  // glibc's names for the calls a thread blocks in: "__GI___poll", "__libc_recv"-like
  // aliases, "__clock_nanosleep_time64", "epoll_wait@@GLIBC_2.3.2".
  static constexpr std::string_view kWaits[] = {
      "futex",        "nanosleep",    "clock_nanosleep", "pthread_cond_wait", "pthread_cond_timedwait",
      "sigwait",      "sigtimedwait", "pause",           "wait4",             "waitid",
      "epoll_wait",   "epoll_pwait",  "poll",            "ppoll",             "select",
      "pselect",      "pselect6",     "epoll_pwait2",    "pthread_cond_clockwait"};
  std::string_view name = function.substr(0, function.find('@'));
  name = without_underscores(name);
  name = without_underscores(without_prefix(name, "GI_"));
  name = without_underscores(without_prefix(name, "libc_"));
  // glibc's futex helpers: futex_wait, futex_abstimed_wait_common64, ...
  if (name.starts_with("futex")) return true;
  // "_time64" is tested first because it also ends in "64": "clock_nanosleep_time64" must become
  // "clock_nanosleep", not "clock_nanosleep_time". The name must then equal a list entry exactly.
  if (name.ends_with("_time64")) name.remove_suffix(7);
  else if (name.ends_with("64")) name.remove_suffix(2);
  return std::find(std::begin(kWaits), std::end(kWaits), name) != std::end(kWaits);
}

}  // namespace halvern_mcp::reports::process::sampling
