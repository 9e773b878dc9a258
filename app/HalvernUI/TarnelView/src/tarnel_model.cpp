// The Tarnel tab's view model: one derivation per change of what it reads.
#include "halvern/ui/tarnel/tarnel_model.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QVariantList>

#include <memory>
#include <utility>
#include <vector>

#include "halvern/ui/agents/agent_text.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/tarnel/tarnel_section_texts.h"
#include "halvern/ui/tarnel/tarnel_view_texts.h"

#ifndef HALVERN_TARNEL_PRODUCT_URL
#define HALVERN_TARNEL_PRODUCT_URL ""
#endif
#ifndef HALVERN_TARNEL_SOURCE_URL
#define HALVERN_TARNEL_SOURCE_URL ""
#endif

namespace halvern_ui::tarnel {

namespace {

QString q(std::string_view text) { return agents::qText(text); }
int token(ColourToken colour) { return static_cast<int>(colour); }

QVariantList pillsOf(const std::vector<TintedText>& pills) {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(pills.size()));
  for (const auto& pill : pills) out.push_back(QVariantMap{{"label", q(pill.text)}, {"tone", token(pill.tone)}});
  return out;
}

// Wraps one row for the list models. The id must stay the same for the same item across publishes,
// so callers pass a title or record id and never a position.
MonitorRow row(const char* kind, const std::string& id, QVariantMap data, bool selected = false) {
  return MonitorRow{.kind = QString::fromLatin1(kind), .id = q(id), .section = {}, .data = std::move(data),
                    .selected = selected};
}

std::vector<MonitorRow> cardRows(const std::vector<MetricCardTexts>& cards) {
  std::vector<MonitorRow> out;
  out.reserve(cards.size());
  for (const auto& card : cards) {
    QVariantList samples;
    samples.reserve(static_cast<qsizetype>(card.samples.size()));
    for (const double s : card.samples) samples.push_back(s);
    out.push_back(row("card", card.id,
                      {{"title", q(card.title)},
                       {"value", q(card.value)},
                       {"subtitle", q(card.subtitle)},
                       {"samples", samples},
                       {"tone", token(card.tone)}}));
  }
  return out;
}

// Delta cards go out under the same field names as metric cards: the change takes the place of the
// value and the "from … to …" line that of the subtitle. The title doubles as the row's id.
std::vector<MonitorRow> cardRows(const std::vector<DeltaCardTexts>& cards) {
  std::vector<MonitorRow> out;
  out.reserve(cards.size());
  for (const auto& card : cards) {
    QVariantList samples;
    for (const double s : card.samples) samples.push_back(s);
    out.push_back(row("card", card.title,
                      {{"title", q(card.title)},
                       {"value", q(card.change)},
                       {"subtitle", q(card.line)},
                       {"samples", samples},
                       {"tone", token(card.tone)}}));
  }
  return out;
}

// All three fields are present with or without a badge, so a reader should test hasStatus and not
// the tone, which falls back to secondary.
QVariantMap badgeFields(const std::optional<TintedText>& badge) {
  return {{"statusText", badge ? q(badge->text) : QString()},
          {"statusTone", token(badge ? badge->tone : ColourToken::secondary)},
          {"hasStatus", badge.has_value()}};
}

// Serves both the session list and the approval queue, so a session looks the same in each.
// Optional texts go out as an empty string plus a has… flag.
MonitorRow sessionRowOf(const SessionSummary& session, bool selected) {
  const auto texts = sessionRow(session);
  QVariantMap data = badgeFields(texts.statusBadge);
  data.insert({{"title", q(texts.title)},
               {"provider", q(texts.provider.value_or(std::string()))},
               {"hasProvider", texts.provider.has_value()},
               {"approvalNeeded", texts.approvalNeeded},
               {"sessionBadge", q(texts.sessionBadge.value_or(std::string()))},
               {"hasSessionBadge", texts.sessionBadge.has_value()},
               {"workspace", q(texts.workspace.value_or(std::string()))},
               {"hasWorkspace", texts.workspace.has_value()},
               {"pills", pillsOf(texts.pills)},
               {"detail", q(texts.detail.value_or(std::string()))},
               {"hasDetail", texts.detail.has_value()},
               {"showNotice", texts.showAttributionNotice}});
  return row("session", texts.id, std::move(data), selected);
}

MonitorRow processRowOf(const ProcessRowTexts& p) {
  return row("process", p.id,
             {{"title", q(p.title)},
              {"pidText", q(p.pidText.value_or(std::string()))},
              {"hasPid", p.pidText.has_value()},
              {"ownerName", q(p.ownerName)},
              {"pills", pillsOf(p.pills)},
              {"cwd", q(p.cwd.value_or(std::string()))},
              {"hasCwd", p.cwd.has_value()},
              {"detail", q(p.detail.value_or(std::string()))},
              {"hasDetail", p.detail.has_value()}});
}

// No time becomes an invalid variant, which keeps it distinct from the time 0; millisOf reads it
// back the same way.
QVariant millisValue(const std::optional<std::uint64_t>& millis) {
  return millis ? QVariant::fromValue(static_cast<qulonglong>(*millis)) : QVariant();
}

// Invalid, null and non-numeric variants all mean that no time is chosen. The number 0 converts
// and remains a real choice.
std::optional<std::uint64_t> millisOf(const QVariant& value) {
  bool ok = false;
  const qulonglong millis = value.toULongLong(&ok);
  if (!value.isValid() || value.isNull() || !ok) return std::nullopt;
  return static_cast<std::uint64_t>(millis);
}

// A static object, because publish binds a reference to it and reads it after this call has
// returned.
const SystemSnapshot& emptySnapshot() {
  static const SystemSnapshot empty;
  return empty;
}

int bodyOf(SectionBody body) { return static_cast<int>(body); }

// An absent date gives an invalid variant. Finer clock ticks are cut to whole milliseconds, as
// QDateTime holds no more.
QVariant dateValue(const std::optional<Date>& date) {
  if (!date) return {};
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(millis);
}

// Replaces held with next; whether it differed.
bool replaced(QVariantMap& held, QVariantMap next) {
  if (held == next) return false;
  held = std::move(next);
  return true;
}

// The block's stacks are pointers into a report that the application state owns. They are turned
// into values here, so the resulting map can be held after that report is replaced.
QVariantMap blockOf(const SampleBlockTexts& block) {
  QVariantList stacks;
  for (const auto* stack : block.stacks) {
    const auto lines = agents::sampledStackLines(*stack);
    stacks.push_back(QVariantMap{{"id", q(stack->id())},
                                 {"title", lines.title},
                                 {"sampleText", lines.sampleText},
                                 {"classification", lines.classification},
                                 {"frames", lines.frames},
                                 {"hasFrames", lines.hasFrames}});
  }
  return {{"body", bodyOf(block.body)},
          {"lead", q(block.lead.value_or(std::string()))},
          {"hasLead", block.lead.has_value()},
          {"stacks", stacks},
          {"caveats", q(block.caveats.value_or(std::string()))},
          {"hasCaveats", block.caveats.has_value()}};
}

// Null when the id has no report. The pointer leads into the state's own map, so it is used within
// one publish and not stored.
template <typename Map>
const typename Map::mapped_type* findReport(const Map& reports, const std::string& id) {
  const auto it = reports.find(id);
  return it == reports.end() ? nullptr : &it->second;
}

}  // namespace

