// Anomaly and timeline notifications, the withheld-anomaly summary, the permission check
// and the per-application snoozes.
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/notifier.h"
#include "halvern/ui/automation/automation_store.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_ui {
namespace {

using halvern_model::TimelineCategory;
using halvern_model::TimelineSeverity;

// The timeline notification kinds.
enum class NotificationCategory { thermal, regression, restartLoop, network };

// The text becomes the first part of the cooldown key and of the posted identifier, as in
// "restart-loop:system", so two kinds must not share one. The return after the switch is reached
// only by a value outside the enum.
const char* rawValue(NotificationCategory category) {
  switch (category) {
    case NotificationCategory::thermal: return "thermal";
    case NotificationCategory::regression: return "regression";
    case NotificationCategory::restartLoop: return "restart-loop";
    case NotificationCategory::network: return "network";
  }
  return "thermal";
}

const char* notificationTitle(NotificationCategory category) {
  switch (category) {
    case NotificationCategory::thermal: return "Thermal Alert";
    case NotificationCategory::regression: return "Regression Detected";
    case NotificationCategory::restartLoop: return "Restart Loop";
    case NotificationCategory::network: return "Network Activity";
  }
  return "Thermal Alert";
}

// Goes through QString so that letters beyond ASCII are lowered too, which a byte-by-byte
// conversion of UTF-8 would not do.
std::string lowered(const std::string& text) {
  return QString::fromStdString(text).toLower().toStdString();
}

DiagnosticsField noteField(std::string key, std::string value) {
  return DiagnosticsField{std::move(key), std::move(value)};
}

}  // namespace

// Entities whose names differ only in case or outer spaces share one key, so " Helper " and
// "helper" share one anomaly state and one cooldown. A blank name falls back to the entity id,
// which is used unchanged.
std::string AppState::anomalyNotificationKey(const halvern_model::EntitySnapshot& entity) {
  const QString key = QString::fromStdString(entity.display_name).trimmed().toLower();
  return key.isEmpty() ? entity.entity_id : key.toStdString();
}

// Copies the settings into plain_, where the checks below read them, before acting on them. The
// agent budget flag is only stored here.
void AppState::applyNotificationSettings(const SettingsStore& settings) {
  plain_.notificationsEnabled = settings.notificationsEnabled();
  plain_.frictionNotificationThreshold = settings.frictionNotificationThreshold();
  plain_.notifyThermal = settings.notifyThermal();
  plain_.notifyRegression = settings.notifyRegression();
  plain_.notifyRestartLoop = settings.notifyRestartLoop();
  plain_.notifyNetwork = settings.notifyNetwork();
  plain_.notifyAgentBudget = settings.notifyAgentBudget();
  if (plain_.notificationsEnabled) {
    // Forced, so whatever was withheld while notifications were off is recorded now, however few
    // or recent, and does not linger in the counters.
    flushSuppressedAnomalySummaryIfNeeded(true);
    requestNotificationPermissionIfNeeded("notifications-enabled");
  } else {
    // An answer still on its way belongs to the settings before this one.
    ++notificationAuthorizationRequest_;
    setNotificationAuthorizationStatus("disabled");
    recordAppDiagnosticsEvent(DiagnosticsLevel::Info, "notification-settings-disabled",
                              "Notifications are disabled in settings.");
  }
}

// Without a bundle identifier nothing is asked and the status stays as it was. The trigger is only
// carried into the diagnostics events.
void AppState::requestNotificationPermissionIfNeeded(const std::string& trigger) {
  if (!bundleIdentifier_) return;
  QPointer<AppState> weak(this);
  // The callback keeps its own copy of this number. If request 4 is still open when request 5
  // starts, the answer to 4 no longer matches the counter and is dropped.
  const std::uint64_t request = ++notificationAuthorizationRequest_;
  notifier().checkAuthorization([weak, trigger, request](const std::optional<std::string>& error) {
    if (!weak) return;
    AppState& state = *weak;
    // Only the latest request's answer is shown: a server slow to answer an earlier check
    // must not say "authorized" after notifications were turned off, or after a later
    // check answered.
    if (request != state.notificationAuthorizationRequest_) return;
    if (error) {
      state.setNotificationAuthorizationStatus("error");
      state.recordAppDiagnosticsEvent(DiagnosticsLevel::Warn, "notification-permission-request-failed",
                                      "Notification permission request failed.", std::nullopt,
                                      {noteField("trigger", trigger), noteField("error", *error)});
      return;
    }
    // A server that answers shows every notification: there is no prompt to wait for.
    state.setNotificationAuthorizationStatus("authorized");
    state.recordAppDiagnosticsEvent(DiagnosticsLevel::Info, "notification-permission-ready",
                                    "Notification permission is already available.", std::nullopt,
                                    {noteField("trigger", trigger), noteField("status", "authorized")});
  });
}

