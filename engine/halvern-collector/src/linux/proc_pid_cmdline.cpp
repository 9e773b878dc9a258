// /proc/<pid>/cmdline (the argument vector, NUL-separated; empty for zombies) and
// /proc/<pid>/exe (a link to the executable), proc(5). Both per process.
#include "halvern/collector/readers/processes.h"

namespace halvern_collector::readers {

namespace {

constexpr std::size_t kCommLength = 15;  // TASK_COMM_LEN less its NUL

std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> split_cmdline(std::string_view text) {
  std::vector<std::string> args;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    args.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return args;
}

std::string_view strip_deleted_suffix(std::string_view target) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.remove_suffix(kDeleted.size());
  return target;
}

std::string full_process_name(std::string_view comm,
                              const std::optional<std::string>& executable_path,
                              const std::vector<std::string>& args) {
  if (comm.size() == kCommLength) {
    auto longer = [&](std::string_view candidate) {
      return candidate.size() > comm.size() && candidate.starts_with(comm);
    };
    if (executable_path) {
      const std::string_view name = file_name(*executable_path);
      if (longer(name)) return std::string(name);
    }
    if (!args.empty()) {
      // Whole, for paths with spaces; then cut at the first space, for titles such
      // as "/usr/bin/name --flag" that a program wrote over its arguments.
      const std::string_view arg0 = args.front();
      const std::string_view whole = file_name(arg0);
      const std::string_view cut = file_name(arg0.substr(0, arg0.find(' ')));
      if (longer(whole) && whole.find(' ') == std::string_view::npos) return std::string(whole);
      if (longer(cut)) return std::string(cut);
    }
  }
  return std::string(comm);
}

}  // namespace halvern_collector::readers
