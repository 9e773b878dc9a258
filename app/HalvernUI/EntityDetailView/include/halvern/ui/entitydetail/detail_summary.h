// halvern/ui/entitydetail/detail_summary.h
//
// What the detail pane's hero, summary and why blocks show, as plain values: the metric
// cards, a component's card and facts, the friction contributors, an AI agent's cost and
// sessions, memory and energy rows, the reasons, the recommendation cards and the
// attribution notes. Numbers are written in the C locale, byte counts by the monitor's
// shared formatters. Every text that comes from the engine stays as it came: the views
// show it as plain text.
//
//   for (const auto& card : halvern_ui::heroCards(entity)) ...           // 7 or 8 cards
//   halvern_ui::contributorRow(contributor, entity.friction.total_score);  // ratio, texts
//   halvern_ui::stopSessionId(entity.badges);                              // "abc" or none
//   halvern_ui::batteryShareLabel(2.0, snapshot);                          // "~38 min of ~3.8 h remaining"
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/reports/process_action_reports.h"

namespace halvern_ui {

// A metric card of the hero or of a component card. style names the card's tone:
// "friction", "cpu", "memory", "disk", "network" or "energy". The hero's "Charged
// Memory" card is no trend card (charged); its subtitle is its caption.
struct DetailMetricCard {
  Q_GADGET
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString value MEMBER value)
  Q_PROPERTY(QString subtitle MEMBER subtitle)
  Q_PROPERTY(QList<qreal> samples MEMBER samples)
  Q_PROPERTY(QString style MEMBER style)
  Q_PROPERTY(bool charged MEMBER charged)

 public:
  QString title;
  QString value;
  QString subtitle;
  QList<qreal> samples;
  QString style;
  bool charged = false;
  friend bool operator==(const DetailMetricCard&, const DetailMetricCard&) = default;
};

// A titled line: a fact of a component card, or a labelled row of a block.
struct DetailLine {
  Q_GADGET
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString value MEMBER value)

 public:
  QString title;
  QString value;
  friend bool operator==(const DetailLine&, const DetailLine&) = default;
};

// The grid of the hero and of the component cards: columns of at least 170, 8 apart.
struct DetailMetricColumns {
  double minimumWidth = 170;
  double spacing = 8;
};
[[nodiscard]] DetailMetricColumns detailMetricColumns();

// One friction contributor: its share of the total (0 to 1), the score and share texts,
// its colour and its detail (hasDetail when not empty).
struct ContributorRowLook {
  Q_GADGET
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(QString scoreText MEMBER scoreText)
  Q_PROPERTY(QString shareText MEMBER shareText)
  Q_PROPERTY(double ratio MEMBER ratio)
  Q_PROPERTY(int colour MEMBER colour)
  Q_PROPERTY(QString detail MEMBER detail)
  Q_PROPERTY(bool hasDetail MEMBER hasDetail)

 public:
  QString label;
  QString scoreText;
  QString shareText;
  double ratio = 0;
  int colour = 0;  // a ColourToken
  QString detail;
  bool hasDetail = false;
  friend bool operator==(const ContributorRowLook&, const ContributorRowLook&) = default;
};

// A ratio of a NaN or a negative quotient, or of a total that is not above 0, is 0.
[[nodiscard]] ContributorRowLook contributorRow(const halvern_bindings::FrictionContributor& contributor,
                                                double totalScore);
// "cpu" blue, "memory" green, ... by the exact key; the secondary colour for any other.
[[nodiscard]] ColourToken contributorColour(std::string_view key);
// The bar: width × ratio, never below 6 (a width or ratio that is not finite counts 0).
[[nodiscard]] double contributorBarWidth(double width, double ratio);

// A component's card: the headline detail (hasHeadlineDetail), the CPU text, the metric
// cards and the facts.
struct ComponentCardLook {
  Q_GADGET
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString headlineDetail MEMBER headlineDetail)
  Q_PROPERTY(bool hasHeadlineDetail MEMBER hasHeadlineDetail)
  Q_PROPERTY(QString cpuText MEMBER cpuText)
  Q_PROPERTY(QVariantList metricCards READ metricCardsData)
  Q_PROPERTY(QVariantList facts READ factsData)

 public:
  QString title;
  QString headlineDetail;
  bool hasHeadlineDetail = false;
  QString cpuText;
  std::vector<DetailMetricCard> metricCards;
  std::vector<DetailLine> facts;
  [[nodiscard]] QVariantList metricCardsData() const;
  [[nodiscard]] QVariantList factsData() const;
  friend bool operator==(const ComponentCardLook&, const ComponentCardLook&) = default;
};
[[nodiscard]] ComponentCardLook componentCard(const halvern_bindings::ComponentSnapshot& component);

// "last " + min(2 × samples, 300) + "s".
[[nodiscard]] std::string trendWindowText(std::size_t samples);
// Friction, CPU, Resident Memory, Charged Memory (only with a footprint), Disk Activity,
// Energy Impact, Network, Wakeups.
[[nodiscard]] std::vector<DetailMetricCard> heroCards(const halvern_bindings::EntitySnapshot& entity);

