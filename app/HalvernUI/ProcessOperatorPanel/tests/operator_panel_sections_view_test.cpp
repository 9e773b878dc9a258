// The panel's read-only sections over the real application state and the fake engine:
// holder lookups (loading, an error that removes the last report, a report; file paths
// sent trimmed and otherwise untouched; pivots from rows), the reputation link reaching
// only the injected opener, and offscreen views of a full inspection, the open resources
// filtered by typing with holders, and a sample, with groups that start closed and stay
// open across a new report of the pid. Light and dark screenshots of each.
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <map>
#include <memory>
#include <set>

#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/operatorpanel/operator_panel_sections_model.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "halvern/ui/testing/view_harness.h"
#include "request_test_support.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntitySnapshot;

// Serves both as the permalink in the fixture and as the URL expected at the opener, so the two
// sides cannot drift apart. Its https scheme is the accepted case beside the refused javascript
// and file links.
constexpr const char* kSectionsReputationLink = "https://www.virustotal.com/gui/file/0123abcd";

// The expected texts below are computed from these values, so a changed count here changes
// assertions in several tests. Thirteen connections are one more than the view lists, which is
// what makes its "+1 more" line appear.
EntitySnapshot sectionsEntity() {
  EntitySnapshot entity;
  entity.entity_id = "entity-s";
  entity.display_name = "Server";
  ComponentSnapshot component;
  component.title = "server";
  component.process_id = 200;
  component.cpu_percent = 12.0f;
  entity.components.push_back(component);
  for (int i = 0; i < 13; ++i) {
    // Ports run from 8080 to 8092. Row 0 has an empty protocol and row 1 has no remote end, so
    // both fallbacks of a connection row are covered; the other rows are complete.
    entity.network_connections.push_back(
        {i == 0 ? "" : "TCP", "127.0.0.1:" + std::to_string(8080 + i),
         i == 1 ? std::nullopt : std::optional<std::string>("10.0.0." + std::to_string(i) + ":443"), "established"});
  }
  halvern_bindings::BinaryReputation reputation;
  // Malicious and suspicious add up in the view: 3 + 2 gives the 5 in "Flagged as malicious by 5
  // engine(s)." and in "5/70".
  reputation.malicious = 3;
  reputation.suspicious = 2;
  reputation.harmless = 60;
  reputation.total_engines = 70;
  reputation.verdict = halvern_bindings::ReputationVerdict::Malicious;
  reputation.permalink = kSectionsReputationLink;
  entity.binary_reputation = reputation;
  return entity;
}

// Two reports built here differ in the user alone. Swapping "root" for "dev" therefore gives a new
// report of the same pid with one visible change, which the redraw and the disclosure tests rely
// on.
ProcessInspectionReportModel sectionsInspection(const std::string& user) {
  ProcessInspectionReportModel report;
  report.pid = 200;
  report.alive = true;
  report.displayName = "Server";
  // The tags are part of the command line and must come out as typed, not as bold text.
  report.commandLine = "/usr/bin/server --port 8080 <b>bold</b>";
  report.user = user;
  report.parentPid = 1;
  // Shown with one decimal: 12.34 reads "12.3%".
  report.cpuPercent = 12.34f;
  report.memoryBytes = 50 * 1024 * 1024;
  report.childPids = {201, 202};
  ProcessBundleInfoModel bundle;
  bundle.bundleId = "org.example.Server";
  bundle.name = "Server";
  bundle.bundlePath = "/var/lib/flatpak/app/org.example.Server";
  bundle.shortVersion = "2.1";
  bundle.version = "2100";
  report.bundle = bundle;
  ProcessSignatureInfoModel signature;
  signature.isSigned = true;
  // These codes are not what the user reads: for this report the view test expects "Debian
  // package" as the type and "systemd service" for the startup entry.
  signature.classification = "apple";
  signature.signingId = "server";
  signature.authority = {"Debian archive"};
  signature.note = "Verified against the package's checksums.";
  report.signature = signature;
  report.entitlements = std::vector<std::string>{"cap_net_bind_service=ep"};
  report.environment = std::vector<ProcessEnvVarModel>{{"HOME", "/home/dev"}, {"API_TOKEN", "<redacted>"}};
  report.environmentNote = "1 value redacted";
  report.startupEntry = ProcessStartupEntryModel{"launch-daemon", "server.service", "/lib/systemd/system/server.service"};
  // Order matters: the view names library rows by index, and the injected entry is the third, so
  // it is looked up as row 2.
  report.loadedDylibs = std::vector<ProcessDylibModel>{
      {"/usr/lib/x86_64-linux-gnu/libc.so.6", "libc.so.6", "system", false},
      {"/opt/server/lib/libplugin.so", "libplugin.so", "third-party", false},
      {"/usr/lib/x86_64-linux-gnu/libhook.so", "libhook.so", "system", true}};
  // Total, third-party and injected counts are the report's own and need not match the three
  // libraries listed above; the group's header must quote these.
  report.dylibSummary = DylibSummaryModel{120, 7, 2};
  report.safetyNotes = {"Runs as root."};
  return report;
}

