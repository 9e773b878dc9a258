// The stored rule and snooze lists: the decoding rules as tables, round trips, and a
// list that cannot be decoded surviving the next save.
#include <gtest/gtest.h>

#include <QByteArray>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/automation/automation_store.h"
#include "halvern/ui/settings/user_defaults.h"
#include "qt_printing.h"

namespace halvern_ui {
namespace {

using halvern_platform::testing::TempTree;

// Drives the rule and snooze stores through a UserDefaults on a temporary folder. Many tests put
// hand-written JSON under a store's key and check what load makes of it; others save lists, then
// inspect the raw bytes or read them back, in places through a second UserDefaults on the same
// folder. One bad element empties the whole loaded list, and saving over a list that cannot be
// decoded leaves the old bytes under a separate key. The id below is in upper case, the form that
// saving writes.
constexpr const char* kRuleId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// A stored rule with every required key, and the optional ones given.
std::string ruleJson(const std::string& extra = {}, const std::string& id = kRuleId) {
  // Both arguments go in unescaped. extra is raw JSON without a leading comma, so passing
  // "budgetThreshold":1 puts that key after actionValue, with the comma added here.
  std::string rule = "{\"id\":\"" + id +
                     "\",\"enabled\":true,\"name\":\"Hot\",\"event\":\"thermal\",\"titleContains\":\"\","
                     "\"actionKind\":\"shell\",\"actionValue\":\"notify-send hot\"";
  if (!extra.empty()) rule += "," + extra;
  return rule + "}";
}

// The same rule with one required key replaced (or, with an empty value, left out).
std::string ruleWith(const std::string& key, const std::string& value) {
  // value is raw JSON, so a text must bring its own quotes: enabled with 1 gives a number, name
  // with null gives a null. A key that is not in the table changes nothing.
  std::string rule = "{";
  const std::pair<std::string, std::string> keys[] = {
      {"id", std::string("\"") + kRuleId + "\""}, {"enabled", "true"},         {"name", "\"Hot\""},
      {"event", "\"thermal\""},                   {"titleContains", "\"\""},   {"actionKind", "\"shell\""},
      {"actionValue", "\"x\""}};
  bool first = true;
  for (const auto& [name, original] : keys) {
    // An empty value drops the key. An empty JSON text is therefore passed as two quote
    // characters, as titleContains has it in the table.
    const std::string shown = name == key ? value : original;
    if (shown.empty()) continue;
    // The comma goes before every key but the first one written, so leaving out id, the first in
    // the table, leaves no stray comma. Otherwise that case would fail as broken JSON and say
    // nothing about the missing id.
    if (!first) rule += ",";
    first = false;
    rule += "\"" + name + "\":" + shown;
  }
  return rule + "}";
}

// GoogleTest builds a new fixture object for each test, so tree and defaults are not shared
// between tests. The helpers reach the raw bytes directly, which lets a test see the stored form
// without relying on the stores' own encoding.
class AutomationStores : public ::testing::Test {
 protected:
  // Opens a further UserDefaults on the folder that defaults uses, so a test can see what reached
  // the folder and not just what the first object holds. The callback drops the text it is given.
  std::unique_ptr<UserDefaults> reopen() {
    return std::make_unique<UserDefaults>(std::filesystem::path(tree.path()) / "Halvern",
                                          [](const std::string&) {});
  }
  // Goes around save, so the bytes may be something it would not write, such as invalid UTF-8.
  void storeRaw(QStringView key, const std::string& bytes) {
    defaults->setData(key, QByteArray::fromStdString(bytes));
  }
  std::string stored(QStringView key) const {
    const auto value = defaults->dataValue(key);
    return value ? value->toStdString() : std::string("<none>");
  }
  // Each call replaces what the key held, so a loop can try one case after another without
  // cleaning up.
  std::vector<AutomationRule> rulesFrom(const std::string& bytes) {
    storeRaw(AutomationStore::kKey, bytes);
    return AutomationStore::load(*defaults);
  }
  std::vector<NotificationSnooze> snoozesFrom(const std::string& bytes) {
    storeRaw(NotificationSnoozeStore::kKey, bytes);
    return NotificationSnoozeStore::load(*defaults);
  }

