// The integration snapshot and the validation rules.
#include "halvern/ui/settingsview/settings_integration.h"

#include <QUrl>

#include "halvern/ui/settings/settings_store.h"

namespace halvern_ui::settingsview {

namespace {

// One shared text for each rule. The message becomes part of the issue's id, so rewording one also
// changes the id that integrationIssueRows hands to the page.
const QString kChromiumScheme = QStringLiteral("Use a full http:// or https:// browser debug endpoint.");
const QString kChromiumJson = QStringLiteral("Most Chromium debug endpoints end with /json or /json/list.");
const QString kDockerAbsolute = QStringLiteral("Use an absolute socket path, or leave this blank for the default.");
const QString kHelperMissing = QStringLiteral("Choose the installed helper path, or disable the verified helper.");
const QString kHelperAbsolute = QStringLiteral("Use an absolute helper path.");
const QString kTarnelAbsolute = QStringLiteral("Use an absolute socket path, or leave this blank for auto-detect.");
const QString kTelemetryEnabled = QStringLiteral("Use a full http:// or https:// metrics collector endpoint.");
const QString kTelemetryLater =
    QStringLiteral("This endpoint will need a full http:// or https:// URL before export is enabled.");

}  // namespace

// Values are cleaned before they are stored because recompute compares this snapshot with a fresh
// one to tell "Applied" from "Pending Apply". Spaces added around the Chromium endpoint, for
// instance, are trimmed from both sides and do not count as a pending change. A setting missing
// here could be edited without the status noticing.
SettingsIntegrationSnapshot SettingsIntegrationSnapshot::fromStore(const SettingsStore& settings) {
  return {
      .chromiumEndpoint = settings.chromiumEndpoint().trimmed(),
      .dockerSocketPath = SettingsStore::normalizedDockerSocketPath(settings.dockerSocketPath()),
      .privilegedHelperEnabled = settings.privilegedHelperEnabled(),
      .privilegedHelperPath = settings.privilegedHelperPath().trimmed(),
      .tarnelEndpoint = settings.tarnelEndpoint().trimmed(),
      .telemetryEnabled = settings.telemetryEnabled(),
      .telemetryEndpoint = SettingsStore::normalizedTelemetryEndpoint(settings.telemetryEndpoint()),
      .telemetryExportIntervalSeconds =
          SettingsStore::normalizedTelemetryExportIntervalSeconds(settings.telemetryExportIntervalSeconds()),
  };
}

// These strings serve as keys: settingsFieldFromCaseName looks a target up by them, and
// integrationIssueRows files its rows under them. Changing one breaks whatever passes the old
// name.
QString caseName(SettingsValidationTarget target) {
  switch (target) {
    case SettingsValidationTarget::chromiumEndpoint: return QStringLiteral("chromiumEndpoint");
    case SettingsValidationTarget::dockerSocketPath: return QStringLiteral("dockerSocketPath");
    case SettingsValidationTarget::privilegedHelperPath: return QStringLiteral("privilegedHelperPath");
    case SettingsValidationTarget::tarnelEndpoint: return QStringLiteral("tarnelEndpoint");
    case SettingsValidationTarget::telemetryEndpoint: return QStringLiteral("telemetryEndpoint");
  }
  // Reached only with a value outside the enumerators. Without a default label, a compiler that
  // warns about switches can point out a target added later.
  return {};
}

QString caseName(SettingsValidationSeverity severity) {
  return severity == SettingsValidationSeverity::error ? QStringLiteral("error") : QStringLiteral("warning");
}

// Built from the content alone, so the same problem keeps its id when validation runs again. A
// relative Docker path gives "dockerSocketPath-error-" followed by the message.
QString SettingsValidationIssue::id() const {
  return caseName(target) + u'-' + caseName(severity) + u'-' + message;
}

// Strict parsing rejects malformed text instead of repairing it. The host test is separate because
// a URL can be valid with a scheme and a path but no host. Text such as "localhost:9222" fails for
// want of an http or https scheme.
bool isHttpUrl(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") return false;
  return !url.host().isEmpty();
}

// Each field adds at most one issue, and the fields are checked in a fixed order, so
// recomputeValidation can compare the old and new lists directly. An error makes
// hasBlockingIntegrationValidationIssues true; a warning does not.
std::vector<SettingsValidationIssue> integrationIssues(const SettingsStore& settings) {
  using enum SettingsValidationSeverity;
  std::vector<SettingsValidationIssue> issues;
  const auto add = [&](SettingsValidationTarget target, SettingsValidationSeverity severity, const QString& message) {
    issues.push_back({target, severity, message});
  };

  const QString chromium = settings.chromiumEndpoint().trimmed();
  // A blank endpoint is accepted. For a usable URL only the path is searched for "json", in any
  // case: /json/list passes, while /devtools, or "json" only in the query, draws the warning.
  if (!chromium.isEmpty() && !isHttpUrl(chromium)) {
    add(SettingsValidationTarget::chromiumEndpoint, error, kChromiumScheme);
  } else if (!chromium.isEmpty() &&
             !QUrl(chromium, QUrl::StrictMode).path(QUrl::FullyDecoded).toLower().contains(u"json")) {
    add(SettingsValidationTarget::chromiumEndpoint, warning, kChromiumJson);
  }

  const QString docker = settings.dockerSocketPath().trimmed();
  // Only the leading slash is tested; whether the socket exists is not looked at.
  if (!docker.isEmpty() && !docker.startsWith(u'/')) add(SettingsValidationTarget::dockerSocketPath, error, kDockerAbsolute);

  const QString helper = settings.privilegedHelperPath().trimmed();
  // A blank path matters only while the helper is enabled. A relative path is an error even when
  // it is disabled, so switching the helper off does not clear that one.
  if (settings.privilegedHelperEnabled() && helper.isEmpty()) {
    add(SettingsValidationTarget::privilegedHelperPath, error, kHelperMissing);
  } else if (!helper.isEmpty() && !helper.startsWith(u'/')) {
    add(SettingsValidationTarget::privilegedHelperPath, error, kHelperAbsolute);
  }

  const QString tarnel = settings.tarnelEndpoint().trimmed();
  if (!tarnel.isEmpty() && !tarnel.startsWith(u'/')) add(SettingsValidationTarget::tarnelEndpoint, error, kTarnelAbsolute);

  const QString telemetry = settings.telemetryEndpoint().trimmed();
  // The URL test uses the normalised text, the form the snapshot also keeps, while the blank test
  // below looks at the trimmed text as entered.
  const bool telemetryValid = isHttpUrl(SettingsStore::normalizedTelemetryEndpoint(telemetry));
  // The same bad endpoint is an error while export is on and only a warning while it is off. With
  // export off, a blank endpoint raises nothing.
  if (settings.telemetryEnabled() && !telemetryValid) {
    add(SettingsValidationTarget::telemetryEndpoint, error, kTelemetryEnabled);
  } else if (!settings.telemetryEnabled() && !telemetry.isEmpty() && !telemetryValid) {
    add(SettingsValidationTarget::telemetryEndpoint, warning, kTelemetryLater);
  }
  return issues;
}

}  // namespace halvern_ui::settingsview