// The order of the entries is part of the fixture, because rows are found by index. The filter
// "server" leaves the last two, and "tcp" leaves the two sockets at the front.
ProcessOpenResourcesReportModel sectionsResources() {
  ProcessOpenResourcesReportModel report;
  report.pid = 200;
  report.resourceCount = 5;
  report.returned = 5;
  report.fileCount = 3;
  report.socketCount = 2;
  const auto add = [&](std::string fd, std::string type, std::string name, bool socket) {
    ProcessOpenResourceModel resource;
    resource.fd = std::move(fd);
    resource.resourceType = std::move(type);
    resource.name = std::move(name);
    resource.isSocket = socket;
    report.resources.push_back(resource);
  };
  // Two ports in one name: a pivot from this row has to take the local 8080 before the arrow, not
  // the remote 443.
  add("3u", "IPv4", "TCP 127.0.0.1:8080->10.0.0.2:443 (ESTABLISHED)", true);
  add("4u", "IPv4", "TCP *:631 (LISTEN)", true);
  add("5r", "REG", "/tmp/<img src=x>", false);
  add("6r", "REG", "/usr/share/server/data.db", false);
  add("7w", "REG", "/var/log/server.log", false);
  return report;
}

// Count sets both the stated number of holders and the length of the list, so a shorter list of
// rows on screen comes from the section's own limit. Pids start at 300 and descriptors at "3u".
ResourceHoldersReportModel sectionsHolders(const std::string& query, int count) {
  ResourceHoldersReportModel report;
  report.query = query;
  report.kind = "port";
  report.holderCount = count;
  for (int i = 0; i < count; ++i) {
    ResourceHolderModel holder;
    holder.pid = static_cast<std::uint32_t>(300 + i);
    holder.command = "server";
    holder.user = "dev";
    holder.fd = std::to_string(3 + i) + "u";
    holder.name = "TCP *:" + query + " (LISTEN)";
    report.holders.push_back(holder);
  }
  return report;
}

// The panel is built on the state inside held, so held must stay declared first: members are
// constructed in that order and destroyed in reverse.
struct SectionsRig {
  HeldStateRig held;
  ProcessOperatorPanelModel panel{held.state()};
  std::vector<QUrl> opened;

  SectionsRig() {
    // Links are recorded here rather than handed to the desktop. The lambda keeps a pointer to
    // this rig, so the rig must not be moved or copied after construction.
    panel.sections().setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
    const auto entity = sectionsEntity();
    panel.setInputs(entity, {entity}, std::nullopt);
    panel.setShown(true);
    // Finishes whatever showing the panel has started, so a test begins with nothing pending.
    run();
  }
  FakeMonitorEngine& engine() { return held.engine(); }
  OperatorPanelSectionsModel& sections() { return panel.sections(); }
  // Engine work waits until this is called. That lets a test look at the loading state between
  // starting a request and its answer.
  void run() { held.held.runAll(); }
  // runHolderLookup takes no arguments and reads the kind and the text from the panel, so both are
  // set before it starts. Nothing is answered until run().
  void lookup(const QString& text, bool isPort) {
    panel.setHolderQueryIsPort(isPort);
    panel.setHolderQuery(text);
    sections().runHolderLookup();
  }
};

TEST(InspectionSectionsLookup, LoadingErrorAndReport) {
  SectionsRig rig;
  // Answers are stored by the name of the engine function and stay in force until replaced, so
  // each stage of this test sets its own before looking up.
  rig.engine().answers.reports["resourceHoldersByPortJson"] = answerOf(sectionsHolders("443", 1));
  rig.lookup(QStringLiteral(":443"), true);
  // Read before run(): the request has started but has no answer yet.
  EXPECT_EQ(rig.sections().holders().value("shape").toString(), QStringLiteral("loading"));
  rig.run();
  auto holders = rig.sections().holders();
  EXPECT_EQ(holders.value("shape").toString(), QStringLiteral("report"));
  EXPECT_EQ(holders.value("summary").toString(), QStringLiteral("1 holder of 443"));
  const auto calls = rig.engine().callsOf("resourceHoldersByPortJson");
  ASSERT_EQ(calls.size(), 1U);
  // The leading colon of ":443" is dropped and the engine gets a number, not text.
  EXPECT_EQ(std::get<std::uint32_t>(calls[0].arguments.at(0)), 443U);

  // Texts that form no query start nothing.
  for (const char* text : {"443/tcp", "+", "-1", "", " \t"}) rig.lookup(QString::fromUtf8(text), true);
  // Still the one call from ":443": none of the five texts has reached the engine.
  EXPECT_EQ(rig.engine().callsOf("resourceHoldersByPortJson").size(), 1U);
  // A refused text must not leave the section waiting for an answer that will never come.
  EXPECT_FALSE(rig.held.state().resourceHoldersIsLoading());

  // Beyond 65535 the number is still sent; the engine's refusal shows and the old report goes.
  rig.engine().answers.reports["resourceHoldersByPortJson"] = errorAnswer("port must be between 1 and 65535");
  rig.lookup(QStringLiteral("70000"), true);
  rig.run();
  EXPECT_EQ(std::get<std::uint32_t>(rig.engine().callsOf("resourceHoldersByPortJson").back().arguments.at(0)), 70000U);
  holders = rig.sections().holders();
  EXPECT_EQ(holders.value("shape").toString(), QStringLiteral("error"));
  EXPECT_EQ(holders.value("error").toString(), QStringLiteral("port must be between 1 and 65535"));
  // The old report is gone from the application state itself, not merely hidden behind the error
  // shape.
  EXPECT_FALSE(rig.held.state().resourceHolders().has_value());

  // Twenty holders list twelve.
  rig.engine().answers.reports["resourceHoldersByPortJson"] = answerOf(sectionsHolders("80", 20));
  // A plus sign before digits is accepted, while the lone "+" above started nothing.
  rig.lookup(QStringLiteral("+80"), true);
  rig.run();
  holders = rig.sections().holders();
  // The summary counts every holder in the report, although the rows below it are cut off.
  EXPECT_EQ(holders.value("summary").toString(), QStringLiteral("20 holders of 80"));
  EXPECT_EQ(holders.value("rows").toList().size(), 12);
}

