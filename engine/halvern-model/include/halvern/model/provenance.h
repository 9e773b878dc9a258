// halvern/model/provenance.h
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/model/record.h"

namespace halvern_model {}  // namespace halvern_model
