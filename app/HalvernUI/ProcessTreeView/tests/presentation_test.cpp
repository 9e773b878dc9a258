// The view's texts as row tables (header, summary, icon, colours, figures, metadata line)
// and ProcessTreeModel over rebuilds that grow, change and shrink.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <limits>
#include <memory>

#include "halvern/ui/processtreeview/process_tree_model.h"
#include "halvern/ui/processtreeview/process_tree_presentation.h"
#include "tree_fixtures.h"

namespace halvern_ui {
namespace {

using testing::adapterComponent;
using testing::AdapterContextKind;
using testing::TreeEntity;

// Wraps the entities in the shared, read-only list that allEntities takes.
SharedEntityList shared(std::vector<EntitySnapshot> entities) {
  return std::make_shared<const std::vector<EntitySnapshot>>(std::move(entities));
}

TEST(ProcessTreePresentation, HeaderAndSummary) {
  // Unrelated to the seed used further down, so it must add neither a row nor a count there.
  const EntitySnapshot lone = TreeEntity("lone").component(adapterComponent(AdapterContextKind::ChromiumTab, "tab"));
  ProcessTreeModel model;
  // No inputs have been set yet; these texts come from the rebuild in the constructor.
  EXPECT_EQ(model.headerTitle(), "Process Friction Groups");
  EXPECT_EQ(model.summaryLabel(), "0 groups · 0 grouped");

  const EntitySnapshot agent = TreeEntity("agent").session("s").process(10).process(11, 10);
  model.setInputs({.entity = agent, .allEntities = shared({agent})});
  EXPECT_EQ(model.headerTitle(), "Runtime & Friction Groups");
  EXPECT_EQ(model.summaryLabel(), "1 groups · 2 grouped");  // only the session row is a group

  // Seeds whose processes launched another entity's: the expanded count follows.
  const EntitySnapshot seed = TreeEntity("seed").process(20).process(21);
  // Process 30 has parent 21, which belongs to the seed. That link is what pulls this entity into
  // the tree.
  const EntitySnapshot launched = TreeEntity("launched").process(30, 21).process(31, 30).process(32, 30);
  model.setInputs({.entity = seed, .allEntities = shared({lone, seed, launched}), .seedEntities = {{seed}}});
  EXPECT_EQ(model.headerTitle(), "Process Friction Groups");
  // The seed's two processes are the grouped count; the three launched ones bring the expanded
  // count to 2 + 3 = 5. They add no top-level row, so there are still two groups.
  EXPECT_EQ(model.summaryLabel(), "2 groups · 2 grouped · 5 expanded");
  // Equal counts drop the expanded part, and so does an expanded count below the grouped one, as
  // in the next check.
  EXPECT_EQ(summaryLabel(1, 3, 3), "1 groups · 3 grouped");
  EXPECT_EQ(summaryLabel(0, 4, 2), "0 groups · 4 grouped");
}

TEST(ProcessTreePresentation, FiguresIconsAndColours) {
  // 0.1f sits exactly on the threshold and must stay hidden, 0.2f is just above it, and NaN must
  // give no text instead of a printed "nan".
  const std::vector<std::pair<float, std::string>> cpu{
      {0.1f, ""}, {0.2f, "0.2%"}, {12.345f, "12.3%"}, {0, ""}, {std::numeric_limits<float>::quiet_NaN(), ""}};
  for (const auto& [value, text] : cpu) EXPECT_EQ(treeCpuText(value), text) << value;
  EXPECT_EQ(treeMemoryText(0), "");
  EXPECT_EQ(treeMemoryText(2048), "2 KB");
  // Units step by 1024: 3 MB plus 512 KB is 3.5 MB.
  EXPECT_EQ(treeMemoryText(3 * 1024 * 1024 + 512 * 1024), "3.5 MB");
  EXPECT_EQ(treeMemoryText(5ull << 40), "5120 GB");

  struct Case {
    ComponentKind kind;
    std::optional<std::string> adapter;
    NodeEmphasis emphasis;
    std::string_view icon;
    ColourToken colour;
  };
  // The first four rows keep emphasis normal, so kind and label decide everything. The last two
  // raise the emphasis, which must change the colour and leave the icon alone.
  const std::vector<Case> cases{
      {ComponentKind::Process, std::nullopt, NodeEmphasis::normal, "circle.fill", ColourToken::secondary},
      {ComponentKind::Command, std::nullopt, NodeEmphasis::normal, "terminal.fill", ColourToken::purple},
      {ComponentKind::AdapterContext, "tarnel", NodeEmphasis::normal, "sparkles.rectangle.stack", ColourToken::blue},
      {ComponentKind::AdapterContext, "docker", NodeEmphasis::normal, "link", ColourToken::blue},
      {ComponentKind::Process, std::nullopt, NodeEmphasis::warning, "circle.fill", ColourToken::orange},
      {ComponentKind::AdapterContext, "chromium", NodeEmphasis::critical, "link", ColourToken::red},
  };
  for (const auto& c : cases) {
    TreeNode node;
    node.kind = c.kind;
    node.adapterLabel = c.adapter;
    node.emphasis = c.emphasis;
    EXPECT_EQ(nodeIcon(node), c.icon);
    EXPECT_EQ(nodeColour(node), c.colour) << c.icon;
    // Each icon name must also resolve to a glyph, so a name changed in nodeIcon without a
    // matching symbol fails here.
    EXPECT_TRUE(symbolGlyph(c.icon).has_value()) << c.icon;
  }
  EXPECT_EQ(emphasisColour(NodeEmphasis::normal), ColourToken::secondary);
  TreeNode withPid;
  EXPECT_EQ(treePidText(withPid), "");
  // The largest 32-bit unsigned value; passing through a signed 32-bit type would print it as -1.
  withPid.pid = 4294967295u;
  EXPECT_EQ(treePidText(withPid), "4294967295");
}

TEST(ProcessTreePresentation, MetadataLine) {
  // Starts from a node whose metadata line is empty: a single process whose owner is set but
  // belongs to the primary entity. Whatever text a check sees therefore comes from its own edit.
  const auto line = [](auto&& edit) {
    TreeNode node;
    node.processCount = 1;
    node.ownerName = "Owner";
    node.isPrimaryEntity = true;
    edit(node);
    return metadataLine(node);
  };
  EXPECT_EQ(line([](TreeNode&) {}), std::nullopt);
  EXPECT_EQ(line([](TreeNode& n) { n.isPrimaryEntity = false; }), "Owner");
  // Fills every part at once to pin down their order and separators. The trailing slash in cwd
  // also checks that the directory name is found.
  EXPECT_EQ(line([](TreeNode& n) {
              n.processCount = 3;
              n.isPrimaryEntity = false;
              n.user = "dev";
              n.cwd = "/home/someone/project/";
              n.provenance = "shellSession — zsh";
              n.launchedBy = "tmux";
            }),
            "3 proc group · Owner · dev · project · shellSession — zsh · by tmux");
  // Paths without a named piece, such as "/" and the empty string, must come back unchanged.
  const std::vector<std::pair<std::string, std::string>> paths{
      {"/home/someone/project/", "project"}, {"/", "/"}, {"//", "//"}, {"", ""}, {"relative/dir", "dir"}};
  for (const auto& [path, piece] : paths) EXPECT_EQ(lastPathPiece(path), piece) << path;
}

// The spies add up over the whole test, so each expected count includes the signals of the earlier
// steps.
TEST(ProcessTreeModelRows, RebuildsKeepRowsByPositionAndSignalOnlyWhatChanged) {
  ProcessTreeModel model;
  // Attached before the first change so that it watches all of them. In Fatal mode it aborts the
  // test when, for example, an announced row range does not match the actual row count.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

  auto e = TreeEntity("e").process(1, std::nullopt, "root").process(2, 1, "child");
  model.setInputs({.entity = e, .allEntities = shared({e})});  // absent seeds: the entity alone
  ASSERT_EQ(model.rowCount(), 2);
  // Both rows arrive in one insertion, since the new tail is announced as a single range.
  EXPECT_EQ(inserted.count(), 1);

  // The new process has 40% CPU and sorts ahead of "child". Row 1 is therefore rewritten as "busy"
  // and "child" moves to row 2, which is the one inserted row.
  e.process(3, 1, "busy", 40);
  model.setInputs({.entity = e, .allEntities = shared({e})});
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.data(model.index(1), ProcessTreeModel::TitleRole).toString(), "busy");
  EXPECT_EQ(model.data(model.index(0), ProcessTreeModel::CpuTextRole).toString(), "40.0%");
  // Orange is used only for warning emphasis, so this shows the load of the busy child reaching
  // the root row.
  EXPECT_EQ(model.data(model.index(0), ProcessTreeModel::IconColourRole).toInt(), static_cast<int>(ColourToken::orange));
  EXPECT_EQ(inserted.count(), 2);
  EXPECT_EQ(changed.count(), 2);  // the root's totals and the second row

  model.setInputs({.entity = e, .allEntities = shared({e})});
  EXPECT_EQ(changed.count(), 2);  // the same tree changes nothing

  // Seeds are present but empty here, unlike the absent seeds above, so the model does not fall
  // back to the entity. All three rows leave in one removal of rows 0 to 2.
  model.setInputs({.entity = e, .allEntities = shared({}), .seedEntities = std::vector<EntitySnapshot>{}});
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(removed.count(), 1);
  // A reset would make views drop their selection and scroll position, so no rebuild may cause
  // one.
  EXPECT_EQ(resets.count(), 0);

  const auto roles = model.roleNames();
  EXPECT_EQ(roles.value(ProcessTreeModel::MetadataLineRole), "metadataLine");
  // Equals the number of entries in roleNames(), so adding or removing a role means updating this
  // number.
  EXPECT_EQ(roles.size(), 25);
}

}  // namespace
}  // namespace halvern_ui
