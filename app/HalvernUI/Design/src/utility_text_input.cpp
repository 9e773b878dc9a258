/*
 * Adds the kHints bits to the input method hints of the parent object while enabled, and puts the
 * owner's own hints back when disabled. ownerHints_ holds the owner's value without our additions,
 * and it follows the property's notify signal even while disabled.
 */
#include "halvern/ui/design/utility_text_input.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QtDebug>

namespace halvern_ui {

UtilityTextInput::UtilityTextInput(QObject* input) : QObject(input) {
  if (input == nullptr) return;
  propertyIndex_ = input->metaObject()->indexOfProperty("inputMethodHints");
  if (propertyIndex_ < 0) {
    qWarning("UtilityTextInput: %s has no inputMethodHints", input->metaObject()->className());
    return;
  }
  const QMetaProperty property = input->metaObject()->property(propertyIndex_);
  ownerHints_ = property.read(input).toInt();
  if (property.hasNotifySignal()) {
    // The signal is known only at run time, so the slot is looked up by name too; renaming it
    // means changing this string.
    connect(input, property.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("ownerHintsChanged()")));
  }
}

void UtilityTextInput::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  write(enabled_ ? ownerHints_ | kHints : ownerHints_);
  Q_EMIT enabledChanged();
}

void UtilityTextInput::ownerHintsChanged() {
  if (writing_) return;
  // The owner set hints of its own (a binding or an assignment): keep them, add ours.
  ownerHints_ = parent()->metaObject()->property(propertyIndex_).read(parent()).toInt();
  if (enabled_ && (ownerHints_ & kHints) != kHints) write(ownerHints_ | kHints);
}

void UtilityTextInput::write(int hints) {
  if (propertyIndex_ < 0) return;
  const QMetaProperty property = parent()->metaObject()->property(propertyIndex_);
  if (property.read(parent()).toInt() == hints) return;
  // A notify signal sent during the write would otherwise store our combined hints as the owner's,
  // and disabling could no longer remove them.
  writing_ = true;
  property.write(parent(), QVariant::fromValue(Qt::InputMethodHints(hints)));
  writing_ = false;
}

}  // namespace halvern_ui
