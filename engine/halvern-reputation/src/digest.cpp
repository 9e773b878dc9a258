/*
 * Turns a regular file into a lowercase hexadecimal digest plus the identity of the file read.
 * Both path-based functions only open a descriptor and pass it to hash_descriptor, which checks,
 * reads and hashes it but leaves closing to its caller. A failure at any step gives an empty
 * optional, never a partial digest.
 */
#include "halvern/reputation/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "halvern/platform/unique_fd.h"

namespace halvern_reputation {
namespace {

constexpr std::size_t kChunkBytes = 1 << 20;

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string to_hex(const unsigned char* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2u);
  for (unsigned i = 0; i < length; ++i) {
    // High nibble first: byte 0x3a becomes "3a".
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return out;
}

}  // namespace

FileIdentity identity_of(const halvern_platform::FileMetadata& metadata) {
  return {metadata.device, metadata.inode, metadata.size, metadata.modified_nanos};
}

std::optional<HashedFile> hash_descriptor(int fd, DigestAlgorithm algorithm, std::uint64_t max_bytes) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The sign is tested before the cast, which would turn a negative size into a huge unsigned one.
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::nullopt;

  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  const EVP_MD* md = algorithm == DigestAlgorithm::Sha256 ? EVP_sha256() : EVP_md5();
  if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return std::nullopt;

  // One buffer per call: the reputation worker and the tick may hash at once.
  std::vector<unsigned char> buffer(kChunkBytes);
  std::uint64_t total = 0;
  for (;;) {
    // Reads from the descriptor's current offset without rewinding, so a whole-file digest needs a
    // descriptor still at its start. Short reads are fine: only the n bytes returned are hashed.
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;  // EAGAIN included: a regular file never asks to wait
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // The file grew after fstat: the limit holds for what is read, not what was seen.
    if (total > max_bytes) return std::nullopt;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) {
      return std::nullopt;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
  // Built from the status taken before the first read, so a write during hashing that changes size
  // or mtime makes a later identity differ. Seconds are widened before scaling: 2 s and 5 ns give
  // 2'000'000'005.
  FileIdentity identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  return HashedFile{to_hex(digest, length), identity};
}

std::optional<HashedFile> hash_file_with_identity(std::string_view path, DigestAlgorithm algorithm,
                                                  const halvern_platform::FileReader& reader) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could reject it.
  auto fd = reader.open_read(path, O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::nullopt;
  return hash_descriptor(fd->get(), algorithm);
}

std::optional<std::string> hash_file(const std::string& path) {
  halvern_platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  auto hashed = hash_descriptor(fd.get(), DigestAlgorithm::Sha256);
  if (!hashed) return std::nullopt;
  return std::move(hashed->digest);
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    // Uppercase is refused, in line with what to_hex writes.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace halvern_reputation
