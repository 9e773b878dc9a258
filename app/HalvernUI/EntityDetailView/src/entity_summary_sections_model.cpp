/*
 * Turns the pane's entity into the rows and cards of the summary, component and why blocks, and
 * passes stop and recommendation presses on. recompute() builds the groups anew and signals only
 * those that differ; it runs on a pane change, on entityChanged and when one of the watched energy
 * settings changes. The two actions work in pairs: a press records what was under the pointer, and
 * the later call uses that record once. A snapshot arriving between the two therefore does not
 * change what is acted on.
 */
#include "halvern/ui/entitydetail/entity_summary_sections_model.h"

#include <span>
#include <utility>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_ui {

namespace {

template <class T>
QVariantList variants(const std::vector<T>& values) {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(values.size()));
  for (const auto& value : values) out.push_back(QVariant::fromValue(value));
  return out;
}

QStringList texts(const std::vector<std::string>& values) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(values.size()));
  for (const auto& value : values) out.push_back(QString::fromStdString(value));
  return out;
}

// Stores value and signals when it differs from what field held.
template <class T>
void assign(T& field, T value, EntitySummarySectionsModel* model, void (EntitySummarySectionsModel::*changed)()) {
  if (field == value) return;
  field = std::move(value);
  Q_EMIT(model->*changed)();
}

}  // namespace

// Without a pane this goes through the empty branch of recompute().
EntitySummarySectionsModel::EntitySummarySectionsModel(QObject* parent) : QObject(parent) { recompute(); }

EntityDetailViewModel* EntitySummarySectionsModel::pane() const { return pane_.data(); }

QObject* EntitySummarySectionsModel::paneObject() const { return pane_.data(); }

void EntitySummarySectionsModel::setPaneObject(QObject* pane) { setPane(qobject_cast<EntityDetailViewModel*>(pane)); }

// Cuts the former pane's connections before making new ones, so that pane can no longer trigger a
// recompute here. paneChanged is sent last, when the groups already show the new pane.
void EntitySummarySectionsModel::setPane(EntityDetailViewModel* pane) {
  if (pane == pane_) return;
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  pane_ = pane;
  if (pane != nullptr) {
    connections_.push_back(connect(pane, &EntityDetailViewModel::entityChanged, this, [this] {
      watchSettings();
      recompute();
    }));
    // The guarded pointer is null by the time destroyed is emitted, so this run lets go of the
    // settings store, which may outlive the pane, and empties the groups.
    connections_.push_back(connect(pane, &QObject::destroyed, this, [this] {
      watchSettings();
      recompute();
    }));
  }
  watchSettings();
  recompute();
  Q_EMIT paneChanged();
}

// Called on every entity change, so an unchanged store returns early and keeps its connections. A
// null store returns early only when no connections are listed; if some are left over, it goes on
// to clear them.
void EntitySummarySectionsModel::watchSettings() {
  SettingsStore* settings = pane_ ? pane_->settings() : nullptr;
  if (settings == watchedSettings_ && (settings != nullptr || settingsConnections_.empty())) return;
  for (const auto& connection : settingsConnections_) disconnect(connection);
  settingsConnections_.clear();
  watchedSettings_ = settings;
  if (settings == nullptr) return;
  const auto redraw = [this] { recompute(); };
  // These three settings are the ones recompute() copies into EnergyRates; a new setting used
  // there needs its connection here, or the energy rows would wait for the next snapshot.
  settingsConnections_.push_back(connect(settings, &SettingsStore::electricityPricePerKwhChanged, this, redraw));
  settingsConnections_.push_back(
      connect(settings, &SettingsStore::gridCarbonIntensityGramsPerKwhChanged, this, redraw));
  settingsConnections_.push_back(connect(settings, &SettingsStore::energyCurrencySymbolChanged, this, redraw));
}

