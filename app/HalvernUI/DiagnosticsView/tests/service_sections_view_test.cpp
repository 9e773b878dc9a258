// The MCP, memory and payload sections offscreen over the fake engine: each empty, busy
// and full, client details and engine texts drawn literally, the start error a
// read-only selectable edit, the capture button disabled while it runs. Light and dark
// screenshots, also at the window's smallest size.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

#include "halvern/ui/diagnostics/diagnostics_view_model.h"
#include "halvern/ui/mcp/local_mcp_controller.h"
#include "halvern/ui/reports/self_memory_attribution_report.h"
#include "halvern/ui/settings/settings_store.h"
#include "diagnostics_window.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "request_test_support.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

using diagnostics::DiagnosticsViewModel;

// One offscreen diagnostics window over an engine whose answers are held until a test releases
// them. Each test builds its own, so no state passes between tests. The usual path is drain to let
// the request made at show finish, select to open a section, then named, text and cardValue to
// read what the items display, and shoot for the pictures.
struct ServiceSectionsWindow {
  // The order of these members matters: settings is built from the rig's defaults, and the window
  // gets pointers to the rig's state and to settings. Members are destroyed in reverse, so the
  // harness goes first while both are still alive.
  HeldStateRig rig;
  SettingsStore settings{*rig.rig.defaults};
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  DiagnosticsViewModel* model = nullptr;

  explicit ServiceSectionsWindow(QSize size = {1000, 760}) {
    std::tie(window, std::ignore, model) = loadDiagnosticsWindow(harness, size, &rig.state(), &settings);
    // A failed load leaves window null, and settle needs a window.
    if (window == nullptr) return;
    settle();
  }
  void settle() {
    harness.settle(window);
    harness.settle(window);
  }
  // The held steps, a bounded number of them, then a redraw.
  void drain() {
    // A released step may queue another, so the loop goes on until nothing is pending. The limit
    // of 50 ends the test even if steps keep queuing new ones.
    for (int i = 0; i < 50 && rig.held.pending() > 0; ++i) rig.held.run();
    settle();
  }
  QQuickItem* named(const QString& name) const { return findNamed(window->contentItem(), name); }
  bool visible(const QString& name) const {
    QQuickItem* item = named(name);
    return isShown(item);
  }
  // Shown text items and edits reading exactly value, and how many of them are not plain.
  std::pair<int, int> text(const QString& value) const {
    const TextCount found = countShownTexts(window->contentItem(), value);
    return {found.shown, found.rich};
  }
  QString cardValue(const QString& card) const {
    QQuickItem* item = named(card);
    QQuickItem* value = item ? findNamed(item, "metricValue") : nullptr;
    return value ? value->property("text").toString() : QStringLiteral("<none>");
  }
  void select(const char* section) {
    model->setSelectedSection(QString::fromLatin1(section));
    settle();
  }
  // Takes two pictures, one at the present size and one at 880 by 560 under the name with
  // "-smallest". It ends scrolled to the top at 1000 by 760, so a test can go on to its next state
  // from the default size.
  void shoot(const std::string& name) {
    harness.screenshot(window, name);
    ViewHarness::resize(window, {880, 560});
    settle();
    // Scrolled down to the section itself.
    QQuickItem* view = window->contentItem()->childItems().front()->property("view").value<QQuickItem*>();
    QQuickItem* body = named("sectionBody");
    if (view != nullptr && body != nullptr) {
      // The scroll goes to the section body but not past the last full page. With a content height
      // of 900 and a view height of 500 the limit is 400: a body at 650 scrolls to 400, one at 120
      // to 120. Content shorter than the view would give a negative limit, hence the 0. The settle
      // after the resize has to come first, since these heights depend on the window size.
      const double bottom = std::max(0.0, view->property("contentHeight").toDouble() - view->height());
      view->setProperty("contentY", std::min(bottom, body->y()));
      settle();
    }
    harness.screenshot(window, name + "-smallest");
    if (view != nullptr) view->setProperty("contentY", 0.0);
    ViewHarness::resize(window, {1000, 760});
    settle();
  }
};

LocalMcpClientRegistrationStatus svcViewClient(std::string id, std::string name, LocalMcpClientRegistrationState state,
                                               std::string detail) {
  LocalMcpClientRegistrationStatus s;
  s.id = std::move(id);
  s.displayName = std::move(name);
  // Every state except NotInstalled counts as installed, also one that still needs manual
  // configuration. The registration count in the MCP test rests on this.
  s.isInstalled = state != LocalMcpClientRegistrationState::NotInstalled;
  s.supportsAutomaticRegistration = true;
  s.state = state;
  s.detail = std::move(detail);
  return s;
}

