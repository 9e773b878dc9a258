/*
 * Reads item geometry and fonts through Qt's property system and pixel colours from a grabbed
 * frame, then turns the two into lists of failures. Three recursive walks do the collecting: one
 * over text items, one over the faces of buttons and combo boxes, and one over button titles that
 * measures gaps alone and needs no frame. The two colour walks share a path: text box, clipped
 * scene box, device pixels, commonest colour nearby, composited text colour, ratio against the
 * required one. Item geometry is in logical pixels and the frame in device pixels, so boxes are
 * scaled before a pixel is read. Nothing is kept between calls, so the frame must show the tree as
 * it stands when the walk runs.
 */
#include "halvern/ui/testing/contrast.h"

#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>

#include "halvern/ui/design/halvern_design.h"

namespace halvern_ui::testing {

namespace {

// Undoes the sRGB transfer curve for one channel from 0 to 1, since luminance is a weighted sum of
// linear light. A channel of 0.5 becomes (0.555 / 1.055) to the power 2.4, about 0.214; the
// darkest values take the straight segment instead.
double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

bool isTextItem(const QQuickItem* item) {
  return item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput");
}

// An item's opacity property holds its own value alone, while the scene draws it multiplied by
// that of its ancestors. An item at 0.8 in a parent at 0.5 is drawn at 0.4.
double effectiveOpacity(const QQuickItem* item) {
  double opacity = 1;
  for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) opacity *= at->opacity();
  return opacity;
}

// Where the text's lines lie in the item, by its alignment and padding.
QRectF textBox(const QQuickItem* item) {
  const double width = item->width();
  const double height = item->height();
  // Overflowing text reports a content size larger than its item; capping it keeps the alignment
  // arithmetic below from giving a negative offset for centred text.
  const double contentWidth = std::min(item->property("contentWidth").toDouble(), width);
  const double contentHeight = std::min(item->property("contentHeight").toDouble(), height);
  // The effective alignment is the one after layout mirroring, so right-to-left layouts are
  // measured where their text is drawn.
  const int horizontal = item->property("effectiveHorizontalAlignment").toInt();
  const int vertical = item->property("verticalAlignment").toInt();
  double x = item->property("leftPadding").toDouble();
  if ((horizontal & Qt::AlignRight) != 0) {
    // For a width of 100, a right padding of 10 and content 40 wide, the text starts at 50.
    x = width - item->property("rightPadding").toDouble() - contentWidth;
  } else if ((horizontal & Qt::AlignHCenter) != 0) {
    x = (width - contentWidth) / 2;
  }
  double y = item->property("topPadding").toDouble();
  if ((vertical & Qt::AlignBottom) != 0) {
    y = height - item->property("bottomPadding").toDouble() - contentHeight;
  } else if ((vertical & Qt::AlignVCenter) != 0) {
    y = (height - contentHeight) / 2;
  }
  return QRectF(x, y, contentWidth, contentHeight) & QRectF(0, 0, width, height);
}

// The part of the box that is not clipped away by an ancestor.
QRectF visibleSceneBox(const QQuickItem* item, const QRectF& box) {
  // The walk starts at the parent because textBox has already cut the box to the item itself. A
  // box wholly outside a clip becomes empty, which the callers' size checks then drop.
  QRectF scene = item->mapRectToScene(box);
  for (const QQuickItem* at = item->parentItem(); at != nullptr; at = at->parentItem()) {
    if (at->clip()) scene &= at->mapRectToScene(at->boundingRect());
  }
  return scene;
}

double requiredRatio(const QQuickItem* item) {
  const QFont font = item->property("font").value<QFont>();
  // Tested before the size, so a symbol needs 3:1 however small it is drawn.
  if (font.family() == HalvernDesign::symbolFamily()) return 3.0;
  double pixels = font.pixelSize();
  // A QFont sized in points reports a pixel size of -1. The points are converted with the screen's
  // density, or 96 per inch without a screen: 18 pt gives 18 * 96 / 72 = 24 px, just large enough
  // for the lower ratio.
  if (pixels <= 0) {
    const QScreen* screen = item->window() != nullptr ? item->window()->screen() : nullptr;
    pixels = font.pointSizeF() * (screen != nullptr ? screen->logicalDotsPerInchY() : 96.0) / 72.0;
  }
  // 18 pt, or 14 pt bold.
  const bool large = pixels >= 24 || (font.weight() >= QFont::DemiBold && pixels >= 18.5);
  return large ? 3.0 : 4.5;
}

QString describeItem(const QQuickItem* item, const QString& text) {
  QString name;
  for (const QQuickItem* at = item; at != nullptr && name.isEmpty(); at = at->parentItem()) name = at->objectName();
  QString shown = text.simplified();
  // The cut text is 48 characters long with its ellipsis, the same as the longest text left whole.
  if (shown.size() > 48) shown = shown.left(47) + QChar(0x2026);
  return QStringLiteral("%1 %2 \"%3\"")
      .arg(name.isEmpty() ? QStringLiteral("(unnamed)") : name, QString::fromLatin1(item->metaObject()->className()),
           shown);
}

QColor commonestIn(const QImage& frame, const QRect& area, const QRect& hole);
QRect framePixels(const QRectF& scene, const QImage& frame);

void walk(QQuickItem* item, const QImage& frame, std::vector<ContrastFailure>& failures) {
  // Returning here leaves out the whole subtree, which is right because neither a hidden nor a
  // fully transparent item shows its children.
  if (!item->isVisible() || item->opacity() <= 0) return;
  // Disabled controls' texts are not held to the floor.
  if (!item->isEnabled()) return;
  if (isTextItem(item)) {
    // A text input's displayText is what it draws, for instance mask characters in place of a
    // password.
    const QString text = item->inherits("QQuickTextInput") ? item->property("displayText").toString()
                                                           : item->property("text").toString();
    const QColor colour = item->property("color").value<QColor>();
    const double opacity = effectiveOpacity(item) * colour.alphaF();
    const QRectF whole = item->mapRectToScene(textBox(item));
    const QRectF scene = visibleSceneBox(item, textBox(item));
    const double scale = frame.devicePixelRatio();
    // Rounded outwards to whole device pixels, so no part of the text lies outside the box. At a
    // scale of 2, a 20 by 8 box at (10, 10) becomes 40 by 16 at (20, 20).
    const QRect box = QRectF(scene.topLeft() * scale, scene.size() * scale).toAlignedRect() & frame.rect();
    // Blank text, text that is all but transparent and slivers under two pixels are passed over:
    // they have no readable glyphs to judge.
    if (!text.trimmed().isEmpty() && opacity > 0.05 && box.width() >= 2 && box.height() >= 2) {
      // A text cut by a clipping ancestor (a scroll's edge) is read against what the clip
      // shows around it: beyond the clip lies whatever is drawn there, not its background.
      QColor background;
      if (scene != whole) {
        // Starts as the whole frame in logical pixels, so that it can be intersected with the
        // scene rectangles of the clipping ancestors before it is scaled.
        QRectF clip(QPointF(0, 0), QSizeF(frame.size()) / frame.devicePixelRatio());
        for (const QQuickItem* at = item->parentItem(); at != nullptr; at = at->parentItem()) {
          if (at->clip()) clip &= at->mapRectToScene(at->boundingRect());
        }
        const QRect shown = framePixels(clip, frame);
        // The same ring as in backgroundAround, a gap of 2 and a width of 3, hence 5 in all; the
        // two must change together.
        background = commonestIn(frame, box.adjusted(-5, -5, 5, 5) & shown, box.adjusted(-2, -2, 2, 2));
      }
      // Reached by unclipped text, and by clipped text whose ring has no pixel within the clip.
      if (!background.isValid()) background = backgroundAround(frame, box);
      if (background.isValid()) {
        QColor drawn = colour;
        // The colour's own alpha is already a factor of opacity, so it is replaced here and not
        // multiplied in again.
        drawn.setAlphaF(static_cast<float>(opacity));
        const QColor shown = composited(drawn, background);
        const double ratio = contrastRatio(shown, background);
        const double required = requiredRatio(item);
        if (ratio < required) failures.push_back({describeItem(item, text), shown, background, ratio, required});
      }
    }
  }
  for (QQuickItem* child : item->childItems()) walk(child, frame, failures);
}

// The commonest colour (near colours counted as one) of the pixels of frame in area and
// not in hole; invalid for none.
QColor commonestIn(const QImage& frame, const QRect& area, const QRect& hole) {
  // Each bucket holds a pixel count and then the sums of red, green and blue. The key is the
  // channel divided by 16, so 240 and 255 share a bucket while 239 and 240 do not.
  std::map<std::tuple<int, int, int>, std::array<long, 4>> buckets;
  // Keeps every pixel read within the image; an empty intersection makes the loops run zero times.
  const QRect clipped = area & frame.rect();
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      if (hole.contains(x, y)) continue;
      const QRgb pixel = frame.pixel(x, y);
      auto& bucket = buckets[{qRed(pixel) / 16, qGreen(pixel) / 16, qBlue(pixel) / 16}];
      bucket[0] += 1;
      bucket[1] += qRed(pixel);
      bucket[2] += qGreen(pixel);
      bucket[3] += qBlue(pixel);
    }
  }
  if (buckets.empty()) return {};
  // Of buckets with equal counts the first in key order wins, so the result is the same on every
  // run.
  const auto& b = std::max_element(buckets.begin(), buckets.end(), [](const auto& l, const auto& r) {
                    return l.second[0] < r.second[0];
                  })->second;
  // The mean of the bucket's pixels, not its corner, so a flat background comes back exactly. The
  // count is at least 1, as a bucket exists only once a pixel has been added.
  return QColor(static_cast<int>(b[1] / b[0]), static_cast<int>(b[2] / b[0]), static_cast<int>(b[3] / b[0]));
}

