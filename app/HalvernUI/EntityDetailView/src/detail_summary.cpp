/*
 * Builds the display models for the summary part of the detail pane from an entity snapshot:
 * metric cards, component cards, contributor rows, session rows, memory and energy blocks and
 * recommendation cards. The functions keep no state between calls; each reads its arguments and
 * returns finished texts with flags for the optional parts. Missing data mostly shows up as a card
 * or row left out, or as a caption in its place, so views must not count on fixed positions.
 * Energy figures go from nanojoules per second to watts once, and the battery share is then worked
 * out against the sum over the whole snapshot.
 */
#include "halvern/ui/entitydetail/detail_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "detail_texts.h"
#include "halvern/ui/appstate/energy_translation.h"
#include "halvern/ui/entitydetail/entity_detail.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui {

using halvern_bindings::AttributionConfidence;
using halvern_bindings::ComponentKind;
using halvern_bindings::RecommendationSeverity;

namespace {

using detail_texts::confidenceText;
using detail_texts::detailText;
using detail_texts::joinedTexts;
using detail_texts::kDot;
using detail_texts::saturatingSum;

std::string bytes(std::uint64_t value) { return MonitorByteFormatters::binary().format(value); }
// The "/s" is added here, so callers pass a bare per-second byte count and add no unit of their
// own.
std::string rate(std::uint64_t value) { return MonitorByteFormatters::rate().format(value) + "/s"; }

// A template because the trend series differ in element type. Order and length are kept; a 64-bit
// integer above 2^53 may lose its lowest digits on the way to qreal.
template <class T>
QList<qreal> samplesOf(const std::vector<T>& values) {
  QList<qreal> out;
  out.reserve(static_cast<qsizetype>(values.size()));
  for (const T value : values) out.push_back(static_cast<qreal>(value));
  return out;
}

DetailMetricCard card(std::string_view title, const std::string& value, const std::string& subtitle,
                      QList<qreal> samples, std::string_view style) {
  // The final false is the charged flag, which heroCards sets afterwards on its footprint card.
  return {detailText(title), detailText(value), detailText(subtitle), std::move(samples), detailText(style), false};
}

// The component kind's case name in words, split before each capital and each word
// capitalised ("adapterContext" gives "Adapter Context").
QString kindSubtitle(ComponentKind kind) {
  const QString name = detailText(halvern_bindings::caseName(kind));
  QString words;
  for (const QChar c : name) {
    // The isEmpty test stops a leading capital from putting a space in front of the first word.
    // Each further capital starts a new word, so a run of capitals would be split letter by
    // letter.
    if (c.isUpper() && !words.isEmpty()) words += QLatin1Char(' ');
    words += c;
  }
  return capitalizeWords(words);
}

// The first n code points of text.
std::string leadingCodePoints(const std::string& text, qsizetype n) {
  // The count runs over UTF-16 rather than the UTF-8 bytes, so the cut can't fall inside a
  // multi-byte character.
  const QString whole = QString::fromStdString(text);
  qsizetype at = 0;
  for (qsizetype count = 0; at < whole.size() && count < n; ++count) {
    // A surrogate pair is one code point in two units and is stepped over whole. A high surrogate
    // in the last position counts as one unit, which keeps the index within the text.
    at += (whole.at(at).isHighSurrogate() && at + 1 < whole.size()) ? 2 : 1;
  }
  return whole.left(at).toStdString();
}

}  // namespace

DetailMetricColumns detailMetricColumns() { return {}; }

// Keys are matched exactly, including case. An unknown or new key falls through to the secondary
// colour, so it still gets a drawable row.
ColourToken contributorColour(std::string_view key) {
  if (key == "cpu") return ColourToken::blue;
  if (key == "memory") return ColourToken::green;
  if (key == "pressure") return ColourToken::orange;
  if (key == "disk") return ColourToken::pink;
  if (key == "network") return ColourToken::teal;
  if (key == "wakeups") return ColourToken::red;
  if (key == "foreground") return ColourToken::purple;
  return ColourToken::secondary;
}

