// The shared texts: locale order and case, graphemes, session ids, status colours, home
// paths, dates, the highest-first order and adaptive columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "agent_fixtures.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/agents/agent_text.h"

#include "halvern/ui/design/adaptive_grid.h"

namespace halvern_ui::agents {
namespace {

using halvern_platform::testing::ScopedVariable;
using testing::ScopedLocale;

// Comparison and search both ignore case here, under a locale fixed for the test so that the
// machine's own settings cannot change the result.
TEST(AgentText, LocaleOrderAndCase) {
  const ScopedLocale english("en_US");
  EXPECT_LT(localeCompareCI("apple", "Banana"), 0);
  EXPECT_GT(localeCompareCI("banana", "Apple"), 0);
  EXPECT_EQ(localeCompareCI("Claude", "claude"), 0);
  // Names that differ only in case must come before each other in neither direction. A sort needs
  // that from its comparison: if both calls returned true, the order would contradict itself.
  EXPECT_FALSE(localeBeforeCI("Claude", "claude"));
  EXPECT_FALSE(localeBeforeCI("claude", "Claude"));
  EXPECT_TRUE(localeBeforeCI("aider", "Codex"));
  EXPECT_EQ(localeLower("EXITED WITH"), "exited with");
  EXPECT_TRUE(localeContainsCI("Session EXITED WITH 1", "exited with"));
  EXPECT_TRUE(localeContainsCI("anything", ""));
  EXPECT_FALSE(localeContainsCI("exit", "exited"));
}

TEST(AgentText, TurkishLowerCasingIsTheLocales) {
  const ScopedLocale turkish("tr_TR");
  EXPECT_EQ(localeLower("EXITED WITH"), "exıted wıth");
  // Both sides go through the same rules, so a Turkish status still finds its own words.
  EXPECT_TRUE(localeContainsCI("EXITED WITH 1", "EXITED"));
  // The text lowers to "exıted wıth 1" with a dotless ı, while the search word is already lower
  // case and keeps its dotted i, so the two no longer match. Searches for fixed English words
  // therefore depend on the locale.
  EXPECT_FALSE(localeContainsCI("EXITED WITH 1", "exited"));
}

TEST(AgentText, GraphemesAndSessionIds) {
  const std::string decomposed = "e\u0301";  // "é" as e and a combining acute accent
  struct Case {
    std::string text;
    std::size_t count;
  };
  // The count is of user-perceived characters, not bytes or code points: the two regional
  // indicators form one flag, and a carriage return with its line feed is one cluster, so "a\r\nb"
  // has three.
  for (const auto& c : std::vector<Case>{
           {"", 0}, {"abc", 3}, {decomposed, 1}, {"caf" + decomposed, 4}, {"\U0001F1E9\U0001F1EA", 1}, {"a\r\nb", 3}}) {
    EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
  }
  // The third character is the e with its accent, so the cut falls after the combining mark. A cut
  // after three code points would leave a bare e.
  EXPECT_EQ(graphemePrefix("ab" + decomposed + "cd", 3), "ab" + decomposed);
  EXPECT_EQ(graphemePrefix("abc", 10), "abc");
  EXPECT_EQ(graphemePrefix("abc", 0), "");

  struct Id {
    std::string id;
    std::string shown;
  };
  // An id of up to ten characters is shown whole and a longer one is cut to its first eight, so
  // "0123456789a" with eleven becomes "01234567". Both limits count graphemes: the last id has
  // eleven, and its accented e takes one of the eight places kept.
  for (const auto& c : std::vector<Id>{{"0123456789", "0123456789"},
                                       {"0123456789a", "01234567"},
                                       {"", ""},
                                       // ten user-perceived characters, twelve code points
                                       {decomposed + decomposed + "23456789", decomposed + decomposed + "23456789"},
                                       {decomposed + "123456789a", decomposed + "1234567"}}) {
    EXPECT_EQ(shortSessionId(c.id), c.shown) << c.id;
  }
}

TEST(AgentText, StatusTonesAndWords) {
  const ScopedLocale english("en_US");
  struct Case {
    const char* status;
    Status tone;
  };
  // The order of the rules shows in the first case: "finished with error" also contains
  // "finished", yet the warning wins. Case does not matter, and a status without a known word, the
  // empty one included, falls to the ready tone.
  for (const auto& c : std::vector<Case>{{"finished with error", Status::warning},
                                         {"Awaiting Approval", Status::warning},
                                         {"IDLE", Status::success},
                                         {"idle", Status::success},
                                         {"finished", Status::success},
                                         {"at-prompt", Status::success},
                                         {"running", Status::ready},
                                         {"", Status::ready}}) {
    EXPECT_EQ(statusTone(c.status), c.tone) << c.status;
  }
  // The rest of each word is lowered, so "TOOL" becomes "Tool", and the two spaces before the x
  // are kept as they are.
  EXPECT_EQ(capitalizeWords(u"my TOOL  x").toStdString(), "My Tool  X");
  EXPECT_EQ(capitalizeWords(u"").toStdString(), "");
}

TEST(AgentText, HomeRelativePaths) {
  struct Case {
    const char* home;
    const char* path;
    const char* shown;
  };
  // The home folder has to match whole path components at the start of the path. A home of "/" or
  // an empty one shortens nothing; otherwise every absolute path would begin with "~".
  for (const auto& c : std::vector<Case>{
           {"/home/al", "/home/al", "~"},
           {"/home/al", "/home/al/src/app", "~/src/app"},
           {"/home/al", "/home/alice/src", "/home/alice/src"},  // not a prefix of folders
           {"/home/al", "/srv/home/al", "/srv/home/al"},
           {"/home/al", "", ""},
           {"/home/al/", "/home/al/src", "~/src"},  // the home's trailing "/" does not count
           {"/", "/usr/lib", "/usr/lib"},
           {"", "/usr/lib", "/usr/lib"},
       }) {
    // HOME is set anew for each case and has to stay set while shortenPath runs, so the guard is a
    // named variable and not a temporary.
    const ScopedVariable home("HOME", std::string(c.home));
    EXPECT_EQ(shortenPath(c.path), c.shown) << c.home << " " << c.path;
  }
}

TEST(AgentText, DatesInTheLocaleAndZone) {
  const ScopedLocale english("en_US");
  {
    const ScopedVariable zone("TZ", std::string("UTC"));
    // ICU 72 writes a narrow no-break space before the day period.
    EXPECT_EQ(DateTexts::shortTime(1'700'000'000'000), "10:13\u202fPM");
    EXPECT_EQ(DateTexts::dateAndShortTime(1'700'000'000'000), "Nov 14, 2023, 10:13\u202fPM");
    // Zero is a real moment, the epoch itself, and not a mark for a missing date.
    EXPECT_EQ(DateTexts::dateAndShortTime(0), "Jan 1, 1970, 12:00\u202fAM");
  }
  {
    // Another zone, and then another locale, are picked up by the next call.
    const ScopedVariable zone("TZ", std::string("Europe/Berlin"));
    // Berlin is one hour ahead of UTC in November, so 22:13 becomes 23:13. A formatter kept from
    // the block above without regard to the zone would still give 10:13.
    EXPECT_EQ(DateTexts::shortTime(1'700'000'000'000), "11:13\u202fPM");
    const ScopedLocale german("de_DE");
    EXPECT_EQ(DateTexts::shortTime(1'700'000'000'000), "23:13");
    EXPECT_EQ(DateTexts::dateAndShortTime(1'700'000'000'000), "14.11.2023, 23:13");
  }
}

// With a plain a > b, a NaN would count as equal to 1 and to 3 although those two differ. That is
// no strict weak ordering, which std::stable_sort requires, so higherFirst has to give NaN a fixed
// place at the end.
TEST(AgentText, HigherFirstRanksNaNBelowEveryNumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values{1, nan, 3, -inf, nan, 2, inf};
  // higherFirst is called with several number types in this test, so the lambda settles on double
  // for the sort.
  std::stable_sort(values.begin(), values.end(), [](double a, double b) { return higherFirst(a, b); });
  ASSERT_EQ(values.size(), 7u);
  EXPECT_EQ(values[0], inf);
  EXPECT_EQ(values[1], 3);
  EXPECT_EQ(values[2], 2);
  EXPECT_EQ(values[3], 1);
  EXPECT_EQ(values[4], -inf);
  // NaN compares unequal even to itself, so these two places are tested with isnan and not with
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(values[5]) && std::isnan(values[6]));
  // Irreflexive, and NaNs are equivalent among themselves.
  EXPECT_FALSE(higherFirst(nan, nan));
  EXPECT_FALSE(higherFirst(2.0, 2.0));
  EXPECT_TRUE(higherFirst(-inf, nan));
  EXPECT_TRUE(higherFirst(0.5f, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(higherFirst(std::uint64_t{2}, std::uint64_t{1}));
}

TEST(AgentText, AdaptiveColumnsAndSaturatingSums) {
  struct Case {
    double width, minimum, spacing;
    int columns;
  };
  const double nan = std::nan("");
  // The regular cases fit (width + spacing) / (minimum + spacing) rounded down, as the last column
  // needs no spacing after it: 252 / 126 is exactly 2 for a width of 244, and 251 / 126 falls to 1
  // for 243. The count never drops below one here, even for a zero or NaN width or a zero minimum.
  // The negative spacing still gives 4.
  for (const auto& c : std::vector<Case>{{400, 118, 8, 3},
                                         {244, 118, 8, 2},
                                         {243, 118, 8, 1},
                                         {117, 118, 8, 1},
                                         {0, 118, 8, 1},
                                         {nan, 118, 8, 1},
                                         {400, 0, 8, 1},
                                         {400, 100, -5, 4}}) {
    EXPECT_EQ(adaptiveColumnCount(c.width, c.minimum, c.spacing), c.columns) << c.width << " " << c.minimum;
  }
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(saturatingAdd(1, 2), 3u);
  // This sum reaches the maximum exactly, without overflow. The next one would wrap round to max -
  // 1 in plain unsigned arithmetic and has to stay at the maximum instead.
  EXPECT_EQ(saturatingAdd(max - 1, 1), max);
  EXPECT_EQ(saturatingAdd(max, max), max);
}

}  // namespace
}  // namespace halvern_ui::agents
