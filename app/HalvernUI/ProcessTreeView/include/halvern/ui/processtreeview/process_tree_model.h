// halvern/ui/processtreeview/process_tree_model.h
//
// ProcessTreeModel, the rows of one entity's process tree for the view: a role per row
// field and per derived text, and the header title and count summary. Its input is a
// ProcessTreeInputs value that the caller's model builds from the snapshot; the view
// reads no application state. A new input rebuilds the tree once. Rows are identified by
// position: a changed row signals dataChanged, and rows are added or removed at the end,
// so the delegates stay.
//
//   ProcessTreeInputs inputs{.entity = entity, .allEntities = sharedEntities};  // seeds: entity alone
//   model.setInputs(inputs);
//   model.headerTitle();   // "Process Friction Groups"
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "halvern/ui/processtreeview/process_tree.h"

namespace halvern_ui {

// The snapshot's entity list, shared by the views built from one snapshot.
using SharedEntityList = std::shared_ptr<const std::vector<EntitySnapshot>>;

struct ProcessTreeInputs {
  Q_GADGET

 public:
  EntitySnapshot entity = {};
  SharedEntityList allEntities = {};  // null reads as no entities
  // The entities the related search starts from; absent: the entity alone.
  std::optional<std::vector<EntitySnapshot>> seedEntities = std::nullopt;
};

class ProcessTreeModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(halvern_ui::ProcessTreeInputs inputs READ inputs WRITE setInputs NOTIFY inputsChanged)
  Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY headerTitleChanged)
  Q_PROPERTY(QString summaryLabel READ summaryLabel NOTIFY summaryLabelChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    TitleRole = Qt::UserRole + 1,
    PidRole,
    KindRole,
    DetailRole,
    DepthRole,
    CpuPercentRole,
    MemoryBytesRole,
    ProcessCountRole,
    OwnerNameRole,
    IsPrimaryEntityRole,
    UserRole,
    CwdRole,
    ProvenanceRole,
    LaunchedByRole,
    AdapterLabelRole,
    StatusLabelRole,
    EmphasisRole,
    IsRootRole,
    // Derived texts and colour tokens.
    IconRole,
    IconColourRole,
    StatusColourRole,
    MetadataLineRole,
    PidTextRole,
    CpuTextRole,
    MemoryTextRole,
  };
  Q_ENUM(Role)

  explicit ProcessTreeModel(QObject* parent = nullptr);

  [[nodiscard]] const ProcessTreeInputs& inputs() const { return inputs_; }
  void setInputs(ProcessTreeInputs inputs);
  [[nodiscard]] const std::vector<TreeNode>& rows() const { return rows_; }
  [[nodiscard]] QString headerTitle() const { return headerTitle_; }
  [[nodiscard]] QString summaryLabel() const { return summaryLabel_; }
  [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void inputsChanged();
  void headerTitleChanged();
  void summaryLabelChanged();
  void countChanged();

 private:
  void rebuild();

  ProcessTreeInputs inputs_;
  std::vector<TreeNode> rows_;
  QString headerTitle_;
  QString summaryLabel_;
};

}  // namespace halvern_ui
