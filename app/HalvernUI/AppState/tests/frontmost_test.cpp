/*
 * Checks how the application in front is probed, turned into a signature and passed to the engine,
 * with scripted permissions, a fake engine and a clock the tests move by hand. A publish reads the
 * application, reuses or reads its window title, and sends an update only when the joined
 * signature differs from the last one published. The same observation is laid over the snapshot
 * shown, and again over a newer one that a refresh takes in. Starting the state connects it to
 * application and workspace activations; after stopping, application changes no longer reach it.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>

#include "test_support.h"

namespace halvern_ui::testing {
namespace {

using Argument = FakeMonitorEngine::Argument;
using halvern_bridge::FrontmostAppObservation;

FrontmostAppObservation editor() { return {42, "Editor", "editor", "/usr/bin/editor", {}}; }

// Gives the newest update only, so after a publish that sent nothing it yields the one before.
// There must have been at least one, as back() on an empty list is undefined.
halvern_bindings::FrontmostAppState sentState(const FakeMonitorEngine& engine) {
  const auto calls = engine.callsOf("updateFrontmostAppState");
  return std::get<halvern_bindings::FrontmostAppState>(calls.back().arguments.at(0));
}

TEST(Frontmost, SignaturesJoinTheFieldsWithTheUnitSeparator) {
  const std::string base = AppState::frontmostBaseSignature("Editor", std::nullopt, "/bin/ed");
  // Absent values leave their place empty but keep the separator, so a missing bundle id cannot be
  // taken for a missing path. A hex escape runs on through hex digits: a title beginning with a to
  // f would need its literal split after the 1F.
  EXPECT_EQ(base, "Editor\x1F\x1F/bin/ed");
  EXPECT_EQ(AppState::frontmostFullSignature(base, std::nullopt), "Editor\x1F\x1F/bin/ed\x1F");
  EXPECT_EQ(AppState::frontmostFullSignature(base, "notes.txt"), "Editor\x1F\x1F/bin/ed\x1Fnotes.txt");
}

TEST(Frontmost, AForcedProbePublishesWithAFreshTitleAndShowsItAtOnce) {
  StateRig rig;
  rig.permissions.frontmost = editor();
  rig.permissions.title = "notes.txt";
  QSignalSpy snapshot(rig.state.get(), &AppState::snapshotChanged);
  rig.state->publishFrontmostState(true);
  EXPECT_FALSE(rig.permissions.askedForTitle);
  EXPECT_EQ(rig.permissions.titleCalls, 1);
  const auto sent = sentState(*rig.engine);
  EXPECT_EQ(sent.app_name, "Editor");
  EXPECT_EQ(sent.bundle_id, "editor");
  EXPECT_EQ(sent.executable_path, "/usr/bin/editor");
  EXPECT_EQ(sent.window_title, "notes.txt");
  EXPECT_EQ(sent.captured_at_millis, kNowMillis);
  EXPECT_EQ(rig.state->snapshot().host.frontmost_app_name, "Editor");
  EXPECT_EQ(rig.state->snapshot().host.frontmost_window_title, "notes.txt");
  EXPECT_EQ(snapshot.count(), 1);

  // The same observation again changes nothing for the engine.
  rig.state->publishFrontmostState(true);
  // The signature is equal, so the forced probe sends no second update and the snapshot does not
  // signal again; force lifts the time limits, not this comparison.
  EXPECT_EQ(rig.engine->callsOf("updateFrontmostAppState").size(), 1u);
  EXPECT_EQ(snapshot.count(), 1);
}

TEST(Frontmost, UnforcedProbesComeAtMostEverySecondAndTitlesEveryFive) {
  StateRig rig;
  rig.permissions.frontmost = editor();
  rig.permissions.title = "a";
  rig.state->publishFrontmostState(false);
  EXPECT_EQ(rig.permissions.frontmostCalls, 1);
  rig.clock.advance(std::chrono::milliseconds(999));
  rig.state->publishFrontmostState(false);
  EXPECT_EQ(rig.permissions.frontmostCalls, 1);

  // Same application: the published title stands in until 5 s have passed.
  rig.permissions.title = "b";
  // Now 1,000 ms after the first probe, so the application is read again, but the title is only 1
  // s old and "a" stays, which sends nothing. Four seconds later it is 5 s old, "b" is read and
  // the second update goes out.
  rig.clock.advance(std::chrono::milliseconds(1));
  rig.state->publishFrontmostState(false);
  EXPECT_EQ(rig.permissions.frontmostCalls, 2);
  EXPECT_EQ(rig.permissions.titleCalls, 1);
  rig.clock.advance(4s);
  rig.state->publishFrontmostState(false);
  EXPECT_EQ(rig.permissions.titleCalls, 2);
  EXPECT_EQ(sentState(*rig.engine).window_title, "b");
  EXPECT_EQ(rig.engine->callsOf("updateFrontmostAppState").size(), 2u);
}

TEST(Frontmost, AnotherApplicationGetsAFreshTitleAtOnce) {
  StateRig rig;
  rig.permissions.frontmost = editor();
  rig.permissions.title = "a";
  rig.state->publishFrontmostState(false);
  rig.clock.advance(1s);
  rig.permissions.frontmost = FrontmostAppObservation{7, "Shell", std::nullopt, std::nullopt, {}};
  rig.permissions.title = "~";
  rig.state->publishFrontmostState(false);
  EXPECT_EQ(rig.permissions.titleCalls, 2);
  const auto sent = sentState(*rig.engine);
  EXPECT_EQ(sent.app_name, "Shell");
  EXPECT_FALSE(sent.bundle_id);
  EXPECT_FALSE(sent.executable_path);
  EXPECT_EQ(rig.state->plainFields().lastPublishedFrontmostSignature, "Shell\x1F\x1F\x1F~");
}

TEST(Frontmost, AnUnreadableTitleIsSentAsNone) {
  StateRig rig;
  rig.permissions.frontmost = editor();
  rig.permissions.title = "secret";
  rig.state->publishFrontmostState(true);
  rig.permissions.canReadTitle = false;
  // The title is not read at all, and the signature without it differs from the published one, so
  // an update goes out that removes the old title.
  rig.state->publishFrontmostState(true);
  EXPECT_EQ(rig.permissions.titleCalls, 1);
  EXPECT_FALSE(sentState(*rig.engine).window_title);
  EXPECT_FALSE(rig.state->snapshot().host.frontmost_window_title);
}

TEST(Frontmost, NoFrontmostApplicationClearsOnce) {
  StateRig rig;
  rig.state->publishFrontmostState(true);  // nothing published yet: nothing to clear
  EXPECT_TRUE(rig.engine->callsOf("clearFrontmostAppState").empty());
  rig.permissions.frontmost = editor();
  rig.state->publishFrontmostState(true);
  rig.permissions.frontmost.reset();
  rig.state->publishFrontmostState(true);
  // The clear above has reset the published signature, so this publish finds nothing left to
  // clear.
  rig.state->publishFrontmostState(true);
  EXPECT_EQ(rig.engine->callsOf("clearFrontmostAppState").size(), 1u);
  EXPECT_FALSE(rig.state->snapshot().host.frontmost_app_name);
  EXPECT_FALSE(rig.state->plainFields().lastPublishedFrontmostSignature);
  EXPECT_FALSE(rig.state->plainFields().lastPublishedFrontmostAppName);
}

TEST(Frontmost, ARelaunchUnderTheSameNameAndPathIsNoChange) {
  StateRig rig;
  rig.permissions.frontmost = editor();
  rig.state->publishFrontmostState(true);
  // The process id is no part of the signature.
  rig.permissions.frontmost->processIdentifier = 43;
  rig.state->publishFrontmostState(true);
  EXPECT_EQ(rig.engine->callsOf("updateFrontmostAppState").size(), 1u);
}

TEST(Frontmost, EveryTickOverlaysThePublishedObservation) {
  StateRig rig;
  rig.permissions.frontmost = editor();
  rig.permissions.title = "t";
  rig.state->publishFrontmostState(true);
  SystemSnapshot next = snapshotOf(6, kNowMillis);
  next.host.frontmost_app_name = "Engine's idea";
  rig.engine->publish(next);
  // The newer snapshot is taken in, but its own name for the application in front gives way to the
  // published one.
  rig.state->refresh(false);
  EXPECT_EQ(rig.state->snapshot().sequence, 6u);
  EXPECT_EQ(rig.state->snapshot().host.frontmost_app_name, "Editor");
  EXPECT_EQ(rig.state->snapshot().host.frontmost_window_title, "t");
}

TEST(Frontmost, ReturningToTheApplicationPublishesAndRefreshesForced) {
  StateRig rig;
  rig.state->start();
  rig.permissions.frontmost = FrontmostAppObservation{1, "Halvern", "org.halvern.Halvern", "/usr/bin/halvern", {}};
  rig.permissions.canReadTitle = false;  // the application itself
  rig.engine->clearCalls();
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(rig.state->plainFields().appIsActive);
  EXPECT_TRUE(rig.engine->calls().empty());
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(rig.state->plainFields().appIsActive);
  // The publish comes before the refresh, so the refresh already overlays the new observation. The
  // calls after latestSnapshotIfNewer are those a forced refresh adds; the unforced one in the
  // next test stops there.
  EXPECT_EQ(rig.methods(),
            (std::vector<std::string>{"updateFrontmostAppState", "latestSnapshotIfNewer",
                                      "latestSnapshot", "latestRuntimeLagMetrics",
                                      "diagnosticsOverview", "historyRangeSummary"}));
  EXPECT_FALSE(sentState(*rig.engine).window_title);
  // Once stopped, the application's notifications reach nothing.
  rig.state->stop();
  rig.engine->clearCalls();
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  // A state still connected would have turned this false.
  EXPECT_TRUE(rig.state->plainFields().appIsActive);
}

TEST(Frontmost, AWorkspaceActivationProbesForcedAndRefreshesUnforced) {
  StateRig rig;
  rig.state->start();
  rig.permissions.frontmost = editor();
  rig.engine->clearCalls();
  rig.observers.latest();
  EXPECT_EQ(rig.methods(), (std::vector<std::string>{"updateFrontmostAppState", "latestSnapshotIfNewer"}));
}

}  // namespace
}  // namespace halvern_ui::testing