TEST(InspectionSectionsLookup, FilePathsAndPivots) {
  SectionsRig rig;
  // Begins with an ideographic space and ends with a tab, so trimming has to cover Unicode blanks.
  // The inner spaces and the semicolon belong to the path and arrive in a single argument.
  rig.lookup(QStringLiteral("\u3000/tmp/a b;rm -rf ~\t"), false);
  rig.run();
  auto calls = rig.engine().callsOf("resourceHoldersByFileJson");
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(std::get<std::string>(calls[0].arguments.at(0)), "/tmp/a b;rm -rf ~") << "trimmed, nothing else";
  EXPECT_EQ(rig.panel.holderQuery(), QStringLiteral("\u3000/tmp/a b;rm -rf ~\t")) << "the field keeps its text";

  // A pivot does the whole job of the rig's lookup(): it sets the kind, fills the field and starts
  // the request. The previous lookup was for a file, so the kind really has to flip here. The
  // local port 52344 is taken, not the remote 5223.
  rig.sections().pivotToHolders(QStringLiteral("10.0.0.2:52344->192.0.2.20:5223"), QStringLiteral("IPv4"), true);
  EXPECT_TRUE(rig.panel.holderQueryIsPort());
  EXPECT_EQ(rig.panel.holderQuery(), QStringLiteral("52344"));
  rig.run();
  calls = rig.engine().callsOf("resourceHoldersByPortJson");
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(std::get<std::uint32_t>(calls[0].arguments.at(0)), 52344U);

  // With no port to extract, the whole name goes into the field so the user can see and edit it,
  // and the call count stays at 1.
  rig.sections().pivotToHolders(QStringLiteral("*:*"), QStringLiteral("IPv4"), true);
  rig.run();
  EXPECT_EQ(rig.panel.holderQuery(), QStringLiteral("*:*"));
  EXPECT_EQ(rig.engine().callsOf("resourceHoldersByPortJson").size(), 1U) << "no usable port: no lookup";

  // A row that is not a socket switches the kind back to file and passes its name on unchanged,
  // markup characters included.
  rig.sections().pivotToHolders(QStringLiteral("/tmp/<img src=x>"), QStringLiteral("REG"), false);
  rig.run();
  EXPECT_FALSE(rig.panel.holderQueryIsPort());
  EXPECT_EQ(rig.panel.holderQuery(), QStringLiteral("/tmp/<img src=x>"));
  EXPECT_EQ(std::get<std::string>(rig.engine().callsOf("resourceHoldersByFileJson").back().arguments.at(0)),
            "/tmp/<img src=x>");
}

// Three different numbers are kept apart: 180 resources exist, 100 were returned and 40 rows are
// listed. The header speaks of the first two and must not follow the row limit or the filters.
TEST(InspectionSectionsLookup, FortyRowsUnderTheReportsOwnCounts) {
  SectionsRig rig;
  auto report = sectionsResources();
  report.resources.clear();
  report.resourceCount = 180;
  report.returned = 100;
  report.fileCount = 170;
  report.socketCount = 10;
  for (int i = 0; i < 100; ++i) {
    ProcessOpenResourceModel resource;
    resource.fd = std::to_string(3 + i) + "r";
    resource.resourceType = "REG";
    resource.name = "/data/part-" + std::to_string(i);
    report.resources.push_back(resource);
  }
  rig.engine().answers.reports["processOpenResourcesJson"] = answerOf(report);
  rig.panel.openResources(200);
  rig.run();
  // The filter drops the no-break space and the tab and ignores case, so "PART" matches all 100
  // names such as "/data/part-0"; the 40 rows are then the limit at work, not the filter.
  rig.panel.setOpenResourceFilter(QStringLiteral("\u00A0PART\t"));
  const auto shown = rig.sections().openResources();
  EXPECT_EQ(shown.value("rows").toList().size(), 40);
  EXPECT_EQ(shown.value("header").toString(), QStringLiteral("170 files \u00B7 10 sockets \u00B7 100/180 shown"));
  // The report states 10 sockets, yet none of the 100 returned entries is one. The list becomes
  // empty while the header keeps the stated counts.
  rig.panel.setOpenResourceTypeFilter(OpenResourceTypeFilter::sockets);
  EXPECT_TRUE(rig.sections().openResources().value("rows").toList().isEmpty());
  EXPECT_EQ(rig.sections().openResources().value("header").toString(),
            QStringLiteral("170 files \u00B7 10 sockets \u00B7 100/180 shown"));
}

