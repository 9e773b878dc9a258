// The startup-item scanner page's view model: one derivation per change of what it reads.
#include "halvern/ui/persistencescanner/persistence_scanner_model.h"

#include <chrono>
#include <optional>
#include <unordered_map>
#include <utility>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/persistencescanner/desktop_actions.h"
#include "halvern/ui/persistencescanner/persistence_scanner_cards.h"

namespace halvern_ui::persistence {

namespace {

// The length is passed along, so the view needs no terminating null; the bytes are read as UTF-8.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

struct ListTexts {
  const char* title;
  const char* emptyTitle;
  const char* emptyDescription;
};

// The switch has no default, so a compiler can warn when a section is added without texts; such a
// section would get the three empty strings.
ListTexts listTexts(PersistenceSection section) {
  switch (section) {
    case PersistenceSection::attention:
      return {"Attention", "No startup items need attention",
              "Halvern found no risky, changed, or active startup entries with the current search settings."};
    case PersistenceSection::activeNow:
      return {"Active now", "No active startup items",
              "No startup entries are currently linked to live process metrics."};
    case PersistenceSection::allItems:
      return {"All startup items", "No matching startup items",
              "Change the filter or search text to broaden the inventory."};
    // These two sections show no item list, so they fall through to the empty texts. Keep this in
    // step with showsItemList.
    case PersistenceSection::summary:
    case PersistenceSection::locations:
      break;
  }
  return {"", "", ""};
}

}  // namespace

// ---- Rows -----------------------------------------------------------------------------

int PersistenceRowsModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is itself a row and has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PersistenceRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case KindRole:
      return QStringLiteral("item");
    case IdRole:
      return row.id;
    case SectionRole:
      return row.section;
    // All display fields travel in one map under one role, so apply can report any change of them
    // with a single dataChanged.
    case DataRole:
      return row.data;
    default:
      return {};
  }
}

QHash<int, QByteArray> PersistenceRowsModel::roleNames() const {
  // Views bind to these names, so renaming one here breaks the delegates that use it.
  return {{KindRole, "kind"}, {IdRole, "itemId"}, {SectionRole, "section"}, {DataRole, "fields"}};
}

namespace {

// The removals, moves and insertions that turn one list of row keys into another, as
// model signals take them; none when more than limit are needed.
struct RowStep {
  // Indexes refer to the list as the steps before this one have left it, so the steps only work
  // when replayed in order.
  enum Kind : std::uint8_t { remove, move, insert } kind;
  int from;  // remove, move
  int to;    // move, insert
};

// Works on its own copy of the old keys and edits it alongside the steps it records. From A B C to
// C A D: B is removed at 1, leaving A C; C moves from 1 to 0, leaving C A; D is inserted at 2.
std::optional<std::vector<RowStep>> rowSteps(std::vector<QString> rows, const std::vector<QString>& next,
                                             std::size_t limit) {
  std::vector<RowStep> steps;
  std::unordered_map<QString, int> wanted;
  for (const auto& key : next) ++wanted[key];
  // Rows not wanted any more (or repeated beyond their count), from the end.
  std::unordered_map<QString, int> kept;
  std::vector<char> drop(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto it = wanted.find(rows[i]);
    // The kept count rises only for keys that are wanted, so the first copies stay and later ones
    // go. A key held twice but wanted once reaches 2 > 1 at its second row, which is dropped.
    drop[i] = it == wanted.end() || ++kept[rows[i]] > it->second;
  }
  // Going backwards keeps the lower indexes valid after each erase, so drop[i] still speaks of
  // rows[i].
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (!drop[i]) continue;
    steps.push_back({RowStep::remove, static_cast<int>(i), 0});
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
    // Exactly limit steps are still accepted; one more gives up early instead of finishing the
    // costly search.
    if (steps.size() > limit) return std::nullopt;
  }
  // Position by position: the row that belongs there moves up, or is new.
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (i < rows.size() && rows[i] == next[i]) continue;
    // Positions before i already match, so the search starts after i and a move always goes
    // upwards. When i is past the end, found is too, and the key counts as new.
    std::size_t found = i + 1;
    while (found < rows.size() && rows[found] != next[i]) ++found;
    if (found < rows.size()) {
      steps.push_back({RowStep::move, static_cast<int>(found), static_cast<int>(i)});
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(found));
    } else {
      steps.push_back({RowStep::insert, 0, static_cast<int>(i)});
    }
    // Either way the key now stands at i, which keeps everything up to i equal to next.
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i), next[i]);
    if (steps.size() > limit) return std::nullopt;
  }
  // No tail is left over: surplus rows were dropped first, and each remaining one has been claimed
  // by a position in next. An empty vector means the order already matches, which differs from
  // nullopt.
  return steps;
}

