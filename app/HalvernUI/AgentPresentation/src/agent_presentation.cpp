// Provider labels, project contexts, runtime badges, energy texts and stack lines.
#include "halvern/ui/agents/agent_presentation.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "halvern/ui/agents/agent_text.h"
#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui::agents {

using halvern_bindings::AdapterContextKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;

namespace {

// States and origins the agent adapters set.
constexpr std::array<std::string_view, 18> kStateBadges{
    "ai-agent",    "ai-model",           "shell-tree",         "daemon",          "interactive",
    "tarnel-live", "command-attributed", "privileged-helper",  "approval-needed", "delegating",
    "cto-active",  "at-prompt",          "shell-loading",      "waiting-input",   "agent-error",
    "agent-idle",  "agent-finished",     "recent-process-exit"};

// The engine's other badges on entities, any of which an agent may carry: launch paths
// and lineage, service managers, and the live contexts of the adapters.
constexpr std::array<std::string_view, 17> kOriginBadges{
    "user-app",      "system",       "browser",         "user-launch",           "desktop-launch", "login-item",
    "xdg-autostart", "helper-group", "launchd-managed", "systemd-managed",       "xpc-service",    "container-runtime",
    "chromium-live", "docker-live",  "vscode-live",     "vscode-extension-host", "esf-lineage"};

constexpr std::string_view kSeparator = " · ";

// Strips ASCII white space at both ends and returns a view into the same text, so the result must
// not outlive it. For "  ab " first is 2 and last is 3, giving two characters from position 2; a
// text of white space alone gives an empty view.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

std::string label(std::string_view key) {
  return agentLabel(qText(key)).toStdString();
}

constexpr std::size_t kUncounted = static_cast<std::size_t>(-1);

// A lower rank is preferred. The path points into the entity being examined, so a candidate is
// only usable while that entity exists.
struct PathCandidate {
  int rank;
  std::size_t length;  // user-perceived characters, kUncounted until needed
  const std::string* path;
};

}  // namespace

// An exact, case-sensitive search through the entity's badges.
bool hasBadge(const EntitySnapshot& entity, std::string_view badge) {
  return std::find(entity.badges.begin(), entity.badges.end(), badge) != entity.badges.end();
}

// One milliwatt is 1,000,000 nJ/s. 1,500,000,000 nJ/s is 1500 mW and reads "1.5 W", 250,000,000
// reads "250 mW", and 400,000 stays below 1 mW and reads "0 mW". A negative or NaN rate fails both
// comparisons and also ends at "0 mW".
std::string agentFormatEnergy(double njPerS) {
  const double milliwatts = njPerS / 1'000'000.0;
  if (milliwatts >= 1000) return formatFixed(milliwatts / 1000, 1) + " W";
  if (milliwatts >= 1) return formatFixed(milliwatts, 0) + " mW";
  return "0 mW";
}

// Returns the first match, as a pointer into the entity. A non-null result has its adapter_context
// set, and callers dereference that without testing it again.
const ComponentSnapshot* agentSessionComponent(const EntitySnapshot& entity) {
  for (const auto& component : entity.components) {
    if (component.adapter_context && component.adapter_context->kind == AdapterContextKind::TarnelSession) {
      return &component;
    }
  }
  return nullptr;
}

// The set is built on the first call and shared afterwards. Its views refer to string literals, so
// they stay valid for the whole run.
const std::unordered_set<std::string_view>& agentNonRuntimeBadges() {
  static const std::unordered_set<std::string_view> badges = [] {
    std::unordered_set<std::string_view> made(kStateBadges.begin(), kStateBadges.end());
    made.insert(kOriginBadges.begin(), kOriginBadges.end());
    return made;
  }();
  return badges;
}

std::vector<std::string> agentRuntimeBadgeIDs(const EntitySnapshot& entity) {
  const auto& denied = agentNonRuntimeBadges();
  std::vector<std::string> ids;
  // These views refer to the entity's own badges, not to the copies in ids: growing ids moves its
  // strings, which could leave views into them dangling.
  std::unordered_set<std::string_view> kept;
  for (const auto& badge : entity.badges) {
    // Whatever passes this filter counts as a runtime, so a new state or origin badge has to be
    // added to the arrays above or it will show up as a runtime badge and may even become the
    // provider label.
    if (badge.empty() || badge.starts_with("ai-session:") || denied.contains(badge)) continue;
    if (!kept.insert(badge).second) continue;
    ids.push_back(badge);
  }
  return ids;
}

