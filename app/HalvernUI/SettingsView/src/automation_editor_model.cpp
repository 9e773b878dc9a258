// The rule editor's working copy as a list model.
#include "halvern/ui/settingsview/automation_editor_model.h"

#include <QUuid>

#include <cmath>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/settingsview/automation_editing.h"

namespace halvern_ui::settingsview {

namespace {

// Builds one value and label map per case, in the order allCases gives. The value is the raw text
// that setData later turns back into the enum.
template <class Choice>
QVariantList editorChoices() {
  QVariantList out;
  for (Choice choice : allCases<Choice>()) {
    out.push_back(QVariantMap{{QStringLiteral("value"), rawValue(choice)}, {QStringLiteral("label"), label(choice)}});
  }
  return out;
}

}  // namespace

AutomationEditorModel::AutomationEditorModel(QObject* parent) : QAbstractListModel(parent) {}

AutomationEditorModel::~AutomationEditorModel() = default;

// Stores the pointer and loads nothing. Until a state is set, loadIfEmpty and save return without
// doing anything.
void AutomationEditorModel::setAppState(AppState* state) { state_ = state; }

// The list is flat: only the invalid root index has rows, and a rule reports no children.
int AutomationEditorModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rules_.size());
}

QVariant AutomationEditorModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid indexes, those of another model and rows past the end, so the at() below
  // cannot throw.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const AutomationRule& rule = rules_.at(static_cast<std::size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
    case NameRole: return rule.name;
    // The text without braces is what deleteRule gets back; QUuid::fromString reads that form too.
    case IdRole: return rule.id.toString(QUuid::WithoutBraces);
    case EnabledRole: return rule.enabled;
    case EventRole: return rawValue(rule.event);
    case TitleContainsRole: return rule.titleContains;
    case ActionKindRole: return rawValue(rule.actionKind);
    case ActionValueRole: return rule.actionValue;
    case SigningClassesRole: return rule.signingClasses;
    case RemoteHostContainsRole: return rule.remoteHostContains;
    case BudgetMetricRole: return rule.budgetMetric;
    case BudgetThresholdRole: return rule.budgetThreshold;
    // Derived from the stored number on each read, as are the summary, support and placeholder
    // roles below. They have no field of their own, so setData must signal them along with the
    // field they depend on.
    case ThresholdTextRole: return thresholdText(rule.budgetThreshold);
    case SigningSummaryRole: return settingsview::signingClassSummary(rule.signingClasses);
    case SupportsConnectionRole: return supportsConnectionPredicates(rule.event);
    case SupportsBudgetRole: return supportsBudgetFields(rule.event);
    case ValuePlaceholderRole:
      return rule.actionKind == AutomationActionKind::shortcut ? QStringLiteral("Shortcut name")
                                                                 : QStringLiteral("shell command");
    default: return {};
  }
}

// Returns true when the value is accepted, even if it equals the stored one, and false for a bad
// index, an unknown enum value or a role that cannot be written.
bool AutomationEditorModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return false;
  const int row = index.row();
  AutomationRule& rule = rules_.at(static_cast<std::size_t>(row));
  // Shared path for the text fields. Equal text returns early, so writing back what a field
  // already shows sends no signal. The role list names everything a view must read again.
  const auto setText = [&](QString& field, QList<int> roles) {
    const QString text = value.toString();
    if (text == field) return true;
    field = text;
    changed(row, std::move(roles));
    return true;
  };
  switch (role) {
    case EnabledRole: {
      const bool on = value.toBool();
      if (on == rule.enabled) return true;
      rule.enabled = on;
      changed(row, {EnabledRole});
      return true;
    }
    case Qt::EditRole:
    case NameRole: return setText(rule.name, {NameRole, Qt::DisplayRole});
    case TitleContainsRole: return setText(rule.titleContains, {TitleContainsRole});
    case ActionValueRole: return setText(rule.actionValue, {ActionValueRole});
    case RemoteHostContainsRole: return setText(rule.remoteHostContains, {RemoteHostContainsRole});
    case BudgetMetricRole: {
      // Only a metric the picker offers; a stored unknown one stays until one is picked.
      const QString raw = value.toString();
      if (!fromRawValue<AgentBudgetMetric>(raw)) return false;
      return setText(rule.budgetMetric, {BudgetMetricRole});
    }
    case EventRole: {
      // The view sends raw text; a text that matches no case leaves the rule untouched.
      const auto event = fromRawValue<AutomationEvent>(value.toString());
      if (!event) return false;
      if (*event == rule.event) return true;
      // The fields the new kind hides keep their values and are saved with the rule.
      rule.event = *event;
      // Both support roles are computed from the event, so views showing or hiding the connection
      // and budget fields must hear of the change here.
      changed(row, {EventRole, SupportsConnectionRole, SupportsBudgetRole});
      return true;
    }
    case ActionKindRole: {
      const auto kind = fromRawValue<AutomationActionKind>(value.toString());
      if (!kind) return false;
      if (*kind == rule.actionKind) return true;
      rule.actionKind = *kind;
      // The placeholder switches between "Shortcut name" and "shell command" with the kind, so it
      // is signalled too.
      changed(row, {ActionKindRole, ValuePlaceholderRole});
      return true;
    }
    case SigningClassesRole: {
      const QStringList classes = value.toStringList();
      // Order counts in this comparison: the same classes in another order are stored as a change.
      if (classes == rule.signingClasses) return true;
      rule.signingClasses = classes;
      changed(row, {SigningClassesRole, SigningSummaryRole});
      return true;
    }
    case BudgetThresholdRole:
    case ThresholdTextRole: {
      // Here ok first tells whether the value is something other than a string. Strings take the
      // system locale's parser, so "2,5" gives 2.5 where the comma is the decimal sign; a plain
      // QVariant conversion would refuse it.
      bool ok = value.typeId() != QMetaType::QString;
      double next = rule.budgetThreshold;
      if (ok) {
        const double number = value.toDouble(&ok);
        // A failed conversion, infinity or NaN leaves next at the old threshold.
        if (ok && std::isfinite(number)) next = number;
      } else {
        next = parseThresholdText(value.toString(), rule.budgetThreshold);
      }
      // The text role always signals, so a field showing a refused text shows the value again.
      rule.budgetThreshold = next;
      changed(row, {BudgetThresholdRole, ThresholdTextRole});
      return true;
    }
    default: return false;
  }
}