// A score of 12 in a total of 48 gives ratio 0.25 and "25% of score". A score of 60 in the same
// total is capped at ratio 1 and "100% of score", although scoreText still shows the full 60.0. A
// total that is zero, negative or NaN leaves the ratio at 0 and avoids the division.
ContributorRowLook contributorRow(const halvern_bindings::FrictionContributor& contributor, double totalScore) {
  double ratio = 0;
  if (totalScore > 0) {
    const double quotient = static_cast<double>(contributor.score) / totalScore;
    // A NaN quotient fails the test as a negative one does: no share.
    if (quotient >= 0) ratio = std::min(quotient, 1.0);
  }
  ContributorRowLook row;
  row.label = QString::fromStdString(contributor.label);
  row.scoreText = QString::fromStdString(formatFixed(contributor.score, 1));
  // A plain "0%" marks a total that can't be divided by. With a positive total and no share the
  // text reads "0% of score".
  row.shareText = totalScore > 0 ? QString::fromStdString(formatFixed(ratio * 100, 0) + "% of score")
                                 : QStringLiteral("0%");
  row.ratio = ratio;
  row.colour = static_cast<int>(contributorColour(contributor.key));
  row.detail = QString::fromStdString(contributor.detail);
  row.hasDetail = !contributor.detail.empty();
  return row;
}

double contributorBarWidth(double width, double ratio) {
  const double span = std::isfinite(width) ? width : 0;
  const double share = std::isfinite(ratio) ? ratio : 0;
  return std::max(6.0, span * share);
}

// Wraps each card in a QVariant so that QML can read the list. The result is a copy in the same
// order, so changing it leaves the look untouched; factsData does the same for the facts.
QVariantList ComponentCardLook::metricCardsData() const {
  QVariantList out;
  for (const auto& card : metricCards) out.push_back(QVariant::fromValue(card));
  return out;
}

QVariantList ComponentCardLook::factsData() const {
  QVariantList out;
  for (const auto& fact : facts) out.push_back(QVariant::fromValue(fact));
  return out;
}

