/*
 * Asks dpkg-query for the installed version of a package and remembers the settled answers. The
 * free function runs one command and sorts its result into settled or still open. The class puts a
 * memo in front of it, dropped as a whole once the status file's metadata differs from the last
 * look. Memo, last seen metadata and query counter share one mutex.
 */
#include <string>
#include <utility>

#include "halvern/platform/utf8.h"
#include "halvern/identity/text.h"
#include "halvern/reputation/dpkg_signing.h"

namespace halvern_reputation {

PackageVersionAnswer query_package_version(halvern_platform::CommandRunner& runner, std::string_view package,
                                           std::chrono::milliseconds timeout) {
  // The "--" ends the options, so a package name with a leading dash is still read as a name.
  auto output = runner.run({.argv = {"/usr/bin/dpkg-query", "-W", "--showformat=${Version}", "--",
                                     std::string(package)},
                            .timeout = timeout,
                            .output_limit = 4096});
  if (!output) {
    // Past the deadline the question is still open; any other failure is an answer.
    return {output.error().kind != halvern_platform::CommandErrorKind::TimedOut, std::nullopt};
  }
  if (!output->status.success()) return {true, std::nullopt};
  const std::string text = halvern_platform::repair_utf8(output->stdout_text);
  const std::string_view version = halvern_identity::trim_unicode_whitespace(text);
  if (version.empty()) return {true, std::nullopt};
  return {true, std::string(version)};
}

DpkgVersions::DpkgVersions(halvern_platform::CommandRunner& runner, halvern_platform::FileReader root,
                           std::string database, std::chrono::milliseconds timeout)
    : runner_(runner), root_(std::move(root)), status_path_(std::move(database) + "/status"), timeout_(timeout) {}

PackageVersionAnswer DpkgVersions::version(std::string_view stem) const {
  std::optional<halvern_platform::FileMetadata> status;
  // A failed look leaves status empty, and two empty looks compare equal, so the memo then stays.
  if (auto seen = root_.metadata(status_path_)) status = *seen;
  std::lock_guard lock(mutex_);
  // dpkg rewrites the status file on every install, removal or upgrade.
  if (status != status_seen_) {
    memo_.clear();
    status_seen_ = status;
  }
  if (const auto it = memo_.find(stem); it != memo_.end()) return {true, it->second};
  ++queries_;
  // Runs with the mutex held: other callers wait, and none repeats a query already under way.
  PackageVersionAnswer answer = query_package_version(runner_, stem, timeout_);
  // A timed-out answer is not stored, so the next call runs the command again.
  if (answer.settled) memo_.emplace(std::string(stem), answer.version);
  return answer;
}

std::size_t DpkgVersions::queries_run() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

}  // namespace halvern_reputation
