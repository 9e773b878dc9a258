// halvern/policy/severity.h
//
// How serious a finding, alert or recommendation is, across every report family.
// The built-in comparison operators order the bands by severity:
//
//   using enum halvern_policy::SeverityBand;
//   static_assert(Info < Warning && Warning < Critical);
//   halvern_model::json_name(Critical);   // "critical"
#pragma once

#include <cstdint>

#include "halvern/model/record.h"

namespace halvern_policy {

enum class SeverityBand : std::uint32_t { Info, Warning, Critical };
// clang-format off
HALVERN_ENUM(SeverityBand,
             HALVERN_VARIANT(Info, "info"),
             HALVERN_VARIANT(Warning, "warning"),
             HALVERN_VARIANT(Critical, "critical"));
// clang-format on

}  // namespace halvern_policy
