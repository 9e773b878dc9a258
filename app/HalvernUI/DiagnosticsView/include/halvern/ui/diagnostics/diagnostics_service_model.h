// halvern/ui/diagnostics/diagnostics_service_model.h
//
// The rows of three diagnostics sections over the application state: the local MCP
// server and its bridge processes, Halvern's own memory, and the heavy tabs' payloads.
// It only reads, except for captureSelfMemory, the memory section's button. Cards are
// [{title, value, subtitle, valueColour}], valueColour a ColourToken or -1 for the
// card's default. Relative times move on refresh(). A section's instance sets sectionKey
// ("mcp", "memory" or "payloads") and builds and follows only that section; an empty key
// builds all three. Main thread only.
//
//   DiagnosticsServiceModel { sectionKey: "mcp"; appState: view.appState }     // in a section's QML
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace halvern_ui {
class AppState;
}

namespace halvern_ui::diagnostics {

class DiagnosticsServiceModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  Q_PROPERTY(QString sectionKey READ sectionKey WRITE setSectionKey NOTIFY sectionKeyChanged)
  Q_PROPERTY(QVariantList mcpServerCards READ mcpServerCards NOTIFY mcpChanged)
  Q_PROPERTY(QString mcpStartError READ mcpStartError NOTIFY mcpChanged)
  // [{id, displayName, stateLabel, registered, detail}] in the controller's order.
  Q_PROPERTY(QVariantList mcpClientRows READ mcpClientRows NOTIFY mcpChanged)
  Q_PROPERTY(QVariantList mcpLifecycleCards READ mcpLifecycleCards NOTIFY mcpChanged)
  Q_PROPERTY(QString mcpGuidance READ mcpGuidance NOTIFY mcpChanged)
  Q_PROPERTY(QVariantList selfMemoryCards READ selfMemoryCards NOTIFY memoryChanged)
  // "capturing", "failed", "empty" or "captured".
  Q_PROPERTY(QString captureArea READ captureArea NOTIFY memoryChanged)
  Q_PROPERTY(bool captureEnabled READ captureEnabled NOTIFY memoryChanged)
  Q_PROPERTY(QString selfMemoryError READ selfMemoryError NOTIFY memoryChanged)
  Q_PROPERTY(QString selfMemoryNote READ selfMemoryNote NOTIFY memoryChanged)
  // [{regionType, resident}], at most six.
  Q_PROPERTY(QVariantList selfMemoryRegions READ selfMemoryRegions NOTIFY memoryChanged)
  Q_PROPERTY(QString selfMemoryCaveats READ selfMemoryCaveats NOTIFY memoryChanged)
  Q_PROPERTY(QVariantList uiPayloadCards READ uiPayloadCards NOTIFY payloadsChanged)
  Q_PROPERTY(QString uiPayloadGuidance READ uiPayloadGuidance NOTIFY payloadsChanged)
  // The start error's orange and the registered state's green.
  Q_PROPERTY(int warningTextColour READ warningTextColour CONSTANT)
  Q_PROPERTY(int registeredColour READ registeredColour CONSTANT)

 public:
  explicit DiagnosticsServiceModel(QObject* parent = nullptr);
  ~DiagnosticsServiceModel() override;

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);
  [[nodiscard]] QString sectionKey() const { return section_; }
  void setSectionKey(const QString& key);

  [[nodiscard]] QVariantList mcpServerCards() const { return mcpServerCards_; }
  [[nodiscard]] QString mcpStartError() const { return mcpStartError_; }
  [[nodiscard]] QVariantList mcpClientRows() const { return mcpClientRows_; }
  [[nodiscard]] QVariantList mcpLifecycleCards() const { return mcpLifecycleCards_; }
  [[nodiscard]] QString mcpGuidance() const { return mcpGuidance_; }
  [[nodiscard]] QVariantList selfMemoryCards() const { return selfMemoryCards_; }
  [[nodiscard]] QString captureArea() const { return captureArea_; }
  [[nodiscard]] bool captureEnabled() const { return captureEnabled_; }
  [[nodiscard]] QString selfMemoryError() const { return selfMemoryError_; }
  [[nodiscard]] QString selfMemoryNote() const { return selfMemoryNote_; }
  [[nodiscard]] QVariantList selfMemoryRegions() const { return selfMemoryRegions_; }
  [[nodiscard]] QString selfMemoryCaveats() const { return selfMemoryCaveats_; }
  [[nodiscard]] QVariantList uiPayloadCards() const { return uiPayloadCards_; }
  [[nodiscard]] QString uiPayloadGuidance() const { return uiPayloadGuidance_; }
  [[nodiscard]] static int warningTextColour();
  [[nodiscard]] static int registeredColour();

  // A forced capture of 8 top regions; nothing while one runs.
  Q_INVOKABLE void captureSelfMemory();
  // The relative times again.
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void appStateChanged();
  void sectionKeyChanged();
  void mcpChanged();
  void memoryChanged();
  void payloadsChanged();

 private:
  void rebuildMcp();
  void rebuildMemory();
  void rebuildPayloads();
  [[nodiscard]] std::uint64_t nowMillis() const;
  [[nodiscard]] bool builds(QLatin1StringView section) const;
  void follow();

  QPointer<AppState> state_;
  QString section_;
  std::vector<QMetaObject::Connection> connections_;
  QVariantList mcpServerCards_;
  QString mcpStartError_;
  QVariantList mcpClientRows_;
  QVariantList mcpLifecycleCards_;
  QString mcpGuidance_;
  QVariantList selfMemoryCards_;
  QString captureArea_;
  bool captureEnabled_ = false;
  QString selfMemoryError_;
  QString selfMemoryNote_;
  QVariantList selfMemoryRegions_;
  QString selfMemoryCaveats_;
  QVariantList uiPayloadCards_;
  QString uiPayloadGuidance_;
};

}  // namespace halvern_ui::diagnostics
