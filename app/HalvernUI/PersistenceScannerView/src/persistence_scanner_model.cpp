// The startup-item scanner page's view model: one derivation per change of what it reads.
#include "halvern/ui/persistencescanner/persistence_scanner_model.h"

#include <utility>

#include "halvern/ui/appstate/app_state.h"

namespace halvern_ui::persistence {

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

struct ListTexts {
  const char* title;
  const char* emptyTitle;
  const char* emptyDescription;
};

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
    case PersistenceSection::summary:
    case PersistenceSection::locations:
      break;
  }
  return {"", "", ""};
}

}  // namespace

// ---- Rows -----------------------------------------------------------------------------

int PersistenceRowsModel::rowCount(const QModelIndex& parent) const {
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
    case DataRole:
      return row.data;
    default:
      return {};
  }
}

QHash<int, QByteArray> PersistenceRowsModel::roleNames() const {
  return {{KindRole, "kind"}, {IdRole, "itemId"}, {SectionRole, "section"}, {DataRole, "fields"}};
}

void PersistenceRowsModel::apply(std::vector<Row> next) {
  const bool sameIds = next.size() == rows_.size() && std::equal(next.begin(), next.end(), rows_.begin(),
                                                                 [](const Row& a, const Row& b) {
                                                                   return a.id == b.id && a.section == b.section;
                                                                 });
  if (!sameIds) {
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
    return;
  }
  // The same rows: only those whose data differ change, so the view keeps its place.
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (rows_[i].data == next[i].data) continue;
    rows_[i].data = std::move(next[i].data);
    const QModelIndex at = index(static_cast<int>(i));
    Q_EMIT dataChanged(at, at, {DataRole});
  }
}

// ---- View model -----------------------------------------------------------------------

PersistenceScannerViewModel::PersistenceScannerViewModel(QObject* parent) : QObject(parent) { rebuild(); }

PersistenceScannerViewModel::~PersistenceScannerViewModel() = default;

QObject* PersistenceScannerViewModel::appStateObject() const { return state_.data(); }

void PersistenceScannerViewModel::setAppStateObject(QObject* object) {
  auto* typed = qobject_cast<AppState*>(object);
  if (typed == state_.data()) return;
  if (state_) disconnect(state_, nullptr, this, nullptr);
  state_ = typed;
  report_.reset();
  if (state_) {
    const auto takeReport = [this] {
      const auto& report = state_->persistenceScanReport();
      report_ = report ? std::make_shared<const PersistenceScanReportModel>(*report) : nullptr;
      rebuild();
    };
    connect(state_, &AppState::persistenceScanReportChanged, this, takeReport);
    connect(state_, &AppState::snapshotChanged, this, &PersistenceScannerViewModel::rebuild);
    connect(state_, &AppState::persistenceChangedItemIdsChanged, this, &PersistenceScannerViewModel::rebuild);
    connect(state_, &AppState::persistenceScanIsLoadingChanged, this, &PersistenceScannerViewModel::rebuild);
    connect(state_, &AppState::persistenceScanErrorChanged, this, &PersistenceScannerViewModel::rebuild);
    const auto& report = state_->persistenceScanReport();
    if (report) report_ = std::make_shared<const PersistenceScanReportModel>(*report);
  }
  Q_EMIT appStateChanged();
  rebuild();
  if (state_ && std::exchange(shownWithoutState_, false)) shown();
}

void PersistenceScannerViewModel::setSettingsObject(QObject* settings) {
  if (settings == settings_.data()) return;
  settings_ = settings;
  Q_EMIT settingsChanged();
}

void PersistenceScannerViewModel::setHideAppleSigned(bool hide) {
  if (hide == viewState_.hideAppleSigned) return;
  viewState_.hideAppleSigned = hide;
  Q_EMIT viewStateChanged();
  rebuild();
}

QString PersistenceScannerViewModel::filter() const { return q(rawValue(viewState_.filter)); }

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

QString PersistenceScannerViewModel::expandedItemID() const { return q(viewState_.expandedItemID.value_or("")); }

void PersistenceScannerViewModel::setExpandedItemID(const QString& id) {
  std::optional<std::string> next;
  if (!id.isEmpty()) next = id.toStdString();
  if (next == viewState_.expandedItemID) return;
  viewState_.expandedItemID = std::move(next);
  Q_EMIT viewStateChanged();
}

void PersistenceScannerViewModel::selectSection(const QString& raw) {
  const auto section = persistenceSectionFromRawValue(raw.toStdString());
  if (!section) return;
  const bool changed = *section != viewState_.selectedSection || viewState_.expandedItemID.has_value();
  viewState_.selectedSection = *section;
  viewState_.expandedItemID.reset();
  if (!changed) return;
  Q_EMIT viewStateChanged();
  // The lists are already derived: only which one shows changes.
  for (auto& entry : sections_) {
    auto map = entry.toMap();
    map.insert(QStringLiteral("selected"), map.value(QStringLiteral("key")).toString() == raw);
    entry = map;
  }
  applyRows();
  Q_EMIT contentChanged();
}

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
  return QString::fromUtf8(listTexts(viewState_.selectedSection).emptyDescription);
}

QString PersistenceScannerViewModel::groupTitle(const QString& kind) const {
  PersistenceItemModel item;
  item.kind = kind.toStdString();
  return q(item.kindLabel());
}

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

void PersistenceScannerViewModel::rebuild() {
  const bool loading = state_ && state_->persistenceScanIsLoading();
  face_ = report_ ? QStringLiteral("report") : loading ? QStringLiteral("loading") : QStringLiteral("empty");
  errorText_ = state_ && state_->persistenceScanError() ? q(*state_->persistenceScanError()) : QString();
  showBanner_ = report_ && report_->truncated;

  static const PersistenceChangedIds kNoChanges;
  if (report_) {
    content_ = buildScannerContent(*report_, state_->snapshot(), viewState_,
                                   state_ ? state_->persistenceChangedItemIds() : kNoChanges);
  } else {
    content_ = PersistenceScannerContent{};
  }

  sections_.clear();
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
  applyRows();
  Q_EMIT contentChanged();
}

void PersistenceScannerViewModel::applyRows() {
  std::vector<PersistenceRowsModel::Row> next;
  if (report_ && showsItemList()) {
    const auto& items = report_->items;
    const auto& list = content_.list(viewState_.selectedSection);
    // Kind group by kind group, each in the list's risk order.
    for (const auto& kind : groupedKinds(items, list)) {
      const QString section = q(kind);
      for (const std::size_t i : list) {
        const auto& item = items[i];
        if (item.kind != kind) continue;
        next.push_back({.id = q(item.id()), .section = section, .data = QVariantMap{{"name", q(displayName(item))}}});
      }
    }
  }
  rows_.apply(std::move(next));
}

}  // namespace halvern_ui::persistence