TarnelModel::TarnelModel(QObject* parent)
    : QObject(parent), urlOpener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  setLinkAddresses(HALVERN_TARNEL_PRODUCT_URL, HALVERN_TARNEL_SOURCE_URL);
  // Runs without a state: the derivation then reads empty inputs, so the list models and section
  // maps hold a defined, empty content from the start.
  rederive();
}

TarnelModel::~TarnelModel() = default;

QObject* TarnelModel::appStateObject() const { return state_.data(); }

// An object that is not an AppState casts to null and so has the same effect as clearing the
// state.
void TarnelModel::setAppStateObject(QObject* object) {
  auto* typed = qobject_cast<AppState*>(object);
  // Setting the same state again must stop here, since going on would emit a change and derive
  // again for nothing.
  if (typed == state_.data()) return;
  if (state_) disconnect(state_, nullptr, this, nullptr);
  state_ = typed;
  // Both caches were computed from the former state's history. The comparison's key does not
  // mention the history, so without this reset the same entity and times would bring back the old
  // state's comparison.
  sessionsSamples_.reset();
  comparedWith_.reset();
  if (state_) {
    // Three depths of reaction: a snapshot goes through the gate and may move the selection, new
    // trees or memory reports derive again, and changes to samples or analysis states only publish
    // the sections.
    connect(state_, &AppState::snapshotChanged, this, &TarnelModel::snapshotArrived);
    connect(state_, &AppState::historySnapshotsChanged, this, &TarnelModel::historyReplaced);
    connect(state_, &AppState::entityProcessTreeReportsChanged, this, &TarnelModel::rederive);
    connect(state_, &AppState::entityMemoryBreakdownsChanged, this, &TarnelModel::rederive);
    // The samples feed no derivation: only the forensics section reads them.
    connect(state_, &AppState::entityProfilesChanged, this, &TarnelModel::publishSections);
    connect(state_, &AppState::entityWakeupAttributionsChanged, this, &TarnelModel::publishSections);
    connect(state_, &AppState::entityAnalysisStateChanged, this, &TarnelModel::analysisStateChanged);
    // Takes over the present sequence, so a repeated signal for this same snapshot does not count
    // as a new one in snapshotArrived.
    lastSequence_ = state_->snapshot().sequence;
  }
  Q_EMIT appStateChanged();
  rederive();
  // Catches up on a tab that appeared before it had a state. The exchange clears the flag, so the
  // appear work runs once. It comes after rederive because shown reads the derived entity and
  // sessions.
  if (state_ && std::exchange(shownWithoutState_, false)) shown();
}

