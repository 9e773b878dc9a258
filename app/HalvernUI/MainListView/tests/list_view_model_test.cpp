// The Monitor tab's view model over the real application state and the fake engine: the
// fresh state, focus requests, the keyboard table, the held grouping, the burden leaders,
// the menus and the visible-selection reset, and the rows model under a model tester.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include "halvern/ui/mainlistview/monitor_context_menu.h"
#include "halvern/ui/mainlistview/monitor_side_panel_model.h"
#include "halvern/ui/mainlistview/monitor_rows_model.h"
#include "list_view_rig.h"

namespace halvern_ui {
namespace {

using testing::EntityFixture;
using testing::ListViewRig;
using testing::processComponent;
using testing::snapshotWith;

// Ten minutes before the test clock, in milliseconds. The start times in workbench() are offsets
// from it: the tool, at +500'000, has been running for 100 seconds.
constexpr std::uint64_t kStart = testing::kNowMillis - 600'000;

// shell (pid 412) with make (pid 413) under it, a lone tool, and a heavy editor.
std::vector<EntitySnapshot> workbench() {
  // The arguments are the id, the display name and the friction score. The process() call gives
  // the pid, then the parent's label, then the user. The label "shell (pid 412)" is what puts make
  // into shell's group, so flat mode lists four rows and grouped mode three. Tests index into this
  // vector, so its order (shell, make, tool, editor) must stay.
  return {EntityFixture("shell", "shell", 30).process(412, std::nullopt, "alice").started(kStart),
          EntityFixture("make", "make", 50).process(413, "shell (pid 412)", "alice").started(kStart + 30'000),
          EntityFixture("tool", "tool", 10).process(977, std::nullopt, "bob").started(kStart + 500'000),
          EntityFixture("editor", "editor", 90).process(500, std::nullopt, "carol").started(kStart + 400'000)};
}

// Reduces groups to the ids of their roots in display order, so one comparison checks both
// membership and sorting.
std::vector<std::string> idsOf(const std::vector<EntityGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& group : groups) out.push_back(group.id());
  return out;
}

TEST(MainListViewModel, StartsGroupedByFrictionWithNothingChosen) {
  // Passing false starts the view off screen; the other rigs here start on screen.
  ListViewRig rig(false);
  auto& model = *rig.model;
  EXPECT_EQ(model.listMode(), ListMode::grouped);
  EXPECT_EQ(model.sortKeyValue(), SortKey::friction);
  EXPECT_EQ(model.originFilter(), ProcessOriginFilter::all);
  EXPECT_EQ(model.selectedEntityID(), std::nullopt);
  EXPECT_EQ(model.searchText(), QString());
  EXPECT_EQ(model.focusedIndex(), 0);
  EXPECT_FALSE(model.isGrouping());
  EXPECT_FALSE(model.searchFieldFocused());
  EXPECT_EQ(model.processOperatorRequest(), std::nullopt);
  EXPECT_TRUE(model.groupedEntitiesCache().empty());
  EXPECT_TRUE(model.displayedGroupedEntities().empty());
  EXPECT_TRUE(model.groupedEntities().empty());
  EXPECT_EQ(model.selectedEntity(), std::nullopt);
  EXPECT_EQ(model.contentLayout(), "top");
  // Blanks and line breaks trim away: the same key and token as no query.
  const auto empty = model.currentGroupingTaskToken();
  model.setSearchText(" \n\t ");
  // The search text is trimmed before it enters the token, so typing blanks doesn't start another
  // grouping run.
  EXPECT_EQ(model.currentGroupingTaskToken(), empty);
  // The token joins sequence, trimmed search, origin filter and sort key with bars. At sequence 6
  // without a query it would read "6||all|friction", with nothing between the first two bars.
  EXPECT_EQ(empty, std::to_string(model.snapshot().sequence) + "||all|friction");
  model.setListMode(ListMode::flat);
  EXPECT_EQ(model.currentGroupingTaskToken(), "flat");
  // Flat mode has no grouped result to look up, so it has no cache key, and its token is a
  // constant that stays the same whatever the snapshot.
  EXPECT_EQ(model.currentGroupingCacheKey(), std::nullopt);
}

// navigate() is a pure function of the key, the cursor f, the row count n and whether something is
// selected, so the table covers it without a rig. The selection flag matters to selectCurrent:
// without a selection it selects at the cursor, with one it leaves things as they are.
TEST(MainListViewModel, NavigationTable) {
  struct Case {
    NavigationKey key;
    int f, n;
    bool hasSelection;
    NavigationResult expected;
  };
  // An empty list doesn't handle the movement keys, yet it still handles selectCurrent and escape,
  // as the first four cases show.
  const NavigationResult notHandled{.handled = false, .focusedIndex = 0, .selectAtCursor = false, .clearSelection = false};
  // A handled move also selects the row it lands on, so the cursor and the selection travel
  // together.
  const auto moved = [](int f) { return NavigationResult{.handled = true, .focusedIndex = f, .selectAtCursor = true, .clearSelection = false}; };
  // A stale cursor is clamped before the step is taken. Moving up from 9 in a list of 3 goes 9 to
  // 2 to 1; stepping first would give 8 and then clamp to 2. A negative cursor clamps to 0.
  const Case cases[] = {
      {NavigationKey::moveDown, 0, 0, false, notHandled},
      {NavigationKey::moveUp, 0, 0, false, notHandled},
      {NavigationKey::selectCurrent, 0, 0, false, {.handled = true, .focusedIndex = 0, .selectAtCursor = false, .clearSelection = false}},
      {NavigationKey::escape, 0, 0, false, {.handled = true, .focusedIndex = 0, .selectAtCursor = false, .clearSelection = true}},
      {NavigationKey::moveDown, 0, 1, false, moved(0)},
      {NavigationKey::moveUp, 0, 1, false, moved(0)},
      {NavigationKey::moveDown, 0, 3, false, moved(1)},  // from the first row to the second
      {NavigationKey::moveDown, 1, 3, true, moved(2)},
      {NavigationKey::moveDown, 2, 3, true, moved(2)},  // clamps, never wraps
      {NavigationKey::moveDown, 7, 3, true, moved(2)},
      {NavigationKey::moveUp, 2, 3, true, moved(1)},
      {NavigationKey::moveUp, 0, 3, true, moved(0)},
      {NavigationKey::moveUp, 9, 3, true, moved(1)},
      {NavigationKey::selectCurrent, 5, 3, false, moved(2)},
      {NavigationKey::selectCurrent, -4, 3, false, moved(0)},
      {NavigationKey::selectCurrent, 1, 3, true, {.handled = true, .focusedIndex = 1, .selectAtCursor = false, .clearSelection = false}},
      {NavigationKey::escape, 1, 3, true, {.handled = true, .focusedIndex = 1, .selectAtCursor = false, .clearSelection = true}},
  };
  for (const auto& c : cases) {
    // The failure message carries the key, cursor and count, because the loop gives the same
    // source line for each case.
    EXPECT_EQ(navigate(c.key, c.f, c.n, c.hasSelection), c.expected)
        << "key " << static_cast<int>(c.key) << " f " << c.f << " n " << c.n;
  }
  // The result is at most n - 1 and never below 0: 4 in a list of 2 becomes 1, and an empty list
  // gives 0 rather than -1.
  EXPECT_EQ(clampedFocusedIndex(4, 2), 1);  // a list that shrinks below the cursor
  EXPECT_EQ(clampedFocusedIndex(4, 0), 0);  // an emptied one
  EXPECT_EQ(clampedFocusedIndex(1, 5), 1);
}

TEST(MainListViewModel, KeysMoveTheCursorAndSelectOnTheList) {
  ListViewRig rig;
  auto& model = *rig.model;
  // Flat rows come straight from the snapshot, so this test never has to release the executor.
  model.setListMode(ListMode::flat);
  rig.publish(6, workbench());
  // Friction order, highest first: 90, 50, 30, 10. The key presses below walk this list by index.
  ASSERT_EQ(model.visibleEntityIDs(), (std::vector<std::string>{"editor", "make", "shell", "tool"}));
  EXPECT_TRUE(model.handleKey("j"));
  EXPECT_EQ(model.focusedIndex(), 1);
  EXPECT_EQ(model.selectedEntityID(), "make");
  // From make at 1 these three presses go to 2, 3 and 3 again; the last one clamps on tool.
  EXPECT_TRUE(model.handleKey("down"));
  EXPECT_TRUE(model.handleKey("j"));
  EXPECT_TRUE(model.handleKey("j"));
  EXPECT_EQ(model.selectedEntityID(), "tool");
  EXPECT_TRUE(model.handleKey("return"));  // a selection: nothing changes
  EXPECT_EQ(model.focusedIndex(), 3);
  EXPECT_TRUE(model.handleKey("escape"));
  EXPECT_EQ(model.selectedEntityID(), std::nullopt);
  // Escape cleared the selection but left the cursor at 3, so moving up lands on 2, which is
  // shell, and not on the first row.
  EXPECT_TRUE(model.handleKey("up"));
  EXPECT_EQ(model.selectedEntityID(), "shell");
  EXPECT_FALSE(model.handleKey("x"));
  // The list shrinks below the cursor: the cursor follows to its last row.
  rig.publish(7, {workbench()[0], workbench()[1]});
  // The cursor stood at 2 and the new list has two rows, so it becomes 1.
  EXPECT_EQ(model.focusedIndex(), 1);
  rig.publish(8, {});
  EXPECT_EQ(model.focusedIndex(), 0);
  // With no rows a movement key is reported as unhandled while return still counts as handled,
  // which matches the navigation table.
  EXPECT_FALSE(model.handleKey("j"));
  EXPECT_TRUE(model.handleKey("return"));
}

TEST(MainListViewModel, FocusRequests) {
  ListViewRig rig;
  auto& model = *rig.model;
  rig.publish(6, workbench());
  // Grouping runs are held by the rig's executor until released. Without this call the groups
  // would still be empty and the focus request would find no displayed group.
  rig.executor.releaseAll();
  ASSERT_EQ(idsOf(model.groupedEntities()), (std::vector<std::string>{"editor", "shell", "tool"}));
  QSignalSpy scrolls(&model, &MainListViewModel::scrollToRowRequested);

  // A member of a displayed group selects the group's root and scrolls to it.
  model.setSearchText("ma");
  // A search, a cursor away from the top and a focused search field are set up first, so the
  // checks below can tell that the request reset them.
  model.setFocusedIndex(2);
  model.setSearchFieldFocused(true);
  rig.executor.releaseAll();
  rig.state.state->focusEntityInMonitor("make");
  EXPECT_EQ(model.searchText(), QString());
  EXPECT_EQ(model.focusedIndex(), 0);
  EXPECT_FALSE(model.searchFieldFocused());
  EXPECT_EQ(model.selectedEntityID(), "shell");
  // Applying a request also clears it in the application state, so it isn't applied a second time.
  EXPECT_EQ(rig.state.state->monitorFocusEntityID(), std::nullopt);
  ASSERT_EQ(scrolls.count(), 1);
  EXPECT_EQ(scrolls.takeFirst().at(0).toInt(), model.selectedRowIndex());
  // The comparison above would also hold if both sides were -1 for "no row", so the index is
  // checked on its own.
  EXPECT_GE(model.selectedRowIndex(), 0);

  // An entity only in the snapshot (filtered out of the groups): flat, every origin.
  model.setOriginFilter(ProcessOriginFilter::cli);
  // The release makes the cli grouping the displayed one. The workbench has no cli entities, so
  // tool is then missing from the groups and has to be found in the snapshot.
  rig.executor.releaseAll();
  rig.state.state->focusEntityInMonitor("tool");
  EXPECT_EQ(model.listMode(), ListMode::flat);
  // The filter has to go back to all, because under cli the newly selected entity would stay
  // hidden.
  EXPECT_EQ(model.originFilter(), ProcessOriginFilter::all);
  EXPECT_EQ(model.selectedEntityID(), "tool");

  // An id no entity has: consumed, the search cleared, the selection kept.
  model.setSearchText("x");
  rig.state.state->focusEntityInMonitor("gone");
  EXPECT_EQ(model.searchText(), QString());
  EXPECT_EQ(model.selectedEntityID(), "tool");
  EXPECT_EQ(rig.state.state->monitorFocusEntityID(), std::nullopt);
}

TEST(MainListViewModel, APendingRequestIsAppliedWhenTheViewComesOnScreen) {
  ListViewRig rig(false);
  rig.publish(6, workbench());
  rig.state.state->focusEntityInMonitor("editor");
  // Off screen the request is left waiting in the application state and the model's selection is
  // untouched.
  EXPECT_EQ(rig.model->selectedEntityID(), std::nullopt);
  // Coming on screen applies the request at once. The executor is never released in this test, so
  // the selection doesn't depend on a finished grouping.
  rig.model->setOnScreen(true);
  EXPECT_EQ(rig.model->selectedEntityID(), "editor");
  EXPECT_EQ(rig.state.state->monitorFocusEntityID(), std::nullopt);
}

TEST(MainListViewModel, HeldGrouping) {
  ListViewRig rig;
  auto& model = *rig.model;
  rig.publish(6, workbench());
  // Publishing in grouped mode starts a run immediately; isGrouping() stays true until a result
  // for the current token is accepted.
  EXPECT_TRUE(model.isGrouping());
  EXPECT_TRUE(model.groupedEntities().empty());  // nothing displayed until the first result
  rig.executor.releaseAll();
  EXPECT_FALSE(model.isGrouping());
  ASSERT_EQ(model.groupedEntitiesCache().size(), 1u);

  {  // Two sort changes in quick succession: only the second is stored.
    model.setSortKey(SortKey::alphabeticalAsc);
    model.setSortKey(SortKey::alphabeticalDesc);
    // Both runs are held, but the first one's key is already out of date when it is released, so
    // its result is discarded. The cache grows from one entry to two: friction and
    // alphabeticalDesc.
    ASSERT_EQ(rig.executor.held.size(), 2u);
    rig.executor.releaseAll();
    EXPECT_EQ(model.groupedEntitiesCache().size(), 2u);
    for (const auto& [key, groups] : model.groupedEntitiesCache()) EXPECT_NE(key.sortKey, SortKey::alphabeticalAsc);
    EXPECT_EQ(idsOf(model.groupedEntities()), (std::vector<std::string>{"tool", "shell", "editor"}));
    // A revisited key is served from the cache at once.
    model.setSortKey(SortKey::friction);
    // Nothing was queued for the return to friction. The key is the same as in the first run,
    // because the snapshot sequence is still 6.
    EXPECT_TRUE(rig.executor.held.empty());
    EXPECT_FALSE(model.isGrouping());
    EXPECT_EQ(idsOf(model.groupedEntities()), (std::vector<std::string>{"editor", "shell", "tool"}));
  }
  {  // A new snapshot drops the pending result of the old one and prunes the cache.
    model.setSearchText("e");
    rig.publish(7, workbench());
    // One run belongs to the search "e" at sequence 6, the other to sequence 7. They are released
    // one at a time to show what each result does.
    ASSERT_EQ(rig.executor.held.size(), 2u);
    rig.executor.releaseOldest();
    // The oldest result is for sequence 6 and gets dropped, so the model is still waiting for the
    // one that matches.
    EXPECT_TRUE(model.isGrouping());
    rig.executor.releaseOldest();
    // Storing the first result for sequence 7 throws out both entries of sequence 6, which keeps
    // the cache from growing with each snapshot.
    ASSERT_EQ(model.groupedEntitiesCache().size(), 1u);
    EXPECT_EQ(model.groupedEntitiesCache().begin()->first.sequence, 7u);
  }
  {  // A result that no longer holds the selected row clears the selection.
    model.setSearchText("");
    rig.executor.releaseAll();
    model.selectEntity("tool");
    rig.publish(8, {workbench()[0], workbench()[1]});
    // The old groups are still displayed while the new run is held, and tool is among them, so the
    // selection stays until the result arrives.
    EXPECT_EQ(model.selectedEntityID(), "tool");
    rig.executor.releaseAll();
    EXPECT_EQ(model.selectedEntityID(), std::nullopt);
  }
  {  // The advanced filter changes in flight: dropped, the old groups stay, still grouping.
    rig.publish(9, workbench());
    const auto shown = idsOf(model.groupedEntities());
    rig.state.state->setAdvancedFilterEntityIds(std::set<std::string>{"tool"});
    // The single held run is the one started by snapshot 9. Changing the advanced filter doesn't
    // alter the token, so it queues nothing itself.
    EXPECT_TRUE(rig.executor.held.size() == 1u);  // the token holds no signature: no new run
    rig.executor.releaseAll();
    // Nothing is held any more, yet the model still reports grouping: the dropped result left the
    // current token unanswered until another snapshot starts a run.
    EXPECT_TRUE(model.isGrouping());
    EXPECT_EQ(idsOf(model.groupedEntities()), shown);
    rig.publish(10, workbench());  // the next snapshot groups with the filter
    rig.executor.releaseAll();
    EXPECT_FALSE(model.isGrouping());
    EXPECT_EQ(idsOf(model.groupedEntities()), (std::vector<std::string>{"tool"}));
    // The filter lives in the application state, so it is lifted here before the next block
    // publishes.
    rig.state.state->setAdvancedFilterEntityIds(std::nullopt);
  }
  {  // Flat cancels the run in flight.
    rig.publish(11, workbench());
    EXPECT_TRUE(model.isGrouping());
    model.setListMode(ListMode::flat);
    EXPECT_FALSE(model.isGrouping());
    rig.executor.releaseAll();
    EXPECT_TRUE(model.groupedEntities().empty());
    // Sequence 10 is still there although 11 has been published. The cancelled run stored nothing,
    // and it is storing a newer result that prunes older entries, not publishing.
    EXPECT_EQ(model.groupedEntitiesCache().begin()->first.sequence, 10u);
  }
}

TEST(MainListViewModel, LeavingTheScreenCancelsTheGrouping) {
  ListViewRig rig;
  rig.publish(6, workbench());
  rig.model->setSearchFieldFocused(true);
  rig.model->setOnScreen(false);
  EXPECT_FALSE(rig.model->searchFieldFocused());
  // The held run is released after the view has left the screen. Its result must be ignored, so
  // the cache stays empty.
  rig.executor.releaseAll();
  EXPECT_TRUE(rig.model->groupedEntitiesCache().empty());
}

TEST(MainListViewModel, BurdenLeaders) {
  // metrics() takes CPU, memory and wakeups. hog has low friction on purpose: it leads by its
  // metrics and not by its place in the friction order.
  auto hog = EntityFixture("hog", "hog", 5).metrics(1, 8ull << 30, 400);  // memory and wakeups
  hog.entity.metrics.disk_read_bps = 10;
  // Same memory and wakeups as hog but far more friction. hog still leads because it comes first
  // in the snapshot; an equal value doesn't replace the current leader.
  auto twin = EntityFixture("twin", "twin", 90).metrics(1, 8ull << 30, 400);  // ties: the first wins
  auto net = EntityFixture("net", "net", 1);
  net.entity.metrics.network_send_bps = 5;
  // Disk reads and writes both count for the disk lead: 20 written by net beats 10 read by hog.
  net.entity.metrics.disk_write_bps = 20;
  auto quiet = EntityFixture("quiet", "quiet", 2).metrics(0, 0, 99.9f);
  const auto snapshot = snapshotWith(3, {hog, twin, net, quiet});

  const auto leaders = buildBurdenLeaders(snapshot);
  // There is one leader per metric, in the fixed order memory, wakeups, disk, network, and the
  // same entity may hold several. Here hog and net hold two each.
  ASSERT_EQ(leaders.size(), 4u);
  EXPECT_EQ(leaders[0].title, "Memory leader");
  EXPECT_EQ(leaders[0].entityId, "hog");
  EXPECT_EQ(leaders[0].metricValue, "8 GB");
  EXPECT_EQ(leaders[1].title, "Wakeup leader");
  EXPECT_EQ(leaders[1].entityId, "hog");
  EXPECT_EQ(leaders[2].title, "Disk leader");
  EXPECT_EQ(leaders[2].entityId, "net");
  EXPECT_EQ(leaders[3].title, "Network leader");
  EXPECT_EQ(leaders[3].entityName, "net");
  EXPECT_TRUE(buildBurdenLeaders(snapshotWith(3, {})).empty());
  // Below the thresholds: no wakeup leader at 99.9/s, none for nothing at all.
  EXPECT_TRUE(buildBurdenLeaders(snapshotWith(3, {quiet})).empty());

  ListViewRig rig;
  auto& model = *rig.model;
  model.setListMode(ListMode::flat);
  rig.publish(6, {hog, twin, net, quiet});
  // Listed once, at the first place, and not again under "All processes".
  EXPECT_EQ(model.visibleEntityIDs(), (std::vector<std::string>{"hog", "net", "twin", "quiet"}));
  EXPECT_EQ(model.allProcessEntities().size(), 2u);
  // A leader that the filters remove is not shown among the leaders.
  model.setSearchText("net");
  EXPECT_EQ(model.visibleEntityIDs(), (std::vector<std::string>{"net"}));
  // net is the one match and is already listed as a leader, so nothing remains for the second
  // section.
  EXPECT_TRUE(model.allProcessEntities().empty());
  const auto& rows = model.rows().rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].section, "Burden leaders");
  model.setSearchText("nothing-matches");
  EXPECT_TRUE(model.listEmpty());
}

TEST(MainListViewModel, GroupedLeadersLeaveOnlyTheirOwnGroup) {
  ListViewRig rig;
  auto entities = workbench();
  // One mebibyte is enough to take the memory lead, since the workbench gives no other entity any
  // memory.
  entities[1].metrics.memory_resident_bytes = 1 << 20;  // make leads, inside shell's group
  rig.publish(6, entities);
  rig.executor.releaseAll();
  // A group is left out of the list below when its root is a leader. make leads as a member, so
  // shell's group keeps its own row.
  EXPECT_EQ(rig.model->visibleEntityIDs(), (std::vector<std::string>{"make", "editor", "shell", "tool"}));
}

TEST(MainListViewModel, ContextMenus) {
  auto lone = EntityFixture("ctx", "contexts").sessionContext("s1");
  auto menu = monitorContextMenu(lone, std::vector<EntitySnapshot>{lone});
  std::vector<std::string> texts;
  for (const auto& item : menu) texts.push_back(item.text);
  // An entity without processes gets no process entries and no Inspect line, as there is no pid to
  // act on.
  EXPECT_EQ(texts, (std::vector<std::string>{"Open Detail", "", "Copy Process IDs", "Copy Name"}));

  auto root = EntityFixture("root", "root").component(processComponent(412, 5, 100)).component(processComponent(413, 5, 200));
  auto member = EntityFixture("member", "member").component(processComponent(977, 1, 900));
  const std::vector<EntitySnapshot> members{root, member};
  menu = monitorContextMenu(root, members);
  // The process entries add eight items to the four of the plain menu. They sit at indices 2 to 9,
  // which moves the copy entries to 10 and 11.
  ASSERT_EQ(menu.size(), 12u);
  // The primary process is chosen by CPU first and by memory on a tie. Pids 412 and 413 both have
  // CPU 5, so 200 beats 100; pid 977 has the most memory, 900, but loses with CPU 1.
  EXPECT_EQ(menu[2].text, "Inspect PID 413");  // equal CPU: more memory
  EXPECT_EQ(menu[3].text, "Open files & sockets");
  EXPECT_EQ(menu[4].text, "Run 3s sample");
  EXPECT_EQ(menu[6].text, "Terminate PID 413\u2026");
  EXPECT_EQ(menu[6].role, MonitorMenuItem::Role::destructive);
  EXPECT_EQ(menu[7].text, "Force kill PID 413\u2026");
  // The entry asks for a preview of the action; choosing it files a request with a previewAction
  // operation, as the next test shows for suspend.
  EXPECT_EQ(menu[7].action, "preview:force-kill");
  ASSERT_EQ(menu[8].kind, MonitorMenuItem::Kind::submenu);
  std::vector<std::pair<std::string, bool>> actions;
  for (const auto& item : menu[8].children) actions.emplace_back(item.text, item.role == MonitorMenuItem::Role::destructive);
  // The destructive role belongs to the four entries that end a process. Suspend and the priority
  // changes don't carry it.
  EXPECT_EQ(actions, (std::vector<std::pair<std::string, bool>>{{"Suspend", false}, {"Resume", false}, {"Lower priority", false},
                                                                 {"Normal priority", false}, {"Terminate", true}, {"Force kill", true},
                                                                 {"Terminate tree", true}, {"Force kill tree", true}}));
  EXPECT_EQ(menu[10].text, "Copy Process IDs");
  EXPECT_EQ(processIDsText(members), "412, 413, 977");
  EXPECT_EQ(processIDsText(std::vector<EntitySnapshot>{lone}), "");

  // Reveal is offered for app bundles, /opt, /snap and mounted images, and refused for /usr. A
  // relative, absent or empty path is refused too, so "opt/relative" must not match "/opt/".
  const std::pair<std::optional<std::string>, bool> paths[] = {
      {"/home/u/Tool.app/Contents/MacOS/Tool", true}, {"/opt/zed/bin/zed", true}, {"/snap/firefox/123/firefox", true},
      {"/tmp/.mount_EditorXy12/AppRun", true},        {"/usr/local/bin/tool", false}, {"/usr/bin/bash", false},
      {"opt/relative", false},                        {std::nullopt, false},          {"", false}};
  for (const auto& [path, offered] : paths) EXPECT_EQ(offersFileManagerReveal(path), offered) << path.value_or("none");
  root.entity.executable_path = "/opt/tool/bin/tool";
  // The entry is appended after the copy entries, so the indices checked above hold with or
  // without it.
  EXPECT_EQ(monitorContextMenu(root, members).back().text, "Show in File Manager");
}

TEST(MainListViewModel, MenuRequestsAndTheGroupsPrimary) {
  ListViewRig rig;
  auto& model = *rig.model;
  auto entities = workbench();
  // With 40% CPU in make, the group's primary process is not the root's own. The menu is opened on
  // shell and must still name pid 413.
  entities[1].components[0].cpu_percent = 40;  // make (a member) has the busiest process
  rig.publish(6, entities);
  rig.executor.releaseAll();
  const auto menu = model.contextMenu("shell", true);
  ASSERT_GT(menu.size(), 2);
  EXPECT_EQ(menu[2].toMap()["text"].toString(), "Inspect PID 413");

  QSignalSpy requests(&model, &MainListViewModel::processOperatorRequestChanged);
  model.triggerMenuAction("shell", true, "inspect");
  // An assert, because the next line dereferences the optional.
  ASSERT_TRUE(model.processOperatorRequest());
  const auto first = *model.processOperatorRequest();
  EXPECT_EQ(first.pid, 413u);
  EXPECT_EQ(first.operation, ProcessOperatorQuickOperation::inspect());
  EXPECT_EQ(model.selectedEntityID(), "shell");  // the root, not the member
  model.triggerMenuAction("shell", true, "inspect");
  // The operation and pid are the same as before, so the fresh id is what distinguishes choosing
  // the same entry twice.
  EXPECT_NE(model.processOperatorRequest()->id, first.id);  // every choice is a new request
  model.triggerMenuAction("shell", true, "preview:suspend");
  EXPECT_EQ(model.processOperatorRequest()->operation,
            ProcessOperatorQuickOperation::previewAction(ProcessActionKind::suspend));
  EXPECT_EQ(requests.count(), 3);
  // The side panel's process entities: the group's members for its root.
  const auto seeds = model.sidePanelProcessEntities();
  ASSERT_EQ(seeds.size(), 2u);
  // make is placed ahead of the root here, although shell comes first in the snapshot.
  EXPECT_EQ(seeds[0].entity_id, "make");
  model.setListMode(ListMode::flat);
  model.selectEntity("shell");
  // In flat mode a row stands for itself, so selecting shell no longer brings make along.
  EXPECT_EQ(model.sidePanelProcessEntities().size(), 1u);
}

TEST(MainListViewModel, VisibleSelectionReset) {
  ListViewRig rig;
  auto& model = *rig.model;
  rig.publish(6, workbench());
  rig.executor.releaseAll();
  model.setListMode(ListMode::flat);
  model.selectEntity("make");  // a member, not a root: grouped mode does not list it
  model.setFocusedIndex(2);
  model.setSortKey(SortKey::cpu);  // a sort key keeps both
  EXPECT_EQ(model.selectedEntityID(), "make");
  EXPECT_EQ(model.focusedIndex(), 2);
  // Changing the mode checks the selection against the rows that are now visible and puts the
  // cursor back at 0 when the selected one is not listed.
  model.setListMode(ListMode::grouped);
  EXPECT_EQ(model.selectedEntityID(), std::nullopt);
  EXPECT_EQ(model.focusedIndex(), 0);

  model.setListMode(ListMode::flat);
  model.selectEntity("tool");
  model.setFocusedIndex(1);
  model.chooseOriginFilter("cli");  // the workbench's entities are all apps
  EXPECT_EQ(model.selectedEntityID(), std::nullopt);
  EXPECT_EQ(model.focusedIndex(), 0);
  EXPECT_TRUE(model.listEmpty());
  model.chooseOriginFilter("apps");
  model.selectEntity("tool");
  model.chooseOriginFilter("all");
  // tool is listed under both apps and all, so widening the filter leaves the selection alone.
  EXPECT_EQ(model.selectedEntityID(), "tool");
}

TEST(MainListViewModel, SelectedEntityComesFromTheWholeSnapshot) {
  ListViewRig rig;
  auto& model = *rig.model;
  model.setListMode(ListMode::flat);
  rig.publish(6, workbench());
  model.setSearchText("tool");
  // The search hides editor, yet its details remain available: selectedEntity() looks in the
  // snapshot and not in the filtered rows.
  model.selectEntity("editor");
  ASSERT_TRUE(model.selectedEntity());
  EXPECT_EQ(model.selectedEntity()->display_name, "editor");
  // Only tool is published. In flat mode the id outlives its entity, unlike grouped mode, where an
  // accepted result without the row clears the selection.
  rig.publish(7, {workbench()[2]});
  EXPECT_EQ(model.selectedEntity(), std::nullopt);
  EXPECT_EQ(model.selectedEntityID(), "editor");  // kept: the panel returns with the entity
  rig.publish(8, workbench());
  EXPECT_TRUE(model.selectedEntity());
  model.clearSelection();
  EXPECT_FALSE(model.hasSelection());
}

// The detail pane's sentence claims the lead only for the first row under the sort, and
// only over a figure that reads above zero; any other row is given its own figure.
TEST(MainListViewModel, OnlyTheFirstRowUnderTheSortIsSaidToLead) {
  for (const auto mode : {ListMode::flat, ListMode::grouped}) {
    SCOPED_TRACE(mode == ListMode::flat ? "flat" : "grouped");
    ListViewRig rig;
    auto& model = *rig.model;
    model.setListMode(mode);
    // Friction 0.03 reads 0.0 on the card and in the list.
    rig.publish(6, {EntityFixture("idle", "sleep", 0.03f).metrics(0).process(10),
                    EntityFixture("busy", "make", 40).metrics(3.5f).process(11)});
    rig.executor.releaseAll();
    auto* panel = qobject_cast<MonitorSidePanelModel*>(model.sidePanelObject());
    ASSERT_NE(panel, nullptr);
    // Selecting and then releasing lets a pending grouping finish before the panel is read; in
    // flat mode the release has nothing to wait for.
    const auto sentence = [&](const char* id) {
      model.selectEntity(QString::fromLatin1(id));
      rig.executor.releaseAll();
      return panel->topConcern().toStdString();
    };
    EXPECT_EQ(sentence("idle"), "sleep is a background source and currently shows a friction score of 0.0.");
    EXPECT_EQ(sentence("busy"), "make is the highest-ranked background source by friction score.");
    model.setSortKey(SortKey::cpu);
    rig.executor.releaseAll();
    // busy is still selected from the line above, so this shows that the sentence follows a sort
    // change without a new selection.
    EXPECT_EQ(panel->topConcern().toStdString(), "make is currently highest by CPU usage at 3.5%.");
    EXPECT_EQ(sentence("idle"), "sleep currently shows CPU usage at 0.0%.");
    model.setSortKey(SortKey::alphabeticalDesc);
    rig.executor.releaseAll();
    // The display names are sorted, not the ids: in Z-A order "sleep" comes before "make".
    EXPECT_EQ(panel->topConcern().toStdString(), "sleep is first in the current alphabetical Z-A sort.");
    EXPECT_EQ(sentence("busy"), "make is listed in the current alphabetical Z-A sort.");
    // The order follows the snapshot: the idle one comes out on top once it works.
    model.setSortKey(SortKey::friction);
    rig.publish(7, {EntityFixture("idle", "sleep", 60).metrics(0).process(10),
                    EntityFixture("busy", "make", 40).metrics(3.5f).process(11)});
    rig.executor.releaseAll();
    // busy stays selected while idle rises from 0.03 to 60. With 40 it is now second and loses the
    // claim to the lead.
    EXPECT_EQ(panel->topConcern().toStdString(), "make is a background source and currently shows a friction score of 40.0.");
  }
}

TEST(MainListViewModel, ThermalBannerAndLayout) {
  SystemSnapshot snapshot = snapshotWith(1, {});
  EXPECT_EQ(thermalForecastTone(snapshot), std::nullopt);
  snapshot.thermal_forecast.emplace();
  snapshot.thermal_forecast->state = halvern_bindings::ThermalState::Fair;
  EXPECT_EQ(thermalForecastTone(snapshot), static_cast<int>(statusColour(Status::warning)));
  snapshot.thermal_forecast->state = halvern_bindings::ThermalState::Serious;
  EXPECT_EQ(thermalForecastTone(snapshot), static_cast<int>(statusColour(Status::error)));

  EXPECT_FALSE(monitorHasUsefulVariation(std::vector<double>{5}));
  EXPECT_FALSE(monitorHasUsefulVariation(std::vector<double>{100, 100.5}));
  // The same spread of 0.5 is useful here and not at 100, so variation is judged relative to the
  // size of the values. A single sample never counts as variation.
  EXPECT_TRUE(monitorHasUsefulVariation(std::vector<double>{0, 0.5}));

  ListViewRig rig;
  QSignalSpy layout(rig.model.get(), &MainListViewModel::contentLayoutChanged);
  rig.settings->setMonitorMetricCardPlacement(MonitorMetricCardPlacement::left);
  EXPECT_EQ(rig.model->contentLayout(), "left");
  EXPECT_EQ(layout.count(), 1);
}

TEST(MonitorRowsModel, UpdatesRowByRowUnderTheTester) {
  ListViewRig rig;
  auto& model = *rig.model;
  // The tester watches the model's signals during the whole test and aborts on the first
  // inconsistency, so it must be attached before any rows arrive.
  QAbstractItemModelTester tester(model.rowsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy resets(model.rowsModel(), &QAbstractItemModel::modelReset);
  rig.publish(6, workbench());
  rig.executor.releaseAll();
  ASSERT_EQ(model.rows().rows().size(), 3u);
  // A persistent index follows its row through a move, but a remove and insert would invalidate
  // it. That makes it the proof that tool is moved and not rebuilt.
  const QPersistentModelIndex tool = model.rowsModel()->index(2, 0);
  EXPECT_EQ(tool.data(MonitorRowsModel::IdRole).toString(), "tool");

  auto changed = workbench();
  changed[2].friction.total_score = 99;  // tool moves to the top
  rig.publish(7, changed);
  rig.executor.releaseAll();
  EXPECT_EQ(tool.row(), 0);  // the same row, moved
  // New data reorders the rows without animation, while the sort change further down asks for it.
  EXPECT_FALSE(model.rows().animated());
  model.setSortKey(SortKey::alphabeticalAsc);
  rig.executor.releaseAll();
  EXPECT_TRUE(model.rows().animated());
  model.setListMode(ListMode::flat);
  model.selectEntity("make");
  const int selected = model.selectedRowIndex();
  ASSERT_GE(selected, 0);
  EXPECT_TRUE(model.rowsModel()->index(selected, 0).data(MonitorRowsModel::SelectedRole).toBool());
  // Shrinking to two rows, emptying and refilling cover removal and insertion; the reset count
  // below shows that none of them fell back to a model reset.
  rig.publish(8, {changed[3], changed[0]});
  rig.publish(9, {});
  rig.publish(10, changed);
  EXPECT_EQ(resets.count(), 0);
  const auto roles = model.rowsModel()->roleNames();
  for (const char* role : {"kind", "rowId", "section", "rowData", "selected"}) EXPECT_TRUE(roles.values().contains(role)) << role;
}

// A pulsed anomaly mark is remembered by entity while the entity is listed, whatever rows
// move, and forgotten once it leaves the list: the set holds no more than the list.
TEST(MonitorRowsModel, RemembersAPulsedMarkWhileTheEntityIsListed) {
  MonitorRowsModel rows;
  const auto row = [](const char* id, const char* section) {
    return MonitorRow{.kind = "entity", .id = id, .section = section, .data = {}, .selected = false};
  };
  rows.apply({row("a", "Burden leaders"), row("b", "All processes")}, false);
  rows.setAnomalyPulsed("a");
  // a changes both its position and its section while the mark is held by id, so neither change
  // may lose it.
  rows.apply({row("b", "All processes"), row("a", "All processes")}, false);
  EXPECT_TRUE(rows.anomalyPulsed("a"));
  EXPECT_FALSE(rows.anomalyPulsed("b"));
  // One update without a is enough to forget its mark; the next update brings it back as a new
  // entity.
  rows.apply({row("b", "All processes")}, false);
  rows.apply({row("b", "All processes"), row("a", "All processes")}, false);
  EXPECT_FALSE(rows.anomalyPulsed("a")) << "an entity that left and came back pulses again";
}

}  // namespace
}  // namespace halvern_ui
