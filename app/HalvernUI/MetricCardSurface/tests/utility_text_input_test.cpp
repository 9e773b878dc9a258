// Utility text inputs: on each of the six shapes the application's inputs come in (the
// secure field too), the attached UtilityTextInput puts its hints into the item's input
// method query, keeps them when the owner sets hints of its own, and leaves echo mode,
// implicit size and font as the same input has them without it. A source check holds
// every editable TextField and TextArea of the application's views to it.
#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <filesystem>
#include <string>
#include <vector>

#include "halvern/ui/design/utility_text_input.h"
#include "halvern/ui/testing/view_harness.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

// Each declaration holds the placeholders __NAME__ and __UTILITY__, which utilityInputPair fills
// in differently for the two copies.
struct UtilityInputShape {
  std::string name;
  const char* declaration;  // an input without an id or object name
};

// Builds one document with both copies in a Column, so that they share window, style and font
// defaults and can be compared exactly. The Column's brace stays open until the last append closes
// it.
QByteArray utilityInputPair(const char* declaration) {
  const QByteArray input(declaration);
  QByteArray document = R"(
import QtQuick
import QtQuick.Controls
import Halvern.Design

Column {
    width: 300
    spacing: 6
)";
  // The same input twice: "plain" as its owner hands it over, "utility" with the hints.
  document += input;
  // These replacements run over the whole document, so they must come before the second copy is
  // appended, or both inputs would be named "plain". The second copy starts from the untouched
  // declaration.
  document.replace("__NAME__", "plain");
  document.replace("__UTILITY__", "");
  QByteArray second = input;
  second.replace("__NAME__", "utility");
  second.replace("__UTILITY__", "UtilityTextInput.enabled: true;");
  document += second + "\n}\n";
  return document;
}

class UtilityTextInputShapes : public ::testing::TestWithParam<UtilityInputShape> {};

TEST_P(UtilityTextInputShapes, CarryTheHintsAndChangeNothingElse) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(utilityInputPair(GetParam().declaration), {320, 240});
  ASSERT_NE(window, nullptr);
  QQuickItem* plain = findNamed(window->contentItem(), "plain");
  QQuickItem* utility = findNamed(window->contentItem(), "utility");
  ASSERT_TRUE(plain && utility);

  // Asked through the input method query, the way an input method reads the hints, and not through
  // the inputMethodHints property.
  const int plainHints = plain->inputMethodQuery(Qt::ImHints).toInt();
  const int hints = utility->inputMethodQuery(Qt::ImHints).toInt();
  EXPECT_EQ(hints & UtilityTextInput::kHints, UtilityTextInput::kHints);
  // Equality also rules out stray extra hints. For the editor that declares Qt.ImhSensitiveData,
  // that hint has to be there along with kHints.
  EXPECT_EQ(hints, plainHints | UtilityTextInput::kHints) << "the owner's hints stay";
  // TextArea and TextEdit have no echoMode: both sides then read as invalid variants and compare
  // equal, so this check bears on the fields.
  EXPECT_EQ(utility->property("echoMode"), plain->property("echoMode"));
  EXPECT_EQ(utility->implicitWidth(), plain->implicitWidth());
  EXPECT_EQ(utility->implicitHeight(), plain->implicitHeight());
  EXPECT_EQ(utility->property("font").value<QFont>(), plain->property("font").value<QFont>());

  // The owner changes its hints later: both kinds are kept.
  utility->setProperty("inputMethodHints", int(Qt::ImhPreferLowercase));
  // The write replaces the hints the owner declared, so what is asked for now is the new hint and
  // kHints, not the earlier ones.
  const int changed = utility->inputMethodQuery(Qt::ImHints).toInt();
  EXPECT_EQ(changed & (UtilityTextInput::kHints | Qt::ImhPreferLowercase), UtilityTextInput::kHints | Qt::ImhPreferLowercase);
}

// The shapes vary what attaching the hints could disturb: a field without background or padding,
// custom fonts, hints already set by the owner, a password echo mode, and the bare TextInput and
// TextEdit without a control's styling.
INSTANTIATE_TEST_SUITE_P(
    Shapes, UtilityTextInputShapes,
    ::testing::Values(
        UtilityInputShape{"roundedField", "TextField { objectName: \"__NAME__\"; width: 200; __UTILITY__ }\n"},
        UtilityInputShape{"plainField",
                          "TextField { objectName: \"__NAME__\"; background: null; padding: 0; __UTILITY__ }\n"},
        UtilityInputShape{"editorWithLinesAndFont",
                          "TextArea { objectName: \"__NAME__\"; width: 200; wrapMode: TextEdit.Wrap;"
                          " font.family: HalvernDesign.monospacedFamily; font.pointSize: 11;"
                          " inputMethodHints: Qt.ImhSensitiveData; __UTILITY__ }\n"},
        UtilityInputShape{"fieldWithFont",
                          "TextField { objectName: \"__NAME__\"; font: HalvernDesign.caption; __UTILITY__ }\n"},
        UtilityInputShape{"bareInput", "TextInput { objectName: \"__NAME__\"; width: 200; __UTILITY__ }\n"},
        UtilityInputShape{"secureField",
                          "TextField { objectName: \"__NAME__\"; echoMode: TextInput.Password; __UTILITY__ }\n"},
        UtilityInputShape{"bareEditor", "TextEdit { objectName: \"__NAME__\"; width: 200; __UTILITY__ }\n"}),
    [](const auto& info) { return info.param.name; });

