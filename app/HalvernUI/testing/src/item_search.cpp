/*
 * Walks a tree of Qt Quick items depth first to find items by object name or shown text, to count
 * them, or to gather their strings. The walks follow childItems(), parent before children, so a
 * search for one item returns the first hit in that order. carriedTexts also follows QObject
 * children and so reaches objects that are no items. Nothing is cached: each call reads the tree
 * as it stands, and the items returned stay owned by that tree.
 */
#include "halvern/ui/testing/item_search.h"

#include <QMetaProperty>
#include <QQuickItem>
#include <QSet>
#include <QVariant>

namespace halvern_ui::testing {

namespace {

// inherits() compares class names up the whole chain, so types derived from Text or TextEdit count
// too. A TextInput is neither and is passed over.
bool isTextItem(const QQuickItem* item, bool edits) {
  return item->inherits("QQuickText") || (edits && item->inherits("QQuickTextEdit"));
}

// A Text that sets no textFormat has AutoText and so is not plain here, even when its string holds
// no markup.
bool isPlain(const QQuickItem* item) { return item->property("textFormat").toInt() == Qt::PlainText; }

// An empty wanted string matches every value as a prefix, but only an empty value as a whole.
bool matches(const QString& value, const QString& wanted, Match match) {
  return match == Match::Whole ? value == wanted : value.startsWith(wanted);
}

// Opacity plays no part: a fully transparent item still passes.
bool visibleUpward(const QQuickItem* item) {
  for (const QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
    if (!up->isVisible()) return false;
  }
  return true;
}

void collectNamed(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out) {
  if (item->objectName() == name) out.push_back(item);
  for (QQuickItem* child : item->childItems()) collectNamed(child, name, out);
}

void collectCount(QQuickItem* item, const QString& text, TextCount& count) {
  if (isTextItem(item, true) && item->property("text").toString() == text && visibleUpward(item)) {
    ++count.shown;
    if (!isPlain(item)) ++count.rich;
  }
  for (QQuickItem* child : item->childItems()) collectCount(child, text, count);
}

// skipInside looks at the direct parent alone, and the walk goes on below a skipped text. A text
// right inside a listed class is left out, while one wrapped in a further Item there is reported.
void collectRich(QQuickItem* item, bool edits, std::initializer_list<const char*> skipInside, QStringList& out) {
  const QQuickItem* parent = item->parentItem();
  bool skipped = false;
  for (const char* className : skipInside) skipped = skipped || (parent != nullptr && parent->inherits(className));
  if (!skipped && isTextItem(item, edits) && !isPlain(item)) {
    const QString text = item->property("text").toString();
    if (!text.isEmpty()) out << text;
  }
  for (QQuickItem* child : item->childItems()) collectRich(child, edits, skipInside, out);
}

// An item can be reached both as a QObject child and as a visual child; the shared set makes it
// give its strings once.
void collectCarried(QObject* object, QSet<QObject*>& seen, QStringList& out) {
  if (object == nullptr || seen.contains(object)) return;
  seen.insert(object);
  const QMetaObject* meta = object->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    const int type = property.metaType().id();
    // Other types are passed over before read(), so their getters do not run.
    if (type != QMetaType::QString && type != QMetaType::QStringList) continue;
    const QVariant value = property.read(object);
    if (type == QMetaType::QString && !value.toString().isEmpty()) out.push_back(value.toString());
    if (type == QMetaType::QStringList) out.append(value.toStringList());
  }
  for (QObject* child : object->children()) collectCarried(child, seen, out);
  // A visual child may have its QObject parent elsewhere, so children() alone would miss it.
  if (auto* item = qobject_cast<QQuickItem*>(object)) {
    for (QQuickItem* child : item->childItems()) collectCarried(child, seen, out);
  }
}

}  // namespace

// The item itself is tested first and must not be null; null as a result means no match.
QQuickItem* findNamed(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findNamed(child, name)) return found;
  }
  return nullptr;
}

std::vector<QQuickItem*> findAllNamed(QQuickItem* item, const QString& name) {
  std::vector<QQuickItem*> out;
  if (item != nullptr) collectNamed(item, name, out);
  return out;
}

bool isShown(const QQuickItem* item) { return item != nullptr && visibleUpward(item); }

// Not the negation of isShown: for null both return false, so a missing item never passes as
// hidden.
bool isHidden(const QQuickItem* item) { return item != nullptr && !visibleUpward(item); }

int countNamed(QQuickItem* item, const QString& name, Match match, Visibility visibility) {
  const bool visible = visibility == Visibility::Own ? item->isVisible() : visibleUpward(item);
  int count = visible && matches(item->objectName(), name, match) ? 1 : 0;
  for (QQuickItem* child : item->childItems()) count += countNamed(child, name, match, visibility);
  return count;
}

// All conditions must hold on the same item. With plainOnly, a match in another format does not
// end the search; a later plain one can still be returned.
QQuickItem* shownText(QQuickItem* item, const QString& text, TextQuery query) {
  if (isTextItem(item, query.edits) && matches(item->property("text").toString(), text, query.match) &&
      (!query.plainOnly || isPlain(item)) && visibleUpward(item)) {
    return item;
  }
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = shownText(child, text, query)) return found;
  }
  return nullptr;
}

TextCount countShownTexts(QQuickItem* item, const QString& text) {
  TextCount count;
  collectCount(item, text, count);
  return count;
}

QStringList richTexts(QQuickItem* item, bool edits, std::initializer_list<const char*> skipInside) {
  QStringList out;
  collectRich(item, edits, skipInside, out);
  return out;
}

QStringList carriedTexts(QQuickItem* item) {
  QSet<QObject*> seen;
  QStringList out;
  collectCarried(item, seen, out);
  return out;
}

}  // namespace halvern_ui::testing