QString TarnelModel::selectedSessionKey() const { return q(view_.selectedSessionKey.value_or(std::string())); }

QVariant TarnelModel::compareBeforeMillis() const { return millisValue(view_.compareBeforeMillis); }
QVariant TarnelModel::compareAfterMillis() const { return millisValue(view_.compareAfterMillis); }

// The early return on an equal value spares a derivation and ends any loop in which a view writes
// back what it has just read.
void TarnelModel::setCompareBeforeMillis(const QVariant& millis) {
  const auto value = millisOf(millis);
  if (value == view_.compareBeforeMillis) return;
  view_.compareBeforeMillis = value;
  rederive();
}

void TarnelModel::setCompareAfterMillis(const QVariant& millis) {
  const auto value = millisOf(millis);
  if (value == view_.compareAfterMillis) return;
  view_.compareAfterMillis = value;
  rederive();
}

// The work for when the tab appears: load what is missing, choose the compared times, then make
// sure a session is selected. Without a state it only notes the wish, which setAppStateObject
// fulfils later.
void TarnelModel::shown() {
  if (!state_) {
    shownWithoutState_ = true;
    return;
  }
  shown_ = true;
  lastSequence_ = state_->snapshot().sequence;
  // Nothing is requested while history is held or on its way. When it arrives after this point,
  // historyReplaced chooses the compared times instead.
  if (state_->historySnapshots().empty() && !state_->historyIsLoading()) state_->loadHistory(true);
  if (derived_.tarnelEntity) state_->loadEntityStaticAnalysis(derived_.tarnelEntity->entity_id, true);
  if (initializeComparisonIfNeeded(view_.compareBeforeMillis, view_.compareAfterMillis, state_->historySnapshots())) {
    rederive();
  }
  // A changed key alters only the selected session and its processes, so reselect is enough and
  // the other derived data stays as it is.
  if (ensureSelectedSessionValid(view_.selectedSessionKey, derived_.sessionSummaries)) {
    reselect(derived_, view_.selectedSessionKey, state_->snapshot());
    publish();
  }
}

// Clears the pending wish too; otherwise a state that arrives after the tab has gone would still
// start the appear work.
void TarnelModel::hidden() {
  shown_ = false;
  shownWithoutState_ = false;
}

