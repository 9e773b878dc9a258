/*
 * Holds the monitor's rows as a flat Qt list model and turns each new row list into the smallest
 * signals a view can follow. A row's identity is its kind and id together, so a row that only
 * changes data or position keeps its delegate. A full update removes, moves, inserts and patches
 * rows until they match the new list, while the in-place refresh touches only data and selection
 * and leaves the order alone. Each structural change to rows_ sits between its begin and end call,
 * because views read the model during those signals.
 */
#include "halvern/ui/mainlistview/monitor_rows_model.h"

#include <unordered_map>

namespace halvern_ui {

namespace {
// The separator keeps the two parts apart: kind "ab" with id "c" and kind "a" with id "bc" would
// otherwise share the key "abc".
QString keyOf(const MonitorRow& row) { return row.kind + QLatin1Char('\n') + row.id; }
}  // namespace

int MonitorRowsModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so any valid parent reports zero rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MonitorRowsModel::data(const QModelIndex& index, int role) const {
  // A stale or foreign index yields an empty QVariant here, before its row number can be used to
  // read rows_.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case KindRole: return row.kind;
    case IdRole:
    case Qt::DisplayRole: return row.id;
    case SectionRole: return row.section;
    case DataRole: return row.data;
    case SelectedRole: return row.selected;
    case OpensSectionRole: return row.opensSection;
    default: return {};
  }
}

QHash<int, QByteArray> MonitorRowsModel::roleNames() const {
  return {{KindRole, "kind"},         {IdRole, "rowId"},        {SectionRole, "section"},
          {DataRole, "rowData"},      {SelectedRole, "selected"}, {OpensSectionRole, "opensSection"}};
}

// A linear search by kind and id, returning -1 when no row matches.
int MonitorRowsModel::indexOf(const QString& kind, const QString& id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].kind == kind && rows_[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// Brings rows_ to next in steps a view can animate. With rows A, B, C and next C, A, D, the first
// step removes B, then C moves from 1 to 0, A already matches at 1, and D is inserted at 2.
void MonitorRowsModel::apply(std::vector<MonitorRow> next, bool animated) {
  // This must run before the comparisons below: a row whose neighbour changed can become the
  // opener of its section without any change of its own.
  for (std::size_t i = 0; i < next.size(); ++i) next[i].opensSection = i == 0 || next[i - 1].section != next[i].section;
  if (animated_ != animated) {
    animated_ = animated;
    // Sent ahead of the row signals, so a view already knows whether to animate when the first
    // removal or move arrives.
    Q_EMIT animatedChanged();
  }
  if (!anomalyPulsed_.isEmpty()) {
    QSet<QString> listed;
    for (const auto& row : next) listed.insert(row.id);
    // Ids that left the list are forgotten, so the set cannot grow beyond the rows listed.
    anomalyPulsed_.intersect(listed);
  }
  // 1. Rows whose key is gone, from the end so the indexes hold.
  std::unordered_map<QString, std::size_t> wanted;
  for (std::size_t i = 0; i < next.size(); ++i) wanted.emplace(keyOf(next[i]), i);
  for (std::size_t i = rows_.size(); i-- > 0;) {
    if (wanted.contains(keyOf(rows_[i]))) continue;
    const int at = static_cast<int>(i);
    beginRemoveRows({}, at, at);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    endRemoveRows();
  }
  // 2. Position by position: the row that belongs there moves up or is inserted; its
  // data changes in place. Keys repeated in next (none in practice) keep their first.
  for (std::size_t i = 0; i < next.size(); ++i) {
    const QString key = keyOf(next[i]);
    const int at = static_cast<int>(i);
    if (i < rows_.size() && keyOf(rows_[i]) == key) {
      if (!(rows_[i] == next[i])) {
        rows_[i] = next[i];
        Q_EMIT dataChanged(index(at), index(at));
      }
      continue;
    }
    std::size_t found = rows_.size();
    // Positions before i are already settled and i itself has just failed to match, so the search
    // starts at i + 1.
    for (std::size_t j = i + 1; j < rows_.size(); ++j) {
      if (keyOf(rows_[j]) == key) {
        found = j;
        break;
      }
    }
    if (found < rows_.size()) {
      const int from = static_cast<int>(found);
      // The source always lies below the destination, so Qt's "insert before" destination is
      // simply the final position.
      beginMoveRows({}, from, from, {}, at);
      auto moved = std::move(rows_[found]);
      // Erasing at found leaves position i where it was, because found is greater than i. The
      // insert below can therefore use i unadjusted.
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(found));
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::move(moved));
      endMoveRows();
      if (!(rows_[i] == next[i])) {
        rows_[i] = next[i];
        Q_EMIT dataChanged(index(at), index(at));
      }
    } else {
      beginInsertRows({}, at, at);
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), next[i]);
      endInsertRows();
    }
  }
  // 3. Anything left past the end repeated a key.
  if (rows_.size() > next.size()) {
    beginRemoveRows({}, static_cast<int>(next.size()), static_cast<int>(rows_.size()) - 1);
    rows_.resize(next.size());
    endRemoveRows();
  }
}

// Updates data and selection of rows already shown. Rows that exist only in next are not added,
// and rows missing from next stay untouched, so nothing moves while this path is in use.
void MonitorRowsModel::refreshInPlace(const std::vector<MonitorRow>& next) {
  // The map holds pointers into next, which is valid because the map does not outlive the call.
  std::unordered_map<QString, const MonitorRow*> byKey;
  for (const auto& row : next) byKey.emplace(keyOf(row), &row);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const auto found = byKey.find(keyOf(rows_[i]));
    if (found == byKey.end()) continue;
    // The section stays too, and whether the row opens it: a row that leaves the leaders
    // keeps its place until released.
    if (rows_[i].data == found->second->data && rows_[i].selected == found->second->selected) continue;
    rows_[i].data = found->second->data;
    rows_[i].selected = found->second->selected;
    const int at = static_cast<int>(i);
    Q_EMIT dataChanged(index(at), index(at));
  }
}

// Moves the selection without waiting for a new row list. Animation is switched off first, so the
// change shows at once. Matching is by id alone, so rows of different kinds with the same id are
// selected together, and nullopt deselects every row.
void MonitorRowsModel::setSelected(const std::optional<QString>& id) {
  if (animated_) {
    animated_ = false;
    Q_EMIT animatedChanged();
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const bool selected = id && rows_[i].id == *id;
    if (rows_[i].selected == selected) continue;
    rows_[i].selected = selected;
    const int at = static_cast<int>(i);
    Q_EMIT dataChanged(index(at), index(at));
  }
}

}  // namespace halvern_ui
