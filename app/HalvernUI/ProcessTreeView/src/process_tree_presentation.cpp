/*
 * Derives the wording, icons and colours of the tree from its rows and entities. The functions
 * keep no state between calls apart from one constant byte formatter, so the same input gives the
 * same text. Absent or negligible values become empty text or nullopt, which leaves a view nothing
 * to draw.
 */
#include "halvern/ui/processtreeview/process_tree_presentation.h"

#include <algorithm>
#include <vector>

#include "halvern/ui/byteformat/byte_count_formatter.h"
#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui {
namespace {

// Adapter contexts are left out so that the summary counts processes and commands only.
std::int64_t nonAdapterComponents(const EntitySnapshot& entity) {
  return std::ranges::count_if(entity.components,
                               [](const ComponentSnapshot& c) { return c.kind != ComponentKind::AdapterContext; });
}

}  // namespace

std::string headerTitle(std::span<const TreeNode> rows) {
  // One matching row at any depth is enough. A row without a label compares unequal, and an empty
  // list gets the plain title.
  const bool tarnel = std::ranges::any_of(rows, [](const TreeNode& row) { return row.adapterLabel == "tarnel"; });
  return tarnel ? "Runtime & Friction Groups" : "Process Friction Groups";
}

std::string summaryLabel(std::int64_t groups, std::int64_t grouped, std::int64_t expanded) {
  std::string out = std::to_string(groups) + " groups · " + std::to_string(grouped) + " grouped";
  // The expanded part appears only when it adds something: 2 grouped and 5 expanded shows both,
  // while 3 and 3 shows just the grouped count.
  if (grouped < expanded) out += " · " + std::to_string(expanded) + " expanded";
  return out;
}

// The values in related are positions in allEntities and are not range-checked, so both must come
// from the same list.
std::string summaryLabel(std::span<const TreeNode> rows, std::span<const EntitySnapshot> seeds,
                         std::span<const EntitySnapshot> allEntities, std::span<const std::size_t> related) {
  const auto groups = std::ranges::count_if(rows, [](const TreeNode& row) { return row.depth == 0; });
  std::int64_t grouped = 0;
  for (const auto& seed : seeds) grouped += nonAdapterComponents(seed);
  std::int64_t expanded = 0;
  for (const std::size_t i : related) expanded += nonAdapterComponents(allEntities[i]);
  return summaryLabel(groups, grouped, expanded);
}

std::string_view nodeIcon(const TreeNode& node) {
  switch (node.kind) {
    case ComponentKind::Process:
      return "circle.fill";
    case ComponentKind::Command:
      return "terminal.fill";
    case ComponentKind::AdapterContext:
      break;
  }
  // Only adapter contexts get here; the label picks between their two icons.
  return node.adapterLabel == "tarnel" ? "sparkles.rectangle.stack" : "link";
}

std::string lastPathPiece(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= path.size()) {
    // find returns npos after the last slash, and min turns that into the path's end. Empty pieces
    // are skipped, so "/home/someone/project/" gives "project".
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) last = path.substr(start, end - start);
    start = end + 1;
  }
  // A path made only of slashes has no piece and is returned whole.
  return std::string(last.empty() ? path : last);
}

std::optional<std::string> metadataLine(const TreeNode& node) {
  std::vector<std::string> parts;
  if (node.processCount >= 2) parts.push_back(std::to_string(node.processCount) + " proc group");
  // The owner is named only on rows from outside the primary entity, where it tells the reader
  // something new.
  if (node.ownerName && !node.isPrimaryEntity) parts.push_back(*node.ownerName);
  if (node.user) parts.push_back(*node.user);
  if (node.cwd) parts.push_back(lastPathPiece(*node.cwd));
  if (node.provenance) parts.push_back(*node.provenance);
  if (node.launchedBy) parts.push_back("by " + *node.launchedBy);
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += " · ";
    out += part;
  }
  return out;
}

ColourToken emphasisColour(NodeEmphasis emphasis) {
  switch (emphasis) {
    case NodeEmphasis::warning:
      return ColourToken::orange;
    case NodeEmphasis::critical:
      return ColourToken::red;
    case NodeEmphasis::normal:
      break;
  }
  return ColourToken::secondary;
}

ColourToken nodeColour(const TreeNode& node) {
  // Emphasis beats kind: a critical adapter row is red, not blue. The kind decides only while
  // emphasis is normal.
  if (node.emphasis != NodeEmphasis::normal) return emphasisColour(node.emphasis);
  switch (node.kind) {
    case ComponentKind::Command:
      return ColourToken::purple;
    case ComponentKind::AdapterContext:
      return ColourToken::blue;
    case ComponentKind::Process:
      break;
  }
  return ColourToken::secondary;
}

std::string treePidText(const TreeNode& node) { return node.pid ? std::to_string(*node.pid) : std::string(); }

std::string treeCpuText(float cpuPercent) {
  // Written as a negated comparison so that NaN, which fails every comparison, also gives empty
  // text. Exactly 0.1f is hidden too.
  if (!(cpuPercent > 0.1f)) return {};
  return formatFixed(cpuPercent, 1) + "%";
}

std::string treeMemoryText(std::uint64_t bytes) {
  // Built once, on the first call. Gigabytes are the largest unit offered, so 5 << 40 bytes reads
  // "5120 GB".
  static const ByteCountFormatter formatter{ByteUnit::kilobytes, ByteUnit::megabytes, ByteUnit::gigabytes};
  return bytes == 0 ? std::string() : formatter.format(bytes);
}

}  // namespace halvern_ui
