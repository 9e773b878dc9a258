// What the scan and its host sources share: the list being filled and the helpers that
// finish an item the same way for every source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/reports/persistence/persistence_scan.h"

namespace halvern_mcp::reports::persistence::detail {

struct ScanContext {
  const PersistenceHost& host;
  std::uint64_t now_millis = 0;
  std::vector<PersistenceItem>& items;
  std::vector<std::string>& scanned_locations;
};

// Fills mechanism, owner and scope from the kind; program name, place and metadata from
// the program; the recently-modified flag from both times (source metadata given by the
// caller); then classifies the item as a fast scan does.
void finish_item(PersistenceItem& item, const PathMetadata& source, const halvern_platform::FileReader& files,
                 std::uint64_t now_millis);

// t <= now and now - t within seven days.
[[nodiscard]] bool recent(std::optional<std::uint64_t> modified_at_millis, std::uint64_t now_millis);

// Path lies at or below folder, compared by whole components ("/usr/lib" holds
// "/usr/lib/x", not "/usr/libexec/x").
[[nodiscard]] bool under_folder(std::string_view path, std::string_view folder);

// The first regular file named name in the colon-separated absolute folders of
// search_path, read through files; none when there is none.
[[nodiscard]] std::optional<std::string> find_on_path(const halvern_platform::FileReader& files,
                                                      std::string_view name, std::string_view search_path);

// Metadata as path_metadata reports it, from a metadata call already made.
[[nodiscard]] PathMetadata metadata_values(const std::expected<halvern_platform::FileMetadata, halvern_platform::IoError>& meta);

// The sources, in scan order. Each stops adding unit items at kItemLimit where it says so.
void scan_unit_folders(ScanContext& context);
void scan_autostart_entries(ScanContext& context);
void scan_user_crontab(ScanContext& context);

}  // namespace halvern_mcp::reports::persistence::detail