// Each section's signal, counted by its property's name; cleared as it is read.
struct SectionSignals {
  // Held by pointer because a QSignalSpy is a QObject and cannot be copied or moved into the map.
  std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
  explicit SectionSignals(QObject& sections) {
    const QMetaObject* meta = sections.metaObject();
    for (const char* name : {"networkConnections", "reputation", "inspection", "openResources", "holders", "sample"}) {
      // The notify signal is found through the meta object, so the names above must be spelled
      // exactly like the properties. Sections sharing one signal would show up here together,
      // which the single-name expectations below rule out.
      spies[name] = std::make_unique<QSignalSpy>(&sections, meta->property(meta->indexOfProperty(name)).notifySignal());
    }
  }
  // The sections that signalled since the last call.
  std::set<std::string> take() {
    // Names are collected, not counts: a section that signals twice, say for loading and then for
    // its report, appears once.
    std::set<std::string> out;
    for (auto& [name, spy] : spies) {
      if (spy->count() > 0) out.insert(name);
      spy->clear();
    }
    return out;
  }
};

// The steps build on one another: every change is made to the entity or panel the previous step
// left behind, so the difference is one thing at a time. Reordering them changes what each take()
// should return.
TEST(InspectionSectionsRedraw, ASectionSignalsOnlyWhenWhatItReadsChanges) {
  SectionsRig rig;
  rig.engine().answers.reports["processInspectJson"] = answerOf(sectionsInspection("root"));
  rig.engine().answers.reports["processOpenResourcesJson"] = answerOf(sectionsResources());
  rig.panel.inspect(200);
  rig.panel.openResources(200);
  rig.run();
  // Preconditions for the later switch to pid 201: with another pid selected or no report shown,
  // that step would prove nothing.
  ASSERT_EQ(rig.panel.selectedPID(), std::optional<std::uint32_t>(200));
  ASSERT_TRUE(rig.sections().inspection().value("shown").toBool());
  // Attached after the first reports have arrived, so their signals are not counted.
  SectionSignals signals(rig.sections());
  using Names = std::set<std::string>;

  // Each section reads again only for its own change: the view rebuilds what it is told to.
  auto entity = sectionsEntity();
  entity.metrics.cpu_percent = 40;
  entity.components[0].cpu_percent = 40;
  rig.panel.setInputs(entity, {entity}, std::nullopt);
  // Run before reading, so that a signal sent late by some follow-up work would be caught as well.
  rig.run();
  EXPECT_EQ(signals.take(), Names{}) << "a snapshot that only moves the CPU";
  // Drops the thirteenth connection. The twelve listed rows stay the same, but the "+1 more" line
  // no longer applies, so the section has to signal.
  entity.network_connections.pop_back();
  rig.panel.setInputs(entity, {entity}, std::nullopt);
  // Read without run(): the signal is sent while setInputs is still executing, not by later engine
  // work.
  EXPECT_EQ(signals.take(), Names{"networkConnections"});
  // The entity still lacks the thirteenth connection, as in the previous input, so the reputation
  // is the sole difference: detections go from 5 to 6.
  entity.binary_reputation->malicious = 4;
  rig.panel.setInputs(entity, {entity}, std::nullopt);
  EXPECT_EQ(signals.take(), Names{"reputation"});
  rig.panel.setOpenResourceFilter(QStringLiteral("server"));
  EXPECT_EQ(signals.take(), Names{"openResources"});
  // This text stays in the field and is what the lookup at the end of the test uses, after the
  // selected pid has changed.
  rig.panel.setHolderQuery(QStringLiteral("8080"));
  rig.panel.setActionReason(QStringLiteral("stuck"));
  rig.panel.previewAction(ProcessActionKind::suspend, 200);
  rig.run();
  EXPECT_EQ(signals.take(), Names{}) << "a holder query, a reason, a preview of the same pid";
  // Same pid, and a report that differs in its user only.
  rig.engine().answers.reports["processInspectJson"] = answerOf(sectionsInspection("dev"));
  rig.panel.inspect(200);
  rig.run();
  EXPECT_EQ(signals.take(), Names{"inspection"});
  rig.panel.selectProcessForNavigation(201);
  // These three show reports kept per pid, and 201 has none yet. Holders are absent from the set
  // because a lookup does not belong to the selected pid. The extra parentheses keep the macro
  // from splitting the braces at their commas.
  EXPECT_EQ(signals.take(), (Names{"inspection", "openResources", "sample"})) << "another pid, its reports";
  EXPECT_FALSE(rig.sections().inspection().value("shown").toBool());
  rig.engine().answers.reports["resourceHoldersByPortJson"] = answerOf(sectionsHolders("8080", 1));
  rig.sections().runHolderLookup();
  rig.run();
  EXPECT_EQ(signals.take(), Names{"holders"});
}

