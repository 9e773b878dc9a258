/*
 * Builds a monitor row's context menu as plain data and turns a chosen item's action string back
 * into an operation. monitorContextMenu writes the strings and menuActionOperation reads them, so
 * the two must change together. Process actions share one prefix on both sides, and a single table
 * of actions fills the submenu.
 */
#include "halvern/ui/mainlistview/monitor_context_menu.h"

#include <array>

#include "halvern/ui/mainlistview/monitor_list_model.h"

namespace halvern_ui {

using halvern_bindings::EntitySnapshot;

namespace {

constexpr std::string_view kPreviewPrefix = "preview:";

MonitorMenuItem item(std::string text, std::string action, MonitorMenuItem::Role role = MonitorMenuItem::Role::normal) {
  return {.kind = MonitorMenuItem::Kind::action, .text = std::move(text), .role = role, .action = std::move(action), .children = {}};
}
MonitorMenuItem separator() { return {.kind = MonitorMenuItem::Kind::separator, .text = {}, .role = {}, .action = {}, .children = {}}; }
MonitorMenuItem::Role roleOf(ProcessActionKind kind) {
  return kind.isDestructive() ? MonitorMenuItem::Role::destructive : MonitorMenuItem::Role::normal;
}
// The kind's raw value after the prefix is the whole encoding; fromRawValue in menuActionOperation
// has to accept what rawValue gives here.
std::string previewAction(ProcessActionKind kind) { return std::string(kPreviewPrefix) + std::string(kind.rawValue()); }

}  // namespace

// The table is static, so the returned span stays valid after the call. Its order is the order of
// the Actions submenu.
std::span<const ContextPreviewAction> contextPreviewActions() {
  static constexpr std::array<ContextPreviewAction, 8> kActions{{
      {ProcessActionKind::suspend, "Suspend"},
      {ProcessActionKind::resume, "Resume"},
      {ProcessActionKind::lowerPriority, "Lower priority"},
      {ProcessActionKind::normalPriority, "Normal priority"},
      {ProcessActionKind::terminate, "Terminate"},
      {ProcessActionKind::forceKill, "Force kill"},
      {ProcessActionKind::terminateTree, "Terminate tree"},
      {ProcessActionKind::forceKillTree, "Force kill tree"},
  }};
  return kActions;
}

std::vector<MonitorMenuItem> monitorContextMenu(const EntitySnapshot& entity, std::span<const EntitySnapshot> members) {
  std::vector<MonitorMenuItem> items;
  items.push_back(item("Open Detail", "openDetail"));
  // Items that act on a process exist only when the members yield a primary PID. Without one the
  // menu is Open Detail, a separator, the copy items and possibly the file manager item.
  if (const auto pid = primaryProcessID(members)) {
    const std::string p = std::to_string(*pid);
    items.push_back(separator());
    items.push_back(item("Inspect PID " + p, "inspect"));
    items.push_back(item("Open files & sockets", "resources"));
    items.push_back(item("Run 3s sample", "sample"));
    items.push_back(separator());
    items.push_back(item("Terminate PID " + p + "\u2026", previewAction(ProcessActionKind::terminate),
                         MonitorMenuItem::Role::destructive));
    items.push_back(item("Force kill PID " + p + "\u2026", previewAction(ProcessActionKind::forceKill),
                         MonitorMenuItem::Role::destructive));
    MonitorMenuItem actions{.kind = MonitorMenuItem::Kind::submenu, .text = "Actions", .role = {}, .action = {}, .children = {}};
    for (const auto& preview : contextPreviewActions()) {
      actions.children.push_back(item(std::string(preview.text), previewAction(preview.kind), roleOf(preview.kind)));
    }
    items.push_back(std::move(actions));
  }
  items.push_back(separator());
  items.push_back(item("Copy Process IDs", "copyProcessIDs"));
  items.push_back(item("Copy Name", "copyName"));
  if (offersFileManagerReveal(entity.executable_path)) items.push_back(item("Show in File Manager", "showInFileManager"));
  return items;
}

// Joins IDs in member, then component order and keeps duplicates: components with 12, none and 40
// give "12, 40". No IDs at all gives an empty string.
std::string processIDsText(std::span<const EntitySnapshot> members) {
  std::string out;
  for (const auto& member : members) {
    for (const auto& component : member.components) {
      if (!component.process_id) continue;
      if (!out.empty()) out += ", ";
      out += std::to_string(*component.process_id);
    }
  }
  return out;
}

// Accepts only absolute paths that contain an .app directory or start with a listed prefix:
// "/opt/tool/run" passes, "/usr/bin/top" does not.
bool offersFileManagerReveal(const std::optional<std::string>& executablePath) {
  if (!executablePath || !executablePath->starts_with('/')) return false;
  const std::string_view path = *executablePath;
  return path.find(".app/") != std::string_view::npos || path.starts_with("/opt/") || path.starts_with("/snap/") ||
         path.starts_with("/tmp/.mount_");
}

// Returns nullopt for menu actions that are not process operations, such as "openDetail" or
// "copyName", and for the prefix followed by an unknown raw value. An empty result therefore does
// not by itself mean a malformed string.
std::optional<ProcessOperatorQuickOperation> menuActionOperation(std::string_view action) {
  if (action == "inspect") return ProcessOperatorQuickOperation::inspect();
  if (action == "resources") return ProcessOperatorQuickOperation::resources();
  if (action == "sample") return ProcessOperatorQuickOperation::sample();
  if (action.starts_with(kPreviewPrefix)) {
    if (auto kind = ProcessActionKind::fromRawValue(action.substr(kPreviewPrefix.size()))) {
      return ProcessOperatorQuickOperation::previewAction(*kind);
    }
  }
  return std::nullopt;
}

}  // namespace halvern_ui