ComponentCardLook componentCard(const halvern_bindings::ComponentSnapshot& component) {
  ComponentCardLook look;
  look.title = QString::fromStdString(component.title);
  // The detail is dropped when it merely repeats the command line, which appears further down as
  // the "Command" fact. An empty detail gives no headline either.
  look.hasHeadlineDetail = !component.detail.empty() &&
                           (!component.command_line || component.detail != *component.command_line);
  if (look.hasHeadlineDetail) look.headlineDetail = QString::fromStdString(component.detail);
  look.cpuText = QString::fromStdString(formatFixed(component.cpu_percent, 1) + "% CPU");

  const auto memory = static_cast<qreal>(component.memory_bytes);
  // A component has one reading and no history, so the value is given twice to form a flat
  // two-point series. A zero reading gives an empty series, but the card itself stays.
  look.metricCards.push_back(card("Resident", bytes(component.memory_bytes), "component resident memory",
                                  component.memory_bytes > 0 ? QList<qreal>{memory, memory} : QList<qreal>{},
                                  "memory"));
  if (component.memory_physical_footprint_bytes > 0) {
    look.metricCards.push_back(card("Footprint", bytes(component.memory_physical_footprint_bytes),
                                    "Linux task footprint",
                                    {static_cast<qreal>(component.memory_physical_footprint_bytes)}, "memory"));
  }
  const auto cpu = static_cast<qreal>(component.cpu_percent);
  DetailMetricCard cpuCard = card("CPU", formatFixed(component.cpu_percent, 1) + "%", {},
                                  component.cpu_percent > 0 ? QList<qreal>{cpu, cpu} : QList<qreal>{}, "cpu");
  // The subtitle is set after card() because kindSubtitle already returns a QString, while card()
  // takes a std::string.
  cpuCard.subtitle = kindSubtitle(component.kind);
  look.metricCards.push_back(std::move(cpuCard));
  // This binds a reference to the optional and tests it, so a component without adapter context
  // skips both cards. Zero traffic or disk throughput leaves out its card too, in contrast to the
  // CPU and Resident cards above.
  if (const auto& context = component.adapter_context) {
    const auto network = saturatingSum(context->network_receive_bps, context->network_send_bps);
    if (network > 0) {
      look.metricCards.push_back(
          card("Network", rate(network), "adapter-attributed traffic", {static_cast<qreal>(network)}, "network"));
    }
    const auto disk = saturatingSum(context->disk_read_bps, context->disk_write_bps);
    if (disk > 0) {
      look.metricCards.push_back(
          card("Disk", rate(disk), "adapter-attributed throughput", {static_cast<qreal>(disk)}, "disk"));
    }
  }

  // The facts are appended in the order they are meant to be read, so moving one of the calls
  // below moves its row.
  auto fact = [&look](std::string_view title, const std::string& value) {
    look.facts.push_back({detailText(title), QString::fromStdString(value)});
  };
  // A missing value gives no row, but one that is present and empty still gives a row with blank
  // text.
  auto optionalFact = [&fact](std::string_view title, const std::optional<std::string>& value) {
    if (value) fact(title, *value);
  };
  if (const auto& provenance = component.provenance) {
    fact("Provenance", detailProvenanceLabel(*provenance));
    fact("Attribution Confidence", std::string(confidenceText(provenance->confidence)));
    if (!provenance->rule.empty()) fact("Attribution Rule", provenance->rule);
  }
  if (const auto& context = component.adapter_context) {
    optionalFact("Status", context->status);
    optionalFact("URL", context->url);
    optionalFact("Workspace", context->workspace_path);
    optionalFact("Repo Root", context->repo_root);
    optionalFact("Image", context->image_name);
    optionalFact("Session", context->session_id);
    // A count that is present is listed even when it is zero, for instance "0 processes". The row
    // goes away when neither count was given.
    std::vector<std::string> counts;
    if (context->process_count) counts.push_back(std::to_string(*context->process_count) + " processes");
    if (context->connection_count) counts.push_back(std::to_string(*context->connection_count) + " connections");
    if (!counts.empty()) fact("Counts", joinedTexts(counts));
    if (!context->ports.empty()) fact("Ports / Connections", joinedTexts(context->ports));
    if (context->memory_limit_bytes > 0) fact("Memory Limit", bytes(context->memory_limit_bytes));
    if (context->js_heap_total_bytes > 0) fact("JS Heap Capacity", bytes(context->js_heap_total_bytes));
    // One figure above zero is enough for the row, and the others are then printed as they are:
    // 1200 nodes alone gives "1200 nodes · 0 docs · 0 frames".
    if (context->dom_nodes > 0 || context->documents > 0 || context->frames > 0) {
      fact("DOM Footprint", std::to_string(context->dom_nodes) + " nodes · " + std::to_string(context->documents) +
                                " docs · " + std::to_string(context->frames) + " frames");
    }
  }
  if (component.process_id) fact("PID", std::to_string(*component.process_id));
  optionalFact("Parent", component.parent_summary);
  optionalFact("Launched By", component.launched_by);
  optionalFact("Executable", component.executable_path);
  optionalFact("Command", component.command_line);
  optionalFact("Working Directory", component.cwd);
  return look;
}

std::string trendWindowText(std::size_t samples) {
  // Each sample stands for two seconds, so 30 samples give "last 60s". From 150 samples on the
  // text stays at 300 seconds, and taking that branch first also keeps the multiplication from
  // overflowing.
  const std::size_t seconds = samples >= 150 ? 300 : samples * 2;
  return "last " + std::to_string(seconds) + "s";
}

