// halvern/ui/testing/contrast.h
//
// Whether a view's texts can be read: for every shown, enabled text item under a root, its
// colour (with its opacity) against the colour actually drawn behind it in a frame of the
// window, the commonest colour of a thin ring just outside the text's box. The ratio is
// WCAG's; the floor 4.5:1, or 3:1 for large text (24 px, or 18.5 px bold) and for the
// icon font's symbols, which are graphics.
//
//   const auto failures = contrastFailures(window->contentItem(), harness.grab(window));
//   EXPECT_TRUE(failures.empty()) << describeFailures("Settings, dark", failures);
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <string>
#include <vector>

class QQuickItem;

namespace halvern_ui::testing {

// WCAG's relative luminance of an opaque colour, and the contrast ratio of two (1 to 21).
[[nodiscard]] double relativeLuminance(const QColor& colour);
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);
// top with its alpha drawn over the opaque bottom.
[[nodiscard]] QColor composited(const QColor& top, const QColor& bottom);

// The commonest colour (near colours counted as one) of frame in the ring of width 3 that
// starts 2 pixels outside box; invalid when the ring lies outside the frame.
[[nodiscard]] QColor backgroundAround(const QImage& frame, const QRect& box);

struct ContrastFailure {
  QString item;        // its object name (or its nearest named ancestor's), class and text
  QColor text;         // as drawn: its colour and opacity over the background
  QColor background;
  double ratio = 0;
  double required = 0;
};

// The shown texts under root that read too faintly in frame (a grab of root's window).
[[nodiscard]] std::vector<ContrastFailure> contrastFailures(QQuickItem* root, const QImage& frame);
// The same for the titles of the shown buttons and combo boxes under root, each against
// the face of its own control: the commonest colour of a thin ring just outside the text
// that stays inside the control's background (its border left out). A style's button has
// little padding, so the ring of contrastFailures reaches past the face to what lies
// around the button.
[[nodiscard]] std::vector<ContrastFailure> faceContrastFailures(QQuickItem* root, const QImage& frame);
// The colour of control's face in frame: the commonest one inside its background's border.
// Invalid without a shown background.
[[nodiscard]] QColor faceColour(QQuickItem* control, const QImage& frame);
// The shown buttons under root whose titles come nearer to their face's edges than
// horizontal and vertical (logical pixels): one line each, naming the button and the gaps.
[[nodiscard]] std::vector<std::string> crowdedTitles(QQuickItem* root, double horizontal, double vertical);
// One line a failure, each naming the view, the item and the two colours.
[[nodiscard]] std::string describeFailures(const std::string& view, const std::vector<ContrastFailure>& failures);

}  // namespace halvern_ui::testing