// Reacts to the rise of the anomaly flag, not to its level: an entity that stays anomalous fires
// once. An entity unknown to the previous pass counts as having been normal, so one that first
// appears anomalous fires at once.
void AppState::diffAnomalyStates() {
  std::map<std::string, bool> current;
  for (const auto& entity : snapshot_.entities) {
    const std::string key = anomalyNotificationKey(entity);
    current[key] = entity.anomaly_detected;
    const auto previous = plain_.previousAnomalyStates.find(key);
    const bool rose = previous != plain_.previousAnomalyStates.end()
                          ? entity.anomaly_detected && !previous->second
                          : entity.anomaly_detected;
    if (rose) fireAnomalyNotification(entity);
  }
  // Stored whether or not a notification went out, so a rise stopped by the threshold is not tried
  // again until the flag has dropped and risen. Replacing the map also forgets entities that have
  // left the snapshot.
  plain_.previousAnomalyStates = std::move(current);
}

// With notifications off, the anomaly is counted before the threshold is looked at, so the summary
// also covers scores that would have been too low to post.
void AppState::fireAnomalyNotification(const halvern_model::EntitySnapshot& entity) {
  const std::string key = anomalyNotificationKey(entity);
  if (!plain_.notificationsEnabled) {
    ++plain_.suppressedAnomalyNotificationCount;
    plain_.suppressedAnomalyEntityKeys.insert(key);
    flushSuppressedAnomalySummaryIfNeeded(false);
    return;
  }
  const float score = entity.friction.total_score;
  // The negated comparison also turns away a NaN score. Both sides are floats because a float 0.7
  // widened to double lies just below 0.7 and would miss a threshold of 0.7.
  if (!(score >= static_cast<float>(plain_.frictionNotificationThreshold))) return;
  if (!bundleIdentifier_) return;
  const Date current = now();
  const auto last = plain_.lastAnomalyNotificationDates.find(key);
  // Only a posted notification sets the date, so suppressed repeats do not lengthen the window. A
  // gap exactly as long as the cooldown lets the next one through.
  if (last != plain_.lastAnomalyNotificationDates.end() &&
      secondsBetween(last->second, current) < AppStatePlainFields::anomalyNotificationCooldown) {
    // The cooldown_seconds text is a literal and does not follow the constant compared above;
    // change the two together.
    recordAppDiagnosticsEvent(DiagnosticsLevel::Info, "anomaly-notification-suppressed",
                              "Suppressed a repeated anomaly notification within the cooldown window.",
                              entity.entity_id,
                              {noteField("notification_key", key), noteField("cooldown_seconds", "300"),
                               noteField("friction", formatFixed(score, 1))});
    return;
  }
  const std::string body = entity.display_name + " friction is unusually high (" + formatFixed(score, 1) + ").";
  // Set before the server answers, so a post that fails still starts the cooldown and is not
  // repeated on the next rise within it.
  plain_.lastAnomalyNotificationDates[key] = current;
  recordAppDiagnosticsEvent(DiagnosticsLevel::Info, "anomaly-notification-enqueued",
                            "Enqueued an anomaly notification.", entity.entity_id,
                            {noteField("notification_key", key), noteField("friction", formatFixed(score, 1)),
                             noteField("threshold", formatFixed(plain_.frictionNotificationThreshold, 1))});
  QPointer<AppState> weak(this);
  // The identifier holds no time, so DBusNotifier replaces the entity's earlier notification
  // instead of stacking a second one. The callback may come after this object is gone, hence the
  // weak pointer and the copied ids.
  notifier().post("anomaly-" + key, "Anomaly Detected", body,
                  [weak, key, entityId = entity.entity_id](const std::optional<std::string>& error) {
                    if (!error || !weak) return;
                    weak->recordAppDiagnosticsEvent(DiagnosticsLevel::Error, "anomaly-notification-failed",
                                                    "Failed to enqueue an anomaly notification.", entityId,
                                                    {noteField("notification_key", key), noteField("error", *error)});
                  });
}

