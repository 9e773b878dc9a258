// Anomaly and timeline notifications, the withheld summary and the snoozes, over a
// recording notifier.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "halvern/ui/automation/automation_store.h"
#include "halvern/ui/settings/settings_store.h"
#include "test_support.h"

namespace halvern_ui::testing {
namespace {

using halvern_model::EntitySnapshot;
using halvern_model::TimelineCategory;
using halvern_model::TimelineEvent;
using halvern_model::TimelineSeverity;

// The extra changes are made before the settings are applied, so they take effect in the same
// step. finish() then delivers the notifier's outstanding answers, so the authorization status is
// settled when the helper returns. A test that needs a late answer has to call
// applyNotificationSettings itself.
void applySettings(StateRig<>& rig, bool enabled, const std::function<void(SettingsStore&)>& more = {}) {
  SettingsStore settings(*rig.defaults);
  settings.setNotificationsEnabled(enabled);
  if (more) more(settings);
  rig.state->applyNotificationSettings(settings);
  rig.notifier.finish();
}

// The score goes into friction.total_score, the figure that the anomaly threshold and the message
// body use. The bundle identifier matters to the timeline tests, since snoozes are stored under
// it.
EntitySnapshot entity(std::string id, std::string name, bool anomalous, float score,
                      std::optional<std::string> bundle = std::nullopt) {
  EntitySnapshot e;
  e.entity_id = std::move(id);
  e.display_name = std::move(name);
  e.anomaly_detected = anomalous;
  e.friction.total_score = score;
  e.bundle_id = std::move(bundle);
  return e;
}

// The fixed time 500 reappears at the end of the timeline notification identifiers, as in
// "timeline-thermal:system-500".
TimelineEvent timelineEvent(std::string id, TimelineCategory category, TimelineSeverity severity,
                            std::string title, std::optional<std::string> entityId = std::nullopt,
                            std::string detail = "") {
  return TimelineEvent{std::move(id), 500, category, severity, std::move(entityId), std::move(title), std::move(detail)};
}

// The snapshot must be set before the diff, which takes no argument and works on the state's own.
// An anomaly notifies on its rise, so a test that wants a second one has to show the entity as
// normal in between.
void showEntities(StateRig<>& rig, std::vector<EntitySnapshot> entities) {
  SystemSnapshot snapshot = rig.state->snapshot();
  snapshot.entities = std::move(entities);
  rig.state->setSnapshot(snapshot);
  rig.state->diffAnomalyStates();
}

std::vector<std::string> typesOf(const FakeMonitorEngine& engine) {
  std::vector<std::string> out;
  for (const auto& event : recordedEvents(engine)) out.push_back(event.event_type);
  return out;
}

// ---- Anomalies -------------------------------------------------------------------------

TEST(AppNotificationsAnomaly, NamesThatDifferInCaseAndSpacesShareOneKey) {
  StateRig rig;
  applySettings(rig, true);
  // Applying the settings records events of its own; clearing them makes events[0] the first
  // anomaly.
  rig.engine->clearCalls();
  // The key is the display name, trimmed and in lower case, so "Firefox" and "  firefox \n" both
  // become "firefox" and the second falls into the first one's cooldown. With an empty name the
  // entity id is used instead, and it keeps its case: "C-Id".
  showEntities(rig, {entity("a", "Firefox", true, 80), entity("b", "  firefox \n", true, 90),
                     entity("C-Id", "", true, 75)});
  ASSERT_EQ(rig.notifier.posts.size(), 2u);
  EXPECT_EQ(rig.notifier.posts[0].identifier, "anomaly-firefox");
  EXPECT_EQ(rig.notifier.posts[0].title, "Anomaly Detected");
  EXPECT_EQ(rig.notifier.posts[0].body, "Firefox friction is unusually high (80.0).");
  EXPECT_EQ(rig.notifier.posts[1].identifier, "anomaly-C-Id");
  EXPECT_EQ(typesOf(*rig.engine),
            (std::vector<std::string>{"anomaly-notification-enqueued", "anomaly-notification-suppressed",
                                      "anomaly-notification-enqueued"}));
  const auto events = recordedEvents(*rig.engine);
  EXPECT_EQ(events[0].fields, (std::vector<DiagnosticsField>{
                                  {"notification_key", "firefox"}, {"friction", "80.0"}, {"threshold", "60.0"}}));
  EXPECT_EQ(events[1].fields, (std::vector<DiagnosticsField>{
                                  {"notification_key", "firefox"}, {"cooldown_seconds", "300"}, {"friction", "90.0"}}));
  // The suppressed event names the entity that was held back, not the one whose post started the
  // cooldown.
  EXPECT_EQ(events[1].entity_id, "b");
}

TEST(AppNotificationsAnomaly, TheThresholdBoundaryAndTheCooldown) {
  StateRig rig;
  applySettings(rig, true);
  // Exactly 60 reaches the threshold and the next smaller float does not. NaN must not notify
  // either: it compares false with any number, so a test written as "return if below" would let it
  // through.
  showEntities(rig, {entity("a", "A", true, 60.0f), entity("b", "B", true, std::nextafter(60.0f, 0.0f)),
                     entity("n", "N", true, std::numeric_limits<float>::quiet_NaN())});
  ASSERT_EQ(rig.notifier.posts.size(), 1u);
  EXPECT_EQ(rig.notifier.posts[0].identifier, "anomaly-a");
  // Falls and rises again: within 300 s suppressed, after it posted again.
  showEntities(rig, {entity("a", "A", false, 60)});
  rig.clock.advance(299s);
  showEntities(rig, {entity("a", "A", true, 60)});
  EXPECT_EQ(rig.notifier.posts.size(), 1u);
  EXPECT_EQ(typesOf(*rig.engine).back(), "anomaly-notification-suppressed");
  showEntities(rig, {entity("a", "A", false, 60)});
  // This makes 300 s since the post, and the cooldown is over at exactly that point. The
  // suppressed attempt at 299 s must not have restarted it, or this rise would be held back too.
  rig.clock.advance(1s);
  showEntities(rig, {entity("a", "A", true, 60)});
  EXPECT_EQ(rig.notifier.posts.size(), 2u);
  // A failed post is recorded when its reply comes.
  rig.notifier.postError = "server gone";
  // A new name has a key of its own, so no cooldown keeps this post from being tried.
  showEntities(rig, {entity("z", "Z", true, 70)});
  rig.notifier.finish();
  const auto last = recordedEvents(*rig.engine).back();
  EXPECT_EQ(last.event_type, "anomaly-notification-failed");
  EXPECT_EQ(last.level, DiagnosticsLevel::Error);
  EXPECT_EQ(last.fields.back(), (DiagnosticsField{"error", "server gone"}));
}

TEST(AppNotificationsAnomaly, TwelveEdgesWhileDisabledGiveASummaryAtTheTenth) {
  StateRig rig;
  applySettings(rig, false);
  EXPECT_EQ(rig.state->notificationAuthorizationStatus(), "disabled");
  rig.engine->clearCalls();
  std::vector<EntitySnapshot> entities;
  // A score of 1 is far below the threshold, yet the withheld edges are counted all the same.
  // Numbering from 10 gives each name two digits, so text order and insertion order agree and the
  // preview is the same five names either way.
  for (int i = 0; i < 12; ++i) entities.push_back(entity("e" + std::to_string(i), "App " + std::to_string(10 + i), true, 1));
  showEntities(rig, entities);
  auto events = recordedEvents(*rig.engine);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, "anomaly-notifications-suppressed");
  EXPECT_EQ(events[0].fields, (std::vector<DiagnosticsField>{
                                  {"suppressed_count", "10"},
                                  {"unique_entity_count", "10"},
                                  {"entities_preview", "app 10, app 11, app 12, app 13, app 14"}}));
  EXPECT_TRUE(rig.notifier.posts.empty());
  // The summary at the tenth edge restarts the count, so the last two of the twelve are still
  // waiting.
  EXPECT_EQ(rig.state->plainFields().suppressedAnomalyNotificationCount, 2);
  // Switching notifications on reports the two left over at once instead of waiting for a tenth.
  // The events were not cleared, so the first summary is still events[0] and this one is
  // events[1]; the permission event comes last, with the notifier's answer.
  applySettings(rig, true);
  events = recordedEvents(*rig.engine);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1].event_type, "anomaly-notifications-suppressed");
  EXPECT_EQ(events[1].fields[0], (DiagnosticsField{"suppressed_count", "2"}));
  EXPECT_EQ(rig.state->notificationAuthorizationStatus(), "authorized");
  EXPECT_EQ(events.back().event_type, "notification-permission-ready");
}

