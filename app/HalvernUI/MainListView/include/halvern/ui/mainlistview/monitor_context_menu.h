// halvern/ui/mainlistview/monitor_context_menu.h
//
// What a monitor row's context menu offers, as plain items (text, role, action) the view
// turns into menu entries: "Open Detail", the process requests for the members' primary
// process, the copies and the file-manager reveal. Pure; the actions are carried out by
// MainListViewModel::triggerMenuAction.
//
//   auto items = halvern_ui::monitorContextMenu(group.root, group.members);
//   items[2].text;     // "Inspect PID 412"
//   items[2].action;   // "inspect"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/reports/process_action_reports.h"

namespace halvern_ui {

struct ContextPreviewAction {
  ProcessActionKind kind;
  std::string_view text;
};
// The "Actions" submenu, in order.
[[nodiscard]] std::span<const ContextPreviewAction> contextPreviewActions();

struct MonitorMenuItem {
  enum class Kind { action, separator, submenu };
  enum class Role { normal, destructive };
  Kind kind = Kind::action;
  std::string text;
  Role role = Role::normal;
  // "openDetail", "inspect", "resources", "sample", "preview:<action raw value>",
  // "copyProcessIDs", "copyName", "showInFileManager"; empty for separators and submenus.
  std::string action;
  std::vector<MonitorMenuItem> children;  // a submenu's items
  friend bool operator==(const MonitorMenuItem&, const MonitorMenuItem&) = default;
};

// entity: the row's entity (a group's root); members: the entities whose processes the
// row covers.
[[nodiscard]] std::vector<MonitorMenuItem> monitorContextMenu(
    const halvern_bindings::EntitySnapshot& entity, std::span<const halvern_bindings::EntitySnapshot> members);

// The members' process ids in member and component order, repeats kept, joined by ", ".
[[nodiscard]] std::string processIDsText(std::span<const halvern_bindings::EntitySnapshot> members);

// Whether the row offers "Show in File Manager": an absolute executable path inside an
// application bundle (".app/") or under a Linux application root (/opt/, /snap/, an
// AppImage's /tmp/.mount_ folder).
[[nodiscard]] bool offersFileManagerReveal(const std::optional<std::string>& executablePath);

// The operation a menu action asks the side panel for; none for the other actions.
[[nodiscard]] std::optional<ProcessOperatorQuickOperation> menuActionOperation(std::string_view action);

}  // namespace halvern_ui
