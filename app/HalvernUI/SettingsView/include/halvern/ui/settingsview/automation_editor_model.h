// halvern/ui/settingsview/automation_editor_model.h
//
// The rule editor's working copy, one row per rule and a role per field. An edit changes
// its row in place (dataChanged), adding and deleting insert and remove rows, and only
// setRules resets, so a field being typed into keeps its focus. Nothing reaches the
// application state until save(). The rules' names and commands are the user's own
// text and are never logged. Main thread only.
//
//   AutomationEditorModel editor;
//   editor.setAppState(&state);
//   editor.loadIfEmpty();                           // the saved rules, unless edits exist
//   editor.addRule();
//   editor.setData(editor.index(0), u"notify-send hot"_s, AutomationEditorModel::ActionValueRole);
//   editor.save();                                  // the state first, then the defaults
#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "halvern/ui/automation/automation_rules.h"

namespace halvern_ui {
class AppState;
}

namespace halvern_ui::settingsview {

class AutomationEditorModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the settings window's view model holds the editor")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  // [{value, label}] of every event, action kind, budget metric; the signing menu's classes.
  Q_PROPERTY(QVariantList eventChoices READ eventChoices CONSTANT)
  Q_PROPERTY(QVariantList actionChoices READ actionChoices CONSTANT)
  Q_PROPERTY(QVariantList metricChoices READ metricChoices CONSTANT)
  Q_PROPERTY(QVariantList signingChoices READ signingChoices CONSTANT)

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    EnabledRole,
    NameRole,
    EventRole,  // raw value
    TitleContainsRole,
    ActionKindRole,  // raw value
    ActionValueRole,
    SigningClassesRole,  // list of raw values
    RemoteHostContainsRole,
    BudgetMetricRole,  // raw value, kept even when it names no metric
    BudgetThresholdRole,
    // Read: the threshold in the system locale. Write: parsed there; a text that is not
    // a finite number keeps the previous value.
    ThresholdTextRole,
    SigningSummaryRole,
    SupportsConnectionRole,
    SupportsBudgetRole,
    ValuePlaceholderRole,
  };

  explicit AutomationEditorModel(QObject* parent = nullptr);
  ~AutomationEditorModel() override;

  void setAppState(AppState* state);

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  [[nodiscard]] int count() const { return static_cast<int>(rules_.size()); }
  [[nodiscard]] const std::vector<AutomationRule>& rules() const { return rules_; }
  // Replaces the whole working copy (a reset of the model).
  void setRules(std::vector<AutomationRule> rules);

  // The saved rules when the working copy is empty; edits are left alone.
  Q_INVOKABLE void loadIfEmpty();
  Q_INVOKABLE void addRule();
  // Every rule of that id goes; an id that is not a UUID removes nothing.
  Q_INVOKABLE void deleteRule(const QString& id);
  Q_INVOKABLE void toggleSigningClass(int row, const QString& rawClass);
  // The state takes the whole list, then the defaults store it; the working copy stays.
  Q_INVOKABLE void save();

  [[nodiscard]] QVariantList eventChoices() const;
  [[nodiscard]] QVariantList actionChoices() const;
  [[nodiscard]] QVariantList metricChoices() const;
  [[nodiscard]] QVariantList signingChoices() const;

 Q_SIGNALS:
  void countChanged();
  void rulesChanged();

 private:
  void changed(int row, QList<int> roles);

  QPointer<AppState> state_;
  std::vector<AutomationRule> rules_;
};

}  // namespace halvern_ui::settingsview
