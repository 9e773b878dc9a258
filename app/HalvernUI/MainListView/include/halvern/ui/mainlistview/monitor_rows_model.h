// halvern/ui/mainlistview/monitor_rows_model.h
//
// The ranked list's rows for the ListView: burden leaders, then entity or group rows,
// each with its kind ("entity", "group"), id, section ("Burden leaders", "All processes"),
// whether it opens its section (the first row of it, which carries the section's title),
// what the row draws (data) and whether it is selected. A new list is applied row by row
// by id (moves, inserts, removals, changed data), never by a reset, so delegates and
// their hover state survive a snapshot.
//
//   rows.apply(nextRows, /*animated=*/false);
#pragma once

#include <QAbstractListModel>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace halvern_ui {

struct MonitorRow {
  QString kind;     // "entity" or "group"
  QString id;       // entity id, or the group's root id
  QString section;  // "Burden leaders" or "All processes"
  QVariantMap data;
  bool selected = false;
  // Set by apply: the first row of its section.
  bool opensSection = false;
  friend bool operator==(const MonitorRow&, const MonitorRow&) = default;
};

class MonitorRowsModel : public QAbstractListModel {
  Q_OBJECT
  // Whether the last change came from a sort or mode change (the view animates those).
  Q_PROPERTY(bool animated READ animated NOTIFY animatedChanged)

 public:
  enum Role { KindRole = Qt::UserRole + 1, IdRole, SectionRole, DataRole, SelectedRole, OpensSectionRole };

  using QAbstractListModel::QAbstractListModel;

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  void apply(std::vector<MonitorRow> next, bool animated);
  // The values of next for the rows already there, each where it stands: no row moves,
  // comes or goes (the list is held while a person acts on a row).
  void refreshInPlace(const std::vector<MonitorRow>& next);
  // Marks the row of id selected and every other not, changing only their selected role.
  void setSelected(const std::optional<QString>& id);
  [[nodiscard]] const std::vector<MonitorRow>& rows() const { return rows_; }
  [[nodiscard]] int indexOf(const QString& kind, const QString& id) const;
  [[nodiscard]] bool animated() const { return animated_; }
  // Whether the anomaly mark of the entity's rows has pulsed. A row's delegate is made anew
  // each time the row comes into view, and on a busy machine the ranking moves rows in and
  // out of view on every refresh: the mark pulses once while the entity stays listed.
  Q_INVOKABLE bool anomalyPulsed(const QString& id) const { return anomalyPulsed_.contains(id); }
  Q_INVOKABLE void setAnomalyPulsed(const QString& id) { anomalyPulsed_.insert(id); }

 Q_SIGNALS:
  void animatedChanged();

 private:
  std::vector<MonitorRow> rows_;
  bool animated_ = false;
  QSet<QString> anomalyPulsed_;  // only ids still listed
};

}  // namespace halvern_ui
