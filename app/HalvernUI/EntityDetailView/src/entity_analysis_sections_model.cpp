/*
 * Turns the pane's current entity, and the reports AppState holds under its id, into blocks for
 * facts, anomaly, process tree and deep analysis. recompute() builds fresh blocks, and assignBlock
 * stores and signals one only when it differs, so the getters below just convert what is stored.
 * setPane connects the pane's and the state's signals to that recompute. The live tree's inputs
 * take another path: they are marked stale on an entity change and built when next read.
 * runDeepAnalysis goes the other way and starts a run in AppState, whose signals later bring the
 * result back through recompute().
 */
#include "halvern/ui/entitydetail/entity_analysis_sections_model.h"

#include <chrono>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "halvern/ui/processtreeview/process_tree_model.h"

namespace halvern_ui {

namespace {

// T has to be a type QVariant can hold, and an empty vector gives an empty list.
template <class T>
QVariantList sectionVariants(const std::vector<T>& values) {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(values.size()));
  for (const auto& value : values) out.push_back(QVariant::fromValue(value));
  return out;
}

// The length goes along because a string_view need not end in a null character.
QString sectionText(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// Shared by the anomaly, tree and deep card descriptors, so the three strips offer the same four
// keys.
QVariantMap stripDescriptor(const AnalysisStripTexts& strip) {
  return {{QStringLiteral("label"), sectionText(strip.label)},
          {QStringLiteral("confidence"), sectionText(strip.confidence.rawValue())},
          {QStringLiteral("overhead"), sectionText(strip.overhead.rawValue())},
          {QStringLiteral("detail"), sectionText(strip.detail)}};
}

// A missing time stays missing rather than turning into the epoch. Anything finer than a
// millisecond is cut off: 1500 microseconds becomes 1 ms, so two times within one millisecond can
// compare equal and cause no redraw.
std::optional<QDateTime> bookkeepingDate(const OptionalDate& date) {
  if (!date) return std::nullopt;
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(millis);
}

// No date becomes an invalid QVariant, which QML reads as undefined.
QVariant dateVariant(const std::optional<QDateTime>& date) { return date ? QVariant(*date) : QVariant(); }

// Null means no report is stored under the id. The pointer leads into the map itself, so it lasts
// only as long as that entry does; recompute() uses it within one call and does not keep it.
template <class Map>
const typename Map::mapped_type* storedReport(const Map& map, const std::string& id) {
  const auto found = map.find(id);
  return found != map.end() ? &found->second : nullptr;
}

// An equal value returns without a signal, so a snapshot that alters nothing in a block redraws
// nothing. The field is written before the signal goes out, because a slot that reads the getter
// at once must find the new value. Passing {} as the value means an empty T, with T taken from the
// field.
template <class T>
void assignBlock(T& field, T value, EntityAnalysisSectionsModel* model, void (EntityAnalysisSectionsModel::*changed)()) {
  if (field == value) return;
  field = std::move(value);
  Q_EMIT(model->*changed)();
}

// Takes the first kShownStacks stacks in the order the report has them. A shorter report gives
// what it has, and an empty one an empty list.
std::vector<agents::SampledStackLines> shownStackLines(const std::vector<SampledStackReportModel>& stacks) {
  std::vector<agents::SampledStackLines> out;
  const std::size_t shown = std::min(kShownStacks, stacks.size());
  for (std::size_t i = 0; i < shown; ++i) out.push_back(agents::sampledStackLines(stacks[i]));
  return out;
}

}  // namespace

// With no pane yet, this goes through the empty branch of recompute().
EntityAnalysisSectionsModel::EntityAnalysisSectionsModel(QObject* parent) : QObject(parent) { recompute(); }

QObject* EntityAnalysisSectionsModel::paneObject() const { return pane_.data(); }

// An object of another type casts to null, which detaches the current pane just as passing null
// does.
void EntityAnalysisSectionsModel::setPaneObject(QObject* pane) { setPane(qobject_cast<EntityDetailViewModel*>(pane)); }

// The old connections are cut before the new ones are made; otherwise the former pane and its
// state would go on triggering recomputes here. Setting the same pane again returns early and
// keeps the connections as they are.
void EntityAnalysisSectionsModel::setPane(EntityDetailViewModel* pane) {
  if (pane == pane_) return;
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  pane_ = pane;
  if (pane != nullptr) {
    // Entity changes outdate both the tree inputs and the blocks.
    const auto inputsAndAll = [this] {
      staleTreeInputs();
      recompute();
    };
    // The tree inputs come from the pane's entity, its seeds and the snapshot, not from stored
    // reports. Report changes therefore redraw the blocks without marking those inputs stale,
    // which spares another copy of the entity list.
    const auto redraw = [this] { recompute(); };
    AppState* state = &pane->state();
    // The pane is given its inputs with every snapshot: the live tree's entities follow it.
    connections_.push_back(connect(pane, &EntityDetailViewModel::entityChanged, this, inputsAndAll));
    // The guarded pointer is already null when destroyed is emitted, so this run takes the empty
    // branch and clears the blocks instead of touching the dying pane.
    connections_.push_back(connect(pane, &QObject::destroyed, this, inputsAndAll));
    connections_.push_back(connect(state, &AppState::entityAnomalyExplanationsChanged, this, redraw));
    connections_.push_back(connect(state, &AppState::entityProcessTreeReportsChanged, this, redraw));
    connections_.push_back(connect(state, &AppState::entityMemoryBreakdownsChanged, this, redraw));
    connections_.push_back(connect(state, &AppState::entityProfilesChanged, this, redraw));
    connections_.push_back(connect(state, &AppState::entityWakeupAttributionsChanged, this, redraw));
    // The loading marks, errors and times are plain fields: their own signal.
    connections_.push_back(connect(state, &AppState::analysisBookkeepingChanged, this, redraw));
  }
  // Runs for a null pane too, so nothing of the former pane stays on show. paneChanged comes last,
  // when the blocks already belong to the new pane.
  staleTreeInputs();
  recompute();
  Q_EMIT paneChanged();
}

// The flag is set and the old value dropped before the signal, so a slot that calls treeInputs()
// straight away gets freshly built inputs and not the former ones.
void EntityAnalysisSectionsModel::staleTreeInputs() {
  treeInputsStale_ = true;
  treeInputs_ = QVariant();
  Q_EMIT treeInputsChanged();
}

// Builds on the first read after staleTreeInputs() and hands back the same value until the next
// one. The entity list is thus copied once per change at most, and not at all when nobody reads
// it. The flag is cleared before the test for an entity, so the empty answer is remembered as
// well.
QVariant EntityAnalysisSectionsModel::treeInputs() const {
  if (!treeInputsStale_) return treeInputs_;
  treeInputsStale_ = false;
  const EntityDetailViewModel* pane = pane_.data();
  if (pane == nullptr || !pane->entity()) return treeInputs_ = QVariant();
  ProcessTreeInputs tree;
  tree.entity = *pane->entity();
  // The list is copied out of the snapshot into a shared constant vector: copies of the inputs
  // share that one list, and a later snapshot does not alter it under a reader.
  tree.allEntities = std::make_shared<const std::vector<EntitySnapshot>>(pane->state().snapshot().entities);
  tree.seedEntities = pane->processTreeSeedEntities();
  return treeInputs_ = QVariant::fromValue(std::move(tree));
}

// Builds the blocks from the entity and from what the state holds under its id. Every block starts
// as a fresh local, so a part that is not filled this time comes out empty and cannot linger from
// another entity. Without a pane or an entity all four blocks are emptied.
void EntityAnalysisSectionsModel::recompute() {
  const EntityDetailViewModel* pane = pane_.data();
  if (pane == nullptr || !pane->entity()) {
    assignBlock(facts_, {}, this, &EntityAnalysisSectionsModel::factsChanged);
    assignBlock(anomaly_, {}, this, &EntityAnalysisSectionsModel::anomalyChanged);
    assignBlock(tree_, {}, this, &EntityAnalysisSectionsModel::treeChanged);
    assignBlock(deep_, {}, this, &EntityAnalysisSectionsModel::deepChanged);
    return;
  }
  const auto& entity = *pane->entity();
  const std::string& id = entity.entity_id;
  const AppState& state = pane->state();

  // The facts depend on the entity alone, so a finished analysis does not make them signal.
  assignBlock(facts_, Facts{factSheetRows(entity), entity.badges}, this, &EntityAnalysisSectionsModel::factsChanged);

  Anomaly anomaly;
  const auto* explanation = storedReport(state.entityAnomalyExplanations(), id);
  const auto anomalyError = state.entityAnalysisError(id, EntityAnalysisKind::anomalyExplanation);
  // The state is picked from three flags: loading, report stored, error stored. The branches below
  // dereference the report or the error on the strength of that choice alone, so anomalyBlockState
  // must return report only with a stored report and error only with a stored error.
  anomaly.state = anomalyBlockState(state.entityAnalysisIsLoading(id, EntityAnalysisKind::anomalyExplanation),
                                    explanation != nullptr, anomalyError.has_value());
  // Set whatever the state is, so the time can stand beside an error or a running load too.
  anomaly.updatedAt = bookkeepingDate(state.entityAnalysisUpdatedAt(id, EntityAnalysisKind::anomalyExplanation));
  if (anomaly.state == AnalysisBlockState::report) {
    anomaly.summary = sectionText(explanation->summary);
    anomaly.drivers = anomalyDriverRows(*explanation);
    anomaly.events = anomalyEventRows(*explanation);
  } else if (anomaly.state == AnalysisBlockState::error) {
    anomaly.error = sectionText(*anomalyError);
  }
  assignBlock(anomaly_, std::move(anomaly), this, &EntityAnalysisSectionsModel::anomalyChanged);

  Tree tree;
  // Comes from the entity and not from the report, so it holds before any tree report has arrived.
  tree.hasComponents = !entity.components.empty();
  const auto* treeReport = storedReport(state.entityProcessTreeReports(), id);
  const auto treeError = state.entityAnalysisError(id, EntityAnalysisKind::processTree);
  // No loading flag goes in here, unlike the anomaly block: the state follows from the report and
  // the error alone. The two dereferences below rest on it in the same way.
  tree.state = processTreeBlockState(treeReport != nullptr, treeError.has_value());
  tree.updatedAt = bookkeepingDate(state.entityAnalysisUpdatedAt(id, EntityAnalysisKind::processTree));
  if (tree.state == AnalysisBlockState::report) tree.lines = processTreeReportLines(*treeReport);
  if (tree.state == AnalysisBlockState::error) tree.error = sectionText(*treeError);
  assignBlock(tree_, std::move(tree), this, &EntityAnalysisSectionsModel::treeChanged);

  Deep deep;
  const auto* memory = storedReport(state.entityMemoryBreakdowns(), id);
  const auto* profile = storedReport(state.entityProfiles(), id);
  const auto* wakeups = storedReport(state.entityWakeupAttributions(), id);
  // The order memory, profile, wakeups must match deepAnalysisCards(), since stored[i] is read for
  // cards[i]. The fixed indexes 0, 1 and 2 below and in the three run methods count on the same
  // order. A fourth card would read past this array unless it grows too.
  const std::array<bool, 3> stored{memory != nullptr, profile != nullptr, wakeups != nullptr};
  const auto& cards = deepAnalysisCards();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    auto& card = deep.cards[i];
    const auto error = state.entityAnalysisError(id, cards[i].kind);
    // Kept on its own as well as fed into the state, so a running card can be told apart whatever
    // state was chosen for it.
    card.loading = state.entityAnalysisIsLoading(id, cards[i].kind);
    card.state = deepCardState(card.loading, stored[i], error.has_value());
    if (card.state == AnalysisBlockState::error) card.error = sectionText(*error);
    card.updatedAt = bookkeepingDate(state.entityAnalysisUpdatedAt(id, cards[i].kind));
  }
  // The details are filled only for a card in the report state, where the pointer is expected to
  // be set. In other states they stay empty even if an older report is still stored.
  if (deep.cards[0].state == AnalysisBlockState::report) {
    deep.memorySummary = sectionText(memorySummaryLine(*memory));
    deep.memoryNote = sectionText(memory->memoryMetricNote);
    deep.memoryRegions = memoryRegionRows(*memory);
  }
  if (deep.cards[1].state == AnalysisBlockState::report) {
    deep.profileSummary = sectionText(profile->summary);
    deep.profileStacks = shownStackLines(profile->topStacks);
  }
  if (deep.cards[2].state == AnalysisBlockState::report) {
    // A report may name no dominant cause; the text then stays empty while the stacks and caveats
    // are still filled.
    if (wakeups->dominantCause) deep.wakeupCause = sectionText(*wakeups->dominantCause);
    deep.wakeupStacks = shownStackLines(wakeups->queueBreakdown);
    deep.wakeupCaveats = sectionText(wakeupCaveatsLine(*wakeups));
  }
  assignBlock(deep_, std::move(deep), this, &EntityAnalysisSectionsModel::deepChanged);
}

