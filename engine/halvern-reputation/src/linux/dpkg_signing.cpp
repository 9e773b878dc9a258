#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "halvern/reputation/dpkg_signing.h"

namespace halvern_reputation {
namespace {

constexpr std::size_t kListFileLimit = 64u << 20;
constexpr std::size_t kMd5sumsLimit = 64u << 20;

bool is_aliased_top(std::string_view name) {
  return name == "bin" || name == "sbin" || name.starts_with("lib");
}

// Whether pred holds for a line of text (CR before LF dropped); stops at the first.
template <class P>
bool any_line(std::string_view text, P&& pred) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (pred(line)) return true;
    start = end + 1;
  }
  return false;
}

template <class F>
void for_each_line(std::string_view text, F&& f) {
  (void)any_line(text, [&](std::string_view line) {
    f(line);
    return false;
  });
}

// The md5sums line of one of the paths ("<32 hex>  <path without leading slash>").
std::optional<std::string> md5_line_for(std::string_view md5sums, const std::vector<std::string>& paths) {
  std::optional<std::string> found;
  for_each_line(md5sums, [&](std::string_view line) {
    if (found || line.size() < 35 || line.substr(32, 2) != "  ") return;
    const std::string_view recorded = line.substr(34);
    for (const auto& path : paths) {
      if (std::string_view(path).substr(1) == recorded) {
        found = std::string(line.substr(0, 32));
        return;
      }
    }
  });
  return found;
}

// Whether a line of a list file names a path: the root's "/." and blank lines do not.
bool names_path(std::string_view line) { return !line.empty() && line != "/."; }

std::uint64_t path_hash(std::string_view path) { return std::hash<std::string_view>{}(path); }

}  // namespace

// A table of the path strings would hold most of the engine's heap, so the index keeps
// a hash per listed path beside the package listing it, sorted by hash and then by
// package. Packages are numbered in the order they are read, so of the packages listing
// a path the one read first comes first and owns it. A hit is confirmed against the
// package's list file, so a hash that two paths share never names a wrong owner.
struct DpkgSigning::Index {
  std::vector<PackageOwner> packages;
  std::vector<std::uint64_t> hashes;  // sorted
  std::vector<std::uint32_t> owners;  // packages index, beside hashes
  std::size_t distinct_hashes = 0;

  // The first package, in reading order, whose list names one of the paths, the paths
  // taken in order.
  [[nodiscard]] const PackageOwner* owner_of(const std::vector<std::string>& paths,
                                             const halvern_platform::FileReader& root,
                                             const std::string& info_folder) const {
    for (const auto& path : paths) {
      const auto [first, last] = std::equal_range(hashes.begin(), hashes.end(), path_hash(path));
      for (auto it = first; it != last; ++it) {
        const PackageOwner& candidate = packages[owners[static_cast<std::size_t>(it - hashes.begin())]];
        const auto list = root.read_file(fmt::format("{}/{}.list", info_folder, candidate.stem), kListFileLimit);
        if (!list) continue;
        if (any_line(*list, [&](std::string_view line) { return names_path(line) && line == path; })) {
          return &candidate;
        }
      }
    }
    return nullptr;
  }
};

struct DpkgSigning::Cache {
  std::mutex mutex;
  std::shared_ptr<const Index> index;
  std::optional<halvern_platform::FileMetadata> built_for;  // the info folder when built
};

DpkgSigning::DpkgSigning(halvern_platform::FileReader root, std::string database)
    : root_(std::move(root)), info_folder_(std::move(database) + "/info"), cache_(std::make_unique<Cache>()) {}

DpkgSigning::~DpkgSigning() = default;

