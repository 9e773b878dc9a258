// The four choice lists: raw texts, exact matching, order, captions.
#include "halvern/ui/settings/choice_lists.h"

#include <gtest/gtest.h>

#include <QMetaEnum>

#include <string>
#include <vector>

namespace halvern_ui {
namespace {

// Walks allCases in its own order, so a comparison with a literal list checks the order of the
// cases along with their texts.
template <class Choice>
std::vector<QString> rawTexts() {
  std::vector<QString> texts;
  for (const Choice choice : allCases<Choice>()) texts.push_back(rawValue(choice));
  return texts;
}

// Goes from case to raw text and back, so two cases sharing one text would fail here: the lookup
// could give only one of them. The id of a case must be the same text.
template <class Choice>
void expectEveryRawTextNamesItsCase() {
  for (const Choice choice : allCases<Choice>()) {
    EXPECT_EQ(fromRawValue<Choice>(rawValue(choice)), choice) << rawValue(choice).toStdString();
    EXPECT_EQ(id(choice), rawValue(choice));
  }
  EXPECT_EQ(fromRawValue<Choice>(u""), std::nullopt);
}

// The settings file stores these texts, for example "balanced" for the collection profile. A
// changed text would no longer match values saved earlier, which then load as the default or by a
// fallback rule.
TEST(ChoiceLists, RawTextsInDeclarationOrder) {
  EXPECT_EQ(rawTexts<ExportPrivacyTier>(), (std::vector<QString>{"redacted", "operator", "full"}));
  EXPECT_EQ(rawTexts<CollectionProfile>(), (std::vector<QString>{"balanced", "full"}));
  EXPECT_EQ(rawTexts<MonitorMetricCardPlacement>(), (std::vector<QString>{"top", "left", "right", "bottom"}));
  EXPECT_EQ(rawTexts<MonitorMetricCardFocus>(),
            (std::vector<QString>{"all", "friction", "cpu", "memory", "disk", "network", "wakeups", "gpu"}));
  EXPECT_EQ(allCases<MonitorMetricCardFocus>().front(), MonitorMetricCardFocus::all);
  EXPECT_EQ(allCases<MonitorMetricCardFocus>().back(), MonitorMetricCardFocus::gpu);
  EXPECT_EQ(allCases<MonitorMetricCardPlacement>().front(), MonitorMetricCardPlacement::top);
  EXPECT_EQ(allCases<ExportPrivacyTier>()[1], ExportPrivacyTier::operatorMode);
}

TEST(ChoiceLists, EveryRawTextNamesItsCaseAndTheEmptyTextNone) {
  expectEveryRawTextNamesItsCase<ExportPrivacyTier>();
  expectEveryRawTextNamesItsCase<CollectionProfile>();
  expectEveryRawTextNamesItsCase<MonitorMetricCardPlacement>();
  expectEveryRawTextNamesItsCase<MonitorMetricCardFocus>();
}

TEST(ChoiceLists, MatchingIsExact) {
  // "full" is a raw text in both lists, so each variant is wrong only by letter case, a space, a
  // missing letter or a line break. Anything that trimmed, ignored case or matched prefixes would
  // let one through.
  for (const QString& text : {QString("Full"), QString(" full"), QString("full "), QString("FULL"),
                             QString("ful"), QString("full\n")}) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(fromRawValue<CollectionProfile>(text), std::nullopt);
    EXPECT_EQ(fromRawValue<ExportPrivacyTier>(text), std::nullopt);
  }
  EXPECT_EQ(fromRawValue<CollectionProfile>(u"full"), CollectionProfile::full);
  EXPECT_EQ(fromRawValue<ExportPrivacyTier>(u"full"), ExportPrivacyTier::full);
  // The case's name is no raw text: only "operator" names operatorMode.
  EXPECT_EQ(fromRawValue<ExportPrivacyTier>(u"operatorMode"), std::nullopt);
  EXPECT_EQ(fromRawValue<ExportPrivacyTier>(u"operator"), ExportPrivacyTier::operatorMode);
  EXPECT_EQ(fromRawValue<MonitorMetricCardFocus>(u"ram"), std::nullopt);
  EXPECT_EQ(fromRawValue<MonitorMetricCardPlacement>(u"middle"), std::nullopt);
}

// The captions are separate from the raw texts: the focus "all" is shown as "All rings". A focused
// metric is supported above and below, but not at the two sides.
TEST(ChoiceLists, CaptionsAndTheFocusedMetric) {
  struct PlacementRow {
    MonitorMetricCardPlacement placement;
    const char* title;
    bool focused;
  };
  for (const auto& row : {PlacementRow{MonitorMetricCardPlacement::top, "Top", true},
                          PlacementRow{MonitorMetricCardPlacement::left, "Left", false},
                          PlacementRow{MonitorMetricCardPlacement::right, "Right", false},
                          PlacementRow{MonitorMetricCardPlacement::bottom, "Bottom", true}}) {
    EXPECT_EQ(title(row.placement), QString(row.title));
    EXPECT_EQ(supportsFocusedMetric(row.placement), row.focused) << row.title;
  }
  std::vector<QString> focusTitles;
  // Collecting the captions through allCases ties their order to the declaration order, so a new
  // case without an entry in the list below fails the test.
  for (const auto focus : allCases<MonitorMetricCardFocus>()) focusTitles.push_back(title(focus));
  EXPECT_EQ(focusTitles, (std::vector<QString>{"All rings", "Friction", "CPU", "Memory", "Disk", "Network",
                                                "Wakeups", "GPU"}));
}

// The meta-object system knows the C++ names of the cases, not their raw texts: value 1 of the
// privacy tier is "operatorMode" here, while its raw text is "operator".
TEST(ChoiceLists, TheEnumerationsAreKnownToTheMetaObjectSystem) {
  const QMetaEnum profile = QMetaEnum::fromType<CollectionProfile>();
  ASSERT_TRUE(profile.isValid());
  // The key counts are fixed numbers, so adding a case to an enumeration means changing them here
  // too.
  EXPECT_EQ(profile.keyCount(), 2);
  EXPECT_STREQ(profile.valueToKey(static_cast<int>(CollectionProfile::full)), "full");
  EXPECT_EQ(QMetaEnum::fromType<MonitorMetricCardFocus>().keyCount(), 8);
  EXPECT_EQ(QMetaEnum::fromType<MonitorMetricCardPlacement>().keyCount(), 4);
  EXPECT_STREQ(QMetaEnum::fromType<ExportPrivacyTier>().valueToKey(1), "operatorMode");
}

}  // namespace
}  // namespace halvern_ui
