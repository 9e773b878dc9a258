// The rows, header buttons, chips and caption offscreen: no warning, outside texts read
// literally, hover raises the background, Tab and Space reach the header buttons; light
// and dark screenshots.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "entity_fixtures.h"
#include "view_items.h"
#include "halvern/ui/mainlistview/entity_row_presenter.h"
#include "halvern/ui/testing/view_harness.h"

namespace halvern_ui {
namespace {

using halvern_bindings::BinaryReputation;
using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;
using halvern_bindings::NetworkConnection;
using halvern_bindings::ReputationVerdict;
using testing::EntityFixture;
using testing::findNamed;
using testing::waitUntil;
using testing::ViewHarness;

// The present as the rows are told it. It is passed to entityRowData, and the agent's start times
// are offsets from it, so what the rows show does not depend on the day the test runs.
constexpr std::uint64_t kNow = 1'700'000'100'000;

// Both lists start empty and are filled from C++ with setProperty, which makes the repeaters build
// their rows. The host's sortKey is the one state the header buttons share: a click writes
// state.next to it, and the binding on it recomputes the state of each button. The tests find
// items by the objectNames given here, so a rename must be made in both places. Row 1 is the
// selected one.
constexpr const char* kHost = R"(
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MainListView

ColumnLayout {
    id: host
    property var entityRows: []
    property var groupRows: []
    property string sortKey: "friction"
    spacing: 4

    SectionEyebrow { text: "Burden leaders" }
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        spacing: 6
        Item { Layout.preferredWidth: 16 }
        Repeater {
            model: MonitorRows.headerColumns()
            MonitorHeaderButton {
                required property var modelData
                readonly property var state: MonitorRows.headerState(modelData.column, host.sortKey)
                objectName: "header-" + modelData.column
                column: modelData.column
                isActive: state.active
                indicatorSymbol: state.indicator
                font: HalvernDesign.caption
                onClicked: host.sortKey = state.next
            }
        }
        Item { Layout.preferredWidth: 16 }
    }
    Repeater {
        model: host.entityRows
        EntityRow {
            required property var modelData
            required property int index
            objectName: "entityRow" + index
            Layout.fillWidth: true
            entity: modelData
            isSelected: index === 1
        }
    }
    SectionEyebrow { text: "Groups" }
    Repeater {
        model: host.groupRows
        GroupedEntityRow {
            required property var modelData
            Layout.fillWidth: true
            group: modelData
        }
    }
}
)";

// The order counts: the host names the rows by index and selects index 1, and the hover test takes
// index 2, the literal entity of friction 8, as an unselected row.
std::vector<EntitySnapshot> markedEntities() {
  auto agent = EntityFixture("agent", "claude code", 82).kind(EntityKind::AiAgent).metrics(95.5f, 2ull << 30, 250);
  agent.badge("ai-agent").badge("claude").badge("my-tool").started(kNow - 40'000, kNow - 5'000).process(10);
  agent.entity.anomaly_detected = true;
  agent.entity.trend.friction = {20, 40, 60, 82};
  // Three forms of remote end: a bracketed IPv6 address, an IPv4 address and a host name, each
  // with its port.
  for (const char* remote : {"[2001:db8::1]:443", "10.0.0.2:22", "example.org:443"}) {
    agent.entity.network_connections.push_back(NetworkConnection{.protocol = "TCP", .local = "", .remote = remote, .state = ""});
  }
  auto firefox = EntityFixture("firefox", "Firefox", 41).kind(EntityKind::Browser).metrics(12.3f, 900ull << 20, 99.5f);
  firefox.process(20).process(21).entity.metrics.is_foreground = true;
  BinaryReputation reputation;
  // Read back as "VT 5/70": 2 malicious and 3 suspicious make 5, out of 70 engines.
  reputation.verdict = ReputationVerdict::Suspicious;
  reputation.malicious = 2;
  reputation.suspicious = 3;
  reputation.total_engines = 70;
  firefox.entity.binary_reputation = reputation;
  // Markup in a name from outside: drawn as rich text it would turn into an image and bold type,
  // and a search for the literal string would still have to prove how it was drawn.
  auto literal = EntityFixture("literal", "<img src=x> <b>bold</b>", 8).kind(EntityKind::Daemon).metrics(0.4f, 12ull << 20, 1);
  literal.entity.binary_reputation = BinaryReputation{};  // clean
  auto plain = EntityFixture("plain", "bare agent", 16).kind(EntityKind::AiAgent).metrics(3, 64ull << 20);
  return {agent, firefox, literal, plain};
}

// The loaded QML root is the first child of the content item. Call it only on a window that
// loaded, as front() needs a child to be there.
QQuickItem* rootOf(QQuickWindow* window) { return window->contentItem()->childItems().front(); }

// Depth first over the visual children, hidden ones included. The check by inherits also takes
// types derived from Text, which a comparison of class names would miss.
void collectTexts(QQuickItem* item, std::vector<QQuickItem*>& out) {
  if (item->inherits("QQuickText")) out.push_back(item);
  for (QQuickItem* child : item->childItems()) collectTexts(child, out);
}

// Compares the whole string, so "3" is not found inside "95.5%" or "13". An item under a hidden
// parent counts as hidden too.
std::vector<QQuickItem*> textsReading(QQuickWindow* window, const QString& text) {
  std::vector<QQuickItem*> all;
  collectTexts(window->contentItem(), all);
  std::erase_if(all, [&](QQuickItem* item) { return !item->isVisible() || item->property("text").toString() != text; });
  return all;
}

