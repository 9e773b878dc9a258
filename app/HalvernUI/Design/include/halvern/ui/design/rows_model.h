// halvern/ui/design/rows_model.h
//
// RowsModel, a list model over a list of rows (usually maps) that a view model hands out
// anew on each refresh: each new list is applied as row changes, so a Repeater or a
// ListView over it keeps its delegates and only the rows whose values changed are updated.
// A Repeater given the plain list instead destroys and rebuilds every delegate whenever
// any value in it changes. With keyRole, rows are matched by that field and a row that
// moved is moved; without it, by position. Each row is the role `modelData`, as with a
// plain list, so the delegates stay as they are.
//
//   Repeater { model: RowsModel { rows: view.cards; keyRole: "id" } delegate: Card { required property var modelData } }
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace halvern_ui {

class RowsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant rows READ rows WRITE setRows NOTIFY rowsChanged)
  Q_PROPERTY(QString keyRole READ keyRole WRITE setKeyRole NOTIFY keyRoleChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { ModelDataRole = Qt::UserRole + 1 };

  using QAbstractListModel::QAbstractListModel;

  [[nodiscard]] QVariant rows() const { return rows_; }
  // A list (or a JavaScript array); anything else is taken as no rows.
  void setRows(const QVariant& rows);
  [[nodiscard]] QString keyRole() const { return keyRole_; }
  void setKeyRole(const QString& keyRole);
  [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void rowsChanged();
  void keyRoleChanged();
  void countChanged();

 private:
  [[nodiscard]] QVariant keyOf(const QVariant& row) const;
  void applyByPosition(const QVariantList& next);
  void applyByKey(const QVariantList& next);
  void update(int row, const QVariant& value);

  QVariantList rows_;
  QString keyRole_;
};

}  // namespace halvern_ui
