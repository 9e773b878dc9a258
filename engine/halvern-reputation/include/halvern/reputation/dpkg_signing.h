// halvern/reputation/dpkg_signing.h
//
// What vouches for an executable on a Debian system. ELF files carry no signature, so
// the package database stands in for the code-signing tool: a file that an installed
// package owns and whose MD5 matches the package's md5sums line is "signed" by that
// package, with the report line "Authority=Debian package: <package>", which
// halvern_model::classify_signature puts in the platform vendor's class.
//
//   halvern_reputation::DpkgSigning signing;                  // real "/", /var/lib/dpkg
//   auto check = signing.check("/usr/bin/ls");
//   if (!check.started) class = "unknown";
//   else std::tie(class, adhoc) = halvern_model::classify_signature(
//            check.verified, halvern_reputation::signing_authorities(check.report));
//
// Ownership comes from an index of /var/lib/dpkg/info/*.list (dpkg-query -S reads every
// list file on each run), rebuilt when that folder changes. The index holds a hash of
// each listed path, and an owner it finds is confirmed by reading that package's list
// file; of several packages listing a path, the first by list file name owns it. On
// merged-/usr systems "/usr/bin/ls" and "/bin/ls" are one file, and dpkg may record
// either, so both are looked up. Everything is read through the FileReader, whose root
// stands for "/". A DpkgSigning is safe to use from several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/platform/command_runner.h"
#include "halvern/platform/file_reader.h"
#include "halvern/reputation/digest.h"

namespace halvern_reputation {

inline constexpr std::string_view kDpkgDatabase = "/var/lib/dpkg";
inline constexpr std::string_view kDebianAuthorityPrefix = "Debian package: ";

// The answer a code-signing tool would give.
struct SigningCheck {
  bool started = false;    // false: no verdict possible (no database, file unreadable)
  bool verified = false;   // the signature checked out (exit status 0)
  std::string report;      // "Authority=..." lines, one per line feed
  std::optional<std::string> package;    // the owning package, when owned
  std::optional<FileIdentity> identity;  // of the file hashed, when it was
};

// The package that owns a path, as the database names it.
struct PackageOwner {
  std::string package;  // "coreutils", "libc6" (no architecture)
  std::string stem;     // the info file stem: "coreutils" or "libc6:amd64"
  friend bool operator==(const PackageOwner&, const PackageOwner&) = default;
};

class DpkgSigning {
 public:
  explicit DpkgSigning(halvern_platform::FileReader root = {}, std::string database = std::string(kDpkgDatabase));
  ~DpkgSigning();
  DpkgSigning(const DpkgSigning&) = delete;
  DpkgSigning& operator=(const DpkgSigning&) = delete;

  // The check of an executable at an absolute path.
  [[nodiscard]] SigningCheck check(std::string_view executable_path) const;

  // The owner of path (or of its merged-/usr alias); none when unowned or there is no
  // database.
  [[nodiscard]] std::optional<PackageOwner> owner(std::string_view path) const;

  // Whether a database could be read at the last look.
  [[nodiscard]] bool has_database() const;

  // Distinct paths in the index (for the benchmark and tests); builds it when needed.
  // Paths are told apart by their 64-bit hashes, so two paths sharing one count once.
  [[nodiscard]] std::size_t indexed_paths() const;

  // Builds the index now, whether or not the folder changed.
  void rebuild_index() const;

  [[nodiscard]] const halvern_platform::FileReader& files() const { return root_; }

 private:
  struct Index;
  [[nodiscard]] std::shared_ptr<const Index> current_index() const;

  halvern_platform::FileReader root_;
  std::string info_folder_;
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

// The paths that name the same file as path on a merged-/usr root: path itself, then
// "/bin/x" for "/usr/bin/x" and the reverse, for bin, sbin and lib* when the root's
// top-level directory is a link.
[[nodiscard]] std::vector<std::string> merged_usr_aliases(std::string_view path,
                                                          const halvern_platform::FileReader& root);

// The authority list of a signing report: the rest of every line that, trimmed of
// Unicode white space, begins with "Authority=", in report order (invalid UTF-8 is
// replaced first; CR before LF dropped; duplicates kept).
[[nodiscard]] std::vector<std::string> signing_authorities(std::string_view report);

// ---- Package versions -------------------------------------------------------------

inline constexpr std::chrono::milliseconds kVersionQueryTimeout{5000};

struct PackageVersionAnswer {
  // The answer stands and may be remembered: false when the query ran past its
  // deadline, which says nothing about the package.
  bool settled = true;
  std::optional<std::string> version;  // none: no version could be read
};

// The installed version of package from "dpkg-query -W --showformat=${Version} --
// <package>" (argv, never a shell), trimmed; a failed run, a non-zero exit or empty
// output is no version.
[[nodiscard]] PackageVersionAnswer query_package_version(halvern_platform::CommandRunner& runner,
                                                         std::string_view package,
                                                         std::chrono::milliseconds timeout = kVersionQueryTimeout);

// Package versions remembered per package while the package status file is unchanged,
// so the executables of one package, and every later pass, share one dpkg-query run.
// An unsettled answer (a run past its deadline) is not remembered. Safe to use from
// several threads; the runner is used under the object's lock.
class DpkgVersions {
 public:
  explicit DpkgVersions(halvern_platform::CommandRunner& runner, halvern_platform::FileReader root = {},
                        std::string database = std::string(kDpkgDatabase),
                        std::chrono::milliseconds timeout = kVersionQueryTimeout);
  DpkgVersions(const DpkgVersions&) = delete;
  DpkgVersions& operator=(const DpkgVersions&) = delete;

  // The version of the package with this info-file stem ("coreutils", "libc6:amd64").
  [[nodiscard]] PackageVersionAnswer version(std::string_view stem) const;

  // dpkg-query runs so far.
  [[nodiscard]] std::size_t queries_run() const;

 private:
  halvern_platform::CommandRunner& runner_;
  halvern_platform::FileReader root_;
  std::string status_path_;
  std::chrono::milliseconds timeout_;
  mutable std::mutex mutex_;
  mutable std::optional<halvern_platform::FileMetadata> status_seen_;
  mutable std::map<std::string, std::optional<std::string>, std::less<>> memo_;
  mutable std::size_t queries_ = 0;
};

}  // namespace halvern_reputation
