// The tooltips a window draws, as a person would see them: each Qt Quick ToolTip whose
// popup is shown, with the item it belongs to, its text and how much of it the text fills;
// and a watch that looks at them in every frame the window draws.
//
//   for (const ShownTip& tip : shownTips(window)) EXPECT_TRUE(fitsItsText(tip, window->width()));
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

namespace halvern_ui::testing {

struct ShownTip {
  QObject* tip = nullptr;
  QQuickItem* owner = nullptr;  // the item it belongs to: its parent
  QString text;
  QRectF rect;      // the tip, in scene coordinates
  QRectF textRect;  // the text as laid out, in scene coordinates
  int lines = 0;    // the lines the text is laid out in
  qreal widestLine = 0;  // the widest of its lines, unbroken, in its font
};

// A tip as a failure names it: its text, its size and its text's.
inline QString describeTip(const ShownTip& tip) {
  return QStringLiteral("\"%1\" (%2x%3, its text %4x%5 in %6 lines)")
      .arg(QString(tip.text).replace('\n', " | "))
      .arg(tip.rect.width())
      .arg(tip.rect.height())
      .arg(tip.textRect.width())
      .arg(tip.textRect.height())
      .arg(tip.lines);
}

// The part of the item that is drawn, in scene coordinates: its rectangle within every
// clipping ancestor (empty when clipped away or hidden).
inline QRectF drawnRect(const QQuickItem* item) {
  if (item == nullptr || !item->isVisible() || item->window() == nullptr) return {};
  QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  for (const QQuickItem* at = item->parentItem(); at != nullptr; at = at->parentItem()) {
    if (at->clip()) rect &= at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
  }
  return rect;
}

namespace detail {
// An item whose object parent is not its parent item is reached along both.
inline void collectTips(QObject* object, QSet<QObject*>& seen, std::vector<ShownTip>& out) {
  if (seen.contains(object)) return;
  seen.insert(object);
  if (object->inherits("QQuickToolTip") && object->property("visible").toBool()) {
    auto* content = object->property("contentItem").value<QQuickItem*>();
    // The popup's own item, which the window's overlay draws.
    QQuickItem* popup = content != nullptr ? content->parentItem() : nullptr;
    if (popup != nullptr && popup->isVisible() && popup->opacity() > 0 && popup->window() != nullptr) {
      ShownTip tip;
      tip.tip = object;
      tip.owner = object->property("parent").value<QQuickItem*>();
      tip.text = object->property("text").toString();
      tip.rect = popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height()));
      tip.textRect = content->mapRectToScene(QRectF(0, 0, content->property("contentWidth").toReal(),
                                                     content->property("contentHeight").toReal()));
      tip.lines = content->property("lineCount").toInt();
      const QFontMetricsF metrics(content->property("font").value<QFont>());
      for (const QString& line : tip.text.split(u'\n')) tip.widestLine = std::max(tip.widestLine, metrics.horizontalAdvance(line));
      out.push_back(tip);
    }
  }
  for (QObject* child : object->children()) collectTips(child, seen, out);
  // Delegates are children in the item tree only.
  if (auto* item = qobject_cast<QQuickItem*>(object)) {
    for (QQuickItem* child : item->childItems()) collectTips(child, seen, out);
  }
}
}  // namespace detail

inline std::vector<ShownTip> shownTips(QQuickWindow* window) {
  std::vector<ShownTip> out;
  QSet<QObject*> seen;
  QQuickItem* root = window->contentItem();
  while (root->parentItem() != nullptr) root = root->parentItem();
  detail::collectTips(root, seen, out);
  return out;
}

// Whether the text fills its tip: each of its lines on one line, the tip no wider or taller
// than the text and the tip's padding (within a pixel or two); a line wider than the window
// has room for wraps, and the tip is then as wide as the window lets it be.
inline bool fitsItsText(const ShownTip& tip, qreal windowWidth) {
  const qreal horizontal = tip.tip->property("leftPadding").toReal() + tip.tip->property("rightPadding").toReal();
  const qreal vertical = tip.tip->property("topPadding").toReal() + tip.tip->property("bottomPadding").toReal();
  const qreal room = windowWidth - 2 * tip.tip->property("margins").toReal();
  const int textLines = static_cast<int>(tip.text.count(u'\n')) + 1;
  const bool hasRoom = tip.widestLine + horizontal < room - 2;
  const qreal widest = hasRoom ? tip.textRect.width() + horizontal : room;
  return !tip.text.isEmpty() && (hasRoom ? tip.lines == textLines : tip.lines > textLines) &&
         tip.rect.width() <= widest + 3 && tip.rect.height() <= tip.textRect.height() + vertical + 3;
}

// Calls check with the tips shown in every frame the window draws (after its layout, as
// the frame shows them) while it lives.
class TipWatch {
 public:
  TipWatch(QQuickWindow* window, std::function<void(const std::vector<ShownTip>&)> check) : check_(std::move(check)) {
    connection_ = QObject::connect(window, &QQuickWindow::afterAnimating, window, [this, window] { check_(shownTips(window)); });
  }
  ~TipWatch() { QObject::disconnect(connection_); }
  TipWatch(const TipWatch&) = delete;
  TipWatch& operator=(const TipWatch&) = delete;

 private:
  std::function<void(const std::vector<ShownTip>&)> check_;
  QMetaObject::Connection connection_;
};

}  // namespace halvern_ui::testing
