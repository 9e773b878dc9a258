// hwmonN chip directories (Documentation/hwmon/sysfs-interface.rst). Channel files
// are <type><N>_<item>; values are integers in the units of the type.
#include "halvern/platform/sysfs_hwmon.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"

namespace halvern_platform {

namespace {

// One file name of a chip directory taken apart: "fan1_input" is kind Fan, index 1, item "input".
struct ChannelFile {
  HwmonChannelKind kind;
  std::uint32_t index;
  std::string item;  // "input", "label", "crit_alarm"...
};

constexpr std::pair<std::string_view, HwmonChannelKind> kChannelTypes[] = {
    {"fan", HwmonChannelKind::Fan},     {"temp", HwmonChannelKind::Temperature},
    {"power", HwmonChannelKind::Power}, {"in", HwmonChannelKind::Voltage},
    {"curr", HwmonChannelKind::Current},
};

// "temp2_crit_alarm" is temperature channel 2, item "crit_alarm". The type is every
// letter before the number, so "intrusion0_alarm" is not a voltage.
std::optional<ChannelFile> parse_channel_file(std::string_view file) {
  std::size_t letters = 0;
  while (letters < file.size() && file[letters] >= 'a' && file[letters] <= 'z') ++letters;
  std::size_t digits = letters;
  while (digits < file.size() && file[digits] >= '0' && file[digits] <= '9') ++digits;
  // Needs at least one digit, then '_' and at least one character after it, so "name", "temp1" and
  // "temp1_" are not channel files.
  if (digits == letters || digits + 1 >= file.size() || file[digits] != '_') return std::nullopt;
  const std::string_view type = file.substr(0, letters);
  const auto found = std::find_if(std::begin(kChannelTypes), std::end(kChannelTypes),
                                  [&](const auto& entry) { return entry.first == type; });
  // The whole run of letters has to equal a table entry, so the order of the table does not matter
  // and other types are skipped.
  if (found == std::end(kChannelTypes)) return std::nullopt;
  const auto index = parse_number<std::uint32_t>(file.substr(letters, digits - letters));
  if (!index) return std::nullopt;
  return ChannelFile{found->second, *index, std::string(file.substr(digits + 1))};
}

// The reverse lookup in the same table, so parsed names and rebuilt names cannot drift apart. A
// kind without an entry gives an empty prefix.
std::string_view type_prefix(HwmonChannelKind kind) {
  for (const auto& [prefix, k] : kChannelTypes) {
    if (k == kind) return prefix;
  }
  return {};
}

// Reads single files of one chip directory. It keeps a reference to the FileReader, which must
// outlive it. A file that is unreadable, or whose content does not parse or is blank, becomes
// nullopt instead of an error.
class ChipFiles {
 public:
  ChipFiles(const FileReader& files, std::string dir) : files_(files), dir_(std::move(dir)) {}

  [[nodiscard]] std::optional<std::int64_t> number(const std::string& file) const {
    const auto text = files_.read_value(dir_ + "/" + file);
    if (!text) return std::nullopt;
    return parse_number<std::int64_t>(*text);
  }

  [[nodiscard]] std::optional<std::string> text(const std::string& file) const {
    const auto text = files_.read_value(dir_ + "/" + file);
    if (!text) return std::nullopt;
    const std::string_view trimmed = trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return repair_utf8(trimmed);
  }

 private:
  const FileReader& files_;
  std::string dir_;
};

// Reads only the items the directory listing showed. For temperature 2 the stem is "temp2_", so
// "input" is read from "temp2_input".
HwmonChannel read_channel(const ChipFiles& chip, HwmonChannelKind kind, std::uint32_t index,
                          const std::set<std::string>& items) {
  const std::string stem = std::string(type_prefix(kind)) + std::to_string(index) + "_";
  HwmonChannel channel;
  channel.kind = kind;
  channel.index = index;
  if (items.contains("input")) {
    // Set because the file exists, even if reading it fails: has_input with an empty input is a
    // sensor that gives no value now, not a channel without one.
    channel.has_input = true;
    channel.input = chip.number(stem + "input");
  } else if (kind == HwmonChannelKind::Power && items.contains("average")) {
    // Some power meters publish only an averaged figure.
    channel.has_input = true;
    channel.input = chip.number(stem + "average");
  }
  if (kind == HwmonChannelKind::Fan && items.contains("min")) channel.min = chip.number(stem + "min");
  if ((kind == HwmonChannelKind::Fan || kind == HwmonChannelKind::Temperature) &&
      items.contains("max")) {
    channel.max = chip.number(stem + "max");
  }
  if (items.contains("label")) channel.label = chip.text(stem + "label");
  // Only an exact 1 counts as a fault; an unreadable file counts as none. The critical alarm below
  // follows the same rule.
  if (items.contains("fault")) channel.fault = chip.number(stem + "fault").value_or(0) == 1;
  // An empty optional never equals 0, so a channel whose enable file cannot be read is not taken
  // for disabled.
  if (items.contains("enable")) channel.disabled = chip.number(stem + "enable") == 0;
  if (items.contains("crit_alarm")) {
    channel.critical_alarm = chip.number(stem + "crit_alarm").value_or(0) == 1;
  }
  return channel;
}

}  // namespace

// Lists the numbered chip directories, groups each one's files by channel and reads the channels.
// An empty kinds means every kind. A directory that cannot be listed counts as empty, so a machine
// without hwmon gives an empty result, and a chip with no wanted channel is still returned.
std::vector<HwmonChip> read_hwmon_chips(const FileReader& files, std::string_view directory,
                                        std::initializer_list<HwmonChannelKind> kinds) {
  const std::string class_dir(directory);
  std::vector<std::pair<std::uint32_t, std::string>> entries;
  for (const auto& entry : files.list_directory(class_dir).value_or(std::vector<std::string>{})) {
    if (const auto n = numbered(entry, "hwmon")) entries.emplace_back(*n, entry);
  }
  // The pairs sort by number first, so hwmon2 comes before hwmon10, which sorting by name would
  // reverse.
  std::sort(entries.begin(), entries.end());

  const auto wanted = [&](HwmonChannelKind kind) {
    return kinds.size() == 0 || std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  std::vector<HwmonChip> chips;
  for (const auto& [number, entry] : entries) {
    const std::string base = class_dir + "/" + entry;
    // Drivers from before the hwmon class kept everything in the parent device.
    std::string dir = base;
    // Only the directory for reading changes; chip.id below stays the hwmonN entry name.
    if (!files.exists(base + "/name") && files.exists(base + "/device/name")) dir += "/device";
    const ChipFiles chip_files(files, dir);

    HwmonChip chip;
    chip.id = entry;
    chip.name = chip_files.text("name").value_or("");
    // Collects the items of each channel whatever order the listing has: "temp1_input" and
    // "temp1_label" become one entry {input, label}. The map's order also fixes the order of the
    // channels, by kind and then by index.
    std::map<std::pair<HwmonChannelKind, std::uint32_t>, std::set<std::string>> channels;
    for (const auto& file : files.list_directory(dir).value_or(std::vector<std::string>{})) {
      if (auto parsed = parse_channel_file(file); parsed && wanted(parsed->kind)) {
        channels[{parsed->kind, parsed->index}].insert(std::move(parsed->item));
      }
    }
    for (const auto& [key, items] : channels) {
      chip.channels.push_back(read_channel(chip_files, key.first, key.second, items));
    }
    chips.push_back(std::move(chip));
  }
  return chips;
}

}  // namespace halvern_platform