// The cards come out in display order. Charged Memory is the one card that may be absent, so the
// cards after it shift by one position from entity to entity.
std::vector<DetailMetricCard> heroCards(const halvern_bindings::EntitySnapshot& entity) {
  const auto& metrics = entity.metrics;
  const auto& trend = entity.trend;
  // The generic parameter lets one lambda measure series of different element types. Each card
  // uses the length of its own series, so the windows named on the cards may differ.
  const auto window = [](const auto& series) { return trendWindowText(series.size()); };
  std::vector<DetailMetricCard> cards;
  cards.push_back(card("Friction", formatFixed(entity.friction.total_score, 1),
                       "recent score · " + window(trend.friction), samplesOf(trend.friction), "friction"));
  cards.push_back(card("CPU", formatFixed(metrics.cpu_percent, 1) + "%",
                       std::string(metrics.is_foreground ? "frontmost app" : "backgrounded app") + " · " +
                           window(trend.cpu_percent),
                       samplesOf(trend.cpu_percent), "cpu"));
  cards.push_back(card("Resident Memory", bytes(metrics.memory_resident_bytes),
                       std::to_string(metrics.process_count) + " grouped processes · " +
                           window(trend.memory_resident_bytes),
                       samplesOf(trend.memory_resident_bytes), "memory"));
  // Zero means no footprint was reported, and a card showing zero bytes would claim a measurement.
  // The card has no trend behind it, hence the empty samples and a subtitle without a time window.
  if (metrics.memory_physical_footprint_bytes > 0) {
    DetailMetricCard charged = card("Charged Memory", bytes(metrics.memory_physical_footprint_bytes),
                                    "Linux physical footprint across grouped processes", {}, "memory");
    charged.charged = true;
    cards.push_back(std::move(charged));
  }
  cards.push_back(card("Disk Activity", rate(saturatingSum(metrics.disk_read_bps, metrics.disk_write_bps)),
                       "read + write throughput · " + window(trend.disk_activity_bps),
                       samplesOf(trend.disk_activity_bps), "disk"));
  // The score comes from CPU time and wake-ups; only a kernel energy counter measures power.
  const double nanowatts = metrics.energy_nj_per_s;
  // Zero, negative, NaN and infinite readings all count as not measured. This affects the subtitle
  // alone; the estimate is shown either way because it doesn't come from this counter.
  const bool measured = nanowatts > 0 && std::isfinite(nanowatts);
  cards.push_back(card("Energy estimate", formatFixed(entity.friction.energy_impact_score, 1),
                       measured ? "estimate from CPU time and wake-ups"
                                : "estimate from CPU time and wake-ups \u00B7 power not measured",
                       {}, "energy"));
  cards.push_back(card("Network", rate(saturatingSum(metrics.network_receive_bps, metrics.network_send_bps)),
                       "read + send throughput · " + window(trend.network_activity_bps),
                       samplesOf(trend.network_activity_bps), "network"));
  const float wakeups = metrics.wakeups_per_second;
  // One decimal below 100 and none from 100 up, the same threshold as wakeupRateText, so the card
  // and the fact sheet agree on ordinary values.
  cards.push_back(card("Wakeups", formatFixed(wakeups, wakeups >= 100 ? 0 : 1) + "/s",
                       "timer and interrupt churn · " + window(trend.wakeups_per_second),
                       samplesOf(trend.wakeups_per_second), "friction"));
  return cards;
}

// Input and output tokens are added with saturatingSum, because wrapping would turn a huge total
// into a small one. The cost keeps two decimals, so 1.5 reads "$1.50".
std::vector<DetailLine> aiCostRows(const halvern_bindings::AgentCostSummary& cost) {
  return {{QStringLiteral("Total tokens"),
           QString::number(saturatingSum(cost.total_input_tokens, cost.total_output_tokens))},
          {QStringLiteral("Estimated cost"), QString::fromStdString("$" + formatFixed(cost.cost_usd, 2))},
          {QStringLiteral("Total runs"), QString::number(cost.total_runs)}};
}

