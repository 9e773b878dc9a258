#include "shown_texts.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTextDocumentFragment>
#include <QVariant>

#include <limits>
#include <optional>

namespace halvern_app::testing {

namespace {

// Below this the text is not readable: a fade on its way out, or a placeholder at 0.
constexpr double kReadableOpacity = 0.05;

bool isTextItem(const QQuickItem* item) {
  return item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput");
}

QString drawnText(const QQuickItem* item) {
  QString text = item->property("text").toString();
  if (item->inherits("QQuickTextInput") && item->property("echoMode").toInt() != 0) return {};
  // Styled and rich texts are read as what they draw, not their markup.
  const int format = item->property("textFormat").toInt();
  if (format != Qt::PlainText && (format == Qt::RichText || format == 2 /* StyledText */ || Qt::mightBeRichText(text))) {
    text = QTextDocumentFragment::fromHtml(text).toPlainText();
  }
  return text.trimmed();
}

// Attached objects (Accessible, ToolTip) are QObject children of the item they attach to.
void collectOnRequest(QQuickItem* item, QStringList& out) {
  for (QObject* child : item->children()) {
    const char* name = child->metaObject()->className();
    if (qstrcmp(name, "QQuickAccessibleAttached") == 0) {
      const QString accessible = child->property("name").toString().trimmed();
      if (!accessible.isEmpty()) out << accessible;
    } else if (qstrcmp(name, "QQuickToolTipAttached") == 0) {
      const QString tip = child->property("text").toString().trimmed();
      if (!tip.isEmpty()) out << tip;
    }
  }
}

void walk(QQuickItem* item, double opacity, std::optional<QRectF> clip, ShownTexts& out) {
  if (!item->isVisible()) return;
  opacity *= item->opacity();
  if (opacity < kReadableOpacity) return;
  const QRectF rect = item->mapRectToScene(item->boundingRect());
  const bool scrolls = item->inherits("QQuickFlickable");
  if (clip && !scrolls && item->width() > 0 && item->height() > 0 && !clip->intersects(rect)) return;
  collectOnRequest(item, out.onRequest);
  if (isTextItem(item)) {
    const QString text = drawnText(item);
    // An eliding text with no room draws nothing.
    const bool room = item->width() > 0 || item->property("elide").toInt() == 0;
    if (!text.isEmpty() && room) out.texts.push_back({text, item->property("color").value<QColor>(), item});
  }
  // A scrolling view's content is the person's to scroll to: its own frame no longer cuts it.
  std::optional<QRectF> inner = clip;
  if (scrolls) {
    inner.reset();
  } else if (item->clip()) {
    inner = clip ? (*clip & rect) : rect;
  }
  for (QQuickItem* child : item->childItems()) walk(child, opacity, inner, out);
}

}  // namespace

QStringList ShownTexts::plain() const {
  QStringList out;
  for (const auto& shown : texts) out << shown.text;
  return out;
}

const ShownText* ShownTexts::starting(const QString& text) const {
  for (const auto& shown : texts) {
    if (shown.text.startsWith(text)) return &shown;
  }
  return nullptr;
}

const ShownText* ShownTexts::reading(const QString& text) const {
  for (const auto& shown : texts) {
    if (shown.text == text) return &shown;
  }
  return nullptr;
}

ShownTexts shownTexts(QQuickItem* root) {
  ShownTexts out;
  if (root != nullptr) walk(root, 1.0, std::nullopt, out);
  return out;
}

ShownTexts shownTexts(QQuickWindow* window) {
  if (window == nullptr || !window->isVisible()) return {};
  QQuickItem* root = window->contentItem();
  while (root->parentItem() != nullptr) root = root->parentItem();
  ShownTexts out;
  walk(root, 1.0, QRectF(QPointF(0, 0), window->size()), out);
  return out;
}

std::vector<ShownText> textsUnder(const ShownTexts& shown, const QQuickItem* item) {
  std::vector<ShownText> out;
  for (const auto& text : shown.texts) {
    for (const QQuickItem* up = text.item; up != nullptr; up = up->parentItem()) {
      if (up == item) {
        out.push_back(text);
        break;
      }
    }
  }
  return out;
}

}  // namespace halvern_app::testing
