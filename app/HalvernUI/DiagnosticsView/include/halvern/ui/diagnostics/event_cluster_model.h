// halvern/ui/diagnostics/event_cluster_model.h
//
// The event stream's rows for a ListView, one per cluster and keyed by the cluster's id:
// a new load removes the rows whose id is gone and inserts the new ones around the rows
// that stay, so a cluster that gained an event (a new id) becomes a new row while the
// rest keep their delegates. Main thread only.
//
//   EventClusterModel rows;
//   rows.setClusters(clusterEvents(events), defaultClockText);
//   rows.data(rows.index(0), EventClusterModel::CountTextRole);     // "3x"
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>
#include <vector>

#include "halvern/ui/diagnostics/event_clusters.h"

namespace halvern_ui::diagnostics {

class EventClusterModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    ClusterIdRole = Qt::UserRole + 1,
    MessageRole,
    SubsystemRole,
    EventCountRole,
    CountTextRole,       // "3x", empty for one event
    SequenceTextRole,    // "#12", empty without a sequence
    MetadataRole,
    EntityTextRole,      // "entity <id>", empty without one
    FieldsTitleRole,     // "Fields" or "Latest fields"
    FieldsRole,          // [{key, value}] of the newest event, in its order
    LevelColourRole,     // a ColourToken
  };

  explicit EventClusterModel(QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
  [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }

  void setClusters(const std::vector<DiagnosticsEventCluster>& clusters, const ClockText& clock);
  [[nodiscard]] QString clusterIdAt(int row) const;

 Q_SIGNALS:
  void countChanged();

 private:
  struct Row {
    QString id;
    QString message;
    QString subsystem;
    int eventCount = 0;
    QString countText;
    QString sequenceText;
    QString metadata;
    QString entityText;
    QString fieldsTitle;
    QVariantList fields;
    int levelColour = 0;
  };
  static Row rowOf(const DiagnosticsEventCluster& cluster, const ClockText& clock);

  std::vector<Row> rows_;
};

}  // namespace halvern_ui::diagnostics
