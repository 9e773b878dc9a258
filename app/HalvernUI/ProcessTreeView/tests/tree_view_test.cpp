// The tree view offscreen at the detail pane's narrowest width: the empty tree, a family
// and a Tarnel session; guides and the elbow by depth, the semibold root, the colours by
// emphasis and kind, and outside titles read literally. Light and dark screenshots.
#include <gtest/gtest.h>

#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/processtreeview/process_tree_model.h"
#include "halvern/ui/testing/item_search.h"
#include "tree_fixtures.h"

namespace halvern_ui {
namespace {

using testing::adapterComponent;
using testing::AdapterContextKind;
using testing::countNamed;
using testing::findNamed;
using testing::Match;
using testing::TreeEntity;
using testing::ViewHarness;
using testing::Visibility;

// The harness leaves a panel's margin on each side: the tree gets 328 of the 360.
constexpr const char* kView = R"(
import QtQuick
import Halvern.ProcessTreeView

ProcessTreeView {
    objectName: "tree"
}
)";

// Expected colours come from the shared design object rather than fixed values, so a change of
// palette or of light and dark does not break the comparisons.
QColor token(ColourToken t, double opacity = 1.0) { return HalvernDesign::shared().colour(t, opacity); }

// Loads the view, hands it the entity and lets it settle, all in the constructor. If loading
// fails, tree stays null, so each test asserts on it before looking up anything.
struct TreeView {
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* tree = nullptr;

