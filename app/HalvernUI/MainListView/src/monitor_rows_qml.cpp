/*
 * Gives QML the monitor list's colours, header columns, sort state and row shading by wrapping the
 * free functions that hold those rules. Enums cross the boundary as integers or identifiers, so
 * input from QML is checked or given a fallback before use. A header takes its columns from
 * headerColumns, then asks headerState for each one's arrow and for the sort key a click should
 * lead to.
 */
#include "halvern/ui/mainlistview/monitor_rows_qml.h"

#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/mainlistview/entity_row_presenter.h"
#include "text_support.h"

namespace halvern_ui {

namespace {
using mainlist_detail::qText;
}  // namespace

QColor MonitorRows::colour(int token, bool dark, double opacity) const {
  // An out-of-range token becomes the secondary colour instead of being cast to an enumerator that
  // does not exist.
  if (token < 0 || token >= static_cast<int>(kColourTokenCount)) token = static_cast<int>(ColourToken::secondary);
  QColor colour = HalvernDesign::colourIn(static_cast<ColourToken>(token), dark);
  // The opacity scales the colour's own alpha and does not replace it: alpha 0.5 at opacity 0.8
  // gives 0.4.
  colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
  return colour;
}

QVariantList MonitorRows::headerColumns() const {
  QVariantList out;
  // The qualifier is needed because this method hides the free function of the same name.
  for (const auto& column : halvern_ui::headerColumns()) {
    out.push_back(QVariantMap{{"column", qText(column.identifier)},
                              {"title", qText(column.title)},
                              {"width", column.width},
                              {"tooltip", qText(column.tooltip)}});
  }
  return out;
}

QVariantMap MonitorRows::headerState(const QString& column, const QString& sortKey) const {
  // An unknown sort key counts as the default one, so the header still shows a definite order.
  const auto key = sortKeyFromIdentifier(sortKey.toStdString()).value_or(kDefaultSortKey);
  for (const auto& entry : halvern_ui::headerColumns()) {
    if (qText(entry.identifier) != column) continue;
    return {{"active", sortColumnIsActive(entry.column, key)},
            {"indicator", qText(sortColumnIndicator(entry.column, key))},
            {"next", qText(sortKeyIdentifier(sortColumnNextKey(entry.column, key)))}};
  }
  // For an unknown column, next is the current key, so acting on it leaves the sort as it is.
  return {{"active", false}, {"indicator", QString()}, {"next", qText(sortKeyIdentifier(key))}};
}

double MonitorRows::backgroundOpacity(double score, bool selected, bool hovered) const {
  return frictionBackgroundOpacity(score, selected, hovered);
}

QString MonitorRows::eyebrow(const QString& text) const { return sectionEyebrowText(text); }

}  // namespace halvern_ui