std::vector<SessionComponentLook> sessionComponents(const halvern_bindings::EntitySnapshot& entity) {
  std::vector<SessionComponentLook> sessions;
  for (const auto& component : entity.components) {
    // A session is recognised by two things together: the adapter-context kind and a title
    // containing the kDot separator. A change to that separator or to how the titles are composed
    // would therefore empty this list without an error.
    if (component.kind != ComponentKind::AdapterContext || component.title.find(kDot) == std::string::npos) continue;
    SessionComponentLook look;
    look.title = QString::fromStdString(component.title);
    look.detail = QString::fromStdString(component.detail);
    // Without adapter context the session is still listed, with its title and detail alone. Each
    // optional text has its own flag, set together with it, so a view can tell a missing value
    // from an empty one.
    if (const auto& context = component.adapter_context) {
      if (context->status) {
        look.hasStatus = true;
        look.status = QString::fromStdString(*context->status);
      }
      if (const auto line = tarnelBuildLine(*context)) {
        look.hasBuildLine = true;
        look.buildLine = QString::fromStdString(*line);
      }
      if (context->repo_root) {
        look.hasRepoRoot = true;
        look.repoRoot = QString::fromStdString(*context->repo_root);
      }
    }
    sessions.push_back(std::move(look));
  }
  return sessions;
}

namespace {

// The badge has to equal the text exactly; a longer badge that merely contains it doesn't count.
bool isTarnelLive(const std::vector<std::string>& badges) {
  return std::ranges::find(badges, std::string("tarnel-live")) != badges.end();
}

}  // namespace

bool showsSessionBox(const halvern_bindings::EntitySnapshot& entity) {
  // The badge test comes first, so the session list isn't built for entities without the badge.
  return isTarnelLive(entity.badges) && !sessionComponents(entity).empty();
}

// For callers that already hold the session list and needn't build it again. Both overloads have
// to apply the same rule, or the box would depend on which one is called.
bool showsSessionBox(const std::vector<std::string>& badges, const std::vector<SessionComponentLook>& sessions) {
  return isTarnelLive(badges) && !sessions.empty();
}

std::optional<std::string> tarnelBuildLine(const halvern_bindings::AdapterContextSnapshot& context) {
  // An empty string counts as missing. Otherwise an empty version or hash would leave a bare "v"
  // or "#" in the line.
  const auto given = [](const std::optional<std::string>& value) { return value && !value->empty(); };
  std::vector<std::string> parts;
  if (given(context.app_version)) parts.push_back("v" + *context.app_version);
  if (given(context.build_channel)) parts.push_back(*context.build_channel);
  // Seven code points of the hash are kept, so "0123456789" becomes "#0123456". A shorter hash is
  // used whole.
  if (given(context.build_sha)) parts.push_back("#" + leadingCodePoints(*context.build_sha, 7));
  if (given(context.build_timestamp)) parts.push_back(*context.build_timestamp);
  // Returning nothing, rather than the bare "Tarnel build: " prefix, is what lets
  // sessionComponents leave hasBuildLine unset.
  if (parts.empty()) return std::nullopt;
  return "Tarnel build: " + joinedTexts(parts);
}

// The first badge that starts with the prefix decides and later ones are ignored. A badge made of
// the prefix alone gives an empty id, which is not the same as nullopt, so callers have to treat
// the two cases separately.
std::optional<std::string> stopSessionId(const std::vector<std::string>& badges) {
  static constexpr std::string_view kPrefix = "ai-session:";
  const auto badge = std::ranges::find_if(badges, [](const std::string& b) { return b.starts_with(kPrefix); });
  if (badge == badges.end()) return std::nullopt;
  // One pass from the left, as a plain replace of every occurrence by nothing.
  std::string id;
  // Removes the prefix wherever it occurs, not just at the front: "ai-session:a1ai-session:b2"
  // gives "a1b2". Near the end compare() clips its length to what remains, so a short tail fails
  // to match and is copied.
  for (std::size_t at = 0; at < badge->size();) {
    if (badge->compare(at, kPrefix.size(), kPrefix) == 0) {
      at += kPrefix.size();
    } else {
      id += (*badge)[at++];
    }
  }
  return id;
}