QRect framePixels(const QRectF& scene, const QImage& frame) {
  const double scale = frame.devicePixelRatio();
  return QRectF(scene.topLeft() * scale, scene.size() * scale).toAlignedRect() & frame.rect();
}

// Judges the texts under a control's content as walk does, but with a tighter ring, a gap of 1 and
// a width of 2, cut to face. Enabled state is not looked at here, because walkControls has already
// left out disabled controls.
void checkTitles(QQuickItem* item, const QRect& face, const QImage& frame, std::vector<ContrastFailure>& failures) {
  if (!item->isVisible() || item->opacity() <= 0) return;
  if (isTextItem(item)) {
    const QString text = item->inherits("QQuickTextInput") ? item->property("displayText").toString()
                                                           : item->property("text").toString();
    const QColor colour = item->property("color").value<QColor>();
    const double opacity = effectiveOpacity(item) * colour.alphaF();
    const QRect box = framePixels(visibleSceneBox(item, textBox(item)), frame);
    if (!text.trimmed().isEmpty() && opacity > 0.05 && box.width() >= 2 && box.height() >= 2) {
      const QColor background = commonestIn(frame, box.adjusted(-3, -3, 3, 3) & face, box.adjusted(-1, -1, 1, 1));
      if (background.isValid()) {
        QColor drawn = colour;
        drawn.setAlphaF(static_cast<float>(opacity));
        const QColor shown = composited(drawn, background);
        const double ratio = contrastRatio(shown, background);
        const double required = requiredRatio(item);
        if (ratio < required) failures.push_back({describeItem(item, text), shown, background, ratio, required});
      }
    }
  }
  for (QQuickItem* child : item->childItems()) checkTitles(child, face, frame, failures);
}