// The section is part of the key, so an item that changes section counts as one row removed and
// another inserted. The line break keeps pairs such as "ab" + "c" and "a" + "bc" apart.
QString rowKey(const PersistenceRowsModel::Row& row) { return row.section + QLatin1Char('\n') + row.id; }

}  // namespace

// Takes over next and brings rows_ to it, either by a full reset or by single steps followed by a
// pass over the data. Each edit of rows_ must sit between its begin and end call, or attached
// views lose track of their indexes.
void PersistenceRowsModel::apply(std::vector<Row> next, bool fresh) {
  // A few changes (an item starting or stopping, a new rank) keep the view where it is; a
  // new list starts again from the top.
  constexpr std::size_t kMostSteps = 48;
  std::vector<QString> before;
  std::vector<QString> after;
  before.reserve(rows_.size());
  after.reserve(next.size());
  for (const Row& row : rows_) before.push_back(rowKey(row));
  for (const Row& row : next) after.push_back(rowKey(row));
  // The old keys are moved in because rowSteps consumes them. A fresh list skips the comparison
  // and takes the reset path, as does one needing more than kMostSteps steps.
  const auto steps = fresh ? std::nullopt : rowSteps(std::move(before), after, kMostSteps);
  if (!steps) {
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
    return;
  }
  for (const RowStep& step : *steps) {
    switch (step.kind) {
      case RowStep::remove:
        beginRemoveRows({}, step.from, step.from);
        rows_.erase(rows_.begin() + step.from);
        endRemoveRows();
        break;
      case RowStep::move: {
        // Qt counts the destination before the row is taken out. For an upward move that equals
        // the final index, so step.to serves both here and in the insert below; a downward move
        // would need one more.
        beginMoveRows({}, step.from, step.from, {}, step.to);
        auto moved = std::move(rows_[static_cast<std::size_t>(step.from)]);
        rows_.erase(rows_.begin() + step.from);
        rows_.insert(rows_.begin() + step.to, std::move(moved));
        endMoveRows();
        break;
      }
      case RowStep::insert:
        beginInsertRows({}, step.to, step.to);
        // An insertion at position i always stands for next[i], so step.to indexes next as well.
        // The row is copied, not moved, because the pass below still compares against next.
        rows_.insert(rows_.begin() + step.to, next[static_cast<std::size_t>(step.to)]);
        endInsertRows();
        break;
    }
  }
  // Now in the same order: the rows whose data differ change in place.
  for (std::size_t i = 0; i < next.size(); ++i) {
    // Rows inserted above hold a copy of the same data and are skipped here, so they send no
    // second signal.
    if (rows_[i].data == next[i].data) continue;
    rows_[i].data = std::move(next[i].data);
    const QModelIndex at = index(static_cast<int>(i));
    // Section and id are equal already, since the keys match, so only the data role is announced.
    Q_EMIT dataChanged(at, at, {DataRole});
  }
}

// ---- View model -----------------------------------------------------------------------

PersistenceScannerViewModel::PersistenceScannerViewModel(QObject* parent) : QObject(parent) { rebuild(); }