std::shared_ptr<const DpkgSigning::Index> DpkgSigning::current_index() const {
  const auto folder = root_.metadata(info_folder_);
  std::lock_guard lock(cache_->mutex);
  if (!folder || !folder->is_directory) {
    cache_->index.reset();
    cache_->built_for.reset();
    return nullptr;
  }
  // dpkg replaces list files by rename, which changes the folder; the folder's status
  // is taken before reading, so a change during the read shows on the next look.
  if (cache_->index && cache_->built_for == *folder) return cache_->index;
  auto names = root_.list_directory(info_folder_);
  if (!names) {
    cache_->index.reset();
    cache_->built_for.reset();
    return nullptr;
  }
  auto index = std::make_shared<Index>();
  struct Entry {
    std::uint64_t hash;
    std::uint32_t owner;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;
  // A rebuild lists about as many paths as the last build did.
  entries.reserve(cache_->index ? cache_->index->hashes.size() + cache_->index->hashes.size() / 8 : 1u << 16);
  std::string path = info_folder_ + "/";
  const std::size_t folder_length = path.size();
  for (const auto& name : *names) {
    if (!name.ends_with(".list")) continue;
    path.resize(folder_length);
    path += name;
    const auto content = root_.read_file(path, kListFileLimit);
    if (!content) continue;
    std::string stem = name.substr(0, name.size() - 5);
    std::string package = stem.substr(0, stem.find(':'));
    const auto id = static_cast<std::uint32_t>(index->packages.size());
    index->packages.push_back({std::move(package), std::move(stem)});
    for_each_line(*content, [&](std::string_view line) {
      if (names_path(line)) entries.push_back({path_hash(line), id});
    });
  }
  // Ordering by package after hash keeps each hash's packages in reading order; a
  // package that lists a path twice, or two paths of one hash, needs one entry.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.owner < b.owner;
  });
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  index->hashes.reserve(entries.size());
  index->owners.reserve(entries.size());
  for (const auto& entry : entries) {
    if (index->hashes.empty() || index->hashes.back() != entry.hash) ++index->distinct_hashes;
    index->hashes.push_back(entry.hash);
    index->owners.push_back(entry.owner);
  }
  cache_->index = index;
  cache_->built_for = *folder;
  return index;
}

void DpkgSigning::rebuild_index() const {
  {
    std::lock_guard lock(cache_->mutex);
    cache_->built_for.reset();
  }
  (void)current_index();
}

bool DpkgSigning::has_database() const { return current_index() != nullptr; }

std::size_t DpkgSigning::indexed_paths() const {
  const auto index = current_index();
  return index ? index->distinct_hashes : 0;
}

std::optional<PackageOwner> DpkgSigning::owner(std::string_view path) const {
  const auto index = current_index();
  if (!index) return std::nullopt;
  if (const auto* found = index->owner_of(merged_usr_aliases(path, root_), root_, info_folder_)) return *found;
  return std::nullopt;
}

SigningCheck DpkgSigning::check(std::string_view executable_path) const {
  SigningCheck out;
  const auto index = current_index();
  if (!index) return out;  // no database: nothing can vouch either way
  const auto aliases = merged_usr_aliases(executable_path, root_);
  const PackageOwner* owner = index->owner_of(aliases, root_, info_folder_);
  out.started = true;
  if (!owner) return out;  // nobody vouches: unsigned
  out.package = owner->package;

  auto md5sums = root_.read_file(fmt::format("{}/{}.md5sums", info_folder_, owner->stem), kMd5sumsLimit);
  if (!md5sums && owner->stem != owner->package) {
    md5sums = root_.read_file(fmt::format("{}/{}.md5sums", info_folder_, owner->package), kMd5sumsLimit);
  }
  if (!md5sums) return out;
  const auto expected = md5_line_for(*md5sums, aliases);
  if (!expected) return out;

  const auto hashed = hash_file_with_identity(executable_path, DigestAlgorithm::Md5, root_);
  if (!hashed) {
    // Owned but unreadable or too large: no verdict, rather than a false "unsigned".
    out.started = false;
    return out;
  }
  out.identity = hashed->identity;
  if (hashed->digest != *expected) return out;  // modified since installation
  out.verified = true;
  out.report = fmt::format("Authority={}{}\n", kDebianAuthorityPrefix, owner->package);
  return out;
}

std::vector<std::string> merged_usr_aliases(std::string_view path, const halvern_platform::FileReader& root) {
  std::vector<std::string> out{std::string(path)};
  std::string_view rest = path;
  const bool under_usr = rest.starts_with("/usr/");
  if (under_usr) rest.remove_prefix(4);
  if (!rest.starts_with('/')) return out;
  const std::size_t slash = rest.find('/', 1);
  if (slash == std::string_view::npos) return out;
  const std::string_view top = rest.substr(1, slash - 1);
  if (!is_aliased_top(top)) return out;
  // Only a top-level link to usr/ makes the two names one file.
  const auto link = root.read_link(fmt::format("/{}", top));
  if (!link || (*link != fmt::format("usr/{}", top) && *link != fmt::format("/usr/{}", top))) return out;
  out.push_back(under_usr ? std::string(rest) : fmt::format("/usr{}", rest));
  return out;
}

}  // namespace halvern_reputation