// The return value tells whether the link was passed on. A refused scheme must return false and
// also leave the opener uncalled, so both are checked.
TEST(InspectionSectionsLookup, ReputationLinkOnlyThroughTheOpener) {
  SectionsRig rig;
  EXPECT_FALSE(rig.sections().openReputationLink(QStringLiteral("javascript:alert(1)")));
  EXPECT_FALSE(rig.sections().openReputationLink(QStringLiteral("file:///etc/passwd")));
  EXPECT_TRUE(rig.opened.empty());
  EXPECT_TRUE(rig.sections().openReputationLink(QString::fromLatin1(kSectionsReputationLink)));
  ASSERT_EQ(rig.opened.size(), 1U);
  EXPECT_EQ(rig.opened[0], QUrl(QString::fromLatin1(kSectionsReputationLink)));
}

// The model starts as null and is set from C++ once the item exists, so the panel also has to load
// without one. The width follows the window; the height is left to the panel.
constexpr const char* kSectionsHost = R"(
import QtQuick
import Halvern.ProcessOperatorPanel

Item {
    id: host
    property QtObject model: null
    ProcessOperatorPanel {
        objectName: "panel"
        width: host.width
        model: host.model
    }
}
)";

// The rig is declared before the harness and so outlives it: the loaded item points to the rig's
// panel until the harness is gone.
struct SectionsScreen {
  SectionsRig rig;
  ViewHarness harness;
  QQuickWindow* window = nullptr;

  explicit SectionsScreen(QSize size = {344, 2400}) {
    window = harness.loadItem(kSectionsHost, size);
    // Loading can fail and leave window null. The helpers below use it unchecked, so every test
    // asserts it first.
    if (window == nullptr) return;
    // The front child is the host item of the QML above. The model is wrapped as a plain QObject
    // pointer to fit the property's QtObject type.
    window->contentItem()->childItems().front()->setProperty("model", QVariant::fromValue<QObject*>(&rig.panel));
    settle();
  }
  void settle() { harness.settle(window); }
  // The engine's answers come first and the view settles afterwards; the other way round, a check
  // would see the screen from before the report.
  void run() {
    rig.run();
    settle();
  }
  // Null when no item has the name, which a test may expect; callers that use the result directly
  // rely on it being there.
  QQuickItem* named(const QString& name) { return findNamed(window->contentItem(), name); }
  bool shows(const QString& name) {
    QQuickItem* item = named(name);
    // isVisible is false as soon as an ancestor is hidden, so a row inside a closed group does not
    // count as shown.
    return item != nullptr && item->isVisible();
  }
  // Inner names such as "metricValue" repeat across cells, so the search starts inside the outer
  // item. A missing item gives an empty string, so a comparison with a non-empty text also proves
  // that both items exist.
  QString textIn(const QString& outer, const QString& inner) {
    QQuickItem* item = named(outer);
    QQuickItem* text = item ? findNamed(item, inner) : nullptr;
    return text ? text->property("text").toString() : QString();
  }
  // The centre is converted to scene coordinates because the click is sent to the window. The item
  // must exist and lie within the window's size.
  void click(QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    settle();
  }
  // Keys go to whichever item has the focus, so the field has to be clicked first. Text already
  // there is kept unless it is selected.
  void type(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) QTest::keyClick(window, *c);
    settle();
  }
  // Tries every index up to the limit instead of stopping at a gap, so surplus rows are noticed
  // too. The limit must stay above the number expected.
  int visibleRows(const QString& prefix, int limit = 60) {
    int count = 0;
    for (int i = 0; i < limit; ++i) count += shows(prefix + QString::number(i)) ? 1 : 0;
    return count;
  }
};

