// halvern/ui/testing/item_search.h
//
// What the view tests look for in a loaded item tree: items by object name, whether an
// item is on screen, and the Text items that show a given text. Every search takes the
// item it starts from into account and walks depth first, in tree order.
//
//   EXPECT_TRUE(isShown(findNamed(window->contentItem(), "emptyState")));
//   EXPECT_TRUE(showsText(window->contentItem(), "<b>x</b>"));   // drawn literally
#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

class QQuickItem;

namespace halvern_ui::testing {

// The first item named name; null when none is.
QQuickItem* findNamed(QQuickItem* item, const QString& name);
// Every item named name; none under a null item.
std::vector<QQuickItem*> findAllNamed(QQuickItem* item, const QString& name);

// There, and visible with all its ancestors.
bool isShown(const QQuickItem* item);
// There, and hidden by itself or an ancestor: a missing item is neither shown nor hidden.
bool isHidden(const QQuickItem* item);

// How a name or a text is compared.
enum class Match { Whole, Prefix };
// Whose visibility counts: the item's own, or its ancestors' too.
enum class Visibility { Own, WithAncestors };

// How many visible items have name as their object name (or, with Prefix, start with it).
int countNamed(QQuickItem* item, const QString& name, Match match, Visibility visibility);

// Which text items a text search takes.
struct TextQuery {
  bool plainOnly = true;  // only those drawn as Text.PlainText
  bool edits = false;     // TextEdit items as well as Text items
  Match match = Match::Whole;
};

// The first shown text item reading text; null when none does.
QQuickItem* shownText(QQuickItem* item, const QString& text, TextQuery query = {});
inline bool showsText(QQuickItem* item, const QString& text, TextQuery query = {}) {
  return shownText(item, text, query) != nullptr;
}

// The shown Text and TextEdit items reading exactly text, and how many of them are not plain.
struct TextCount {
  int shown = 0;
  int rich = 0;
};
TextCount countShownTexts(QQuickItem* item, const QString& text);

// The non-empty texts of the text items not drawn as plain text, shown or not, leaving out
// those whose parent inherits one of skipInside (a control's own label or placeholder).
QStringList richTexts(QQuickItem* item, bool edits = false, std::initializer_list<const char*> skipInside = {});

// Every text the tree carries, shown or not: each non-empty string and string-list
// property of every item and of the objects the items own (attached ones, such as a
// ToolTip's text, among them).
QStringList carriedTexts(QQuickItem* item);

}  // namespace halvern_ui::testing