// The id is not checked against the sessions. An unknown one selects nothing, and the panel is
// emptied; the next new snapshot while the tab is shown then falls back to the first session.
void TarnelModel::selectSession(const QString& id) {
  view_.selectedSessionKey = id.toStdString();
  reselect(derived_, view_.selectedSessionKey, state_ ? state_->snapshot() : emptySnapshot());
  publish();
}

// snapshotArrived reads the state's current snapshot and not a stored one, so a single call
// catches up however many were skipped in between.
void TarnelModel::setResting(bool resting) {
  gate_.setResting(resting, [this] { Q_EMIT restingChanged(); }, [this] {
    if (state_) snapshotArrived();
  });
}

void TarnelModel::snapshotArrived() {
  // A snapshot held back here leaves lastSequence_ untouched, so a later pass still recognises it
  // as new.
  if (!gate_.pass()) return;
  const auto sequence = state_->snapshot().sequence;
  // Stores the new sequence and compares the old one in a single step. With 7 held and 8 arriving
  // this is true; a second signal for 8 gives false and leaves the selection alone.
  const bool newSequence = std::exchange(lastSequence_, sequence) != sequence;
  derive();
  // Must follow derive, since the key is checked against the new summaries. The first derivation
  // used the old key, so a changed key needs its processes gathered again before publish.
  if (shown_ && newSequence && ensureSelectedSessionValid(view_.selectedSessionKey, derived_.sessionSummaries)) {
    reselect(derived_, view_.selectedSessionKey, state_->snapshot());
  }
  publish();
  requestMissingTree();
}

void TarnelModel::requestMissingTree() {
  // The appear task asks only for a Tarnel entity it sees: Tarnel found after the view
  // appeared (the engine's first snapshots come before its discovery scan), or its
  // report dropped as one of the older analyses, would leave the section with its header
  // alone. A finished request always leaves a report or an error, so this asks once.
  if (!shown_ || !state_ || !derived_.tarnelEntity) return;
  const std::string& id = derived_.tarnelEntity->entity_id;
  // Each test stops a repeat: without the loading test every snapshot would start another request
  // during a running one, and without the error test a failing analysis would be retried with each
  // snapshot.
  if (state_->entityProcessTreeReports().contains(id) ||
      state_->entityAnalysisIsLoading(id, EntityAnalysisKind::processTree) ||
      state_->entityAnalysisError(id, EntityAnalysisKind::processTree)) {
    return;
  }
  state_->loadEntityStaticAnalysis(id, true);
}

void TarnelModel::historyReplaced() {
  // Every replacement, not only a new count: a reload of the same size may drop the
  // chosen times. Both still loaded: nothing changes.
  if (shown_) initializeComparisonIfNeeded(view_.compareBeforeMillis, view_.compareAfterMillis, state_->historySnapshots());
  // Both caches depend on the history but carry no trace of it in a key, so they have to be
  // dropped by hand before rederive.
  sessionsSamples_.reset();
  comparedWith_.reset();
  rederive();
}

void TarnelModel::rederive() {
  derive();
  publish();
}

// Rebuilds derived_ without touching the list models or emitting anything; callers publish
// afterwards. That lets snapshotArrived correct the selection in between and publish once.
void TarnelModel::derive() {
  static const ProcessTreeReports noTrees;
  static const MemoryBreakdownReports noBreakdowns;
  const TarnelInputs inputs = state_ ? TarnelInputs{state_->snapshot(), state_->historySnapshots(),
                                                    state_->entityProcessTreeReports(),
                                                    state_->entityMemoryBreakdowns(), view_}
                                     : TarnelInputs{emptySnapshot(), {}, noTrees, noBreakdowns, view_};
  TarnelDerived next = deriveCurrent(inputs);
  // The comparison sorts and labels the whole history: it is kept while its inputs hold.
  const ComparisonKey key{.entityId = next.tarnelEntity ? std::optional(next.tarnelEntity->entity_id) : std::nullopt,
                          .beforeMillis = view_.compareBeforeMillis,
                          .afterMillis = view_.compareAfterMillis};
  // The key holds the entity's id and the two times, but not the history. Any new place that
  // changes the history must therefore reset comparedWith_, as historyReplaced does.
  if (comparedWith_ == key) {
    // Moving out of derived_ is fine because the whole struct is replaced a few lines below. Until
    // then its comparison must not be read.
    next.compareChoices = std::move(derived_.compareChoices);
    next.compareReport = std::move(derived_.compareReport);
  } else {
    deriveComparison(next, inputs);
    comparedWith_ = key;
  }
  derived_ = std::move(next);
}

