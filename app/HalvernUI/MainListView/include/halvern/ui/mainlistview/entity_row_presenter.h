// halvern/ui/mainlistview/entity_row_presenter.h
//
// What the entity and group rows, the header buttons, the origin chips and the section
// captions show, computed in C++ so the rows only draw: symbols, colours as tokens,
// column texts and help texts. Everything reads only its arguments; the current time is
// passed in.
//
//   auto row = halvern_ui::entityRowData(entity, nowMillis);   // the EntityRow's `row`
//   halvern_ui::distinctRemoteHosts(entity);                   // {"10.0.0.2", "2001:db8::1"}
#pragma once

#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/mainlistview/monitor_list_model.h"
#include "halvern/ui/mainlistview/process_origin.h"

namespace halvern_ui {

[[nodiscard]] std::string_view entityKindSymbol(halvern_bindings::EntityKind kind);
[[nodiscard]] ColourToken frictionColour(double score);
[[nodiscard]] double frictionBackgroundOpacity(double score, bool isSelected, bool isHovered);
inline constexpr std::uint64_t kNewlyLaunchedMillis = 30'000;
[[nodiscard]] bool isNewlyLaunched(std::uint64_t newestProcessStartMillis, std::uint64_t nowMillis);

// The hosts of the remote endpoints, first appearance first: "[addr]:port" gives addr,
// "host:port" host, and a text with two or more colons and no brackets is one IPv6 host.
[[nodiscard]] std::vector<std::string> distinctRemoteHosts(const halvern_bindings::EntitySnapshot& entity);
[[nodiscard]] std::string remoteHostsHelpText(std::span<const std::string> hosts);

struct ReputationChip {
  std::string label;
  ColourToken colour;
  friend bool operator==(const ReputationChip&, const ReputationChip&) = default;
};
[[nodiscard]] std::optional<ReputationChip> reputationChip(const halvern_bindings::EntitySnapshot& entity);
[[nodiscard]] std::int64_t entityProcessCount(const halvern_bindings::EntitySnapshot& entity);

// Column texts: "%.1f%%", memory through the binary formatter, wakeups "%.0f/s" from 100
// up else "%.1f/s", counts "%lld".
[[nodiscard]] std::string cpuText(float percent);
[[nodiscard]] std::string memoryText(std::uint64_t bytes);
[[nodiscard]] std::string entityMemoryText(const halvern_bindings::EntitySnapshot& entity);
[[nodiscard]] std::string wakeupsText(float perSecond);
[[nodiscard]] std::string countText(std::int64_t count);

[[nodiscard]] std::string rowHelpText(const halvern_bindings::EntitySnapshot& entity, const ProcessOriginSummary& origin);
[[nodiscard]] std::string groupHelpText(const EntityGroup& group, const ProcessOriginSummary& origin);

struct HeaderColumn {
  MonitorSortColumn column;
  std::string_view identifier;  // "name", "cpu", …
  std::string_view title;
  int width;  // 0: the rest of the row
  std::string_view tooltip;
};
[[nodiscard]] std::span<const HeaderColumn> headerColumns();

struct OriginChipStyle {
  std::string_view title;
  std::string_view symbol;
  ColourToken colour;
};
[[nodiscard]] OriginChipStyle originChipStyle(ProcessOriginKind kind);

[[nodiscard]] QString sectionEyebrowText(const QString& text);

// Everything one row draws, keyed as the QML rows read it.
[[nodiscard]] QVariantMap entityRowData(const halvern_bindings::EntitySnapshot& entity, std::uint64_t nowMillis,
                                        const ProcessOriginClassifier& classifier = standardProcessOriginClassifier());
[[nodiscard]] QVariantMap groupRowData(const EntityGroup& group,
                                       const ProcessOriginClassifier& classifier = standardProcessOriginClassifier());
[[nodiscard]] QVariantMap originChipData(const ProcessOriginSummary& summary);

}  // namespace halvern_ui
