/*
 * Gives QML a filter expression to edit and the result AppState holds for it. Typed text stays in
 * this model until apply() hands it to the state; the answer comes back through the state's id,
 * error and summary signals, which are passed on here. Result getters read the state on each call,
 * so no copy can go stale.
 */
#include "halvern/ui/mainlistview/advanced_filter_model.h"

#include "halvern/ui/appstate/app_state.h"

namespace halvern_ui {

AdvancedFilterModel::AdvancedFilterModel(AppState& state, QObject* parent) : QObject(parent), state_(state) {
  for (auto signal : {&AppState::advancedFilterEntityIdsChanged, &AppState::advancedFilterErrorChanged,
                      &AppState::advancedFilterSummaryChanged}) {
    connect(&state_, signal, this, &AdvancedFilterModel::resultChanged);
  }
  // The id set also feeds canClear, so this signal goes out on each change of the ids, even if the
  // answer stays the same.
  connect(&state_, &AppState::advancedFilterEntityIdsChanged, this, &AdvancedFilterModel::canClearChanged);
}

void AdvancedFilterModel::setText(const QString& text) {
  if (text == text_) return;
  // Read before the assignment, because the comparison below needs the answer for the old text.
  const bool couldClear = canClear();
  text_ = text;
  Q_EMIT advancedFilterTextChanged();
  if (couldClear != canClear()) Q_EMIT canClearChanged();
}

void AdvancedFilterModel::setShowAdvancedFilter(bool show) {
  if (show == show_) return;
  show_ = show;
  Q_EMIT showAdvancedFilterChanged();
}

// An empty id set still counts as active: a filter that matched nothing is applied all the same.
bool AdvancedFilterModel::active() const { return state_.advancedFilterEntityIds().has_value(); }

QString AdvancedFilterModel::errorText() const {
  return QString::fromStdString(state_.advancedFilterError().value_or(std::string()));
}

QString AdvancedFilterModel::summary() const {
  return QString::fromStdString(state_.advancedFilterSummary().value_or(std::string()));
}

QString AdvancedFilterModel::symbol() const {
  return active() ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                  : QStringLiteral("line.3.horizontal.decrease.circle");
}

QString AdvancedFilterModel::helpText() { return QStringLiteral("Advanced filter (Halvern filter expression)"); }

void AdvancedFilterModel::apply() { state_.applyAdvancedFilter(text_.toStdString()); }

void AdvancedFilterModel::clear() {
  setText(QString());
  // Writes only what is set: the state stores an unchanged value without a signal.
  state_.clearAdvancedFilter();
}

}  // namespace halvern_ui