  // Must stay above defaults: members are initialised in declaration order, and reopen reads
  // tree.path(). Destruction runs the other way, so defaults goes before the tree it works in.
  TempTree tree;
  std::unique_ptr<UserDefaults> defaults = reopen();
};

TEST_F(AutomationStores, MissingOrNullOptionalKeysTakeTheirDefaults) {
  // The first pass leaves the optional keys out, the second gives them as null; both must load the
  // same rule.
  for (const std::string& extra :
       {std::string(), std::string("\"signingClasses\":null,\"remoteHostContains\":null,"
                                   "\"budgetMetric\":null,\"budgetThreshold\":null")}) {
    const auto rules = rulesFrom("[" + ruleJson(extra) + "]");
    ASSERT_EQ(rules.size(), 1u) << extra;
    const AutomationRule& rule = rules.front();
    EXPECT_EQ(rule.id, QUuid::fromString(QLatin1StringView(kRuleId)));
    EXPECT_TRUE(rule.enabled);
    EXPECT_EQ(rule.name, u"Hot");
    EXPECT_EQ(rule.event, AutomationEvent::thermal);
    EXPECT_EQ(rule.actionKind, AutomationActionKind::shell);
    EXPECT_EQ(rule.actionValue, u"notify-send hot");
    EXPECT_TRUE(rule.signingClasses.isEmpty());
    EXPECT_EQ(rule.remoteHostContains, u"");
    // Unlike the empty host, the metric's default is a real raw text.
    EXPECT_EQ(rule.budgetMetric, u"cost-per-hour");
    EXPECT_EQ(rule.budgetThreshold, 0.0);
  }
}

TEST_F(AutomationStores, RuleListsThatLoadEmpty) {
  struct Case {
    const char* why;
    std::string bytes;
  };
  const std::string good = ruleJson();
  // Each entry carries one fault, and the first shows its reach: a good rule beside a bad one
  // still gives no rules. The braces case needs a check of its own in the loader, because
  // QUuid::fromString accepts braces. 1e400 is a valid JSON number but lies above the largest
  // double, about 1.8e308, and the byte FF never occurs in UTF-8.
  const Case cases[] = {
      {"one rule's event is no raw text", "[" + good + "," + ruleWith("event", "\"network_connection\"") + "]"},
      {"unknown action kind", "[" + ruleWith("actionKind", "\"Shell\"") + "]"},
      {"id missing", "[" + ruleWith("id", "") + "]"},
      {"enabled missing", "[" + ruleWith("enabled", "") + "]"},
      {"name missing", "[" + ruleWith("name", "") + "]"},
      {"event missing", "[" + ruleWith("event", "") + "]"},
      {"titleContains missing", "[" + ruleWith("titleContains", "") + "]"},
      {"actionKind missing", "[" + ruleWith("actionKind", "") + "]"},
      {"actionValue missing", "[" + ruleWith("actionValue", "") + "]"},
      {"name null", "[" + ruleWith("name", "null") + "]"},
      {"enabled as text", "[" + ruleWith("enabled", "\"true\"") + "]"},
      {"enabled as number", "[" + ruleWith("enabled", "1") + "]"},
      {"id not a UUID", "[" + ruleWith("id", "\"6F9619FF-8B86-D011-B42D\"") + "]"},
      {"id in braces", "[" + ruleWith("id", std::string("\"{") + kRuleId + "}\"") + "]"},
      {"id as a number", "[" + ruleWith("id", "7") + "]"},
      {"signingClasses as text", "[" + ruleJson("\"signingClasses\":\"apple\"") + "]"},
      {"signingClasses with a number", "[" + ruleJson("\"signingClasses\":[\"apple\",1]") + "]"},
      {"remoteHostContains as number", "[" + ruleJson("\"remoteHostContains\":5") + "]"},
      {"budgetMetric as bool", "[" + ruleJson("\"budgetMetric\":false") + "]"},
      {"budgetThreshold as text", "[" + ruleJson("\"budgetThreshold\":\"1\"") + "]"},
      {"budgetThreshold beyond a double", "[" + ruleJson("\"budgetThreshold\":1e400") + "]"},
      {"an element that is no object", "[" + good + ",7]"},
      {"an object, not an array", good},
      {"not JSON", "[" + good},
      {"bad UTF-8", "[" + ruleWith("name", "\"\xFF\"") + "]"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(rulesFrom(c.bytes).empty()) << c.why;
  }
  // Without this, the entries built on good could load empty because of good itself, and would
  // prove nothing about their faults.
  EXPECT_EQ(rulesFrom("[" + good + "]").size(), 1u);  // the base rule itself loads
}

TEST_F(AutomationStores, UnknownKeysAreIgnoredAndAnUnknownMetricSurvives) {
  auto rules = rulesFrom("[" + ruleJson("\"budgetMetric\":\"watts-per-hour\",\"future\":{\"x\":[1]}") + "]");
  ASSERT_EQ(rules.size(), 1u);
  // The rule holds its metric as text, so a name outside AgentBudgetMetric passes through load and
  // save unchanged, while an unknown event or action kind rejects the list.
  EXPECT_EQ(rules.front().budgetMetric, u"watts-per-hour");
  AutomationStore::save(rules, *defaults);
  rules = AutomationStore::load(*defaults);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules.front().budgetMetric, u"watts-per-hour");
  // An ignored key is not carried along: it is gone after one load and save.
  EXPECT_EQ(stored(AutomationStore::kKey).find("future"), std::string::npos);
}

TEST_F(AutomationStores, LowerCaseIdLoadsAndIsWrittenUpperCase) {
  const auto rules = rulesFrom("[" + ruleJson({}, "6f9619ff-8b86-d011-b42d-00c04fc964ff") + "]");
  ASSERT_EQ(rules.size(), 1u);
  // QUuid compares the value and not its spelling, so the letter case of the input is lost at load
  // and the writer decides it.
  EXPECT_EQ(rules.front().id, QUuid::fromString(QLatin1StringView(kRuleId)));
  AutomationStore::save(rules, *defaults);
  EXPECT_NE(stored(AutomationStore::kKey).find(std::string("\"id\":\"") + kRuleId + "\""), std::string::npos);
}

TEST_F(AutomationStores, RulesRoundTripCompactWithEveryKey) {
  // The first rule has text beyond ASCII, a title with outer spaces that must not be trimmed, and
  // two signing classes that allCases does not offer. The second has quotes to escape and a
  // fractional threshold. The third has a null id, empty texts and a negative threshold.
  const std::vector<AutomationRule> rules = {
      AutomationRule(QUuid::createUuid(), true, u"Unsigned talkers \u00e9\u6f22"_qs, AutomationEvent::networkConnection,
                     u"  curl "_qs, AutomationActionKind::shortcut, u"Log it"_qs,
                     {u"unsigned"_qs, u"mac_app_store"_qs, u"developer_id"_qs}, u"example.com"_qs,
                     u"cost-per-hour"_qs, 0),
      AutomationRule(QUuid::createUuid(), false, u"Token burn"_qs, AutomationEvent::agentBudget, {},
                     AutomationActionKind::shell, u"echo \"$HALVERN_EVENT_TITLE\" >> ~/log"_qs, {}, {},
                     u"tokens-per-hour"_qs, 125000.5),
      AutomationRule(QUuid(), true, {}, AutomationEvent::any, {}, AutomationActionKind::shell, {}, {}, {},
                     {}, -0.25),
  };
  AutomationStore::save(rules, *defaults);
  const std::string bytes = stored(AutomationStore::kKey);
  // No text above contains a line break or a quote followed by a colon and a space, so a hit here
  // or in the next check comes from the formatting.
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  EXPECT_EQ(bytes.find("\": "), std::string::npos);  // compact, no spaces after colons
  const std::string keys[] = {"\"id\"",           "\"enabled\"",        "\"name\"",
                              "\"event\"",        "\"titleContains\"",  "\"actionKind\"",
                              "\"actionValue\"",  "\"signingClasses\"", "\"remoteHostContains\"",
                              "\"budgetMetric\"", "\"budgetThreshold\""};
  // Each search starts at the previous hit, so the keys must follow one another in the order
  // listed, from id to budgetThreshold.
  std::size_t at = 0;
  for (const std::string& key : keys) {
    const std::size_t found = bytes.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }

  // Through the file as well: a new domain reads what was written.
  const auto loaded = AutomationStore::load(*reopen());
  ASSERT_EQ(loaded.size(), rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(loaded[i].id, rules[i].id);
    EXPECT_EQ(loaded[i].enabled, rules[i].enabled);
    EXPECT_EQ(loaded[i].name, rules[i].name);
    EXPECT_EQ(loaded[i].event, rules[i].event);
    EXPECT_EQ(loaded[i].titleContains, rules[i].titleContains);
    EXPECT_EQ(loaded[i].actionKind, rules[i].actionKind);
    EXPECT_EQ(loaded[i].actionValue, rules[i].actionValue);
    EXPECT_EQ(loaded[i].signingClasses, rules[i].signingClasses);
    EXPECT_EQ(loaded[i].remoteHostContains, rules[i].remoteHostContains);
    EXPECT_EQ(loaded[i].budgetMetric, rules[i].budgetMetric);
    // Compared without a tolerance: 0, 125000.5 and -0.25 all have exact binary forms, so the
    // stored text must give back the same double.
    EXPECT_EQ(loaded[i].budgetThreshold, rules[i].budgetThreshold);
  }
}

TEST_F(AutomationStores, EmptyListsAreTwoBytes) {
  AutomationStore::save({}, *defaults);
  NotificationSnoozeStore::save({}, *defaults);
  EXPECT_EQ(stored(AutomationStore::kKey), "[]");
  EXPECT_EQ(stored(NotificationSnoozeStore::kKey), "[]");
  EXPECT_TRUE(AutomationStore::load(*defaults).empty());
  EXPECT_TRUE(NotificationSnoozeStore::load(*defaults).empty());
  EXPECT_TRUE(AutomationStore::load(*reopen()).empty());
}

TEST_F(AutomationStores, ANonFiniteThresholdWritesNothing) {
  const std::vector<AutomationRule> kept = {AutomationRule(QUuid::createUuid(), true, u"Kept"_qs,
                                                           AutomationEvent::host, {}, AutomationActionKind::shell,
                                                           u"true"_qs, {}, {}, u"cost-per-hour"_qs, 3)};
  // Puts a readable list in place first, so that the refused saves below have something they could
  // damage.
  AutomationStore::save(kept, *defaults);
  const std::string before = stored(AutomationStore::kKey);
  // JSON has no number for NaN or either infinity, so a list holding one of them cannot be
  // written, and the stored bytes must stay as they were.
  for (const double threshold : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()}) {
    std::vector<AutomationRule> rules = kept;
    rules.push_back(AutomationRule(QUuid::createUuid(), true, u"Bad"_qs, AutomationEvent::agentBudget, {},
                                   AutomationActionKind::shell, {}, {}, {}, u"cost-per-hour"_qs, threshold));
    AutomationStore::save(rules, *defaults);
    EXPECT_EQ(stored(AutomationStore::kKey), before);
  }
  // The stored list still decodes, so a refused save must not set it aside either.
  EXPECT_FALSE(defaults->contains(unreadableKey(AutomationStore::kKey)));
}

TEST_F(AutomationStores, SnoozeListsThatLoadEmptyAndTheLimits) {
  struct Case {
    const char* why;
    std::string bytes;
    std::optional<std::uint64_t> until;  // none: the list loads empty
  };
  // until goes in as raw JSON, and an empty one leaves out the key: 1.5 gives "untilMillis":1.5,
  // while the text case brings its own quotes.
  const auto snooze = [](const std::string& until) {
    return "[{\"bundleId\":\"org.gnome.Terminal\",\"displayName\":\"Terminal\"" +
           (until.empty() ? std::string() : ",\"untilMillis\":" + until) + "}]";
  };
  // The limits are those of std::uint64_t: 18446744073709551615 loads exactly, which a detour
  // through double would not allow, and one more empties the list. 1e3 is refused although it
  // equals 1000, so the written form counts as well as the value.
  const Case cases[] = {
      {"zero", snooze("0"), 0},
      {"largest", snooze("18446744073709551615"), std::numeric_limits<std::uint64_t>::max()},
      {"missing", snooze(""), std::nullopt},
      {"null", snooze("null"), std::nullopt},
      {"negative", snooze("-1"), std::nullopt},
      {"fraction", snooze("1.5"), std::nullopt},
      {"exponent", snooze("1e3"), std::nullopt},
      {"beyond u64", snooze("18446744073709551616"), std::nullopt},
      {"text", snooze("\"5\""), std::nullopt},
      {"bundleId missing", "[{\"displayName\":\"T\",\"untilMillis\":5}]", std::nullopt},
      {"displayName as number", "[{\"bundleId\":\"a\",\"displayName\":1,\"untilMillis\":5}]", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto snoozes = snoozesFrom(c.bytes);
    // until is an optional, so the zero case holds a value, skips this branch and must load one
    // snooze.
    if (!c.until) {
      EXPECT_TRUE(snoozes.empty()) << c.why;
      continue;
    }
    ASSERT_EQ(snoozes.size(), 1u) << c.why;
    EXPECT_EQ(snoozes.front().untilMillis, *c.until) << c.why;
    EXPECT_EQ(snoozes.front().id(), u"org.gnome.Terminal");
  }
}

TEST_F(AutomationStores, SnoozesRoundTrip) {
  // The second snooze pairs an empty display name with the largest time, so neither may be taken
  // for a missing value.
  const std::vector<NotificationSnooze> snoozes = {
      NotificationSnooze(u"org.mozilla.firefox"_qs, u"Firefox \u2013 Nightly"_qs, 1'765'000'000'000u),
      NotificationSnooze(u"x"_qs, {}, std::numeric_limits<std::uint64_t>::max())};
  NotificationSnoozeStore::save(snoozes, *defaults);
  // Fixes the key order and the compact form. The cut falls inside the dash: 58 bytes come before
  // it, so the first two of its three bytes are compared, enough to show that it is stored as
  // UTF-8 and not as an escape.
  EXPECT_EQ(stored(NotificationSnoozeStore::kKey).substr(0, 60),
            std::string("[{\"bundleId\":\"org.mozilla.firefox\",\"displayName\":\"Firefox \xE2\x80\x93 Nightly\"")
                .substr(0, 60));
  const auto loaded = NotificationSnoozeStore::load(*reopen());
  ASSERT_EQ(loaded.size(), 2u);
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    EXPECT_EQ(loaded[i].bundleId, snoozes[i].bundleId);
    EXPECT_EQ(loaded[i].displayName, snoozes[i].displayName);
    EXPECT_EQ(loaded[i].untilMillis, snoozes[i].untilMillis);
  }
}

TEST_F(AutomationStores, AnUndecodableListIsKeptWhenASaveReplacesIt) {
  // Rules from a newer version: one event kind this one does not know.
  const std::string newer = "[" + ruleJson() + "," + ruleWith("event", "\"display-sleep\"") + "]";
  // Only the second rule in newer is unknown; the first would load by itself. The whole text must
  // be kept, not just the part that failed.
  storeRaw(AutomationStore::kKey, newer);
  const std::string snoozes = "[{\"bundleId\":\"a\",\"displayName\":\"A\",\"untilMillis\":-5}]";
  storeRaw(NotificationSnoozeStore::kKey, snoozes);
  // Both lists look empty from here on, so the saves below know nothing of the old entries and
  // pass only the new ones.
  EXPECT_TRUE(AutomationStore::load(*defaults).empty());
  EXPECT_TRUE(NotificationSnoozeStore::load(*defaults).empty());

  // The user adds a rule and a snooze to the empty lists.
  AutomationStore::save({AutomationRule(QUuid::createUuid(), true, u"New"_qs, AutomationEvent::any, {},
                                        AutomationActionKind::shell, u"true"_qs, {}, {}, u"cost-per-hour"_qs, 0)},
                        *defaults);
  NotificationSnoozeStore::save({NotificationSnooze(u"b"_qs, u"B"_qs, 9)}, *defaults);

  // Reads through a fresh UserDefaults, so the new lists and the kept ones must all have reached
  // the folder.
  const auto reopened = reopen();
  const auto keptRules = reopened->dataValue(unreadableKey(AutomationStore::kKey));
  ASSERT_TRUE(keptRules);
  EXPECT_EQ(keptRules->toStdString(), newer);
  // The key is spelled out here instead of built with unreadableKey, so a change to the name under
  // which lists are kept would show.
  const auto keptSnoozes = reopened->dataValue(u"halvern.notificationSnoozes.unreadable");
  ASSERT_TRUE(keptSnoozes);
  EXPECT_EQ(keptSnoozes->toStdString(), snoozes);
  // One entry each: the readable rule in newer is not merged into the saved list.
  ASSERT_EQ(AutomationStore::load(*reopened).size(), 1u);
  ASSERT_EQ(NotificationSnoozeStore::load(*reopened).size(), 1u);

  // A list that decodes is replaced without a copy; the kept one stays as it was.
  AutomationStore::save({}, *defaults);
  // The list just replaced was the one-rule list. Had it been copied as well, it would have
  // overwritten newer, the sole remaining copy of the old rules.
  EXPECT_EQ(stored(unreadableKey(AutomationStore::kKey)), newer);
  EXPECT_EQ(stored(AutomationStore::kKey), "[]");
}

TEST_F(AutomationStores, DecodableListsLeaveNoCopy) {
  // This save finds no stored list and the next one finds a list that decodes; neither may create
  // the key for kept bytes. The snoozes go through the same two steps.
  AutomationStore::save({AutomationRule(QUuid::createUuid(), true, u"A"_qs, AutomationEvent::any, {},
                                        AutomationActionKind::shell, {}, {}, {}, u"cost-per-hour"_qs, 0)},
                        *defaults);
  AutomationStore::save({}, *defaults);
  NotificationSnoozeStore::save({NotificationSnooze(u"b"_qs, u"B"_qs, 9)}, *defaults);
  NotificationSnoozeStore::save({}, *defaults);
  EXPECT_FALSE(defaults->contains(unreadableKey(AutomationStore::kKey)));
  EXPECT_FALSE(defaults->contains(unreadableKey(NotificationSnoozeStore::kKey)));
}

}  // namespace
}  // namespace halvern_ui