TEST(DiagnosticsServiceSectionsView, McpSectionEmptyAndFull) {
  ServiceSectionsWindow w;
  ASSERT_NE(w.model, nullptr);
  // The window's own unforced capture at show is the only request.
  w.drain();
  w.select("mcp");
  EXPECT_TRUE(w.visible("mcpServerBox"));
  EXPECT_TRUE(w.visible("mcpLifecycleBox"));
  EXPECT_EQ(w.cardValue("mcpCard-Transport strategy"), "Idle");
  EXPECT_EQ(w.cardValue("mcpCard-Last MCP observation"), "Pending");
  EXPECT_EQ(w.cardValue("mcpCard-Last accepted client"), "Unknown");
  EXPECT_FALSE(w.visible("mcpStartError"));
  w.shoot("diagnostics-mcp-empty");

  using State = LocalMcpClientRegistrationState;
  w.rig.state().localMcpController().setClientStatuses(
      {svcViewClient("claude", "Claude Desktop", State::Registered, "Registered in claude_desktop_config.json"),
       svcViewClient("cursor", "Cursor", State::ManualConfigurationRequired, "<b>x</b>"),
       svcViewClient("vscode", "VS Code", State::NotInstalled, "Not found on PATH")});
  RuntimeLagMetrics m;
  m.mcp_helper_count = 9;
  m.mcp_active_client_count = 9;
  m.mcp_requests_per_second = 20;
  m.mcp_total_requests = 1200;
  m.mcp_total_connections = 14;
  m.oldest_mcp_helper_age_millis = 600'000;
  m.mcp_observed_at_millis = kNowMillis - 4000;
  m.self_memory_bytes = 180'000'000;
  w.rig.state().setRuntimeLagMetrics(m);
  w.settle();
  EXPECT_EQ(w.cardValue("mcpCard-Transport strategy"), "Pool candidate");
  // Three clients are set, but VS Code is not installed. That leaves Claude Desktop and Cursor, of
  // which only the first is registered: 1 of 2.
  EXPECT_EQ(w.cardValue("mcpCard-Registrations"), "1/2");
  EXPECT_TRUE(w.visible("mcpClient-cursor"));
  EXPECT_EQ(w.text("Manual Configuration Required").first, 1);
  const auto markup = w.text("<b>x</b>");
  EXPECT_EQ(markup.first, 1) << "the detail reads literally";
  EXPECT_EQ(markup.second, 0);
  // Green for the registered client only.
  QQuickItem* registered = findNamed(w.named("mcpClient-claude"), "clientState");
  QQuickItem* manual = findNamed(w.named("mcpClient-cursor"), "clientState");
  ASSERT_TRUE(registered && manual);
  EXPECT_NE(registered->property("color").value<QColor>(), manual->property("color").value<QColor>());
  EXPECT_EQ(w.text("9 clients \u00B7 9 helpers").first, 1) << "the switcher line";
  w.shoot("diagnostics-mcp-full");
}

