// halvern/ui/diagnostics/health_section_model.h
//
// The health section's cards, rows and recommendations for its QML, rebuilt once after any
// turn in which an application-state property they read changed (and after refresh(), for
// the ages). Colours are ColourTokens, -1 for the default colour. Main thread only.
//
//   HealthSectionModel { appState: state }     // sessionCards, overviewCards, ...
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace halvern_ui {
class AppState;
}

namespace halvern_ui::diagnostics {

class HealthSectionModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  // [{title, value, subtitle, colour}]
  Q_PROPERTY(QVariantList sessionCards READ sessionCards NOTIFY changed)
  Q_PROPERTY(QVariantList overviewCards READ overviewCards NOTIFY changed)
  // [{label, value}]
  Q_PROPERTY(QVariantList persistenceRows READ persistenceRows NOTIFY changed)
  // [{id, title, detail, action, severityLabel, severityColour}], most severe first.
  Q_PROPERTY(QVariantList recommendations READ recommendations NOTIFY changed)
  // Empty when the diagnostics log is written.
  Q_PROPERTY(QString persistenceError READ persistenceError NOTIFY changed)
  Q_PROPERTY(int orangeColour READ orangeColour CONSTANT)

 public:
  explicit HealthSectionModel(QObject* parent = nullptr);

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);
  [[nodiscard]] QVariantList sessionCards() const { return sessionCards_; }
  [[nodiscard]] QVariantList overviewCards() const { return overviewCards_; }
  [[nodiscard]] QVariantList persistenceRows() const { return persistenceRows_; }
  [[nodiscard]] QVariantList recommendations() const { return recommendations_; }
  [[nodiscard]] QString persistenceError() const { return persistenceError_; }
  [[nodiscard]] static int orangeColour();

  // Rebuilds once after the current event-loop turn, however often it is called in it.
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void appStateChanged();
  void changed();

 private:
  void rebuild();

  QPointer<AppState> state_;
  bool rebuildQueued_ = false;
  QVariantList sessionCards_;
  QVariantList overviewCards_;
  QVariantList persistenceRows_;
  QVariantList recommendations_;
  QString persistenceError_;
};

}  // namespace halvern_ui::diagnostics
