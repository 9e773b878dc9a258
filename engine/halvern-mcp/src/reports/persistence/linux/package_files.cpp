// Package checks of a startup entry's own files, through the dpkg database: the
// md5sums lines DpkgSigning verifies, and for configuration files (every entry in
// /etc/xdg/autostart is one) the checksums of the status file's Conffiles fields.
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

PackageFiles::PackageFiles(const halvern_reputation::DpkgSigning& signing) : signing_(signing) {}

bool PackageFiles::verified(const std::string& path) {
  if (const auto found = verdicts_.find(path); found != verdicts_.end()) return found->second;
  const std::string file = signing_.files().resolve_links(path);
  const auto check = signing_.check(file);
  bool ok = check.verified;
  if (!ok && check.package) {
    if (const auto expected = conffile_md5(*check.package, file)) {
      const auto hashed =
          halvern_reputation::hash_file_with_identity(file, halvern_reputation::DigestAlgorithm::Md5, signing_.files());
      ok = hashed && hashed->digest == *expected;
    }
  }
  verdicts_.emplace(path, ok);
  return ok;
}

std::optional<std::string> PackageFiles::conffile_md5(std::string_view package, std::string_view path) {
  if (!conffiles_) {
    conffiles_.emplace();
    const auto text = signing_.files().read_file(
        fmt::format("{}/status", halvern_reputation::kDpkgDatabase), kStatusLimit);
    // One stanza per package; its files count only while the package is installed.
    std::string name;
    bool installed = false;
    bool in_conffiles = false;
    std::vector<std::pair<std::string, std::string>> pending;
    const auto finish_stanza = [&] {
      if (installed && !name.empty()) {
        for (auto& [file, md5] : pending) conffiles_->emplace(std::move(file), std::pair{name, std::move(md5)});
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
  const auto [first, last] = conffiles_->equal_range(path);
  for (auto it = first; it != last; ++it) {
    if (it->second.first == package) return it->second.second;
  }
  return std::nullopt;
}

}  // namespace halvern_mcp::reports::persistence::detail
