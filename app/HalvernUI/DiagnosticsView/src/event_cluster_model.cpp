/*
 * Serves event clusters as a flat list of preformatted rows. The texts are made once, when a row
 * is created, and data() only hands them out. A new list of clusters is merged by id: rows that
 * left are removed and new ones inserted in runs, so a view can keep its delegates and scroll
 * position for the rest. If ids repeat or the surviving rows change order, the model resets
 * instead.
 */
#include "halvern/ui/diagnostics/event_cluster_model.h"

#include <QSet>

#include "halvern/ui/diagnostics/diagnostics_sections.h"

namespace halvern_ui::diagnostics {

namespace {
QString fromStd(const std::string& text) { return QString::fromStdString(text); }
QString fromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

EventClusterModel::EventClusterModel(QObject* parent) : QAbstractListModel(parent) {}

int EventClusterModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so any valid parent must report zero rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant EventClusterModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    // Shares the display role, so a view that knows no custom roles still shows the message.
    case MessageRole: return row.message;
    case ClusterIdRole: return row.id;
    case SubsystemRole: return row.subsystem;
    case EventCountRole: return row.eventCount;
    case CountTextRole: return row.countText;
    case SequenceTextRole: return row.sequenceText;
    case MetadataRole: return row.metadata;
    case EntityTextRole: return row.entityText;
    case FieldsTitleRole: return row.fieldsTitle;
    case FieldsRole: return row.fields;
    case LevelColourRole: return row.levelColour;
    default: return {};
  }
}

QHash<int, QByteArray> EventClusterModel::roleNames() const {
  return {{ClusterIdRole, "clusterId"},       {MessageRole, "message"},
          {SubsystemRole, "subsystem"},       {EventCountRole, "eventCount"},
          {CountTextRole, "countText"},       {SequenceTextRole, "sequenceText"},
          {MetadataRole, "metadata"},         {EntityTextRole, "entityText"},
          {FieldsTitleRole, "fieldsTitle"},   {FieldsRole, "fields"},
          {LevelColourRole, "levelColour"}};
}

QString EventClusterModel::clusterIdAt(int row) const {
  return row >= 0 && row < count() ? rows_[static_cast<std::size_t>(row)].id : QString();
}

// Message, subsystem and level come from the cluster's representative event, the fields from its
// newest one, and these may be different events.
EventClusterModel::Row EventClusterModel::rowOf(const DiagnosticsEventCluster& cluster, const ClockText& clock) {
  const DiagnosticsEvent& rep = cluster.representative();
  Row row;
  row.id = fromStd(cluster.id());
  row.message = fromStd(rep.message);
  row.subsystem = fromStd(subsystemLabel(rep.subsystem));
  row.eventCount = static_cast<int>(cluster.events.size());
  // Three events give "3x". A single event leaves the text empty.
  if (cluster.events.size() > 1) row.countText = QString::number(row.eventCount) + QLatin1Char('x');
  if (rep.sequence) row.sequenceText = QLatin1Char('#') + QString::number(*rep.sequence);
  row.metadata = fromStd(eventMetadataLine(cluster, clock));
  if (rep.entity_id) row.entityText = QStringLiteral("entity ") + fromStd(*rep.entity_id);
  row.fieldsTitle = cluster.events.size() > 1 ? QStringLiteral("Latest fields") : QStringLiteral("Fields");
  for (const auto& field : cluster.newest().fields) {
    row.fields.push_back(QVariantMap{{"key", fromStd(field.key)}, {"value", fromStd(field.value)}});
  }
  row.levelColour = static_cast<int>(levelColour(rep.level));
  return row;
}

// A row whose id is in both lists keeps its old texts and gets no dataChanged, so new content
// reaches the view only under a new id.
void EventClusterModel::setClusters(const std::vector<DiagnosticsEventCluster>& clusters, const ClockText& clock) {
  std::vector<QString> ids;
  ids.reserve(clusters.size());
  QSet<QString> incoming;
  for (const auto& cluster : clusters) {
    ids.push_back(fromStd(cluster.id()));
    incoming.insert(ids.back());
  }
  QSet<QString> present;
  for (const auto& row : rows_) present.insert(row.id);
  // Compared with the count at the end, so swapping one row for another sends no countChanged.
  const int before = count();

  // The rows that stay must keep their order; otherwise (or with repeated ids) start over.
  std::vector<QString> kept;
  // With old rows A, B, C and new ids B, A, D, this gives A, B while the new order gives B, A.
  // Inserting and removing cannot turn one into the other, so the model resets.
  for (const auto& row : rows_) {
    if (incoming.contains(row.id)) kept.push_back(row.id);
  }
  std::vector<QString> keptInNewOrder;
  for (const auto& id : ids) {
    if (present.contains(id)) keptInNewOrder.push_back(id);
  }
  // A set smaller than its list means a repeated id. The old rows are checked too, since an
  // earlier reset may have let repeats in.
  const bool unique = incoming.size() == static_cast<qsizetype>(ids.size()) &&
                      present.size() == static_cast<qsizetype>(rows_.size());
  if (!unique || kept != keptInNewOrder) {
    beginResetModel();
    rows_.clear();
    for (const auto& cluster : clusters) rows_.push_back(rowOf(cluster, clock));
    endResetModel();
    if (count() != before) Q_EMIT countChanged();
    return;
  }

  // Removals, last run first, so the earlier positions stay valid.
  for (int end = count() - 1; end >= 0;) {
    if (incoming.contains(rows_[static_cast<std::size_t>(end)].id)) {
      --end;
      continue;
    }
    // With old rows A, B, C, D and new ids A, D, the scan skips D, stops at C and extends back to
    // B. Rows 1 to 2 go in one step, and the scan goes on at row 0.
    int first = end;
    while (first > 0 && !incoming.contains(rows_[static_cast<std::size_t>(first - 1)].id)) --first;
    beginRemoveRows({}, first, end);
    // Qt's range includes the last row while erase stops before its end, hence the added one.
    rows_.erase(rows_.begin() + first, rows_.begin() + end + 1);
    endRemoveRows();
    end = first - 1;
  }
  // Insertions, in runs, at their new positions.
  for (std::size_t i = 0; i < clusters.size();) {
    // Rows before i already match the new list, so i is also the right position for an insertion.
    // This holds only because the removals are done and the surviving rows are in order.
    if (present.contains(ids[i])) {
      ++i;
      continue;
    }
    // From rows A, D to ids A, B, C, D the run covers 1 to 2, is inserted in one step, and the
    // loop goes on at D.
    std::size_t last = i;
    while (last + 1 < clusters.size() && !present.contains(ids[last + 1])) ++last;
    beginInsertRows({}, static_cast<int>(i), static_cast<int>(last));
    std::vector<Row> run;
    for (std::size_t k = i; k <= last; ++k) run.push_back(rowOf(clusters[k], clock));
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), run.begin(), run.end());
    endInsertRows();
    i = last + 1;
  }
  if (count() != before) Q_EMIT countChanged();
}

}  // namespace halvern_ui::diagnostics
