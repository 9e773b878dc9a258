// The check that every Text and Label of the agent views' documents draws plain text:
// a QML Text's default format renders markup when the text looks like it, and these
// views show engine and process texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvern_ui::agents::testing {

// "<line>: <type>" of each Text or Label block whose own properties lack
// "textFormat: Text.PlainText".
[[nodiscard]] std::vector<std::string> textsWithoutPlainFormat(std::string_view document);

}  // namespace halvern_ui::agents::testing