void walkControls(QQuickItem* item, const QImage& frame, std::vector<ContrastFailure>& failures) {
  if (!item->isVisible() || item->opacity() <= 0 || !item->isEnabled()) return;
  if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox")) {
    auto* background = item->property("background").value<QQuickItem*>();
    auto* content = item->property("contentItem").value<QQuickItem*>();
    // The inset below takes 2 from each side, so a background over 6 in both directions keeps more
    // than 2 of face to sample.
    if (background != nullptr && content != nullptr && background->isVisible() && background->opacity() > 0 &&
        background->width() > 6 && background->height() > 6) {
      const QRect face = framePixels(visibleSceneBox(background, background->boundingRect().adjusted(2, 2, -2, -2)), frame);
      if (!face.isEmpty()) checkTitles(content, face, frame, failures);
    }
  }
  // The search goes on below a control as well, so controls nested in another one are reached.
  for (QQuickItem* child : item->childItems()) walkControls(child, frame, failures);
}

// Works from geometry alone. Unlike the contrast walks it does not skip disabled buttons, as their
// titles take up the same room.
void findCrowded(QQuickItem* item, double horizontal, double vertical, std::vector<std::string>& out) {
  if (!item->isVisible() || item->opacity() <= 0) return;
  if (item->inherits("QQuickAbstractButton")) {
    auto* background = item->property("background").value<QQuickItem*>();
    auto* content = item->property("contentItem").value<QQuickItem*>();
    if (background != nullptr && content != nullptr && background->isVisible()) {
      const QRectF face = background->mapRectToScene(background->boundingRect());
      // A std::function because the lambda calls itself by name to descend through the content.
      const std::function<void(QQuickItem*)> measure = [&](QQuickItem* at) {
        if (!at->isVisible()) return;
        if (at->inherits("QQuickText") && !at->property("text").toString().trimmed().isEmpty()) {
          const QRectF title = at->mapRectToScene(textBox(at));
          // The smaller of the two gaps counts, so an off-centre title is judged by its tighter
          // side: a title from 10 to 72 on a face from 0 to 80 has gaps of 10 and 8 and is
          // measured as 8. A title reaching past the face gives a negative gap.
          const double sides = std::min(title.left() - face.left(), face.right() - title.right());
          const double ends = std::min(title.top() - face.top(), face.bottom() - title.bottom());
          if (sides < horizontal || ends < vertical) {
            out.push_back(fmt::format("{}: {:.1f} px beside the title, {:.1f} px above or below it (at least {} and {})",
                                      describeItem(at, at->property("text").toString()).toStdString(), sides, ends,
                                      horizontal, vertical));
          }
        }
        for (QQuickItem* child : at->childItems()) measure(child);
      };
      measure(content);
    }
  }
  for (QQuickItem* child : item->childItems()) findCrowded(child, horizontal, vertical, out);
}

}  // namespace

