// The user's automation rules: matching new timeline events and starting the actions.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/process_launcher.h"
#include "halvern/ui/automation/automation_store.h"

namespace halvern_ui {
namespace {

using halvern_model::TimelineCategory;

// Gives the text that evaluateAutomationRules compares with eventCategoryName, so a category known
// to both switches must be spelled the same in each. "agent-budget" has no counterpart there: such
// a rule never matches a timeline event and is run by evaluateAgentBudgetRules instead.
const char* ruleCategoryName(AutomationEvent event) {
  switch (event) {
    case AutomationEvent::any: return "any";
    case AutomationEvent::lifecycle: return "lifecycle";
    case AutomationEvent::friction: return "friction";
    case AutomationEvent::host: return "host";
    case AutomationEvent::thermal: return "thermal";
    case AutomationEvent::anomaly: return "anomaly";
    case AutomationEvent::networkConnection: return "network";
    case AutomationEvent::agentBudget: return "agent-budget";
  }
  return "";
}

const char* eventCategoryName(TimelineCategory category) {
  switch (category) {
    case TimelineCategory::Lifecycle: return "lifecycle";
    case TimelineCategory::Friction: return "friction";
    case TimelineCategory::Host: return "host";
    case TimelineCategory::Thermal: return "thermal";
    case TimelineCategory::Anomaly: return "anomaly";
    case TimelineCategory::Network: return "network";
    // No rule category yields this text, so a regression event can only start a rule whose event
    // is any.
    case TimelineCategory::Regression: return "regression";
  }
  return "";
}

DiagnosticsField ruleField(std::string key, std::string value) {
  return DiagnosticsField{std::move(key), std::move(value)};
}

// The executable a shortcut names: one file name, not hidden, inside the folder.
std::expected<std::string, std::string> shortcutExecutable(const std::string& folder, const std::string& name) {
  // The empty test has to come first, because front() needs at least one character. Refusing a
  // slash and a leading dot keeps names such as "../tool" or ".." from leaving the folder. A NUL
  // is refused because c_str() would end there and a shorter path than the one returned would be
  // checked.
  if (name.empty() || name.find('/') != std::string::npos || name.front() == '.' ||
      name.find('\0') != std::string::npos) {
    return std::unexpected("The shortcut name \"" + name + "\" is not a single file name.");
  }
  const std::string path = folder + "/" + name;
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes. The S_ISREG test is needed
  // beside access, since a folder usually has its execute bit set too.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    return std::unexpected("No executable shortcut \"" + name + "\" in " + folder + ".");
  }
  return path;
}

}  // namespace

// Saves the member as the setter leaves it, not the argument.
void AppState::updateAutomationRules(const AutomationRuleList& rules) {
  setAutomationRules(rules);
  AutomationStore::save(automationRules_, *defaults_);
}

// The first call only notes the ids already in the timeline, so events from before it start
// nothing. After that an event is new when its id was not in the snapshot evaluated before this
// one.
void AppState::evaluateAutomationRules(const SystemSnapshot& snapshot) {
  TextSet current;
  for (const auto& event : snapshot.timeline) current.insert(event.id);
  if (!automationSeeded_) {
    setSeenAutomationEventIds(current);
    setAutomationSeeded(true);
    return;
  }
  std::vector<const AutomationRule*> enabled;
  for (const auto& rule : automationRules_) {
    if (rule.enabled) enabled.push_back(&rule);
  }
  // With no enabled rule the matching is skipped but the seen ids still move on at the end, so a
  // rule enabled later does not act on events that are already listed.
  if (!enabled.empty()) {
    // The rules run the user's programs, which may change the list: work on a copy.
    const std::vector<AutomationRule> rules = [&] {
      std::vector<AutomationRule> out;
      for (const auto* rule : enabled) out.push_back(*rule);
      return out;
    }();
    for (const auto& event : snapshot.timeline) {
      // The seen set is replaced only after the loop, so this tests against the previous snapshot
      // and not against events handled earlier in this pass.
      if (seenAutomationEventIds_.contains(event.id)) continue;
      const std::string lowerTitle = QString::fromStdString(event.title).toLower().toStdString();
      const std::string lowerDetail = QString::fromStdString(event.detail).toLower().toStdString();
      for (const auto& rule : rules) {
        // The std::string around one side makes this a comparison of text; two const char* would
        // be compared as addresses.
        if (rule.event != AutomationEvent::any &&
            std::string(ruleCategoryName(rule.event)) != eventCategoryName(event.category)) {
          continue;
        }
        // A blank filter lets every event through. Otherwise it may occur in the title or the
        // detail, whatever the case: " Crash " becomes "crash" and matches "App crashed".
        const std::string filter = rule.titleContains.trimmed().toLower().toStdString();
        if (!filter.empty() && lowerTitle.find(filter) == std::string::npos &&
            lowerDetail.find(filter) == std::string::npos) {
          continue;
        }
        if (rule.event == AutomationEvent::networkConnection &&
            !connectionPredicatesMatch(rule, event, snapshot)) {
          continue;
        }
        executeAutomationAction(rule, event);
      }
    }
  }
  // Replaces the set instead of adding to it, so it never outgrows the timeline. An id that drops
  // out of the timeline and comes back counts as new.
  setSeenAutomationEventIds(current);
}

