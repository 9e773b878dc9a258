// halvern/ui/processtreeview/process_tree_presentation.h
//
// What the process tree view writes for its rows: the header, the count summary, each
// row's symbol, colours, metadata line and figures.
//
//   halvern_ui::summaryLabel(2, 3, 5);      // "2 groups · 3 grouped · 5 expanded"
//   halvern_ui::treeCpuText(12.34f);        // "12.3%"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/processtreeview/process_tree.h"

namespace halvern_ui {

// "Runtime & Friction Groups" when a row belongs to a Tarnel session, else
// "Process Friction Groups".
[[nodiscard]] std::string headerTitle(std::span<const TreeNode> rows);
// groups: rows at depth 0; grouped: the seeds' components that are no adapter context;
// expanded: the same over the related entities, shown when it exceeds grouped.
[[nodiscard]] std::string summaryLabel(std::int64_t groups, std::int64_t grouped, std::int64_t expanded);
// Counted from the rows, the seeds and the related entities (positions in allEntities).
[[nodiscard]] std::string summaryLabel(std::span<const TreeNode> rows, std::span<const EntitySnapshot> seeds,
                                       std::span<const EntitySnapshot> allEntities,
                                       std::span<const std::size_t> related);

[[nodiscard]] std::string_view nodeIcon(const TreeNode& node);
// "N proc group" · owner (another entity's row) · user · the cwd's last piece · provenance ·
// "by launcher"; none when nothing applies.
[[nodiscard]] std::optional<std::string> metadataLine(const TreeNode& node);
// The last non-empty piece of a path, or the path itself when it has none ("/").
[[nodiscard]] std::string lastPathPiece(std::string_view path);

// The icon's colour: orange or red by emphasis, else by kind (process secondary, command
// purple, adapter blue).
[[nodiscard]] ColourToken nodeColour(const TreeNode& node);
// The status capsule's: secondary, orange, red.
[[nodiscard]] ColourToken emphasisColour(NodeEmphasis emphasis);

// "%u", or empty without a pid.
[[nodiscard]] std::string treePidText(const TreeNode& node);
// "%.1f%%" above 0.1, else empty.
[[nodiscard]] std::string treeCpuText(float cpuPercent);
// KB, MB or GB, binary and adaptive; empty for 0.
[[nodiscard]] std::string treeMemoryText(std::uint64_t bytes);

}  // namespace halvern_ui
