#include "halvern/ui/settings/login_item_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "halvern/app/application_id.h"
#include "halvern/platform/private_file.h"
#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"
#include "halvern/ui/settings/application_paths.h"
#include "xdg_paths.h"

namespace halvern_ui {
namespace {

enum class EntryState { absent, enabled, disabled };

// Made once and handed out by reference: GCC 12 misreads a temporary string moved into a
// path here as an overrun.
const std::string& entryFileName() {
  static const std::string name = std::string(halvern_app::kApplicationId).append(".desktop");
  return name;
}

// The reason of a platform file error without its " (os error N)" tail: the strerror
// wording the user sees.
std::string plainReason(const std::string& error) {
  const std::size_t tail = error.rfind(" (os error ");
  if (tail == std::string::npos || !error.ends_with(')')) return error;
  return error.substr(0, tail);
}

QString failure(std::string_view verb, const std::filesystem::path& path, const std::string& reason) {
  return QString::fromStdString(std::string("Could not ") + std::string(verb) + " " + path.string() + ": " +
                                reason);
}

// Whether an autostart entry is there and would start the program: only keys of its
// "[Desktop Entry]" group count.
EntryState readEntry(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? EntryState::absent : EntryState::disabled;
  }
  // Present but not a readable file: the session cannot start it either.
  if (!S_ISREG(st.st_mode)) return EntryState::disabled;
  std::ifstream in(path);
  if (!in) return EntryState::disabled;
  bool inMainGroup = false;
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view text = halvern_platform::trim(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      inMainGroup = text == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = halvern_platform::trim(text.substr(0, equals));
    const std::string_view value = halvern_platform::trim(text.substr(equals + 1));
    if (key == "Hidden" && value == "true") return EntryState::disabled;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return EntryState::disabled;
  }
  return EntryState::enabled;
}

}  // namespace

XdgAutostartService::XdgAutostartService(halvern_platform::EnvironmentLookup environment,
                                         std::filesystem::path program)
    : environment_(std::move(environment)), program_(std::move(program)) {}

std::filesystem::path XdgAutostartService::userEntryPath() const {
  return xdg::configHome(environment_) / "autostart" / entryFileName();
}

LoginItemStatus XdgAutostartService::status() {
  // The user's entry, present, shadows every system one of the same name.
  EntryState state = readEntry(userEntryPath());
  if (state == EntryState::absent) {
    for (const auto& dir : xdg::configDirs(environment_)) {
      state = readEntry(dir / "autostart" / entryFileName());
      if (state != EntryState::absent) break;
    }
  }
  return state == EntryState::enabled ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

std::string XdgAutostartService::execValue(const std::string& program) {
  // Inside a quoted argument '"', '`', '$' and '\' take a backslash; '%' is doubled, as a
  // single one starts a field code.
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  // The general rule of string values applies on top of that.
  std::string value;
  for (const char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

std::expected<void, QString> XdgAutostartService::writeUserEntry(bool hidden) {
  const std::filesystem::path entry = userEntryPath();
  std::filesystem::path program = program_;
  if (program.empty()) {
    auto running = runningProgram();
    if (!running) return std::unexpected(failure("write", entry, std::strerror(ENOENT)));
    program = *running;
  }
  // A desktop file is UTF-8 throughout.
  if (!halvern_platform::is_valid_utf8(program.string())) {
    return std::unexpected(failure("write", entry, std::strerror(EILSEQ)));
  }
  std::string content = "[Desktop Entry]\nType=Application\nName=Halvern\nExec=" +
                        execValue(program.string()) + "\n";
  content += hidden ? "Hidden=true\n" : "X-GNOME-Autostart-enabled=true\n";

  auto folder = halvern_platform::PrivateFolder::create(entry.parent_path());
  if (!folder) return std::unexpected(failure("write", entry, plainReason(folder.error())));
  auto replacement = halvern_platform::ReplacementFile::create(*folder, entry.filename().string());
  if (!replacement) return std::unexpected(failure("write", entry, plainReason(replacement.error())));
  if (auto written = replacement->write(content); !written) {
    return std::unexpected(failure("write", entry, plainReason(written.error())));
  }
  if (auto committed = replacement->commit(); !committed) {
    return std::unexpected(failure("write", entry, plainReason(committed.error())));
  }
  return {};
}

std::expected<void, QString> XdgAutostartService::registerItem() {
  return writeUserEntry(false);
}

std::expected<void, QString> XdgAutostartService::unregisterItem() {
  for (const auto& dir : xdg::configDirs(environment_)) {
    const EntryState system = readEntry(dir / "autostart" / entryFileName());
    if (system == EntryState::absent) continue;
    // Taking the user's file away would let an enabled system entry start the program.
    if (system == EntryState::enabled) return writeUserEntry(true);
    break;
  }
  const std::filesystem::path entry = userEntryPath();
  if (::unlink(entry.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    return std::unexpected(failure("remove", entry, std::strerror(errno)));
  }
  return {};
}

}  // namespace halvern_ui
