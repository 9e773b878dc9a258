// halvern/reputation/digest.h
//
// File digests for reputation lookups and package verification, streamed in 1 MiB
// chunks through one reused buffer.
//
//   auto digest = halvern_reputation::hash_file("/usr/bin/curl");   // 64 hex digits
//   auto hashed = halvern_reputation::hash_file_with_identity(path, DigestAlgorithm::Md5);
//   if (hashed && hashed->identity == cached.identity) ...          // the file hashed
//
// The file is opened with O_NONBLOCK and must be a regular file by fstat, and the size
// limit holds while reading, so a FIFO, a device or a file still growing never stalls
// the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "halvern/platform/file_reader.h"

namespace halvern_reputation {

// Largest file hashed: 512 MiB (a file of exactly this size is hashed).
inline constexpr std::uint64_t kMaxHashedBytes = 536'870'912;

enum class DigestAlgorithm { Sha256, Md5 };

// Which file a result was computed for: another identity at the same path is another
// file (replaced, upgraded or rewritten).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_nanos = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

[[nodiscard]] FileIdentity identity_of(const halvern_platform::FileMetadata& metadata);

struct HashedFile {
  std::string digest;     // lowercase hexadecimal
  FileIdentity identity;  // fstat of the descriptor that was hashed
};

// The digest of what fd reads, when fd is a regular file of at most max_bytes bytes
// (checked by fstat and again while reading); none on a read error or any other file.
[[nodiscard]] std::optional<HashedFile> hash_descriptor(int fd, DigestAlgorithm algorithm,
                                                        std::uint64_t max_bytes = kMaxHashedBytes);

// The SHA-256 of the file at path as 64 lowercase hexadecimal digits; none when it
// cannot be opened or read, is not a regular file or is larger than 512 MiB.
[[nodiscard]] std::optional<std::string> hash_file(const std::string& path);

// hash_file with any algorithm, also giving the identity of the file hashed; files are
// opened through reader (its root stands for "/").
[[nodiscard]] std::optional<HashedFile> hash_file_with_identity(
    std::string_view path, DigestAlgorithm algorithm,
    const halvern_platform::FileReader& reader = halvern_platform::FileReader());

// 64 lowercase hexadecimal digits.
[[nodiscard]] bool is_sha256_hex(std::string_view text);

}  // namespace halvern_reputation