Qt::ItemFlags AutomationEditorModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

// These names are what QML delegates bind to, so renaming one here breaks the delegates that use
// it.
QHash<int, QByteArray> AutomationEditorModel::roleNames() const {
  return {{IdRole, "ruleId"},
          {EnabledRole, "enabled"},
          {NameRole, "name"},
          {EventRole, "event"},
          {TitleContainsRole, "titleContains"},
          {ActionKindRole, "actionKind"},
          {ActionValueRole, "actionValue"},
          {SigningClassesRole, "signingClasses"},
          {RemoteHostContainsRole, "remoteHostContains"},
          {BudgetMetricRole, "budgetMetric"},
          {BudgetThresholdRole, "budgetThreshold"},
          {ThresholdTextRole, "thresholdText"},
          {SigningSummaryRole, "signingSummary"},
          {SupportsConnectionRole, "supportsConnection"},
          {SupportsBudgetRole, "supportsBudget"},
          {ValuePlaceholderRole, "valuePlaceholder"}};
}

// Common end of every edit within a row. Views get dataChanged for the listed roles only, and
// rulesChanged then reports that the working copy as a whole has changed. Call it after the field
// is written, since views may read back at once.
void AutomationEditorModel::changed(int row, QList<int> roles) {
  const QModelIndex at = index(row);
  Q_EMIT dataChanged(at, at, roles);
  Q_EMIT rulesChanged();
}

// Replaces the whole working copy, unsaved edits included. The old count is read before the move
// so that countChanged is sent only when the number of rows differs.
void AutomationEditorModel::setRules(std::vector<AutomationRule> rules) {
  const int before = count();
  beginResetModel();
  rules_ = std::move(rules);
  endResetModel();
  if (before != count()) Q_EMIT countChanged();
  Q_EMIT rulesChanged();
}

void AutomationEditorModel::loadIfEmpty() {
  // Existing rows are never overwritten, so calling this again keeps edits not yet saved.
  if (!rules_.empty() || !state_) return;
  const auto& saved = state_->automationRules();
  // An empty list would give a last row of -1 below, which beginInsertRows does not allow.
  if (saved.empty()) return;
  // The last row is inclusive: three saved rules announce rows 0 to 2.
  beginInsertRows(QModelIndex(), 0, static_cast<int>(saved.size()) - 1);
  rules_.assign(saved.begin(), saved.end());
  endInsertRows();
  Q_EMIT countChanged();
  Q_EMIT rulesChanged();
}

// Appends at the end: with two rules present, the new one becomes row 2. It exists only in the
// working copy until save() is called.
void AutomationEditorModel::addRule() {
  const int row = count();
  beginInsertRows(QModelIndex(), row, row);
  rules_.push_back(newAutomationRule());
  endInsertRows();
  Q_EMIT countChanged();
  Q_EMIT rulesChanged();
}

void AutomationEditorModel::deleteRule(const QString& id) {
  const QUuid uuid = QUuid::fromString(id);
  // Unreadable text parses to the null id; stopping here keeps it from matching a rule whose own
  // id is null.
  if (uuid.isNull()) return;
  bool removed = false;
  // From the end, so the rows still to visit keep their numbers.
  for (int row = count() - 1; row >= 0; --row) {
    if (rules_.at(static_cast<std::size_t>(row)).id != uuid) continue;
    // Each matching row gets its own begin and end pair, as matches need not be adjacent. With
    // matches at rows 1 and 3, row 3 goes first and row 1 is still row 1.
    beginRemoveRows(QModelIndex(), row, row);
    rules_.erase(rules_.begin() + row);
    endRemoveRows();
    removed = true;
  }
  // The two signals below are sent once, after the last removal, however many rows matched.
  if (!removed) return;
  Q_EMIT countChanged();
  Q_EMIT rulesChanged();
}

void AutomationEditorModel::toggleSigningClass(int row, const QString& rawClass) {
  const auto signing = fromRawValue<SigningClass>(rawClass);
  // The row arrives as a plain number, not a checked index, so its range is tested here before
  // at().
  if (!signing || row < 0 || row >= count()) return;
  // The namespace is needed: inside the class the bare name finds this method, which hides the
  // free function.
  settingsview::toggleSigningClass(rules_.at(static_cast<std::size_t>(row)).signingClasses, *signing);
  changed(row, {SigningClassesRole, SigningSummaryRole});
}

// Passes a copy of the full list, so deleted rules are simply absent from it and the working copy
// stays as it is for further editing.
void AutomationEditorModel::save() {
  if (!state_) return;
  state_->updateAutomationRules(AutomationRuleList(rules_.begin(), rules_.end()));
}

QVariantList AutomationEditorModel::eventChoices() const { return editorChoices<AutomationEvent>(); }
QVariantList AutomationEditorModel::actionChoices() const { return editorChoices<AutomationActionKind>(); }
QVariantList AutomationEditorModel::metricChoices() const { return editorChoices<AgentBudgetMetric>(); }
QVariantList AutomationEditorModel::signingChoices() const { return editorChoices<SigningClass>(); }

}  // namespace halvern_ui::settingsview
