#include "halvern/ui/testing/elision.h"

#include <fmt/format.h>

#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstring>

#include "halvern/ui/testing/item_search.h"

namespace halvern_ui::testing {

namespace {

// Layouts skip hidden items, and a fully transparent one shows nothing.
bool shown(const QQuickItem* item) {
  for (const QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
    if (!up->isVisible() || up->opacity() <= 0.0) return false;
  }
  return true;
}

// The item's Layout attached object, when something set or read one: it is the item's child.
const QObject* layoutAttached(const QQuickItem* item) {
  for (const QObject* child : item->children()) {
    if (std::strcmp(child->metaObject()->className(), "QQuickLayoutAttached") == 0) return child;
  }
  return nullptr;
}

double horizontalMargins(const QQuickItem* item) {
  const QObject* attached = layoutAttached(item);
  if (attached == nullptr) return 0;
  return attached->property("leftMargin").toDouble() + attached->property("rightMargin").toDouble();
}

double minimumWidth(const QQuickItem* item) {
  const QObject* attached = layoutAttached(item);
  return attached == nullptr ? 0 : std::max(0.0, attached->property("minimumWidth").toDouble());
}

// An empty Item that only takes up a row's spare width.
bool isSpacer(const QQuickItem* item) {
  return std::strcmp(item->metaObject()->className(), "QQuickItem") == 0 && item->childItems().isEmpty();
}

// The items a layout places: a Repeater places its items beside itself and takes no
// place of its own, and hidden items take none.
std::vector<const QQuickItem*> laidOut(const QQuickItem* layout) {
  std::vector<const QQuickItem*> out;
  for (const QQuickItem* child : layout->childItems()) {
    if (child->isVisible() && !child->inherits("QQuickRepeater")) out.push_back(child);
  }
  return out;
}

// How far a row or column layout's items run past its end; 0 for other items.
double overrunOf(const QQuickItem* layout) {
  const auto items = laidOut(layout);
  if (layout->inherits("QQuickRowLayout")) {
    double taken = layout->property("spacing").toDouble() * std::max(0, static_cast<int>(items.size()) - 1);
    for (const QQuickItem* child : items) taken += child->width() + horizontalMargins(child);
    return taken - layout->width();
  }
  double widest = 0;
  if (layout->inherits("QQuickColumnLayout")) {
    for (const QQuickItem* child : items) widest = std::max(widest, child->width() + horizontalMargins(child));
  }
  return widest - layout->width();
}

// What the row layout nearest above an item leaves to no item (free at its end or held by
// spacers; nothing when a column or grid is nearer), and how far the items of the layouts
// nested around it run past their ends.
struct RowRoom {
  double free = 0;
  double overrun = 0;
};

RowRoom rowRoom(const QQuickItem* item) {
  const QQuickItem* nearest = item->parentItem();
  while (nearest != nullptr && !nearest->inherits("QQuickLayout")) nearest = nearest->parentItem();
  RowRoom room;
  for (const QQuickItem* layout = nearest; layout != nullptr && layout->inherits("QQuickLayout");
       layout = layout->parentItem()) {
    room.overrun = std::max(room.overrun, overrunOf(layout));
  }
  if (nearest == nullptr || !nearest->inherits("QQuickRowLayout")) return room;
  double spare = 0;
  for (const QQuickItem* child : laidOut(nearest)) {
    if (isSpacer(child)) spare += child->width();
  }
  room.free = spare + std::max(0.0, -overrunOf(nearest));
  return room;
}

bool canElide(const QQuickItem* item) {
  return item->inherits("QQuickText") && item->property("elide").toInt() != Qt::ElideNone &&
         !item->property("text").toString().isEmpty() && shown(item);
}

// Where the item sits: its named ancestors with their widths, nearest last.
std::string placeOf(const QQuickItem* item) {
  std::string place;
  for (const QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
    if (up->objectName().isEmpty()) continue;
    place = fmt::format("{} ({:.0f} px)", up->objectName().toStdString(), up->width()) + (place.empty() ? "" : " > " + place);
  }
  return place.empty() ? "(unnamed)" : place;
}

void collect(QQuickItem* item, std::vector<std::string>* faults, int& judged) {
  if (canElide(item)) {
    const bool truncated = item->property("truncated").toBool();
    if (truncated) ++judged;
    const double width = item->width();
    const double natural = item->implicitWidth();
    const RowRoom room = rowRoom(item);
    std::string why;
    if (truncated && room.free >= 1.0) {
      // Less than a pixel short: its cap was rounded down.
      why = fmt::format("its row has {:.2f} px free{}", room.free, width + 1.0 > natural ? ", it lacks less than a pixel" : "");
    }
    if (room.overrun >= 1.0 && width >= minimumWidth(item) + 1.0) {
      why += fmt::format("{}its row runs {:.2f} px past its end", why.empty() ? "" : "; ", room.overrun);
    }
    if (faults != nullptr && !why.empty()) {
      const QString name = item->objectName().isEmpty() ? QString() : " (" + item->objectName() + ")";
      faults->push_back(fmt::format("\"{}\"{} {} at {:.2f} of {:.2f} px: {}, in {}",
                                    item->property("text").toString().toStdString(), name.toStdString(),
                                    truncated ? "elided" : "whole", width, natural, why, placeOf(item)));
    }
  }
  for (QQuickItem* child : item->childItems()) collect(child, faults, judged);
}

}  // namespace

std::vector<std::string> elisionFaults(QQuickItem* root) {
  std::vector<std::string> faults;
  int judged = 0;
  if (root != nullptr) collect(root, &faults, judged);
  return faults;
}

std::vector<std::string> elisionFaultsAtRest(QQuickItem* root, const std::function<void()>& settle) {
  std::vector<std::string> first = elisionFaults(root);
  if (first.empty()) return first;
  settle();
  const std::vector<std::string> second = elisionFaults(root);
  std::erase_if(first, [&](const std::string& fault) { return std::ranges::find(second, fault) == second.end(); });
  return first;
}

int elidedTexts(QQuickItem* root) {
  int judged = 0;
  if (root != nullptr) collect(root, nullptr, judged);
  return judged;
}

bool readEachFurtherDetailSection(QQuickItem* root, const std::function<void(const QString& section)>& read) {
  QQuickItem* detail = findNamed(root, QStringLiteral("entityDetail"));
  QObject* pane = detail != nullptr ? detail->property("pane").value<QObject*>() : nullptr;
  if (pane == nullptr) return false;
  const QString first = pane->property("selectedSectionRaw").toString();
  for (const QVariant& section : pane->property("sections").toList()) {
    const QString value = section.toMap().value("value").toString();
    if (value == first) continue;
    QMetaObject::invokeMethod(pane, "selectSection", Q_ARG(QString, value));
    read(value);
  }
  QMetaObject::invokeMethod(pane, "selectSection", Q_ARG(QString, first));
  return true;
}

}  // namespace halvern_ui::testing
