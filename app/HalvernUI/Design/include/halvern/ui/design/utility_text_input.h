// halvern/ui/design/utility_text_input.h
//
// UtilityTextInput, attached to a text input that holds utility text (a search term, a
// filter expression, a path, a key): it ORs Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
// into the item's inputMethodHints, again whenever its owner changes them, so that no
// input method completes, corrects or capitalises what the user typed. Qt hands the hints
// to the input method (Wayland's text-input content hints, IBus and Fcitx where they
// honour them); Qt Quick Controls correct nothing themselves. Font, size, border and echo
// mode stay the owner's.
//
//   TextField { echoMode: TextInput.Password; UtilityTextInput.enabled: true }
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvern_ui {

class UtilityTextInput : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("UtilityTextInput is an attached property")
  QML_ATTACHED(UtilityTextInput)
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

 public:
  // The hints it adds.
  static constexpr int kHints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;

  explicit UtilityTextInput(QObject* input);
  static UtilityTextInput* qmlAttachedProperties(QObject* object) { return new UtilityTextInput(object); }

  [[nodiscard]] bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);

 Q_SIGNALS:
  void enabledChanged();

 private Q_SLOTS:
  void ownerHintsChanged();

 private:
  void write(int hints);

  int propertyIndex_ = -1;
  int ownerHints_ = 0;
  bool enabled_ = false;
  bool writing_ = false;
};

}  // namespace halvern_ui