// Here the owner's hints come from a QML binding. Each time digits changes, the binding writes the
// property again and would wipe out hints that had been merged in just once.
TEST(UtilityTextInputOwner, ABoundOwnerHintKeepsTheHints) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(R"(
import QtQuick
import QtQuick.Controls
import Halvern.Design

TextField {
    property bool digits: false
    objectName: "bound"
    inputMethodHints: digits ? Qt.ImhDigitsOnly : Qt.ImhNone
    UtilityTextInput.enabled: true
}
)",
                                          {240, 40});
  ASSERT_NE(window, nullptr);
  QQuickItem* field = findNamed(window->contentItem(), "bound");
  ASSERT_NE(field, nullptr);
  // The binding yields Qt.ImhNone at this point, so the hints found are the attached ones.
  EXPECT_EQ(field->property("inputMethodHints").toInt() & UtilityTextInput::kHints, UtilityTextInput::kHints);
  field->setProperty("digits", true);
  const int hints = field->property("inputMethodHints").toInt();
  EXPECT_EQ(hints & (UtilityTextInput::kHints | Qt::ImhDigitsOnly), UtilityTextInput::kHints | Qt::ImhDigitsOnly);
}

// The folder of the application's views, from this suite's working directory (its tests/).
std::filesystem::path utilityInputViewsFolder() {
  // Two levels up from MetricCardSurface/tests is the folder that holds all the view modules. The
  // result depends on the working directory, which the caller checks before it walks the tree.
  return std::filesystem::weakly_canonical(std::filesystem::current_path() / ".." / "..");
}

// The body of each TextField or TextArea declaration, braces matched.
std::vector<std::string> utilityInputDeclarations(const std::string& source) {
  std::vector<std::string> bodies;
  // The word boundary leaves out types whose name merely ends in TextField or TextArea. Compiled
  // once, as the function runs for each QML file.
  static const QRegularExpression start(QStringLiteral("\\b(TextField|TextArea)\\s*\\{"));
  const QString text = QString::fromStdString(source);
  for (auto it = start.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    // The match already took the opening brace, so the count starts at 1 and i at the first
    // character of the body.
    qsizetype depth = 1;
    qsizetype i = match.capturedEnd();
    for (; i < text.size() && depth > 0; ++i) {
      if (text[i] == u'{') ++depth;
      if (text[i] == u'}') --depth;
    }
    // The loop steps i once more after the closing brace, hence i - 1: nested braces stay in the
    // body and the outer closing one does not.
    bodies.push_back(text.mid(match.capturedEnd(), i - 1 - match.capturedEnd()).toStdString());
  }
  return bodies;
}

TEST(UtilityTextInputSources, EveryEditableFieldAndAreaTakesTheHints) {
  const auto folder = utilityInputViewsFolder();
  // A known view has to exist first, so a wrong working directory is reported as such and not as a
  // lack of inputs.
  ASSERT_TRUE(std::filesystem::exists(folder / "MainListView" / "qml" / "MonitorToolbar.qml")) << folder;
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".qml") continue;
    QFile file(QString::fromStdString(entry.path().string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entry.path();
    for (const std::string& body : utilityInputDeclarations(file.readAll().toStdString())) {
      // A plain text match: only this exact spelling exempts an input, and it also counts when it
      // stands in an item nested in the body.
      if (body.find("readOnly: true") != std::string::npos) continue;
      ++checked;
      EXPECT_NE(body.find("UtilityTextInput.enabled: true"), std::string::npos)
          << entry.path() << ": an editable input without UtilityTextInput.enabled: true:\n" << body.substr(0, 200);
    }
  }
  // Without a lower limit the test would pass if the pattern stopped matching anything.
  EXPECT_GE(checked, 2) << "the monitor's search field and filter editor at least";
}

// Holds the scanner itself to account: an inner Rectangle must not end the body early, and a body
// without the hints must be seen as such.
TEST(UtilityTextInputSources, TheCheckFindsAnInputWithoutTheHints) {
  const auto bodies = utilityInputDeclarations("Item { TextField { id: a; Rectangle { } } TextArea { readOnly: true } }");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], " id: a; Rectangle { } ");
  EXPECT_EQ(bodies[1].find("UtilityTextInput"), std::string::npos);
}

}  // namespace
}  // namespace halvern_ui::testing
