// The package-database signing check: the real database of this machine, and fixture
// trees for the cases a real system rarely shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "halvern/model/helpers.h"
#include "halvern/platform/command_runner.h"
#include "halvern/platform/testing/replay_command_runner.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/reputation/dpkg_signing.h"

namespace halvern_reputation {
namespace {

using halvern_platform::FileReader;
using halvern_platform::testing::TempTree;

std::pair<std::string, bool> classify(const SigningCheck& check) {
  if (!check.started) return {"unknown", false};
  return halvern_model::classify_signature(check.verified, signing_authorities(check.report));
}

TEST(SigningAuthorities, ReadsAuthorityLines) {
  EXPECT_EQ(signing_authorities("Executable=/x\r\n  Authority=Developer ID Application: X\r\n"
                                "\tAuthority=Developer ID Certification Authority \r\n"
                                "Authority=Apple Root CA\r\n"),
            (std::vector<std::string>{"Developer ID Application: X", "Developer ID Certification Authority",
                                      "Apple Root CA"}));
  EXPECT_EQ(signing_authorities("authority=X\nAuthority=\nAuthority=A\nAuthority=A"),
            (std::vector<std::string>{"", "A", "A"}));
  EXPECT_EQ(signing_authorities("\xc2\xa0" "Authority=B\xff\n"), (std::vector<std::string>{"B\xef\xbf\xbd"}));
  EXPECT_TRUE(signing_authorities("").empty());
}

TEST(DpkgSigningRealMachine, PackagedFilesAreThePlatformsAndCopiesAreUnsigned) {
  DpkgSigning signing;
  if (!signing.has_database()) GTEST_SKIP() << "no dpkg database here";
  const auto ls = signing.check("/usr/bin/ls");
  EXPECT_TRUE(ls.started);
  EXPECT_TRUE(ls.verified);
  EXPECT_EQ(ls.report, "Authority=Debian package: coreutils\n");
  EXPECT_EQ(classify(ls), (std::pair<std::string, bool>{"apple", false}));
  EXPECT_TRUE(ls.identity);

  TempTree tree;
  std::filesystem::copy_file("/usr/bin/true", tree.at("true"));
  const auto copy = signing.check(tree.at("true"));
  EXPECT_EQ(classify(copy), (std::pair<std::string, bool>{"unsigned", false}));
  EXPECT_FALSE(copy.package);
}

TEST(DpkgSigningRealMachine, IndexAgreesWithDpkgQuery) {
  DpkgSigning signing;
  if (!signing.has_database()) GTEST_SKIP() << "no dpkg database here";
  halvern_platform::SystemCommandRunner runner;
  // dpkg-query -S knows only the names dpkg recorded; the index answers for both.
  for (const char* path : {"/bin/ls", "/bin/cat", "/usr/bin/dpkg-query", "/bin/true"}) {
    auto out = runner.run({.argv = {"/usr/bin/dpkg-query", "-S", "--", path}});
    ASSERT_TRUE(out && out->status.success()) << path;
    // "coreutils: /bin/cat" (the package may carry ":amd64").
    const std::string package = out->stdout_text.substr(0, out->stdout_text.find_first_of(":,"));
    const auto owner = signing.owner(path);
    ASSERT_TRUE(owner) << path;
    EXPECT_EQ(owner->package, package) << path;
  }
  EXPECT_FALSE(signing.owner("/usr/bin/no-such-halvern-tool"));
  EXPECT_GT(signing.indexed_paths(), 1000u);
}

TEST(DpkgVersion, RealCoreutils) {
  halvern_platform::SystemCommandRunner runner;
  if (!DpkgSigning().has_database()) GTEST_SKIP() << "no dpkg database here";
  const auto version = query_package_version(runner, "coreutils");
  EXPECT_TRUE(version.settled);
  ASSERT_TRUE(version.version);
  EXPECT_FALSE(version.version->empty());
  const auto missing = query_package_version(runner, "no-such-halvern-package");
  EXPECT_TRUE(missing.settled);
  EXPECT_FALSE(missing.version);
}

TEST(DpkgVersion, ReplayedRuns) {
  using namespace halvern_platform::testing;
  ReplayCommandRunner runner;
  runner.reply_to({"/usr/bin/dpkg-query", "-W", "--showformat=${Version}", "--", "tool"}, exited(0, " 1.2-3\n"));
  runner.reply_to({"/usr/bin/dpkg-query", "-W", "--showformat=${Version}", "--", "gone"}, exited(1, ""));
  runner.reply_to({"/usr/bin/dpkg-query", "-W", "--showformat=${Version}", "--", "blank"}, exited(0, " \n"));
  runner.reply_to({"/usr/bin/dpkg-query", "-W", "--showformat=${Version}", "--", "slow"},
                  failed(halvern_platform::CommandErrorKind::TimedOut, "timed out after 5000 ms"));
  const struct {
    std::string package;
    bool settled;
    std::optional<std::string> version;
  } cases[] = {{"tool", true, "1.2-3"}, {"gone", true, std::nullopt}, {"blank", true, std::nullopt},
               {"slow", false, std::nullopt}, {"unanswered", true, std::nullopt}};
  for (const auto& c : cases) {
    const auto answer = query_package_version(runner, c.package);
    EXPECT_EQ(answer.settled, c.settled) << c.package;
    EXPECT_EQ(answer.version, c.version) << c.package;
  }
  EXPECT_EQ(runner.requests().at(0).timeout, std::chrono::milliseconds(5000));
}

TEST(DpkgVersions, OneQueryPerPackageUntilTheStatusFileChanges) {
  using namespace halvern_platform::testing;
  TempTree tree;
  tree.write("var/lib/dpkg/status", "Package: tool\n");
  ReplayCommandRunner runner;
  const std::vector<std::string> tool{"/usr/bin/dpkg-query", "-W", "--showformat=${Version}", "--", "tool"};
  const std::vector<std::string> slow{"/usr/bin/dpkg-query", "-W", "--showformat=${Version}", "--", "slow"};
  runner.reply_to(tool, exited(0, "1.0\n"));
  runner.reply_to(slow, failed(halvern_platform::CommandErrorKind::TimedOut, "timed out"));
  const DpkgVersions versions(runner, FileReader(tree.path()));

  EXPECT_EQ(versions.version("tool").version, std::optional<std::string>("1.0"));
  EXPECT_EQ(versions.version("tool").version, std::optional<std::string>("1.0"));
  EXPECT_EQ(versions.queries_run(), 1u);
  // A run past its deadline is asked again.
  EXPECT_FALSE(versions.version("slow").settled);
  EXPECT_FALSE(versions.version("slow").settled);
  EXPECT_EQ(versions.queries_run(), 3u);

  // An upgrade rewrites the status file: the next look asks again.
  tree.write("var/lib/dpkg/status", "Package: tool\nVersion: 2.0\n");
  EXPECT_TRUE(versions.version("tool").version);
  EXPECT_EQ(versions.queries_run(), 4u);
}

// A merged-/usr root with two packages, one of them multi-arch.
class DpkgFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.write("usr/bin/tool", "tool body");
    tree.write("usr/bin/changed", "changed body");
    tree.write("usr/bin/nomd5", "nomd5 body");
    tree.write("usr/lib/x86_64-linux-gnu/libx.so.1", "libx body");
    tree.symlink("bin", "usr/bin");
    tree.symlink("lib", "usr/lib");
    tree.write("var/lib/dpkg/info/tool.list", "/.\n/bin\n/bin/tool\n/usr/bin/changed\n/usr/bin/nomd5\n");
    tree.write("var/lib/dpkg/info/tool.md5sums",
               md5_of("tool body") + "  bin/tool\n" + md5_of("original body") + "  usr/bin/changed\n");
    tree.write("var/lib/dpkg/info/libx:amd64.list", "/usr/lib/x86_64-linux-gnu/libx.so.1\n");
    tree.write("var/lib/dpkg/info/libx:amd64.md5sums", md5_of("libx body") + "  usr/lib/x86_64-linux-gnu/libx.so.1\n");
  }
  std::string md5_of(std::string_view content) {
    tree.write("scratch", content);
    return hash_file_with_identity("/scratch", DigestAlgorithm::Md5, FileReader(tree.path())).value().digest;
  }
  TempTree tree;
};