QVariantList EntityAnalysisSectionsModel::factRowsData() const { return sectionVariants(facts_.rows); }

QStringList EntityAnalysisSectionsModel::badges() const {
  QStringList out;
  for (const auto& badge : facts_.badges) out.push_back(sectionText(badge));
  return out;
}

QVariantMap EntityAnalysisSectionsModel::anomalyDescriptor() { return stripDescriptor(anomalyStripTexts()); }
QString EntityAnalysisSectionsModel::anomalyState() const { return sectionText(analysisBlockStateName(anomaly_.state)); }
QVariant EntityAnalysisSectionsModel::anomalyUpdatedAt() const { return dateVariant(anomaly_.updatedAt); }
QVariantList EntityAnalysisSectionsModel::anomalyDriversData() const { return sectionVariants(anomaly_.drivers); }
QVariantList EntityAnalysisSectionsModel::anomalyEventsData() const { return sectionVariants(anomaly_.events); }
// The namespace is spelled out because the member hides the free function of the same name;
// unqualified, the call would find this member itself.
QString EntityAnalysisSectionsModel::anomalyLoadingText() { return sectionText(halvern_ui::anomalyLoadingText()); }
QString EntityAnalysisSectionsModel::anomalyEmptyText() { return sectionText(halvern_ui::anomalyEmptyText()); }
QString EntityAnalysisSectionsModel::componentsCaption() { return sectionText(halvern_ui::componentsCaption()); }
QVariantMap EntityAnalysisSectionsModel::treeDescriptor() { return stripDescriptor(processTreeStripTexts()); }
QString EntityAnalysisSectionsModel::treeState() const { return sectionText(analysisBlockStateName(tree_.state)); }
QVariant EntityAnalysisSectionsModel::treeUpdatedAt() const { return dateVariant(tree_.updatedAt); }
// The three texts and the roots are empty unless the tree block is in the report state, as
// recompute() fills the lines only then.
QString EntityAnalysisSectionsModel::groupedText() const { return sectionText(tree_.lines.grouped); }
QString EntityAnalysisSectionsModel::expandedText() const { return sectionText(tree_.lines.expanded); }
QString EntityAnalysisSectionsModel::reasonsLine() const { return sectionText(tree_.lines.reasons); }
QVariantList EntityAnalysisSectionsModel::treeRootsData() const { return sectionVariants(tree_.lines.roots); }
QString EntityAnalysisSectionsModel::treePlaceholder() { return sectionText(processTreePlaceholder()); }
QVariantList EntityAnalysisSectionsModel::memoryRegionsData() const { return sectionVariants(deep_.memoryRegions); }
QVariantList EntityAnalysisSectionsModel::profileStacksData() const { return sectionVariants(deep_.profileStacks); }
QVariantList EntityAnalysisSectionsModel::wakeupStacksData() const { return sectionVariants(deep_.wakeupStacks); }

