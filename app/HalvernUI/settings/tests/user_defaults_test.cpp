// UserDefaults: typed values in defaults.json, atomic rewrites, damaged files kept aside.
#include "halvern/ui/settings/user_defaults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QString>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "halvern/platform/testing/temp_tree.h"
#include "settings_test_support.h"

namespace halvern_ui {
namespace {

using namespace Qt::Literals::StringLiterals;
using halvern_platform::testing::TempTree;
using testing::modeOf;
using testing::namesIn;
using testing::readFile;

// Tests UserDefaults against real files in temporary trees, from reading and rewriting to damage,
// links, failed writes and permissions. The usual path is to prepare a folder, construct the
// defaults, set values, synchronize, and then look at the raw file or read it through a second
// instance, which shows what reached the disk and not what memory holds. Warnings are collected
// through a sink so tests can count them. The sink points back at its collector, which therefore
// has to stay in place and outlive the defaults using it; the tests declare it first for that
// reason.
struct Warnings {
  std::vector<std::string> messages;
  UserDefaults::WarningSink sink() {
    return [this](const std::string& message) { messages.push_back(message); };
  }
};

// Each row lists what the four typed readers must give for one key. There is no conversion between
// types: the number 1 is not a true flag, and the text "true" is not one either.
TEST(UserDefaults, EachReaderGivesNothingForAValueOfAnotherType) {
  TempTree tree;
  // Data is an object whose only member is "$data" with valid base64 text. So "aGk=" reads as the
  // bytes "hi", while the text with an exclamation mark and the object with a second member read
  // as nothing.
  tree.write("Halvern/defaults.json", R"({
    "flag": true, "textTrue": "true", "one": 1, "number": 2.5, "text": "x", "empty": "",
    "data": {"$data": "aGk="}, "badData": {"$data": "a!b"}, "dataAndMore": {"$data": "aGk=", "x": 1},
    "null": null, "array": [true], "object": {"flag": true}
  })");
  UserDefaults defaults(tree.at("Halvern"));
  struct Expected {
    const char* key;
    std::optional<bool> flag;
    std::optional<double> number;
    std::optional<QString> text;
    std::optional<QByteArray> data;
  };
  const Expected table[] = {
      {"flag", true, {}, {}, {}},
      {"textTrue", {}, {}, u"true"_s, {}},
      {"one", {}, 1.0, {}, {}},
      {"number", {}, 2.5, {}, {}},
      {"text", {}, {}, u"x"_s, {}},
      {"empty", {}, {}, QString(""), {}},
      {"data", {}, {}, {}, QByteArray("hi")},
      {"badData", {}, {}, {}, {}},
      {"dataAndMore", {}, {}, {}, {}},
      {"null", {}, {}, {}, {}},
      {"array", {}, {}, {}, {}},
      {"object", {}, {}, {}, {}},
      {"missing", {}, {}, {}, {}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.key);
    const QString key = QString::fromLatin1(row.key);
    EXPECT_EQ(defaults.boolValue(key), row.flag);
    EXPECT_EQ(defaults.doubleValue(key), row.number);
    EXPECT_EQ(defaults.stringValue(key), row.text);
    EXPECT_EQ(defaults.dataValue(key), row.data);
    // Presence does not depend on a reader understanding the value, so even the null, the array
    // and the malformed data count as contained.
    EXPECT_EQ(defaults.contains(key), std::string(row.key) != "missing");
  }
}

TEST(UserDefaults, ValuesComeBackWithTheirTypeAfterARewrite) {
  TempTree tree;
  // The explicit length is needed because the first byte is NUL, where a plain C string would end.
  // It counts 4 control or high bytes and the 9 characters of the bracketed marker, 13 in all.
  const QByteArray binary("\x00\xff\x7f\n{\"$data\"}", 13);
  const QString awkward = QString::fromUtf8("quote \" backslash \\ newline \n tab \t caf\u00e9 \U0001F600");
  {
    UserDefaults defaults(tree.at("Halvern"));
    defaults.setBool(u"flag.true", true);
    defaults.setBool(u"flag.false", false);
    // These sit at the edges of the format: 0.1 has no exact binary form, 5e-324 is the smallest
    // positive double, and the whole number 30 must still come back as a double.
    for (const auto& [key, value] : std::vector<std::pair<QString, double>>{
             {u"n.tenth"_s, 0.1}, {u"n.huge"_s, 1e300}, {u"n.whole"_s, 30}, {u"n.negative"_s, -2.5},
             {u"n.tiny"_s, 5e-324}, {u"n.max"_s, std::numeric_limits<double>::max()}}) {
      defaults.setDouble(key, value);
    }
    defaults.setString(u"text.awkward", awkward);
    // A null QString is stored as an empty text, so the key exists afterwards and does not read as
    // missing.
    defaults.setString(u"text.empty", QString());
    // Text that merely looks like the data wrapper must stay text; the reread below checks both
    // that the string reader returns it and that the data reader refuses it.
    defaults.setString(u"text.looksLikeData", u"{\"$data\": \"aGk=\"}"_s);
    defaults.setData(u"data.binary", binary);
    defaults.setData(u"data.empty", QByteArray());
    defaults.setDouble(u"n.removed", 1);
    defaults.remove(u"n.removed");
    ASSERT_TRUE(defaults.synchronize());
  }
  UserDefaults reread(tree.at("Halvern"));
  EXPECT_EQ(reread.boolValue(u"flag.true"), true);
  EXPECT_EQ(reread.boolValue(u"flag.false"), false);
  // Compared for exact equality, so the written digits must be enough to restore the same double.
  EXPECT_EQ(reread.doubleValue(u"n.tenth"), 0.1);
  EXPECT_EQ(reread.doubleValue(u"n.huge"), 1e300);
  EXPECT_EQ(reread.doubleValue(u"n.whole"), 30.0);
  EXPECT_EQ(reread.doubleValue(u"n.negative"), -2.5);
  EXPECT_EQ(reread.doubleValue(u"n.tiny"), 5e-324);
  EXPECT_EQ(reread.doubleValue(u"n.max"), std::numeric_limits<double>::max());
  EXPECT_EQ(reread.stringValue(u"text.awkward"), awkward);
  EXPECT_EQ(reread.stringValue(u"text.empty"), QString(""));
  EXPECT_EQ(reread.stringValue(u"text.looksLikeData"), u"{\"$data\": \"aGk=\"}"_s);
  EXPECT_EQ(reread.dataValue(u"text.looksLikeData"), std::nullopt);
  EXPECT_EQ(reread.dataValue(u"data.binary"), binary);
  EXPECT_EQ(reread.dataValue(u"data.empty"), QByteArray());
  EXPECT_FALSE(reread.contains(u"n.removed"));
}

TEST(UserDefaults, NumbersWithoutAJsonFormAreWrittenAsNull) {
  TempTree tree;
  {
    UserDefaults defaults(tree.at("Halvern"));
    defaults.setDouble(u"nan", std::nan(""));
    defaults.setDouble(u"infinite", std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(*defaults.doubleValue(u"nan")));  // in memory as given
    ASSERT_TRUE(defaults.synchronize());
  }
  UserDefaults reread(tree.at("Halvern"));
  // JSON has no NaN or infinity. The null in their place is not a number, so the number reader
  // gives nothing after the reread although memory held the value.
  EXPECT_EQ(reread.doubleValue(u"nan"), std::nullopt);
  EXPECT_EQ(reread.doubleValue(u"infinite"), std::nullopt);
}

TEST(UserDefaults, ValuesOfKindsItDoesNotWriteSurviveARewrite) {
  TempTree tree;
  tree.write("Halvern/defaults.json", R"({"future.list": [1, {"a": null}], "future.null": null})");
  UserDefaults defaults(tree.at("Halvern"));
  // An unrelated change, so that the rewrite has something new to store while the unknown values
  // are carried along.
  defaults.setBool(u"settings.x", true);
  ASSERT_TRUE(defaults.synchronize());
  const std::string written = readFile(tree.at("Halvern/defaults.json"));
  // Searches the raw text, so this also depends on the writer putting one space after the colon.
  EXPECT_NE(written.find("\"future.null\": null"), std::string::npos) << written;
  UserDefaults reread(tree.at("Halvern"));
  ASSERT_TRUE(reread.contains(u"future.list"));
  EXPECT_EQ(reread.boolValue(u"settings.x"), true);
}

TEST(UserDefaults, ADamagedFileIsKeptAsideAndTheDomainStartsEmpty) {
  // Each content fails for a different reason. The number case is well-formed JSON, but 1e400 lies
  // above the largest double, about 1.8e308.
  const std::string cases[] = {
      "{\"settings.notifyThermal\": false",   // cut short
      "[true]",                               // not an object
      "{\"a\": 1e400}",                       // a number beyond the doubles
      std::string("{\"a\": \"\xff\"}"),       // not UTF-8
      "",                                     // empty
      "{\"a\": 1} trailing",
  };
  for (const auto& content : cases) {
    SCOPED_TRACE(content);
    TempTree tree;
    tree.write("Halvern/defaults.json", content);
    // Collected afresh for each content, so the count of one below belongs to this file alone.
    Warnings warnings;
    UserDefaults defaults(tree.at("Halvern"), warnings.sink());
    EXPECT_FALSE(defaults.contains(u"settings.notifyThermal"));
    const auto names = namesIn(tree.at("Halvern"));
    // A single name shows that the constructor renamed the damaged file and neither copied it nor
    // wrote a new one yet.
    ASSERT_EQ(names.size(), 1u);
    ASSERT_TRUE(names[0].starts_with("defaults.json.unreadable-")) << names[0];
    const std::string millis = names[0].substr(std::string("defaults.json.unreadable-").size());
    // The suffix is a time in milliseconds since the epoch. A present-day value in seconds, around
    // 1.7 thousand million, would fall far below this bound.
    EXPECT_GT(std::stoull(millis), 1'600'000'000'000ull);
    EXPECT_EQ(readFile(tree.at("Halvern/" + names[0])), content);
    ASSERT_EQ(warnings.messages.size(), 1u);
    EXPECT_NE(warnings.messages[0].find(tree.at("Halvern/" + names[0])), std::string::npos)
        << warnings.messages[0];

    defaults.setBool(u"settings.notifyThermal", false);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(readFile(tree.at("Halvern/" + names[0])), content);  // never overwritten
    EXPECT_EQ(UserDefaults(tree.at("Halvern")).boolValue(u"settings.notifyThermal"), false);
  }
}

TEST(UserDefaults, ALinkInTheFilesPlaceIsMovedAsideNotFollowed) {
  TempTree tree;
  // The target is valid JSON with the key in question, so following the link would make the key
  // appear and fail the first check.
  tree.write("elsewhere.json", R"({"settings.notifyThermal": false})");
  tree.make_directory("Halvern");
  tree.symlink("Halvern/defaults.json", tree.at("elsewhere.json"));
  Warnings warnings;
  UserDefaults defaults(tree.at("Halvern"), warnings.sink());
  EXPECT_FALSE(defaults.contains(u"settings.notifyThermal"));
  EXPECT_EQ(warnings.messages.size(), 1u);
  defaults.setBool(u"settings.notifyThermal", true);
  ASSERT_TRUE(defaults.synchronize());
  EXPECT_EQ(readFile(tree.at("elsewhere.json")), R"({"settings.notifyThermal": false})");
  struct stat st {};
  // lstat is essential here: stat would follow a link and report a regular file even if the link
  // were still in place.
  ASSERT_EQ(::lstat(tree.at("Halvern/defaults.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Writes past this size fail with EFBIG, for root as for anyone.
class FileSizeLimit {
 public:
  // The limit covers the whole process, so an instance should live only around the writes meant to
  // fail.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process. Ignoring it lets the write return an error that the
    // code under test can handle.
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit goes back before the signal handling, so there is no moment when an oversized write
  // would meet the default action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_{};
};

TEST(UserDefaults, AFailedRewriteKeepsTheOldFileAndWarnsOnce) {
  TempTree tree;
  Warnings warnings;
  UserDefaults defaults(tree.at("Halvern"), warnings.sink());
  defaults.setString(u"settings.appearanceMode", u"dark"_s);
  ASSERT_TRUE(defaults.synchronize());
  const std::string before = readFile(tree.at("Halvern/defaults.json"));
  {
    // Eight bytes are too few for any JSON holding this key, so the rewrite must fail partway.
    FileSizeLimit limit(8);
    defaults.setString(u"settings.appearanceMode", u"light"_s);
    EXPECT_FALSE(defaults.synchronize());
    // A second failure in a row must not add a second warning; the count below stays at one.
    EXPECT_FALSE(defaults.synchronize());
  }
  EXPECT_EQ(readFile(tree.at("Halvern/defaults.json")), before);
  EXPECT_EQ(namesIn(tree.at("Halvern")), std::vector<std::string>{"defaults.json"});  // no temporary left
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_NE(warnings.messages[0].find("File too large"), std::string::npos) << warnings.messages[0];
  // Only successful rewrites count: the first one did, the two under the limit did not.
  EXPECT_EQ(defaults.synchronizations(), 1u);
  ASSERT_TRUE(defaults.synchronize());  // the value waited in memory
  EXPECT_EQ(UserDefaults(tree.at("Halvern")).stringValue(u"settings.appearanceMode"), u"light"_s);
}

TEST(UserDefaults, AFolderThatCannotBeMadeFailsTheRewrite) {
  TempTree tree;
  // A regular file as the parent makes creating the folder fail even for root, which denied
  // permissions would not.
  tree.write("config", "a file where the folder would go");
  Warnings warnings;
  UserDefaults defaults(tree.at("config/Halvern"), warnings.sink());
  defaults.setBool(u"settings.notifyThermal", true);
  EXPECT_FALSE(defaults.synchronize());
  EXPECT_EQ(warnings.messages.size(), 1u);
  EXPECT_EQ(readFile(tree.at("config")), "a file where the folder would go");
}

TEST(UserDefaults, TheFolderIsTheUsersAloneAndTheFileToo) {
  TempTree tree;
  tree.make_directory("Halvern");
  ::chmod(tree.at("Halvern").c_str(), 0755);
  tree.write("Halvern/defaults.json.tmp-AbC123", "left by a crash");
  // With no mask, the modes checked below must come from the code itself; a strict mask could hide
  // a file created too open.
  const mode_t umask = ::umask(0);
  UserDefaults defaults(tree.at("Halvern"));
  defaults.setBool(u"settings.notifyThermal", true);
  // The result is kept and asserted only after the mask is restored, because a failing ASSERT
  // leaves the function at once and would leave the mask at zero for later tests.
  const bool written = defaults.synchronize();
  ::umask(umask);
  ASSERT_TRUE(written);
  EXPECT_EQ(modeOf(tree.at("Halvern")), 0700u);
  EXPECT_EQ(modeOf(tree.at("Halvern/defaults.json")), 0600u);
  // The leftover temporary file from before is gone as well, so a rewrite also clears earlier
  // remains.
  EXPECT_EQ(namesIn(tree.at("Halvern")), std::vector<std::string>{"defaults.json"});

  // The second half starts with neither the folder nor its parent. With no value set,
  // synchronizing still creates both and writes the file.
  TempTree fresh;
  UserDefaults created(fresh.at("config/Halvern"));
  ASSERT_TRUE(created.synchronize());
  EXPECT_EQ(modeOf(fresh.at("config/Halvern")), 0700u);
  EXPECT_EQ(modeOf(fresh.at("config/Halvern/defaults.json")), 0600u);
}

TEST(UserDefaults, NothingIsCreatedBeforeTheFirstRewrite) {
  TempTree tree;
  UserDefaults defaults(tree.at("config/Halvern"));
  defaults.setBool(u"a", true);
  // Checking the parent shows that neither the constructor nor a setter touches the disk.
  EXPECT_FALSE(std::filesystem::exists(tree.at("config")));
}

TEST(UserDefaults, TheStandardFolderFollowsXdgConfigHome) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string folder;
  };
  // Only an absolute XDG_CONFIG_HOME is used. A relative or empty one is treated like an unset
  // one, giving .config under HOME.
  const Case cases[] = {
      {{{"XDG_CONFIG_HOME", "/xdg/config"}, {"HOME", "/home/u"}}, "/xdg/config/Halvern"},
      {{{"XDG_CONFIG_HOME", "relative/config"}, {"HOME", "/home/u"}}, "/home/u/.config/Halvern"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/Halvern"},
      {{{"HOME", "/home/u"}}, "/home/u/.config/Halvern"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserDefaults::standardFolder(testing::environmentOf(c.environment)).string(), c.folder);
  }
}

}  // namespace
}  // namespace halvern_ui