// Turns derived_ into rows, maps and signals. It derives nothing itself, so derived_ must match
// the state's current snapshot: the linked entities are looked up in that snapshot again here.
void TarnelModel::publish() {
  const SystemSnapshot& snapshot = state_ ? state_->snapshot() : emptySnapshot();
  const std::span<const SystemSnapshot> history =
      state_ ? std::span<const SystemSnapshot>(state_->historySnapshots()) : std::span<const SystemSnapshot>();

  // The summary shows only with the Tarnel entity, and so does its trailing word.
  summaryTrailing_ = QVariant();
  std::vector<MonitorRow> cards;
  if (derived_.tarnelEntity) {
    // Counted on first use after the history changed, then reused for each snapshot.
    // runtimeSummary takes the samples by value, so the cached vector stays intact.
    if (!sessionsSamples_) sessionsSamples_ = linkedEntityCounts(history);
    const auto summary = runtimeSummary(*derived_.tarnelEntity, derived_, *sessionsSamples_);
    if (summary.healthWord) summaryTrailing_ = q(*summary.healthWord);
    cards = cardRows(summary.cards);
  }
  // Applied outside the condition, so losing the Tarnel entity empties the cards and does not
  // leave the last ones standing.
  summaryCards_.apply(std::move(cards), false);

  std::vector<MonitorRow> sessionRows;
  sessionRows.reserve(derived_.sessionSummaries.size());
  for (const auto& session : derived_.sessionSummaries) {
    // The key is optional, and an empty optional equals no id, so without a selection no row is
    // marked.
    sessionRows.push_back(sessionRowOf(session, view_.selectedSessionKey == session.id));
  }
  sessions_.apply(std::move(sessionRows), false);

  const auto* selected = derived_.selectedSession();
  std::vector<MonitorRow> totals;
  std::vector<MonitorRow> lines;
  std::vector<MonitorRow> processRows;
  bool hasRoot = false;
  if (selected != nullptr) {
    const auto linked = linkedEntitiesFor(*selected, snapshot);
    const auto panel = detailPanel(*selected, derived_.selectedSessionProcesses, linked);
    panelHeader_ = badgeFields(panel.statusBadge);
    panelHeader_.insert({{"title", q(panel.title)},
                         {"provider", q(panel.provider.value_or(std::string()))},
                         {"hasProvider", panel.provider.has_value()}});
    totals = cardRows(panel.totals);
    for (const auto& line : panel.lines) lines.push_back(row("line", line.label, {{"label", q(line.label)}, {"value", q(line.value)}}));
    for (const auto& process : panel.processes) processRows.push_back(processRowOf(process));
    if (panel.rootIndex) {
      hasRoot = true;
      // The tree is rebuilt for a new snapshot or another session, not for other changes.
      if (!treeBuilt_ || treeSequence_ != snapshot.sequence || treeSession_ != selected->id) {
        // The linked entities are pointers into the state's snapshot, while the tree inputs
        // outlast this call. Hence the seeds, the root and the entity list are all copied.
        std::vector<EntitySnapshot> seeds;
        seeds.reserve(linked.size());
        for (const auto* entity : linked) seeds.push_back(*entity);
        treeInputs_ = ProcessTreeInputs{.entity = *linked[*panel.rootIndex],
                                        .allEntities = std::make_shared<const std::vector<EntitySnapshot>>(snapshot.entities),
                                        .seedEntities = std::move(seeds)};
        treeBuilt_ = true;
        treeSequence_ = snapshot.sequence;
        treeSession_ = selected->id;
        Q_EMIT treeInputsChanged();
      }
    }
  } else {
    panelHeader_.clear();
  }
  // Runs when the selection or its last linked entity goes away. Clearing treeBuilt_ makes the
  // signal go out once, and it forces a rebuild should the same session return under the same
  // sequence.
  if (!hasRoot && treeBuilt_) {
    treeBuilt_ = false;
    treeInputs_ = {};
    Q_EMIT treeInputsChanged();
  }
  hasRootEntity_ = hasRoot;
  totalsCards_.apply(std::move(totals), false);
  detailLines_.apply(std::move(lines), false);
  processes_.apply(std::move(processRows), false);

  publishSections();
  Q_EMIT derivedChanged();
  // Compares with the key last published, not the one last set, so selectSession, shown and
  // snapshotArrived need not emit for themselves. It comes last so that listeners find the rows
  // already updated.
  if (std::exchange(publishedKey_, view_.selectedSessionKey) != view_.selectedSessionKey) Q_EMIT selectionChanged();
}

}  // namespace halvern_ui::tarnel

