/*
 * Turns one set of inputs into a flat list of tree rows for a view. New inputs pass through a
 * rebuild that finds the related entities, builds the next rows, and merges them into the stored
 * ones by position, so that the view hears only about what differs. The header and summary texts
 * are derived from the merged rows and signalled only when their wording changes. Row lookups then
 * read the stored rows, either as raw values or formatted by the presentation functions.
 */
#include "halvern/ui/processtreeview/process_tree_model.h"

#include <algorithm>
#include <span>

#include "halvern/ui/processtreeview/process_tree_presentation.h"

namespace halvern_ui {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }
// An absent value becomes a null QString, so roles that use this overload still hand the view a
// string and not an invalid variant.
QString text(const std::optional<std::string>& value) { return value ? QString::fromStdString(*value) : QString(); }

}  // namespace

// Rebuilding here gives the header and summary their texts before any inputs arrive: an unused
// model already reads "0 groups · 0 grouped".
ProcessTreeModel::ProcessTreeModel(QObject* parent) : QAbstractListModel(parent) { rebuild(); }

// inputsChanged comes last, so its handlers see rows and texts that match the new inputs. It fires
// even when the new inputs produce the same tree.
void ProcessTreeModel::setInputs(ProcessTreeInputs inputs) {
  inputs_ = std::move(inputs);
  rebuild();
  Q_EMIT inputsChanged();
}

void ProcessTreeModel::rebuild() {
  const std::span<const EntitySnapshot> all =
      inputs_.allEntities ? std::span<const EntitySnapshot>(*inputs_.allEntities) : std::span<const EntitySnapshot>();
  // Absent seeds mean the entity alone, viewed as a one-element span without a copy. A list that
  // is present but empty stays empty and does not fall back to the entity. These spans point into
  // inputs_, so they hold only while it is left alone.
  const std::span<const EntitySnapshot> seeds = inputs_.seedEntities
                                                     ? std::span<const EntitySnapshot>(*inputs_.seedEntities)
                                                     : std::span<const EntitySnapshot>(&inputs_.entity, 1);
  const auto related = relatedEntityIndices(seeds, all);
  std::vector<TreeNode> next = buildTreeOver(inputs_.entity, all, related);

  // Rows are matched by position, not by process. Going from root, child to root, busy, child
  // rewrites row 1 as busy and inserts child again as row 2.
  const std::size_t kept = std::min(rows_.size(), next.size());
  for (std::size_t i = 0; i < kept; ++i) {
    if (rows_[i] == next[i]) continue;
    // This empties next[i], which is fine because only the tail beyond the kept rows is read from
    // next afterwards.
    rows_[i] = std::move(next[i]);
    const QModelIndex at = index(static_cast<int>(i));
    Q_EMIT dataChanged(at, at);
  }
  const std::size_t before = rows_.size();
  if (next.size() > before) {
    // Qt wants the last row inclusive, hence the minus one: growing from 2 to 3 rows announces 2
    // to 2. rows_ may change size only between the begin and end calls.
    beginInsertRows(QModelIndex(), static_cast<int>(before), static_cast<int>(next.size()) - 1);
    std::move(next.begin() + static_cast<std::ptrdiff_t>(before), next.end(), std::back_inserter(rows_));
    endInsertRows();
  } else if (next.size() < before) {
    beginRemoveRows(QModelIndex(), static_cast<int>(next.size()), static_cast<int>(before) - 1);
    rows_.resize(next.size());
    endRemoveRows();
  }
  if (rows_.size() != before) Q_EMIT countChanged();

  // The namespace is spelled out because the member of the same name would otherwise hide the free
  // function.
  const QString header = text(halvern_ui::headerTitle(rows_));
  if (header != headerTitle_) {
    headerTitle_ = header;
    Q_EMIT headerTitleChanged();
  }
  const QString summary = text(halvern_ui::summaryLabel(rows_, seeds, all, related));
  if (summary != summaryLabel_) {
    summaryLabel_ = summary;
    Q_EMIT summaryLabelChanged();
  }
}

int ProcessTreeModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a row never has children; nesting reaches the view only through
  // DepthRole.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ProcessTreeModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid, foreign and out-of-range indexes, which keeps the unchecked rows_ access
  // below within bounds.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TreeNode& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      return text(row.title);
    case PidRole:
      // A missing pid gives an invalid variant, which the view can tell apart from pid 0.
      return row.pid ? QVariant(static_cast<uint>(*row.pid)) : QVariant();
    case KindRole:
      return static_cast<int>(row.kind);
    case DetailRole:
      return text(row.detail);
    case DepthRole:
      return row.depth;
    case CpuPercentRole:
      return static_cast<double>(row.cpuPercent);
    case MemoryBytesRole:
      return static_cast<qulonglong>(row.memoryBytes);
    case ProcessCountRole:
      return static_cast<qlonglong>(row.processCount);
    case OwnerNameRole:
      return text(row.ownerName);
    case IsPrimaryEntityRole:
      return row.isPrimaryEntity;
    case UserRole:
      return text(row.user);
    case CwdRole:
      return text(row.cwd);
    case ProvenanceRole:
      return text(row.provenance);
    case LaunchedByRole:
      return text(row.launchedBy);
    case AdapterLabelRole:
      return text(row.adapterLabel);
    case StatusLabelRole:
      return text(row.statusLabel);
    case EmphasisRole:
      return static_cast<int>(row.emphasis);
    case IsRootRole:
      return row.isRoot;
    case IconRole:
      // nodeIcon returns a string_view, which does not convert to std::string implicitly, hence
      // the explicit copy.
      return text(std::string(nodeIcon(row)));
    case IconColourRole:
      return static_cast<int>(nodeColour(row));
    case StatusColourRole:
      return static_cast<int>(emphasisColour(row.emphasis));
    case MetadataLineRole:
      return text(metadataLine(row));
    case PidTextRole:
      return text(treePidText(row));
    case CpuTextRole:
      return text(treeCpuText(row.cpuPercent));
    case MemoryTextRole:
      return text(treeMemoryText(row.memoryBytes));
    default:
      return {};
  }
}

QHash<int, QByteArray> ProcessTreeModel::roleNames() const {
  // Delegates bind to these names, so renaming one breaks them. A new role needs an entry here as
  // well as a case in data().
  return {
      {TitleRole, "title"},
      {PidRole, "pid"},
      {KindRole, "kind"},
      {DetailRole, "detail"},
      {DepthRole, "depth"},
      {CpuPercentRole, "cpuPercent"},
      {MemoryBytesRole, "memoryBytes"},
      {ProcessCountRole, "processCount"},
      {OwnerNameRole, "ownerName"},
      {IsPrimaryEntityRole, "isPrimaryEntity"},
      {UserRole, "user"},
      {CwdRole, "cwd"},
      {ProvenanceRole, "provenance"},
      {LaunchedByRole, "launchedBy"},
      {AdapterLabelRole, "adapterLabel"},
      {StatusLabelRole, "statusLabel"},
      {EmphasisRole, "emphasis"},
      {IsRootRole, "isRoot"},
      {IconRole, "icon"},
      {IconColourRole, "iconColour"},
      {StatusColourRole, "statusColour"},
      {MetadataLineRole, "metadataLine"},
      {PidTextRole, "pidText"},
      {CpuTextRole, "cpuText"},
      {MemoryTextRole, "memoryText"},
  };
}

}  // namespace halvern_ui