// Unforced, it writes only when both the interval has passed and the minimum count is reached,
// which keeps the diagnostics from filling with one event per withheld anomaly. Forced, it needs
// only one withheld anomaly.
void AppState::flushSuppressedAnomalySummaryIfNeeded(bool force) {
  if (plain_.suppressedAnomalyNotificationCount < 1) return;
  const Date current = now();
  if (!force && !(secondsBetween(plain_.lastSuppressedAnomalySummaryDate, current) >=
                      AppStatePlainFields::suppressedAnomalySummaryInterval &&
                  plain_.suppressedAnomalyNotificationCount >=
                      AppStatePlainFields::suppressedAnomalySummaryMinimumCount)) {
    return;
  }
  // The set is already in ascending text order.
  std::string preview;
  std::size_t taken = 0;
  // Lists at most five keys: with seven withheld entities the preview names the first five, while
  // unique_entity_count still says 7.
  for (const std::string& key : plain_.suppressedAnomalyEntityKeys) {
    if (taken == 5) break;
    if (taken++ > 0) preview += ", ";
    preview += key;
  }
  recordAppDiagnosticsEvent(
      DiagnosticsLevel::Info, "anomaly-notifications-suppressed",
      "Suppressed anomaly notifications while notifications are disabled.", std::nullopt,
      {noteField("suppressed_count", std::to_string(plain_.suppressedAnomalyNotificationCount)),
       noteField("unique_entity_count", std::to_string(plain_.suppressedAnomalyEntityKeys.size())),
       noteField("entities_preview", preview)});
  // Count, keys and date are reset together so that the next summary covers only what is withheld
  // from here on.
  plain_.suppressedAnomalyNotificationCount = 0;
  plain_.suppressedAnomalyEntityKeys.clear();
  plain_.lastSuppressedAnomalySummaryDate = current;
}

// The first snapshot only fills the seen set, so events already in the timeline at that point are
// not announced as new.
void AppState::evaluateTimelineNotifications(const SystemSnapshot& snapshot) {
  TextSet current;
  for (const auto& event : snapshot.timeline) current.insert(event.id);
  if (!plain_.notificationsSeeded) {
    plain_.seenNotificationEventIds = std::move(current);
    plain_.notificationsSeeded = true;
    return;
  }
  if (plain_.notificationsEnabled) {
    for (const auto& event : snapshot.timeline) {
      if (!plain_.seenNotificationEventIds.contains(event.id)) considerTimelineNotification(event, snapshot);
    }
  }
  // Updated even while notifications are off, so turning them on does not release a backlog.
  // Replacing rather than merging keeps the set no larger than the current timeline, and an id
  // that drops out and returns counts as new.
  plain_.seenNotificationEventIds = std::move(current);
}

// An event has to pass the switch for its kind, the severity test, the snooze and the cooldown, in
// that order. Only one that passes them all sets the cooldown date.
void AppState::considerTimelineNotification(const halvern_model::TimelineEvent& event,
                                            const SystemSnapshot& snapshot) {
  std::optional<NotificationCategory> category;
  switch (event.category) {
    case TimelineCategory::Lifecycle:
      // The title needs only "restart", the detail the full "restart loop". A title of "Helper
      // restarted" qualifies, while a detail of "restarted once" under another title does not.
      if ((lowered(event.title).find("restart") != std::string::npos ||
           lowered(event.detail).find("restart loop") != std::string::npos) &&
          plain_.notifyRestartLoop) {
        category = NotificationCategory::restartLoop;
      }
      break;
    case TimelineCategory::Thermal:
      if (plain_.notifyThermal) category = NotificationCategory::thermal;
      break;
    case TimelineCategory::Network:
      if (plain_.notifyNetwork) category = NotificationCategory::network;
      break;
    case TimelineCategory::Regression:
      if (plain_.notifyRegression) category = NotificationCategory::regression;
      break;
    default: break;
  }
  if (!category) return;
  if (event.severity != TimelineSeverity::Warning && event.severity != TimelineSeverity::Critical) return;
  // The subject is the bundle id if the entity is in the snapshot and has one, else the entity id,
  // else "system". Entities of one application thereby share a cooldown, and snoozes, which are
  // kept by bundle id, apply only where one was found.
  std::string subject = event.entity_id.value_or("system");
  if (event.entity_id) {
    const auto entity = std::find_if(snapshot.entities.begin(), snapshot.entities.end(),
                                     [&](const auto& e) { return e.entity_id == *event.entity_id; });
    if (entity != snapshot.entities.end() && entity->bundle_id) {
      if (isSnoozed(*entity->bundle_id)) return;
      subject = *entity->bundle_id;
    }
  }
  const std::string key = std::string(rawValue(*category)) + ":" + subject;
  const Date current = now();
  const auto last = plain_.lastTimelineNotificationDates.find(key);
  if (last != plain_.lastTimelineNotificationDates.end() &&
      secondsBetween(last->second, current) < AppStatePlainFields::anomalyNotificationCooldown) {
    return;
  }
  plain_.lastTimelineNotificationDates[key] = current;
  // The event's timestamp makes each identifier distinct, so a later alert on the same subject
  // appears beside the earlier one instead of replacing it. An event without detail shows its
  // title as the body.
  postUserNotification("timeline-" + key + "-" + std::to_string(event.timestamp_millis),
                       notificationTitle(*category), event.detail.empty() ? event.title : event.detail);
}