void EntitySummarySectionsModel::recompute() {
  const EntityDetailViewModel* pane = pane_.data();
  if (pane == nullptr || !pane->entity()) {
    assign(hero_, {}, this, &EntitySummarySectionsModel::heroChanged);
    assign(components_, {}, this, &EntitySummarySectionsModel::componentsChanged);
    assign(memory_, {}, this, &EntitySummarySectionsModel::memoryChanged);
    assign(energy_, {}, this, &EntitySummarySectionsModel::energyChanged);
    assign(cost_, {}, this, &EntitySummarySectionsModel::costChanged);
    // The session box is two fields behind one signal, so both are cleared before a single emit,
    // and nothing is sent if they were empty already. The reasons and contributors below follow
    // the same pattern.
    if (showsSession_ || !sessions_.empty()) {
      showsSession_ = false;
      sessions_.clear();
      Q_EMIT sessionChanged();
    }
    if (!reasons_.texts.empty() || !reasons_.emptyText.empty() || !contributors_.empty()) {
      reasons_ = {};
      contributors_.clear();
      Q_EMIT whyChanged();
    }
    assign(recommendations_, {}, this, &EntitySummarySectionsModel::recommendationsChanged);
    assign(caveats_, {}, this, &EntitySummarySectionsModel::caveatsChanged);
    return;
  }
  const auto& entity = *pane->entity();
  // Without a settings store the rates keep the defaults of EnergyRates.
  EnergyRates rates;
  if (const SettingsStore* settings = pane->settings()) {
    rates.pricePerKwh = settings->electricityPricePerKwh();
    rates.carbonGramsPerKwh = settings->gridCarbonIntensityGramsPerKwh();
    rates.currency = settings->energyCurrencySymbol().toStdString();
  }

  assign(hero_, halvern_ui::heroCards(entity), this, &EntitySummarySectionsModel::heroChanged);
  std::vector<ComponentCardLook> components;
  components.reserve(entity.components.size());
  for (const auto& component : entity.components) components.push_back(componentCard(component));
  assign(components_, std::move(components), this, &EntitySummarySectionsModel::componentsChanged);
  assign(memory_, memorySemantics(entity), this, &EntitySummarySectionsModel::memoryChanged);
  // Takes the whole snapshot besides the entity and the rates, so this group can change while the
  // entity itself does not.
  assign(energy_, energyTranslation(entity, rates, pane->state().snapshot()), this,
         &EntitySummarySectionsModel::energyChanged);
  // An entity without an agent cost gives an empty list, which clears the rows of an earlier one.
  assign(cost_, entity.agent_cost ? aiCostRows(*entity.agent_cost) : std::vector<DetailLine>{}, this,
         &EntitySummarySectionsModel::costChanged);

  // The sessions are made once, for the box's test and for its rows.
  auto sessions = sessionComponents(entity);
  const bool shows = showsSessionBox(entity.badges, sessions);
  // A hidden box keeps no rows, so sessionsData() is empty whenever the box is not shown, and
  // changes in hidden sessions send no signal.
  if (!shows) sessions.clear();
  if (shows != showsSession_ || sessions != sessions_) {
    showsSession_ = shows;
    sessions_ = std::move(sessions);
    Q_EMIT sessionChanged();
  }
  auto reasons = whyItMattersReasons(entity);
  auto contributors = whyItMattersContributors(entity);
  // Either part differing stores both and sends one signal, so a slot does not meet new reasons
  // beside old contributors.
  if (reasons != reasons_ || contributors != contributors_) {
    reasons_ = std::move(reasons);
    contributors_ = std::move(contributors);
    Q_EMIT whyChanged();
  }
  // The cards keep the entity's order, and their positions are the indexes that
  // pressRecommendation and raiseRecommendation take.
  std::vector<RecommendationCardLook> cards;
  cards.reserve(entity.recommendations.size());
  for (const auto& recommendation : entity.recommendations) cards.push_back(recommendationCard(recommendation));
  assign(recommendations_, std::move(cards), this, &EntitySummarySectionsModel::recommendationsChanged);
  assign(caveats_, attributionCaveats(entity), this, &EntitySummarySectionsModel::caveatsChanged);
}