// Alpha plays no part, so a translucent colour must go through composited first.
double relativeLuminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// The order of the arguments does not matter, as the lighter colour goes on top. White and black
// give 1.05 / 0.05 = 21, two equal colours give 1.
double contrastRatio(const QColor& a, const QColor& b) {
  const double first = relativeLuminance(a);
  const double second = relativeLuminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor composited(const QColor& top, const QColor& bottom) {
  const double alpha = top.alphaF();
  const auto mix = [alpha](double over, double under) { return over * alpha + under * (1 - alpha); };
  return QColor::fromRgbF(static_cast<float>(mix(top.redF(), bottom.redF())),
                          static_cast<float>(mix(top.greenF(), bottom.greenF())),
                          static_cast<float>(mix(top.blueF(), bottom.blueF())));
}

QColor backgroundAround(const QImage& frame, const QRect& box) {
  constexpr int kGap = 2;
  constexpr int kWidth = 3;
  // A box 20 by 10 gives an inner rectangle of 24 by 14 and an outer one of 30 by 20, so up to 600
  // - 336 = 264 pixels are counted.
  const QRect inner = box.adjusted(-kGap, -kGap, kGap, kGap);
  const QRect outer = inner.adjusted(-kWidth, -kWidth, kWidth, kWidth);
  // Colours within 16 steps a channel count as one, so that gradients have a commonest colour.
  struct Bucket {
    int count = 0;
    long red = 0;
    long green = 0;
    long blue = 0;
  };
  std::map<std::tuple<int, int, int>, Bucket> buckets;
  for (int y = outer.top(); y <= outer.bottom(); ++y) {
    for (int x = outer.left(); x <= outer.right(); ++x) {
      // A ring partly off the frame is judged by the pixels that remain.
      if (inner.contains(x, y) || !frame.rect().contains(x, y)) continue;
      const QRgb pixel = frame.pixel(x, y);
      Bucket& bucket = buckets[{qRed(pixel) / 16, qGreen(pixel) / 16, qBlue(pixel) / 16}];
      ++bucket.count;
      bucket.red += qRed(pixel);
      bucket.green += qGreen(pixel);
      bucket.blue += qBlue(pixel);
    }
  }
  if (buckets.empty()) return {};
  const auto commonest = std::max_element(buckets.begin(), buckets.end(),
                                          [](const auto& a, const auto& b) { return a.second.count < b.second.count; });
  const Bucket& b = commonest->second;
  return QColor(static_cast<int>(b.red / b.count), static_cast<int>(b.green / b.count),
                static_cast<int>(b.blue / b.count));
}

std::vector<ContrastFailure> contrastFailures(QQuickItem* root, const QImage& frame) {
  std::vector<ContrastFailure> failures;
  // A null root or frame gives an empty list, the same result as a tree without failures.
  if (root != nullptr && !frame.isNull()) walk(root, frame, failures);
  return failures;
}

std::vector<ContrastFailure> faceContrastFailures(QQuickItem* root, const QImage& frame) {
  std::vector<ContrastFailure> failures;
  if (root != nullptr && !frame.isNull()) walkControls(root, frame, failures);
  return failures;
}

QColor faceColour(QQuickItem* control, const QImage& frame) {
  auto* background = control != nullptr ? control->property("background").value<QQuickItem*>() : nullptr;
  if (background == nullptr || !background->isVisible() || frame.isNull()) return {};
  const QRect face = framePixels(visibleSceneBox(background, background->boundingRect().adjusted(2, 2, -2, -2)), frame);
  // The empty hole leaves out nothing, so the title's own pixels are counted too; the face wins as
  // long as it covers more pixels in one bucket than the glyphs do.
  return commonestIn(frame, face, QRect());
}

std::vector<std::string> crowdedTitles(QQuickItem* root, double horizontal, double vertical) {
  std::vector<std::string> out;
  if (root != nullptr) findCrowded(root, horizontal, vertical, out);
  return out;
}

std::string describeFailures(const std::string& view, const std::vector<ContrastFailure>& failures) {
  std::string out;
  for (const auto& f : failures) {
    // Every line ends with a newline, and an empty list gives an empty string.
    out += fmt::format("{}: {} is {} on {}, {:.2f}:1 < {:.1f}:1\n", view, f.item.toStdString(),
                       f.text.name().toStdString(), f.background.name().toStdString(), f.ratio, f.required);
  }
  return out;
}

}  // namespace halvern_ui::testing