PersistenceScannerViewModel::~PersistenceScannerViewModel() = default;

QObject* PersistenceScannerViewModel::appStateObject() const { return state_.data(); }

// A null object or one of another type casts to null, which detaches the model: the old
// connections go, the report is dropped and rebuild shows the empty face.
void PersistenceScannerViewModel::setAppStateObject(QObject* object) {
  auto* typed = qobject_cast<AppState*>(object);
  // Setting the same state again must stop here, or the connections below would be made twice.
  if (typed == state_.data()) return;
  if (state_) disconnect(state_, nullptr, this, nullptr);
  state_ = typed;
  report_.reset();
  // A report still owed belonged to the previous state.
  reportOwed_ = false;
  if (state_) {
    // While resting the model keeps the report its content indexes into.
    connect(state_, &AppState::persistenceScanReportChanged, this, [this] {
      if (gate_.pass()) {
        takeReport();
      } else {
        // Only the debt is noted; the wake-up callback in setResting fetches whatever report the
        // state holds by then.
        reportOwed_ = true;
      }
    });
    // Changes that arrive while resting can be dropped, because waking derives everything again
    // from the current state.
    const auto rebuildWhenShown = [this] {
      if (gate_.pass()) rebuild();
    };
    connect(state_, &AppState::snapshotChanged, this, rebuildWhenShown);
    connect(state_, &AppState::persistenceChangedItemIdsChanged, this, rebuildWhenShown);
    connect(state_, &AppState::persistenceScanIsLoadingChanged, this, rebuildWhenShown);
    connect(state_, &AppState::persistenceScanErrorChanged, this, rebuildWhenShown);
    // The completion time feeds only the controls, so lists and cards are left alone.
    // rebuildControls sends no signal itself, hence the one here.
    connect(state_, &AppState::persistenceScanCompletedAtChanged, this, [this] {
      if (!gate_.pass()) return;
      rebuildControls();
      Q_EMIT contentChanged();
    });
    // Inspections are read only by the expanded cards, and rebuildCards announces its own change.
    connect(state_, &AppState::processInspectionsChanged, this, [this] {
      if (gate_.pass()) rebuildCards();
    });
    const auto& report = state_->persistenceScanReport();
    // The model holds its own copy, so pointers into its items stay valid when the state replaces
    // its report.
    if (report) report_ = std::make_shared<const PersistenceScanReportModel>(*report);
  }
  Q_EMIT appStateChanged();
  rebuild();
  // Makes up for a shown() call that came before there was a state. The flag is cleared only once
  // a state is present, so it survives a detach and is acted on once.
  if (state_ && std::exchange(shownWithoutState_, false)) shown();
}

// viewStateChanged goes out before the lists are derived; a listener that needs the new lists must
// wait for contentChanged. The other setters that rebuild follow the same order.
void PersistenceScannerViewModel::setHideAppleSigned(bool hide) {
  if (hide == viewState_.hideAppleSigned) return;
  viewState_.hideAppleSigned = hide;
  Q_EMIT viewStateChanged();
  rebuild();
}

QString PersistenceScannerViewModel::filter() const { return q(rawValue(viewState_.filter)); }

// An unknown raw value is ignored and the current filter stays.
void PersistenceScannerViewModel::setFilter(const QString& raw) {
  const auto filter = persistenceFilterFromRawValue(raw.toStdString());
  if (!filter || *filter == viewState_.filter) return;
  viewState_.filter = *filter;
  Q_EMIT viewStateChanged();
  rebuild();
}

QString PersistenceScannerViewModel::selectedSection() const { return q(rawValue(viewState_.selectedSection)); }

void PersistenceScannerViewModel::setSearchText(const QString& text) {
  std::string next = text.toStdString();
  if (next == viewState_.searchText) return;
  viewState_.searchText = std::move(next);
  Q_EMIT viewStateChanged();
  rebuild();
}