QVariantList EntitySummarySectionsModel::heroCardsData() const { return variants(hero_); }
QVariantList EntitySummarySectionsModel::componentCardsData() const { return variants(components_); }
QVariantList EntitySummarySectionsModel::memoryRowsData() const { return variants(memory_.rows); }
QVariantList EntitySummarySectionsModel::energyRowsData() const { return variants(energy_.rows); }
QVariantList EntitySummarySectionsModel::costRowsData() const { return variants(cost_); }
QVariantList EntitySummarySectionsModel::sessionsData() const { return variants(sessions_); }
QStringList EntitySummarySectionsModel::reasons() const { return texts(reasons_.texts); }
QVariantList EntitySummarySectionsModel::contributorsData() const { return variants(contributors_); }
QVariantList EntitySummarySectionsModel::recommendationsData() const { return variants(recommendations_); }
QString EntitySummarySectionsModel::recommendationsEmptyText() { return QString::fromStdString(noRecommendationText()); }
QStringList EntitySummarySectionsModel::caveats() const { return texts(caveats_.texts); }

double EntitySummarySectionsModel::contributorBarWidth(double width, double ratio) {
  return halvern_ui::contributorBarWidth(width, ratio);
}

// Remembers the session named by the badges at the moment of the press. The former record is
// cleared first, so a press without an entity leaves nothing behind for stopSession to pick up.
void EntitySummarySectionsModel::pressStopSession() {
  pressedSession_.reset();
  if (pane_ != nullptr && pane_->entity()) pressedSession_ = stopSessionId(pane_->entity()->badges);
}

// Uses up the pressed id: if session A was pressed and the badges have since moved to B, A is
// stopped. A second call without a new press reads the current badges. With no id from either
// source, or no entity, nothing is sent.
void EntitySummarySectionsModel::stopSession(bool force) {
  if (pane_ == nullptr || !pane_->entity()) return;
  auto id = std::exchange(pressedSession_, std::nullopt);
  if (!id) id = stopSessionId(pane_->entity()->badges);
  if (!id) return;
  // The state stores a failure after its forced refresh, whose last step clears the
  // previous error: stored first, it would vanish unseen.
  pane_->state().stopAgentSession(*id, force);
}

// Keeps a copy of the card with its index, since recommendations_ may be replaced by the next
// snapshot. An index out of range clears the former press and records nothing.
void EntitySummarySectionsModel::pressRecommendation(int index) {
  pressedRecommendation_.reset();
  if (pane_ == nullptr || !pane_->entity() || index < 0 || static_cast<std::size_t>(index) >= recommendations_.size()) {
    return;
  }
  const auto& card = recommendations_[static_cast<std::size_t>(index)];
  const auto& entity = *pane_->entity();
  // The target process is captured now, from this one entity, so that the request raised later can
  // carry the process as it was when pressed.
  pressedRecommendation_ = PressedRecommendation{
      index, card,
      captureProcess(entity.entity_id, entity.display_name, std::span(&entity, 1), card.targetPid)};
}

// Suppose card 1 was pressed and a new snapshot then reordered the list: raising 1 still acts on
// the card that was pressed. The record is taken out in any case, so it serves one call.
void EntitySummarySectionsModel::raiseRecommendation(int index) {
  if (pane_ == nullptr) return;
  auto pressed = std::exchange(pressedRecommendation_, std::nullopt);
  // Without a matching press, such as 2 raised after 1 was pressed, the card now at that index is
  // used, with no captured target.
  if (!pressed || pressed->index != index) {
    if (index < 0 || static_cast<std::size_t>(index) >= recommendations_.size()) return;
    pressed = PressedRecommendation{index, recommendations_[static_cast<std::size_t>(index)], std::nullopt};
  }
  const auto& card = pressed->card;
  // Both are tested because the action is dereferenced next; a card without one raises nothing.
  if (!card.hasAction || !card.action) return;
  pane_->raiseLocalOperatorRequest(card.targetPid, ProcessOperatorQuickOperation::previewAction(*card.action),
                                   pressed->target);
}

}  // namespace halvern_ui
