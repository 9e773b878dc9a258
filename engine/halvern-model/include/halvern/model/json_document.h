// halvern/model/json_document.h
//
// The JSON value document type. Objects keep their keys in ascending byte order
// (nlohmann::json's std::map), which the value forms rely on. A record field of this
// type holds a free-form document (such as a report's measured values by name) and is
// written as it stands by every JSON writer.
#pragma once

#include <nlohmann/json.hpp>

namespace halvern_model {

using Json = nlohmann::json;

template <class T>
concept ModelJson = std::same_as<T, Json>;

}  // namespace halvern_model