  explicit TreeView(const EntitySnapshot& entity, std::vector<EntitySnapshot> all, int height = 320) {
    window = harness.loadItem(kView, {360, height});
    if (window == nullptr) return;
    tree = findNamed(window->contentItem(), "tree");
    if (tree == nullptr) return;
    // The view gets its own shared, constant copy of the list; the test's entities may change
    // afterwards without touching what is shown.
    ProcessTreeInputs inputs{.entity = entity,
                             .allEntities = std::make_shared<const std::vector<EntitySnapshot>>(std::move(all))};
    tree->setProperty("inputs", QVariant::fromValue(inputs));
    harness.settle(window);
  }
  // Gives null when there is no row with that number, which the tests use to show that a row is
  // absent.
  QQuickItem* row(int i) const { return findNamed(tree, "treeNode" + QString::number(i)); }
  // The item found is used without a check, so the name must exist below the given item.
  QString textOf(QQuickItem* item, const char* name) const { return findNamed(item, name)->property("text").toString(); }
};

// Makes four rows: pid 100 at depth 0, 101 below it, 102 at depth 2, then the tab as row 3. The
// first title looks like markup on purpose, and the third is long enough to need eliding.
EntitySnapshot family() {
  auto e = TreeEntity("family", "Family");
  e.process(100, std::nullopt, "<img src=x>", 12.5f, 420'000'000).process(101, 100, "worker", 0.2f, 64ull << 20);
  e.process(102, 101, "helper with a rather long title that has to elide", 0, 2048);
  e.entity.components[0].user = "dev";
  // The slash at the end must not leave the folder name empty: the row is expected to show
  // "project".
  e.entity.components[0].cwd = "/home/someone/project/";
  e.entity.components[0].detail = "/usr/bin/server --port 8080 --config /etc/server/a-long-configuration-file.toml";
  e.entity.components[0].thread_count = 12;
  e.component(adapterComponent(AdapterContextKind::ChromiumTab, "Docs tab", "idle"));
  return e;
}

TEST(ProcessTreeView, AnEmptyTreeShowsOnlyTheHeader) {
  const EntitySnapshot lone = TreeEntity("lone");
  TreeView view(lone, {lone}, 120);
  ASSERT_NE(view.tree, nullptr);
  EXPECT_EQ(view.textOf(view.tree, "treeHeaderTitle"), "Process Friction Groups");
  EXPECT_EQ(view.textOf(view.tree, "treeSummary"), "0 groups · 0 grouped");
  EXPECT_EQ(view.row(0), nullptr);
  view.harness.screenshot(view.window, "process-tree-empty");
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(ProcessTreeView, AFamilyNestsWithGuidesEmphasisAndLiteralTitles) {
  const EntitySnapshot e = family();
  TreeView view(e, {e});
  ASSERT_NE(view.tree, nullptr);
  QQuickItem* root = view.row(0);
  QQuickItem* grandchild = view.row(2);
  QQuickItem* adapter = view.row(3);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(grandchild, nullptr);
  ASSERT_NE(adapter, nullptr);

  // A row has one guide for each level above it: none at depth 0, two at depth 2.
  EXPECT_EQ(countNamed(root, "guide", Match::Whole, Visibility::Own), 0);
  // The elbow item is present in the root row too, only hidden, so the test asks for its
  // visibility and not for its absence.
  EXPECT_FALSE(findNamed(root, "elbow")->isVisible());
  EXPECT_EQ(countNamed(grandchild, "guide", Match::Whole, Visibility::Own), 2);
  EXPECT_TRUE(findNamed(grandchild, "elbow")->isVisible());

  QQuickItem* title = findNamed(root, "nodeTitle");
  EXPECT_EQ(title->property("text").toString(), "<img src=x>");
  // Qt::PlainText has the value 0. With automatic detection, Qt could take this title for rich
  // text and try to load an image.
  EXPECT_EQ(title->property("textFormat").toInt(), 0) << "plain text";
  EXPECT_EQ(title->property("font").value<QFont>().weight(), QFont::DemiBold);
  EXPECT_EQ(findNamed(view.row(1), "nodeTitle")->property("font").value<QFont>().weight(), QFont::Normal);

  // 12.5 % and 420 MB: a warning, in orange on the icon and the "group" capsule.
  EXPECT_EQ(findNamed(root, "nodeIcon")->property("color").value<QColor>(), token(ColourToken::orange));
  QQuickItem* status = findNamed(root, "statusCapsule");
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->property("label").toString(), "group");
  EXPECT_EQ(status->property("color").value<QColor>(), token(ColourToken::orange, 0.1));
  // The row shows the sum of its subtree, 12.5 + 0.2 + 0, not the 12.5 of the process alone. That
  // is over the 10 % of a warning and under the 50 % of a critical row.
  EXPECT_EQ(view.textOf(root, "nodeCpu"), "12.7%");
  EXPECT_EQ(view.textOf(root, "nodeMetadata"), "3 proc group · dev · project");
  EXPECT_TRUE(findNamed(root, "nodeDetail")->isVisible());
  EXPECT_EQ(view.textOf(root, "nodePid"), "100");
  // The grandchild uses no CPU, and a figure of zero is hidden instead of shown as 0 %.
  EXPECT_FALSE(findNamed(grandchild, "nodeCpu")->isVisible());

  // A normal adapter row: a blue link and its label on a blue capsule.
  EXPECT_EQ(findNamed(adapter, "nodeIcon")->property("color").value<QColor>(), token(ColourToken::blue));
  EXPECT_EQ(findNamed(adapter, "adapterCapsule")->property("label").toString(), "chromium");
  EXPECT_EQ(findNamed(adapter, "statusCapsule")->property("color").value<QColor>(), token(ColourToken::secondary, 0.1));
  EXPECT_FALSE(findNamed(adapter, "nodePid")->isVisible());

  // Everything fits the pane's width.
  for (QQuickItem* item : {root, grandchild, adapter}) EXPECT_LE(item->width(), 328.0);
  // The width of the label says nothing about where it sits, so its right edge is mapped into the
  // tree's coordinates and compared with the 328 available.
  QQuickItem* memory = findNamed(root, "nodeMemory");
  EXPECT_LE(memory->mapToItem(view.tree, QPointF(memory->width(), 0)).x(), 328.0);
  EXPECT_EQ(findNamed(view.tree, "treeSummary")->property("lineCount").toInt(), 1);
  view.harness.screenshot(view.window, "process-tree-family");

  // A new snapshot with other figures and a row less: the rows that stay keep their
  // delegates and show the new texts.
  EntitySnapshot next = e;
  // The root's sum becomes 0.5 + 0.2 = 0.7, while its pid and title stay the same.
  next.components[0].cpu_percent = 0.5f;
  // The tab was added last, so this removes row 3 and leaves the three process rows.
  next.components.pop_back();
  view.tree->setProperty("inputs", QVariant::fromValue(ProcessTreeInputs{
                                       .entity = next, .allEntities = std::make_shared<const std::vector<EntitySnapshot>>(
                                                           std::vector<EntitySnapshot>{next})}));
  view.harness.settle(view.window);
  // Both sides are pointers to items, so equality means the row kept its very delegate and was not
  // built again with the same content.
  EXPECT_EQ(view.row(0), root);
  EXPECT_EQ(view.row(3), nullptr);
  EXPECT_EQ(view.textOf(root, "nodeCpu"), "0.7%");
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(ProcessTreeView, ATarnelSessionTreeShowsItsRuntimeRows) {
  auto e = TreeEntity("agent", "Claude Code");
  // The status "approval-needed" makes the session row critical, hence the red icon below. The
  // detail text yields all four derived rows.
  e.session("7f3a", "active 12m · 8 turns · 2 child sessions · waiting for permission to run tests", "approval-needed");
  e.process(10, std::nullopt, "claude", 3.4f, 300ull << 20).process(11, 10, "node", 1.1f, 120ull << 20);
  // back() is pid 11, "node", the last process added. Its provenance has to be created before kind
  // and label can be set.
  e.entity.components.back().provenance = halvern_bindings::ProvenanceSnapshot{};
  e.entity.components.back().provenance->kind = halvern_bindings::ProvenanceKind::ParentProcess;
  e.entity.components.back().provenance->label = "claude";
  TreeView view(e, {e}, 420);
  ASSERT_NE(view.tree, nullptr);
  // With a session in the tree the header has another title than the "Process Friction Groups" of
  // a tree without one.
  EXPECT_EQ(view.textOf(view.tree, "treeHeaderTitle"), "Runtime & Friction Groups");
  EXPECT_EQ(view.textOf(view.tree, "treeSummary"), "1 groups · 2 grouped");
  QQuickItem* session = view.row(0);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(findNamed(session, "nodeIcon")->property("color").value<QColor>(), token(ColourToken::red));
  // Row 0 is the session and rows 1 to 4 are derived from its text, with the approval last.
  // "claude" is then row 5 and "node" row 6.
  EXPECT_EQ(view.textOf(view.row(4), "nodeTitle"), "Pending approval");
  EXPECT_EQ(view.textOf(view.row(6), "nodeMetadata"), "parentProcess — claude");
  view.harness.screenshot(view.window, "process-tree-tarnel");
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

}  // namespace
}  // namespace halvern_ui