TEST(DiagnosticsServiceSectionsView, McpStartErrorIsAReadOnlyPlainEdit) {
  ServiceSectionsWindow w;
  w.drain();
  w.select("mcp");
  // A fresh controller whose start failed; the fake engine's start error reaches it.
  w.rig.engine().answers.texts["startLocalMcpServer"] = "bind <i>refused</i>: address in use";
  w.rig.state().localMcpController().stop();
  w.rig.state().localMcpController().ensureServer(true);
  w.settle();
  // This must stop the test on failure, since the lines below use the item without a null check.
  // The message adds the listener card's value to show which state was reached instead.
  ASSERT_TRUE(w.visible("mcpStartError")) << w.cardValue("mcpCard-Listener").toStdString();
  EXPECT_EQ(w.cardValue("mcpCard-Listener"), "Failed");
  QQuickItem* error = w.named("mcpStartError");
  // Also true for types derived from the Qt Quick text edit, such as a TextArea.
  EXPECT_TRUE(error->inherits("QQuickTextEdit"));
  EXPECT_TRUE(error->property("readOnly").toBool());
  EXPECT_TRUE(error->property("selectByMouse").toBool());
  EXPECT_EQ(error->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_TRUE(error->property("text").toString().contains("<i>refused</i>"));
  w.shoot("diagnostics-mcp-failed");
}

SelfRuntimeMemoryAttributionReportModel svcViewReport() {
  SelfRuntimeMemoryAttributionReportModel r;
  r.currentResidentBytes = 182'400'000;
  r.currentPhysicalFootprintBytes = 141'000'000;
  r.peakPhysicalFootprintBytes = 150'200'000;
  r.peakAtMillis = kNowMillis - 180'000;
  // Agrees with the two footprints above: 150.2 million less 141.0 million is 9.2 million bytes.
  r.peakDeltaFromCurrentBytes = 9'200'000;
  r.selfProcessId = 4242;
  r.selfDisplayName = "<b>Halvern</b>";
  r.processIds = {4242};
  r.note = "Resident bytes by mapping from /proc/4242/smaps, grouped by region type.";
  r.caveats = {"Shared pages count in full.", "The capture is a point in time."};
  const char* types[] = {"[heap]", "libQt6Quick.so.6", "[anon]", "libQt6Gui.so.6", "[stack]", "libc.so.6", "ld.so", "[vdso]"};
  // Each region is half the one before: 64, 32, 16, 8, 4, 2, 1 and 0.5 million. The list is
  // therefore already in descending order, and a cut after six keeps "[heap]" to "libc.so.6" and
  // drops "ld.so" and "[vdso]".
  std::uint64_t size = 64'000'000;
  for (const char* type : types) {
    r.regions.push_back({type, size * 2, size, size / 4, 0});
    size /= 2;
  }
  return r;
}

TEST(DiagnosticsServiceSectionsView, MemorySectionEmptyBusyFullAndFailed) {
  ServiceSectionsWindow w;
  w.drain();
  w.select("memory");
  // The capture made when the window showed met an engine with no answer (a document
  // that does not decode): that reads as a failure with its cause, never as an empty capture.
  EXPECT_TRUE(w.visible("selfMemoryError"));
  EXPECT_FALSE(w.visible("selfMemoryHint"));
  QQuickItem* button = w.named("captureSelfMemoryButton");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->property("enabled").toBool());
  EXPECT_EQ(button->property("text").toString(), "Capture smaps attribution");
  w.shoot("diagnostics-memory-unreadable");

  // The answer is queued before the click so that the request finds it.
  w.rig.engine().queue("selfMemoryAttributionJson", answerOf(svcViewReport()));
  QMetaObject::invokeMethod(button, "clicked");
  // Only a settle here: the request stays held, which keeps the busy state on screen for the
  // checks. The drain further down releases it.
  w.settle();
  EXPECT_TRUE(w.visible("selfMemoryCapturing"));
  EXPECT_FALSE(button->property("enabled").toBool());
  w.shoot("diagnostics-memory-busy");

  w.drain();
  EXPECT_TRUE(w.visible("selfMemoryCaptured"));
  EXPECT_TRUE(button->property("enabled").toBool());
  EXPECT_TRUE(w.visible("region-[heap]"));
  EXPECT_TRUE(w.visible("region-libc.so.6"));
  // The item must not exist at all; being hidden would not be enough.
  EXPECT_EQ(w.named("region-ld.so"), nullptr) << "six regions at most";
  EXPECT_EQ(w.text("Shared pages count in full. The capture is a point in time.").first, 1);
  const auto name = w.text("<b>Halvern</b>");
  EXPECT_EQ(name.first, 1);
  EXPECT_EQ(name.second, 0);
  // The size is decimal: 182'400'000 divided by 1'000'000. Division by 1024 twice would read about
  // 174.
  EXPECT_EQ(w.cardValue("memoryCard-Resident"), "182.4 MB");
  w.shoot("diagnostics-memory-full");

  w.rig.engine().queue("selfMemoryAttributionJson", errorAnswer("smaps unreadable: <b>denied</b>"));
  QMetaObject::invokeMethod(button, "clicked");
  w.drain();
  EXPECT_TRUE(w.visible("selfMemoryError"));
  EXPECT_EQ(w.text("smaps unreadable: <b>denied</b>").second, 0);
  w.shoot("diagnostics-memory-failed");
}

TEST(DiagnosticsServiceSectionsView, PayloadSectionEmptyAndFull) {
  ServiceSectionsWindow w;
  w.drain();
  w.select("uiPayloads");
  EXPECT_EQ(w.cardValue("payloadCard-History decode"), "0.0 ms");
  EXPECT_EQ(w.text("standard visible window").first, 1);
  w.shoot("diagnostics-payloads-empty");

  HistoryUiDiagnosticsSummary history;
  history.pageDecodeDurationMillis = 12.345;
  history.snapshotCount = 48;
  history.entityCount = 2310;
  history.derivedSummaryBuildDurationMillis = 7.96;
  history.recurringEntityCount = 17;
  history.changeSummaryCount = 5;
  TimelinePayloadDiagnosticsSummary timeline;
  timeline.totalEventCount = 310;
  timeline.filteredEventCount = 40;
  timeline.visibleEventCount = 40;
  timeline.filterDurationMillis = 1.25;
  timeline.safeModeEnabled = true;
  // Both summaries are set straight on the state with no engine request, so a settle is enough and
  // nothing needs draining.
  w.rig.state().setHistoryUiDiagnostics(history);
  w.rig.state().setTimelinePayloadDiagnostics(timeline);
  w.settle();
  // One decimal, rounded: 12.345 reads 12.3, while 7.96 goes up to 8.0 and keeps its zero.
  EXPECT_EQ(w.cardValue("payloadCard-History decode"), "12.3 ms");
  EXPECT_EQ(w.cardValue("payloadCard-History derive"), "8.0 ms");
  EXPECT_EQ(w.text("operator-safe mode window").first, 1);
  EXPECT_EQ(w.text("40/310 timeline events").first, 1);
  w.shoot("diagnostics-payloads-full");
}

}  // namespace
}  // namespace halvern_ui::testing
