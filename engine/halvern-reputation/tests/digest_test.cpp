// File digests: known vectors, the size limit at its edge, and files that are not
// regular files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "halvern/platform/testing/temp_tree.h"
#include "halvern/reputation/digest.h"

namespace halvern_reputation {
namespace {

using halvern_platform::testing::TempTree;

// Setting the length with ftruncate writes no data, so a file of half a gibibyte is made quickly.
// A failed ASSERT leaves only this helper, and the calling test goes on.
void make_sparse(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

TEST(HashFile, KnownVectors) {
  TempTree tree;
  tree.write("empty", "");
  tree.write("abc", "abc");
  EXPECT_EQ(hash_file(tree.at("empty")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash_file(tree.at("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The reader is rooted at the temporary tree, so "/abc" names the file written above.
  const halvern_platform::FileReader reader(tree.path());
  const auto md5 = hash_file_with_identity("/abc", DigestAlgorithm::Md5, reader);
  ASSERT_TRUE(md5);
  EXPECT_EQ(md5->digest, "900150983cd24fb0d6963f7d28e17f72");
  // The identity returned with the digest has to match one taken separately from the same file's
  // metadata.
  EXPECT_EQ(md5->identity, identity_of(reader.metadata("/abc").value()));
  EXPECT_FALSE(hash_file(tree.at("missing")));
}

TEST(HashFile, LimitIsFiveHundredTwelveMebibytes) {
  TempTree tree;
  // The limit is inclusive: exactly kMaxHashedBytes still gets a digest, one byte more gets none.
  make_sparse(tree.at("exact"), static_cast<off_t>(kMaxHashedBytes));
  make_sparse(tree.at("over"), static_cast<off_t>(kMaxHashedBytes) + 1);
  const auto exact = hash_file(tree.at("exact"));
  ASSERT_TRUE(exact);
  EXPECT_TRUE(is_sha256_hex(*exact));
  EXPECT_FALSE(hash_file(tree.at("over")));
  // The limit holds for what is read too, whatever fstat said.
  tree.write("small", std::string(100, 'x'));
  const int fd = open(tree.at("small").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The file holds 100 bytes and the limit passed is 99, so one byte too many is enough for no
  // digest.
  EXPECT_FALSE(hash_descriptor(fd, DigestAlgorithm::Sha256, 99));
  close(fd);
}

TEST(HashFile, RefusesFifosAndDirectoriesWithoutBlocking) {
  TempTree tree;
  ASSERT_EQ(mkfifo(tree.at("fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  tree.make_directory("folder");
  EXPECT_FALSE(hash_file(tree.at("fifo")));
  EXPECT_FALSE(hash_file(tree.at("folder")));
  // A character device without an end: reading it would stop only at the size limit.
  EXPECT_FALSE(hash_file("/dev/zero"));
}

TEST(Sha256Hex, OnlyLowercaseHexOfLength64) {
  EXPECT_TRUE(is_sha256_hex(std::string(64, 'a')));
  EXPECT_FALSE(is_sha256_hex(std::string(64, 'A')));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a')));
  // "/" comes right before "0" in ASCII, which tests the lower edge of the digit range at the
  // correct length.
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a') + "/"));
  EXPECT_FALSE(is_sha256_hex(std::string(62, 'a') + "?x"));
}

}  // namespace
}  // namespace halvern_reputation
