#include "halvern/ui/design/adaptive_grid.h"

#include <cmath>
#include <limits>

namespace halvern_ui {

int adaptiveColumnCount(double width, double minimum, double spacing) {
  const double gap = spacing > 0 ? spacing : 0;
  const double span = minimum + gap;
  if (!std::isfinite(width) || !std::isfinite(span) || !(minimum > 0)) return 1;
  const double columns = std::floor((width + gap) / span);
  // A layout that reads the count must never get a zero, negative or overflowing one.
  if (!(columns >= 1)) return 1;
  if (columns >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(columns);
}

}  // namespace halvern_ui