DetailRowsBlock memorySemantics(const halvern_bindings::EntitySnapshot& entity) {
  const auto resident = entity.metrics.memory_resident_bytes;
  const auto footprint = entity.metrics.memory_physical_footprint_bytes;
  DetailRowsBlock block;
  block.rows.push_back({QStringLiteral("Resident"), QString::fromStdString(bytes(resident))});
  if (footprint > 0) block.rows.push_back({QStringLiteral("Physical footprint"), QString::fromStdString(bytes(footprint))});
  // Zero is tested before equality, so an entity with both figures at zero is reported as lacking
  // a footprint rather than as aligned. Equality is exact to the byte, so two rows that round to
  // the same text may still get the last caption.
  if (footprint == 0) {
    block.caption = "Resident is available. Footprint is unavailable for this sample.";
  } else if (footprint == resident) {
    block.caption = "Resident and footprint currently align.";
  } else {
    block.caption =
        "Resident is the live in-memory set. Footprint follows Linux task footprint and can include graphics and "
        "other charged memory.";
  }
  return block;
}

DetailRowsBlock energyTranslation(const halvern_bindings::EntitySnapshot& entity, const EnergyRates& rates,
                                  const halvern_bindings::SystemSnapshot& snapshot) {
  const double nanowatts = entity.metrics.energy_nj_per_s;
  DetailRowsBlock block;
  // Written as a negated comparison so that NaN is caught along with zero and negative values. The
  // block then has a caption and no rows.
  if (!(nanowatts > 0) || !std::isfinite(nanowatts)) {
    block.caption =
        "No per-process energy reported. Linux keeps no per-process energy counter that Halvern can read.";
    return block;
  }
  // A nanojoule per second is a nanowatt, so 5,000,000,000 is 5 W or 0.005 kW. At a price of 0.30
  // per kWh that costs 0.0015 an hour, and at 400 g per kWh it emits 2 g an hour.
  const double watts = nanowatts / 1'000'000'000;
  const double kilowatts = watts / 1000;
  const double costPerHour = kilowatts * rates.pricePerKwh;
  const double gramsPerHour = kilowatts * rates.carbonGramsPerKwh;
  const auto row = [&block](const char* title, const std::string& value) {
    block.rows.push_back({QString::fromLatin1(title), QString::fromStdString(value)});
  };
  row("Power", "~" + EnergyTranslation::formatPower(watts));
  row("Cost", "~" + EnergyTranslation::formatCostPerHour(costPerHour, rates.currency) + " (" +
                  EnergyTranslation::formatCostPerDay(costPerHour, rates.currency) + ")");
  row("Carbon", "~" + EnergyTranslation::formatCarbonPerHour(gramsPerHour));
  // This takes watts, not kilowatts, and the full snapshot, because the share depends on what the
  // other entities draw.
  row("Battery", batteryShareLabel(watts, snapshot));
  block.caption = "Estimated from kernel-billed energy. Cost and carbon use the rates in Settings.";
  return block;
}

