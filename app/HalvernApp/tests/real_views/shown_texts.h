// What a person reads in a window: every text item that is drawn (visible with its
// ancestors, not faded out, not cut away by a clipping ancestor other than a scrolling
// one, whose content scrolls into view), in tree order, with its colour; and beside it the
// texts read on request: accessible names and tool tips of the shown items.
//
//   const ShownTexts shown = shownTexts(window);
//   shown.texts[0].text;   // "Monitor"
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

class QQuickItem;
class QQuickWindow;

namespace halvern_app::testing {

struct ShownText {
  QString text;
  QColor color;
  QQuickItem* item = nullptr;
};

struct ShownTexts {
  std::vector<ShownText> texts;
  // Accessible names and tool tips of shown items: read by a screen reader or on hover.
  QStringList onRequest;

  [[nodiscard]] QStringList plain() const;
  // Whether a shown text starts with (or, whole, equals) text.
  [[nodiscard]] const ShownText* starting(const QString& text) const;
  [[nodiscard]] const ShownText* reading(const QString& text) const;
};

ShownTexts shownTexts(QQuickWindow* window);
ShownTexts shownTexts(QQuickItem* root);

// The shown texts under item, in tree order: a row of a table or a card, read as one.
std::vector<ShownText> textsUnder(const ShownTexts& shown, const QQuickItem* item);

}  // namespace halvern_app::testing
