// Package checks of a startup entry's files, through the dpkg database: the md5sums
// lines DpkgSigning verifies, and for configuration files (every entry in
// /etc/xdg/autostart is one) the checksums of the status file's Conffiles fields; in
// the fast scan ownership and times instead.
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "halvern/platform/text.h"
#include "halvern/reputation/digest.h"
#include "halvern/reputation/dpkg_signing.h"
#include "reports/persistence/scan_parts.h"

namespace halvern_mcp::reports::persistence::detail {
namespace {

// The status file of a system with every package of a desktop installed stays well
// below this.
constexpr std::size_t kStatusLimit = std::size_t{64} << 20;

// Words of a Conffiles line: " <path> <md5>", with a third word ("obsolete",
// "remove-on-upgrade") for a file the package no longer ships.
std::vector<std::string_view> conffile_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

PackageFiles::PackageFiles(const halvern_reputation::DpkgSigning& signing, ScanCache& remembered, bool deep)
    : signing_(signing), remembered_(remembered), deep_(deep) {
  if (auto stamp = signing_.files().metadata(fmt::format("{}/status", halvern_reputation::kDpkgDatabase))) {
    status_stamp_ = *stamp;
  }
}

bool PackageFiles::system_file(const std::string& path) {
  if (const auto found = verdicts_.find(path); found != verdicts_.end()) return found->second;
  // A mask is a link to /dev/null; the package database records the link, which has no
  // checksum, so a package's own mask is one it lists.
  if (const auto target = signing_.files().read_link(path); target && *target == "/dev/null") {
    const auto owner = signing_.owner(path);
    read_status();
    const bool ok = owner && installed_.contains(owner->package);
    verdicts_.emplace(path, ok);
    return ok;
  }
  const std::string file = signing_.files().resolve_links(path);
  const auto meta = signing_.files().metadata(file);
  bool ok = false;
  if (meta && meta->is_regular) {
    if (deep_) {
      // Deep verdicts are made afresh: the fast scan's rest on times a file's owner can set.
      ok = !world_writable(file) && checksum_matches(file);
      remembered_.store_file_verdict(file, *meta, status_stamp_, {ok, true});
    } else if (const auto verdict = remembered_.file_verdict(file, *meta, status_stamp_)) {
      ok = verdict->system_file;
    } else {
      ok = installed_and_unchanged(file, *meta) && !world_writable(file);
      remembered_.store_file_verdict(file, *meta, status_stamp_, {ok, false});
    }
  }
  verdicts_.emplace(path, ok);
  return ok;
}

bool PackageFiles::checksum_matches(const std::string& file) {
  const auto check = signing_.check(file);
  if (check.verified) return true;
  if (!check.package) return false;
  read_status();
  const auto [first, last] = conffiles_.equal_range(file);
  for (auto it = first; it != last; ++it) {
    if (it->second.first != *check.package) continue;
    const auto hashed =
        halvern_reputation::hash_file_with_identity(file, halvern_reputation::DigestAlgorithm::Md5, signing_.files());
    return hashed && hashed->digest == it->second.second;
  }
  return false;
}

bool PackageFiles::installed_and_unchanged(const std::string& file, const halvern_platform::FileMetadata& meta) {
  const auto owner = signing_.owner(file);
  if (!owner) return false;
  read_status();
  if (!installed_.contains(owner->package)) return false;
  const auto list = signing_.files().metadata(
      fmt::format("{}/info/{}.list", halvern_reputation::kDpkgDatabase, owner->stem));
  return list && meta.modified_nanos <= list->modified_nanos;
}

bool PackageFiles::world_writable(const std::string& file) const {
  const auto fd = signing_.files().open_read(file, O_NONBLOCK);
  struct stat st{};
  // A file whose mode cannot be read is taken as writable: nothing vouches for it.
  if (!fd || ::fstat(fd->get(), &st) != 0) return true;
  return (st.st_mode & S_IWOTH) != 0;
}

void PackageFiles::read_status() {
  if (status_read_) return;
  status_read_ = true;
  const auto text =
      signing_.files().read_file(fmt::format("{}/status", halvern_reputation::kDpkgDatabase), kStatusLimit);
  // One stanza per package; its files count only while the package is installed.
  std::string name;
  bool installed = false;
  bool in_conffiles = false;
  std::vector<std::pair<std::string, std::string>> pending;
  const auto finish_stanza = [&] {
    if (installed && !name.empty()) {
      for (auto& [file, md5] : pending) conffiles_.emplace(std::move(file), std::pair{name, std::move(md5)});
      installed_.insert(name);
    }
    name.clear();
    installed = false;
    in_conffiles = false;
    pending.clear();
  };
  halvern_platform::for_each_line(text.value_or(""), [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) {
      finish_stanza();
      return;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      if (!in_conffiles) return;
      const auto words = conffile_words(line);
      if (words.size() == 2) pending.emplace_back(std::string(words[0]), std::string(words[1]));
      return;
    }
    in_conffiles = false;
    if (line.starts_with("Package:")) {
      name = std::string(halvern_platform::trim(line.substr(8)));
    } else if (line.starts_with("Status:")) {
      installed = halvern_platform::trim(line.substr(7)).ends_with(" installed");
    } else if (line.starts_with("Conffiles:")) {
      in_conffiles = true;
    }
  });
  finish_stanza();
}

}  // namespace halvern_mcp::reports::persistence::detail