// The completion is empty, so a failed post leaves no trace in the diagnostics from here, unlike a
// failed anomaly notification.
void AppState::postUserNotification(const std::string& identifier, const std::string& title,
                                    const std::string& body) {
  if (!plain_.notificationsEnabled || !bundleIdentifier_) return;
  notifier().post(identifier, title, body, {});
}

// Compares with the clock because ended snoozes stay in the list until the next persistSnoozes.
// The end itself is exclusive: at untilMillis the snooze is over.
bool AppState::isSnoozed(const std::string& bundleId) const {
  const QString id = QString::fromStdString(bundleId);
  const std::uint64_t nowMillis = halvern_platform::unix_millis(clock_);
  return std::any_of(plain_.notificationSnoozes.begin(), plain_.notificationSnoozes.end(),
                     [&](const NotificationSnooze& s) { return s.bundleId == id && nowMillis < s.untilMillis; });
}

// A new snooze replaces the application's old one, even if it ends sooner. Zero hours ends at
// once, so persistSnoozes drops the entry again and the effect is that of clearing the snooze.
void AppState::snoozeNotifications(const std::string& bundleId, const std::string& displayName, double hours) {
  // The end's conversion has no meaning for these: nothing is stored.
  if (!std::isfinite(hours) || hours < 0) return;
  const double nowSeconds = std::chrono::duration<double>(now().time_since_epoch()).count();
  // Hours become seconds, are added to the current time and turned into milliseconds: 1.5 hours
  // adds 5400 seconds, or 5400000 ms.
  const double end = (hours * 3600 + nowSeconds) * 1000;
  constexpr double kBeyondU64 = 18446744073709551616.0;  // 2^64
  // Converting a double outside the target's range to an integer is undefined, so both ends are
  // clamped first. The bound is 2^64 because a double holds it exactly, unlike the largest 64-bit
  // value; an infinite product also lands on the maximum.
  const std::uint64_t untilMillis = !(end < kBeyondU64) ? std::numeric_limits<std::uint64_t>::max()
                                    : end <= 0          ? 0
                                                        : static_cast<std::uint64_t>(end);
  const QString id = QString::fromStdString(bundleId);
  std::erase_if(plain_.notificationSnoozes, [&](const NotificationSnooze& s) { return s.bundleId == id; });
  plain_.notificationSnoozes.emplace_back(id, QString::fromStdString(displayName), untilMillis);
  persistSnoozes();
}

// Filters into a copy and leaves the stored list alone; ended entries are removed only when the
// list is saved.
std::vector<NotificationSnooze> AppState::activeNotificationSnoozes() const {
  const std::uint64_t nowMillis = halvern_platform::unix_millis(clock_);
  std::vector<NotificationSnooze> out;
  for (const auto& snooze : plain_.notificationSnoozes) {
    if (snooze.untilMillis > nowMillis) out.push_back(snooze);
  }
  return out;
}

// Saves even if no entry matched, which also prunes ended snoozes of other applications.
void AppState::clearSnooze(const std::string& bundleId) {
  const QString id = QString::fromStdString(bundleId);
  std::erase_if(plain_.notificationSnoozes, [&](const NotificationSnooze& s) { return s.bundleId == id; });
  persistSnoozes();
}

// Uses the same bound as isSnoozed, so an entry is dropped exactly when it no longer silences
// anything. The pruning comes before the save, so ended snoozes are not written out.
void AppState::persistSnoozes() {
  const std::uint64_t nowMillis = halvern_platform::unix_millis(clock_);
  std::erase_if(plain_.notificationSnoozes,
                [&](const NotificationSnooze& s) { return s.untilMillis <= nowMillis; });
  NotificationSnoozeStore::save(plain_.notificationSnoozes, *defaults_);
}

}  // namespace halvern_ui