// Both predicates must hold when both are set. With either one set, an event that names no entity,
// or one absent from this snapshot, does not match.
bool AppState::connectionPredicatesMatch(const AutomationRule& rule, const halvern_model::TimelineEvent& event,
                                         const SystemSnapshot& snapshot) {
  if (rule.signingClasses.isEmpty() && rule.remoteHostContains.isEmpty()) return true;
  if (!event.entity_id) return false;
  const auto entity = std::find_if(snapshot.entities.begin(), snapshot.entities.end(),
                                   [&](const auto& e) { return e.entity_id == *event.entity_id; });
  if (entity == snapshot.entities.end()) return false;
  // The signing class must equal a listed one exactly, case included, while the host filter below
  // is a case-insensitive part of the remote text.
  if (!rule.signingClasses.isEmpty() &&
      !rule.signingClasses.contains(QString::fromStdString(entity->signing_classification), Qt::CaseSensitive)) {
    return false;
  }
  if (rule.remoteHostContains.isEmpty()) return true;
  const QString host = rule.remoteHostContains.trimmed().toLower();
  // A filter of only white space matches no connection.
  if (host.isEmpty()) return false;
  // One matching connection of the entity is enough, and it need not be the one the event is
  // about. Connections without a remote end are passed over.
  return std::any_of(entity->network_connections.begin(), entity->network_connections.end(),
                     [&](const auto& connection) {
                       return connection.remote &&
                              QString::fromStdString(*connection.remote).toLower().contains(host);
                     });
}

// Also called by evaluateAgentBudgetRules with an event it builds itself. A blank action value
// starts nothing and records nothing; any other outcome leaves one diagnostics event.
void AppState::executeAutomationAction(const AutomationRule& rule, const halvern_model::TimelineEvent& event) {
  const std::string value = rule.actionValue.trimmed().toStdString();
  if (value.empty()) return;
  std::expected<void, std::string> started;
  if (rule.actionKind == AutomationActionKind::shell) {
    // The whole value is one argument after -c, so the shell does the splitting, quoting and
    // piping.
    started = launcher_->startDetached("/bin/sh", {"-c", value});
  } else if (auto executable = shortcutExecutable(shortcutsFolder_, value)) {
    // A shortcut gets no arguments: the value "tool --fast" is looked up as a file of exactly that
    // name.
    started = launcher_->startDetached(*executable, {});
  } else {
    started = std::unexpected(executable.error());
  }
  const std::string name = rule.name.toStdString();
  std::vector<DiagnosticsField> fields = {
      ruleField("rule", name), ruleField("action_kind", rawValue(rule.actionKind).toStdString()),
      ruleField("action_value", value), ruleField("event", event.title)};
  // Sensitive: the command line is the user's and may hold a token.
  if (started) {
    recordAppDiagnosticsEvent(DiagnosticsLevel::Info, "automation-rule",
                              "Automation '" + name + "' triggered " +
                                  label(rule.actionKind).toLower().toStdString() + " for: " + event.title,
                              event.entity_id, std::move(fields), true);
  } else {
    recordAppDiagnosticsEvent(DiagnosticsLevel::Warn, "automation-rule",
                              "Automation '" + name + "' failed to launch: " + started.error(),
                              event.entity_id, std::move(fields), true);
  }
}

}  // namespace halvern_ui