// An empty string stands for "nothing expanded", and the setter reads it the same way.
QString PersistenceScannerViewModel::expandedItemID() const { return q(viewState_.expandedItemID.value_or("")); }

void PersistenceScannerViewModel::setExpandedItemID(const QString& id) {
  std::optional<std::string> next;
  if (!id.isEmpty()) next = id.toStdString();
  if (next == viewState_.expandedItemID) return;
  viewState_.expandedItemID = std::move(next);
  Q_EMIT viewStateChanged();
  // Expansion affects neither the lists nor their counts, so only the cards are derived again.
  rebuildCards();
}

void PersistenceScannerViewModel::toggleExpanded(const QString& id) {
  setExpandedItemID(expandedItemID() == id ? QString() : id);
}

// A request made while a scan is loading is dropped, not queued.
void PersistenceScannerViewModel::runScan(bool deep) {
  if (state_ && !state_->persistenceScanIsLoading()) state_->runPersistenceScan(deep);
}

QVariantList PersistenceScannerViewModel::filterSegments() const {
  QVariantList out;
  // The namespace is spelled out because the member of the same name would otherwise hide the free
  // function.
  for (const auto& segment : persistence::filterSegments()) {
    out.push_back(QVariantMap{{"value", q(rawValue(segment.filter))}, {"title", q(segment.label)}});
  }
  return out;
}

// The pointer leads into report_ and is good only until that is replaced, so callers look it up
// anew each time. An expanded id missing from the report yields null, yet stays in the view state
// and shows again if a later report contains it.
const PersistenceItemModel* PersistenceScannerViewModel::expandedItem() const {
  if (!report_ || !viewState_.expandedItemID) return nullptr;
  for (const auto& item : report_->items) {
    if (item.id() == *viewState_.expandedItemID) return &item;
  }
  return nullptr;
}

// An assigned desktop_ takes precedence; otherwise the Linux one is created at first use and kept
// by the model.
DesktopActions& PersistenceScannerViewModel::desktop() {
  if (desktop_ != nullptr) return *desktop_;
  if (!ownedDesktop_) ownedDesktop_ = std::make_unique<LinuxDesktopActions>();
  return *ownedDesktop_;
}

// Acts on the expanded item, so the caller passes only the action. An unknown action, or no
// expanded item in the report, does nothing.
void PersistenceScannerViewModel::cardAction(const QString& raw) {
  const auto action = cardActionFromRawValue(raw.toStdString());
  const PersistenceItemModel* item = expandedItem();
  if (!action || item == nullptr) return;
  const PersistenceMatches& matches = content_.index.matches(*item);
  switch (*action) {
    case PersistenceCardAction::revealSource:
      if (isRevealablePath(item->path)) desktop().reveal(item->path);
      break;
    case PersistenceCardAction::revealTarget:
      if (isRevealablePath(revealTargetPath(*item))) desktop().reveal(revealTargetPath(*item));
      break;
    case PersistenceCardAction::openSource:
      if (isRevealablePath(item->path)) desktop().openAsText(item->path);
      break;
    case PersistenceCardAction::copyDiagnostic:
      desktop().copyText(q(diagnosticText(*item, matches)));
      break;
    // Both actions inspect the first matched process; an item without a match has no pid to
    // inspect.
    case PersistenceCardAction::inspectProcess:
    case PersistenceCardAction::loadDetails:
      if (state_ && !matches.empty()) state_->runProcessInspection(matches.front().pid);
      break;
    case PersistenceCardAction::deepAudit:
      // Goes through runScan, so it has no effect while a scan is loading.
      runScan(true);
      break;
    case PersistenceCardAction::focusInMonitor:
      if (state_ && !matches.empty()) state_->focusEntityInMonitor(matches.front().entityId);
      break;
  }
}