namespace halvern_ui::tarnel {

QString TarnelModel::capabilityDetail() const {
  return derived_.capability ? q(derived_.capability->detail) : QString();
}

void TarnelModel::analysisStateChanged(const QString& key) {
  // Only the Tarnel entity's own analyses change what the sections show.
  if (!derived_.tarnelEntity) return;
  // The separator is part of the prefix: for the entity "app1" the prefix "app1|" rejects keys of
  // "app10", which a bare id would let through.
  const QString prefix = q(derived_.tarnelEntity->entity_id) + QLatin1Char('|');
  if (!key.startsWith(prefix)) return;
  publishSections();
}

// Refreshes the later sections from derived_ and the state's analysis bookkeeping. The maps are
// compared with those held and share one signal at the end, so a publish that alters none of them
// stays quiet; the list models are applied either way.
void TarnelModel::publishSections() {
  const EntitySnapshot* tarnel = derived_.tarnelEntity ? &*derived_.tarnelEntity : nullptr;
  // Without a state or entity this yields the default: not loading and no error.
  const auto stateOf = [&](EntityAnalysisKind kind) {
    AnalysisState out;
    if (state_ && tarnel) {
      out.loading = state_->entityAnalysisIsLoading(tarnel->entity_id, kind);
      out.error = state_->entityAnalysisError(tarnel->entity_id, kind);
    }
    return out;
  };
  const auto updatedAt = [&](EntityAnalysisKind kind) {
    return state_ && tarnel ? dateValue(state_->entityAnalysisUpdatedAt(tarnel->entity_id, kind)) : QVariant();
  };

  const std::string id = tarnel ? tarnel->entity_id : std::string();
  const EntityProcessTreeReportModel* treeReport =
      state_ && tarnel ? findReport(state_->entityProcessTreeReports(), id) : nullptr;
  const auto tree = processTreeSection(treeReport, derived_.topBranches, stateOf(EntityAnalysisKind::processTree));
  QVariantList stats;
  for (const auto& stat : tree.stats) stats.push_back(QVariantMap{{"label", q(stat.label)}, {"value", q(stat.value)}});
  const auto rowsOf = [&](const std::vector<BranchRowTexts>& rows) {
    QVariantList out;
    for (const auto& b : rows) {
      out.push_back(QVariantMap{{"id", q(b.id)},
                                {"title", q(b.title)},
                                {"cpuText", q(b.cpuText)},
                                {"countLine", q(b.countLine)},
                                {"badges", q(b.badges.value_or(std::string()))},
                                {"hasBadges", b.badges.has_value()}});
    }
    return out;
  };
  // Sent as a list of none or one, so the optional root goes through the same conversion as the
  // branches.
  const QVariantList roots = tree.root ? rowsOf({*tree.root}) : QVariantList();
  const QVariantList branches = rowsOf(tree.branches);
  const QVariantList otherRoots = rowsOf(tree.otherRoots);
  bool changed = replaced(processTree_, {{"body", bodyOf(tree.body)},
                                         {"stats", stats},
                                         {"reasons", q(tree.reasons.value_or(std::string()))},
                                         {"hasReasons", tree.reasons.has_value()},
                                         {"roots", roots},
                                         {"branches", branches},
                                         {"otherRoots", otherRoots},
                                         {"errorText", q(tree.errorText)},
                                         {"updatedAt", updatedAt(EntityAnalysisKind::processTree)}});

  std::vector<MonitorRow> memoryCards;
  if (tarnel) {
    const auto memory = memorySection(*tarnel, state_ ? findReport(state_->entityMemoryBreakdowns(), id) : nullptr,
                                      stateOf(EntityAnalysisKind::memoryBreakdown));
    QVariantList regions;
    for (const auto& r : memory.regions) {
      regions.push_back(QVariantMap{{"regionType", q(r.regionType)}, {"bytes", q(r.bytes)}});
    }
    memoryCards = cardRows(memory.cards);
    // The operator |= evaluates its right side even when changed is already true. Writing it as
    // changed || replaced(…) would skip the update of this map.
    changed |= replaced(memory_, {{"captureEnabled", memory.captureEnabled},
                                  {"body", bodyOf(memory.body)},
                                  {"errorText", q(memory.errorText)},
                                  {"note", q(memory.note)},
                                  {"regions", regions},
                                  {"updatedAt", updatedAt(EntityAnalysisKind::memoryBreakdown)}});
  } else {
    // Body 0 is SectionBody::nothing. Only these three fields exist without an entity, so the
    // others read as undefined values and not as empty texts.
    changed |= replaced(memory_, {{"captureEnabled", false}, {"body", 0}, {"regions", QVariantList()}});
  }
  memoryCards_.apply(std::move(memoryCards), false);

  const auto compare = compareSection(derived_.compareChoices, derived_.compareReport);
  QVariantList choices;
  for (const auto& c : derived_.compareChoices) {
    // A double carries whole numbers exactly up to 2^53, which leaves the time unchanged when a
    // choice comes back through the setters.
    choices.push_back(QVariantMap{{"millis", static_cast<double>(c.millis)}, {"label", q(c.label)}});
  }
  deltaCards_.apply(cardRows(compare.cards), false);
  changed |= replaced(compare_, {{"showPickers", compare.showPickers},
                                 {"choices", choices},
                                 {"hasReport", compare.hasReport},
                                 {"window", q(compare.window)},
                                 {"linkedLine", q(compare.linkedLine)}});

  // Counting the leading run suffices because the summaries are sorted with waiting sessions
  // first. With five sessions of which two wait, the result is 2 and rows 0 and 1 form the queue.
  const std::size_t waiting = approvalQueueLength(derived_.sessionSummaries);
  std::vector<MonitorRow> approvalRows;
  for (std::size_t i = 0; i < waiting; ++i) {
    const auto& session = derived_.sessionSummaries[i];
    approvalRows.push_back(sessionRowOf(session, view_.selectedSessionKey == session.id));
  }
  approvals_.apply(std::move(approvalRows), false);
  // The count is not part of a compared map, so it has to raise the flag itself.
  if (approvalCount_ != static_cast<int>(waiting)) {
    approvalCount_ = static_cast<int>(waiting);
    changed = true;
  }

  std::vector<MonitorRow> advice;
  for (const auto& r : derived_.recommendations) {
    advice.push_back(row("recommendation", r.id,
                         {{"id", q(r.id)},
                          {"title", q(r.title)},
                          {"detail", q(r.detail)},
                          {"tone", token(r.tone)},
                          {"footer", q(r.footer)}}));
  }
  recommendations_.apply(std::move(advice), false);
  std::vector<MonitorRow> changes;
  for (const auto& e : recentChangeRows(derived_.timelineEvents)) {
    changes.push_back(row("change", e.id,
                          {{"id", q(e.id)},
                           {"title", q(e.title)},
                           {"detail", q(e.detail.value_or(std::string()))},
                           {"hasDetail", e.detail.has_value()},
                           {"time", q(e.time)},
                           {"tone", token(e.tone)}}));
  }
  recentChanges_.apply(std::move(changes), false);

  std::vector<MonitorRow> rows;
  for (const auto& f : tarnel::forensicsRows(derived_.forensicsItems)) {
    rows.push_back(row("forensics", f.id,
                       {{"id", q(f.id)},
                        {"title", q(f.title)},
                        {"detail", q(f.detail)},
                        {"tone", token(f.tone)},
                        {"time", q(f.time.value_or(std::string()))},
                        {"hasTime", f.time.has_value()}}));
  }
  forensicsRows_.apply(std::move(rows), false);
  const auto profileState = stateOf(EntityAnalysisKind::profile);
  const auto wakeupState = stateOf(EntityAnalysisKind::wakeupAttribution);
  const auto* profile = state_ && tarnel ? findReport(state_->entityProfiles(), id) : nullptr;
  const auto* wakeups = state_ && tarnel ? findReport(state_->entityWakeupAttributions(), id) : nullptr;
  // A sample can be started only with an entity and while none of its kind is running. The two
  // kinds are independent: a running profile leaves wakeup sampling enabled.
  changed |= replaced(forensics_, {{"profileEnabled", tarnel != nullptr && !profileState.loading},
                                   {"wakeupEnabled", tarnel != nullptr && !wakeupState.loading},
                                   {"profileUpdatedAt", updatedAt(EntityAnalysisKind::profile)},
                                   {"profile", blockOf(profileBlock(profile, profileState.loading))},
                                   {"wakeup", blockOf(wakeupBlock(wakeups, wakeupState.loading))}});
  if (changed) Q_EMIT sectionsChanged();
}

// Asks again even when a report exists, unlike requestMissingTree. The section keeps showing the
// cached report in the meantime.
void TarnelModel::refreshTree() {
  if (state_ && derived_.tarnelEntity) state_->loadEntityStaticAnalysis(derived_.tarnelEntity->entity_id, true);
}

// Checks the loading state here as well as in the published captureEnabled, because a second call
// may come before the view has seen the change. The profile and wakeup calls below do the same.
void TarnelModel::captureMemory() {
  if (!state_ || !derived_.tarnelEntity) return;
  const auto& id = derived_.tarnelEntity->entity_id;
  if (state_->entityAnalysisIsLoading(id, EntityAnalysisKind::memoryBreakdown)) return;
  state_->runEntityMemoryBreakdown(id, 8);
}

void TarnelModel::runProfile() {
  if (!state_ || !derived_.tarnelEntity) return;
  const auto& id = derived_.tarnelEntity->entity_id;
  if (state_->entityAnalysisIsLoading(id, EntityAnalysisKind::profile)) return;
  state_->runEntityProfile(id, 5, 6);
}

void TarnelModel::sampleWakeups() {
  if (!state_ || !derived_.tarnelEntity) return;
  const auto& id = derived_.tarnelEntity->entity_id;
  if (state_->entityAnalysisIsLoading(id, EntityAnalysisKind::wakeupAttribution)) return;
  state_->runEntityWakeupAttribution(id, 5, 6);
}

// An empty opener is allowed and makes openLink do nothing.
void TarnelModel::setUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }

// Fills linkUrls_ and links_ in the same order, so an index into one fits the other. It counts
// offered links, not addresses: if only the source address is offered, it has index 0.
void TarnelModel::setLinkAddresses(std::string productUrl, std::string sourceUrl) {
  linkUrls_.clear();
  links_.clear();
  for (const auto& link : tarnelLinks(productUrl, sourceUrl)) {
    linkUrls_.push_back(link.url);
    links_.push_back(QVariantMap{{"label", q(link.label)}, {"url", q(link.url)}, {"symbol", q(link.symbol)}});
  }
  Q_EMIT linksChanged();
}

// Takes an index and opens the stored address, so the view cannot pass in one of its own. A
// negative index is refused before the cast, and one left over from a longer list falls to the
// size test.
void TarnelModel::openLink(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= linkUrls_.size() || !urlOpener_) return;
  urlOpener_(QUrl(q(linkUrls_[static_cast<std::size_t>(index)]), QUrl::StrictMode));
}

}  // namespace halvern_ui::tarnel