// A notification server slow to answer: the line shows the outcome of the latest
// request, not a late answer to an earlier one.
TEST(AppNotificationsAnomaly, ALateAuthorizationAnswerLeavesTheLatestOutcome) {
  StateRig rig;
  SettingsStore settings(*rig.defaults);
  settings.setNotificationsEnabled(true);
  // No finish() here: the authorization request stays open while the switch goes off again.
  rig.state->applyNotificationSettings(settings);
  settings.setNotificationsEnabled(false);
  rig.state->applyNotificationSettings(settings);
  EXPECT_EQ(rig.state->notificationAuthorizationStatus(), "disabled");
  rig.notifier.finish();
  EXPECT_EQ(rig.state->notificationAuthorizationStatus(), "disabled") << "the answer came after the switch off";

  // Two checks, the first failing late: the second's answer stands.
  settings.setNotificationsEnabled(true);
  rig.state->applyNotificationSettings(settings);
  // Taking the first request's steps out of the notifier leaves finish() below with the second
  // request alone; the first is answered by hand at the end.
  auto first = std::exchange(rig.notifier.pending, {});
  rig.state->applyNotificationSettings(settings);
  rig.notifier.finish();
  EXPECT_EQ(rig.state->notificationAuthorizationStatus(), "authorized");
  // Set only after the second request was answered, so the error cannot touch that outcome.
  rig.notifier.authorizationError = "server gone";
  for (auto& step : first) step();
  EXPECT_EQ(rig.state->notificationAuthorizationStatus(), "authorized");
}