// Sends no signal; each caller emits contentChanged afterwards.
void PersistenceScannerViewModel::rebuildControls() {
  const bool loading = state_ && state_->persistenceScanIsLoading();
  std::optional<std::int64_t> completed;
  if (state_ && state_->persistenceScanCompletedAt()) {
    // Milliseconds since the clock's epoch, with any fraction cut off: 1.9996 s becomes 1999.
    // Without a completed scan the optional stays empty.
    completed = std::chrono::duration_cast<std::chrono::milliseconds>(
                    state_->persistenceScanCompletedAt()->time_since_epoch())
                    .count();
  }
  const auto controls =
      controlsState(report_ ? report_->scanMode : "", viewState_.selectedSection, loading, completed);
  controls_ = QVariantMap{{"scanButtonsEnabled", controls.scanButtonsEnabled},
                          {"showsSpinner", controls.showsSpinner},
                          {"scannedText", q(controls.scannedText)},
                          {"showsFilterPicker", controls.showsFilterPicker},
                          {"searchFieldMaxWidth", controls.searchFieldMaxWidth},
                          {"footnote", q(controls.footnote)}};
}

// Builds the cards aside and compares them with the current ones, so the frequent calls from
// rebuild signal only a real difference. With no expanded item the list becomes empty, which
// closes the cards.
void PersistenceScannerViewModel::rebuildCards() {
  QVariantList next;
  if (const PersistenceItemModel* item = expandedItem()) {
    static const PersistenceInspections kNone;
    const bool loading = state_ && state_->persistenceScanIsLoading();
    for (const auto& card :
         persistence::expandedCards(*item, content_.index.matches(*item), state_ ? state_->processInspections() : kNone, loading)) {
      QVariantList entries;
      for (const auto& entry : card.entries) {
        // Indexed by the entry kind's numeric value, so the order must follow that enum and a new
        // kind needs a name here.
        static constexpr const char* kKinds[] = {"line", "note", "button"};
        entries.push_back(QVariantMap{{"kind", QString::fromLatin1(kKinds[static_cast<int>(entry.kind)])},
                                      {"label", q(entry.label)},
                                      {"value", q(entry.value)},
                                      {"monospaced", entry.monospaced},
                                      {"action", q(rawValue(entry.action))},
                                      {"enabled", entry.enabled}});
      }
      next.push_back(QVariantMap{{"title", q(card.title)}, {"symbol", q(card.symbol)}, {"entries", QVariant(entries)}});
    }
  }
  if (next == expandedCards_) return;
  expandedCards_ = std::move(next);
  Q_EMIT expandedCardsChanged();
}

void PersistenceScannerViewModel::selectSection(const QString& raw) {
  const auto section = persistenceSectionFromRawValue(raw.toStdString());
  if (!section) return;
  // Must be worked out before the two assignments below. Choosing the current section again still
  // counts as a change when an item is expanded, because that collapses it.
  const bool changed = *section != viewState_.selectedSection || viewState_.expandedItemID.has_value();
  viewState_.selectedSection = *section;
  viewState_.expandedItemID.reset();
  if (!changed) return;
  Q_EMIT viewStateChanged();
  // The lists are already derived: only which one shows changes.
  for (auto& entry : sections_) {
    // toMap returns a copy, so the altered map has to be written back. Comparing with raw works
    // because rebuild stores each section's raw value as its key.
    auto map = entry.toMap();
    map.insert(QStringLiteral("selected"), map.value(QStringLiteral("key")).toString() == raw);
    entry = map;
  }
  // Another section is a new list, so its rows are reset instead of being matched with the old
  // ones.
  applyRows(true);
  // The selected section is an input of controlsState, so the controls must follow it.
  rebuildControls();
  rebuildCards();
  Q_EMIT contentChanged();
}

// applyRows asks this before it takes a list from content_, so a section that gains a list must be
// added here and in listTexts.
bool PersistenceScannerViewModel::showsItemList() const {
  const auto section = viewState_.selectedSection;
  return section == PersistenceSection::attention || section == PersistenceSection::activeNow ||
         section == PersistenceSection::allItems;
}

