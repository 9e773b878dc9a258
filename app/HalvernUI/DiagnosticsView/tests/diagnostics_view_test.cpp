// The diagnostics window offscreen over the fake engine: every section (the placeholders
// too), the event stream empty, folded and with its fields open, engine texts drawn
// literally, the error-coloured signal only under Error, the clear dialog, and the
// keyboard. Light and dark screenshots, at the normal and the smallest size.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/diagnostics/diagnostics_view_model.h"
#include "halvern/ui/settings/settings_store.h"
#include "diagnostics_window.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "test_support.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

using namespace std::chrono_literals;
using diagnostics::DiagnosticsViewModel;
using halvern_bindings::DiagnosticsEvent;
using halvern_bindings::DiagnosticsLevel;

// Sets level, type and message but no subsystem, entity or sequence, so two events made here with
// the same message and level agree in what folding compares, whatever their ids and times.
DiagnosticsEvent streamEvent(std::string id, std::uint64_t at, std::string message,
                             DiagnosticsLevel level = DiagnosticsLevel::Info) {
  DiagnosticsEvent e;
  e.id = std::move(id);
  e.timestamp_millis = at;
  e.level = level;
  e.event_type = "snapshot-published";
  e.message = std::move(message);
  return e;
}

// Five events, newest first, that fold into three groups. The first three share level, type and
// message and become the cluster "diag-30-3"; the warning and the error each stay alone. Tests
// rely on these counts, ids and texts, so a change here changes their expected values.
std::vector<DiagnosticsEvent> foldedEvents() {
  auto burst = streamEvent("diag-30", kNowMillis - 1000, "Snapshot published", DiagnosticsLevel::Info);
  burst.sequence = 812;
  // The path value repeats the warning's message on purpose for the counts: the text is on screen
  // once while the fields are closed and twice when they are open.
  burst.fields = {{"entities", "214"}, {"tick_ms", "38.4"}, {"path", "<b>x</b>"}};
  auto second = streamEvent("diag-29", kNowMillis - 13'000, "Snapshot published");
  auto third = streamEvent("diag-28", kNowMillis - 25'000, "Snapshot published");
  auto warn = streamEvent("diag-27", kNowMillis - 40'000, "<b>x</b>", DiagnosticsLevel::Warn);
  warn.entity_id = "app:org.example.<i>Editor</i>";
  warn.subsystem = halvern_bindings::DiagnosticsSubsystem::AdapterDocker;
  warn.event_type = "socket-unreachable";
  auto error = streamEvent("diag-26", kNowMillis - 70'000, "History write failed", DiagnosticsLevel::Error);
  error.subsystem = halvern_bindings::DiagnosticsSubsystem::History;
  error.event_type = "history-write-failed";
  error.fields = {{"error", "disk full"}};
  return {burst, second, third, warn, error};
}

// Member order matters. The settings store is built from the rig's defaults, so the rig comes
// first, and the harness is destroyed before the store and the state that the loaded page points
// to.
struct DiagnosticsWindow {
  StateRig<> rig;
  SettingsStore settings{*rig.defaults};
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* view = nullptr;
  DiagnosticsViewModel* model = nullptr;

  explicit DiagnosticsWindow(QSize size = {1000, 760}) {
    std::tie(window, view, model) = loadDiagnosticsWindow(harness, size, rig.state.get(), &settings, true);
    // A constructor cannot use ASSERT macros, so a failed load leaves the three pointers null for
    // the test to check. Settling needs a window and is skipped then.
    if (window == nullptr) return;
    settle();
  }
  // Scheduled work that is already due runs first, so its changes to the model are there when the
  // harness settles the items. Time does not move here; work due later needs an explicit advance.
  void settle() {
    rig.scheduler.runDue();
    harness.settle(window);
    harness.settle(window);
  }
  QQuickItem* named(const QString& name) const { return findNamed(window->contentItem(), name); }
  bool visible(const QString& name) const {
    QQuickItem* item = named(name);
    return isShown(item);
  }
  // The result holds how many shown items carry this text and, in its rich count, how many of
  // those would read it as markup. Texts from the engine must keep the rich count at 0.
  TextCount text(const QString& text) const { return countShownTexts(window->contentItem(), text); }
  // Goes through the model, not through a click on the card. Each call also moves the scheduler on
  // by 10 ms, so selecting four sections in a row adds up to 40 ms of rig time.
  void select(const char* section) {
    model->setSelectedSection(QString::fromLatin1(section));
    rig.scheduler.advance(10ms);
    settle();
  }
  // Emits the item's clicked signal by name, with no mouse event, so position and overlap play no
  // part. A missing item ends this helper but not the calling test, which goes on to its next
  // line.
  void press(const QString& name) {
    QQuickItem* item = named(name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    QMetaObject::invokeMethod(item, "clicked");
    settle();
  }
  void resize(QSize size) {
    ViewHarness::resize(window, size);
    settle();
  }
};

// A page of cards alone, without state or model. Line breaks in the texts fix the least number of
// lines whatever the column width, and the filler item at the end takes the spare height so that
// the layout does not stretch the cards.
constexpr const char* kCardsHost = R"(
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.DiagnosticsView

Rectangle {
    color: HalvernDesign.windowBackground
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        AdaptiveGrid {
            Layout.fillWidth: true
            minimumColumnWidth: 160
            spacing: 12
            DiagnosticsMetric { objectName: "plain"; title: "Tick"; value: "Disabled"; subtitle: "one\ntwo\nthree" }
            DiagnosticsMetric { objectName: "coloured"; title: "Health"; value: "Stable"; subtitle: "quiet"; valueColor: HalvernDesign.statusSuccess }
            RecommendationCard { objectName: "short"; title: "History store"; detail: "Small."; action: "None."; severityLabel: "Stable"; severityColor: HalvernDesign.statusReady }
            RecommendationCard { objectName: "long"; title: "<b>Runtime</b>"; detail: "a\nb\nc\nd\ne"; action: "Look at the tick."; severityLabel: "Critical"; severityColor: HalvernDesign.statusError }
        }
        PersistenceDetail { objectName: "detail"; Layout.fillWidth: true; label: "Log file"; value: "/home/user/.local/share/halvern/diagnostics.ndjson" }
        Item { Layout.fillHeight: true }
    }
}
)";

TEST(DiagnosticsView, TheSharedCards) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(kCardsHost, {720, 420});
  ASSERT_NE(window, nullptr);
  harness.settle(window);
  harness.settle(window);
  const auto named = [&](const char* name) { return findNamed(window->contentItem(), QString::fromLatin1(name)); };
  // No value colour: the primary text colour.
  QQuickItem* plainValue = findNamed(named("plain"), "metricValue");
  // The parts inside a card have the same object names on both metric cards, so the search starts
  // from the card and not from the window.
  QQuickItem* colouredValue = findNamed(named("coloured"), "metricValue");
  ASSERT_TRUE(plainValue && colouredValue);
  // The two colours are compared with each other, not with fixed values, so a change to the
  // palette does not break the test.
  EXPECT_NE(plainValue->property("color").value<QColor>(), colouredValue->property("color").value<QColor>());
  QQuickItem* subtitle = findNamed(named("plain"), "metricSubtitle");
  EXPECT_EQ(subtitle->property("lineCount").toInt(), 2) << "a third line is cut";
  EXPECT_TRUE(subtitle->property("truncated").toBool());
  // One-line texts still make 112; five lines of detail make more.
  EXPECT_EQ(named("short")->height(), 112);
  EXPECT_GT(named("long")->height(), 112);
  // The title carries tags: one shown text that still contains them, and no rich one, means they
  // were drawn as characters.
  const TextCount markup = countShownTexts(window->contentItem(), QStringLiteral("<b>Runtime</b>"));
  EXPECT_EQ(markup.shown, 1);
  EXPECT_EQ(markup.rich, 0);
  QQuickItem* value = findNamed(named("detail"), "detailValue");
  ASSERT_NE(value, nullptr);
  // The path can be selected with the mouse for copying but not edited.
  EXPECT_TRUE(value->property("readOnly").toBool());
  EXPECT_TRUE(value->property("selectByMouse").toBool());
  EXPECT_EQ(value->property("textFormat").toInt(), Qt::PlainText);
  harness.screenshot(window, "diagnostics-cards");
}

TEST(DiagnosticsView, EverySectionWithItsBodyAndPlaceholders) {
  DiagnosticsWindow w;
  ASSERT_NE(w.model, nullptr);
  EXPECT_TRUE(w.model->isVisible()) << "the window and the view are on screen";
  // All five cards must be on screen at once, before any section has been chosen by the test.
  for (const char* section : {"health", "mcp", "uiPayloads", "memory", "eventStream"}) {
    EXPECT_TRUE(w.visible(QStringLiteral("section-") + QLatin1String(section))) << section;
  }
  // The event stream is left out of this table because its body depends on the events; the next
  // test covers it.
  const std::pair<const char*, const char*> bodies[] = {
      {"health", "healthBody"}, {"mcp", "mcpBody"}, {"uiPayloads", "uiPayloadsBody"}, {"memory", "memoryBody"}};
  for (const auto& [section, body] : bodies) {
    w.select(section);
    EXPECT_TRUE(w.visible(QLatin1String(body))) << section;
    w.harness.screenshot(w.window, std::string("diagnostics-") + section);
  }
  EXPECT_EQ(w.text("Halvern self-memory and smaps attribution.").shown, 1);
  EXPECT_EQ(w.text("Diagnostics").shown, 1);
  // The window shown loads once for every section (the health window's query beside the
  // events'); within the throttle the other sections load nothing, and none polls.
  EXPECT_EQ(w.rig.engine->callsOf("queryDiagnostics").size(), 2u);
  EXPECT_EQ(w.rig.sessionLog.minutesAsked.size(), 1u);
  // Clicking a card selects its section.
  w.press("section-eventStream");
  // The last selection made through the model was "memory", so this value can come only from the
  // press.
  EXPECT_EQ(w.model->selectedSection(), "eventStream");
}

TEST(DiagnosticsView, TheStreamEmptyFoldedAndWithFieldsOpen) {
  DiagnosticsWindow w;
  w.select("eventStream");
  EXPECT_TRUE(w.visible("noEvents"));
  EXPECT_EQ(w.text("No diagnostics match this filter").shown, 1);
  EXPECT_FALSE(w.visible("loadError"));
  w.harness.screenshot(w.window, "diagnostics-stream-empty");

  // New answers alone change nothing on the page; the reload makes the model ask the engine again.
  // The press settles once, and the second round below picks up work which that first pass queued.
  w.rig.engine->answers.diagnostics = foldedEvents();
  w.press("reloadButton");
  w.rig.scheduler.runDue();
  w.settle();
  ASSERT_EQ(w.model->eventCount(), 5);
  EXPECT_FALSE(w.visible("noEvents"));
  EXPECT_TRUE(w.visible("eventList"));
  // Five events in clusters of 3, 1 and 1 give the two numbers. The age stays at 0s because
  // nothing advances the scheduler between the reload and this check.
  EXPECT_TRUE(w.text("5 loaded event(s) condensed into 3 groups \u00B7 Diagnostics updated 0s ago").shown == 1);
  // The count badge belongs to the burst alone, since a cluster of one has an empty count text.
  EXPECT_EQ(w.text("3x").shown, 1);
  EXPECT_EQ(w.text("#812").shown, 1);
  EXPECT_EQ(w.text("entity app:org.example.<i>Editor</i>").shown, 1);
  // Engine texts are drawn as they are, never as markup.
  const TextCount markup = w.text("<b>x</b>");
  // The one match is the warning's message; the burst's path field holds the same text but is
  // still closed.
  EXPECT_EQ(markup.shown, 1) << "the field value stays folded";
  EXPECT_EQ(markup.rich, 0);
  EXPECT_TRUE(w.visible("section-eventStream"));
  EXPECT_EQ(w.text("5 loaded \u00B7 3 groups").shown, 1);

  // No divider after the last row.
  QQuickItem* last = w.named("cluster-diag-26-1");
  // A row is named "cluster-" plus the cluster id, which is the newest event's id and the number
  // of events: "diag-26" alone gives "diag-26-1".
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(isHidden(findNamed(last, "rowDivider")));
  EXPECT_TRUE(isShown(findNamed(w.named("cluster-diag-30-3"), "rowDivider")));
  w.harness.screenshot(w.window, "diagnostics-stream-folded");

  // Open the burst's fields: "Latest fields", values read-only plain edits.
  QQuickItem* burst = w.named("cluster-diag-30-3");
  // The error event has fields too, so the toggle is looked up inside the burst's row.
  QQuickItem* toggle = findNamed(burst, "fieldsToggle");
  ASSERT_NE(toggle, nullptr);
  QMetaObject::invokeMethod(toggle, "clicked");
  w.settle();
  EXPECT_EQ(w.text("Latest fields").shown, 1);
  EXPECT_EQ(w.text("214").shown, 1);
  // Now the warning's message and the opened path value both count, and neither may be rich.
  EXPECT_EQ(w.text("<b>x</b>").shown, 2);
  EXPECT_EQ(w.text("<b>x</b>").rich, 0);
  QQuickItem* value = findNamed(burst, "fieldValue");
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->property("readOnly").toBool());
  EXPECT_TRUE(value->property("selectByMouse").toBool());
  w.harness.screenshot(w.window, "diagnostics-stream-fields");

  // The window's smallest size leaves about this much to the page.
  w.resize({880, 560});
  EXPECT_TRUE(w.visible("eventList"));
  w.harness.screenshot(w.window, "diagnostics-stream-smallest");
}

TEST(DiagnosticsView, ErrorColouredSignalOnlyUnderErrorAndTheLoadError) {
  DiagnosticsWindow w;
  // The events go straight into the state, so the engine has no part in this test.
  w.rig.state->setDiagnosticsEvents(foldedEvents());
  w.select("eventStream");
  // The cards are made anew when their lines change: look the card up each time.
  const auto signalColour = [&] {
    QQuickItem* card = w.named("section-eventStream");
    // A missing card gives an invalid colour, which the assertion below catches before that colour
    // becomes the baseline for the comparisons.
    return card ? card->property("signalColor").value<QColor>() : QColor();
  };
  ASSERT_TRUE(signalColour().isValid());
  // The baseline is taken with an error event already in the list. The colour must therefore
  // follow the chosen level filter and not the mere presence of an error.
  QColor secondary = signalColour();
  w.model->setLevelFilter("error");
  w.settle();
  EXPECT_NE(signalColour(), secondary);
  // Leaving "error" has to bring the baseline colour back, and "warn" must not have a colour of
  // its own.
  w.model->setLevelFilter("warn");
  w.settle();
  EXPECT_EQ(signalColour(), secondary);

  w.rig.state->setDiagnosticsLoadError(std::string("Diagnostics load failed: <b>store locked</b>"));
  w.settle();
  EXPECT_TRUE(w.visible("loadError"));
  const TextCount error = w.text("Diagnostics load failed: <b>store locked</b>");
  EXPECT_EQ(error.shown, 1);
  EXPECT_EQ(error.rich, 0);
  w.harness.screenshot(w.window, "diagnostics-stream-error");
}

TEST(DiagnosticsView, ClearDialogCancelChangesNothingClearClears) {
  DiagnosticsWindow w;
  w.rig.state->setDiagnosticsEvents(foldedEvents());
  w.settle();
  w.press("clearButton");
  // Opening and closing are polled for, because a single look after the press could come too
  // early. The button inside the dialog stands for the dialog itself.
  ASSERT_TRUE(waitUntil([&] { return w.visible("confirmClearButton"); }));
  EXPECT_EQ(w.text("Clear diagnostics?").shown, 1);
  w.harness.screenshot(w.window, "diagnostics-clear-dialog");
  w.press("cancelClearButton");
  // The dialog must be gone before the second round, or the next wait could be met by the dialog
  // still closing.
  ASSERT_TRUE(waitUntil([&] { return !w.visible("confirmClearButton"); }));
  EXPECT_FALSE(w.model->showClearDiagnosticsConfirmation());
  EXPECT_TRUE(w.rig.engine->callsOf("clearDiagnostics").empty());
  EXPECT_EQ(w.model->eventCount(), 5);

  w.press("clearButton");
  ASSERT_TRUE(waitUntil([&] { return w.visible("confirmClearButton"); }));
  w.press("confirmClearButton");
  ASSERT_TRUE(waitUntil([&] { return !w.visible("confirmClearButton"); }));
  // Exactly one call over both rounds: cancelling added none and confirming did not send two.
  EXPECT_EQ(w.rig.engine->callsOf("clearDiagnostics").size(), 1u);
  EXPECT_EQ(w.model->eventCount(), 0);
}

TEST(DiagnosticsView, KeyboardMovesSeverityAndLeavesTheField) {
  DiagnosticsWindow w;
  // Tab crosses the actions, then the section cards; Space presses a card.
  w.named("reloadButton")->forceActiveFocus();
  // Without a focused item this gives an empty name, so a lost focus shows up as a failed
  // comparison and not as a crash.
  const auto focused = [&] { return w.window->activeFocusItem() ? w.window->activeFocusItem()->objectName() : QString(); };
  const char* order[] = {"exportJsonButton", "supportBundleButton", "clearButton", "section-health", "section-mcp"};
  for (const char* next : order) {
    QTest::keyClick(w.window, Qt::Key_Tab);
    EXPECT_EQ(focused(), QLatin1String(next));
  }
  // The fifth Tab ended on the "mcp" card, so that is the card Space must select.
  QTest::keyClick(w.window, Qt::Key_Space);
  w.settle();
  EXPECT_EQ(w.model->selectedSection(), "mcp");
  w.select("eventStream");
  QQuickItem* picker = w.named("severityPicker");
  ASSERT_NE(picker, nullptr);
  picker->forceActiveFocus();
  QTest::keyClick(w.window, Qt::Key_Right);
  // One step right gives "warn", so the picker starts on the choice just before it.
  EXPECT_EQ(w.model->levelFilter(), "warn");
  QTest::keyClick(w.window, Qt::Key_Right);
  EXPECT_EQ(w.model->levelFilter(), "error");
  QTest::keyClick(w.window, Qt::Key_Left);
  EXPECT_EQ(w.model->levelFilter(), "warn");

  QQuickItem* field = w.named("searchField");
  ASSERT_NE(field, nullptr);
  field->forceActiveFocus();
  EXPECT_TRUE(w.model->searchFieldFocused());
  for (const char c : std::string("cpu")) QTest::keyClick(w.window, c);
  // The typed text reaches the model at once, while the debounced text stays empty until the
  // scheduler moves.
  EXPECT_EQ(w.model->searchText(), "cpu");
  EXPECT_EQ(w.model->debouncedSearchText(), "");
  QTest::keyClick(w.window, Qt::Key_Return);
  EXPECT_FALSE(field->hasActiveFocus()) << "Return only lets go";
  EXPECT_EQ(w.model->debouncedSearchText(), "") << "the debounce still decides";
  // The rig's time has stood still since the first key, so this one advance has to cover the whole
  // debounce.
  w.rig.scheduler.advance(310ms);
  EXPECT_EQ(w.model->debouncedSearchText(), "cpu");
  field->forceActiveFocus();
  QTest::keyClick(w.window, Qt::Key_Escape);
  EXPECT_FALSE(field->hasActiveFocus());

  // PageDown scrolls the page once it has the focus.
  w.resize({880, 560});
  w.view->forceActiveFocus();
  const double before = w.view->property("contentY").toDouble();
  QTest::keyClick(w.window, Qt::Key_PageDown);
  EXPECT_GT(w.view->property("contentY").toDouble(), before);
  QTest::keyClick(w.window, Qt::Key_PageUp);
  // Compared without tolerance: PageUp must land exactly where the page started.
  EXPECT_EQ(w.view->property("contentY").toDouble(), before);
}

}  // namespace
}  // namespace halvern_ui::testing