TEST(AppNotificationsAnomaly, WithoutAnIdentifierNothingIsPostedOrRecorded) {
  StateRig rig({}, nullptr, false, [](AppStateEnvironment& environment) {
    environment.withoutBundleIdentifier = true;
  });
  applySettings(rig, true);
  rig.engine->clearCalls();
  // A score of 99 would notify in the other tests, so the missing identifier is what holds it
  // back.
  showEntities(rig, {entity("a", "A", true, 99)});
  EXPECT_TRUE(rig.notifier.posts.empty());
  EXPECT_TRUE(recordedEvents(*rig.engine).empty());
  // No post is waiting for a reply either.
  EXPECT_TRUE(rig.notifier.pending.empty());
}

// ---- Timeline ----------------------------------------------------------------------------

TEST(AppNotificationsTimeline, TheEdgeList) {
  StateRig rig;
  applySettings(rig, true);
  SystemSnapshot snapshot = rig.state->snapshot();
  snapshot.entities = {entity("snoozed", "Snoozed", false, 0, "org.example.Snoozed"),
                       entity("plain", "Plain", false, 0, "org.example.Plain")};
  snapshot.timeline = {timelineEvent("old", TimelineCategory::Thermal, TimelineSeverity::Critical, "Hot")};
  // The first evaluation marks the events it finds as seen and posts nothing, even for a critical
  // one. Without this call the list below would itself be the seed and nothing in it would notify.
  rig.state->evaluateTimelineNotifications(snapshot);  // seeding
  EXPECT_TRUE(rig.notifier.posts.empty());
  rig.state->snoozeNotifications("org.example.Snoozed", "Snoozed", 1);
  rig.engine->clearCalls();

  // Two of these post: t1, and r1, whose title contains "restart" in capitals. "old" was seen
  // before, t2 shares the key of t1 and falls into its cooldown, and l1 is a lifecycle event
  // without a restart in its title. g1 is only Info, g2 belongs to the snoozed entity, and the
  // network and friction events do not notify even when critical.
  snapshot.timeline = {
      timelineEvent("old", TimelineCategory::Thermal, TimelineSeverity::Critical, "Hot"),
      timelineEvent("t1", TimelineCategory::Thermal, TimelineSeverity::Warning, "Hot", std::nullopt, "CPU at 95 C"),
      timelineEvent("t2", TimelineCategory::Thermal, TimelineSeverity::Warning, "Hot again"),
      timelineEvent("r1", TimelineCategory::Lifecycle, TimelineSeverity::Warning, "Plain RESTARTED", std::string("plain")),
      timelineEvent("l1", TimelineCategory::Lifecycle, TimelineSeverity::Warning, "Plain quit", std::string("gone")),
      timelineEvent("g1", TimelineCategory::Regression, TimelineSeverity::Info, "Slower"),
      timelineEvent("g2", TimelineCategory::Regression, TimelineSeverity::Critical, "Much slower", std::string("snoozed")),
      timelineEvent("n1", TimelineCategory::Network, TimelineSeverity::Critical, "Upload"),
      timelineEvent("f1", TimelineCategory::Friction, TimelineSeverity::Critical, "Friction"),
  };
  rig.state->evaluateTimelineNotifications(snapshot);
  ASSERT_EQ(rig.notifier.posts.size(), 2u);
  // The identifier joins kind, subject and time. An event without an entity has the subject
  // "system"; r1 below has its entity's bundle identifier.
  EXPECT_EQ(rig.notifier.posts[0].identifier, "timeline-thermal:system-500");
  EXPECT_EQ(rig.notifier.posts[0].title, "Thermal Alert");
  // The detail is the body when there is one; r1 has none, so its title is shown instead.
  EXPECT_EQ(rig.notifier.posts[0].body, "CPU at 95 C");
  EXPECT_EQ(rig.notifier.posts[1].identifier, "timeline-restart-loop:org.example.Plain-500");
  EXPECT_EQ(rig.notifier.posts[1].title, "Restart Loop");
  EXPECT_EQ(rig.notifier.posts[1].body, "Plain RESTARTED");
  // The cooldown drops the second thermal event silently.
  EXPECT_TRUE(recordedEvents(*rig.engine).empty());

  // Restart loops switched off; a new regression of an entity without a snooze.
  applySettings(rig, true, [](SettingsStore& settings) { settings.setNotifyRestartLoop(false); });
  // Critical and titled "restart", so it is the switched-off setting that this case tries.
  snapshot.timeline.push_back(
      timelineEvent("r2", TimelineCategory::Lifecycle, TimelineSeverity::Critical, "restart", std::string("other")));
  // The same entity has just had a restart-loop post and the clock has not moved, so this one
  // shows that the cooldown is kept per kind and subject, not per entity alone.
  snapshot.timeline.push_back(
      timelineEvent("g3", TimelineCategory::Regression, TimelineSeverity::Warning, "Slow", std::string("plain")));
  rig.state->evaluateTimelineNotifications(snapshot);
  ASSERT_EQ(rig.notifier.posts.size(), 3u);
  EXPECT_EQ(rig.notifier.posts[2].title, "Regression Detected");

  // Events that arrive while notifications are off never notify later.
  applySettings(rig, false);
  // The entity "x" gives this event a key without a running cooldown. Its silence after the switch
  // on therefore comes from having been marked as seen while notifications were off.
  snapshot.timeline.push_back(timelineEvent("t9", TimelineCategory::Thermal, TimelineSeverity::Critical, "x", std::string("x")));
  rig.state->evaluateTimelineNotifications(snapshot);
  applySettings(rig, true);
  rig.state->evaluateTimelineNotifications(snapshot);
  EXPECT_EQ(rig.notifier.posts.size(), 3u);
}

