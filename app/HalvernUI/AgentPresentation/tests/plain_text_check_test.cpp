// Every Text and Label of Halvern.AgentPresentation, Halvern.AIAgentsView and
// Halvern.TarnelView sets textFormat: Text.PlainText; the check itself finds a planted
// Text without it.
#include "plain_text_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "halvern/platform/testing/beside_binary.h"

namespace halvern_ui::agents::testing {

namespace {

// The dot belongs to a name, so "Text.PlainText" is read as one name and its "Text" is not taken
// for a type. The cast is needed because isalnum is undefined for negative char values, which
// UTF-8 bytes can be.
bool identifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
}

// The document without comments and with string contents blanked, lines kept.
std::string code(std::string_view document) {
  // Characters are overwritten with spaces and never removed, and line breaks stay, so a position
  // in the result is the same position in the document and line numbers can be counted from it.
  std::string out(document);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Strings and comments are told apart in one pass by whichever starts first: "//" inside a
    // string opens no comment, and a quote inside a comment opens no string. Blanking the contents
    // also hides their braces from the depth count.
    if (out[i] == '"' || out[i] == '\'') {
      const char quote = out[i];
      for (++i; i < out.size() && out[i] != quote; ++i) {
        // The backslash is blanked and the index moves on to the escaped character, so an escaped
        // quote does not end the string.
        if (out[i] == '\\' && i + 1 < out.size()) out[i++] = ' ';
        if (out[i] != '\n') out[i] = ' ';
      }
    } else if (out.compare(i, 2, "//") == 0) {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    } else if (out.compare(i, 2, "/*") == 0) {
      for (; i < out.size() && out.compare(i, 2, "*/") != 0; ++i) {
        if (out[i] != '\n') out[i] = ' ';
      }
      if (i + 1 < out.size()) out[i] = out[i + 1] = ' ';
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> textsWithoutPlainFormat(std::string_view document) {
  const std::string text = code(document);
  std::vector<std::string> findings;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A candidate is an upper-case letter that starts a name: the T in "MyText" follows a name
    // character and is skipped. The scan moves on one character at a time, even after a match, so
    // a Text nested in another one is checked on its own.
    if (!std::isupper(static_cast<unsigned char>(text[i])) || (i > 0 && identifierChar(text[i - 1]))) continue;
    std::size_t end = i;
    while (end < text.size() && identifierChar(text[end])) ++end;
    const std::string type = text.substr(i, end - i);
    if (type != "Text" && type != "Label") continue;
    std::size_t open = end;
    while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) ++open;
    // Only a name followed by an opening brace, possibly on a later line, starts an object.
    if (open >= text.size() || text[open] != '{') continue;
    // The block's own lines: nested objects' contents do not count for it.
    std::string own;
    // Depth is 1 directly inside the block and higher in nested objects, whose contents are left
    // out. A Rectangle's own textFormat therefore cannot stand in for the one its parent Text
    // lacks.
    int depth = 0;
    std::size_t at = open;
    for (; at < text.size(); ++at) {
      if (text[at] == '{') ++depth;
      if (text[at] == '}' && --depth == 0) break;
      if (depth == 1) own += text[at];
    }
    // Dropping all white space lets one search match any spacing, such as "textFormat:
    // Text.PlainText".
    std::string compact;
    for (const char c : own) {
      if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    }
    if (compact.find("textFormat:Text.PlainText") == std::string::npos) {
      const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i), '\n');
      findings.push_back(std::to_string(line) + ": " + type);
    }
  }
  return findings;
}

namespace {

TEST(AgentPlainTextCheck, FindsAPlantedTextWithoutThePlainFormat) {
  const std::string planted = R"(import QtQuick
import QtQuick.Controls
Item {
    // Text { } in a comment is no text
    property string s: "Text { }"
    Text {
        text: "<b>x</b>"
        Rectangle { property int textFormat: Text.PlainText }
    }
    Label { textFormat: Text.PlainText; text: "fine" }
    Text
    {
        textFormat:   Text.PlainText
    }
    Label {
        textFormat: Text.RichText
    }
    TextField { }
    MyText { }
}
)";
  EXPECT_EQ(textsWithoutPlainFormat(planted), (std::vector<std::string>{"6: Text", "15: Label"}));
}

TEST(AgentPlainTextCheck, AgentViewsDrawOnlyPlainText) {
  const std::filesystem::path ui = halvern_platform::testing::beside_this_binary(HALVERN_UI_SOURCE_PATH);
  std::size_t documents = 0;
  for (const char* folder : {"AgentPresentation", "AIAgentsView", "TarnelView"}) {
    // The directory iterator throws for a folder that does not exist, so an absent one is passed
    // over.
    if (!std::filesystem::exists(ui / folder)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ui / folder)) {
      if (entry.path().extension() != ".qml") continue;
      std::ifstream file(entry.path());
      std::stringstream content;
      content << file.rdbuf();
      ++documents;
      for (const auto& finding : textsWithoutPlainFormat(content.str())) {
        // A failure added this way does not stop the test, so one run lists every finding with its
        // document and line.
        ADD_FAILURE() << entry.path().string() << ":" << finding << " lacks textFormat: Text.PlainText";
      }
    }
  }
  // Without this lower bound a wrong source path would find no documents and the test would pass
  // without checking anything.
  EXPECT_GE(documents, 3u);  // at least this module's own documents were read
}

}  // namespace
}  // namespace halvern_ui::agents::testing