QString PersistenceScannerViewModel::listTitle() const {
  return QString::fromUtf8(listTexts(viewState_.selectedSection).title);
}
QString PersistenceScannerViewModel::listEmptyTitle() const {
  return QString::fromUtf8(listTexts(viewState_.selectedSection).emptyTitle);
}
QString PersistenceScannerViewModel::listEmptyDescription() const {
  // A list the hide switch emptied says so, or it would read as "nothing found".
  const auto hidden = hiddenEmptyDescription(content_.hidden(viewState_.selectedSection));
  if (!hidden.empty()) return q(hidden);
  return QString::fromUtf8(listTexts(viewState_.selectedSection).emptyDescription);
}

QString PersistenceScannerViewModel::listHiddenText() const {
  // For an empty list the hidden entries are already explained by listEmptyDescription.
  if (listIsEmpty()) return {};
  return q(hiddenEntriesText(content_.hidden(viewState_.selectedSection)));
}

QString PersistenceScannerViewModel::countsNote() const {
  if (!report_) return {};
  return q(sectionCountsNote(report_->summary.totalItems, content_.hiddenCount));
}

// A temporary item carrying only the kind is enough to get the label from kindLabel, so headings
// and items share one wording.
QString PersistenceScannerViewModel::groupTitle(const QString& kind) const {
  PersistenceItemModel item;
  item.kind = kind.toStdString();
  return q(item.kindLabel());
}

// Starts the first scan by itself, and only when there is neither a report nor a scan under way;
// returning to the page with a report scans nothing. Without a state the wish is kept for
// setAppStateObject.
void PersistenceScannerViewModel::shown() {
  if (!state_) {
    shownWithoutState_ = true;
    return;
  }
  if (!state_->persistenceScanReport() && !state_->persistenceScanIsLoading()) state_->runPersistenceScan(false);
}

void PersistenceScannerViewModel::scanNow() {
  if (state_) state_->runPersistenceScan(false);
}

void PersistenceScannerViewModel::setResting(bool resting) {
  gate_.setResting(resting, [this] { Q_EMIT restingChanged(); }, [this] {
    // The debt is cleared even if the state has gone meanwhile. takeReport ends in a rebuild
    // itself, so either branch derives the page once.
    if (std::exchange(reportOwed_, false) && state_) {
      takeReport();
    } else {
      rebuild();
    }
  });
}

// Needs a state; both callers see to that. Replacing report_ frees the items that content_ was
// built from, so the rebuild must follow at once.
void PersistenceScannerViewModel::takeReport() {
  const auto& report = state_->persistenceScanReport();
  report_ = report ? std::make_shared<const PersistenceScanReportModel>(*report) : nullptr;
  rebuild();
}