// ---- Snoozes -----------------------------------------------------------------------------

TEST(AppNotificationsSnooze, SpansReplacementAndTheUnusableOnes) {
  StateRig rig;
  AppState& state = *rig.state;
  state.snoozeNotifications("org.example.A", "A", 2);
  state.snoozeNotifications("org.example.A", "A again", 0.5);
  ASSERT_EQ(state.activeNotificationSnoozes().size(), 1u);
  // The later call wins even though its span is shorter: 0.5 h is 1,800,000 ms from now, not the 2
  // h of the first.
  EXPECT_EQ(state.activeNotificationSnoozes()[0].untilMillis, kNowMillis + 1'800'000);
  EXPECT_EQ(state.activeNotificationSnoozes()[0].displayName, QStringLiteral("A again"));
  // NaN, infinity and negative spans store nothing and keep the snooze there was.
  for (double hours : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()}) {
    // A shows that an unusable span leaves an existing snooze alone, B that it creates none.
    state.snoozeNotifications("org.example.A", "A", hours);
    state.snoozeNotifications("org.example.B", "B", hours);
  }
  ASSERT_EQ(state.activeNotificationSnoozes().size(), 1u);
  EXPECT_EQ(state.activeNotificationSnoozes()[0].untilMillis, kNowMillis + 1'800'000);
  // A span beyond the 64-bit range ends at its maximum.
  state.snoozeNotifications("org.example.C", "C", 1e300);
  // 1e300 hours in milliseconds is far beyond 64 bits, and converting such a double to an integer
  // is undefined in C++, so the value has to be limited before the conversion.
  EXPECT_EQ(state.activeNotificationSnoozes().back().untilMillis, std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(state.isSnoozed("org.example.A"));
  // Now equals the end of the snooze, and at that very moment it no longer holds.
  rig.clock.advance(1800s);
  EXPECT_FALSE(state.isSnoozed("org.example.A"));
  // C would practically never run out, so it is removed by hand. load() is given no time to judge
  // expiry by, so the empty result means that A was already left out when this change was saved.
  state.clearSnooze("org.example.C");
  // Stored: the expired one is gone with the next save.
  EXPECT_TRUE(NotificationSnoozeStore::load(*rig.defaults).empty());
}