std::vector<AgentRuntimeBadge> agentRuntimeBadges(const EntitySnapshot& entity) {
  std::vector<AgentRuntimeBadge> out;
  for (auto& id : agentRuntimeBadgeIDs(entity)) {
    // The key is taken before id is moved from, because both the label and the colour are looked
    // up by it.
    const QString key = qText(id);
    out.push_back({std::move(id), agentLabel(key).toStdString(), agentColor(key)});
  }
  // An AI agent without a runtime badge still gets one generic badge; other entities may end with
  // an empty list.
  if (out.empty() && entity.entity_kind == EntityKind::AiAgent) out.push_back({"ai", "AI", ColourToken::purple});
  return out;
}

// The session title wins over badges. Callers treat "no label" differently: buildRuntimeGroups
// puts such an agent under kUnknownProvider, while the history matching skips it.
std::optional<std::string> agentProviderLabel(const EntitySnapshot& entity) {
  if (const auto* session = agentSessionComponent(entity)) {
    const std::string_view title = session->title;
    // The text before the first separator is the provider, so "Foo · bar" gives "Foo". Without a
    // separator find returns npos and substr takes the whole title. A blank first part falls
    // through to the badges.
    const std::string_view first = trimmed(title.substr(0, title.find(kSeparator)));
    if (!first.empty()) return label(first);
  }
  const auto ids = agentRuntimeBadgeIDs(entity);
  if (!ids.empty()) return label(ids.front());
  return std::nullopt;
}

// Each component offers at most one path: its repository root, else its workspace path, else its
// working directory. Ranks run from 0 for a Tarnel session's repository root or an editor's
// workspace, through 1 for other repository roots and 2 for other workspace paths, to 3 for a
// working directory.
std::optional<std::string> agentProjectContext(const EntitySnapshot& entity) {
  std::vector<PathCandidate> candidates;
  for (const auto& component : entity.components) {
    const auto& context = component.adapter_context;
    if (context && context->repo_root && !context->repo_root->empty()) {
      candidates.push_back(
          {context->kind == AdapterContextKind::TarnelSession ? 0 : 1, kUncounted, &*context->repo_root});
    } else if (context && context->workspace_path && !context->workspace_path->empty()) {
      const bool editor =
          context->kind == AdapterContextKind::VsCodeWorkspace || context->kind == AdapterContextKind::VsCodeRuntime;
      candidates.push_back({editor ? 0 : 2, kUncounted, &*context->workspace_path});
    } else if (component.cwd && !component.cwd->empty()) {
      candidates.push_back({3, kUncounted, &*component.cwd});
    }
  }
  // The first of a stable sort by rank, length and locale order, found in one pass;
  // lengths are counted only where ranks tie.
  PathCandidate* best = nullptr;
  // The pointer best refers into candidates, which must not grow from here on.
  for (auto& candidate : candidates) {
    if (best == nullptr || candidate.rank < best->rank) {
      best = &candidate;
      continue;
    }
    if (candidate.rank > best->rank) continue;
    // The leader's length is counted at its first tie and then kept. Of two paths with the same
    // rank the shorter wins, so "/a/src" with 6 characters beats "/a/b/src" with 8; equal lengths
    // fall back to locale order, and a full tie keeps the earlier candidate.
    if (best->length == kUncounted) best->length = graphemeCount(*best->path);
    candidate.length = graphemeCount(*candidate.path);
    if (candidate.length < best->length ||
        (candidate.length == best->length && localeBeforeCI(*candidate.path, *best->path))) {
      best = &candidate;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best->path;
}

// The queue label is the title when there is one, else the thread label. At most three frames are
// joined, so a, b, c, d reads "a → b → c".
SampledStackLines sampledStackLines(const SampledStackReportModel& model) {
  SampledStackLines lines;
  lines.title = qText(model.queueLabel ? *model.queueLabel : model.threadLabel);
  lines.sampleText = QString::number(model.sampleCount) + QStringLiteral(" samples");
  lines.classification = qText(model.classification);
  std::string frames;
  for (std::size_t i = 0; i < model.topFrames.size() && i < 3; ++i) {
    if (i > 0) frames += " → ";
    frames += model.topFrames[i];
  }
  lines.frames = qText(frames);
  lines.hasFrames = !model.topFrames.empty();
  return lines;
}

}  // namespace halvern_ui::agents