// Order matters: content_ comes first because the sections, guidance, summary cards, rows and
// expanded cards all read from it, and contentChanged comes last so that listeners find everything
// in place.
void PersistenceScannerViewModel::rebuild() {
  // The report is kept only while it is the state's: a state gone takes it along.
  if (!state_) report_.reset();
  const bool loading = state_ && state_->persistenceScanIsLoading();
  // A report wins over loading, so the old results stay visible during a rescan.
  face_ = report_ ? QStringLiteral("report") : loading ? QStringLiteral("loading") : QStringLiteral("empty");
  errorText_ = state_ && state_->persistenceScanError() ? q(*state_->persistenceScanError()) : QString();
  showBanner_ = report_ && report_->truncated;

  if (report_) {
    // state_ needs no check here: without a state, report_ was reset above.
    content_ = buildScannerContent(*report_, state_->snapshot(), viewState_, state_->persistenceChangedItemIds());
  } else {
    content_ = PersistenceScannerContent{};
  }

  sections_.clear();
  // The cast relies on the sections being numbered from 0 without gaps up to
  // kPersistenceSectionCount.
  for (std::size_t i = 0; i < kPersistenceSectionCount; ++i) {
    const auto section = static_cast<PersistenceSection>(i);
    const auto texts = sectionTexts(section);
    sections_.push_back(QVariantMap{{"key", q(rawValue(section))},
                                    {"title", q(texts.title)},
                                    {"symbol", q(texts.symbol)},
                                    {"subtitle", q(texts.subtitle)},
                                    {"count", QString::number(content_.count(section))},
                                    {"selected", section == viewState_.selectedSection}});
  }
  guidance_.clear();
  for (const auto& line :
       summaryGuidance(content_.attentionCount, content_.activeNowCount, report_ ? report_->scanMode : "")) {
    guidance_.push_back(QVariantMap{{"title", q(line.title)}, {"symbol", q(line.symbol)}, {"detail", q(line.detail)}});
  }
  scannedLocations_.clear();
  degradedSources_.clear();
  if (report_) {
    for (const auto& location : report_->scannedLocations) scannedLocations_.push_back(q(location));
    for (const auto& source : report_->degraded) {
      degradedSources_.push_back(QVariantMap{{"source", q(source.source)}, {"reason", q(source.reason)}});
    }
  }
  summaryCards_.clear();
  if (report_) {
    for (const auto& card : persistence::summaryCards(*report_, content_)) {
      summaryCards_.push_back(QVariantMap{{"title", q(card.title)},
                                          {"value", q(card.value)},
                                          {"detail", q(card.detail)},
                                          {"tone", static_cast<int>(card.tone)}});
    }
  }
  rebuildControls();
  applyRows();
  rebuildCards();
  Q_EMIT contentChanged();
}

// Without a report, or in a section that shows no list, next stays empty and apply clears the
// rows.
void PersistenceScannerViewModel::applyRows(bool fresh) {
  std::vector<PersistenceRowsModel::Row> next;
  QVariantMap groups;
  if (report_ && showsItemList()) {
    const auto& items = report_->items;
    // The list holds positions in report_->items, so both must come from the same report.
    const auto& list = content_.list(viewState_.selectedSection);
    // Kind group by kind group, each in the list's risk order.
    static const PersistenceChangedIds kNoChanges;
    const auto& changedIds = state_ ? state_->persistenceChangedItemIds() : kNoChanges;
    // One pass over the list per kind keeps each group contiguous, so a section heading appears
    // once. If the list is 3, 0, 5 with kinds A, B, A and A is grouped first, the rows come out as
    // 3, 5, 0.
    for (const auto& kind : groupedKinds(items, list)) {
      const QString section = q(kind);
      int count = 0;
      for (const std::size_t i : list) {
        const auto& item = items[i];
        if (item.kind != kind) continue;
        ++count;
        const auto header = rowHeader(item, content_.index.matches(item), isChanged(item, changedIds));
        QVariantList chips;
        for (const auto& chip : header.chips) {
          chips.push_back(QVariantMap{{"text", q(chip.text)}, {"colour", static_cast<int>(chip.colour)}});
        }
        QVariantList columns;
        for (const auto& column : header.columns) {
          columns.push_back(QVariantMap{{"title", q(column.title)}, {"value", q(column.value)}});
        }
        next.push_back({.id = q(item.id()),
                        .section = section,
                        .data = QVariantMap{{"name", q(displayName(item))},
                                            {"title", q(header.title)},
                                            {"target", q(header.targetLine)},
                                            {"chips", QVariant(chips)},
                                            {"columns", QVariant(columns)},
                                            {"riskColour", static_cast<int>(header.riskTone)}}});
      }
      groups.insert(section, count);
    }
  }
  // Set before the rows change, so a view that reacts to the row signals already reads the new
  // counts.
  groupCounts_ = std::move(groups);
  rows_.apply(std::move(next), fresh);
}

}  // namespace halvern_ui::persistence