TEST_F(DpkgFixture, Cases) {
  DpkgSigning signing{FileReader(tree.path())};
  const struct {
    std::string path;
    std::string classification;
    std::optional<std::string> package;
  } cases[] = {
      {"/usr/bin/tool", "apple", "tool"},   // recorded as /bin/tool
      {"/bin/tool", "apple", "tool"},
      {"/usr/bin/changed", "unsigned", "tool"},  // modified since installation
      {"/usr/bin/nomd5", "unsigned", "tool"},    // no md5sums line
      {"/usr/lib/x86_64-linux-gnu/libx.so.1", "apple", "libx"},
      {"/usr/bin/stray", "unsigned", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto check = signing.check(c.path);
    EXPECT_EQ(classify(check).first, c.classification) << c.path;
    EXPECT_EQ(check.package, c.package) << c.path;
  }
  EXPECT_EQ(signing.check("/usr/lib/x86_64-linux-gnu/libx.so.1").report, "Authority=Debian package: libx\n");
  EXPECT_EQ(signing.owner("/usr/lib/x86_64-linux-gnu/libx.so.1"), (PackageOwner{"libx", "libx:amd64"}));

  // Owned but unreadable: no verdict rather than a false "unsigned".
  ASSERT_EQ(chmod(tree.at("usr/bin/tool").c_str(), 0), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(classify(signing.check("/usr/bin/tool")).first, "unknown");
  }
}

TEST_F(DpkgFixture, NoDatabaseIsUnknownAndAliasesNeedTheLink) {
  TempTree bare;
  bare.write("usr/bin/tool", "x");
  DpkgSigning none{FileReader(bare.path())};
  EXPECT_FALSE(none.has_database());
  EXPECT_EQ(classify(none.check("/usr/bin/tool")).first, "unknown");

  TempTree split;  // /bin a real directory: /bin/x and /usr/bin/x are two files
  split.make_directory("bin");
  EXPECT_EQ(merged_usr_aliases("/usr/bin/x", FileReader(split.path())), (std::vector<std::string>{"/usr/bin/x"}));
  EXPECT_EQ(merged_usr_aliases("/usr/bin/x", FileReader(tree.path())),
            (std::vector<std::string>{"/usr/bin/x", "/bin/x"}));
  EXPECT_EQ(merged_usr_aliases("/lib/a.so", FileReader(tree.path())),
            (std::vector<std::string>{"/lib/a.so", "/usr/lib/a.so"}));
  EXPECT_EQ(merged_usr_aliases("/usr/share/x", FileReader(tree.path())), (std::vector<std::string>{"/usr/share/x"}));
}

TEST_F(DpkgFixture, IndexFollowsTheInfoFolder) {
  DpkgSigning signing{FileReader(tree.path())};
  EXPECT_FALSE(signing.owner("/usr/bin/later"));
  tree.write("usr/bin/later", "later");
  tree.write("var/lib/dpkg/info/later.list", "/usr/bin/later\n");
  // Coarse timestamps could leave the folder's time unchanged within one tick; set it.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.at("var/lib/dpkg/info").c_str(), times, 0), 0);
  EXPECT_EQ(signing.owner("/usr/bin/later"), (PackageOwner{"later", "later"}));
}

// Ownership on a merged-/usr root where packages share paths: twelve packages list the
// same file and directories, one list has CR LF lines, a duplicate line and a blank one,
// and one file is recorded as /usr/bin/dual by one package and /bin/dual by another.
TEST(DpkgOwnership, FirstListingPackageOwnsAndEveryHitIsConfirmedByItsList) {
  TempTree tree;
  tree.symlink("bin", "usr/bin");
  tree.symlink("lib", "usr/lib");
  const auto shared_list = [](int n) {
    return fmt::format("/.\n/usr\n/usr/bin\n/usr/bin/shared\n/usr/bin/own-{:02}\n", n);
  };
  for (int n = 11; n >= 0; --n) tree.write(fmt::format("var/lib/dpkg/info/p{:02}.list", n), shared_list(n));
  tree.write("var/lib/dpkg/info/crlf.list", "/.\r\n\r\n/usr/bin/crlf\r\n/usr/bin/crlf\r\n");
  tree.write("var/lib/dpkg/info/zeta.list", "/usr/bin/dual\n");
  tree.write("var/lib/dpkg/info/alpha.list", "/bin/dual\n/usr/lib/libq.so");  // no final line feed
  DpkgSigning signing{FileReader(tree.path())};

  struct Case {
    std::string path;
    std::optional<std::string> package;
  };
  const auto expect_owners = [&](std::string_view when, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      const auto owner = signing.owner(c.path);
      EXPECT_EQ(owner ? std::optional(owner->package) : std::nullopt, c.package) << when << ": " << c.path;
      const auto check = signing.check(c.path);
      EXPECT_TRUE(check.started) << when << ": " << c.path;
      EXPECT_FALSE(check.verified) << when << ": " << c.path;  // no md5sums anywhere
      EXPECT_EQ(check.package, c.package) << when << ": " << c.path;
    }
  };
  expect_owners("as listed", {
      {"/usr/bin/shared", "p00"},  // the first of the twelve by name
      {"/bin/shared", "p00"},
      {"/usr/bin", "p00"},
      {"/usr/bin/own-07", "p07"},
      {"/usr/bin/crlf", "crlf"},
      {"/usr/bin/dual", "zeta"},  // the name asked wins over its alias
      {"/bin/dual", "alpha"},
      {"/lib/libq.so", "alpha"},  // recorded under /usr/lib
      {"/usr/bin/stray", std::nullopt},
      {"/usr/bin/crlf\r", std::nullopt},
      {"/.", std::nullopt},
      {"", std::nullopt},
  });
  // /usr, /usr/bin, /usr/bin/shared, twelve own-NN, crlf, two duals and libq.so.
  EXPECT_EQ(signing.indexed_paths(), 19u);

  // Lists rewritten in place leave the folder, and so the index, as it was: the index
  // now points at packages whose lists no longer name the path, as it would for a path
  // that merely shares a hash with a listed one, and only confirmed owners are answered.
  const FileReader files(tree.path());
  const auto folder = files.metadata("var/lib/dpkg/info");
  ASSERT_TRUE(folder);
  tree.write("var/lib/dpkg/info/p00.list", "/.\n/usr\n/usr/bin\n");
  tree.write("var/lib/dpkg/info/zeta.list", "");
  const auto folder_after = files.metadata("var/lib/dpkg/info");
  ASSERT_TRUE(folder_after && *folder_after == *folder);
  expect_owners("stale lists", {
      {"/usr/bin/shared", "p01"},  // the next listing package
      {"/usr/bin", "p00"},
      {"/usr/bin/own-00", std::nullopt},
      {"/usr/bin/own-01", "p01"},
      {"/usr/bin/dual", "alpha"},  // through its alias now
  });
  EXPECT_EQ(signing.indexed_paths(), 19u);  // not rebuilt

  // An unreadable list confirms nothing (root reads it anyway).
  ASSERT_EQ(chmod(tree.at("var/lib/dpkg/info/p01.list").c_str(), 0), 0);
  if (geteuid() != 0) {
    expect_owners("unreadable list", {{"/usr/bin/shared", "p02"}, {"/usr/bin/own-01", std::nullopt}});
  }
}

}  // namespace
}  // namespace halvern_reputation
