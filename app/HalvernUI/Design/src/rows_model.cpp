/*
 * Turns a list from QML into a list model that changes as little as it can when a new list is set.
 * setRows unpacks the value, then matches old and new rows by position, or by the value under
 * keyRole_ when one is set. Both paths edit rows_ between the begin and end calls that views rely
 * on, and both hand rows that stay to update, which signals only real changes.
 */
#include "halvern/ui/design/rows_model.h"

#include <QJSValue>

namespace halvern_ui {

namespace {

// A QJSValue is unpacked first and goes through the same checks again. Strings are turned away
// explicitly, and whatever is no list gives an empty one, which clears the model.
QVariantList listOf(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QJSValue>()) return listOf(value.value<QJSValue>().toVariant());
  if (value.metaType() == QMetaType::fromType<QVariantList>()) return value.toList();
  if (value.canConvert<QVariantList>() && value.metaType() != QMetaType::fromType<QString>()) return value.toList();
  return {};
}

}  // namespace

void RowsModel::setRows(const QVariant& rows) {
  const QVariantList next = listOf(rows);
  if (next == rows_) return;
  const int before = count();
  if (keyRole_.isEmpty()) {
    applyByPosition(next);
  } else {
    applyByKey(next);
  }
  Q_EMIT rowsChanged();
  if (count() != before) Q_EMIT countChanged();
}

// The rows held stay as they are; the new key is first used by the next setRows that brings a
// different list.
void RowsModel::setKeyRole(const QString& keyRole) {
  if (keyRole == keyRole_) return;
  keyRole_ = keyRole;
  Q_EMIT keyRoleChanged();
}

void RowsModel::update(int row, const QVariant& value) {
  auto& held = rows_[row];
  if (held == value) return;
  held = value;
  const QModelIndex at = index(row);
  Q_EMIT dataChanged(at, at, {ModelDataRole});
}

void RowsModel::applyByPosition(const QVariantList& next) {
  const int kept = static_cast<int>(std::min(rows_.size(), next.size()));
  for (int i = 0; i < kept; ++i) update(i, next[i]);
  if (next.size() < rows_.size()) {
    beginRemoveRows({}, kept, static_cast<int>(rows_.size()) - 1);
    rows_.resize(kept);
    endRemoveRows();
  } else if (next.size() > rows_.size()) {
    beginInsertRows({}, kept, static_cast<int>(next.size()) - 1);
    for (int i = kept; i < next.size(); ++i) rows_.push_back(next[i]);
    endInsertRows();
  }
}

// Rows without the role give an invalid variant, so they count as duplicates of one key.
QVariant RowsModel::keyOf(const QVariant& row) const { return row.toMap().value(keyRole_); }

// For example, A B C becoming C A D removes B, moves C from 1 to 0, finds A in place at 1 and
// inserts D at 2.
void RowsModel::applyByKey(const QVariantList& next) {
  QVariantList nextKeys;
  nextKeys.reserve(next.size());
  for (const auto& row : next) nextKeys.push_back(keyOf(row));
  // Rows whose key is gone, from the back so the positions ahead stay.
  for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
    if (nextKeys.contains(keyOf(rows_[i]))) continue;
    beginRemoveRows({}, i, i);
    rows_.removeAt(i);
    endRemoveRows();
  }
  // Then row by row: in place, moved up from further down, or new.
  for (int i = 0; i < next.size(); ++i) {
    int found = -1;
    // Rows before i are settled, so starting at i pairs each duplicate key with a row of its own.
    for (int j = i; j < rows_.size(); ++j) {
      if (keyOf(rows_[j]) == nextKeys[i]) {
        found = j;
        break;
      }
    }
    if (found == i) {
      update(i, next[i]);
    } else if (found > i) {
      beginMoveRows({}, found, found, {}, i);
      rows_.move(found, i);
      endMoveRows();
      update(i, next[i]);
    } else {
      beginInsertRows({}, i, i);
      rows_.insert(i, next[i]);
      endInsertRows();
    }
  }
  // Left over: rows of a key that now comes fewer times.
  if (rows_.size() > next.size()) {
    beginRemoveRows({}, static_cast<int>(next.size()), static_cast<int>(rows_.size()) - 1);
    rows_.resize(next.size());
    endRemoveRows();
  }
}

int RowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant RowsModel::data(const QModelIndex& index, int role) const {
  if (role != ModelDataRole || !index.isValid() || index.row() >= rows_.size()) return {};
  return rows_[index.row()];
}

QHash<int, QByteArray> RowsModel::roleNames() const { return {{ModelDataRole, "modelData"}}; }

}  // namespace halvern_ui
