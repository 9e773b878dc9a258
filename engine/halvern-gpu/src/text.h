// Small helpers shared by the readers; private to the component.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "halvern/gpu/readers/drm.h"
#include "halvern/platform/text.h"

namespace halvern_gpu::detail {

using halvern_platform::is_space;
using halvern_platform::numbered;
using halvern_platform::saturating_sub;
using halvern_platform::trim;

// The last component of a link target: "../../../0000:03:00.0" gives "0000:03:00.0".
inline std::string_view basename(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace halvern_gpu::detail