TEST(InspectionSectionsView, ConnectionsReputationAndTheFullInspection) {
  SectionsScreen view;
  ASSERT_NE(view.window, nullptr);
  EXPECT_TRUE(view.shows(QStringLiteral("networkConnectionsSection")));
  EXPECT_EQ(view.visibleRows(QStringLiteral("connectionRow-")), 12);
  EXPECT_EQ(view.named(QStringLiteral("connectionsMore"))->property("text").toString(), QStringLiteral("+1 more"));
  // An empty protocol is shown as a dash, not as a blank cell.
  EXPECT_EQ(view.textIn(QStringLiteral("connectionRow-0"), QStringLiteral("connectionProtocol")),
            QStringLiteral("\u2014"));
  // Without a remote end the row shows the local one alone: 8080 + 1 for the second connection.
  EXPECT_EQ(view.textIn(QStringLiteral("connectionRow-1"), QStringLiteral("selectableText")),
            QStringLiteral("127.0.0.1:8081"));
  EXPECT_EQ(view.textIn(QStringLiteral("reputationStatus"), QStringLiteral("statusText")),
            QStringLiteral("Flagged as malicious by 5 engine(s)."));
  EXPECT_EQ(view.textIn(QStringLiteral("reputationCell-Detections"), QStringLiteral("metricValue")),
            QStringLiteral("5/70"));
  view.click(view.named(QStringLiteral("reputationLink")));
  ASSERT_EQ(view.rig.opened.size(), 1U) << "the link reaches the opener";

  view.rig.engine().answers.reports["processInspectJson"] = answerOf(sectionsInspection("root"));
  view.rig.panel.inspect(200);
  view.run();
  ASSERT_TRUE(view.shows(QStringLiteral("inspectionContent")));
  EXPECT_EQ(view.textIn(QStringLiteral("inspectionHeader"), QStringLiteral("sectionDetail")), QStringLiteral("alive"));
  EXPECT_EQ(view.textIn(QStringLiteral("cell-CPU"), QStringLiteral("metricValue")), QStringLiteral("12.3%"));
  EXPECT_EQ(view.textIn(QStringLiteral("cell-Children"), QStringLiteral("metricValue")), QStringLiteral("201, 202"));
  QQuickItem* command = findNamed(view.named(QStringLiteral("commandLine")), QStringLiteral("monospaceText"));
  EXPECT_EQ(command->property("text").toString(), QStringLiteral("/usr/bin/server --port 8080 <b>bold</b>"));
  // The text property reads the same however it is drawn, so the format has to be checked
  // separately: a rich format would swallow the tags and show bold text.
  EXPECT_EQ(command->property("textFormat").toInt(), Qt::PlainText);
  for (const char* block : {"bundleBlock", "signatureBlock", "capabilitiesGroup", "startupBlock", "environmentGroup",
                            "librariesGroup", "safetyNote"}) {
    EXPECT_TRUE(view.shows(QString::fromLatin1(block))) << block;
  }
  // The note appears as the detail of the environment group's header, checked below, and not a
  // second time as a line of its own.
  EXPECT_FALSE(view.shows(QStringLiteral("environmentNote")));
  EXPECT_EQ(view.textIn(QStringLiteral("cell-App ID"), QStringLiteral("metricValue")),
            QStringLiteral("org.example.Server"));
  // The short version comes first, with the full version in parentheses.
  EXPECT_EQ(view.textIn(QStringLiteral("cell-Version"), QStringLiteral("metricValue")), QStringLiteral("2.1 (2100)"));
  EXPECT_EQ(view.textIn(QStringLiteral("cell-Type"), QStringLiteral("metricValue")), QStringLiteral("Debian package"));
  EXPECT_EQ(view.named(QStringLiteral("cell-Verified package")), nullptr) << "never sent on Linux";
  EXPECT_EQ(view.textIn(QStringLiteral("startupBlock"), QStringLiteral("sectionDetail")),
            QStringLiteral("systemd service"));
  EXPECT_EQ(view.textIn(QStringLiteral("environmentGroup"), QStringLiteral("disclosureDetail")),
            QStringLiteral("1 value redacted"));
  EXPECT_EQ(view.textIn(QStringLiteral("librariesGroup"), QStringLiteral("disclosureDetail")),
            QStringLiteral("120 total \u00B7 7 3rd-party \u00B7 2 injected"));

  // The groups start closed; one opened stays open across a new report of the pid.
  for (const char* group : {"capabilitiesGroup", "environmentGroup", "librariesGroup"}) {
    // Every group has a body of this same name, so it is looked up inside its own group.
    EXPECT_FALSE(findNamed(view.named(QString::fromLatin1(group)), QStringLiteral("disclosureBody"))->isVisible())
        << group;
  }
  view.click(findNamed(view.named(QStringLiteral("environmentGroup")), QStringLiteral("disclosureHeader")));
  // Opened so that the injected library's row becomes visible; the capabilities group is left
  // closed for the comparison after the next report.
  view.click(findNamed(view.named(QStringLiteral("librariesGroup")), QStringLiteral("disclosureHeader")));
  EXPECT_TRUE(view.shows(QStringLiteral("environmentRow-API_TOKEN")));
  EXPECT_TRUE(view.textIn(QStringLiteral("libraryRow-2"), QStringLiteral("libraryInjected")) == "INJECTED");
  view.harness.screenshot(view.window, "process-inspection-sections-inspection");

  view.rig.engine().answers.reports["processInspectJson"] = answerOf(sectionsInspection("dev"));
  view.rig.panel.inspect(200);
  view.run();
  // Proves that the second report has reached the view; without this, the check that the group is
  // still open could pass on the old content.
  EXPECT_EQ(view.textIn(QStringLiteral("cell-User"), QStringLiteral("metricValue")), QStringLiteral("dev"));
  EXPECT_TRUE(view.shows(QStringLiteral("environmentRow-API_TOKEN"))) << "still open after the new report";
  EXPECT_FALSE(findNamed(view.named(QStringLiteral("capabilitiesGroup")), QStringLiteral("disclosureBody"))
                   ->isVisible());
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(InspectionSectionsView, OpenResourcesFilteredByTypingWithHoldersAndASample) {
  SectionsScreen view({344, 1500});
  ASSERT_NE(view.window, nullptr);
  view.rig.engine().answers.reports["processOpenResourcesJson"] = answerOf(sectionsResources());
  view.rig.panel.openResources(200);
  view.run();
  ASSERT_TRUE(view.shows(QStringLiteral("openResourcesContent")));
  EXPECT_EQ(view.textIn(QStringLiteral("openResourcesHeader"), QStringLiteral("sectionDetail")),
            QStringLiteral("3 files \u00B7 2 sockets \u00B7 5/5 shown"));
  EXPECT_EQ(view.visibleRows(QStringLiteral("resourceRow-")), 5);
  // The third entry of the fixture, a path that looks like an image tag. As with the command line,
  // both the text and its plain format matter.
  QQuickItem* literal = findNamed(view.named(QStringLiteral("resourceRow-2")), QStringLiteral("resourceName"));
  EXPECT_EQ(literal->property("text").toString(), QStringLiteral("/tmp/<img src=x>"));
  EXPECT_EQ(literal->property("textFormat").toInt(), Qt::PlainText);
  // The row says "socket" where the report's own type is "IPv4".
  EXPECT_EQ(view.textIn(QStringLiteral("resourceRow-0"), QStringLiteral("resourceType")), QStringLiteral("socket"));

  QQuickItem* field = view.named(QStringLiteral("openResourceFilterField"));
  view.click(field);
  view.type("server");
  view.settle();
  EXPECT_EQ(view.rig.panel.openResourceFilter(), QStringLiteral("server"));
  EXPECT_EQ(view.visibleRows(QStringLiteral("resourceRow-")), 2);
  // Indexes are given anew after filtering: this file was row 3 in the full list and is row 0 now.
  EXPECT_EQ(view.textIn(QStringLiteral("resourceRow-0"), QStringLiteral("resourceName")),
            QStringLiteral("/usr/share/server/data.db"));

  // A socket row's pivot looks up its local port; the holders show under the lookup.
  view.rig.panel.setOpenResourceFilter(QStringLiteral("tcp"));
  view.settle();
  view.rig.engine().answers.reports["resourceHoldersByPortJson"] = answerOf(sectionsHolders("8080", 1));
  view.click(findNamed(view.named(QStringLiteral("resourceRow-0")), QStringLiteral("pivotButton")));
  view.run();
  EXPECT_EQ(view.named(QStringLiteral("holderQueryField"))->property("text").toString(), QStringLiteral("8080"));
  EXPECT_EQ(view.named(QStringLiteral("holdersSummary"))->property("text").toString(),
            QStringLiteral("1 holder of 8080"));
  EXPECT_TRUE(view.shows(QStringLiteral("holderRow-0")));
  EXPECT_EQ(view.textIn(QStringLiteral("holderRow-0"), QStringLiteral("holderPid")), QStringLiteral("pid 300"));
  view.harness.screenshot(view.window, "process-inspection-sections-open-resources");

  // Return in the field submits; the refusal shows as the warning line.
  view.rig.engine().answers.reports["resourceHoldersByPortJson"] = errorAnswer("port must be between 1 and 65535");
  QQuickItem* query = view.named(QStringLiteral("holderQueryField"));
  view.click(query);
  // Selects the "8080" left by the pivot, so the typed number replaces it instead of being
  // inserted into it.
  QTest::keySequence(view.window, QKeySequence::SelectAll);
  view.type("70000");
  QTest::keyClick(view.window, Qt::Key_Return);
  view.run();
  EXPECT_EQ(view.textIn(QStringLiteral("holdersError"), QStringLiteral("statusText")),
            QStringLiteral("port must be between 1 and 65535"));
  // The refusal takes the place of the earlier summary; an outdated holder must not stand beside
  // the error.
  EXPECT_FALSE(view.shows(QStringLiteral("holdersSummary")));

  ProcessSampleReportModel sample;
  sample.pid = 200;
  sample.durationSeconds = 3;
  sample.threadCount = 6;
  sample.summary = "Mostly waiting in poll().";
  // Six stacks exceed the four that the view lists, while its header still states six. Sample
  // counts fall from 100 to 95, so the list is already in descending order.
  for (int i = 0; i < 6; ++i) {
    SampledStackReportModel stack;
    stack.threadLabel = "thread-" + std::to_string(i);
    stack.sampleCount = static_cast<std::uint32_t>(100 - i);
    stack.topFrames = {"poll", "main"};
    stack.classification = "idle";
    sample.topStacks.push_back(stack);
  }
  view.rig.engine().answers.reports["processSampleJson"] = answerOf(sample);
  view.rig.panel.sample(200);
  view.run();
  EXPECT_EQ(view.textIn(QStringLiteral("sampleContent"), QStringLiteral("sectionDetail")),
            QStringLiteral("3s \u00B7 6 sampled stacks"));
  EXPECT_EQ(view.visibleRows(QStringLiteral("sampleStack-")), 4);
  view.harness.screenshot(view.window, "process-inspection-sections-sample");
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

// A port text that cannot be read says what and where under the field and marks it, starts
// no lookup and leaves the last holders; the text once it reads clears both.
TEST(InspectionSectionsView, AnUnreadablePortSaysWhyAndKeepsTheHolders) {
  SectionsScreen view({344, 1500});
  ASSERT_NE(view.window, nullptr);
  view.rig.engine().answers.reports["processOpenResourcesJson"] = answerOf(sectionsResources());
  view.rig.panel.openResources(200);
  view.run();
  view.rig.engine().answers.reports["resourceHoldersByPortJson"] = answerOf(sectionsHolders("8080", 1));
  QQuickItem* query = view.named(QStringLiteral("holderQueryField"));
  ASSERT_NE(query, nullptr);
  view.click(query);
  view.type("8080");
  QTest::keyClick(view.window, Qt::Key_Return);
  view.run();
  ASSERT_EQ(view.named(QStringLiteral("holdersSummary"))->property("text").toString(), QStringLiteral("1 holder of 8080"));
  // Forgets the successful lookup, so the empty call lists expected from here on speak for the bad
  // text and the editing alone. The stored answer remains in place.
  view.rig.engine().clearCalls();

  // The field still has the focus after Return, so this continues the text to "8080/tcp".
  view.type("/tcp");
  view.click(view.named(QStringLiteral("findHoldersButton")));
  view.run();
  EXPECT_TRUE(view.rig.engine().callsOf("resourceHoldersByPortJson").empty()) << "no lookup starts";
  // Names the first character that does not fit and its position counted from 1: four digits, then
  // the slash at column 5.
  EXPECT_EQ(view.textIn(QStringLiteral("holderQueryError"), QStringLiteral("statusText")),
            QStringLiteral("Not a port number: \u201c/\u201d at column 5"));
  EXPECT_TRUE(view.shows(QStringLiteral("holderQueryMark")));
  // The border is a grouped property and arrives as an object of its own, so the colour takes a
  // second read.
  EXPECT_EQ(view.named(QStringLiteral("holderQueryMark"))->property("border").value<QObject*>()->property("color").value<QColor>(),
            HalvernDesign::shared().statusError());
  EXPECT_EQ(view.named(QStringLiteral("holdersSummary"))->property("text").toString(), QStringLiteral("1 holder of 8080"))
      << "the last holders stay";
  view.harness.screenshot(view.window, "process-inspection-sections-port-error");

  // Editing follows the text: a shorter bad text still says why, a good text clears it.
  view.click(query);
  // The click may put the cursor anywhere in the text; End makes the backspaces remove characters
  // from the tail.
  QTest::keyClick(view.window, Qt::Key_End);
  QTest::keyClick(view.window, Qt::Key_Backspace);
  QTest::keyClick(view.window, Qt::Key_Backspace);
  QTest::keyClick(view.window, Qt::Key_Backspace);
  view.settle();
  // Three backspaces take "tcp" away and leave the slash, still at column 5, so the message does
  // not change.
  EXPECT_EQ(view.rig.panel.holderQuery(), QStringLiteral("8080/"));
  EXPECT_EQ(view.textIn(QStringLiteral("holderQueryError"), QStringLiteral("statusText")),
            QStringLiteral("Not a port number: \u201c/\u201d at column 5"));
  // Removes the slash. The text is a port again, and the message and the mark go without another
  // submit.
  QTest::keyClick(view.window, Qt::Key_Backspace);
  view.settle();
  EXPECT_EQ(view.rig.panel.holderQuery(), QStringLiteral("8080"));
  EXPECT_FALSE(view.shows(QStringLiteral("holderQueryError")));
  EXPECT_FALSE(view.shows(QStringLiteral("holderQueryMark")));
  EXPECT_TRUE(view.rig.engine().callsOf("resourceHoldersByPortJson").empty()) << "editing looks nothing up";
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

// The list is kept by hand: a symbol newly used by a section has to be added here to be covered.
TEST(InspectionSectionsView, EverySymbolTheSectionsNameHasAGlyph) {
  for (const char* name : {"exclamationmark.octagon.fill", "exclamationmark.triangle.fill", "exclamationmark.triangle",
                           "questionmark.circle", "lock.shield", "shippingbox", "info.circle", "shield.lefthalf.filled",
                           "arrow.up.right.circle", "chevron.right", "chevron.down"}) {
    EXPECT_TRUE(symbolGlyph(name).has_value()) << name;
  }
}

}  // namespace
}  // namespace halvern_ui::testing
