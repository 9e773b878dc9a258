// halvern/ui/design/adaptive_grid.h
//
// Equal grid columns that are each at least a minimum wide: as many as fit the width
// with the spacing between them, and always one.
//
//   halvern_ui::adaptiveColumnCount(600, 144, 12);   // 3
#pragma once

namespace halvern_ui {

// max(1, floor((width + spacing) / (minimum + spacing))); a negative spacing counts as
// none, and a width or minimum that is not a finite positive number gives 1.
[[nodiscard]] int adaptiveColumnCount(double width, double minimum, double spacing);

}  // namespace halvern_ui