// A constructor cannot make a fatal assertion, so a failed load leaves window null and the lists
// unfilled; each test asserts on window before it uses the view.
struct RowsView {
  ViewHarness harness;
  QQuickWindow* window = nullptr;

  RowsView() {
    window = harness.loadItem(kHost, {1000, 520});
    if (window == nullptr) return;
    QVariantList entities;
    for (const auto& entity : markedEntities()) entities.push_back(entityRowData(entity, kNow));
    const auto all = markedEntities();
    auto groups = buildEntityGroups(all);
    // A group put together by hand, so its friction and process count are set here and not summed
    // from its members. The index modulo 4 walks the four entities twice to give eight members.
    EntityGroup eight;
    eight.root = all.front();
    for (int i = 0; i < 8; ++i) eight.members.push_back(all[static_cast<std::size_t>(i) % all.size()]);
    eight.frictionScore = 160;
    eight.processCount = 12;
    QVariantList groupRows{groupRowData(groups.front()), groupRowData(eight)};
    rootOf(window)->setProperty("entityRows", entities);
    rootOf(window)->setProperty("groupRows", groupRows);
    harness.settle(window);
  }
};

TEST(MonitorRowsView, EveryMarkDrawsAndOutsideTextsReadLiterally) {
  RowsView view;
  ASSERT_NE(view.window, nullptr);
  // The strings are compared with the text property, so "BURDEN LEADERS" shows that the heading's
  // own string is in capitals, not just its font. "2 GB" comes from 2 << 30 bytes, "250/s" from
  // the agent's third metric and "My Tool" from the badge my-tool.
  for (const char* text : {"NEW", "VT 5/70", "VT clean", "+7", "3", "95.5%", "2 GB", "250/s", "99.5/s", "82", "BURDEN LEADERS",
                           "AI", "My Tool", "CLI", "App", "Service", "Mixed", "Name", "Friction"}) {
    EXPECT_FALSE(textsReading(view.window, QString::fromUtf8(text)).empty()) << text;
  }
  const auto literal = textsReading(view.window, QStringLiteral("<img src=x> <b>bold</b>"));
  ASSERT_EQ(literal.size(), 1u);
  // Zero is Text.PlainText. The default, AutoText, would take a string that looks like markup for
  // rich text.
  EXPECT_EQ(literal.front()->property("textFormat").toInt(), 0) << "plain text";
  EXPECT_EQ(literal.front()->property("lineCount").toInt(), 1);
  ASSERT_NE(findNamed(view.window->contentItem(), "anomalyMark"), nullptr);
  EXPECT_TRUE(findNamed(view.window->contentItem(), "anomalyMark")->isVisible());
  view.harness.screenshot(view.window, "monitor-rows");
  // Taken after the screenshot, so that warnings raised while drawing count as well.
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(MonitorRowsView, HoverRaisesTheBackground) {
  RowsView view;
  ASSERT_NE(view.window, nullptr);
  QQuickItem* row = findNamed(view.window->contentItem(), "entityRow2");
  ASSERT_NE(row, nullptr);
  QQuickItem* background = findNamed(row, "rowBackground");
  ASSERT_NE(background, nullptr);
  const double idle = background->opacity();
  // The row's friction is 8 and it is not selected; only the last argument changes when the
  // pointer is over it.
  EXPECT_NEAR(idle, frictionBackgroundOpacity(8, false, false), 1e-6);
  QTest::mouseMove(view.window, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
  // Polled, as the hover event and a change of opacity may need several turns of the event loop.
  EXPECT_TRUE(waitUntil([&] { return std::abs(background->opacity() - frictionBackgroundOpacity(8, false, true)) < 1e-6; }))
      << background->opacity();
  view.harness.screenshot(view.window, "monitor-rows-hover");
  // A point in the window's corner, away from the row, to end the hover.
  QTest::mouseMove(view.window, QPoint(2, 2));
  EXPECT_TRUE(waitUntil([&] { return std::abs(background->opacity() - idle) < 1e-6; }));
}

TEST(MonitorRowsView, TabAndSpaceReachTheHeaderButtons) {
  RowsView view;
  ASSERT_NE(view.window, nullptr);
  // An item has active focus only in an active window, so the keys wait for activation.
  view.window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.window));
  QQuickItem* host = rootOf(view.window);
  QTest::keyClick(view.window, Qt::Key_Tab);
  QQuickItem* name = findNamed(view.window->contentItem(), "header-name");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(waitUntil([&] { return name->hasActiveFocus(); }));
  QTest::keyClick(view.window, Qt::Key_Space);
  // The host starts at "friction", so the first Space picks the name column ascending; the second,
  // with focus still on the same button, turns it to descending.
  EXPECT_TRUE(waitUntil([&] { return host->property("sortKey").toString() == "alphabeticalAsc"; }));
  QTest::keyClick(view.window, Qt::Key_Space);
  EXPECT_TRUE(waitUntil([&] { return host->property("sortKey").toString() == "alphabeticalDesc"; }));
  QTest::keyClick(view.window, Qt::Key_Tab);
  EXPECT_TRUE(waitUntil([&] { return findNamed(view.window->contentItem(), "header-cpu")->hasActiveFocus(); }));
  QTest::keyClick(view.window, Qt::Key_Space);
  EXPECT_TRUE(waitUntil([&] { return host->property("sortKey").toString() == "cpu"; }));
  // Rows take no focus of their own.
  EXPECT_FALSE(findNamed(view.window->contentItem(), "entityRow0")->activeFocusOnTab());
  view.harness.screenshot(view.window, "monitor-header-focus");
}

}  // namespace
}  // namespace halvern_ui
