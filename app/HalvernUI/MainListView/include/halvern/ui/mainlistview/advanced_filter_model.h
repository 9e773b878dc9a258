// halvern/ui/mainlistview/advanced_filter_model.h
//
// The Monitor tab's advanced filter button and popover: the expression being edited and
// whether the popover is open (view state, here), and the evaluation's ids, error and
// summary (the application state's, read through). Apply hands the expression to the
// engine's sandboxed evaluator through the state; nothing else reads it. Main thread only.
//
//   AdvancedFilterModel filter(state);
//   filter.setText("cpu > 20");
//   filter.apply();            // state.advancedFilterSummary(): "3 of 41 match"
#pragma once

#include <QObject>
#include <QString>

namespace halvern_ui {

class AppState;

class AdvancedFilterModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString advancedFilterText READ text WRITE setText NOTIFY advancedFilterTextChanged)
  Q_PROPERTY(bool showAdvancedFilter READ showAdvancedFilter WRITE setShowAdvancedFilter NOTIFY showAdvancedFilterChanged)
  Q_PROPERTY(bool active READ active NOTIFY resultChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY resultChanged)
  Q_PROPERTY(QString summary READ summary NOTIFY resultChanged)
  Q_PROPERTY(bool canClear READ canClear NOTIFY canClearChanged)
  Q_PROPERTY(QString symbol READ symbol NOTIFY resultChanged)
  Q_PROPERTY(QString helpText READ helpText CONSTANT)

 public:
  // state must outlive the model.
  explicit AdvancedFilterModel(AppState& state, QObject* parent = nullptr);

  [[nodiscard]] QString text() const { return text_; }
  void setText(const QString& text);
  [[nodiscard]] bool showAdvancedFilter() const { return show_; }
  void setShowAdvancedFilter(bool show);

  // An evaluation's ids are present (possibly none).
  [[nodiscard]] bool active() const;
  [[nodiscard]] QString errorText() const;
  [[nodiscard]] QString summary() const;
  // Clear has something to clear: an active filter or a typed expression.
  [[nodiscard]] bool canClear() const { return active() || !text_.isEmpty(); }
  [[nodiscard]] QString symbol() const;
  [[nodiscard]] static QString helpText();

  Q_INVOKABLE void toggle() { setShowAdvancedFilter(!show_); }
  // Evaluates the text now; a blank one clears the filter.
  Q_INVOKABLE void apply();
  // Empties the text and ends the filter.
  Q_INVOKABLE void clear();

 Q_SIGNALS:
  void advancedFilterTextChanged();
  void showAdvancedFilterChanged();
  void resultChanged();
  void canClearChanged();

 private:
  AppState& state_;
  QString text_;
  bool show_ = false;
};

}  // namespace halvern_ui