// Joins the fixed texts of a card with its computed part by index, so deep_.cards has to keep the
// order of deepAnalysisCards().
QVariantList EntityAnalysisSectionsModel::deepCardsData() const {
  QVariantList out;
  const auto& cards = deepAnalysisCards();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const auto& card = deep_.cards[i];
    out.push_back(QVariantMap{
        {QStringLiteral("kind"), sectionText(cards[i].kind.rawValue())},
        {QStringLiteral("title"), sectionText(cards[i].title)},
        {QStringLiteral("buttonTitle"), sectionText(cards[i].buttonTitle)},
        {QStringLiteral("descriptor"), stripDescriptor(cards[i].strip)},
        {QStringLiteral("state"), sectionText(analysisBlockStateName(card.state))},
        {QStringLiteral("loading"), card.loading},
        {QStringLiteral("error"), card.error},
        {QStringLiteral("updatedAt"), dateVariant(card.updatedAt)},
        {QStringLiteral("collectingText"), sectionText(collectingText(cards[i].title))},
    });
  }
  return out;
}

// The index may come from outside, so a negative one, or one at or past the end of the cards, does
// nothing, as does a missing entity. The outcome is not returned: it reaches the blocks through
// the state's signals.
void EntityAnalysisSectionsModel::runDeepAnalysis(int index) {
  const auto& cards = deepAnalysisCards();
  if (pane_ == nullptr || !pane_->entity() || index < 0 || static_cast<std::size_t>(index) >= cards.size()) return;
  // Copied rather than referenced, so the id stays good even if starting the run replaces the
  // pane's entity.
  const std::string id = pane_->entity()->entity_id;
  AppState& state = pane_->state();
  const auto kind = cards[static_cast<std::size_t>(index)].kind;
  // The button is disabled while it runs; a press that still arrives starts nothing.
  if (state.entityAnalysisIsLoading(id, kind)) return;
  // Chosen by kind and not by index, so the call follows the card table. A kind that is none of
  // these three starts nothing.
  if (kind == EntityAnalysisKind::memoryBreakdown) state.runEntityMemoryBreakdown(id, kMemoryBreakdownRegions);
  if (kind == EntityAnalysisKind::profile) state.runEntityProfile(id, kSampleSeconds, kSampleStacks);
  if (kind == EntityAnalysisKind::wakeupAttribution) state.runEntityWakeupAttribution(id, kSampleSeconds, kSampleStacks);
}

// These three fix the card positions, so reordering deepAnalysisCards() would make them start the
// wrong analysis.
void EntityAnalysisSectionsModel::runMemoryBreakdown() { runDeepAnalysis(0); }
void EntityAnalysisSectionsModel::runProfile() { runDeepAnalysis(1); }
void EntityAnalysisSectionsModel::runWakeupAttribution() { runDeepAnalysis(2); }

}  // namespace halvern_ui