// "Total tokens" (input + output, saturating), "Estimated cost" ("$%.2f"), "Total runs".
[[nodiscard]] std::vector<DetailLine> aiCostRows(const halvern_bindings::AgentCostSummary& cost);

// One live agent session of an entity: an adapter-context component titled with " · ".
struct SessionComponentLook {
  Q_GADGET
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString detail MEMBER detail)
  Q_PROPERTY(bool hasStatus MEMBER hasStatus)
  Q_PROPERTY(QString status MEMBER status)
  Q_PROPERTY(bool hasBuildLine MEMBER hasBuildLine)
  Q_PROPERTY(QString buildLine MEMBER buildLine)
  Q_PROPERTY(bool hasRepoRoot MEMBER hasRepoRoot)
  Q_PROPERTY(QString repoRoot MEMBER repoRoot)

 public:
  QString title;
  QString detail;
  bool hasStatus = false;
  QString status;
  bool hasBuildLine = false;
  QString buildLine;
  bool hasRepoRoot = false;
  QString repoRoot;
  friend bool operator==(const SessionComponentLook&, const SessionComponentLook&) = default;
};
[[nodiscard]] std::vector<SessionComponentLook> sessionComponents(const halvern_bindings::EntitySnapshot& entity);
// The exact badge "tarnel-live" and at least one session component.
[[nodiscard]] bool showsSessionBox(const halvern_bindings::EntitySnapshot& entity);
// The same over badges and the sessionComponents already made from the same entity.
[[nodiscard]] bool showsSessionBox(const std::vector<std::string>& badges,
                                   const std::vector<SessionComponentLook>& sessions);
// "Tarnel build: v1.2 · beta · #abcdef1 · 2026-01-02"; none without any part.
[[nodiscard]] std::optional<std::string> tarnelBuildLine(const halvern_bindings::AdapterContextSnapshot& context);
// The first badge that begins with "ai-session:", with every "ai-session:" taken out.
[[nodiscard]] std::optional<std::string> stopSessionId(const std::vector<std::string>& badges);

// A block of labelled rows under a caption.
struct DetailRowsBlock {
  std::vector<DetailLine> rows;
  std::string caption;
  friend bool operator==(const DetailRowsBlock&, const DetailRowsBlock&) = default;
};
// "Resident", "Physical footprint" (with a footprint) and the caption that compares them.
[[nodiscard]] DetailRowsBlock memorySemantics(const halvern_bindings::EntitySnapshot& entity);

// The energy settings: price per kWh, grams of CO₂ per kWh, the currency symbol.
struct EnergyRates {
  double pricePerKwh = 0.15;
  double carbonGramsPerKwh = 480;
  std::string currency = "$";
};
// Power, Cost, Carbon and Battery for a positive finite rate; else no rows and the
// no-energy caption.
[[nodiscard]] DetailRowsBlock energyTranslation(const halvern_bindings::EntitySnapshot& entity,
                                                const EnergyRates& rates,
                                                const halvern_bindings::SystemSnapshot& snapshot);
// "on AC power", "~share of ~remaining remaining" on a nominal 11.4 V pack, or "—".
[[nodiscard]] std::string batteryShareLabel(double entityWatts, const halvern_bindings::SystemSnapshot& snapshot);

// Texts, or else the empty text that stands for them.
struct DetailTextList {
  std::vector<std::string> texts;
  std::string emptyText;
  friend bool operator==(const DetailTextList&, const DetailTextList&) = default;
};
[[nodiscard]] DetailTextList whyItMattersReasons(const halvern_bindings::EntitySnapshot& entity);
[[nodiscard]] std::vector<ContributorRowLook> whyItMattersContributors(const halvern_bindings::EntitySnapshot& entity);
[[nodiscard]] DetailTextList attributionCaveats(const halvern_bindings::EntitySnapshot& entity);
// Shown instead of cards when the entity carries no recommendation.
[[nodiscard]] std::string noRecommendationText();

// A recommendation's card: its tone by severity and, for a target pid and an exact
// process-action name, the preview button.
struct RecommendationCardLook {
  Q_GADGET
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString detail MEMBER detail)
  Q_PROPERTY(int tone MEMBER tone)
  Q_PROPERTY(bool hasAction MEMBER hasAction)
  Q_PROPERTY(QString actionLabel MEMBER actionLabel)
  Q_PROPERTY(QString actionSymbol MEMBER actionSymbol)

 public:
  QString title;
  QString detail;
  int tone = 0;  // a ColourToken
  bool hasAction = false;
  QString actionLabel;
  QString actionSymbol;
  std::optional<ProcessActionKind> action;
  std::uint32_t targetPid = 0;
  friend bool operator==(const RecommendationCardLook&, const RecommendationCardLook&) = default;
};
[[nodiscard]] RecommendationCardLook recommendationCard(const halvern_bindings::Recommendation& recommendation);
// The kind's label, then ": " and the target when it is not empty.
[[nodiscard]] std::string recommendationActionLabel(ProcessActionKind kind, const std::optional<std::string>& target);

}  // namespace halvern_ui
