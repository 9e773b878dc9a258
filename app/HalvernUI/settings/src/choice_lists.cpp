#include "halvern/ui/settings/choice_lists.h"

#include "halvern/ui/common/choice_table.h"

#include <array>
#include <string_view>

namespace halvern_ui {
namespace {


using Tier = ExportPrivacyTier;
using Profile = CollectionProfile;
using Placement = MonitorMetricCardPlacement;
using Focus = MonitorMetricCardFocus;

constexpr std::array<ChoiceRow<Tier>, 3> kTierRows{{
    {Tier::redacted, u"redacted", u""},
    {Tier::operatorMode, u"operator", u""},
    {Tier::full, u"full", u""},
}};
constexpr std::array<ChoiceRow<Profile>, 2> kProfileRows{{
    {Profile::balanced, u"balanced", u""},
    {Profile::full, u"full", u""},
}};
constexpr std::array<ChoiceRow<Placement>, 4> kPlacementRows{{
    {Placement::top, u"top", u"Top"},
    {Placement::left, u"left", u"Left"},
    {Placement::right, u"right", u"Right"},
    {Placement::bottom, u"bottom", u"Bottom"},
}};
constexpr std::array<ChoiceRow<Focus>, 8> kFocusRows{{
    {Focus::all, u"all", u"All rings"},
    {Focus::friction, u"friction", u"Friction"},
    {Focus::cpu, u"cpu", u"CPU"},
    {Focus::memory, u"memory", u"Memory"},
    {Focus::disk, u"disk", u"Disk"},
    {Focus::network, u"network", u"Network"},
    {Focus::wakeups, u"wakeups", u"Wakeups"},
    {Focus::gpu, u"gpu", u"GPU"},
}};

constexpr auto kTierCases = casesOf(kTierRows);
constexpr auto kProfileCases = casesOf(kProfileRows);
constexpr auto kPlacementCases = casesOf(kPlacementRows);
constexpr auto kFocusCases = casesOf(kFocusRows);

}  // namespace

QString rawValue(ExportPrivacyTier tier) { return staticText(rowOf(kTierRows, tier).raw); }
QString rawValue(CollectionProfile profile) { return staticText(rowOf(kProfileRows, profile).raw); }
QString rawValue(MonitorMetricCardPlacement placement) {
  return staticText(rowOf(kPlacementRows, placement).raw);
}
QString rawValue(MonitorMetricCardFocus focus) { return staticText(rowOf(kFocusRows, focus).raw); }

template <>
std::optional<ExportPrivacyTier> fromRawValue<ExportPrivacyTier>(QStringView text) {
  return choiceNamed(kTierRows, text);
}
template <>
std::optional<CollectionProfile> fromRawValue<CollectionProfile>(QStringView text) {
  return choiceNamed(kProfileRows, text);
}
template <>
std::optional<MonitorMetricCardPlacement> fromRawValue<MonitorMetricCardPlacement>(QStringView text) {
  return choiceNamed(kPlacementRows, text);
}
template <>
std::optional<MonitorMetricCardFocus> fromRawValue<MonitorMetricCardFocus>(QStringView text) {
  return choiceNamed(kFocusRows, text);
}

template <>
std::span<const ExportPrivacyTier> allCases<ExportPrivacyTier>() { return kTierCases; }
template <>
std::span<const CollectionProfile> allCases<CollectionProfile>() { return kProfileCases; }
template <>
std::span<const MonitorMetricCardPlacement> allCases<MonitorMetricCardPlacement>() {
  return kPlacementCases;
}
template <>
std::span<const MonitorMetricCardFocus> allCases<MonitorMetricCardFocus>() { return kFocusCases; }

QString title(MonitorMetricCardPlacement placement) {
  return staticText(rowOf(kPlacementRows, placement).label);
}
QString title(MonitorMetricCardFocus focus) { return staticText(rowOf(kFocusRows, focus).label); }

bool supportsFocusedMetric(MonitorMetricCardPlacement placement) {
  return placement == Placement::top || placement == Placement::bottom;
}

}  // namespace halvern_ui