TEST(AppNotificationsSnooze, ASnoozeSilencesTimelineButNotAnomalyNotifications) {
  StateRig rig;
  applySettings(rig, true);
  rig.state->snoozeNotifications("org.example.S", "S", 1);
  SystemSnapshot snapshot = rig.state->snapshot();
  snapshot.entities = {entity("s", "S", true, 99, "org.example.S")};
  // Seeds with an empty timeline, so that the event added next counts as new. Without it the
  // silence would come from seeding and say nothing about the snooze.
  rig.state->evaluateTimelineNotifications(snapshot);
  snapshot.timeline = {timelineEvent("t", TimelineCategory::Thermal, TimelineSeverity::Critical, "Hot", std::string("s"))};
  rig.state->evaluateTimelineNotifications(snapshot);
  EXPECT_TRUE(rig.notifier.posts.empty());
  // The evaluations above worked on the local copy. The anomaly diff reads the state's snapshot,
  // so it has to be stored first.
  rig.state->setSnapshot(snapshot);
  rig.state->diffAnomalyStates();
  ASSERT_EQ(rig.notifier.posts.size(), 1u);
  // The key comes from the display name "S" in lower case, not from the bundle identifier that the
  // snooze is stored under.
  EXPECT_EQ(rig.notifier.posts[0].identifier, "anomaly-s");
}

}  // namespace
}  // namespace halvern_ui::testing