// Splits the estimated remaining battery time by this entity's part of the summed power. At 50% of
// 5000 mAh the pack holds 28.5 Wh; a total of 5.7 W makes that 300 minutes, and an entity drawing
// 1.9 W gets a third of it, 100 minutes. The entity is expected to be among those in the snapshot,
// or its share could exceed the whole.
std::string batteryShareLabel(double entityWatts, const halvern_bindings::SystemSnapshot& snapshot) {
  const auto& host = snapshot.host;
  if (!host.on_battery) return "on AC power";
  double total = 0;
  for (const auto& entity : snapshot.entities) {
    const double nanowatts = entity.metrics.energy_nj_per_s;
    // Entities without a usable reading add nothing. One NaN in the sum would make the total NaN
    // and cost every entity its label.
    if (nanowatts > 0 && std::isfinite(nanowatts)) total += nanowatts / 1'000'000'000;
  }
  const auto capacity = host.battery_health ? host.battery_health->max_capacity_mah : std::nullopt;
  // Capacity, charge and measured power are all needed, and the total must be above zero because
  // it is divided by below. If one is missing the label falls through to the dash.
  if (capacity && *capacity != 0 && host.battery_charge_percent && total > 0) {
    // A nominal 11.4 V pack, whatever the battery.
    const double charge = std::min<double>(*host.battery_charge_percent, 100);
    const double energyWh = charge / 100 * *capacity * 11.4 / 1000;
    // A charge of zero ends here and gives the dash too, instead of a remaining time of nothing.
    if (energyWh > 0) {
      const double remaining = energyWh / total * 60;
      const double share = entityWatts / total * remaining;
      return "~" + EnergyTranslation::formatMinutes(share) + " of ~" + EnergyTranslation::formatMinutes(remaining) +
             " remaining";
    }
  }
  return "—";
}

// The fallback sentence is passed along whether or not there are reasons, so the choice between
// them is left to whoever reads the list.
DetailTextList whyItMattersReasons(const halvern_bindings::EntitySnapshot& entity) {
  return {entity.friction.reasons, "No strong friction reason is currently attached to this app."};
}

std::vector<ContributorRowLook> whyItMattersContributors(const halvern_bindings::EntitySnapshot& entity) {
  std::vector<ContributorRowLook> rows;
  for (const auto& contributor : entity.friction.contributors) {
    // Each row is measured against the entity's total score, not against the sum of the
    // contributors, so the shares needn't add up to 100%.
    rows.push_back(contributorRow(contributor, entity.friction.total_score));
  }
  return rows;
}

DetailTextList attributionCaveats(const halvern_bindings::EntitySnapshot& entity) {
  return {entity.attribution_notes, "Halvern did not detect attribution caveats for this entity in the current snapshot."};
}

std::string noRecommendationText() {
  return "No action recommendation is attached right now. The current signals look more informational than urgent.";
}

std::string recommendationActionLabel(ProcessActionKind kind, const std::optional<std::string>& target) {
  std::string label(kind.label());
  // An empty target is treated like a missing one, so the label doesn't end in a dangling colon.
  if (target && !target->empty()) label += ": " + *target;
  return label;
}

RecommendationCardLook recommendationCard(const halvern_bindings::Recommendation& recommendation) {
  RecommendationCardLook look;
  look.title = QString::fromStdString(recommendation.title);
  look.detail = QString::fromStdString(recommendation.detail);
  // Severities other than Suggested and Urgent keep the neutral tone, so a newly added one gets no
  // warning colour until it is handled here.
  Status status = Status::neutral;
  if (recommendation.severity == RecommendationSeverity::Suggested) status = Status::warning;
  if (recommendation.severity == RecommendationSeverity::Urgent) status = Status::error;
  look.tone = static_cast<int>(statusColour(status));
  // An action needs both a process to act on and a name that fromRawValue recognises. If either
  // fails, the card still shows its title and detail, and hasAction is not set. The action fields
  // are filled together with that flag, so check it before reading targetPid or the label.
  if (recommendation.target_pid && recommendation.suggested_action) {
    if (const auto kind = ProcessActionKind::fromRawValue(*recommendation.suggested_action)) {
      look.hasAction = true;
      look.action = kind;
      look.targetPid = *recommendation.target_pid;
      look.actionLabel = QString::fromStdString(recommendationActionLabel(*kind, recommendation.target_label));
      look.actionSymbol = detailText(kind->symbolName());
    }
  }
  return look;
}

}  // namespace halvern_ui
