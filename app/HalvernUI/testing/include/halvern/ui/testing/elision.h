// halvern/ui/testing/elision.h
//
// Whether the texts of a view elide only when their space is used up. A shown Text that
// can elide is at fault when its `truncated` is true while the row layout nearest above
// it still has a pixel or more that no item takes, free at the row's end or held by a
// spacer (so is a text capped at its fractional natural width that the layout rounded
// down to whole pixels: it lacks less than a pixel, and the spacer beside it took the
// rest); and when a layout around it runs past its end while the text keeps more than its
// minimum width, pushing the row's other items out.
//
//   for (const auto& fault : elisionFaults(window->contentItem())) ADD_FAILURE() << fault;
#pragma once

#include <functional>
#include <string>
#include <vector>

class QQuickItem;
class QString;

namespace halvern_ui::testing {

// One line for each such text under root (root too): what it reads, its width and natural
// width, the room or the overrun of its row, and where it sits.
std::vector<std::string> elisionFaults(QQuickItem* root);

// The same of a view at rest: what holds on two readings with settle between them. A view
// over a live engine can take a snapshot between its frame and the reading, its rows not
// yet placed anew.
std::vector<std::string> elisionFaultsAtRest(QQuickItem* root, const std::function<void()>& settle);

// How many shown texts under root elide (those whose room a walk judged).
int elidedTexts(QQuickItem* root);

// Selects each further section of the Monitor detail pane under root (after the one it
// shows), hands each to read, and selects the first again. False without a pane.
bool readEachFurtherDetailSection(QQuickItem* root, const std::function<void(const QString& section)>& read);

}  // namespace halvern_ui::testing
