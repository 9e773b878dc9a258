// halvern/ui/settings/choice_lists.h
//
// The settings that are a choice from a fixed list, each stored as its case's raw text.
// A text names a case only when it equals the raw text exactly (letter case included, no
// trimming); the settings store puts its default in place of a text that names none.
//
//   auto profile = fromRawValue<CollectionProfile>(u"full");    // CollectionProfile::full
//   QString stored = rawValue(MonitorMetricCardFocus::wakeups);  // "wakeups"
//   for (auto placement : allCases<MonitorMetricCardPlacement>()) menu.add(title(placement));
//
// The enumerations are registered with Qt's meta-object system for QML.
#pragma once

#include <QObject>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace halvern_ui {

// A namespace of its own, so its meta-object is distinct from any other part's.
namespace settings_choices {
Q_NAMESPACE

// Privacy tier of JSON exports and support bundles.
enum class ExportPrivacyTier { redacted, operatorMode, full };
Q_ENUM_NS(ExportPrivacyTier)

// How much the engine collects.
enum class CollectionProfile { balanced, full };
Q_ENUM_NS(CollectionProfile)

// Where the monitor list places its row of metric rings.
enum class MonitorMetricCardPlacement { top, left, right, bottom };
Q_ENUM_NS(MonitorMetricCardPlacement)

// Which ring the monitor list shows at full width; all: none singled out.
enum class MonitorMetricCardFocus { all, friction, cpu, memory, disk, network, wakeups, gpu };
Q_ENUM_NS(MonitorMetricCardFocus)

}  // namespace settings_choices

using settings_choices::CollectionProfile;
using settings_choices::ExportPrivacyTier;
using settings_choices::MonitorMetricCardFocus;
using settings_choices::MonitorMetricCardPlacement;

// The case's raw text, its persisted form.
[[nodiscard]] QString rawValue(ExportPrivacyTier tier);
[[nodiscard]] QString rawValue(CollectionProfile profile);
[[nodiscard]] QString rawValue(MonitorMetricCardPlacement placement);
[[nodiscard]] QString rawValue(MonitorMetricCardFocus focus);

// The identity of a case: its raw text.
template <class Choice>
[[nodiscard]] QString id(Choice choice) {
  return rawValue(choice);
}

// The case whose raw text equals text, or none.
template <class Choice>
[[nodiscard]] std::optional<Choice> fromRawValue(QStringView text);
template <>
std::optional<ExportPrivacyTier> fromRawValue<ExportPrivacyTier>(QStringView text);
template <>
std::optional<CollectionProfile> fromRawValue<CollectionProfile>(QStringView text);
template <>
std::optional<MonitorMetricCardPlacement> fromRawValue<MonitorMetricCardPlacement>(QStringView text);
template <>
std::optional<MonitorMetricCardFocus> fromRawValue<MonitorMetricCardFocus>(QStringView text);

// Every case in declaration order.
template <class Choice>
[[nodiscard]] std::span<const Choice> allCases();
template <>
std::span<const ExportPrivacyTier> allCases<ExportPrivacyTier>();
template <>
std::span<const CollectionProfile> allCases<CollectionProfile>();
template <>
std::span<const MonitorMetricCardPlacement> allCases<MonitorMetricCardPlacement>();
template <>
std::span<const MonitorMetricCardFocus> allCases<MonitorMetricCardFocus>();

// The captions the views show.
[[nodiscard]] QString title(MonitorMetricCardPlacement placement);
[[nodiscard]] QString title(MonitorMetricCardFocus focus);

// Whether the placement has room for one ring at full width: top and bottom.
[[nodiscard]] bool supportsFocusedMetric(MonitorMetricCardPlacement placement);

}  // namespace halvern_ui
